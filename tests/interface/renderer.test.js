'use strict';
// The interface's shared helpers and its boot, run on the real scripts in a
// bare context (see pagina.js): what the boot makes of each kind of layout,
// what it saves and publishes, and the page-wide handlers.

const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const util = require('node:util');
const { carregarPagina, assentar, entregarRejeicao } = require('./pagina');

const fmt = (v) => util.inspect(v, { breakLength: Infinity });
const HUB_FORA = 'comando ainda nao disponivel: hub_pedir';

// Rejections that escape the page are faults, unless a case expects one. The
// page is handed each, as the engine would, so its bridge logs them.
const soltas = [];
const aoSoltar = (e, promessa) => {
  soltas.push(e);
  entregarRejeicao(e, promessa);
};
process.on('unhandledRejection', aoSoltar);
after(() => process.off('unhandledRejection', aoSoltar));

// For a case that expects the page to leave a rejection unhandled: the test
// runner's own listener, which fails the running test on any, is set aside
// while it runs; soltas still gets every rejection.
async function esperandoRejeicao(fn) {
  const outros = process.listeners('unhandledRejection').filter((l) => l !== aoSoltar);
  for (const l of outros) process.off('unhandledRejection', l);
  try {
    return await fn();
  } finally {
    for (const l of outros) process.on('unhandledRejection', l);
  }
}

// A page whose boot never starts, for the helpers alone.
const parada = () => carregarPagina({ comandos: { layout_ler: () => new Promise(() => {}) } });

// ---------------------------------------------------------------------------

describe('pure helpers', () => {
  const p = parada();
  const chamar = (fn, ...args) => {
    p.janela.__args = args;
    return p.valor(`${fn}(...__args)`);
  };

  const URLS = [
    ['exemplo.com', { url: 'https://exemplo.com', host: 'exemplo.com' }],
    ['localhost:3000/x', { url: 'https://localhost:3000/x', host: 'localhost' }],
    ['http://a.b/c?d=1', { url: 'http://a.b/c?d=1', host: 'a.b' }],
    ['https://a.b', { url: 'https://a.b', host: 'a.b' }],
    // the scheme in any case is a scheme, and the text is kept as typed
    ['HTTPS://A.B/x', { url: 'HTTPS://A.B/x', host: 'a.b' }],
    ['Http://a.b', { url: 'Http://a.b', host: 'a.b' }],
    // host names that begin with "http" are host names
    ['httpbin.org/get', { url: 'https://httpbin.org/get', host: 'httpbin.org' }],
    ['http.cat', { url: 'https://http.cat', host: 'http.cat' }],
    ['', null], [null, null], [undefined, null],
    ['dois nomes.com', null],
    [' exemplo.com', null],
    ['http://', null],
    ['https://a b', null],
  ];
  for (const [raw, esperado] of URLS) {
    it(`normUrl(${fmt(raw)})`, () => assert.deepEqual(chamar('normUrl', raw), esperado));
  }

  const PALAVRAS = [
    ['', 'Navegando'], [undefined, 'Navegando'], [null, 'Navegando'], [' \t\n ', 'Navegando'],
    ['YouTube', 'YouTube'], ['  YouTube  ', 'YouTube'],
    ['Google Docs Editor', 'Google Docs'], ['  a \n\t b   c ', 'a b'],
    ['https://exemplo.com/x y', 'https://exemplo.com/x y'],
  ];
  for (const [texto, esperado] of PALAVRAS) {
    it(`firstWord(${fmt(texto)})`, () => assert.equal(chamar('firstWord', texto), esperado));
  }

  const PADRAO = { maxLive: 6, maxLoading: 2, dwellMs: 250 };
  const VIEWPORT = [
    [undefined, PADRAO],
    [{}, PADRAO],
    [{ maxLive: 0, maxLoading: '', dwellMs: null }, PADRAO],
    [{ maxLive: false, maxLoading: NaN }, PADRAO],
    [{ maxLive: 3, maxLoading: 1, dwellMs: 500 }, { maxLive: 3, maxLoading: 1, dwellMs: 500 }],
    [{ maxLive: 9 }, { ...PADRAO, maxLive: 9 }],
    ['texto', PADRAO],
  ];
  for (const [viewport, esperado] of VIEWPORT) {
    it(`vpCfg with viewport ${fmt(viewport)}`, () => {
      p.janela.__v = viewport;
      p.rodar('MOSAIC.viewport = __v');
      assert.deepEqual(p.valor('vpCfg()'), esperado);
    });
  }

  it('newWid: "w-", the time in base 36 and up to four random base-36 digits', () => {
    p.rodar('Date.now = () => 1700000000000');
    const base = 'w-' + (1700000000000).toString(36);
    for (const [aleatorio, sufixo] of [[0.5, 'i'], [0, ''], [0.123456789, '4fzz'], [0.999999, 'zzzy']]) {
      p.janela.__r = aleatorio;
      p.rodar('Math.random = () => __r');
      assert.equal(p.valor('newWid()'), base + sufixo, String(aleatorio));
    }
    p.rodar('delete Date.now; Math.random = Object.getPrototypeOf(Math).random || Math.random');
  });
});

