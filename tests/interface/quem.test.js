'use strict';
// Another device's events never hold back the user's save or the user's
// pages: for every kind of event, whatever path it takes through the
// interface (its handler, a note's setters, a window's operation, the marker
// redraw at a frame, a note text's turn, a re-read of the hub), a steady
// stream of it neither puts off a save the user's change asked for nor the
// pump the user's pan asked for. Run on the real modules in a bare context
// (pagina.js), with the clock moved by hand.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { carregarPagina, assentar } = require('./pagina');

const ABAS = [{ t: 'A', u: 'https://a.example/', f: '', c: '' }, { t: 'B', u: 'https://b.example/', f: '', c: '' }];
const SITE = (id, x, y) => ({ id, x, y, w: 400, h: 300, t: 'Site', u: 'https://a.example/', s: 'comum', tabs: ABAS, cur: 0 });
const NOTA = (id, x, y) => ({ kind: 'note', id, x, y, w: 280, h: 220, text: '', color: '', ink: [] });
const muitas = (prefixo, fabrica) => Array.from({ length: 40 }, (_, k) => fabrica(prefixo + k, -9000 - k * 300, -9000));

const LAYOUT = {
  t: 1000,
  active: 0,
  pages: [
    {
      name: 'Casa', cam: { x: 0, y: 0 },
      windows: [SITE('s1', 10, 10), NOTA('n1', 500, 10), SITE('longe', 20000, 20000),
        ...muitas('d', NOTA), ...muitas('c', SITE)],
    },
    { name: 'Outra', cam: { x: 0, y: 0 }, windows: [NOTA('n2', 0, 0), SITE('s2', 0, 0)] },
  ],
};
// The hub's copy, read again after lost events: older than the file, with a
// window this panel lacks.
const DO_HUB = { t: 500, pages: [{ name: 'Casa', windows: [SITE('h1', -9000, 9000)] }] };

// Another panel on the same hub: "local" like this one, another token.
const DE = { dev: 'local', de: 'outro-painel', origem: 'outra-vez', painel: true };
// Event k of each kind (every kind repeated, each time something new where
// it would otherwise change nothing).
const EVENTOS = [
  ['a window moved by another panel', (k) => ({ t: 'layout', page: 'Casa', wid: 'n1', x: 500 + k, y: 10 })],
  ['a window moved in a viewport not shown', (k) => ({ t: 'layout', page: 'Outra', wid: 's2', x: k, y: 0 })],
  ["a note's text", (k) => ({ t: 'note', wid: 'n1', text: 'texto ' + k })],
  ["a note's colour", (k) => ({ t: 'note', wid: 'n1', color: k % 2 ? '#ffd36e' : '#6ea8ff' })],
  ["a note's ink", (k) => ({ t: 'note', wid: 'n1', ink: [{ c: '#000', w: 2, p: [[0, 0], [k, k]] }] })],
  ['a note of a viewport not shown', (k) => ({ t: 'note', wid: 'n2', text: 'fora ' + k, color: '#fff' })],
  ['a new note', (k) => ({ t: 'note-add', page: 'Casa', wid: 'novo' + k, x: -9000, y: 9000 + k })],
  ['a new window', (k) => ({ t: 'win-add', page: 'Casa', id: 'nova' + k, window: SITE('nova' + k, 9000, -9000 - k) })],
  ['a note deleted', (k) => ({ t: 'note-del', page: 'Casa', wid: 'd' + k })],
  ['a window closed', (k) => ({ t: 'win-op', page: 'Casa', wid: 'c' + k, op: 'close' })],
  ["a window's tab chosen", (k) => ({ t: 'win-op', page: 'Casa', wid: 's1', op: 'tab', i: k % 2 })],
  ["a window's tab sent to an address", (k) => ({ t: 'win-op', page: 'Casa', wid: 's1', op: 'nav', u: 'https://a.example/' + k })],
  ['a new tab', () => ({ t: 'win-op', page: 'Casa', wid: 's1', op: 'newtab', u: 'https://c.example/' })],
  ['a new viewport', (k) => ({ t: 'viewport', op: 'criar', novo: 'Vp ' + k })],
  ['lost events (the hub read again)', () => ({ t: 'resync' })],
];
// A page's own reports are an outsider's too: a page that keeps renaming
// itself or moving through its history.
const DA_PAGINA = [
  ['a page renaming itself', (k) => ['page-title-updated', { title: 'título ' + k }]],
  ['a page moving through its history', (k) => ['did-navigate-in-page', { url: 'https://a.example/#' + k, isMainFrame: true }]],
  ['a page loading again', () => ['did-finish-load', {}]],
];
const TODOS = [...EVENTOS.map(([nome, f]) => [nome, (p, k) => p.emitir('hub-evento', JSON.stringify(Object.assign(f(k), DE)))]),
  ...DA_PAGINA.map(([nome, f]) => [nome, (p, k) => {
    const [tipo, campos] = f(k);
    const wv = p.estado.GROUPS.find((x) => x.id === 's1').tabs[0].wv;
    wv.disparar(tipo, campos);
  }])];

