// Where new things land (app/mundo/lugares.js), imported as it is: the
// cascade of new windows, and the image viewer and a new photo kept wholly
// inside the stage whatever the camera, zoom and stage size.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import { MARGEM, cascata, dentroDoPalco, lugarDaFoto, lugarDoVisor } from '../../dist/app/mundo/lugares.js';

const fmt = (v) => inspect(v, { breakLength: Infinity });

// The camera a new viewport starts with: world (0, 0) at the stage's centre.
const padrao = (W, H, zoom = 1) => ({ x: -W / (2 * zoom), y: -H / (2 * zoom) });

// Whether a world rectangle shows wholly inside the stage, MARGEM px in.
function dentro(cam, zoom, W, H, r) {
  const l = (r.x - cam.x) * zoom;
  const t = (r.y - cam.y) * zoom;
  const eps = 1e-9;
  return l >= MARGEM - eps && t >= MARGEM - eps && l + r.w * zoom <= W - MARGEM + eps && t + r.h * zoom <= H - MARGEM + eps;
}

const inteiros = (r) => ['x', 'y', 'w', 'h'].every((k) => Number.isInteger(r[k]));

describe('cascata: where the next new window goes', () => {
  const CASOS = [
    // camera, spawn count, place
    [{ x: 0, y: 0 }, 0, { x: 40, y: 40 }],
    [{ x: 0, y: 0 }, 1, { x: 70, y: 70 }],
    [{ x: 0, y: 0 }, 7, { x: 250, y: 250 }],
    [{ x: 0, y: 0 }, 8, { x: 40, y: 40 }],
    [{ x: -640.4, y: -382.6 }, 2, { x: -540, y: -283 }],
  ];
  for (const [cam, n, lugar] of CASOS) {
    it(`camera ${fmt(cam)}, window ${n}: ${fmt(lugar)}`, () => assert.deepEqual(cascata(cam, n), lugar));
  }
});

describe('dentroDoPalco: an item moved, and shrunk if it must, into the stage', () => {
  const CAM = { x: 100, y: 50 };
  const CASOS = [
    // name, zoom, stage, item wanted, item placed
    ['inside already: unchanged', 1, [1000, 600], { x: 300, y: 200, w: 200, h: 100 }, { x: 300, y: 200, w: 200, h: 100 }],
    ['fractional place: rounded', 1, [1000, 600], { x: 300.6, y: 200.2, w: 200, h: 100 }, { x: 301, y: 200, w: 200, h: 100 }],
    ['past the bottom-right: moved in', 1, [1000, 600], { x: 1000, y: 600, w: 200, h: 100 }, { x: 880, y: 530, w: 200, h: 100 }],
    ['past the top-left: moved in', 1, [1000, 600], { x: -500, y: -500, w: 200, h: 100 }, { x: 120, y: 70, w: 200, h: 100 }],
    ['at zoom 2 the margin is 10 units', 2, [1000, 600], { x: 0, y: 0, w: 100, h: 50 }, { x: 110, y: 60, w: 100, h: 50 }],
    ['too tall: shrunk to the room left, proportions kept', 1, [1000, 600], { x: 0, y: 0, w: 100, h: 1120 }, { x: 120, y: 71, w: 49, h: 559 }],
    ['too wide at zoom 4', 4, [1000, 600], { x: 0, y: 0, w: 520, h: 400 }, { x: 165, y: 56, w: 180, h: 139 }],
    ['no room at all: the size stays', 1, [0, 0], { x: 7, y: 7, w: 200, h: 100 }, { x: 120, y: 70, w: 200, h: 100 }],
  ];
  for (const [nome, zoom, [W, H], item, esperado] of CASOS) {
    it(nome, () => {
      const r = dentroDoPalco(CAM, zoom, W, H, item);
      assert.deepEqual(r, esperado);
      if (W > 0) assert.ok(dentro(CAM, zoom, W, H, r), fmt(r));
    });
  }
});

// Stages of a small laptop, of 1600 x 900 under a window manager's bars, of a
// large screen and of a phone held upright.
const PALCOS = [[1280, 764], [1600, 814], [2560, 1404], [390, 800]];
const ZOOMS = [0.15, 0.5, 1, 2, 4];

describe('lugarDoVisor: the image viewer', () => {
  it('at the default camera on a 1280 x 764 stage: centred, then offset by the spawn count', () => {
    const cam = padrao(1280, 764);
    const centrado = { x: (1280 - 520) / 2 + cam.x, y: (764 - 400) / 2 + cam.y };
    // spawn count, offset across and down from the centred place
    for (const [n, dx, dy] of [[0, 0, 22], [1, 26, 44], [4, 104, 0], [5, 0, 22]]) {
      assert.deepEqual(lugarDoVisor(cam, 1, 1280, 764, n), { x: centrado.x + dx, y: centrado.y + dy, w: 520, h: 400 }, `n = ${n}`);
    }
  });

  for (const [W, H] of PALCOS) {
    for (const zoom of ZOOMS) {
      it(`wholly inside a ${W} x ${H} stage at zoom ${zoom}, at the default camera and off the origin, for ten in a row`, () => {
        for (const cam of [padrao(W, H, zoom), { x: 5000.5, y: -3000.25 }]) {
          for (let n = 0; n < 10; n++) {
            const r = lugarDoVisor(cam, zoom, W, H, n);
            assert.ok(dentro(cam, zoom, W, H, r) && inteiros(r), fmt({ cam, n, r }));
            // Shrunk only when it must be, and then as a whole.
            if (r.w !== 520) assert.ok(Math.abs(r.w / r.h - 520 / 400) < 0.02, fmt(r));
          }
        }
      });
    }
  }
});

describe('lugarDaFoto: a new photo', () => {
  const CASOS = [
    // picture (px), stage, zoom, size in the world
    [[640, 480], [1280, 764], 1, [320, 240]],
    [[1000, 100], [1280, 764], 1, [320, 60]],
    [[100, 1000], [1280, 764], 0.15, [320, 3200]],
    [[100, 1000], [1280, 764], 1, [72, 723]],
    [[640, 480], [390, 800], 1, [320, 240]],
    [[640, 480], [390, 800], 2, [174, 130]],
    [[640, 0], [1280, 764], 1, [320, 60]],
    [[0, 10], [1280, 764], 0.15, [320, 3200]],
  ];
  for (const [[lw, lh], [W, H], zoom, [w, h]] of CASOS) {
    it(`a ${lw} x ${lh} picture on a ${W} x ${H} stage at zoom ${zoom} is ${w} x ${h}, centred, wholly inside`, () => {
      const cam = padrao(W, H, zoom);
      const r = lugarDaFoto(cam, zoom, W, H, lw, lh);
      assert.deepEqual([r.w, r.h], [w, h]);
      assert.ok(dentro(cam, zoom, W, H, r) && inteiros(r), fmt(r));
      // Centred on the stage's centre, world (0, 0), to the unit.
      assert.ok(Math.abs(r.x + r.w / 2) <= 1 && Math.abs(r.y + r.h / 2) <= 1, fmt(r));
    });
  }
});