// ---------------------------------------------------------------------------

const CASA = { name: 'Casa', cam: { x: 10, y: 20 }, windows: [{ id: 'w-1', x: 5, y: 6, w: 300, h: 200, t: 'Notas' }] };
const TRABALHO = { name: 'Trabalho', cam: { x: 0, y: 0 }, windows: [] };
const ARQUIVO = { pages: [CASA, TRABALHO], active: 0, t: 1000 };
const DO_HUB = (t, extra = {}) => ({ code: 200, data: { pages: [{ name: 'Hub A', windows: [{ id: 'h' }] }, { name: 'Hub B' }], t, ...extra } });
const PRIMEIRO = { windows: [{ x: 24, y: 60, w: 660, h: 430, t: 'Video', u: 'https://video.example/', s: 'comum' }] };
const ADOTADO = 'boot: layout do hub e mais novo, adotado';

const MATERIAL = { mosaic: {}, files: [], themes: [] };

// Boots a page on a saved layout, a hub answer to GET /layout and the
// launcher's material.
async function bootar({ layout, hub = { rejeita: HUB_FORA }, apps = MATERIAL, palco } = {}) {
  const comandos = {
    layout_ler: layout,
    hub_pedir: (a) => (a.metodo === 'GET' ? hub : { code: 200, data: { ok: true } }),
    log_ui: null,
    layout_salvar: null,
    apps_listar: apps,
  };
  const p = carregarPagina({ comandos, palco });
  await assentar();
  return p;
}

const nomes = (p) => p.valor('pages.map((v) => v.name)');
const salvos = (p) => p.chamadas.filter(([c]) => c === 'layout_salvar').map(([, a]) => a.dados);
const publicados = (p) => p.chamadas.filter(([c, a]) => c === 'hub_pedir' && a.metodo === 'POST').map(([, a]) => a);

describe('boot: which layout wins', () => {
  const CASOS = [
    // name, saved layout, hub answer, viewport names, active index, adoption logged
    ['equal stamps keep the file', ARQUIVO, DO_HUB(1000), ['Casa', 'Trabalho'], 0, false],
    ['a newer hub layout with pages is adopted', ARQUIVO, DO_HUB(2000, { active: 1 }), ['Hub A', 'Hub B'], 1, true],
    ['an adopted layout without active starts at 0', ARQUIVO, DO_HUB(2000), ['Hub A', 'Hub B'], 0, true],
    ['an older hub layout is not adopted', ARQUIVO, DO_HUB(999), ['Casa', 'Trabalho'], 0, false],
    ['a hub layout with empty pages is never adopted', ARQUIVO, { code: 200, data: { pages: [], t: 9e12 } }, ['Casa', 'Trabalho'], 0, false],
    ['a hub layout without a stamp counts as 0', ARQUIVO, { code: 200, data: { pages: [{ name: 'X' }] } }, ['Casa', 'Trabalho'], 0, false],
    ['a saved layout without a stamp counts as 0', { pages: [CASA] }, DO_HUB(1), ['Hub A', 'Hub B'], 0, true],
    ['a hub that rejects keeps the file', ARQUIVO, { rejeita: HUB_FORA }, ['Casa', 'Trabalho'], 0, false],
    ['a hub that cannot be reached keeps the file', ARQUIVO, { code: 0, data: null, err: 'Connection refused' }, ['Casa', 'Trabalho'], 0, false],
    ['a hub error answer keeps the file', ARQUIVO, { code: 500, data: null, raw: 'erro' }, ['Casa', 'Trabalho'], 0, false],
  ];
  for (const [nome, layout, hub, esperados, ativo, adotou] of CASOS) {
    it(nome, async () => {
      const p = await bootar({ layout, hub });
      assert.deepEqual(nomes(p), esperados);
      assert.equal(p.valor('activeIdx'), ativo);
      assert.equal(p.registros().some(([ev, d]) => ev === 'msg' && d === ADOTADO), adotou);
      assert.deepEqual(p.chamadas.find(([c]) => c === 'hub_pedir')[1],
        { caminho: '/layout', metodo: 'GET', corpo: null, timeoutMs: null });
    });
  }
});