const PASSO_MS = 10;
const CADA_MS = 150;
const DURANTE_MS = 1500;

async function painel() {
  const salvos = [];
  let p = null;
  p = await carregarPagina({
    comandos: {
      layout_ler: LAYOUT,
      layout_salvar: () => {
        salvos.push(p.relogio.agora());
        return null;
      },
      hub_pedir: (a) => {
        if (a.metodo !== 'GET') return { code: 200, data: { ok: true } };
        if (a.caminho === '/layout') return { code: 200, data: DO_HUB };
        if (a.caminho === '/') return { code: 200, data: { eu: 'este-painel' } };
        return { code: 200, data: {} };
      },
      log_ui: null,
      // Room for every page: only the timing of the pump is in question.
      apps_listar: { mosaic: { viewport: { maxLive: 40, maxLoading: 40 } }, files: [], themes: [] },
    },
  });
  await assentar();
  // Pages as bare elements: what is asked is only whether one is made.
  p.janela.__lumeridePaginas = {
    criar: () => Object.assign(p.doc.createElement('lr-pagina'), { canGoBack: () => false, canGoForward: () => false }),
  };
  // The boot's own saves and loads are done with.
  for (let t = 0; t < 2000; t += PASSO_MS) await passo(p);
  return { p, salvos };
}

async function passo(p) {
  p.relogio.avancar(PASSO_MS);
  p.relogio.quadro();
  await assentar(2);
}

const montadaEm = (p, id) => {
  const g = p.estado.GROUPS.find((x) => x.id === id);
  return g.tabs.filter((t) => t.wv).length;
};

// One kind of event every CADA_MS; the time from the start to when `feito`
// first holds.
async function sobFluxo(p, enviar, feito) {
  const inicio = p.relogio.agora();
  for (let k = 0, t = 0; t < DURANTE_MS; t += PASSO_MS) {
    if (t % CADA_MS === 0) enviar(p, k++);
    await passo(p);
    if (feito()) return p.relogio.agora() - inicio;
  }
  return Infinity;
}

describe("another device's events do not hold back the user's save", () => {
  for (const [nome, enviar] of TODOS) {
    it(nome, async () => {
      const { p, salvos } = await painel();
      const antes = salvos.length;
      (await p.modulo('viewports/viewports.js')).salvarMudancaDoUsuario();
      const ms = await sobFluxo(p, enviar, () => salvos.length > antes);
      // The save waits 300 ms after the user's change, not after the last event.
      assert.ok(ms <= 300 + 2 * PASSO_MS, 'saved after ' + ms + ' ms');
      assert.deepEqual(p.janela.errosRelatados, []);
    });
  }
});

describe("another device's events do not hold back the pages the user brings into view", () => {
  for (const [nome, enviar] of TODOS) {
    it(nome, async () => {
      const { p } = await painel();
      assert.equal(montadaEm(p, 'longe'), 0);
      const { estado } = p;
      // The user's pan: the far window comes into view.
      estado.CAM.x = 20000 - 100;
      estado.CAM.y = 20000 - 100;
      (await p.modulo('mundo/mundo.js')).applyCam();
      const ms = await sobFluxo(p, enviar, () => montadaEm(p, 'longe') > 0);
      // The budget's dwell (250 ms) after the pan, not after the last event.
      assert.ok(ms <= 250 + 2 * PASSO_MS, 'loaded after ' + ms + ' ms');
    });
  }
});
