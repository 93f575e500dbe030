'use strict';
// The page element <lr-pagina> (dist/paginas.js) on a small fake DOM: what it
// tells the backend about placement and visibility, how it turns page events
// into DOM events, its history, its life with the document, and the scripts
// it runs inside pages (run here in little script worlds standing for pages).

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { carregarElementoPagina, assentar, semRejeicoesSoltas } = require('./pagina');

semRejeicoesSoltas();

const URL_A = 'https://a.exemplo/';

// A page element at 10,20 (400 x 300) in a window of z-index 1, with its
// page; `noMundo`: the window inside a world the interface moves by its
// transform alone (`mundo`).
async function montado({ respostas, url = URL_A, noMundo = false } = {}) {
  const t = carregarElementoPagina({ respostas });
  const mundo = noMundo ? t.novo('div') : null;
  if (mundo) t.janela.__lumeridePaginas.rigido(mundo);
  const win = t.novo('div', mundo || t.doc.body);
  win.className = 'win';
  win.style.zIndex = '1';
  win.rect = { x: 10, y: 20, width: 400, height: 300 };
  const e = t.janela.__lumeridePaginas.criar();
  e.rect = { x: 10, y: 20, width: 400, height: 300 };
  e.offsetWidth = 400;
  e.src = url;
  win.appendChild(e);
  await assentar();
  const eventos = [];
  for (const tipo of ['did-navigate', 'dom-ready', 'did-finish-load', 'did-fail-load', 'page-title-updated',
    'did-navigate-in-page', 'media-started-playing', 'media-paused', 'page-favicon-updated']) {
    e.addEventListener(tipo, (ev) => eventos.push([tipo, ev.url ?? ev.title ?? ev.favicons ?? ev.errorDescription]));
  }
  return { ...t, mundo, win, e, eventos, id: e.getWebContentsId() };
}

const ultimaColocacao = (t) => t.de('pagina_bounds').at(-1);

describe('placement', () => {
  // Each step changes the layout, runs one frame, and says what reached the backend.
  const PASSOS = [
    ['first frame', () => {}, { x: 10, y: 20, w: 400, h: 300, zoom: 1, visivel: true }],
    ['nothing changed', () => {}, null],
    ['moved less than half a hundredth', (e) => { e.rect = { ...e.rect, x: 10.004 }; }, null],
    ['moved by a hundredth, sent unrounded', (e) => { e.rect = { ...e.rect, x: 10.006 }; },
      { x: 10.006, y: 20, w: 400, h: 300, zoom: 1, visivel: true }],
    ['the world scaled to a half', (e) => { e.rect = { x: 10, y: 20, width: 200, height: 150 }; },
      { x: 10, y: 20, w: 200, h: 150, zoom: 0.5, visivel: true }],
    ['no layout width: zoom 1', (e) => { e.offsetWidth = 0; },
      { x: 10, y: 20, w: 200, h: 150, zoom: 1, visivel: true }],
  ];

  it('creates its page where it stands, then sends placements only when they change', async () => {
    const t = await montado();
    assert.deepEqual(t.de('pagina_criar'), [{ url: URL_A, x: 10, y: 20, w: 400, h: 300 }]);
    for (const [nome, mudar, esperado] of PASSOS) {
      const antes = t.de('pagina_bounds').length;
      mudar(t.e);
      t.quadros(1);
      const enviados = t.de('pagina_bounds').slice(antes);
      assert.deepEqual(enviados, esperado ? [{ id: t.id, ...esperado }] : [], nome);
    }
  });

  it('a page created at size 0 asks for 1 x 1', async () => {
    const t = carregarElementoPagina();
    const e = t.janela.__lumeridePaginas.criar();
    e.src = URL_A;
    t.doc.body.appendChild(e);
    await assentar();
    assert.deepEqual(t.de('pagina_criar'), [{ url: URL_A, x: 0, y: 0, w: 1, h: 1 }]);
  });
});

