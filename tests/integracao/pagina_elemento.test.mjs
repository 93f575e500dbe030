// The page element of the interface in the real program: it lays its native
// page over itself, hides it under anything that covers it (showing the
// page's last screenshot instead), follows it when it moves, closes it when
// it leaves; and the inspector panel shows what a page supplies as text.
// What is on screen is read from the X server, since the interface's own
// screenshot cannot see the native pages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { servidorWeb } from './servidor_http.mjs';
import { BUILD, Programa, errosDaInterface, iniciarXvfb } from './programa.mjs';

let x, web, p, base;
before(async () => {
  x = await iniciarXvfb();
  web = await servidorWeb();
  base = `http://127.0.0.1:${web.porta}`;
  p = await new Programa({ display: x.display }).iniciar();
});
after(async () => {
  await p?.encerrar();
  await web?.fechar();
  x?.parar();
});

const RGB = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const perto = (rgb, alvo) => rgb.every((v, i) => Math.abs(v - alvo[i]) <= 40);

// The screen's colours at points of the interface window.
function cores(pontos) {
  const args = pontos.flatMap(([px, py]) => [String(Math.round(px)), String(Math.round(py))]);
  return execFileSync(path.join(BUILD, 'tests', 'cor_na_tela'), ['Lumeride', ...args], { env: { DISPLAY: x.display } })
    .toString().trim().split('\n').map((l) => l.split(' ').map(Number));
}

// Waits until every point passes its test: [point, colour, true = that colour / false = not it].
async function esperarTela(casos, limite = 15000) {
  const ate = Date.now() + limite;
  let vistas;
  while (Date.now() < ate) {
    vistas = cores(casos.map(([ponto]) => ponto));
    if (casos.every(([, cor, igual], i) => perto(vistas[i], RGB(cor)) === igual)) return;
    await esperar(100);
  }
  throw new Error('na tela: ' + JSON.stringify(vistas) + ' esperado: ' + JSON.stringify(casos));
}

async function esperarQue(fn, limite = 15000) {
  const ate = Date.now() + limite;
  while (Date.now() < ate) {
    const v = await fn();
    if (v) return v;
    await esperar(100);
  }
  throw new Error('esperou em vao: ' + fn);
}

const retangulo = (expr) => p.avaliar(`(() => { const r = (${expr}).getBoundingClientRect();
  return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height }; })()`);
const registros = (ev) => p.log().filter((l) => l.ev === ev);

// The centre colour of the screenshot the element shows as its background.
const corDoFundo = () => p.avaliar(`new Promise((res) => {
  const m = /url\\("(.*)"\\)/.exec(__e.style.backgroundImage); if (!m) return res(null);
  const i = new Image(); i.onload = () => { const c = document.createElement('canvas'); c.width = i.width; c.height = i.height;
    const g = c.getContext('2d'); g.drawImage(i, 0, 0);
    res(Array.from(g.getImageData(i.width >> 1, i.height >> 1, 1, 1).data).slice(0, 3)); }; i.src = m[1]; })`);

// Evaluated in the interface: a window at (380, 280), 400 by 300 px, over
// the stage, holding a page element that shows the colour `cor`; gives [win, e].
const janelaComPagina = (cor) => `(() => {
  const win = document.createElement('div');
  win.className = 'win';
  Object.assign(win.style, { position: 'fixed', left: '380px', top: '280px', width: '400px', height: '300px', zIndex: '5' });
  const e = __lumeridePaginas.criar();
  e.src = ${JSON.stringify(base + '/cor/' + cor)};
  win.appendChild(e);
  document.body.appendChild(win);
  return [win, e];
})()`;

