// The window factory's rules that need no page (app/janelas/regras.js),
// imported as they are: the kind of window a record makes, what the URL bar
// opens, the rectangle after a resize, the favicon kept, the ink over a
// theme colour.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { inspect } from 'node:util';
import {
  BUSCA, LIMITE_MUNDO, MAX_LADO, MIN_LADO, alvoDaBarra, faviconDe, limitarRegistro, noMundo, redimensionar, tintaSobre, tipoDoRegistro,
} from '../../dist/app/janelas/regras.js';

const fmt = (v) => inspect(v, { breakLength: Infinity });

describe('tipoDoRegistro: the kind of window a record makes', () => {
  const SITE = (app = null) => ({ tipo: 'site', app });
  const CASOS = [
    [{ type: 'Clock' }, { tipo: 'modulo', nome: 'Clock' }],
    [{ tipo: 'clima', u: 'https://h/a/tarefas/' }, { tipo: 'modulo', nome: 'clima' }],
    // a module field, even empty, makes a module window
    [{ widget: '' }, { tipo: 'modulo', nome: null }],
    // window-like types are no modules, in any case
    [{ type: 'janela' }, SITE()],
    [{ type: 'SITE' }, SITE()],
    [{ kind: 'app', u: 'https://hub.exemplo/a/tarefas/x' }, SITE('tarefas')],
    // a hub app's address names the app; only a lower-case first letter does
    [{ u: 'https://hub.exemplo/a/tarefas/' }, SITE('tarefas')],
    [{ u: 'https://hub.exemplo/a/Tarefas/' }, SITE()],
    [{ u: 'https://hub.exemplo/x/a/tarefas/' }, SITE()],
    [{ u: 'https://hub.exemplo/a/tarefas' }, SITE()],
    [{ app: 'notas', u: 'https://hub.exemplo/a/tarefas/' }, SITE('notas')],
    [{}, SITE()],
    [{ kind: 'note', type: 'Clock' }, { tipo: 'nota' }],
  ];
  for (const [registro, esperado] of CASOS) {
    it(fmt(registro), () => assert.deepEqual(tipoDoRegistro(registro), esperado));
  }
});

describe('alvoDaBarra: what the URL bar opens', () => {
  const CASOS = [
    ['', null], ['   ', null], [null, null],
    ['dois termos', BUSCA + 'dois%20termos'],
    ['exemplo.com/a b', BUSCA + 'exemplo.com%2Fa%20b'],
    ['a&b', BUSCA + 'a%26b'],
    // no dot: a word to look up, even a host with a port
    ['localhost:8080', BUSCA + 'localhost%3A8080'],
    ['example.com', 'https://example.com'],
    ['  example.com/x?y=1  ', 'https://example.com/x?y=1'],
    ['HTTP://x', 'HTTP://x'],
    ['https://a.b/c d', 'https://a.b/c d'],
  ];
  for (const [texto, alvo] of CASOS) {
    it(`${fmt(texto)} -> ${fmt(alvo)}`, () => assert.equal(alvoDaBarra(texto), alvo));
  }
});

describe('redimensionar: the rectangle after dragging a handle', () => {
  const INICIO = { left: 100, top: 50, w: 300, h: 200 };
  const CASOS = [
    // handle, drag (dx, dy), rectangle after
    ['w', 100, 0, { bx: 140, by: 50, w: 260, h: 200 }],
    ['w', -50, 0, { bx: 50, by: 50, w: 350, h: 200 }],
    ['e', -100, 0, { bx: 100, by: 50, w: 260, h: 200 }],
    ['e', 50, 999, { bx: 100, by: 50, w: 350, h: 200 }],
    ['n', 0, 100, { bx: 100, by: 90, w: 300, h: 160 }],
    ['s', 0, -100, { bx: 100, by: 50, w: 300, h: 160 }],
    ['nw', -20, -30, { bx: 80, by: 20, w: 320, h: 230 }],
    ['se', 10.4, 10.6, { bx: 100, by: 50, w: 310, h: 211 }],
  ];
  for (const [borda, dx, dy, esperado] of CASOS) {
    it(`${borda} by (${dx}, ${dy})`, () => assert.deepEqual(redimensionar(borda, INICIO, dx, dy), esperado));
  }
});