describe('visibility', () => {
  // Each case changes the scene; the page's last placement and its log record.
  const CASOS = [
    ['nothing covers it', () => {}, true, ''],
    ['scrolled off to the left', (t) => { t.e.rect = { x: -400, y: 20, width: 400, height: 300 }; }, false, 'fora'],
    ['below the window', (t) => { t.e.rect = { x: 10, y: 800, width: 400, height: 300 }; }, false, 'fora'],
    ['two pixels wide', (t) => { t.e.rect = { x: 10, y: 20, width: 2, height: 300 }; }, false, 'fora'],
    ['a transparent ancestor', (t) => { t.win.style.opacity = '0'; }, false, 'fora'],
    ['an ancestor hidden', (t) => { t.win.style.visibility = 'hidden'; }, false, 'fora'],
    ['another window above, overlapping', (t) => janela(t, 5, { x: 300, y: 200, width: 300, height: 300 }), false, 'coberta:win'],
    ['another window below', (t) => janela(t, 0, { x: 300, y: 200, width: 300, height: 300 }), true, ''],
    ['a window of equal z-index later in the document', (t) => janela(t, 1, { x: 300, y: 200, width: 300, height: 300 }),
      false, 'coberta:win'],
    ['a window of equal z-index earlier in the document', (t) => {
      const w = janela(t, 1, { x: 300, y: 200, width: 300, height: 300 });
      t.doc.body.children.unshift(t.doc.body.children.pop());
      return w;
    }, true, ''],
    ['a window above overlapping by exactly 1 pixel', (t) => janela(t, 5, { x: 409, y: 20, width: 300, height: 300 }), true, ''],
    ['a window above overlapping by 2 pixels', (t) => janela(t, 5, { x: 408, y: 20, width: 300, height: 300 }),
      false, 'coberta:win'],
    ['a window above that is hidden', (t) => { janela(t, 5, { x: 300, y: 200, width: 300, height: 300 }).style.display = 'none'; },
      true, ''],
    ['a menu over its middle', (t) => {
      const m = t.novo('div');
      m.className = 'browser-menu';
      m.style.zIndex = '900';
      m.rect = { x: 200, y: 160, width: 20, height: 20 };
    }, false, 'coberta:browser-menu'],
    ['something over an edge, between the sampled points', (t) => {
      t.novo('span').rect = { x: 10, y: 20, width: 400, height: 20 };
    }, true, ''],
    ['its own content on top', (t) => { t.novo('div', t.e).rect = { ...t.e.rect }; }, true, ''],
    // Messages ignore the pointer: no point test finds them.
    ['a message floating over it that ignores the pointer', (t) => {
      const m = t.novo('div');
      Object.assign(m.style, { position: 'fixed', zIndex: '950', pointerEvents: 'none', background: '#0000ff' });
      m.rect = { x: 100, y: 100, width: 120, height: 30 };
    }, false, 'coberta:DIV'],
    ['the same with nothing painted of its own', (t) => {
      const m = t.novo('div');
      Object.assign(m.style, { position: 'fixed', zIndex: '950', pointerEvents: 'none' });
      m.rect = { x: 100, y: 100, width: 120, height: 30 };
    }, true, ''],
    ['the interface hidden', (t) => { t.doc.hidden = true; }, false, '?'],
    // Other devices' pointers and outlines pass over pages all the time.
    ['a mark floating over it that shows under pages', (t) => {
      const m = t.novo('div');
      m.setAttribute('data-sob-paginas', '');
      Object.assign(m.style, { position: 'fixed', zIndex: '600', background: '#1e6dff' });
      m.rect = { x: 100, y: 100, width: 60, height: 16 };
    }, true, ''],
    // A layer of parts the interface places itself answers from its own
    // places: what it says counts, not its parts' boxes.
    ['a layer that places a part over it (the part\'s box elsewhere)', (t) => camada(t, { x: 900, y: 700 }, true),
      false, 'coberta:mdot'],
    ['a layer that places nothing over it (a part\'s box over it)', (t) => camada(t, { x: 100, y: 100 }, false),
      true, ''],
  ];

  // A fixed layer above the page with one part (of the given box); the
  // layer answers `sobre` for any rectangle, which must be the page's
  // inside, less a pixel on each side.
  function camada(t, { x, y }, sobre) {
    const c = t.novo('div');
    Object.assign(c.style, { position: 'fixed', zIndex: '680' });
    // Of no box of its own: the grid's points find none of it here.
    c.rect = { x: 0, y: 0, width: 0, height: 0 };
    const parte = t.novo('span', c);
    parte.className = 'mdot';
    Object.assign(parte.style, { background: '#39435c' });
    parte.rect = { x, y, width: 11, height: 11 };
    t.janela.__lumeridePaginas.camada(c, (q) => {
      assert.deepEqual({ ...q }, { left: 11, top: 21, right: 409, bottom: 319 });
      return sobre ? parte : null;
    });
  }

  function janela(t, z, rect) {
    const w = t.novo('div');
    w.className = 'win';
    w.style.zIndex = String(z);
    w.rect = rect;
    return w;
  }

  for (const [nome, cena, visivel, motivo] of CASOS) {
    it(nome, async () => {
      const t = await montado();
      cena(t);
      t.quadros(2, 130);
      assert.equal(ultimaColocacao(t).visivel, visivel);
      const registro = t.registros.filter((r) => r.ev === 'pagina-visivel').at(-1);
      assert.deepEqual(registro, { ev: 'pagina-visivel', id: t.id, visivel, motivo });
    });
  }

  it('a drag of more than 3 pixels hides every page until the pointer is released', async () => {
    const t = await montado();
    t.quadros(1);
    const PASSOS = [
      ['pressed', () => t.ponteiro('pointerdown', 100, 100), true],
      ['moved 3 pixels', () => t.ponteiro('pointermove', 103, 100), true],
      ['moved more than 3 pixels', () => t.ponteiro('pointermove', 103, 103), false],
      ['back near the start: still a drag', () => t.ponteiro('pointermove', 100, 100), false],
      ['released', () => t.ponteiro('pointerup'), true],
      ['pressed and dragged again', () => { t.ponteiro('pointerdown', 0, 0); t.ponteiro('pointermove', 9, 0); }, false],
      ['the interface lost the focus', () => t.ponteiro('blur'), true],
    ];
    for (const [nome, fazer, visivel] of PASSOS) {
      fazer();
      t.quadros(1, 130);
      assert.equal(ultimaColocacao(t).visivel, visivel, nome);
    }
    assert.ok(t.registros.some((r) => r.motivo === 'arrasto'));
  });

  it('on a busy machine (each check dearer than a frame\'s share, frames far apart) every page is decided and the loop rests', async () => {
    const t = await montado();
    for (const [x, y] of [[420, 20], [10, 340], [420, 340]]) {
      const win = t.novo('div');
      win.className = 'win';
      win.style.zIndex = '1';
      win.rect = { x, y, width: 400, height: 300 };
      const e = t.janela.__lumeridePaginas.criar();
      e.rect = { x, y, width: 400, height: 300 };
      e.offsetWidth = 400;
      e.src = URL_A;
      win.appendChild(e);
    }
    await assentar();
    t.quadros(1);
    t.controle.custoDoPonto = 5;
    // A change, then nothing more: frames 200 ms apart until the loop stops.
    t.mudanca();
    let frames = 0;
    while (t.quadros(1, 200, { parado: true }) > 0) assert.ok(++frames < 100, 'the loop never rests');
    assert.equal(t.janela.__lumeridePaginas.emRepouso(), true);
    assert.deepEqual(t.doc.body.children.map((w) => w.children[0]._livre), [true, true, true, true]);
  });

  it('the pages a drag hides are photographed one after another, each asked for once the last one answered', async () => {
    const respostas = [];
    const t = await montado({ respostas: { pagina_print: () => new Promise((r) => respostas.push(r)) } });
    // Two more pages beside the first, each in a window of its own.
    for (const x of [420, 830]) {
      const win = t.novo('div');
      win.className = 'win';
      win.style.zIndex = '1';
      win.rect = { x, y: 20, width: 400, height: 300 };
      const e = t.janela.__lumeridePaginas.criar();
      e.rect = { x, y: 20, width: 400, height: 300 };
      e.offsetWidth = 400;
      e.src = URL_A;
      win.appendChild(e);
    }
    await assentar();
    t.quadros(1);
    assert.deepEqual(t.de('pagina_bounds').slice(-3).map((b) => [b.x, b.visivel]), [[10, true], [420, true], [830, true]]);
    t.ponteiro('pointerdown', 100, 100);
    t.ponteiro('pointermove', 120, 100);
    t.quadros(1, 10);
    assert.deepEqual(t.de('pagina_bounds').slice(-3).map((b) => b.visivel), [false, false, false]);
    const pedidos = () => t.de('pagina_print').map((a) => a.id);
    assert.deepEqual(pedidos(), [7]);
    t.relogio.avancar(50);
    assert.deepEqual(pedidos(), [7], 'the next waits for the answer');
    for (const [i, esperados] of [[0, [7, 8]], [1, [7, 8, 9]], [2, [7, 8, 9]]]) {
      respostas[i]('AAEC');
      await assentar();
      t.relogio.avancar(1);
      assert.deepEqual(pedidos(), esperados);
    }
    // A page whose screenshot is never answered holds the next one back for a second only.
    t.ponteiro('pointerup');
    t.quadros(10, 16);
    t.ponteiro('pointerdown', 100, 100);
    t.ponteiro('pointermove', 120, 100);
    t.evento({ id: 7, tipo: 'pintou' });
    t.evento({ id: 8, tipo: 'pintou' });
    t.quadros(1, 10);
    assert.deepEqual(pedidos().slice(3), [7]);
    t.relogio.avancar(970);
    assert.deepEqual(pedidos().slice(3), [7]);
    t.relogio.avancar(40);
    assert.deepEqual(pedidos().slice(3), [7, 8]);
    // Each hidden page shows its screenshot.
    assert.deepEqual(t.doc.body.children.map((w) => /AAEC/.test(w.children[0].style.backgroundImage)), [true, true, true]);
  });

  it('out of sight, a page that only moves keeps its view where it was; a new size still goes, and it shows where it stands', async () => {
    const t = await montado();
    t.quadros(1);
    t.ponteiro('pointerdown', 100, 100);
    t.ponteiro('pointermove', 120, 100);
    t.quadros(1, 130);
    assert.deepEqual(ultimaColocacao(t), { id: t.id, x: 10, y: 20, w: 400, h: 300, zoom: 1, visivel: false });
    const PASSOS = [
      ['moved', (e) => { e.rect = { ...e.rect, x: 50 }; }, null],
      ['moved again', (e) => { e.rect = { ...e.rect, x: 80, y: 40 }; }, null],
      ['scaled to a half', (e) => { e.rect = { x: 80, y: 40, width: 200, height: 150 }; },
        { x: 80, y: 40, w: 200, h: 150, zoom: 0.5, visivel: false }],
      ['moved once more', (e) => { e.rect = { ...e.rect, x: 90 }; }, null],
      ['released: in sight again', () => t.ponteiro('pointerup'), { x: 90, y: 40, w: 200, h: 150, zoom: 0.5, visivel: true }],
    ];
    for (const [nome, mudar, esperado] of PASSOS) {
      const antes = t.de('pagina_bounds').length;
      mudar(t.e);
      t.quadros(1, 130);
      assert.deepEqual(t.de('pagina_bounds').slice(antes), esperado ? [{ id: t.id, ...esperado }] : [], nome);
    }
  });

  it('draws frames only while something changes, and places a moved page in the first frame after the change', async () => {
    const t = await montado();
    t.quadros(1, 130);
    const parado = { parado: true };
    t.quadros(70, 16, parado);
    assert.equal(t.quadros(10, 16, parado), 0, 'frames at rest');
    t.mudanca(true);
    assert.equal(t.quadros(3, 16, parado), 0, 'text alone woke it');

    const antes = t.de('pagina_bounds').length;
    t.e.rect = { ...t.e.rect, x: 60 };
    t.quadros(1, 30);
    assert.deepEqual(t.de('pagina_bounds').slice(antes), [{ id: t.id, x: 60, y: 20, w: 400, h: 300, zoom: 1, visivel: true }]);
    // A cover that comes 30 ms after a cover check: no other change follows,
    // and the loop still runs until the next check finds it.
    const m = t.novo('div');
    m.className = 'iover';
    m.style.zIndex = '800';
    m.rect = { x: 0, y: 0, width: 1280, height: 800 };
    t.quadros(8, 30);
    assert.equal(ultimaColocacao(t).visivel, false, 'cover found');
    m.remove();
    t.quadros(8, 30);
    assert.equal(ultimaColocacao(t).visivel, true);
    t.quadros(70, 16, parado);
    assert.equal(t.quadros(5, 16, parado), 0, 'frames at rest after the cover went');

    // The drag state wakes it by itself.
    t.ponteiro('pointerdown', 100, 100);
    t.ponteiro('pointermove', 120, 100);
    t.quadros(1, 16, parado);
    assert.equal(ultimaColocacao(t).visivel, false, 'dragging');
    t.quadros(5, 16, parado);
    t.ponteiro('pointerup');
    t.quadros(10, 16, parado);
    assert.equal(ultimaColocacao(t).visivel, true, 'released');
    t.quadros(70, 16, parado);
    assert.equal(t.quadros(5, 16, parado), 0, 'frames at rest after the drag');
  });

  it('a page in a world found free is hit-tested again only once something but the world\'s transform changed, ' +
    'or its size or the points in the window did', async () => {
    const t = await montado({ noMundo: true });
    let testes = 0;
    const ponto = t.doc.elementFromPoint;
    t.doc.elementFromPoint = (x, y) => { testes++; return ponto(x, y); };
    const pan = (dx) => {
      t.e.rect = { ...t.e.rect, x: t.e.rect.x + dx };
      t.mudanca({ alvo: t.mundo, atributo: 'style' });
      t.quadros(1, 130, { parado: true });
    };
    const PASSOS = [
      ['first check', () => t.quadros(1, 130), 9, true],
      ['a pan: only the world\'s transform changed', () => pan(30), 0, true],
      ['another pan', () => pan(-50), 0, true],
      ['zoomed: another size', () => { t.e.rect = { ...t.e.rect, width: 200, height: 150 }; pan(0); }, 9, true],
      ['panned until a column of points left the window', () => pan(-30), 6, true],
      // Something in the world over it, made: a change elsewhere.
      ['a note of the world over its middle', () => {
        const n = t.novo('div', t.mundo);
        n.rect = { x: 0, y: 0, width: 1280, height: 800 };
        n.style.zIndex = '3';
        t.quadros(1, 130);
      }, 1, false],
      ['panned with the note: still covered', () => pan(10), 1, false],
    ];
    for (const [nome, fazer, n, visivel] of PASSOS) {
      testes = 0;
      fazer();
      assert.deepEqual([testes, ultimaColocacao(t).visivel], [n, visivel], nome);
    }
  });

  it('notices a cover within 120 ms, and takes a new screenshot as it hides', async () => {
    const t = await montado({ respostas: { pagina_print: 'AAEC' } });
    t.quadros(1, 10);
    await t.e.capturePage();
    // The page rendered since: the screenshot is older than what is in sight.
    t.evento({ id: t.id, tipo: 'pintou' });
    const prints = () => t.de('pagina_print').length;
    const antes = prints();
    const m = t.novo('div');
    m.className = 'iover';
    m.style.zIndex = '800';
    m.rect = { x: 0, y: 0, width: 1280, height: 800 };
    t.quadros(3, 30);
    assert.equal(ultimaColocacao(t).visivel, true, 'checked again too soon');
    assert.equal(prints(), antes);
    t.relogio.avancar(30);
    t.quadros(1);
    assert.equal(ultimaColocacao(t).visivel, false);
    assert.equal(prints(), antes + 1, 'the screenshot it had was taken while it was in sight');
  });
});

