// The camera's arithmetic (app/mundo/camera.js), imported as it is: the
// stored zoom, zoom about an anchor, markers of windows out of view and of
// minimised ones, and the pinch.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import {
  MARCA, deslocamento, indiceDeMarcas, marcador, marcadorMinimizado, naCamada, pinca, pontoDoMundo, zoomEm, zoomGuardado,
} from '../../dist/app/mundo/camera.js';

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

describe('naCamada: a marker\'s layer, which a pan slides whole', () => {
  // The window (100, 100, 100 x 100) seen from cameras that put it past each
  // edge and corner, at two zooms: its layer, and its place there.
  const CASOS = [
    ['above', { x: 0, y: 400 }, 1, 'x', [144.5, 50]],
    ['below', { x: 0, y: -700 }, 1, 'x', [144.5, 611]],
    ['to the left, at zoom 0.5', { x: 500, y: 0 }, 0.5, 'y', [14, 69.5]],
    ['to the right', { x: -1200, y: 0 }, 1, 'y', [975, 144.5]],
    ['upper left corner', { x: 900, y: 900 }, 1, 'fixa', [14, 50]],
    ['lower right corner, at zoom 2', { x: -2000, y: -2000 }, 2, 'fixa', [975, 611]],
    ['above, its centre past the left band: the corner', { x: 140, y: 400 }, 1, 'fixa', [14, 50]],
  ];
  for (const [nome, cam, zoom, camada, [left, top]] of CASOS) {
    it(nome, () => {
      const m = marcador(cam, zoom, CAIXA, 100, 100, 100, 100);
      const l = naCamada(zoom, CAIXA, 100, 100, 100, 100, m);
      assert.deepEqual(l, { camada, left, top });
      // Placed with its layer's offset, it stands where the marker goes.
      const o = deslocamento(cam, zoom, CAIXA);
      const dx = camada === 'x' ? o.x : 0;
      const dy = camada === 'y' ? o.y : 0;
      assert.ok(Math.abs(l.left + dx - m.left) < 1e-9 && Math.abs(l.top + dy - m.top) < 1e-9, fmt([l, o, m]));
    });
  }

  it('a pan along the edge changes no marker\'s place in its layer', () => {
    const lugares = (cam) => [[-300, -400], [2000, 300], [500, 5000], [-4000, -4000]]
      .map(([bx, by]) => naCamada(1.5, CAIXA, bx, by, 120, 80, marcador(cam, 1.5, CAIXA, bx, by, 120, 80)));
    const antes = lugares({ x: 0, y: 0 });
    for (const dx of [-30, -7.25, 13, 29]) assert.deepEqual(lugares({ x: dx, y: dx / 2 }), antes, fmt(dx));
  });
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

describe('indiceDeMarcas: the marker that reaches into a rectangle', () => {
  // Markers of windows to the left (at y 100 and 300 of the stage), one far
  // to the upper left (the corner), one below, and a minimised one.
  const marcas = [
    marcador({ x: 0, y: 0 }, 1, CAIXA, -500, 50, 100, 100),
    marcador({ x: 0, y: 0 }, 1, CAIXA, -500, 250, 100, 100),
    marcador({ x: 0, y: 0 }, 1, CAIXA, -5000, -5000, 100, 100),
    marcador({ x: 0, y: 0 }, 1, CAIXA, 300, 900, 100, 100),
    marcadorMinimizado(CAIXA, 0, 1),
  ];
  const CASOS = [
    // name, open rectangle [left, top, right, bottom], marker found (-1: none)
    ['over the first one', [0, 100, 400, 200], 0],
    ['on the left edge between the two', [0, 160, 400, 320], -1],
    ['ending where the second one starts', [0, 300, 400, 330.5], -1],
    ['reaching a hair into it', [0, 300, 400, 330.6], 1],
    ['past the left band, above the bottom one', [25, 0, 400, 600], -1],
    ['reaching into the band by a hair', [24.9, 300, 400, 400], 1],
    ['over the corner', [0, 0, 40, 70], 2],
    ['over the bottom row, left of the minimised one', [300, 600, 400, 636], 3],
    ['over the minimised one', [480, 600, 510, 636], 4],
  ];
  const achar = indiceDeMarcas(marcas, MARCA);
  for (const [nome, [left, top, right, bottom], esperado] of CASOS) {
    it(nome, () => assert.equal(achar({ left, top, right, bottom }), esperado));
  }

  it('no markers: none', () => assert.equal(indiceDeMarcas([], MARCA)({ left: 0, top: 0, right: 1e6, bottom: 1e6 }), -1));

  it('thousands of markers around the stage: the same answers as looking at each', () => {
    const muitas = [];
    for (let i = 0; i < 3000; i++) {
      const a = (2 * Math.PI * i) / 3000;
      muitas.push(marcador({ x: 0, y: 0 }, 1, CAIXA, 500 + 4000 * Math.cos(a), 300 + 3000 * Math.sin(a), 80, 60));
    }
    for (let i = 0; i < 7; i++) muitas.push(marcadorMinimizado(CAIXA, i, 7));
    const uma = indiceDeMarcas(muitas, MARCA);
    const cruza = (m, q) => m.left < q.right && m.left + MARCA > q.left && m.top < q.bottom && m.top + MARCA > q.top;
    let achadas = 0;
    for (let k = 0; k < 2000; k++) {
      // Rectangles of every size over the stage, many of them by its edges.
      const l = (k * 7919) % 1000 - 20;
      const t = 36 + ((k * 104729) % 600) - 20;
      const q = { left: l, top: t, right: l + 5 + (k * 31) % 600, bottom: t + 5 + (k * 17) % 400 };
      const i = uma(q);
      assert.equal(i >= 0, muitas.some((m) => cruza(m, q)), fmt(q));
      if (i >= 0) {
        assert.ok(cruza(muitas[i], q), fmt({ q, m: muitas[i] }));
        achadas++;
      }
    }
    assert.ok(achadas > 100 && achadas < 1900, String(achadas));
  });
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