describe('the world\'s bounds: what a stored record and a window keep', () => {
  const L = LIMITE_MUNDO;
  const CASOS = [
    // record, after limitarRegistro, whether it changed
    [{ id: 'a', x: -20, y: 30.5, w: 300, h: 200 }, { id: 'a', x: -20, y: 30.5, w: 300, h: 200 }, false],
    [{ id: 'b' }, { id: 'b' }, false],
    // a device's note sent far out, a window wider than any screen at any zoom
    [{ x: 1e300, y: -1e300, w: 1e7, h: 100000 }, { x: L, y: -L, w: MAX_LADO, h: MAX_LADO }, true],
    [{ x: L + 1, y: -L - 0.5 }, { x: L, y: -L }, true],
    // no usable number: no place (0) and no size (the default)
    [{ x: '5', y: null, w: 0, h: -3 }, { x: 0, y: 0 }, true],
    [{ w: 3, h: MIN_LADO }, { w: MIN_LADO, h: MIN_LADO }, true],
  ];
  for (const [registro, esperado, mudou] of CASOS) {
    it(fmt(registro), () => {
      const r = structuredClone(registro);
      assert.equal(limitarRegistro(r), mudou);
      assert.deepEqual(r, esperado);
    });
  }

  it('noMundo: the rectangle a window stands in, defaults for what is missing', () => {
    assert.deepEqual(noMundo({}), { x: 0, y: 0, w: 400, h: 300 });
    assert.deepEqual(noMundo({ x: Infinity, y: -Infinity, w: NaN, h: 30 }, { w: 280, h: 220 }), { x: 0, y: 0, w: 280, h: MIN_LADO });
    assert.deepEqual(noMundo({ x: 1e300, y: 7, w: 1e9, h: 500 }), { x: L, y: 7, w: MAX_LADO, h: 500 });
  });

  it('a resize stops at the largest side, and a drag of the left edge at the world\'s edge', () => {
    assert.deepEqual(redimensionar('se', { left: 0, top: 0, w: 300, h: 200 }, 1e9, 1e9), { bx: 0, by: 0, w: MAX_LADO, h: MAX_LADO });
    assert.deepEqual(redimensionar('w', { left: -L + 10, top: 0, w: 300, h: 200 }, -1000, 0), { bx: -L, by: 0, w: 1300, h: 200 });
  });
});

describe('faviconDe: the favicon shown and the one kept', () => {
  const longa = (n) => 'https://a.exemplo/' + 'x'.repeat(n - 'https://a.exemplo/'.length);
  const DADOS = 'data:image/png;base64,AAAA';
  const CASOS = [
    ['no list', null, null],
    ['an empty list', [], null],
    ['a local file is neither shown nor kept', ['file:///home/u/f.ico'], null],
    ['the first web icon after what will not do', [5, 'file:///f.ico', 'HTTPS://A/f.ico', 'https://b/g.ico'],
      { mostrar: 'HTTPS://A/f.ico', guardar: 'HTTPS://A/f.ico' }],
    ['a data URL is shown, not kept', [DADOS], { mostrar: DADOS, guardar: null }],
    ['2048 characters are kept', [longa(2048)], { mostrar: longa(2048), guardar: longa(2048) }],
    ['2049 characters are shown, not kept', [longa(2049)], { mostrar: longa(2049), guardar: null }],
  ];
  for (const [nome, lista, esperado] of CASOS) {
    it(nome, () => assert.deepEqual(faviconDe(lista), esperado));
  }
});

describe('tintaSobre: text over a theme colour', () => {
  const CASOS = [
    ['#fff', '#20242a'], ['#000000', '#ffffff'],
    ['rgb(0, 0, 128)', '#ffffff'], ['rgba(255, 255, 0, 0.5)', '#20242a'],
    // the threshold: light above 155
    ['#9c9c9c', '#20242a'], ['#9b9b9b', '#ffffff'],
    ['não é cor', '#ffffff'], [null, '#ffffff'],
  ];
  for (const [cor, tinta] of CASOS) {
    it(`${fmt(cor)} -> ${tinta}`, () => assert.equal(tintaSobre(cor), tinta));
  }
});