describe('page events', () => {
  const CASOS = [
    ['a load of a new address', { tipo: 'fim', url: 'https://b.exemplo/' },
      [['did-navigate', 'https://b.exemplo/'], ['dom-ready', undefined], ['did-finish-load', undefined]]],
    ['a load of the current address', { tipo: 'fim', url: URL_A },
      [['dom-ready', undefined], ['did-finish-load', undefined]]],
    ['a title', { tipo: 'titulo', titulo: '<b>Título</b>' }, [['page-title-updated', '<b>Título</b>']]],
    ['a load that starts', { tipo: 'inicio', url: 'https://b.exemplo/' }, []],
  ];
  for (const [nome, p, esperado] of CASOS) {
    it(nome, async () => {
      const t = await montado();
      t.evento({ id: t.id, ...p });
      assert.deepEqual(t.eventos.filter(([tipo]) => !tipo.startsWith('page-favicon') && !tipo.startsWith('media')), esperado);
    });
  }

  it('the page taking the focus reads as a click on the element that reaches its window', async () => {
    const t = await montado();
    const cliques = [];
    t.win.addEventListener('mousedown', (e) => cliques.push(e.type));
    t.evento({ id: t.id, tipo: 'foco' });
    assert.deepEqual(cliques, ['mousedown']);
  });

  it('new-window requests reach every subscriber, also from pages still being made', async () => {
    const t = await montado();
    const pedidos = [];
    t.janela.__lumeridePaginas.aoAbrirJanela((p) => pedidos.push(p));
    t.janela.__lumeridePaginas.aoAbrirJanela(() => { throw new Error('assinante com defeito'); });
    t.janela.__lumeridePaginas.aoAbrirJanela((p) => pedidos.push(p.url));
    t.evento({ id: t.id, tipo: 'nova-janela', url: 'https://c.exemplo/' });
    t.evento({ id: 99, tipo: 'nova-janela', url: 'https://d.exemplo/' });
    assert.deepEqual(JSON.parse(JSON.stringify(pedidos)), [
      { webContentsId: t.id, url: 'https://c.exemplo/' }, 'https://c.exemplo/',
      { webContentsId: 99, url: 'https://d.exemplo/' }, 'https://d.exemplo/',
    ]);
  });

  it('other events of an unknown page are dropped', async () => {
    const t = await montado();
    t.evento({ id: 99, tipo: 'fim', url: 'https://b.exemplo/' });
    t.evento({ id: 99, tipo: 'titulo', titulo: 'x' });
    assert.deepEqual(t.eventos, []);
  });

  it('a finished load probes the page and takes a screenshot 800 ms later', async () => {
    const t = await montado({ respostas: { pagina_print: 'AAEC' } });
    t.evento({ id: t.id, tipo: 'fim', url: URL_A });
    await assentar();
    assert.equal(t.de('pagina_eval').length, 1);
    t.relogio.avancar(799);
    assert.equal(t.de('pagina_print').length, 0);
    t.relogio.avancar(1);
    assert.deepEqual(t.de('pagina_print'), [{ id: t.id }]);
  });
});

