// What a note keeps of the ink and text another device sends
// (app/notas/tinta.js), imported as it is.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_PONTOS, MAX_TEXTO, MAX_TRACOS, limitarTexto, limitarTinta } from '../../dist/app/notas/tinta.js';

const traco = (n) => ({ p: Array.from({ length: n }, (_, i) => i) });

describe('limitarTinta', () => {
  const CASOS = [
    // name, strokes, strokes kept, what was cut
    ['what fits is kept as it is', [{ c: '#f00', w: 2, p: [1, 2, 3, 4] }], [{ c: '#f00', w: 2, p: [1, 2, 3, 4] }], ''],
    ['only finite numbers, in whole points', [{ p: [1, 'x', NaN, 2, Infinity, 3, null, 4, 5] }], [{ p: [1, 2, 3, 4] }], ''],
    ['strokes without a list of numbers are dropped', [null, 5, 'x', { p: 'x' }, {}, { p: [] }], [{ p: [] }], ''],
    ['a colour is cut to 64 characters; one that is no text goes, as does a width not finite',
      [{ c: 'a'.repeat(70), w: NaN, p: [] }, { c: 5, w: Infinity, p: [] }], [{ c: 'a'.repeat(64), p: [] }, { p: [] }], ''],
  ];
  for (const [nome, strokes, tinta, cortado] of CASOS) {
    it(nome, () => assert.deepEqual(limitarTinta(strokes), { tinta, cortado }));
  }

  it(`at most ${MAX_TRACOS} strokes and ${MAX_PONTOS / 2} points a stroke, and a word of what was cut`, () => {
    const muitos = Array.from({ length: MAX_TRACOS + 3 }, () => traco(2));
    muitos[0] = traco(MAX_PONTOS + 10);
    muitos[1] = traco(MAX_PONTOS + 1);   // odd: the last number is no point
    const r = limitarTinta(muitos);
    assert.equal(r.tinta.length, MAX_TRACOS);
    assert.deepEqual(r.tinta.slice(0, 2).map((t) => t.p.length), [MAX_PONTOS, MAX_PONTOS]);
    assert.deepEqual(r.tinta[0].p.slice(-2), [MAX_PONTOS - 2, MAX_PONTOS - 1]);
    assert.equal(r.cortado, '3 traços, 5 pontos');
    assert.equal(limitarTinta([traco(MAX_PONTOS)]).cortado, '');
  });
});

describe('limitarTexto', () => {
  const A = (n) => 'a'.repeat(n);
  const CASOS = [
    // name, text, kept, cut
    ['nothing', null, '', false],
    ['a number', 42, '42', false],
    ['exactly the limit', A(MAX_TEXTO), A(MAX_TEXTO), false],
    ['one past the limit', A(MAX_TEXTO + 1), A(MAX_TEXTO), true],
    // never half of a character made of two code units
    ['a pair across the cut is left out whole', A(MAX_TEXTO - 1) + '😀', A(MAX_TEXTO - 1), true],
    ['a pair that ends at the cut is kept whole', A(MAX_TEXTO - 2) + '😀b', A(MAX_TEXTO - 2) + '😀', true],
  ];
  for (const [nome, texto, esperado, cortado] of CASOS) {
    it(nome, () => {
      const r = limitarTexto(texto);
      assert.equal(r.cortado, cortado);
      assert.ok(r.texto === esperado, `${r.texto.length} code units, ${esperado.length} expected`);
    });
  }
});
