'use strict';
// The interface's shared helpers and its boot, run on the real modules in a
// bare context (see pagina.js): what the boot makes of each kind of layout,
// what it saves and publishes, and the page-wide handlers.

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const util = require('node:util');
const { carregarPagina, assentar, entregarRejeicao, plano } = require('./pagina');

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
const parada = (extra = {}) => carregarPagina({ comandos: { layout_ler: () => new Promise(() => {}), ...extra } });

// ---------------------------------------------------------------------------

describe('pure helpers', () => {
  let p;
  let u;
  let host;
  before(async () => {
    p = await parada();
    u = await p.modulo('nucleo/util.js');
    host = await p.modulo('lancador/host.js');
  });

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
    it(`normUrl(${fmt(raw)})`, () => assert.deepEqual(plano(u.normUrl(raw)), esperado));
  }

  const PALAVRAS = [
    ['', 'Navegando'], [undefined, 'Navegando'], [null, 'Navegando'], [' \t\n ', 'Navegando'],
    ['YouTube', 'YouTube'], ['  YouTube  ', 'YouTube'],
    ['Google Docs Editor', 'Google Docs'], ['  a \n\t b   c ', 'a b'],
    ['https://exemplo.com/x y', 'https://exemplo.com/x y'],
  ];
  for (const [texto, esperado] of PALAVRAS) {
    it(`firstWord(${fmt(texto)})`, () => assert.equal(u.firstWord(texto), esperado));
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
      p.estado.MOSAIC.viewport = viewport;
      assert.deepEqual(plano(u.vpCfg()), esperado);
    });
  }

  it('periodico: callbacks of one period run together once a period, however apart they were added; a stopped one no more', () => {
    const r = p.relogio;
    const t0 = r.agora();
    const vezes = [];
    const a = u.periodico(1800, () => vezes.push(['a', r.agora() - t0]));
    r.avancar(700);
    const b = u.periodico(1800, () => vezes.push(['b', r.agora() - t0]));
    r.avancar(1100);
    u.pararPeriodico(a);
    r.avancar(1800);
    u.pararPeriodico(b);
    u.pararPeriodico(b);
    r.avancar(3600);
    assert.deepEqual(vezes, [['a', 1800], ['b', 1800], ['b', 3600]]);
  });

  it('newWid: "w-", the time in base 36 and up to four random base-36 digits', () => {
    // The page's own clock and random numbers, put back afterwards.
    const [Data, Mat] = [p.rodar('Date'), p.rodar('Math')];
    const [agora, sorte] = [Data.now, Mat.random];
    try {
      Data.now = () => 1700000000000;
      const base = 'w-' + (1700000000000).toString(36);
      for (const [aleatorio, sufixo] of [[0.5, 'i'], [0, ''], [0.123456789, '4fzz'], [0.999999, 'zzzy']]) {
        Mat.random = () => aleatorio;
        assert.equal(u.newWid(), base + sufixo, String(aleatorio));
      }
    } finally {
      Data.now = agora;
      Mat.random = sorte;
    }
  });

  const ARQUIVOS = [
    // Windows paths: slashes, and "#" and "?" are not a fragment or a query
    ['C:\\pics\\a#1.png', 'file:///C:/pics/a%231.png'],
    ['/tmp/quê? sim.png', 'file:///tmp/qu%C3%AA%3F%20sim.png'],
    ['/tmp/50%.png', 'file:///tmp/50%25.png'],
    ['relativo/x.png', 'file:///relativo/x.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
  ];
  for (const [caminho, esperado] of ARQUIVOS) {
    it(`fileUrl(${fmt(caminho)})`, () => assert.equal(host.fileUrl(caminho), esperado));
  }
});

// ---------------------------------------------------------------------------

const CASA = { name: 'Casa', cam: { x: 10, y: 20 }, windows: [{ id: 'w-1', x: 5, y: 6, w: 300, h: 200, t: 'Notas' }] };
const TRABALHO = { name: 'Trabalho', cam: { x: 0, y: 0 }, windows: [] };
const ARQUIVO = { pages: [CASA, TRABALHO], active: 0, t: 1000 };
const DO_HUB = (t, extra = {}) => ({ code: 200, data: { pages: [{ name: 'Hub A', windows: [{ id: 'h' }] }, { name: 'Hub B' }], t, ...extra } });
const PRIMEIRO = { windows: [{ x: 24, y: 60, w: 660, h: 430, t: 'Video', u: 'https://video.example/', s: 'comum' }] };
const ADOTADO = 'boot: layout do hub adotado, o arquivo nunca foi salvo aqui';