describe('boot: stored forms and faulty layouts', () => {
  const P1 = (windows = []) => ({ name: 'P1', cam: { x: 0, y: 0 }, windows });
  const CASOS = [
    // name, saved layout (or hub layout when the third item is set), viewports, active index
    ['the older {windows: {pages, active}} form', { windows: { pages: [CASA, TRABALHO], active: 1 } }, null,
      [CASA, TRABALHO], 1],
    ['the older single-viewport form becomes P1', PRIMEIRO, null, [P1(PRIMEIRO.windows)], 0],
    ['pages win over the older forms', { pages: [TRABALHO], windows: [{ x: 1 }] }, null, [TRABALHO], 0],
    ['active beyond the last viewport starts on the last', { ...ARQUIVO, active: 7 }, null, [CASA, TRABALHO], 1],
    ['a negative active starts on the first', { ...ARQUIVO, active: -1 }, null, [CASA, TRABALHO], 0],
    ['an active that is not an integer starts on the first', { ...ARQUIVO, active: '1' }, null, [CASA, TRABALHO], 0],
    ['a fractional active starts on the first', { ...ARQUIVO, active: 1.5 }, null, [CASA, TRABALHO], 0],
    ['no layout at all', null, null, [P1()], 0],
    ['a list instead of a layout', [CASA], null, [P1()], 0],
    ['a text instead of a layout', 'layout', null, [P1()], 0],
    ['an empty object', {}, null, [P1()], 0],
    ['an empty list of viewports', { pages: [], t: 5 }, null, [P1()], 0],
    ['pages that is not a list', { pages: { a: CASA } }, null, [P1()], 0],
    ['viewport entries that are not objects are dropped; active follows its viewport',
      { pages: [null, 5, 'x', CASA, [TRABALHO], TRABALHO], active: 5 }, null, [CASA, TRABALHO], 1],
    ['dropped entries before the active viewport shift its index', { pages: [null, CASA, TRABALHO], active: 1 }, null,
      [CASA, TRABALHO], 0],
    ['active on a dropped entry takes the next viewport', { pages: [CASA, null, TRABALHO], active: 1 }, null,
      [CASA, TRABALHO], 1],
    ['only entries that are not objects', { pages: [null, 1, 'a'], active: 2 }, null, [P1()], 0],
    ['missing names, cameras and window lists are filled in',
      { pages: [{ windows: 'x', cam: 'y' }, { name: '', cam: { x: 'a', y: 5 }, windows: [null, { id: 'w' }, 3, []] }], active: 1 },
      null, [{ name: 'P1', cam: { x: 0, y: 0 }, windows: [] }, { name: 'P2', cam: { x: 0, y: 5 }, windows: [{ id: 'w' }] }], 1],
    ['an adopted hub layout is made sane too', ARQUIVO,
      { code: 200, data: { pages: [null, { name: 'H', windows: [{ id: 'a' }, false] }], active: 9, t: 5000 } },
      [{ name: 'H', cam: { x: 0, y: 0 }, windows: [{ id: 'a' }] }], 0],
  ];
  for (const [nome, layout, hub, viewports, ativo] of CASOS) {
    it(nome, async () => {
      const p = await bootar({ layout, hub: hub || undefined });
      assert.deepEqual(p.valor('pages'), viewports);
      assert.equal(p.valor('activeIdx'), ativo);
      assert.equal(p.valor('GROUPS.length'), viewports[ativo].windows.length);
      assert.deepEqual(soltas.splice(0), []);
    });
  }

  it('the viewports are a copy: the saved layout object is not touched', async () => {
    const salvo = { pages: [{ name: 'A' }], active: 0, t: 3 };
    const p = await bootar({ layout: () => salvo });
    p.rodar('pages[0].name = "mudou"');
    assert.deepEqual(salvo, { pages: [{ name: 'A' }], active: 0, t: 3 });
  });
});

