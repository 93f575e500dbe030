// The launcher's tile arithmetic: catalogue ids, migration of old tiles, the
// hub's form of the mosaic and back, and the search for a free place.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  blocosDoHub, catalogoDe, entradaDoApp, findFreeLauncherCell, imagemDoHub, migrarBlocos, mosaicoDoHub,
} from '../../dist/app/lancador/mosaico.js';

const catalogo = (...ids) => new Map(ids.map((id) => [id, { id, nome: id.toUpperCase() }]));
const BASE = 'hub://localhost';

describe('catalogue ids of tiles', () => {
  const cat = catalogo('navegador', 'sessao:x', 'loja', 'constructor');
  for (const [tile, esperado] of [
    [{ app: 'browser' }, 'navegador'],
    [{ app: 'navegador' }, 'navegador'],
    [{ app: 'qualquer', sessionId: 'x' }, 'sessao:x'],
    [{ app: 'qualquer', sessionId: 'y' }, null],
    [{ app: 'term' }, null],
    [{ app: 'constructor' }, 'constructor'],
    [{ app: 'toString' }, null],
    [{}, null],
  ]) {
    it(JSON.stringify(tile) + ' -> ' + esperado, () => assert.equal(catalogoDe(tile, cat), esperado));
  }

  it('hub images: paths take the base once it is known, anything else is kept', () => {
    assert.equal(imagemDoHub('/launcher-icons/a.svg', BASE), BASE + '/launcher-icons/a.svg');
    assert.equal(imagemDoHub('/a.svg', ''), '/a.svg');
    assert.equal(imagemDoHub('https://x/a.png', BASE), 'https://x/a.png');
    assert.equal(imagemDoHub(undefined, BASE), undefined);
  });
});

describe("the settings' app entries", () => {
  it('by id, never an inherited name; {} for what is not an entry', () => {
    const M = { apps: { calc: { mode: 'shell' }, nada: null, texto: 'x' } };
    assert.deepEqual(entradaDoApp(M, 'calc'), { mode: 'shell' });
    for (const id of ['constructor', '__proto__', 'toString', 'nada', 'texto', 'falta']) assert.deepEqual(entradaDoApp(M, id), {});
    assert.deepEqual(entradaDoApp({}, 'calc'), {});
  });
});

describe('migration of old tiles', () => {
  it('a session tile and an old panel id take the catalogue id; repeats of app and address keep the first', () => {
    const cat = catalogo('sessao:x', 'navegador');
    const { tiles, mudou } = migrarBlocos([
      { app: 'velho', sessionId: 'x', label: 'S' },
      { app: 'browser', col: 1 },
      { app: 'navegador', col: 2 },
      { app: 'navegador', url: 'https://a', col: 3 },
      { app: 'local', col: 4 },
    ], cat);
    assert.equal(mudou, true);
    assert.deepEqual(tiles, [
      { app: 'sessao:x', label: 'S' },
      { app: 'navegador', col: 1 },
      { app: 'navegador', url: 'https://a', col: 3 },
      { app: 'local', col: 4 },
    ]);
  });

  it('tiles already in their final form change nothing', () => {
    const antes = [{ app: 'navegador' }, { app: 'local' }];
    const { tiles, mudou } = migrarBlocos(antes, catalogo('navegador'));
    assert.equal(mudou, false);
    assert.deepEqual(tiles, antes);
  });
});

describe("the hub's form of the mosaic", () => {
  const cat = catalogo('navegador');
  const M = {
    cols: 4, launcherTheme: 'escuro',
    tiles: [
      { app: 'browser', col: 1, row: 2, w: 2, h: 2, color: '#123456', label: 'Web', icon: BASE + '/i/n.svg' },
      { app: 'imgview', icon: 'launcher-icons/images.svg', url: '' },
      { app: 'calc', icon: 'https://cdn/c.png' },
    ],
  };

  it('catalogue ids or "painel:" ids, defaults filled, empty values left out, icons only as hub paths or web addresses', () => {
    assert.deepEqual(mosaicoDoHub(M, cat, BASE), {
      cols: 4, rows: 3, tema: 'escuro',
      blocos: [
        { id: 'navegador', col: 1, row: 2, w: 2, h: 2, cor: '#123456', nome: 'Web', imagem: '/i/n.svg' },
        { id: 'painel:imgview', col: 0, row: 0, w: 1, h: 1 },
        { id: 'painel:calc', col: 0, row: 0, w: 1, h: 1, imagem: 'https://cdn/c.png' },
      ],
    });
  });

  it('back to tiles: "painel:" dropped, hub images made absolute, absent fields left absent', () => {
    assert.deepEqual(blocosDoHub({
      blocos: [
        { id: 'painel:imgview', col: 3 },
        { id: 'navegador', w: 2, h: 1, cor: '#fff', nome: 'N', imagem: '/i/n.svg', url: 'https://a' },
        null,
      ],
    }, BASE), [
      { app: 'imgview', col: 3, row: 0, w: 1, h: 1 },
      { app: 'navegador', col: 0, row: 0, w: 2, h: 1, color: '#fff', label: 'N', icon: BASE + '/i/n.svg', url: 'https://a' },
    ]);
    assert.deepEqual(blocosDoHub({}, BASE), []);
  });
});

describe('a free place on the grid', () => {
  const casos = [
    ['a 2 x 2 next to a 1 x 1 at (0, 0) goes right, ahead of below', [{ col: 0, row: 0 }], 6, 2, 2, null, null, { col: 1, row: 0 }],
    ['too wide for the grid: row 100', [], 4, 5, 1, null, null, { col: 0, row: 100 }],
    ['the preferred place when it fits', [{ col: 0, row: 0 }], 6, 1, 1, null, { col: 3, row: 5 }, { col: 3, row: 5 }],
    ['the nearest to a taken preferred place', [{ col: 2, row: 0 }], 6, 1, 1, null, { col: 2, row: 0 }, { col: 1, row: 0 }],
    ['a preferred place past the right edge is not taken', [], 4, 2, 1, null, { col: 3, row: 1 }, { col: 2, row: 1 }],
    ['the ignored tile does not count', [{ col: 0, row: 0, w: 2, h: 2 }], 6, 1, 1, 0, null, { col: 0, row: 0 }],
    ['a list of ignored tiles', [{ col: 0, row: 0 }, { col: 1, row: 0 }], 6, 2, 1, [0, 1], null, { col: 0, row: 0 }],
    ['a tile without a place counts as (0, 0), 1 x 1', [{}], 6, 1, 1, null, null, { col: 1, row: 0 }],
    ['a 3 x 2 that no longer fits where it was moves to the nearest free place',
      [{ col: 0, row: 0, w: 1, h: 1 }, { col: 4, row: 0, w: 2, h: 2 }], 6, 3, 2, 0, { col: 3, row: 0 }, { col: 1, row: 0 }],
  ];
  for (const [nome, tiles, cols, w, h, ignorados, preferido, esperado] of casos) {
    it(nome, () => assert.deepEqual(findFreeLauncherCell(tiles, cols, w, h, ignorados, preferido), esperado));
  }
});
