// The launcher's tile arithmetic: catalogue ids, migration of old tiles, the
// hub's form of the mosaic and back, the search for a free place, swaps and
// the cell under a point.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  blocosDoHub, catalogoDe, celulaSob, entradaDoApp, findFreeLauncherCell, imagemDoHub, lerMemoria, memoriaVazia, migrarBlocos,
  mosaicoDoHub, passarAoHub, reconciliacao, registroDe, temAppNosAjustes, trocarBlocos,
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
  it('by id, never an inherited name; {} for what is not an entry, which the settings then do not hold', () => {
    const M = { apps: { calc: { mode: 'shell' }, vazio: {}, nada: null, texto: 'x' } };
    assert.deepEqual(entradaDoApp(M, 'calc'), { mode: 'shell' });
    assert.ok(temAppNosAjustes(M, 'calc') && temAppNosAjustes(M, 'vazio'));
    for (const id of ['constructor', '__proto__', 'toString', 'nada', 'texto', 'falta', 7, undefined]) {
      assert.deepEqual(entradaDoApp(M, id), {});
      assert.equal(temAppNosAjustes(M, id), false, String(id));
    }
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

  it('back to tiles: "painel:" dropped, hub images made absolute, the rest as sent for the backend to store', () => {
    assert.deepEqual(blocosDoHub({
      blocos: [
        { id: 'painel:imgview', col: 3 },
        { id: 'navegador', w: 2, h: 1, cor: '#fff', nome: 'N', imagem: '/i/n.svg', url: 'https://a' },
        null,
        { id: 7, nome: 'sem id' },
      ],
    }, BASE), [
      { app: 'imgview', col: 3, row: undefined, w: undefined, h: undefined, compartilhado: true },
      {
        app: 'navegador', col: undefined, row: undefined, w: 2, h: 1, color: '#fff', label: 'N', icon: BASE + '/i/n.svg', url: 'https://a',
        compartilhado: true,
      },
      { app: '', col: undefined, row: undefined, w: undefined, h: undefined, label: 'sem id', compartilhado: true },
    ]);
    assert.deepEqual(blocosDoHub({}, BASE), []);
  });

  it("a hub tile is this panel's own only when an own tile looks the same; the own tile's icon stays", () => {
    const proprio = { app: 'srv', label: 'Meu', icon: '/home/u/meu.png', url: 'https://meu', col: 0 };
    const locais = [proprio, { app: 'outro', label: 'X', compartilhado: true }, { app: 'simples', label: '', icon: '' }];
    const casos = [
      ['moved elsewhere', { id: 'painel:srv', nome: 'Meu', url: 'https://meu', col: 3 }, { icon: proprio.icon }],
      ['the same icon', { id: 'painel:srv', nome: 'Meu', url: 'https://meu', imagem: '/home/u/meu.png' }, { icon: proprio.icon }],
      ['no label, no address, as an own tile', { id: 'painel:simples' }, {}],
      ['another label', { id: 'painel:srv', nome: 'Banco', url: 'https://meu' }, { compartilhado: true }],
      ['another address', { id: 'painel:srv', nome: 'Meu', url: 'https://outro' }, { compartilhado: true }],
      ['another icon', { id: 'painel:srv', nome: 'Meu', url: 'https://meu', imagem: 'https://x/i.png' }, { icon: 'https://x/i.png', compartilhado: true }],
      ['like a shared tile only', { id: 'painel:outro', nome: 'X' }, { compartilhado: true }],
      ['another app', { id: 'painel:srv2', nome: 'Meu', url: 'https://meu' }, { compartilhado: true }],
    ];
    for (const [oque, b, esperado] of casos) {
      const [t] = blocosDoHub({ blocos: [b] }, '', locais);
      assert.deepEqual({ icon: t.icon, compartilhado: t.compartilhado }, { icon: undefined, compartilhado: undefined, ...esperado }, oque);
    }
  });
});