// Windows of the active viewport are saved in the form each window gives
// (its record with place, size, title, address and kind; site windows add
// their tabs). NOVO stands for an id the window made itself.
const NOVO = Symbol('id novo');
const SEM_PAGINA = { u: 'about:blank', f: '', c: '' };
const CASA_SALVA = {
  ...CASA,
  windows: [{ ...CASA.windows[0], u: '', s: 'comum', tabs: [{ t: 'Notas', ...SEM_PAGINA }], cur: 0 }],
};
const VIDEO_SALVO = { ...PRIMEIRO.windows[0], id: NOVO, tabs: [{ t: 'Video', u: 'https://video.example/', f: '', c: '' }], cur: 0 };
const VAZIA_SALVA = (id) => ({ id, x: 0, y: 0, w: 400, h: 300, t: '', u: '', s: 'comum', tabs: [{ t: '', ...SEM_PAGINA }], cur: 0 });

// The viewports as plain data, with an id the window made itself as NOVO
// where the expected form says so. Every record carries its change stamp
// `m`, a number, left out of the comparison.
function comoEsperado(viewports, esperados) {
  return plano(viewports).map((vp, i) => ({
    ...vp,
    windows: vp.windows.map((w, j) => {
      const { m, ...resto } = w;
      assert.ok(Number.isFinite(m) && m >= 0, 'stamp ' + m);
      const e = esperados[i] && esperados[i].windows[j];
      return e && e.id === NOVO && /^w-[0-9a-z]+$/.test(w.id) ? { ...resto, id: NOVO } : resto;
    }),
  }));
}

const MATERIAL = { mosaic: {}, files: [], themes: [] };

// Boots a page on a saved layout, a hub answer to GET /layout and the
// launcher's material.
async function bootar({ layout, hub = { rejeita: HUB_FORA }, apps = MATERIAL, palco, armazenamento } = {}) {
  const comandos = {
    layout_ler: layout,
    hub_pedir: (a) => {
      if (a.metodo !== 'GET') return { code: 200, data: { ok: true } };
      return a.caminho === '/layout' ? hub : { code: 200, data: {} };
    },
    log_ui: null,
    layout_salvar: null,
    apps_listar: apps,
  };
  const p = await carregarPagina({ comandos, palco, armazenamento });
  await assentar();
  return p;
}

const nomes = (p) => plano(p.estado.pages.map((v) => v.name));
const salvos = (p) => p.de('layout_salvar').map((a) => a.dados);
const publicados = (p) => p.chamadas.filter(([c, a]) => c === 'hub_pedir' && a.metodo === 'POST').map(([, a]) => a);
const janelas = (p) => p.porId('world').children.filter((n) => n.classList.contains('win'));
const titulo = (win) => win.porClasse('btitle')[0].textContent;
const botao = (win, dica) => win.porClasse('cl').find((b) => b.title === dica);

describe('boot: the file and the hub\'s copy meet record by record', () => {
  const UNIDOS = ['Casa', 'Trabalho', 'Hub A', 'Hub B'];
  const CASOS = [
    // name, saved layout, hub answer, viewport names, active index, adoption logged
    ['a newer hub layout: what either holds stays, the file\'s first; the file\'s active viewport', ARQUIVO,
      DO_HUB(2000, { active: 1 }), UNIDOS, 0, false],
    ['equal stamps: the same', ARQUIVO, DO_HUB(1000), UNIDOS, 0, false],
    ['an older hub layout: the same', ARQUIVO, DO_HUB(999), UNIDOS, 0, false],
    ['a hub layout with empty pages adds nothing', ARQUIVO, { code: 200, data: { pages: [], t: 9e12 } }, ['Casa', 'Trabalho'], 0, false],
    ['a hub layout without a stamp', ARQUIVO, { code: 200, data: { pages: [{ name: 'X' }] } }, ['Casa', 'Trabalho', 'X'], 0, false],
    ['a saved layout never stamped here (the first one) gives way to the hub\'s', { pages: [CASA] }, DO_HUB(1, { active: 1 }),
      ['Hub A', 'Hub B'], 1, true],
    ['a hub that rejects keeps the file', ARQUIVO, { rejeita: HUB_FORA }, ['Casa', 'Trabalho'], 0, false],
    ['a hub that cannot be reached keeps the file', ARQUIVO, { code: 0, data: null, err: 'Connection refused' }, ['Casa', 'Trabalho'], 0, false],
    ['a hub error answer keeps the file', ARQUIVO, { code: 500, data: null, raw: 'erro' }, ['Casa', 'Trabalho'], 0, false],
  ];
  for (const [nome, layout, hub, esperados, ativo, adotou] of CASOS) {
    it(nome, async () => {
      const p = await bootar({ layout, hub });
      assert.deepEqual(nomes(p), esperados);
      assert.equal(p.estado.activeIdx, ativo);
      assert.equal(p.registros().some(([ev, d]) => ev === 'msg' && d === ADOTADO), adotou);
      assert.deepEqual(p.de('hub_pedir').find((c) => c.caminho === '/layout'), { caminho: '/layout', metodo: 'GET', corpo: null, timeoutMs: null });
    });
  }
});

