// Two texts of one note met against the text both started from
// (app/notas/juntar.js), imported as it is.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { caretDepois, hashDoTexto, juntarTextos, juntarTintas } from '../../dist/app/notas/juntar.js';

const S = 'compras\nleite\npao';

describe('juntarTextos', () => {
  const CASOS = [
    // what, one text, the text both started from, the other, what stays
    ['the same text', 'x', 'y', 'x', 'x'],
    ['only one side changed: that side', S + '\novos', S, S, S + '\novos'],
    ['changes on other lines: both', 'COMPRAS\nleite\npao', S, S + '\ncafe', 'COMPRAS\nleite\npao\ncafe'],
    ['the same line changed on both: both versions, one after the other', 'compras\nleite A\npao', S, 'compras\nleite B\npao',
      'compras\nleite A\nleite B\npao'],
    ['the same change on both: once', 'compras\nleite\npao\ncafe', S, 'compras\nleite\npao\ncafe', 'compras\nleite\npao\ncafe'],
    ['a line deleted on one side, the next one changed on the other: they touch, both versions stay', 'compras\npao', S,
      'compras\nleite\npao!', 'compras\nleite\npao!\npao'],
    ['lines apart: a deletion and a change both take', 'compras\npao\nfim', S + '\nfim', 'compras\nleite\npao\nFIM',
      'compras\npao\nFIM'],
    ['the text started from is not known: the shared lines once, each one\'s own beside the other\'s', 'compras\nleite A', null,
      'compras\nleite B', 'compras\nleite A\nleite B'],
    ['not known, and one holds every character of the other (a word typed further): the longer', 'tres t10 p11 t16', null,
      'tres t10 p11 t16 t18', 'tres t10 p11 t16 t18'],
    ['not known, letters typed inside a line: the longer', 'compras\nleite\npao', null, 'compras\nleite de soja\npao',
      'compras\nleite de soja\npao'],
  ];
  for (const [nome, a, pai, b, esperado] of CASOS) {
    it(nome, () => {
      assert.equal(juntarTextos(a, pai, b), esperado);
      // Whichever device merges gets the same text.
      assert.equal(juntarTextos(b, pai, a), esperado);
    });
  }

  it('past its bound of lines it keeps both texts whole, without working a diff out', () => {
    const grande = Array.from({ length: 20001 }, (_, i) => 'l' + i).join('\n');
    const t0 = performance.now();
    assert.equal(juntarTextos(grande + '\na', grande, grande + '\nb'), grande + '\na\n' + grande + '\nb');
    assert.ok(performance.now() - t0 < 2000);
  });
});

describe('caretDepois and hashDoTexto', () => {
  it('a caret before the change stays, after it moves with the length, inside it goes to its end', () => {
    for (const [antes, depois, pos, esperado] of [
      ['abcdef', 'abXYcdef', 1, 1], ['abcdef', 'abXYcdef', 5, 7], ['abcdef', 'abXYef', 3, 4], ['abc', 'abc', 2, 2], ['', 'novo', 0, 0],
    ]) assert.equal(caretDepois(antes, depois, pos), esperado, `${antes} -> ${depois} @${pos}`);
  });

  it('names texts apart, the same text always alike', () => {
    const nomes = new Set(['', 'a', 'b', 'ab', 'ba', S, S + ' '].map(hashDoTexto));
    assert.equal(nomes.size, 7);
    assert.equal(hashDoTexto(S), hashDoTexto('compras\nleite\npao'));
  });
});

describe('juntarTintas', () => {
  const s = (n) => ({ c: '#222222', w: 3, p: [n, n, n + 1, n + 1] });
  const ids = (tinta) => tinta.map((t) => t.p[0]);
  const BASE = [s(1), s(2)];
  const CASOS = [
    // what, one ink, the ink both started from, the other, the strokes that stay
    ['only one side drew: that side', [s(1), s(2), s(3)], BASE, BASE, [1, 2, 3]],
    ['both drew: what both kept, then both new strokes in an order of their own', [s(1), s(2), s(5)], BASE, [s(1), s(2), s(4)], [1, 2, 4, 5]],
    ['one erased everything, the other drew nothing: erased', [], BASE, BASE, []],
    ['one erased a stroke, the other drew one: the stroke gone, the new one there', [s(2)], BASE, [s(1), s(2), s(3)], [2, 3]],
    ['the ink both started from unknown: nothing is taken away', [s(1)], null, [s(2)], [1, 2]],
    ['unknown, and one holds all of the other: the larger', [s(1)], null, [s(1), s(2)], [1, 2]],
  ];
  for (const [nome, a, pai, b, esperado] of CASOS) {
    it(nome, () => {
      assert.deepEqual(ids(juntarTintas(a, pai, b)), esperado);
      assert.deepEqual(ids(juntarTintas(b, pai, a)), esperado);
    });
  }
});