describe('history', () => {
  it('steps back and forward in the page, tells each arrival as a navigation, and a new address drops the forward entries', async () => {
    const t = await montado();
    const pagina = t.paginas.get(t.id);
    const [B, C, D] = ['https://b.exemplo/', 'https://c.exemplo/', 'https://d.exemplo/'];
    // Two loads in a row: the probe that followed the first answers after the
    // second, naming an address that is no longer current, and must not count.
    for (const u of [B, C]) t.evento({ id: t.id, tipo: 'fim', url: u });
    // The page reports a finished load there, or (a step within the same
    // document) is found there by the probe after it said it changed.
    const chega = (u) => t.evento({ id: t.id, tipo: 'fim', url: u });
    const sondada = (u) => {
      if (u) pagina.url = u;
      t.evento({ id: t.id, tipo: 'mudou' });
      t.relogio.avancar(2500);
    };
    const PASSOS = [
      // name, what happens, then: src, canGoBack, canGoForward, the steps the page was asked for, the navigations told
      ['back asked: the buttons move at once, the address when the page gets there', () => t.e.goBack(),
        C, true, true, ['back'], []],
      ['a probe before the page has moved', () => sondada(), C, true, true, ['back'], []],
      ['the page reports the entry it went back to', () => chega(B), B, true, true, ['back'], [['did-navigate', B]]],
      // The engine tells the new address of a step within the document at
      // once: the page is asked then, not at the next periodic probe.
      ['back again, within the same document', () => { t.e.goBack(); pagina.url = URL_A; t.evento({ id: t.id, tipo: 'mudou', url: URL_A }); },
        URL_A, false, true, ['back', 'back'], [['did-navigate-in-page', URL_A]]],
      ['back at the first entry', () => t.e.goBack(), URL_A, false, true, ['back', 'back'], []],
      ['forward', () => { t.e.goForward(); chega(B); }, B, true, true, ['back', 'back', 'forward'], [['did-navigate', B]]],
      ['a new address loaded', () => chega(D), D, true, false, ['back', 'back', 'forward'], [['did-navigate', D]]],
    ];
    for (const [nome, fazer, src, atras, frente, passos, avisos] of PASSOS) {
      const antes = t.eventos.length;
      fazer();
      await assentar();
      const navegacoes = t.eventos.slice(antes).filter(([tipo]) => tipo.startsWith('did-navigate'));
      assert.deepEqual([t.e.src, t.e.canGoBack(), t.e.canGoForward(), pagina.passos, navegacoes],
        [src, atras, frente, passos, avisos], nome);
    }
  });

  it('loadURL navigates the page, and hands back the refusal', async () => {
    const t = await montado({ respostas: { pagina_navegar: (a) => (a.url.startsWith('ftp') ? { rejeita: 'esquema nao permitido: ftp' } : null) } });
    await t.e.loadURL('https://e.exemplo/');
    await assert.rejects(t.e.loadURL('ftp://x/'), (e) => e === 'esquema nao permitido: ftp');
    assert.deepEqual(t.de('pagina_navegar'), [{ id: t.id, url: 'https://e.exemplo/' }, { id: t.id, url: 'ftp://x/' }]);
    assert.equal(t.e.src, URL_A, 'the address changes when the page reports it');
  });
});