describe('o elemento de pagina', () => {
  test('poe a pagina sobre si, segue-a, esconde-a quando coberta e fecha-a quando sai', async () => {
    await p.avaliar(`(() => { [window.__win, window.__e] = ${janelaComPagina('ff0000')}; return true; })()`);
    const id = await esperarQue(() => p.avaliar('__e.getWebContentsId()'));

    // Exactly over the element: the page inside, the interface around it.
    let r = await retangulo('__e');
    const dentro = (q) => [[q.l + 6, q.t + 6], [q.r - 6, q.b - 6]];
    await esperarTela([
      ...dentro(r).map((pt) => [pt, 'ff0000', true]),
      [[r.l - 6, r.t + r.h / 2], 'ff0000', false],
      [[r.r + 6, r.t + r.h / 2], 'ff0000', false],
      [[r.l + r.w / 2, r.b + 6], 'ff0000', false],
    ]);

    // Moved, the page follows.
    await p.avaliar(`__win.style.left = '820px'`);
    const antes = r;
    r = await retangulo('__e');
    await esperarTela([...dentro(r).map((pt) => [pt, 'ff0000', true]), [[antes.l + 6, antes.t + 6], 'ff0000', false]]);

    // Covered: the page goes out of sight and its screenshot, taken as it
    // went, stands in its place; the page changing meanwhile is not seen.
    const livre = [r.l + 20, r.t + 20];
    const COBERTAS = [
      ['uma janela acima', 'win', '9', 'coberta:win', '0000ff', '00ff00'],
      ['um menu', 'browser-menu', '900', 'coberta:browser-menu', 'ffff00', 'ff00ff'],
    ];
    for (const [nome, classe, z, motivo, antesDeCobrir, coberta] of COBERTAS) {
      await p.avaliar(`__e.executeJavaScript('document.body.style.background = "#${antesDeCobrir}"')`);
      await esperarTela([[livre, antesDeCobrir, true]]);
      const n = registros('pagina-visivel').length;
      await p.avaliar(`(() => {
        const c = document.createElement('div');
        c.className = ${JSON.stringify(classe)};
        Object.assign(c.style, { position: 'fixed', left: '${r.l + r.w * 0.6}px', top: '${r.t + r.h * 0.6}px',
          right: 'auto', width: '300px', height: '200px', zIndex: '${z}', background: '#333' });
        document.body.appendChild(c);
        window.__cobre = c;
      })()`);
      const visto = await esperarQue(() => registros('pagina-visivel').slice(n).find((l) => l.id === id));
      assert.deepEqual([visto.visivel, visto.motivo], [false, motivo], nome);
      await esperarQue(async () => { const c = await corDoFundo(); return c && perto(c, RGB(antesDeCobrir)); });

      await p.avaliar(`__e.executeJavaScript('document.body.style.background = "#${coberta}"; getComputedStyle(document.body).backgroundColor')`);
      await esperar(600);
      await esperarTela([[livre, antesDeCobrir, true]], 1000);

      await p.avaliar('__cobre.remove()');
      await esperarTela([[livre, coberta, true]]);
      assert.equal(registros('pagina-visivel').filter((l) => l.id === id).at(-1).visivel, true, nome);
    }

    // Gone from the document: its page is closed.
    await p.avaliar('__win.remove()');
    await esperarQue(async () => (await p.chamar('pagina_focar', { id })).valor === `pagina ${id} nao existe`);
    await esperarTela(dentro(r).map((pt) => [pt, 'ff00ff', false]));
  });

  // The interface's chrome stays the interface's: the top bar above the
  // stage, and what floats over everything even when it ignores the pointer.
  test('nao cobre a barra do topo nem uma mensagem passageira', async () => {
    await p.avaliar(`(() => {
      const win = document.createElement('div');
      win.className = 'win';
      Object.assign(win.style, { position: 'absolute', left: '300px', top: '-20px', width: '400px', height: '300px', zIndex: '5' });
      const e = __lumeridePaginas.criar();
      e.src = ${JSON.stringify(base + '/cor/ff0000')};
      win.appendChild(e);
      document.getElementById('stage').appendChild(win);
      window.__topo = win;
      return true;
    })()`);
    const barra = await retangulo('document.getElementById("topnav")');
    await esperarQue(() => p.avaliar('document.querySelector("#stage lr-pagina").getWebContentsId() != null'));
    // Its screenshot stands in the stage; the bar's rows show the bar.
    await esperarTela([[[500, 250], 'ff0000', true]]);
    await esperarTela([[[500, barra.b - 6], 'ff0000', false], [[500, barra.b - 2], 'ff0000', false]], 3000);

    // Back inside the stage, with a message that ignores the pointer over it.
    await p.avaliar(`__topo.style.top = '200px'`);
    const msg = await p.avaliar(`(() => {
      const m = document.createElement('div');
      m.textContent = 'Texto restaurado ao clipboard';
      Object.assign(m.style, { position: 'fixed', left: '420px', top: '330px', zIndex: '950', pointerEvents: 'none',
        background: '#0000ff', color: '#fff', padding: '8px 14px' });
      document.body.appendChild(m);
      window.__msg = m;
      const r = m.getBoundingClientRect();
      return [r.left + 4, r.top + 4];
    })()`);
    await esperarTela([[msg, '0000ff', true], [[320, 480], 'ff0000', true]]);
    await p.avaliar('__msg.remove(); __topo.remove()');
  });

  // The interface never leaves its own origin: an attempt to (a script, a
  // form or a link to an outside address, or only its fragment) leaves its
  // document as it was, and with it the pages its elements placed.
  test('uma navegacao que a interface recusa deixa as paginas vivas sobre seus elementos', async () => {
    await p.avaliar(`(() => { const [win, e] = ${janelaComPagina('00ff00')}; window.__fica = { win, e }; return true; })()`);
    const id = await esperarQue(() => p.avaliar('__fica.e.getWebContentsId()'));
    const r = await retangulo('__fica.e');
    const centro = [r.l + r.w / 2, r.t + r.h / 2];
    await esperarTela([[centro, '00ff00', true]]);
    await p.cdp('Page.enable');
    const { frameTree } = await p.cdp('Page.getFrameTree');
    const FORA = 'https://example.invalid/';
    const TENTATIVAS = [
      ['um script', `location.href = '${FORA}'`, '0000ff'],
      ['um formulario', `(() => { const f = document.createElement('form'); f.action = '${FORA}f'; document.body.appendChild(f);
        f.submit(); f.remove(); })()`, 'ffff00'],
      ['um link', `(() => { const a = document.createElement('a'); a.href = '${FORA}l'; document.body.appendChild(a);
        a.click(); a.remove(); })()`, 'ff00ff'],
      ['o fragmento', `location.hash = 'x'`, '00ffff'],
    ];
    for (const [nome, js, cor] of TENTATIVAS) {
      // Tried and settled once the interface's frame stops loading.
      let parou = false;
      const parar = p.ouvir((m) => {
        if (m.method === 'Page.frameStoppedLoading' && m.params.frameId === frameTree.frame.id) parou = true;
      });
      await p.avaliar(js + '; true');
      await esperarQue(() => parou);
      parar();
      assert.equal(await p.avaliar('location.origin + location.pathname'), 'lumeride://localhost/index.html', nome);
      assert.deepEqual(await p.chamar('pagina_focar', { id }), { ok: true, valor: null }, nome);
      // Still the element's live page: it answers, and what it shows changes on screen.
      assert.equal(await p.avaliar(`__fica.e.executeJavaScript('document.body.style.background = "#${cor}"; 1 + 1')`), 2, nome);
      await esperarTela([[centro, cor, true]]);
    }
    await p.avaliar(`history.replaceState(null, '', location.pathname); __fica.win.remove(); true`);
    await esperarQue(async () => (await p.chamar('pagina_focar', { id })).valor === `pagina ${id} nao existe`);
  });

  test('em repouso nao pede quadros nem pergunta nada as paginas; o que uma pagina muda chega; uma janela movida acorda-o e a pagina segue no mesmo quadro', async () => {
    await p.avaliar(`(() => {
      window.__rep = [];
      [['20px', 'ff0000'], ['640px', '00ff00']].forEach(([left, cor], i) => {
        const win = document.createElement('div');
        win.className = 'win';
        Object.assign(win.style, { position: 'fixed', left, top: '120px', width: '400px', height: '300px', zIndex: String(5 + i) });
        const e = __lumeridePaginas.criar();
        e.src = ${JSON.stringify(base + '/cor/')} + cor;
        win.appendChild(e);
        document.body.appendChild(win);
        __rep.push({ win, e });
      });
      // Every animation frame asked for, and the pages' commands.
      window.__conta = { quadros: 0, eval: 0, print: 0, ticks: 0 };
      // The screenshot timer's turns, which find nothing new to capture at rest.
      for (const { e } of __rep) {
        const printar = e._printar;
        e._printar = function () { __conta.ticks++; return printar.apply(this, arguments); };
      }
      __rep.raf = window.requestAnimationFrame;
      window.requestAnimationFrame = (f) => { __conta.quadros++; return __rep.raf.call(window, f); };
      __rep.ipc = __lumerideIpc.invoke;
      __lumerideIpc.invoke = function (cmd) {
        if (cmd === 'pagina_eval') __conta.eval++;
        if (cmd === 'pagina_print') __conta.print++;
        return __rep.ipc.apply(this, arguments);
      };
      return true;
    })()`);
    try {
      await repousoEMovimento();
    } finally {
      await p.avaliar(`(() => { window.requestAnimationFrame = __rep.raf; __lumerideIpc.invoke = __rep.ipc;
        for (const { win } of __rep) win.remove(); return true; })()`);
    }
  });

  async function repousoEMovimento() {
    await esperarQue(() => p.avaliar('__rep.every(({ e }) => e._visivel === true)'));
    const dentro = async (i) => { const r = await retangulo(`__rep[${i}].e`); return [r.l + r.w / 2, r.t + r.h / 2]; };
    await esperarTela([[await dentro(0), 'ff0000', true], [await dentro(1), '00ff00', true]]);

    // At rest: a second without frames, then two turns of the screenshot
    // timer (and so of the probe's) go by: no frame, and nothing asked of a
    // page that has neither rendered nor changed.
    const quadros = () => p.avaliar('__conta.quadros');
    await esperarQue(async () => { const a = await quadros(); await esperar(1000); return (await quadros()) === a; }, 20000);
    await esperarQue(() => p.avaliar('__rep.every(({ e }) => e._pintou === false && e._sondado === e.mudancas)'), 20000);
    const emRepouso = await p.avaliar('(__conta.eval = 0, __conta.print = 0, __conta.quadros = 0, __conta.ticks = 0)');
    await esperarQue(() => p.avaliar('__conta.ticks >= 4'), 20000);
    assert.deepEqual(await p.avaliar('[__conta.quadros, __conta.eval, __conta.print]'), [emRepouso, 0, 0], 'quadros, sondas e capturas em repouso');

    // What a page does reaches the element at the next turn: an in-page
    // address (the engine tells it), an icon added (the page's watcher tells
    // it), and a new look (its render tells it) in the screenshot.
    await p.avaliar(`(() => { window.__vistos = []; window.__e = __rep[1].e;
      for (const t of ['did-navigate-in-page', 'page-favicon-updated']) __e.addEventListener(t, () => __vistos.push(t));
      return true; })()`);
    await p.avaliar(`__e.executeJavaScript("history.pushState(null, '', '#/x'), true")`);
    await esperarQue(() => p.avaliar(`__vistos.includes('did-navigate-in-page') && __e.src.endsWith('#/x')`));
    await p.avaliar(`__e.executeJavaScript("const l = document.createElement('link'); l.rel = 'icon'; l.href = '/i.png'; document.head.appendChild(l), true")`);
    await esperarQue(() => p.avaliar(`__vistos.includes('page-favicon-updated')`));
    await p.avaliar(`__e.executeJavaScript("document.body.style.background = '#0000ff', true")`);
    await esperarQue(async () => { const c = await corDoFundo(); return c && perto(c, RGB('0000ff')); });

    // Moved: placed in the first frame after the move, on screen there, and
    // at rest again afterwards.
    const colocada = await p.avaliar(`new Promise((res) => {
      __rep[0].win.style.top = '460px';
      requestAnimationFrame(() => setTimeout(() => res(__rep[0].e._estado), 0));
    })`);
    const r = await retangulo('__rep[0].e');
    assert.equal(colocada.split(',').slice(0, 2).join(','), `${r.l.toFixed(2)},${r.t.toFixed(2)}`);
    await esperarTela([[[r.l + r.w / 2, r.t + r.h / 2], 'ff0000', true]]);
    assert.ok((await quadros()) > 0);
    await esperarQue(async () => { const a = await quadros(); await esperar(1000); return (await quadros()) === a; }, 20000);
  }

  test('pedidos de janela nova: aba da janela que mostra a pagina, senao janela nova', async () => {
    // A page that opens ALVO once on each click of the user's.
    const ALVO = 'https://example.invalid/a';
    await p.importar('__e', 'nucleo/estado.js');
    await p.importar('__h', 'lancador/host.js');
    await p.avaliar(`(() => {
      window.__pedidos = [];
      const win = document.createElement('div');
      Object.assign(win.style, { position: 'fixed', left: '0px', top: '40px', width: '300px', height: '200px' });
      const e = __lumeridePaginas.criar();
      e.src = ${JSON.stringify(`${base}/abre?u=${encodeURIComponent(ALVO)}`)};
      win.appendChild(e);
      document.body.appendChild(win);
      window.__nova = { win, e, g: { win, tabs: [{ wv: e }], cur: 0, openExternalTab: (u) => __pedidos.push(['aba', u]) } };
      __e.estado.GROUPS.push(__nova.g);
      __nova.openWeb = __h.HOST_API.openWeb;
      __h.HOST_API.openWeb = (u, t) => __pedidos.push(['janela', u, t]);
    })()`);
    await esperarQue(() => p.avaliar('__nova.e.getWebContentsId()'));
    const CASOS = [
      ['a janela mostra a pagina', ['aba', `${ALVO}?c=1&i=0`]],
      ['nenhuma janela a mostra', ['janela', `${ALVO}?c=2&i=0`, 'example.invalid']],
    ];
    for (const [nome, esperado] of CASOS) {
      if (esperado[0] === 'janela') await p.avaliar('__e.estado.GROUPS.splice(__e.estado.GROUPS.indexOf(__nova.g), 1)');
      const r = await retangulo('__nova.e');
      const centro = [r.l + r.w / 2, r.t + r.h / 2];
      await esperarTela([[centro, '0080ff', true]]);
      execFileSync('xdotool', ['mousemove', ...centro.map((v) => String(Math.round(v))), 'click', '1'], { env: { DISPLAY: x.display } });
      assert.deepEqual(await esperarQue(() => p.avaliar('__pedidos.shift()')), esperado, nome);
    }
    await p.avaliar('__nova.win.remove(); __h.HOST_API.openWeb = __nova.openWeb');
  });
});