describe('boot: what it draws and logs', () => {
  it('centres the camera on the active viewport and creates its windows only', async () => {
    const p = await bootar({ layout: { ...ARQUIVO, pages: [TRABALHO, CASA], active: 1 }, palco: { w: 1000, h: 600 } });
    assert.deepEqual(p.valor('CAM'), { x: 10 - 500, y: 20 - 300 });
    assert.deepEqual(p.valor('PALCO'), { w: 1000, h: 600 });
    assert.equal(p.porId('world').style.transform, 'translate(490px, 280px) scale(1)');
    const [win, ...outras] = p.porId('world').children;
    assert.deepEqual(outras, []);
    assert.equal(win.dataset.wid, 'w-1');
    assert.deepEqual([win.style.left, win.style.top, win.style.width, win.style.height], ['5px', '6px', '300px', '200px']);
    assert.equal(win.textContent, 'Notas');
    assert.deepEqual(p.porId('pages').children.map((s) => [s.className, s.title]),
      [['pg', 'Trabalho'], ['pg on', 'Casa']]);
  });

  it('logs the counts, then the "boot" record with the load budget', async () => {
    const p = await bootar({ layout: ARQUIVO, hub: DO_HUB(5000, { active: 1 }) });
    assert.deepEqual(p.registros(), [
      ['msg', ADOTADO],
      ['msg', 'boot: 2 viewport(s), p2=0 janela(s)'],
      ['boot', { viewports: 2, page: 'Hub B', janelas: 0, maxLive: 6, maxLoading: 2, dwellMs: 250 }],
    ]);
  });
});

describe('boot: saving and publishing', () => {
  const antes = Date.now();
  const CASOS = [
    // name, saved layout, hub answer, published (stamp now) or kept back (stamp 0, file only)
    ['a stamped file is saved and published even when the hub is down', ARQUIVO, { rejeita: HUB_FORA }, true],
    ['an adopted hub layout is saved and published', PRIMEIRO, DO_HUB(5), true],
    ['an unstamped layout is published once the hub was read and had nothing newer', PRIMEIRO,
      { code: 200, data: null }, true],
    ['the first layout is kept back while the hub is out of reach', PRIMEIRO, { rejeita: HUB_FORA }, false],
    ['an older form is kept back while the hub answers only errors', { windows: { pages: [CASA] } },
      { code: 503, data: null, raw: '' }, false],
    ['nothing read is kept back while the hub cannot be reached', null, { code: 0, data: null, err: 'timeout' }, false],
  ];
  for (const [nome, layout, hub, publica] of CASOS) {
    it(nome, async () => {
      const p = await bootar({ layout, hub, apps: { mosaic: {}, themes: [] } });
      const pages = p.valor('pages');
      const [salvo, ...resto] = salvos(p);
      assert.deepEqual(resto, []);
      assert.deepEqual(salvo.pages, pages);
      assert.equal(salvo.active, p.valor('activeIdx'));
      if (publica) {
        assert.ok(salvo.t >= antes && salvo.t <= Date.now(), 'stamped now: ' + salvo.t);
        assert.deepEqual(publicados(p), [{
          caminho: '/layout', metodo: 'POST', timeoutMs: null,
          corpo: { dev: 'local', pages, active: salvo.active, tools: [],
            viewport: { maxLive: 6, maxLoading: 2, dwellMs: 250 }, t: salvo.t },
        }]);
      } else {
        assert.equal(salvo.t, 0);
        assert.deepEqual(publicados(p), []);
      }

      // The save scheduled once the launcher material arrived keeps the same rule.
      p.relogio.avancar(299);
      assert.equal(salvos(p).length, 1);
      p.relogio.avancar(1);
      const depois = salvos(p);
      assert.equal(depois.length, 2);
      assert.equal(depois[1].t === 0, !publica);
      assert.equal(publicados(p).length, publica ? 2 : 0);
    });
  }
});