describe('life with the document', () => {
  it('moving the element in one task keeps its page', async () => {
    const t = await montado();
    const outro = t.novo('div');
    outro.appendChild(t.e);
    t.relogio.avancar(10);
    assert.equal(t.e.getWebContentsId(), t.id);
    assert.deepEqual(t.de('pagina_fechar'), []);
  });

  it('removing it closes its page after the current task', async () => {
    const t = await montado();
    t.e.remove();
    assert.deepEqual(t.de('pagina_fechar'), []);
    t.relogio.avancar(0);
    assert.deepEqual(t.de('pagina_fechar'), [{ id: t.id }]);
    assert.equal(t.e.getWebContentsId(), null);
    t.evento({ id: t.id, tipo: 'fim', url: 'https://b.exemplo/' });
    assert.deepEqual(t.eventos, []);
  });

  it('removed while its page is being made, the page is closed as soon as its id arrives', async () => {
    let criar;
    const t = carregarElementoPagina({ respostas: { pagina_criar: () => new Promise((r) => { criar = r; }) } });
    const e = t.janela.__lumeridePaginas.criar();
    e.src = URL_A;
    t.doc.body.appendChild(e);
    e.remove();
    t.relogio.avancar(0);
    criar(12);
    await assentar();
    assert.deepEqual(t.de('pagina_fechar'), [{ id: 12 }]);
    assert.equal(e.getWebContentsId(), null);
  });

  it('put back after its pending page was given up, it keeps only the new page', async () => {
    const criacoes = [];
    const t = carregarElementoPagina({ respostas: { pagina_criar: () => new Promise((r) => criacoes.push(r)) } });
    const e = t.janela.__lumeridePaginas.criar();
    e.src = URL_A;
    t.doc.body.appendChild(e);
    e.remove();
    t.relogio.avancar(0);
    t.doc.body.appendChild(e);
    criacoes[0](1);
    criacoes[1](2);
    await assentar();
    assert.deepEqual([t.de('pagina_fechar'), e.getWebContentsId()], [[{ id: 1 }], 2]);
  });

  it('a failed creation is reported, and the next address tries again', async () => {
    let vez = 0;
    const t = carregarElementoPagina({ respostas: { pagina_criar: () => (++vez === 1 ? { rejeita: 'url invalida: x' } : 5) } });
    const e = t.janela.__lumeridePaginas.criar();
    const falhas = [];
    e.addEventListener('did-fail-load', (ev) => falhas.push([ev.errorCode, ev.errorDescription, ev.isMainFrame]));
    e.src = 'x';
    t.doc.body.appendChild(e);
    await assentar();
    assert.deepEqual(falhas, [[-1, 'url invalida: x', true]]);
    assert.equal(e.getWebContentsId(), null);
    await e.loadURL(URL_A);
    await assentar();
    assert.equal(e.getWebContentsId(), 5);
  });

  it('an address asked for while the page is being made is where the page goes', async () => {
    let criar;
    const t = carregarElementoPagina({ respostas: { pagina_criar: () => new Promise((r) => { criar = r; }) } });
    const e = t.janela.__lumeridePaginas.criar();
    e.src = URL_A;
    t.doc.body.appendChild(e);
    e.src = 'https://b.exemplo/';
    criar(3);
    await assentar();
    assert.deepEqual(t.de('pagina_criar').map((a) => a.url), [URL_A]);
    assert.deepEqual(t.de('pagina_navegar'), [{ id: 3, url: 'https://b.exemplo/' }]);
  });
});