// A site window's tab in the interface, with its page element and the
// inspector of the window; its page loaded.
async function abaComPagina(url) {
  await p.importar('__ir', 'inspetor/registro.js');
  await p.avaliar(`(() => {
    const win = document.createElement('div');
    win.className = 'win';
    Object.assign(win.style, { position: 'fixed', left: '300px', top: '260px', width: '800px', height: '400px', zIndex: '5' });
    const view = document.createElement('view');
    view.className = 'on';
    win.appendChild(view);
    const e = __lumeridePaginas.criar();
    e.className = 'site-webview';
    e.addEventListener('dom-ready', () => { __insp.pronto = true; });
    e.src = ${JSON.stringify(url)};
    view.appendChild(e);
    document.body.appendChild(win);
    const tab = { view, wv: e };
    window.__insp = { win, view, e, tab, imgs: document.images.length, pronto: false,
      g: __ir.inspetorDaJanela({ id: 'w-insp', win, tabs: [tab], cur: 0, mount() {} }) };
  })()`);
  await esperarQue(() => p.avaliar('__insp.pronto'));
}

describe('o painel do inspetor', () => {
  test('mostra como texto os atributos com marcacao da pagina, sem injetar nada', async () => {
    await abaComPagina(base + '/csp');
    const v = await retangulo('__insp.view');
    const pagina = [v.l + v.w * 0.25, v.t + v.h / 2];
    const painel = [v.l + v.w * 0.8, v.t + v.h / 2];
    await esperarTela([[pagina, 'ffffff', true], [painel, 'ffffff', true]]);

    assert.equal(await p.avaliar('__insp.g.openInspector(__insp.tab, null, "elements").then(() => __insp.tab.inspectorOpen)'), true);
    const valores = await p.avaliar(`Array.from(document.querySelectorAll('.inspector-value'), (n) => n.textContent)`);
    assert.ok(valores.includes('="<img src=x onerror=alert(1)>"'), JSON.stringify(valores));
    assert.deepEqual(await p.avaliar(`[document.images.length - __insp.imgs, document.querySelectorAll('[onerror]').length]`), [0, 0]);

    // The page keeps the left 55% of the view, the panel the rest.
    const e = await retangulo('__insp.e');
    assert.ok(Math.abs(e.w / v.w - 0.55) < 0.01, JSON.stringify({ e, v }));
    await esperarTela([[pagina, 'ffffff', true], [painel, 'ffffff', false]]);

    await p.avaliar('__insp.g.closeInspector(__insp.tab)');
    assert.equal(await p.avaliar('__insp.view.classList.contains("inspector-open")'), false);
    await esperarTela([[painel, 'ffffff', true]]);

    assert.deepEqual(registros('inspector-dom-carregado').map((l) => [l.win, l.root]), [['w-insp', '#document']]);
    assert.deepEqual(errosDaInterface(p.log()), []);
    await p.avaliar('__insp.win.remove()');
  });

  // The DevTools front end that carries the protocol calls fetches the
  // document itself as it starts, which gives every node a new id: the ids
  // of the tree shown first are then unknown to the page. The document is
  // fetched once more here, after the tree is shown, as the front end may.
  test('selecionar um no mostra seus estilos, na primeira abertura', async () => {
    await abaComPagina(base + '/cor/123456');
    await p.avaliar('__insp.g.openInspector(__insp.tab, null, "elements")');
    await p.avaliar('lumeride.inspectDocument(__insp.e.getWebContentsId()).then((d) => !!d.root)');
    await p.avaliar(`Array.from(document.querySelectorAll('.inspector-node-label')).find((n) => n.textContent === 'body').click()`);
    const linhas = () => p.avaliar(`Array.from(document.querySelectorAll('.inspector-styles > :not(.inspector-section-title)'),
      (n) => n.textContent)`);
    try {
      await esperarQue(async () => (await linhas()).includes('background-colorrgb(18, 52, 86)'), 5000)
        .catch(async () => { throw new Error('estilos: ' + JSON.stringify(await linhas())); });
    } finally {
      await p.avaliar('__insp.win.remove()');
    }
  });
});