describe('boot: launcher material', () => {
  it('a failure is left to the bridge, which logs it as "ui-promessa"; nothing more is saved', async () => {
    const p = await esperandoRejeicao(async () => {
      const pg = await bootar({ layout: ARQUIVO, apps: { rejeita: 'sem material' } });
      await assentar();
      return pg;
    });
    assert.deepEqual(soltas.splice(0), ['sem material']);
    assert.deepEqual(p.registros().filter(([ev]) => ev !== 'msg' && ev !== 'boot'),
      [['ui-promessa', { msg: 'sem material', onde: '' }]]);
    p.relogio.avancar(5000);
    assert.equal(salvos(p).length, 1);
  });

  const MOSAICOS = [
    // the command's mosaic, MOSAIC afterwards (tiles and load budget)
    [{ viewport: { maxLive: 3 }, tiles: 'x', cols: 4 }, { cols: 4, tiles: [], maxLive: 3 }],
    [{ tiles: [{ app: 'a' }] }, { tiles: [{ app: 'a' }], maxLive: 6 }],
    [null, { cols: 6, tiles: [], maxLive: 6 }],
    [5, { cols: 6, tiles: [], maxLive: 6 }],
    [[1, 2], { cols: 6, tiles: [], maxLive: 6 }],
  ];
  for (const [mosaic, esperado] of MOSAICOS) {
    it(`mosaic ${fmt(mosaic)}`, async () => {
      const p = await bootar({ layout: ARQUIVO, apps: { mosaic, themes: [{ file: 'a.js', source: '' }] } });
      assert.deepEqual(p.valor('({ cols: MOSAIC.cols, tiles: MOSAIC.tiles, maxLive: vpCfg().maxLive })'), esperado);
      p.relogio.avancar(300);
      assert.equal(salvos(p).length, 2, 'the launcher is built, then a save is scheduled');
    });
  }

  it('a saved layout that cannot be had stops the boot before anything is saved, logged as "ui-promessa"', async () => {
    const p = await esperandoRejeicao(async () => {
      const pg = carregarPagina({ comandos: { layout_ler: { rejeita: 'falhou' }, log_ui: null } });
      await assentar();
      return pg;
    });
    assert.deepEqual(soltas.splice(0), ['falhou']);
    assert.deepEqual(p.registros(), [['ui-promessa', { msg: 'falhou', onde: '' }]]);
    assert.equal(p.valor('pages'), null);
    p.rodar('scheduleSave(); saveAll()');
    p.relogio.avancar(1000);
    assert.deepEqual(salvos(p), []);
    assert.ok(!p.chamadas.some(([c]) => c === 'hub_pedir'));
  });
});

// ---------------------------------------------------------------------------

describe('page-wide handlers', () => {
  it('resize keeps the centre of the stage and refits focused windows and fallback webviews', async () => {
    const p = await bootar({ layout: ARQUIVO, palco: { w: 1000, h: 600 } });
    const cam = p.valor('CAM');
    p.rodar('GROUPS[0].focused = true');
    const [win] = p.porId('world').children;
    const web = p.doc.createElement('webview');
    web.clientWidth = 300;
    web.clientHeight = 150;
    const escondido = p.doc.createElement('webview');
    p.porId('world').appendChild(web);
    p.porId('world').appendChild(escondido);

    const stage = p.porId('stage');
    stage.clientWidth = 1200;
    stage.clientHeight = 500;
    p.evento('resize');
    assert.deepEqual(p.valor('CAM'), { x: cam.x - 100, y: cam.y + 50 });
    assert.deepEqual(p.valor('PALCO'), { w: 1200, h: 500 });
    assert.equal(p.porId('world').style.transform, `translate(${-(cam.x - 100)}px, ${-(cam.y + 50)}px) scale(1)`);
    assert.equal(win.parentNode, stage);
    assert.equal(stage.children.at(-1), win);
    assert.deepEqual([win.style.left, win.style.top, win.style.width, win.style.height], ['0px', '0px', '1200px', '500px']);
    assert.deepEqual([web.style.width, web.style.height], ['300px', '150px']);
    assert.deepEqual(escondido.style, {});

    p.evento('resize');
    assert.deepEqual(p.valor('CAM'), { x: cam.x - 100, y: cam.y + 50 }, 'the same size moves nothing');
  });

  it('a resize before the camera was first centred moves nothing', () => {
    const p = parada();
    p.porId('stage').clientWidth = 1;
    p.evento('resize');
    assert.deepEqual(p.valor('{ CAM, PALCO }'), { CAM: { x: 0, y: 0 }, PALCO: null });
  });

  it('Escape takes every focused window out of focus mode, other keys do nothing', () => {
    const p = parada();
    p.rodar(`GROUPS.push(
      { focused: true, saidas: 0, unfocus() { this.saidas++; } },
      { focused: false, saidas: 0, unfocus() { this.saidas++; } },
      { focused: true, saidas: 0, unfocus() { this.saidas++; } })`);
    p.evento('keydown', { key: 'Enter' });
    assert.deepEqual(p.valor('GROUPS.map((g) => g.saidas)'), [0, 0, 0]);
    const e = p.evento('keydown', { key: 'Escape' });
    assert.deepEqual(p.valor('GROUPS.map((g) => g.saidas)'), [1, 0, 1]);
    assert.equal(e.defaultPrevented, false);
  });

  it('a mouse release or the loss of focus ends a drag', () => {
    const p = parada();
    for (const fim of ['mouseup', 'blur']) {
      p.doc.body.classList.add('dragging', 'outra');
      p.evento(fim);
      assert.equal(p.doc.body.className, 'outra', fim);
    }
  });

  it('the full-screen button asks for full screen', () => {
    const p = carregarPagina({ comandos: { layout_ler: () => new Promise(() => {}), tela_cheia: null } });
    p.porId('btnmax').click();
    assert.deepEqual(p.chamadas.filter(([c]) => c === 'tela_cheia'), [['tela_cheia', {}]]);
  });

  it('the clock shows hours and minutes from one second after start', () => {
    const p = parada();
    p.relogio.avancar(999);
    assert.equal(p.porId('clock').textContent, '');
    p.relogio.avancar(1);
    assert.match(p.porId('clock').textContent, /^\d\d:\d\d$/);
  });
});

