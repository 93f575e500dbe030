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
    ['edits apart in one line: both', 'o grande gato subiu no telhado', 'o gato subiu no telhado', 'o gato subiu no telhado ontem',
      'o grande gato subiu no telhado ontem'],
    ['a word deleted on one side, words added on the other: deleted and added', 'alpha gamma', 'alpha beta gamma',
      'alpha beta gamma delta', 'alpha gamma delta'],
    ['the same word changed on both: both versions, side by side', 'o cão', 'o gato', 'o gata', 'o cão gata'],
    ['words typed at one place on both: both, each once', 'compras\nleite A\npao', S, 'compras\nleite B\npao',
      'compras\nleite A B\npao'],
    ['a word typed on one side and typed further on the other (a hand-over): once', 'inicio a1', 'inicio', 'inicio a1 b1',
      'inicio a1 b1'],
    ['letters typed onto one word on both: the word both ways', 'inicioa', 'inicio', 'iniciob', 'inicioa iniciob'],
    ['the same change on both: once', 'compras\nleite\npao\ncafe', S, 'compras\nleite\npao\ncafe', 'compras\nleite\npao\ncafe'],
    ['a line deleted on one side, the next one changed on the other: both take', 'compras\npao', S, 'compras\nleite\npao!',
      'compras\npao!'],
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

  it('thousands of repeated lines, and a note at its bound changed at both ends: worked out at once, both edits kept', () => {
    const repetidas = Array.from({ length: 20000 }, () => 'a').join('\n');
    const nota = Array.from({ length: 16000 }, (_, i) => 'l' + i + ' palavra').join('\n').slice(0, 200000);
    for (const [pai, a, b] of [
      [repetidas, repetidas + '\nfim', 'ini\n' + repetidas],
      [nota, nota.replace('l5 ', 'L5 ') + ' fim', 'ini ' + nota.replace('l15000 ', 'X ')],
    ]) {
      const t0 = performance.now();
      const junto = juntarTextos(a, pai, b);
      assert.ok(performance.now() - t0 < 1000, 'took ' + (performance.now() - t0) + ' ms');
      // Past the diff's deadline (a loaded machine) both versions may stay whole: each edit is kept either way.
      for (const parte of ['ini', 'fim']) assert.ok(junto.includes(parte), parte);
      assert.ok(junto.length <= a.length + b.length + 1);
    }
    const t0 = performance.now();
    const semPai = juntarTextos(repetidas + 'b', null, 'c' + repetidas);
    assert.ok(performance.now() - t0 < 1000);
    // Here too the deadline may leave both whole: each one's changed line is kept.
    const linhas = semPai.split('\n');
    assert.ok(linhas.includes('ca'), 'the other\'s first line');
    assert.ok(linhas.includes('ab'), 'one\'s last line');
    assert.ok(semPai.length <= 2 * repetidas.length + 3);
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
