// What a note keeps of the ink and text another device sends, and where
// the pen stops (app/notas/tinta.js), imported as it is.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MAX_BYTES, MAX_PONTOS, MAX_TEXTO, MAX_TRACOS, cabePonto, cabeTraco, limitarTexto, limitarTinta, medidaVazia,
} from '../../dist/app/notas/tinta.js';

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
    it(nome, () => {
      const r = limitarTinta(strokes);
      assert.deepEqual({ tinta: r.tinta, cortado: r.cortado }, { tinta, cortado });
    });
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

// The pen draws until it stops; whatever it drew, a read gives back whole,
// and a read of one stroke or point more cuts exactly what the pen refused.
describe('the pen stops where a read cuts', () => {
  // Draws strokes of `n` points each until the pen stops.
  function desenhar(n, x0 = 0) {
    const m = medidaVazia();
    const tinta = [];
    let recusado = null;
    for (let k = 0; !recusado; k++) {
      const x = x0 + k;
      if (!cabeTraco(m, '#222222', x, 7)) {
        recusado = { c: '#222222', w: 3, p: [x, 7] };
        break;
      }
      const t = { c: '#222222', w: 3, p: [x, 7] };
      tinta.push(t);
      for (let i = 1; i < n; i++) {
        if (!cabePonto(m, x + i, 7 + i)) {
          recusado = { ponto: [x + i, 7 + i] };
          break;
        }
        t.p.push(x + i, 7 + i);
      }
    }
    return { tinta, recusado, medida: m };
  }
  const CASOS = [
    // name, points per stroke, x of the first point, the bound reached
    ['dots: the count of strokes', 1, 0, (t) => t.length === MAX_TRACOS],
    ['long strokes: the count of numbers', 500, 0, (t) => t.reduce((n, s) => n + s.p.length, 0) === MAX_PONTOS],
    ['long numbers: the bytes of the stored text', 300, -123456789, (t) => JSON.stringify(t).length <= MAX_BYTES &&
      JSON.stringify(t).length > MAX_BYTES * 0.99],
  ];
  for (const [nome, n, x0, limite] of CASOS) {
    it(nome, () => {
      const { tinta, recusado, medida } = desenhar(n, x0);
      assert.ok(limite(tinta), `${tinta.length} strokes`);
      const lida = limitarTinta(tinta);
      assert.deepEqual(lida.tinta, tinta);
      assert.equal(lida.cortado, '');
      assert.deepEqual(lida.medida, medida);
      // What the pen refused is what a read of it cuts.
      const mais = recusado.ponto ? tinta.map((t, i) => (i === tinta.length - 1 ? { ...t, p: [...t.p, ...recusado.ponto] } : t))
        : [...tinta, recusado];
      const cortada = limitarTinta(mais);
      assert.deepEqual(cortada.tinta, tinta);
      assert.equal(cortada.cortado, recusado.ponto ? '1 pontos' : '1 traços');
    });
  }

  it('a stroke refused, or a point, is not counted', () => {
    const m = { tracos: MAX_TRACOS - 1, numeros: MAX_PONTOS - 2, bytes: MAX_BYTES - 40 };
    assert.equal(cabeTraco(m, '#222222', 1000, 1000), false); // 31 + 11 bytes
    assert.deepEqual(m, { tracos: MAX_TRACOS - 1, numeros: MAX_PONTOS - 2, bytes: MAX_BYTES - 40 });
    assert.equal(cabeTraco(m, '#222222', 1, 1), true);
    assert.deepEqual(m, { tracos: MAX_TRACOS, numeros: MAX_PONTOS, bytes: MAX_BYTES - 5 });
    assert.equal(cabePonto(m, 1, 1), false);
    assert.equal(cabeTraco(m, '', 1, 1), false);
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
