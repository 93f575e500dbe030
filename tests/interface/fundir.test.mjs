// The one rule by which two copies of the layout meet (app/sincronia/fundir.js),
// imported as it is: the hub loads the same file, so its own tests
// (tests/hub) run these decisions over HTTP as well.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MAX_TEXTO_NOTA, carimboAte, fundirLayouts, hashDoTexto, limitarCarimbos, mesmoValor, notaComTexto,
} from '../../dist/app/sincronia/fundir.js';

const AGORA = 10000;
const vp = (name, ...windows) => ({ name, cam: { x: 0, y: 0 }, windows });
const w = (id, m, extra = {}) => ({ id, ...(m === undefined ? {} : { m }), ...extra });
// A viewport's windows as "id@m" (and their x, where it tells the two copies apart).
const resumo = (pages) => pages.map((p) => (p && Array.isArray(p.windows)
  ? p.name + '[' + p.windows.map((x) => (x && x.id ? x.id + '@' + x.m + (x.x !== undefined ? ':' + x.x : '') : JSON.stringify(x))).join(' ') + ']'
  : JSON.stringify(p)));

function fundir({ a, b, ta = 100, tb = 100, fechadas = [], fechados = [], manter = [], ...limites }) {
  const f = fundirLayouts({ pages: a, t: ta }, { pages: b, t: tb }, {
    agora: AGORA,
    janelaFechada: (id) => fechadas.includes(id),
    viewportFechado: (n) => fechados.includes(n),
    manter: (id) => manter.includes(id),
    ...limites,
  });
  return {
    pages: resumo(f.pages),
    vindas: f.vindas.map((v) => (v.nova ? '+' : '~') + v.page + ':' + v.registro.id),
    removidos: [...f.removidos, ...f.viewportsRemovidos.map((n) => 'vp:' + n)],
  };
}

describe('fundirLayouts', () => {
  const CASOS = [
    ['the same copy brings nothing', { a: [vp('A', w('a', 5))], b: [vp('A', w('a', 5))] },
      { pages: ['A[a@5]'], vindas: [], removidos: [] }],
    ['what either lacks stays: a window, a viewport, after what the first holds', {
      a: [vp('A', w('a', 5)), vp('S', w('s', 1))], b: [vp('A', w('a', 5), w('b', 1)), vp('B', w('c', 1))],
    }, { pages: ['A[a@5 b@1]', 'S[s@1]', 'B[c@1]'], vindas: ['+A:b', '+B:c'], removidos: [] }],
    ['of a window both hold, the one changed last: either way', {
      a: [vp('A', w('a', 9, { x: 1 }), w('b', 5, { x: 1 }))], b: [vp('A', w('a', 5, { x: 2 }), w('b', 9, { x: 2 }))],
    }, { pages: ['A[a@9:1 b@9:2]'], vindas: ['~A:b'], removidos: [] }],
    ['a window changed here that the other copy has not had stays, whatever the stamps', {
      a: [vp('A', w('a', 5, { x: 1 }))], b: [vp('A', w('a', 9, { x: 2 }))], manter: ['a'],
    }, { pages: ['A[a@5:1]'], vindas: [], removidos: [] }],
    ['without a stamp: as old as its copy where it differs, its own stamp where it does not', {
      a: [vp('A', w('a', undefined, { x: 1 }), w('b', undefined, { x: 2 }))], ta: 50,
      b: [vp('A', w('a', 7, { x: 1 }), w('b', 7, { x: 1 }))],
    }, { pages: ['A[a@7:1 b@50:2]'], vindas: [], removidos: [] }],
    ['under the same stamp, a record that changed is as new as its copy; the fields it lacks are the other\'s', {
      a: [vp('A', w('a', 7, { x: 2 }))], ta: 90, b: [vp('A', w('a', 7, { x: 1, text: 'ola' }))],
    }, { pages: ['A[a@90:2]'], vindas: [], removidos: [] }],
    ['a stamp past the clock counts as the clock: a later change still wins', {
      a: [vp('A', w('a', 1e300, { x: 1 }), w('b', 1e300, { x: 1 }))], b: [vp('A', w('a', AGORA - 1, { x: 2 }))],
    }, { pages: [`A[a@${AGORA}:1 b@${AGORA}:1]`], vindas: [], removidos: [] }],
    ['what was closed or deleted through the hub stays so, out of both copies', {
      a: [vp('A', w('fechada', 1), w('a', 1)), vp('Apagado', w('x', 1))],
      b: [vp('A', w('fechada', 1)), vp('Apagado', w('y', 1)), vp('Novo', w('fechada', 1), w('z', 1))],
      fechadas: ['fechada'], fechados: ['Apagado'],
    }, { pages: ['A[a@1]', 'Novo[z@1]'], vindas: ['+Novo:z'], removidos: ['fechada', 'vp:Apagado'] }],
    ['a window in another viewport of the first copy is not added twice', {
      a: [vp('A'), vp('B', w('a', 5))], b: [vp('A', w('a', 5)), vp('C', w('a', 5))],
    }, { pages: ['A[]', 'B[a@5]', 'C[]'], vindas: [], removidos: [] }],
    ['what is not a record or a viewport is passed over, and stays in the first copy as it was', {
      a: [vp('A', 'x'), 3], b: [null, 3, { name: 'S' }, vp('A', null, { id: 7 }, w('b', 1))],
    }, { pages: ['A["x" b@1]', '3'], vindas: ['+A:b'], removidos: [] }],
    ['the bounds: viewports, windows brought to one, windows one holds', {
      a: [vp('A', w('a', 1))], b: [vp('A', w('b', 1), w('c', 1)), vp('B', w('d', 1), w('e', 1), w('f', 1)), vp('C')],
      maxViewports: 2, maxTrazidas: 2, maxJanelas: 2,
    }, { pages: ['A[a@1 b@1]', 'B[d@1 e@1]'], vindas: ['+A:b', '+B:d', '+B:e'], removidos: [] }],
  ];
  for (const [nome, dados, esperado] of CASOS) {
    it(nome, () => assert.deepEqual(fundir(dados), esperado));
  }

  it('a result past its byte bound keeps what fits of the second copy, in order, and counts the rest', () => {
    const nota = (id) => w(id, 1, { text: 'x'.repeat(100) });
    const f = fundirLayouts({ pages: [vp('A')], t: 1 }, { pages: [vp('A', nota('a'), nota('b'), nota('c'))], t: 1 }, {
      agora: AGORA, janelaFechada: () => false, viewportFechado: () => false, limite: 400,
    });
    assert.deepEqual([f.pages[0].windows.map((x) => x.id), f.cortados], [['a', 'b'], 1]);
  });

  it('leaves its inputs as they were', () => {
    const a = [vp('A', w('a', 5, { x: 1 }), w('n', undefined))];
    const b = [vp('A', w('a', 9, { x: 2 }), w('b', 1)), vp('B', w('c', 1))];
    const [ca, cb] = [structuredClone(a), structuredClone(b)];
    fundirLayouts({ pages: a, t: 1 }, { pages: b, t: 1 }, { agora: AGORA, janelaFechada: () => false, viewportFechado: () => false });
    assert.deepEqual([a, b], [ca, cb]);
  });
});

