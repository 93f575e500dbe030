// What a copy of the hub's layout read again brings (app/sincronia/releitura.js),
// imported as it is: it fills gaps and never goes back in time.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { planoDeReleitura } from '../../dist/app/sincronia/releitura.js';

const vp = (name, ...windows) => ({ name, cam: { x: 0, y: 0 }, windows });
const w = (id, m, extra = {}) => ({ id, m, ...extra });
const ids = (lista) => lista.map((e) => (e.registro ? e.page + ':' + e.registro.id : e.name + '[' + e.windows.map((x) => x.id) + ']'));

function plano({ locais, hub, sujas = [], mortas = [], viewportsMortos = [], maxViewports = 10, maxJanelas = 10 }) {
  const p = planoDeReleitura({
    locais, hub, suja: (id) => sujas.includes(id), mortas: new Set(mortas), viewportsMortos: new Set(viewportsMortos),
    maxViewports, maxJanelas,
  });
  return { viewports: ids(p.viewports), janelas: ids(p.janelas), trocas: ids(p.trocas) };
}

describe('planoDeReleitura', () => {
  const NADA = { viewports: [], janelas: [], trocas: [] };
  const CASOS = [
    ['the same copy brings nothing', {
      locais: [vp('A', w('a', 5))], hub: [vp('A', w('a', 5))],
    }, NADA],
    ['a window and a viewport this panel lacks', {
      locais: [vp('A', w('a', 5))], hub: [vp('A', w('a', 5), w('b', 1)), vp('B', w('c', 1))],
    }, { viewports: ['B[c]'], janelas: ['A:b'], trocas: [] }],
    ['an older copy of a window (text typed here, a newer event applied here) is not taken', {
      locais: [vp('A', w('a', 9))], hub: [vp('A', w('a', 5))],
    }, NADA],
    ['a newer copy of a window is taken, where it is here', {
      locais: [vp('A'), vp('B', w('a', 5))], hub: [vp('A', w('a', 9))],
    }, { viewports: [], janelas: [], trocas: ['B:a'] }],
    ['a newer copy of a window changed here since its last save is not taken', {
      locais: [vp('A', w('a', 5))], hub: [vp('A', w('a', 9))], sujas: ['a'],
    }, NADA],
    ['records without a stamp are oldest: missing ones still fill gaps', {
      locais: [vp('A', w('a', null))], hub: [vp('A', { id: 'a' }, { id: 'b' })],
    }, { viewports: [], janelas: ['A:b'], trocas: [] }],
    ['what was closed or deleted here stays so', {
      locais: [vp('A')], hub: [vp('A', w('fechada', 1)), vp('Apagado', w('x', 1)), vp('Novo', w('fechada', 1), w('y', 1))],
      mortas: ['fechada'], viewportsMortos: ['Apagado'],
    }, { viewports: ['Novo[y]'], janelas: [], trocas: [] }],
    ['a window here in another viewport is not added twice', {
      locais: [vp('A'), vp('B', w('a', 5))], hub: [vp('A', w('a', 5)), vp('C', w('a', 5))],
    }, { viewports: ['C[]'], janelas: [], trocas: [] }],
    ['what is not a record or a viewport is passed over', {
      locais: [vp('A')], hub: [null, 3, { name: 'S' }, vp('A', null, { id: 7 }, w('b', 1))],
    }, { viewports: [], janelas: ['A:b'], trocas: [] }],
    ['the bounds of viewports and of windows in one', {
      locais: [vp('A', w('a', 1))], hub: [vp('A', w('b', 1), w('c', 1)), vp('B'), vp('C')], maxViewports: 2, maxJanelas: 2,
    }, { viewports: ['B[]'], janelas: ['A:b'], trocas: [] }],
  ];
  for (const [nome, dados, esperado] of CASOS) {
    it(nome, () => assert.deepEqual(plano(dados), esperado));
  }
});
