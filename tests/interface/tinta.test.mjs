// What a note keeps of the ink and text another device sends
// (app/notas/tinta.js), imported as it is.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_BYTES, MAX_PONTOS, MAX_TEXTO, MAX_TRACOS, limitarTexto, limitarTinta } from '../../dist/app/notas/tinta.js';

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

  it('coordinates are kept as whole numbers', () => {
    assert.deepEqual(limitarTinta([{ p: [1.4, 2.6, -0.6, 1e3] }]).tinta, [{ p: [1, 3, -1, 1000] }]);
  });

  // What a person draws by hand fits; beyond it the note keeps the first
  // strokes and points, and says what it left out.
  const LIMITES = [
    // name, strokes, numbers kept per stroke, what was cut
    ['too many strokes', Array.from({ length: MAX_TRACOS + 3 }, () => traco(2)), Array(MAX_TRACOS).fill(2), '3 traços'],
    ['one stroke of too many points, odd: its last number is no point', [traco(MAX_PONTOS + 11)], [MAX_PONTOS], '5 pontos'],
    ['points beyond the note\'s whole count, over several strokes, and the strokes after them',
      [traco(MAX_PONTOS - 4), traco(10), traco(2)], [MAX_PONTOS - 4, 4], '1 traços, 3 pontos'],
    ['exactly the count', [traco(MAX_PONTOS / 2), traco(MAX_PONTOS / 2)], [MAX_PONTOS / 2, MAX_PONTOS / 2], ''],
  ];
  for (const [nome, strokes, kept, cortado] of LIMITES) {
    it(nome, () => {
      const r = limitarTinta(strokes);
      assert.deepEqual(r.tinta.map((t) => t.p.length), kept);
      assert.equal(r.cortado, cortado);
    });
  }

  it(`the kept ink stays within ${MAX_BYTES} bytes of JSON however long its numbers`, () => {
    const longos = Array.from({ length: 50 }, () => ({ c: 'c'.repeat(64), p: Array(MAX_PONTOS).fill(-123456789) }));
    const r = limitarTinta(longos);
    const tamanho = JSON.stringify(r.tinta).length;
    assert.ok(tamanho <= MAX_BYTES && tamanho > MAX_BYTES * 0.9, `${tamanho} bytes`);
    assert.match(r.cortado, /^\d+ traços, \d+ pontos$/);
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
