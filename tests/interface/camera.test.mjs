// The camera's arithmetic (app/mundo/camera.js), imported as it is: the
// stored zoom, zoom about an anchor, markers of windows out of view and of
// minimised ones, and the pinch.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import { marcador, marcadorMinimizado, pinca, pontoDoMundo, zoomEm, zoomGuardado } from '../../dist/app/mundo/camera.js';

const fmt = (v) => inspect(v, { breakLength: Infinity });

describe('zoomGuardado: the zoom kept between runs', () => {
  const CASOS = [
    // stored text, zoom at start
    [undefined, 1], [null, 1], ['abc', 1], ['', 1], ['0', 1],
    ['9', 4], ['-1', 0.15], ['Infinity', 4], ['0.5', 0.5], ['1e-9', 0.15],
  ];
  for (const [texto, zoom] of CASOS) {
    it(`${fmt(texto)} -> ${zoom}`, () => assert.equal(zoomGuardado(texto), zoom));
  }
});

describe('zoomEm: zoom about an anchor', () => {
  const CASOS = [
    // camera, zoom, target, anchor, zoom after, camera after
    [{ x: 100, y: 50 }, 1, 2, [400, 200], 2, { x: 300, y: 150 }],
    [{ x: 0, y: 0 }, 2, 1, [0, 0], 1, { x: 0, y: 0 }],
    [{ x: -40, y: 10 }, 1, 1.234, [500, 300], 1.23, null],
    [{ x: -40, y: 10 }, 1, 1.006, [500, 300], 1.01, null],
    [{ x: 7, y: 7 }, 1, 10, [500, 300], 4, null],
    [{ x: 7, y: 7 }, 1, 0.01, [500, 300], 0.15, null],
    [{ x: 7, y: 7 }, 1, -3, [500, 300], 0.15, null],
  ];
  for (const [cam, zoom, alvo, [ax, ay], z, esperada] of CASOS) {
    it(`${zoom} -> ${alvo} about (${ax}, ${ay}) gives ${z}, the anchor still on the same world point`, () => {
      const r = zoomEm(cam, zoom, alvo, ax, ay);
      assert.equal(r.zoom, z);
      if (esperada) assert.deepEqual(r.cam, esperada);
      const antes = pontoDoMundo(cam, zoom, ax, ay);
      const depois = pontoDoMundo(r.cam, r.zoom, ax, ay);
      assert.ok(Math.abs(depois.x - antes.x) < 1e-9 && Math.abs(depois.y - antes.y) < 1e-9, fmt({ antes, depois }));
    });
  }

  for (const alvo of [NaN, Infinity, -Infinity, undefined]) {
    it(`a target of ${alvo} changes nothing`, () => {
      const cam = { x: 12, y: -3 };
      assert.deepEqual(zoomEm(cam, 1.5, alvo, 100, 100), { cam: { x: 12, y: -3 }, zoom: 1.5 });
      assert.deepEqual(cam, { x: 12, y: -3 });
    });
  }
});

// A stage of 1000 x 600 px below a 36 px bar.
const CAIXA = { left: 0, top: 36, width: 1000, height: 600, right: 1000, bottom: 636 };

describe('marcador: windows out of view', () => {
  const CASOS = [
    // name, camera, zoom, window (bx, by, w, h), marker or null (in view)
    ['left edge exactly at the right edge of the stage: out', { x: 0, y: 0 }, 1, [1000, 100, 100, 100], { left: 975, top: 180.5 }],
    ['one px inside the right edge: in view', { x: 0, y: 0 }, 1, [999, 100, 100, 100], null],
    ['right edge exactly at the left edge of the stage: out', { x: 0, y: 0 }, 1, [-100, 100, 100, 100], { left: 14, top: 180.5 }],
    ['one px inside the left edge: in view', { x: 0, y: 0 }, 1, [-99, 100, 100, 100], null],
    ['top edge exactly at the bottom of the stage: out', { x: 0, y: 0 }, 1, [450, 600, 100, 100], { left: 494.5, top: 611 }],
    ['far to the upper left: kept in the corner', { x: 0, y: 0 }, 1, [-5000, -5000, 100, 100], { left: 14, top: 50 }],
    ['far to the lower right: kept in the corner', { x: 0, y: 0 }, 1, [9000, 9000, 100, 100], { left: 975, top: 611 }],
    ['the camera moves the stage over the world', { x: 5000, y: 0 }, 1, [5999, 100, 100, 100], null],
    ['at zoom 2 half the world distance reaches the edge', { x: 0, y: 0 }, 2, [500, 100, 100, 100], { left: 975, top: 330.5 }],
    ['at zoom 2, one world half-px inside: in view', { x: 0, y: 0 }, 2, [499.5, 100, 100, 100], null],
  ];
  for (const [nome, cam, zoom, [bx, by, w, h], esperado] of CASOS) {
    it(nome, () => assert.deepEqual(marcador(cam, zoom, CAIXA, bx, by, w, h), esperado));
  }
});

describe('marcadorMinimizado: the row of minimised windows', () => {
  const CASOS = [
    // n, left of each marker (all at the bottom, 14 px above the edge)
    [1, [494.5]],
    [3, [475.5, 494.5, 513.5]],
  ];
  for (const [n, lefts] of CASOS) {
    it(`${n} minimised: centred, 8 px apart`, () => {
      assert.deepEqual(lefts.map((_, i) => marcadorMinimizado(CAIXA, i, n)), lefts.map((left) => ({ left, top: 611 })));
    });
  }
});

describe('pinca: the two-finger pinch', () => {
  it('follows the fingers: zoom by their distance, the world point under their midpoint kept', () => {
    const p = pinca(100, 1, { x: 100, y: 100 });
    assert.deepEqual(p.mover({ x: 200, y: 100 }, 200), { zoom: 2, cam: { x: 0, y: 50 } });
    assert.deepEqual(p.mover({ x: 0, y: 0 }, 50), { zoom: 0.5, cam: { x: 100, y: 100 } });
    assert.equal(p.mover({ x: 0, y: 0 }, 10000).zoom, 4);
    assert.equal(p.mover({ x: 0, y: 0 }, 1).zoom, 0.15);
  });

  const SEM_ESCALA = [
    // start distance, distance of the move
    [0, 100], [0, 0], [NaN, 100], [100, NaN], [100, Infinity],
  ];
  for (const [inicio, d] of SEM_ESCALA) {
    it(`started at distance ${inicio}, moved to ${d}: no change (null), never NaN`, () => {
      assert.equal(pinca(inicio, 1, { x: 0, y: 0 }).mover({ x: 10, y: 10 }, d), null);
    });
  }
});