describe('boot: stored forms and faulty layouts', () => {
  const P1 = (windows = []) => ({ name: 'P1', cam: { x: 0, y: 0 }, windows });
  const CASOS = [
    // name, saved layout, hub layout (or null), viewports as saved, active index
    ['the older {windows: {pages, active}} form', { windows: { pages: [CASA, TRABALHO], active: 1 } }, null,
      [CASA, TRABALHO], 1],
    ['the older single-viewport form becomes P1', PRIMEIRO, null, [P1([VIDEO_SALVO])], 0],
    ['pages win over the older forms', { pages: [TRABALHO], windows: [{ x: 1 }] }, null, [TRABALHO], 0],
    ['active beyond the last viewport starts on the last', { ...ARQUIVO, active: 7 }, null, [CASA, TRABALHO], 1],
    ['a negative active starts on the first', { ...ARQUIVO, active: -1 }, null, [CASA_SALVA, TRABALHO], 0],
    ['an active that is not an integer starts on the first', { ...ARQUIVO, active: '1' }, null, [CASA_SALVA, TRABALHO], 0],
    ['a fractional active starts on the first', { ...ARQUIVO, active: 1.5 }, null, [CASA_SALVA, TRABALHO], 0],
    ['no layout at all', null, null, [P1()], 0],
    ['a list instead of a layout', [CASA], null, [P1()], 0],
    ['a text instead of a layout', 'layout', null, [P1()], 0],
    ['an empty object', {}, null, [P1()], 0],
    ['an empty list of viewports', { pages: [], t: 5 }, null, [P1()], 0],
    ['pages that is not a list', { pages: { a: CASA } }, null, [P1()], 0],
    ['viewport entries that are not objects are dropped; active follows its viewport',
      { pages: [null, 5, 'x', CASA, [TRABALHO], TRABALHO], active: 5 }, null, [CASA, TRABALHO], 1],
    ['dropped entries before the active viewport shift its index', { pages: [null, CASA, TRABALHO], active: 1 }, null,
      [CASA_SALVA, TRABALHO], 0],
    ['active on a dropped entry takes the next viewport', { pages: [CASA, null, TRABALHO], active: 1 }, null,
      [CASA, TRABALHO], 1],
    ['only entries that are not objects', { pages: [null, 1, 'a'], active: 2 }, null, [P1()], 0],
    ['missing names, cameras and window lists are filled in',
      { pages: [{ windows: 'x', cam: 'y' }, { name: '', cam: { x: 'a', y: 5 }, windows: [null, { id: 'w' }, 3, []] }], active: 1 },
      null, [{ name: 'P1', cam: { x: 0, y: 0 }, windows: [] }, { name: 'P2', cam: { x: 0, y: 5 }, windows: [VAZIA_SALVA('w')] }], 1],
    ['an adopted hub layout is made sane too', { pages: [CASA] },
      { code: 200, data: { pages: [null, { name: 'H', windows: [{ id: 'a' }, false] }], active: 9, t: 5000 } },
      [{ name: 'H', cam: { x: 0, y: 0 }, windows: [VAZIA_SALVA('a')] }], 0],
    ['so is what a hub layout adds to the file', ARQUIVO,
      { code: 200, data: { pages: [null, { name: 'Casa', windows: [{ id: 'a', x: 1e300 }, false] }, { name: 'H', windows: 'x' }], t: 5000 } },
      [{ ...CASA_SALVA, windows: [...CASA_SALVA.windows, { ...VAZIA_SALVA('a'), x: 1e6 }] }, TRABALHO, { name: 'H', cam: { x: 0, y: 0 }, windows: [] }], 0],
  ];
  for (const [nome, layout, hub, viewports, ativo] of CASOS) {
    it(nome, async () => {
      const p = await bootar({ layout, hub: hub || undefined });
      assert.deepEqual(comoEsperado(p.estado.pages, viewports), viewports);
      assert.deepEqual(comoEsperado(salvos(p)[0].pages, viewports), viewports);
      assert.equal(p.estado.activeIdx, ativo);
      assert.equal(p.estado.GROUPS.length, viewports[ativo].windows.length);
      assert.equal(janelas(p).length, viewports[ativo].windows.length);
      assert.deepEqual(soltas.splice(0), []);
    });
  }

  it('the viewports are a copy: the saved layout object is not touched', async () => {
    const salvo = { pages: [{ name: 'A', windows: [{ id: 'x', t: 'X' }] }], active: 0, t: 3 };
    const antes = structuredClone(salvo);
    // A promise hands the page the object itself, not a copy.
    const p = await bootar({ layout: () => Promise.resolve(salvo) });
    p.estado.pages[0].name = 'mudou';
    p.estado.pages[0].windows[0].t = 'mudou';
    assert.equal(salvos(p).length, 1);
    assert.deepEqual(salvo, antes);
  });
});