describe('executeJavaScript', () => {
  const CASOS = [
    ['1 + 1', 2],
    ['undefined', null],
    ['"abc"', 'abc'],
    ['({ a: [1, "x"], b: null })', { a: [1, 'x'], b: null }],
    ['\'{"erro":"nao e erro"}\'', '{"erro":"nao e erro"}'],
    ['document.location.href', URL_A],
    ['throw new Error("falhou aqui")', { erro: 'falhou aqui' }],
    ['throw "so texto"', { erro: 'so texto' }],
    ['const o = {}; o.o = o; o', { erro: /circular/ }],
    ['syntax error (', { erro: /Unexpected/ }],
  ];
  for (const [js, esperado] of CASOS) {
    it(js, async () => {
      const t = await montado();
      const r = t.e.executeJavaScript(js);
      if (esperado && esperado.erro) {
        await assert.rejects(r, (e) => (typeof esperado.erro === 'string' ? e.message === esperado.erro : esperado.erro.test(e.message)));
      }
      else assert.deepEqual(JSON.parse(JSON.stringify(await r)), esperado);
    });
  }

  it('fails as the backend fails', async () => {
    const t = await montado({ respostas: { pagina_eval: { rejeita: 'a pagina nao respondeu' } } });
    await assert.rejects(t.e.executeJavaScript('1'), (e) => e === 'a pagina nao respondeu');
  });

  it('makes the page it needs, and without one fails with "pagina fechada"', async () => {
    const t = carregarElementoPagina({ respostas: { pagina_criar: { rejeita: 'url invalida: ' } } });
    const e = t.janela.__lumeridePaginas.criar();
    t.doc.body.appendChild(e);
    await assert.rejects(e.executeJavaScript('1'), { message: 'pagina fechada' });
    assert.equal(t.de('pagina_criar').length, 1);
  });
});