describe('stamps and values', () => {
  it('carimboAte: a stamp is a number from 0 to the clock; later is the clock', () => {
    for (const [v, esperado] of [[5, 5], [AGORA, AGORA], [AGORA + 1, AGORA], [1e308, AGORA], [-1, null], [NaN, null],
      [Infinity, null], ['5', null], [null, null], [undefined, null]]) {
      assert.equal(carimboAte(v, AGORA), esperado, String(v));
    }
  });

  it('limitarCarimbos takes a stored copy\'s stamps past the clock as the clock, once, and leaves the rest as they were', () => {
    const l = { t: 1e308, pages: [vp('A', w('a', 1e308), w('b', 5)), vp('B', w('c', 6))] };
    const r = limitarCarimbos(l, AGORA);
    assert.deepEqual([r.t, resumo(r.pages)], [AGORA, [`A[a@${AGORA} b@5]`, 'B[c@6]']]);
    assert.equal(r.pages[1], l.pages[1]);
    assert.equal(l.pages[0].windows[0].m, 1e308);
    const certo = { t: 5, pages: [vp('A', w('a', 5))] };
    assert.equal(limitarCarimbos(certo, AGORA), certo);
  });

  it('mesmoValor: the same JSON value whatever the order of keys', () => {
    const CASOS = [
      [{ a: 1, b: [1, { c: 'x' }] }, { b: [1, { c: 'x' }], a: 1 }, true],
      [{ a: 1 }, { a: 1, b: undefined }, false],
      [[1, 2], [2, 1], false],
      [{ a: [1] }, { a: { 0: 1 } }, false],
      [null, {}, false],
      ['1', 1, false],
    ];
    for (const [a, b, igual] of CASOS) assert.equal(mesmoValor(a, b), igual, JSON.stringify([a, b]));
  });
});

describe("a device's note in a stored copy", () => {
  const n = (extra = {}) => ({ id: 'n1', kind: 'note', text: 'um', color: 'a', m: 500, ...extra });
  const casos = [
    ['a text over the one it started from, and a colour', n(), ['um dois', hashDoTexto('um'), 'b'], { text: 'um dois', color: 'b', m: AGORA }],
    ['a text over another the record no longer holds: not taken', n(), ['um tres', hashDoTexto('zero'), undefined], null],
    ['the colour alone, under a stamp past the clock: one later', n({ m: AGORA + 5000 }), [undefined, undefined, 'c'], { text: 'um', color: 'c', m: AGORA + 1 }],
    ['nothing that changes it', n(), ['um', hashDoTexto('um'), 'a'], null],
    ['a record with no text: the empty text is the one it started from', n({ text: undefined }), ['novo', hashDoTexto(''), undefined], { text: 'novo', m: AGORA }],
    ['a text past what a note holds', n(), ['x'.repeat(MAX_TEXTO_NOTA + 1), hashDoTexto('um'), undefined], null],
    ['not a note', { id: 'w1', m: 500 }, ['x', hashDoTexto(''), 'b'], null],
  ];
  for (const [nome, rec, [texto, pai, cor], esperado] of casos) {
    it(nome, () => {
      const r = notaComTexto(rec, texto, pai, cor, AGORA);
      if (esperado === null) assert.equal(r, null);
      else assert.deepEqual(Object.fromEntries(Object.entries(esperado).filter(([, v]) => v !== undefined)),
        Object.fromEntries(Object.entries(esperado).map(([k]) => [k, r[k]]).filter(([, v]) => v !== undefined)));
    });
  }
});