describe('boot: what it draws and logs', () => {
  it('centres the camera on the active viewport and creates its windows only', async () => {
    const p = await bootar({ layout: { ...ARQUIVO, pages: [TRABALHO, CASA], active: 1 }, palco: { w: 1000, h: 600 } });
    assert.deepEqual(plano(p.estado.CAM), { x: 10 - 500, y: 20 - 300 });
    assert.deepEqual(plano(p.estado.PALCO), { w: 1000, h: 600 });
    assert.equal(p.porId('world').style.transform, 'translate(490px, 280px) scale(1)');
    const [win, ...outras] = p.porId('world').children;
    assert.deepEqual(outras, []);
    assert.equal(win.dataset.wid, 'w-1');
    assert.deepEqual([win.style.left, win.style.top, win.style.width, win.style.height], ['5px', '6px', '300px', '200px']);
    assert.equal(titulo(win), 'Notas');
    assert.deepEqual(p.porId('pages').children.map((s) => [s.className, s.title]),
      [['pg', 'Trabalho'], ['pg on', 'Casa'], ['pgadd pg', 'Novo viewport']]);
  });

  const ZOOMS = [
    // local storage, zoom, camera, world transform, label
    ['none at all', undefined, 1, { x: -490, y: -280 }, 'translate(490px, 280px) scale(1)', '100%'],
    ['a zoom kept from the last run', { 'lumeride.viewportZoom': '2' }, 2, { x: -240, y: -130 },
      'translate(480px, 260px) scale(2)', '200%'],
  ];
  for (const [nome, armazenamento, zoom, cam, transformacao, rotulo] of ZOOMS) {
    it(`the stored zoom: ${nome}`, async () => {
      const p = await bootar({ layout: ARQUIVO, palco: { w: 1000, h: 600 }, armazenamento });
      assert.equal(p.estado.VIEW_ZOOM, zoom);
      assert.deepEqual(plano(p.estado.CAM), cam);
      assert.equal(p.porId('world').style.transform, transformacao);
      assert.equal(p.porId('zoomlabel').textContent, rotulo);
      assert.deepEqual(salvos(p)[0].pages[0].cam, CASA.cam, 'the saved camera is the centre, whatever the zoom');
    });
  }

  it('a window out of view gets a marker, which brings it into view and saves', async () => {
    const longe = { id: 'longe', x: 5000, y: 20, w: 300, h: 200, t: 'Longe' };
    const p = await bootar({ layout: { pages: [{ ...CASA, windows: [...CASA.windows, longe] }], t: 1 } });
    const vis = () => p.registros().filter(([ev]) => ev === 'vis').map(([, d]) => [d.win, d.on]);
    assert.deepEqual(vis(), [['w-1', true], ['longe', false]]);
    const marcas = () => p.porId('dots').querySelectorAll('.mdot');
    const [marca, ...outras] = marcas();
    assert.deepEqual(outras, []);
    // On the right edge, level with the window's centre: its layer follows
    // the camera's y.
    const [, y] = /^translateY\((.*)px\)$/.exec(marca.parentNode.style.transform);
    assert.deepEqual([marca.className, marca.title, marca.style.left, parseFloat(marca.style.top) + Number(y)],
      ['mdot', 'Longe', '975px', 394.5]);

    marca.click();
    assert.deepEqual(plano(p.estado.CAM), { x: 4650, y: -180 });
    assert.deepEqual(marcas().map((d) => d.title), ['Notas']);
    assert.deepEqual(vis().slice(2), [['w-1', false], ['longe', true]]);
    p.relogio.avancar(300);
    assert.deepEqual(salvos(p).at(-1).pages[0].cam, { x: 5150, y: 120 });
  });

  it('logs the counts, then the "boot" record with the load budget, then the first save', async () => {
    const p = await bootar({ layout: { ...ARQUIVO, active: 1 }, hub: DO_HUB(5000, { active: 0 }) });
    // (the launcher's own records come after, once its material is read)
    assert.deepEqual(p.registros().filter(([ev]) => ev !== 'prints-hub').slice(0, 4), [
      ['msg', 'boot: layout do hub fundido: 2 viewport(s), 1 janela(s) novas, 0 mais novas'],
      ['msg', 'boot: 4 viewport(s), p2=0 janela(s)'],
      ['boot', { viewports: 4, page: 'Trabalho', janelas: 0, maxLive: 6, maxLoading: 2, dwellMs: 250 }],
      ['msg', 'layout salvo: p2, 0 janela(s)'],
    ]);
  });
});