describe('capturePage', () => {
  it('without a page gives null; a failed capture an empty image, keeping the last screenshot', async () => {
    let resposta = { rejeita: 'print demorou' };
    const t = await montado({ respostas: { pagina_print: () => resposta } });
    assert.equal(await t.janela.__lumeridePaginas.criar().capturePage(), null);
    const vazia = await t.e.capturePage();
    assert.equal(vazia.isEmpty(), true);
    assert.equal(t.e.style.backgroundImage, undefined);

    resposta = 'AAEC/w==';
    const img = await t.e.capturePage();
    const URL_IMG = 'data:image/jpeg;base64,AAEC/w==';
    assert.deepEqual([img.isEmpty(), [...img.resize({ width: 10 }).toJPEG(90)], img.toDataURL()], [false, [0, 1, 2, 255], URL_IMG]);
    assert.equal(t.e.style.backgroundImage, `url("${URL_IMG}")`);

    // Nothing rendered since: the screenshot it has is given, the page not asked.
    const pedidos = t.de('pagina_print').length;
    assert.equal((await t.e.capturePage()).toDataURL(), URL_IMG);
    assert.equal(t.de('pagina_print').length, pedidos);

    t.evento({ id: t.id, tipo: 'pintou' });
    resposta = '';
    assert.equal((await t.e.capturePage()).isEmpty(), true);
    assert.equal(t.e.style.backgroundImage, `url("${URL_IMG}")`);
    assert.equal(t.de('pagina_print').length, pedidos + 1);
  });

  it('every 6 s, pages in sight and pages without a screenshot are captured', async () => {
    const t = await montado({ respostas: { pagina_print: 'AAEC' } });
    t.quadros(1, 0);
    t.relogio.avancar(6000);
    assert.equal(t.de('pagina_print').length, 1, 'visible');
    await assentar();
    t.relogio.avancar(6000);
    assert.equal(t.de('pagina_print').length, 1, 'visible, nothing rendered since');
    t.evento({ id: t.id, tipo: 'pintou' });
    t.relogio.avancar(6000);
    assert.equal(t.de('pagina_print').length, 2, 'visible, rendered since');
    await assentar();
    t.evento({ id: t.id, tipo: 'pintou' });
    t.e.rect = { x: -500, y: 20, width: 400, height: 300 };
    t.quadros(1, 0);
    await assentar();
    const depois = t.de('pagina_print').length;
    t.relogio.avancar(12000);
    assert.equal(t.de('pagina_print').length, depois, 'hidden, with a screenshot');
  });
});