describe("what is remembered of each hub's mosaic", () => {
  const local = { tiles: [{ app: 'editado' }], theme: 'metro' };
  const com = (atual, ...hubs) => ({
    atual, hubs: hubs.map(([chave, mudou, pendente = false, guardado = null]) => ({ chave, mudou, pendente, guardado })),
  });

  it('switching hubs keeps pending edits, with their tiles, for the hub they were made for', () => {
    const casos = [
      ['first hub ever', memoriaVazia(), 'A', com('A', ['A', 0])],
      ['same hub: nothing kept aside', com('A', ['A', 7, true]), 'A', com('A', ['A', 7, true])],
      ['another hub, nothing pending', com('A', ['A', 7]), 'B', com('B', ['A', 7], ['B', 0])],
      ['another hub, edits pending for A', com('A', ['A', 7, true]), 'B', com('B', ['A', 7, true, local], ['B', 0])],
      ['edits already kept aside stay as they were', com('A', ['A', 7, true, { tiles: [] }]), 'B',
        com('B', ['A', 7, true, { tiles: [] }], ['B', 0])],
      ['back to a hub seen before', com('B', ['A', 7, true, local], ['B', 3]), 'A', com('A', ['B', 3], ['A', 7, true, local])],
    ];
    for (const [nome, antes, chave, depois] of casos) assert.deepEqual(passarAoHub(antes, chave, local), depois, nome);
  });

  it('at most 8 hubs, the least recent forgotten', () => {
    let m = memoriaVazia();
    for (let i = 0; i < 10; i++) m = passarAoHub(m, 'h' + i, local);
    assert.deepEqual(m.hubs.map((h) => h.chave), ['h2', 'h3', 'h4', 'h5', 'h6', 'h7', 'h8', 'h9']);
    assert.equal(registroDe(m, 'h0').mudou, 0);
  });

  it('read back from storage; anything unusable is an empty memory', () => {
    const m = com('A', ['A', 7, true, local]);
    assert.deepEqual(lerMemoria(JSON.stringify(m)), m);
    for (const texto of [null, '', '{', '5', '{"hubs":{}}']) assert.deepEqual(lerMemoria(texto), memoriaVazia(), String(texto));
    assert.deepEqual(lerMemoria('{"atual":1,"hubs":[null,{"chave":"B","mudou":-2,"pendente":1,"guardado":{}}]}'),
      com(null, ['B', 0]));
  });

  it('a build adopts, keeps or restores by the hub\'s version and what is remembered of that hub', () => {
    const reg = (mudou, pendente = false, guardado = null) => ({ chave: 'A', mudou, pendente, guardado });
    const casos = [
      // hub version, remembered, first build of the run -> plan
      ['a hub never seen, edited', 5, reg(0), true, { conhecida: 0, adotar: true, restaurar: false, perdidas: false }],
      ['a hub never seen, never edited', 0, reg(0), true, { conhecida: 0, adotar: false, restaurar: false, perdidas: false }],
      ['newer than remembered', 5, reg(3), false, { conhecida: 3, adotar: true, restaurar: false, perdidas: false }],
      ['newer, with edits pending', 5, reg(3, true), false, { conhecida: 3, adotar: true, restaurar: false, perdidas: true }],
      ['as remembered', 3, reg(3), false, { conhecida: 3, adotar: false, restaurar: false, perdidas: false }],
      ['lower in the same run: a stale answer', 3, reg(5), false, { conhecida: 5, adotar: false, restaurar: false, perdidas: false }],
      ['lower at a start: its data reset', 3, reg(5), true, { conhecida: 0, adotar: true, restaurar: false, perdidas: false }],
      ['lower at a start, never edited since', 0, reg(5, true), true, { conhecida: 0, adotar: false, restaurar: false, perdidas: false }],
      ['edits kept aside, hub unchanged', 7, reg(7, true, local), true, { conhecida: 7, adotar: false, restaurar: true, perdidas: false }],
      ['edits kept aside, hub edited since', 8, reg(7, true, local), true, { conhecida: 7, adotar: true, restaurar: false, perdidas: true }],
    ];
    for (const [nome, mudouHub, registro, primeira, plano] of casos) {
      assert.deepEqual(reconciliacao(mudouHub, registro, primeira), plano, nome);
    }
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

describe('a tile dropped on another', () => {
  // tiles, dragged, target -> new places of the dragged tile and of the target
  const casos = [
    ['same sizes trade places', [{ col: 0, row: 0 }, { col: 3, row: 1 }], 0, 1, [{ col: 3, row: 1 }, { col: 0, row: 0 }]],
    ['a 1 x 1 onto a 2 x 2: the 2 x 2 does not cover the 1 x 1 at its new place',
      [{ col: 0, row: 0 }, { col: 1, row: 0, w: 2, h: 2 }], 0, 1, [{ col: 1, row: 0 }, { col: 0, row: 1 }]],
    ['a 2 x 2 onto a 1 x 1: the 1 x 1 goes beside it',
      [{ col: 1, row: 0, w: 2, h: 2 }, { col: 0, row: 0 }], 0, 1, [{ col: 0, row: 0 }, { col: 2, row: 0 }]],
    ['other tiles stay in the way of both',
      [{ col: 0, row: 0 }, { col: 4, row: 0, w: 2, h: 2 }, { col: 0, row: 1 }], 0, 1, [{ col: 4, row: 0 }, { col: 1, row: 0 }]],
  ];
  for (const [nome, tiles, a, b, esperado] of casos) {
    it(nome, () => assert.deepEqual(trocarBlocos(tiles, 6, a, b), esperado));
  }
});

describe('the cell under a point of the laid-out grid', () => {
  // Six 96 px columns 14 px apart, centred: the first starts at 317, not at
  // the grid element's left edge; two rows from 150.
  const colunas = { inicio: 317, faixas: Array(6).fill(96), vao: 14 };
  const linhas = { inicio: 150, faixas: [96, 96], vao: 14 };
  const casos = [
    ['the middle of the third column', 317 + 3 * 110 + 48, 198, { col: 3, row: 0 }],
    ['left of the first column', 100, 198, { col: 0, row: 0 }],
    ['a gap counts with the cell before it', 317 + 96 + 5, 150 + 96 + 5, { col: 0, row: 0 }],
    ['the first pixel of a cell', 317 + 110, 150 + 110, { col: 1, row: 1 }],
    ['right of the last column', 317 + 6 * 110 + 10, 198, { col: 6, row: 0 }],
    ['below the last row, at the rows\' step', 400, 150 + 3 * 110 + 48, { col: 0, row: 3 }],
    ['far below: the last row searched', 400, 150 + 500 * 110, { col: 0, row: 99 }],
  ];
  for (const [nome, x, y, esperado] of casos) {
    it(nome, () => assert.deepEqual(celulaSob(x, y, colunas, linhas), esperado));
  }

  it('columns narrower than the unit, and a grid with no rows', () => {
    assert.deepEqual(celulaSob(95, 10, { inicio: 0, faixas: [80, 80, 80], vao: 14 }, { inicio: 0, faixas: [], vao: 0 }), { col: 1, row: 0 });
  });
});