describe('boot: notes, module windows and image viewers', () => {
  it('a note and a module window are saved in their own forms, fields the panel does not use kept', async () => {
    const nota = { id: 'n', kind: 'note', x: 40, y: 50, w: 280, h: 220, text: '<b>oi</b>', color: '#a8e6cf',
      ink: [{ c: '#222222', w: 3, p: [1, 2, 3, 4] }], outro: { a: 1 } };
    const relogio = { id: 'm', type: 'Clock', x: 400, y: 50, w: 200, h: 100, t: 'Hora', cfg: { fuso: 'UTC' } };
    const p = await bootar({ layout: { pages: [{ name: 'A', cam: { x: 0, y: 0 }, windows: [nota, relogio] }], t: 1 } });
    const [n, m] = janelas(p);
    assert.deepEqual([n.className, m.className], ['win notewin', 'win modulewin']);
    // The note's own parts came with its module: the text as text.
    const [texto] = n.porClasse('notetxt');
    assert.equal(texto.value, '<b>oi</b>');
    assert.deepEqual(texto.children, []);
    // Its bar shows the record's title; its body, the type.
    assert.equal(titulo(m), 'Hora');
    assert.equal(m.porClasse('modulelabel')[0].textContent, 'Clock');

    p.relogio.avancar(300);
    const [antes, depois] = salvos(p);
    // Unchanged here, each keeps the stamp of the layout it came in.
    const SALVAS = [
      { ...nota, t: 'Nota', u: '', s: 'comum', m: 1 },
      { ...relogio, u: '', s: 'comum', m: 1 },
    ];
    // Saved before the note's module came, and after: the same form.
    assert.deepEqual(antes.pages[0].windows, SALVAS);
    assert.deepEqual(depois.pages[0].windows, SALVAS);
  });

  it('a text this note gave to a save only (typed halfway): another device naming it as the text it started from ' +
    'keeps what was typed here since, and a copy of the hub bringing it back changes nothing', async () => {
    const nota = { id: 'n', kind: 'note', x: 40, y: 50, w: 280, h: 220, text: 'dois', color: '#a8e6cf', m: 1 };
    const p = await bootar({ layout: { pages: [{ name: 'A', cam: { x: 0, y: 0 }, windows: [nota] }], t: 1 } });
    const [n] = janelas(p);
    const [texto] = n.porClasse('notetxt');
    const { saveAll } = await p.modulo('viewports/viewports.js');
    const { hashDoTexto } = await p.modulo('sincronia/fundir.js');
    const teclar = (v) => {
      texto.value = v;
      texto.disparar('input');
    };
    // Half a word, a save before the note reports it, the rest of the word: the
    // note reports only the whole one, and the hub takes it.
    teclar('dois p');
    saveAll();
    teclar('dois p9');
    p.relogio.avancar(400);
    await assentar();
    const notas = () => publicados(p).filter((a) => a.caminho === '/note').map((a) => a.corpo.text);
    assert.deepEqual(notas(), ['dois p9']);
    // Another panel had the half word from that save, and sends it back with a
    // stroke, naming it; then the hub's copy brings it back.
    n._setText('dois p', hashDoTexto('dois p'));
    assert.equal(texto.value, 'dois p9');
    n._setText('dois p', undefined, true);
    assert.equal(texto.value, 'dois p9');
  });

  it('an image viewer stands in the world, is neither saved nor shared, and closes with its mark', async () => {
    const p = await bootar({ layout: ARQUIVO });
    const { HOST_API } = await p.modulo('lancador/host.js');
    const v = await HOST_API.openImage('C:\\fotos\\praia#2.png', 'Praia');
    assert.equal(v.parentNode, p.porId('world'));
    assert.deepEqual([v.className, v.dataset.t, v.porClasse('imgfull')[0].src],
      ['win imgwin', 'Praia', 'file:///C:/fotos/praia%232.png']);
    assert.deepEqual([v.style.left, v.style.top], [v.dataset.bx + 'px', v.dataset.by + 'px']);
    p.relogio.avancar(300);
    assert.deepEqual(salvos(p).at(-1).pages[0].windows.map((w) => w.id), ['w-1']);
    assert.deepEqual(publicados(p).at(-1).corpo.pages[0].windows.map((w) => w.id), ['w-1']);
    v.porClasse('imgx')[0].click();
    assert.equal(v.parentNode, null);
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
      const pages = plano(p.estado.pages);
      const [salvo, ...resto] = salvos(p);
      assert.deepEqual(resto, []);
      assert.deepEqual(salvo.pages, pages);
      assert.equal(salvo.active, p.estado.activeIdx);
      if (publica) {
        assert.ok(salvo.t >= antes && salvo.t <= Date.now(), 'stamped now: ' + salvo.t);
        // The panel's mark of this run, on what it sends.
        const origem = publicados(p)[0].corpo.origem;
        assert.match(origem, /^[0-9a-f]{16}$/);
        assert.deepEqual(publicados(p), [{
          caminho: '/layout', metodo: 'POST', timeoutMs: null,
          corpo: { dev: 'local', origem, pages, active: salvo.active, tools: [],
            apps: { cols: 6, rows: 3, theme: 'metro', tiles: [] },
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
    assert.deepEqual(p.registros().filter(([ev]) => !['msg', 'boot', 'vis', 'prints-hub'].includes(ev)),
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
      const { vpCfg } = await p.modulo('nucleo/util.js');
      const { MOSAIC } = p.estado;
      assert.deepEqual(plano({ cols: MOSAIC.cols, tiles: MOSAIC.tiles, maxLive: vpCfg().maxLive }), esperado);
      p.relogio.avancar(300);
      assert.equal(salvos(p).length, 2, 'the launcher is built, then a save is scheduled');
    });
  }

  it('a saved layout that cannot be had stops the boot before anything is saved, logged as "ui-promessa"', async () => {
    const p = await esperandoRejeicao(async () => {
      const pg = await carregarPagina({ comandos: { layout_ler: { rejeita: 'falhou' }, log_ui: null } });
      await assentar();
      return pg;
    });
    assert.deepEqual(soltas.splice(0), ['falhou']);
    assert.deepEqual(p.registros(), [['ui-promessa', { msg: 'falhou', onde: '' }]]);
    assert.equal(p.estado.pages, null);
    const { scheduleSave, saveAll } = await p.modulo('viewports/viewports.js');
    scheduleSave();
    saveAll();
    p.relogio.avancar(1000);
    assert.deepEqual(salvos(p), []);
    // (the taskbar still reads the catalogue)
    assert.deepEqual(p.de('hub_pedir').filter((c) => c.metodo !== 'GET'), []);
  });
});

// ---------------------------------------------------------------------------

describe('page-wide handlers', () => {
  it('resize keeps the centre of the stage and refits focused windows and fallback webviews', async () => {
    const p = await bootar({ layout: ARQUIVO, palco: { w: 1000, h: 600 } });
    const cam = plano(p.estado.CAM);
    const stage = p.porId('stage');
    const [win] = janelas(p);
    botao(win, 'Focar').click();
    assert.equal(win.parentNode, stage);
    const web = p.doc.createElement('webview');
    web.clientWidth = 300;
    web.clientHeight = 150;
    const escondido = p.doc.createElement('webview');
    p.porId('world').appendChild(web);
    p.porId('world').appendChild(escondido);

    stage.clientWidth = 1200;
    stage.clientHeight = 500;
    p.evento('resize');
    assert.deepEqual(plano(p.estado.CAM), { x: cam.x - 100, y: cam.y + 50 });
    assert.deepEqual(plano(p.estado.PALCO), { w: 1200, h: 500 });
    assert.equal(p.porId('world').style.transform, `translate(${-(cam.x - 100)}px, ${-(cam.y + 50)}px) scale(1)`);
    assert.equal(stage.children.at(-1), win);
    assert.deepEqual([win.style.left, win.style.top, win.style.width, win.style.height], ['0px', '0px', '1200px', '500px']);
    assert.deepEqual([web.style.width, web.style.height], ['300px', '150px']);
    assert.deepEqual(escondido.style, {});

    p.evento('resize');
    assert.deepEqual(plano(p.estado.CAM), { x: cam.x - 100, y: cam.y + 50 }, 'the same size moves nothing');
  });

  it('a resize before the camera was first centred moves nothing', async () => {
    const p = await parada();
    p.porId('stage').clientWidth = 1;
    p.evento('resize');
    assert.deepEqual(plano({ CAM: p.estado.CAM, PALCO: p.estado.PALCO }), { CAM: { x: 0, y: 0 }, PALCO: null });
  });

  it('Escape takes every focused window out of focus mode, back to its place; other keys do nothing', async () => {
    const w = (id, x) => ({ id, x, y: 10, w: 320, h: 240, t: id });
    const p = await bootar({ layout: { pages: [{ name: 'A', windows: [w('a', 0), w('b', 400), w('c', 800)] }], t: 1 } });
    const [a, b, c] = janelas(p);
    botao(a, 'Focar').click();
    botao(c, 'Focar').click();
    const estado = () => [a, b, c].map((x) => [x.parentNode.id, x.classList.contains('focused'), x.style.left, x.style.width]);
    const focadas = estado();
    assert.deepEqual(focadas, [['stage', true, '0px', '1000px'], ['world', false, '400px', '320px'], ['stage', true, '0px', '1000px']]);

    p.evento('keydown', { key: 'Enter' });
    assert.deepEqual(estado(), focadas);
    const e = p.evento('keydown', { key: 'Escape' });
    assert.deepEqual(estado(), [['world', false, '0px', '320px'], ['world', false, '400px', '320px'], ['world', false, '800px', '320px']]);
    assert.deepEqual([botao(a, 'Focar').textContent, botao(c, 'Focar').textContent], ['⛶', '⛶']);
    assert.equal(e.defaultPrevented, false);
  });

  it('a mouse release or the loss of focus ends a drag', async () => {
    const p = await parada();
    for (const fim of ['mouseup', 'blur']) {
      p.doc.body.classList.add('dragging', 'outra');
      p.evento(fim);
      assert.equal(p.doc.body.className, 'outra', fim);
    }
  });

  it('the full-screen button asks for full screen', async () => {
    const p = await parada({ tela_cheia: null });
    p.porId('btnmax').click();
    assert.deepEqual(p.de('tela_cheia'), [{}]);
  });

  it('the clock shows hours and minutes from one second after start', async () => {
    const p = await parada();
    p.relogio.avancar(999);
    assert.equal(p.porId('clock').textContent, '');
    p.relogio.avancar(1);
    assert.match(p.porId('clock').textContent, /^\d\d:\d\d$/);
  });
});

describe('text from outside is shown as text', () => {
  const MARCACAO = '<img src=x onerror="alert(1)"><b>oi</b>';
  let p;
  let d;
  before(async () => {
    p = await parada();
    d = await p.modulo('nucleo/dialogos.js');
  });

  it('voiceToast: a fixed notice that fades at 3.5 s and goes at 4.2 s; several stack', () => {
    d.voiceToast(MARCACAO);
    d.voiceToast(42);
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
    d.confirmarBooleano(MARCACAO, MARCACAO, { sim: MARCACAO, nao: '<i>n</i>' });
    const dialogo = p.doc.body.porClasse('bool-dialog').at(-1);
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
    d.confirmarBooleano('Continuar?');
    const dialogo = p.doc.body.porClasse('bool-dialog').at(-1);
    assert.deepEqual(dialogo.porClasse('bool-message').map((n) => n.textContent), ['']);
    assert.deepEqual(dialogo.porClasse('ibtn').map((n) => n.textContent), ['Não', 'Sim']);
    assert.equal(p.doc.activeElement, dialogo.porClasse('bool-yes')[0]);
  });

  it('siteInput: the placeholder', () => {
    d.siteInput(MARCACAO, () => {});
    const campo = p.doc.body.porClasse('iinp').at(-1);
    assert.equal(campo.placeholder, MARCACAO);
    assert.equal(p.doc.activeElement, campo);
  });
});

describe('file dialogs: one at a time, whoever asks', () => {
  // Asks in order, [from another device, kind]; the one dialog then answers
  // 'A'. What each ask got, and how many dialogs were opened.
  const CASOS = [
    ['eight asks from another device: one dialog, the rest get nothing', Array(8).fill([true, 'imagem']),
      ['A', null, null, null, null, null, null, null], 1],
    ['the user\'s own ask takes over another device\'s dialog', [[true, 'imagem'], [true, 'imagem'], [false, 'imagem'], [true, 'imagem']],
      [null, null, 'A', null], 1],
    ['the user\'s dialog is not taken over, by the user either', [[false, 'imagem'], [true, 'imagem'], [false, 'imagem']], ['A', null, null], 1],
    ['a dialog of another kind is not taken over', [[true, 'imagem'], [false, 'tema']], ['A', null], 1],
  ];
  for (const [nome, pedidos, esperado, abertos] of CASOS) {
    it(nome, async () => {
      const p = await parada();
      const d = await p.modulo('nucleo/dialogos.js');
      const { deFora } = await p.modulo('nucleo/quem.js');
      const pedir = (fora, tipo, abrir, recusado) => (fora ? deFora : (f) => f())(() => d.umDialogoDeArquivo(tipo, abrir, recusado));
      let responder = null;
      let n = 0;
      const abrir = () => new Promise((r) => { n++; responder = r; });
      const respostas = pedidos.map(([fora, tipo]) => pedir(fora, tipo, abrir, null));
      await assentar();
      responder('A');
      assert.deepEqual(await Promise.all(respostas), esperado);
      assert.equal(n, abertos);
      // Answered, the next ask opens one again; a failure to open answers with the refusal.
      const depois = pedir(true, 'imagem', () => Promise.reject(new Error('x')), 'nada');
      assert.equal(await depois, 'nada');
    });
  }
});

describe('viewports: switching, adding and what a save holds', () => {
  const pontos = (p) => p.porId('pages').children;
  // Answers the viewport name prompt with a button: OK with a text, or Cancelar.
  function responder(p, texto) {
    const campo = p.doc.body.porClasse('iinp').at(-1);
    const [ok, cancelar] = p.doc.body.porClasse('ibtn').slice(-2);
    if (texto === null) return cancelar.click();
    campo.value = texto;
    return ok.click();
  }

  it('a click on a dot switches: the old windows go, the new ones come unloaded, saved at once', async () => {
    const p = await bootar({ layout: ARQUIVO, palco: { w: 1000, h: 600 } });
    const antes = salvos(p).length;
    pontos(p)[0].click();
    assert.equal(salvos(p).length, antes, 'the active dot does nothing');
    pontos(p)[1].click();
    assert.equal(p.estado.activeIdx, 1);
    assert.deepEqual(janelas(p), []);
    assert.deepEqual(plano(p.estado.CAM), { x: -500, y: -300 });
    assert.deepEqual(p.registros().filter(([e]) => e === 'page-switch'),
      [['page-switch', { de: 'Casa', para: 'Trabalho', janelas: 0, liberadas: 0 }]]);
    const salvo = salvos(p).at(-1);
    assert.equal(salvos(p).length, antes + 1);
    assert.deepEqual(comoEsperado(salvo.pages, [CASA_SALVA]), [CASA_SALVA, TRABALHO]);
    pontos(p)[0].click();
    assert.deepEqual(janelas(p).map((w) => w.dataset.wid), ['w-1']);
  });

  it('"+" adds a viewport and opens it; a cancelled or empty name takes the next free "P" number', async () => {
    const p = await bootar({ layout: { pages: [{ name: 'P3' }, { name: 'B' }], t: 1 } });
    const adicionar = () => pontos(p).at(-1).click();
    adicionar();
    responder(p, null);
    adicionar();
    responder(p, '');
    adicionar();
    responder(p, 'Jogos');
    assert.deepEqual(nomes(p), ['P3', 'B', 'P4', 'P5', 'Jogos']);
    assert.equal(p.estado.activeIdx, 4);
  });

  it('a name already in use is refused with a notice, nothing created', async () => {
    const p = await bootar({ layout: ARQUIVO });
    pontos(p).at(-1).click();
    responder(p, 'Trabalho');
    assert.deepEqual(nomes(p), ['Casa', 'Trabalho']);
    assert.equal(p.estado.activeIdx, 0);
    assert.ok(p.doc.body.children.some((n) => n.textContent === 'já existe um viewport chamado Trabalho'));
  });

  it('a stored viewport keeps only its name, camera and windows once it has been active', async () => {
    const p = await bootar({ layout: { pages: [{ name: 'A', cam: { x: 3, y: 4 }, extra: 1, windows: [] }], t: 1 } });
    assert.deepEqual(salvos(p)[0].pages, [{ name: 'A', cam: { x: 3, y: 4 }, windows: [] }]);
  });

  it('a save the hub kept older items beside says so when they are in view, once per pair of counts; what was made ' +
    'meanwhile elsewhere, not yet heard of, says nothing', async () => {
    // The hub's copy as read again after the save: in the shown viewport,
    // windows it held before this panel's first save (stamp 5) and one made
    // a moment ago (stamp in an hour's time: taken as now).
    let copia = null;
    const comandos = {
      layout_ler: ARQUIVO, log_ui: null, layout_salvar: null, apps_listar: MATERIAL,
      hub_pedir: (a) => {
        if (a.metodo !== 'GET') return { code: 200, data: { ok: true, preserved: { windows: 2 } } };
        return a.caminho === '/layout' && copia ? { code: 200, data: copia } : { rejeita: HUB_FORA };
      },
    };
    const p = await carregarPagina({ comandos });
    await assentar();
    const { saveAll } = await p.modulo('viewports/viewports.js');
    const aviso = 'layout antigo: mantive 2 janela(s) e 0 viewport(s) que faltavam no snapshot';
    const avisos = () => p.registros().filter(([e, v]) => e === 'msg' && /^layout antigo/.test(v)).map(([, v]) => v);
    const lido = async (janelas) => {
      copia = { pages: [{ ...CASA, windows: [...CASA.windows.map((w) => ({ ...w, m: 1000 })), ...janelas] }], t: 2000 };
      saveAll();
      await assentar();
      p.relogio.avancar(2100);
      await assentar();
    };
    await lido([{ id: 'fresca', x: 1, y: 1, w: 300, h: 200, m: Date.now() + 3600e3 }]);
    assert.deepEqual(avisos(), []);
    await lido([{ id: 'v1', x: 1, y: 1, w: 300, h: 200, m: 5 }, { id: 'v2', x: 1, y: 1, w: 300, h: 200, m: 5 }]);
    assert.deepEqual(avisos(), [aviso]);
    await lido([{ id: 'v3', x: 1, y: 1, w: 300, h: 200, m: 5 }, { id: 'v4', x: 1, y: 1, w: 300, h: 200, m: 5 }]);
    assert.deepEqual(avisos(), [aviso]);
  });

});