describe('probe', () => {
  it('reports in-page addresses, audible media and favicons as they change', async () => {
    const t = await montado();
    const pagina = t.paginas.get(t.id);
    const midia = (m) => ({ paused: false, ended: false, muted: false, volume: 1, ...m });
    // Each change comes with the page's word that it changed ("mudou"); at
    // rest, with no such word, the page is not asked at all.
    const PASSOS = [
      ['first probe', () => {}, false, [['page-favicon-updated', ['https://a.exemplo/favicon.ico']]]],
      ['at rest', () => {}, false, []],
      ['told of a change that changed nothing', () => {}, true, []],
      ['an in-page address', () => { pagina.url = 'https://a.exemplo/#/x'; }, true,
        [['did-navigate-in-page', 'https://a.exemplo/#/x']]],
      ['muted media', () => { pagina.midia = [midia({ muted: true }), midia({ volume: 0 }), midia({ paused: true })]; }, true, []],
      ['audible media', () => { pagina.midia.push(midia()); }, true, [['media-started-playing', null]]],
      ['icon links', () => { pagina.icones = [['shortcut ICON', 'https://a.exemplo/i.png'], ['stylesheet', 'x.css'], ['apple-touch-icon', 'https://a.exemplo/t.png']]; },
        true, [['page-favicon-updated', ['https://a.exemplo/i.png']]]],
      ['media stopped', () => { pagina.midia = []; }, true, [['media-paused', null]]],
      ['not a web address', () => { pagina.url = 'about:blank'; }, true, []],
    ];
    for (const [nome, mudar, avisa, esperado] of PASSOS) {
      mudar();
      if (avisa) t.evento({ id: t.id, tipo: 'mudou' });
      const antes = t.eventos.length;
      const evals = t.de('pagina_eval').length;
      t.relogio.avancar(2500);
      await assentar();
      assert.deepEqual(JSON.parse(JSON.stringify(t.eventos.slice(antes))), esperado, nome);
      assert.equal(t.de('pagina_eval').length - evals, nome === 'at rest' ? 0 : 1, nome + ': probes sent');
    }
    assert.equal(t.e.src, 'https://a.exemplo/#/x');
  });

  it('a new address told while a load is under way waits for the load\'s end', async () => {
    const t = await montado();
    const pagina = t.paginas.get(t.id);
    t.evento({ id: t.id, tipo: 'inicio', url: 'https://b.exemplo/' });
    pagina.url = 'https://b.exemplo/';
    t.evento({ id: t.id, tipo: 'mudou', url: 'https://b.exemplo/' });
    await assentar();
    assert.equal(t.de('pagina_eval').length, 0);
    assert.deepEqual(t.eventos, []);
    t.evento({ id: t.id, tipo: 'fim', url: 'https://b.exemplo/' });
    assert.deepEqual(t.eventos.filter(([tipo]) => tipo.startsWith('did-navigate')), [['did-navigate', 'https://b.exemplo/']]);
  });

  it('skips a page while it loads', async () => {
    const t = await montado();
    t.evento({ id: t.id, tipo: 'inicio', url: URL_A });
    t.relogio.avancar(5000);
    await assentar();
    assert.equal(t.de('pagina_eval').length, 0);
  });
});
