// Window mode's rectangles: where new windows go, keeping the bar reachable,
// dragging by the bar and the edges, and where a drop snaps.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  alcancavel, arrastar, copiaArrumacao, novaArrumacao, ondeEncaixa, tamanhoDeSaida,
} from '../../dist/app/modo/regras_janelas.js';

describe('new windows', () => {
  it('the third window of 660 x 430 on a 1200 x 752 stage goes to (84, 76)', () => {
    assert.deepEqual(novaArrumacao(1200, 752, 2, 660, 430), { x: 84, y: 76, w: 660, h: 430, z: 0, min: false, max: false });
  });
  it('a plane size larger than the work area is cut to it, a small one grown to the minimum', () => {
    const grande = novaArrumacao(800, 500, 0, 2000, 2000);
    assert.deepEqual([grande.w, grande.h], [752, 460]);
    const pequena = novaArrumacao(800, 500, 0, 100, 50);
    assert.deepEqual([pequena.w, pequena.h], [260, 160]);
  });
  it('the cascade wraps within the room left', () => {
    // room for x: 1200 - 660 - 40 = 500; 20 windows in: 600 % 500 = 100
    assert.equal(novaArrumacao(1200, 752, 20, 660, 430).x, 24 + 100);
  });
  it('a stored arrangement is read with numbers where numbers belong', () => {
    assert.deepEqual(copiaArrumacao({ x: '5', y: 7, w: 300, h: null, min: 1, max: true, antes: { x: 1 } }),
      { x: 24, y: 7, w: 300, h: 430, z: 0, min: false, max: true, antes: { x: 1, y: 7, w: 300, h: 430 } });
  });
});

describe('dragging', () => {
  const r = { x: 100, y: 50, w: 400, h: 300 };
  for (const [modo, dx, dy, esperado] of [
    ['mover', -1100, -80, { x: -1000, y: 0 }],
    ['e', 30, 0, { w: 430 }],
    ['se', -500, -500, { w: 260, h: 160 }],
    ['w', 50, 0, { w: 350, x: 150 }],
    ['w', 300, 0, { w: 260, x: 240 }],
    ['n', 0, -20, { h: 320, y: 30 }],
    ['nw', 10, 10, { w: 390, x: 110, h: 290, y: 60 }],
  ]) {
    it(`${modo} by (${dx}, ${dy})`, () => assert.deepEqual(arrastar(modo, r, dx, dy), esperado));
  }
  it('a window dragged to x = -1000 keeps 100 px on the work area, its bar below the top', () => {
    assert.deepEqual(alcancavel({ x: -1000, y: -5, w: 400, h: 300 }, 1200, 752), { x: -300, y: 0 });
    assert.deepEqual(alcancavel({ x: 1500, y: 900, w: 400, h: 300 }, 1200, 752), { x: 1100, y: 716 });
  });
  it('a maximised window dragged out without a rectangle takes 70 % of the stage, at most 900 x 640', () => {
    assert.deepEqual(tamanhoDeSaida(1000, 600), { w: 700, h: 420 });
    assert.deepEqual(tamanhoDeSaida(2000, 1200), { w: 900, h: 640 });
  });
});

describe('snapping', () => {
  for (const [x, y, esperado] of [
    [500, 3, 'max'],
    [3, 300, { x: 0, y: 0, w: 600, h: 700 }],
    [1197, 300, { x: 600, y: 0, w: 600, h: 700 }],
    [500, 300, null],
  ]) {
    it(`(${x}, ${y})`, () => assert.deepEqual(ondeEncaixa(x, y, 1200, 700), esperado));
  }
});