describe('text from outside is shown as text', () => {
  const MARCACAO = '<img src=x onerror="alert(1)"><b>oi</b>';

  it('voiceToast: a fixed notice that fades at 3.5 s and goes at 4.2 s; several stack', () => {
    const p = parada();
    p.janela.__m = MARCACAO;
    p.rodar('voiceToast(__m); voiceToast(42)');
    const [a, b] = p.doc.body.children.slice(-2);
    assert.equal(a.textContent, MARCACAO);
    assert.deepEqual(a.children, []);
    assert.equal(b.textContent, '42');
    assert.deepEqual(
      { ...a.style },
      {
        position: 'fixed', left: '50%', bottom: '70px', transform: 'translateX(-50%)', zIndex: '950',
        background: 'rgba(20,25,38,.95)', color: '#cdd6f4', font: '12px system-ui, sans-serif',
        padding: '8px 14px', borderRadius: '10px', border: '1px solid #26304a', pointerEvents: 'none',
        transition: 'opacity .5s', maxWidth: '70vw',
      });
    p.relogio.avancar(3499);
    assert.equal(a.style.opacity, undefined);
    p.relogio.avancar(1);
    assert.equal(a.style.opacity, '0');
    p.relogio.avancar(699);
    assert.equal(a.parentNode, p.doc.body);
    p.relogio.avancar(1);
    assert.equal(a.parentNode, null);
    assert.equal(b.parentNode, null);
  });

  it('confirmarBooleano: title, message and labels', () => {
    const p = parada();
    p.janela.__m = MARCACAO;
    p.rodar('confirmarBooleano(__m, __m, { sim: __m, nao: "<i>n</i>" })');
    const [dialogo] = p.doc.body.porClasse('bool-dialog');
    const partes = [...dialogo.todos()].filter((n) => n.texto !== '');
    assert.deepEqual(partes.map((n) => [n.tagName, n.className, n.textContent]), [
      ['STRONG', 'bool-title', MARCACAO],
      ['P', 'bool-message', MARCACAO],
      ['BUTTON', 'ibtn', '<i>n</i>'],
      ['BUTTON', 'ibtn bool-yes', MARCACAO],
    ]);
    assert.deepEqual(partes.map((n) => n.children.length), [0, 0, 0, 0]);
    assert.deepEqual([...dialogo.atributos], [['role', 'dialog'], ['aria-modal', 'true']]);
  });

  it('confirmarBooleano without a message or labels', () => {
    const p = parada();
    p.rodar('confirmarBooleano("Continuar?")');
    const [dialogo] = p.doc.body.porClasse('bool-dialog');
    assert.deepEqual(dialogo.porClasse('bool-message').map((n) => n.textContent), ['']);
    assert.deepEqual(dialogo.porClasse('ibtn').map((n) => n.textContent), ['Não', 'Sim']);
    assert.equal(p.doc.activeElement, dialogo.porClasse('bool-yes')[0]);
  });

  it('siteInput: the placeholder', () => {
    const p = parada();
    p.janela.__m = MARCACAO;
    p.rodar('siteInput(__m, () => {})');
    const [campo] = p.doc.body.porClasse('iinp');
    assert.equal(campo.placeholder, MARCACAO);
    assert.equal(p.doc.activeElement, campo);
  });
});
