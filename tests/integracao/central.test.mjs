// The central overlay in the real program under Xvfb, opened from the ring
// logo: the panel's groups and actions, the cards of the viewport's
// windows, the viewport buttons, Escape; no native page shows through it or
// through the lock; each action of the panel doing its work, up to the
// restart and the end of the program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import { servidorWeb } from './servidor_http.mjs';
import {
  CENTRAL_ABERTA, CENTRAL_FECHADA, abrirCentral, acionarCentral, ate, caixa, camera, clicar, clicarEm, dialogosX, digitar,
  encerrar, esperarTela, hubGravador, programaComLayout, registros, seletorJanela as sel, tecla,
} from './janelas_comum.mjs';

let x, hub, web, p;

const MAGENTA = 'ff00ff';
const TEXTO_LONGO = '<b>negrito</b>' + 'x'.repeat(1000);
const LAYOUT = () => ({
  pages: [
    {
      name: 'Casa', cam: { x: 640, y: 382 },
      windows: [
        { id: 'w-site', x: 600, y: 60, w: 400, h: 300, t: 'Sitio', u: `${web.url}/cor/${MAGENTA}` },
        { id: 'n-longa', kind: 'note', t: '<img src=x onerror="window.__xss=1">', text: TEXTO_LONGO, color: '#a8e6cf', x: 60, y: 60, w: 280, h: 220 },
        { id: 'n-vazia', kind: 'note', text: '', x: 60, y: 320, w: 280, h: 220 },
        { id: 'n-longe', kind: 'note', text: 'longe', x: 2600, y: 1600, w: 280, h: 220 },
      ],
    },
    { name: 'Escritorio', cam: { x: 0, y: 0 }, windows: [] },
  ],
  active: 0,
  t: 1000,
});

before(async () => {
  x = await iniciarXvfb();
  // Reached under a long path, as behind a proxy: an address too long for a field.
  hub = await hubGravador({ prefixo: '/casa-da-familia/painel-da-sala-de-estar/servicos-compartilhados/lumeride-hub' });
  web = await servidorWeb();
  p = await programaComLayout(x.display, LAYOUT(), hub);
  // World (0, 0) at the stage's top-left corner, at zoom 1.
  await camera(p, 1, [0, 0], [0, 0]);
  await p.importar('__c', 'carga/carga.js');
});
after(() => encerrar({ p, hub, web, x }));

const ABERTA = CENTRAL_ABERTA;
const FECHADA = CENTRAL_FECHADA;
const abrir = (logo) => abrirCentral(p, logo);
const acionar = (id) => acionarCentral(p, id);

// A transient notice with this text is shown.
const aviso = (comeco) => p.avaliar(`[...document.body.children].some((d) => !d.id && !d.className &&
  d.textContent.startsWith(${JSON.stringify(comeco)}))`);

const dentro = (seletor, expr) => p.avaliar(`[...document.querySelectorAll(${JSON.stringify('#lr-central ' + seletor)})].map((e) => ${expr})`);

describe('the overlay', () => {
  let centro;
  test("the site's page shows before anything covers it", async () => {
    const v = await caixa(p, `${sel('w-site')} view.on`);
    centro = [v.cx, v.cy];
    await esperarTela(x.display, [[centro, MAGENTA, true]], 30000);
  });

  test('the logo opens it: title, viewports, the cards, the four groups with the 17 actions of the panel', async () => {
    const n0 = p.log().length;
    await abrir();
    assert.deepEqual(await p.avaliar(`(() => { const o = document.getElementById('lr-central');
      return [o.getAttribute('role'), o.getAttribute('aria-label'), !!document.getElementById('lr-central-css')]; })()`),
    ['dialog', 'Central do Lumeride', true]);
    assert.deepEqual(await dentro('.lrc-titulo, .lrc-sub', 'e.textContent'), ['Lumeride', 'viewport Casa']);
    assert.deepEqual(await dentro('.lrc-vp', '[e.textContent, e.classList.contains("on")]'), [['Casa', true], ['Escritorio', false]]);
    assert.deepEqual(await dentro('h3', 'e.textContent'), ['Janelas abertas', 'Criar', 'Apps', 'Aparelhos', 'Sistema']);
    const acoes = await dentro('.lrc-acao', '[e.dataset.acao, e.textContent]');
    assert.deepEqual(acoes, [
      ['navegador', '◰Nova janela'], ['nota', '✎Nova nota'], ['terminal', '❯_Terminal'], ['foto', '◉Foto / scan'],
      ['nativo', '▣Janela nativa'], ['aplicacoes', '▦Aplicações'], ['loja', '🛍Loja'], ['tarefas', '≡Tarefas'],
      ['ajustes', '⚙Configurações'], ['copias', '⧉Histórico de cópias'], ['parear', '⇄Parear dispositivo'],
      ['hub', '⌂Conectar a um hub'], ['armazenamento', '⛁Este PC como armazenamento'], ['debug', '⌖Debug xy'],
      ['bloquear', '⊘Bloquear'], ['reiniciar', '↻Reiniciar'], ['fechar', '⏻Fechar'],
    ]);
    // The icon's gradient runs to the colour darkened by 0.62.
    assert.match(await p.avaliar('getComputedStyle(document.querySelector("#lr-central [data-acao=nota] .lrc-icone")).backgroundImage'),
      /linear-gradient\(160deg, rgb\(217, 164, 0\), rgb\(135, 102, 0\)\)/);

    // Cards in window order; titles and note texts are text, the long note cut at 400.
    const cartoes = await dentro('.lrc-cartao', `({ titulo: e.querySelector('.lrc-legenda span').textContent,
      nota: e.querySelector('.lrc-nota') && e.querySelector('.lrc-nota').textContent,
      cor: e.querySelector('.lrc-nota') && e.querySelector('.lrc-nota').style.backgroundColor,
      inicial: e.querySelector('.lrc-inicial') && e.querySelector('.lrc-inicial').textContent,
      elementos: e.querySelectorAll('.lrc-nota *, .lrc-legenda span *').length, x: !!e.querySelector('.lrc-x') })`);
    assert.deepEqual(cartoes.map((c) => c.titulo), ['cor-ff00ff', '<img src=x onerror="window.__xss=1">', 'Nota', 'Nota']);
    assert.equal(cartoes[0].nota, null);
    assert.ok(['C', null].includes(cartoes[0].inicial), JSON.stringify(cartoes[0]));
    assert.equal(cartoes[1].nota, TEXTO_LONGO.slice(0, 400));
    assert.equal(cartoes[1].cor, 'rgb(168, 230, 207)');
    assert.deepEqual([cartoes[2].nota, cartoes[2].cor], ['', 'rgb(255, 230, 109)']);
    assert.ok(cartoes.every((c) => c.elementos === 0 && c.x));
    assert.equal(await p.avaliar('window.__xss'), undefined);

    const [r] = registros(p, 'central', n0);
    assert.deepEqual([r.aberta, r.janelas], [true, 4]);
  });

  test('while it is shown no page shows; closed, the page shows again', async () => {
    await esperarTela(x.display, [[centro, MAGENTA, false]]);
    await tecla(p, 'Escape');
    await p.esperarQue(FECHADA, 10000);
    await esperarTela(x.display, [[centro, MAGENTA, true]]);
  });

  test('a second click on the logo closes it with its animation; both clicks are logged', async () => {
    const n0 = p.log().length;
    await abrir();
    await clicarEm(p, '#logo');
    await p.esperarQue('document.querySelector("#lr-central.sai")', 5000);
    await p.esperarQue(FECHADA, 5000);
    await ate(() => registros(p, 'central', n0).length === 2, 10000, () => 'dois registros ' + JSON.stringify(p.log().slice(n0)));
    assert.deepEqual(registros(p, 'central', n0).map((r) => r.aberta), [true, false]);
  });

  test('a click on the background closes it; a click on the title does not', async () => {
    await abrir();
    await clicarEm(p, '#lr-central .lrc-titulo');
    assert.ok(await p.avaliar(ABERTA));
    const h = await caixa(p, '#lr-central .lrc-grupos');
    await clicar(p, h.r - 3, h.b + 12);
    await p.esperarQue(FECHADA, 10000);
  });

  test('the lock hides every page until clicked, then the page shows again', async () => {
    await acionar('bloquear');
    assert.equal(await p.avaliar('document.getElementById("lock").hidden'), false);
    await esperarTela(x.display, [[centro, MAGENTA, false]]);
    await clicarEm(p, '#lock');
    await p.esperarQue('document.getElementById("lock").hidden', 5000);
    await esperarTela(x.display, [[centro, MAGENTA, true]]);
  });

  test('a card opens its window: the viewport is centred on it and it comes to the front', async () => {
    await abrir();
    const i = (await dentro('.lrc-cartao', 'e.textContent')).findIndex((t) => t.startsWith('longe'));
    assert.ok(i >= 0);
    await clicarEm(p, `#lr-central .lrc-cartao:nth-child(${i + 1})`);
    await p.esperarQue(FECHADA, 10000);
    await p.esperarQue(`__e.estado.activeWin === document.querySelector('${sel('n-longe')}')`, 5000);
    const w = await caixa(p, sel('n-longe'));
    const s = await caixa(p, '#stage');
    assert.ok(Math.abs(w.cx - s.cx) < 2 && Math.abs(w.cy - s.cy) < 2, JSON.stringify({ w, s }));
  });

  test("a card's ✕ closes its window and takes the card away; the overlay stays", async () => {
    await abrir();
    const antes = await dentro('.lrc-cartao', 'e.textContent');
    const i = antes.findIndex((t) => t === 'Nota✕');
    assert.ok(i >= 0, JSON.stringify(antes));
    await clicarEm(p, `#lr-central .lrc-cartao:nth-child(${i + 1}) .lrc-x`);
    await p.esperarQue(`!document.querySelector('${sel('n-vazia')}')`, 10000);
    assert.deepEqual(hub.corpos('/note-del').map((c) => c.wid), ['n-vazia']);
    assert.equal((await dentro('.lrc-cartao', 'e.textContent')).length, antes.length - 1);
    assert.ok(await p.avaliar(ABERTA));
    await tecla(p, 'Escape');
    await p.esperarQue(FECHADA, 10000);
  });

  test('a viewport button switches to it; with no window the cards give way to a text', async () => {
    await abrir();
    await clicarEm(p, '#lr-central .lrc-vp:not(.on)');
    await p.esperarQue(FECHADA, 10000);
    await p.esperarQue('__e.estado.activeIdx === 1', 5000);
    await abrir();
    assert.deepEqual(await dentro('.lrc-sub, .lrc-vazio, .lrc-cartao', 'e.textContent'),
      ['viewport Escritorio', 'Nenhuma janela neste viewport.']);
    await clicarEm(p, '#lr-central .lrc-vp:not(.on)');
    await p.esperarQue('__e.estado.activeIdx === 0', 5000);
  });

  test('options given directly: one viewport gives no buttons; covers of a picture, of an initial, of "?"', async () => {
    const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=';
    await p.avaliar(`(LumerideCentral.abrir({ viewports: [{ nome: 'Só', ativa: true }], aoViewport() {},
      janelas: [{ id: 'a', titulo: 'imagem', img: ${JSON.stringify(PIXEL + '#"a"')}, icone: '${web.url}/nao-ha.ico' },
        { id: 'b', titulo: '  ébano' }, { id: 'c', titulo: '   ' }] }), true)`);
    assert.equal(await p.avaliar('document.querySelector("#lr-central .lrc-vps")'), null);
    // The cards come after the overlay's first frame.
    await p.esperarQue('document.querySelectorAll("#lr-central .lrc-cartao").length === 3', 5000);
    assert.deepEqual(await dentro('.lrc-capa', '[e.style.backgroundImage, e.textContent]'),
      [[`url("${PIXEL}#%22a%22")`, ''], ['', 'É'], ['', '?']]);
    // The favicon that does not load is taken away; no close button without aoFecharJanela.
    await p.esperarQue('!document.querySelector("#lr-central .lrc-legenda img")', 10000);
    assert.equal(await p.avaliar('document.querySelector("#lr-central .lrc-x")'), null);
    // Without a device named, the hub's web view is meant: it has no lock.
    assert.ok(!(await dentro('.lrc-acao', 'e.dataset.acao')).includes('bloquear'));
    await p.avaliar('LumerideCentral.fechar(true), true');
    assert.ok(await p.avaliar(FECHADA));
  });
});

describe('a card picked by the user', () => {
  // The cards follow the windows in the page, in order.
  const indice = (wid) => p.avaliar(`__e.estado.GROUPS.filter((g) => g.win.isConnected).findIndex((g) => g.id === '${wid}')`);
  const cartao = async (wid) => `#lr-central .lrc-cartao:nth-child(${(await indice(wid)) + 1})`;
  const aneis = async () => {
    const on = await dentro('.lrc-cartao', "e.classList.contains('on')");
    const ids = await p.avaliar('__e.estado.GROUPS.filter((g) => g.win.isConnected).map((g) => g.id)');
    return ids.filter((id, i) => on[i]);
  };

  test('in window mode a minimised window keeps no ring, and its card restores it, page shown', async () => {
    await p.importar('__j', 'modo/janelas.js');
    await p.avaliar("(__j.JANELAS.aplicar('janelas'), true)");
    await p.esperarQue('document.body.classList.contains("janelas")');
    await clicarEm(p, `${sel('w-site')} .btns .mnbtn`);
    await p.esperarQue(`document.querySelector('${sel('w-site')}').classList.contains('jmin')`, 5000);
    await abrir('#tlogo');
    const antes = await aneis();
    assert.ok(!antes.includes('w-site') && antes.length <= 1, JSON.stringify(antes));
    await clicarEm(p, await cartao('w-site'));
    await p.esperarQue(FECHADA, 10000);
    await p.esperarQue(`(() => { const c = document.querySelector('${sel('w-site')}').classList;
      return !c.contains('jmin') && c.contains('jativa'); })()`, 5000);
    const v = await caixa(p, `${sel('w-site')} view.on`);
    await esperarTela(x.display, [[[v.cx, v.cy], MAGENTA, true]]);
    await abrir('#tlogo');
    assert.deepEqual(await aneis(), ['w-site']);
    await tecla(p, 'Escape');
    await p.esperarQue(FECHADA, 10000);
    await p.avaliar("(__j.JANELAS.aplicar('plano'), true)");
    await p.esperarQue('!document.body.classList.contains("janelas")');
  });

  test('with the budget full the picked window loads its page at once', async () => {
    // The site window live in view; beside it, also in view, one left without a page by the budget.
    await camera(p, 1, [0, 0], [0, 0]);
    await p.esperarQue(`(() => { const t = __c.curTab(__e.estado.GROUPS.find((g) => g.id === 'w-site'));
      return !!t.wv && !t.loading; })()`, 20000);
    await p.avaliar(`(__e.estado.MOSAIC.viewport = { maxLive: 1, maxLoading: 2, dwellMs: 100 }, true)`);
    await p.importar('__f', 'janelas/fabrica.js');
    await p.avaliar(`(__f.makeWin({ id: 'w-outro', x: 1020, y: 380, w: 240, h: 200, t: 'Outro', u: '${web.url}/cor/00ff00' },
      { lazy: true }), __m.applyCam(), true)`);
    const n0 = p.log().length;
    await ate(() => registros(p, 'orcamento-cheio', n0).length > 0, 10000, 'orcamento-cheio');
    assert.equal(await p.avaliar(`!!__c.curTab(__e.estado.GROUPS.find((g) => g.id === 'w-outro')).wv`), false);

    await abrir();
    await clicarEm(p, await cartao('w-outro'));
    await p.esperarQue(FECHADA, 10000);
    await ate(() => registros(p, 'wv-carregou', n0).some((r) => r.win === 'w-outro'), 15000, 'w-outro carregou');
    assert.equal(registros(p, 'wv-mount', n0).find((r) => r.win === 'w-outro').reason, 'escolhida');
    const v = await caixa(p, `${sel('w-outro')} view.on`);
    await esperarTela(x.display, [[[v.cx, v.cy], '00ff00', true]]);
    await p.avaliar(`(__e.estado.MOSAIC.viewport = {}, __e.estado.GROUPS.find((g) => g.id === 'w-outro').fechar(), true)`);
    await p.esperarQue(`!document.querySelector('${sel('w-outro')}')`, 10000);
  });
});

describe('a card after a tab closes', () => {
  test("shows the window's tab now current, its title and its page, not the closed one's", async () => {
    const VERDE = '00ff00';
    const AZUL = '0000ff';
    const g = "__e.estado.GROUPS.find((x) => x.id === 'w-abas')";
    const carregada = (i) => `(() => { const t = ${g}.tabs[${i}]; return !!t && !!t.wv && !t.loading; })()`;
    await camera(p, 1, [0, 0], [0, 0]);
    await p.avaliar(`(__f.makeWin({ id: 'w-abas', x: 100, y: 380, w: 400, h: 300, t: 'Abas',
      tabs: [{ t: 'verde', u: '${web.url}/cor/${VERDE}' }, { t: 'azul', u: '${web.url}/cor/${AZUL}' }], cur: 0 }), true)`);
    await p.esperarQue(carregada(0), 20000);
    const n0 = p.log().length;
    await clicarEm(p, `${sel('w-abas')} .tab:nth-child(2)`);
    await p.esperarQue(carregada(1), 20000);
    // The window's screenshot is the blue tab's, taken after its load; the
    // green one's page stays live behind it.
    await ate(() => {
      const l = p.log().slice(n0);
      const carregou = l.findIndex((r) => r.ev === 'wv-carregou' && r.win === 'w-abas' && r.url.includes(AZUL));
      return carregou >= 0 && l.slice(carregou).some((r) => r.ev === 'captura' && r.win === 'w-abas');
    }, 20000, 'o print da aba azul');
    assert.ok(await p.avaliar(carregada(0)));
    await p.avaliar(`(window.__printAzul = __c.SHOTS.get('w-abas'), true)`);

    await clicarEm(p, `${sel('w-abas')} .tab:nth-child(2) .x`);
    await p.esperarQue(`${g}.tabs.length === 1`, 10000);
    // A new screenshot, of the tab shown now, well before the next periodic round.
    await p.esperarQue(`__c.SHOTS.get('w-abas') && __c.SHOTS.get('w-abas') !== window.__printAzul`, 10000);
    await abrir();
    const i = await p.avaliar(`__e.estado.GROUPS.filter((x) => x.win.isConnected).findIndex((x) => x.id === 'w-abas')`);
    const cartao = `#lr-central .lrc-cartao:nth-child(${i + 1})`;
    assert.equal(await p.avaliar(`document.querySelector('${cartao} .lrc-legenda span').textContent`), 'cor-' + VERDE);
    await p.avaliar(`(document.querySelector('${cartao}').scrollIntoView({ inline: 'start' }), true)`);
    await p.avaliar('new Promise((r) => requestAnimationFrame(() => r(true)))');
    const c = await caixa(p, `${cartao} .lrc-capa`);
    await esperarTela(x.display, [[[c.cx, c.cy], VERDE, true]]);
    await tecla(p, 'Escape');
    await p.esperarQue(FECHADA, 10000);
    await p.avaliar(`(${g}.remover(true), true)`);
    await p.esperarQue(`!document.querySelector('${sel('w-abas')}')`, 10000);
  });
});

describe('a viewport of many windows', () => {
  const N = 1500;
  test('the overlay is drawn with its first card only; the rest follow over later frames, all of them', async () => {
    await abrir();
    await clicarEm(p, '#lr-central .lrc-vp:not(.on)');
    await p.esperarQue('__e.estado.activeIdx === 1', 5000);
    await p.avaliar(`(() => { for (let i = 0; i < ${N}; i++) {
      __f.makeWin({ id: 'n-muitas-' + i, kind: 'note', text: 'nota ' + i + ' '.repeat(i % 7) + 'x'.repeat(300),
        x: 3000 + (i % 40) * 300, y: 3000 + Math.floor(i / 40) * 260, w: 280, h: 220 }, { lazy: true });
    } return true; })()`);
    // What each frame from the one after the press shows: the overlay, and how many cards it holds.
    await p.avaliar(`(() => {
      window.__quadros = [];
      const ver = () => {
        const ov = document.getElementById('lr-central');
        const r = ov && ov.getBoundingClientRect();
        // Where the first action lies in the overlay's own layout (the opening animation scales it).
        let acao = ov && ov.querySelector('.lrc-acao'), y = 0;
        for (; acao && acao !== ov; acao = acao.offsetParent) y += acao.offsetTop;
        __quadros.push({ mostrada: !!ov && r.width > 0 && getComputedStyle(ov).visibility === 'visible',
          cartoes: ov ? ov.querySelectorAll('.lrc-cartao').length : -1, acao: y });
        if (!ov || __quadros.at(-1).cartoes < ${N}) requestAnimationFrame(ver);
      };
      // And what tasks run between the card-making ones see: on a busy machine a frame may come
      // only after every slice ran, while other tasks still run between them.
      window.__tarefas = [];
      const canal = new MessageChannel();
      canal.port1.onmessage = () => {
        const ov = document.getElementById('lr-central');
        const n = ov ? ov.querySelectorAll('.lrc-cartao').length : -1;
        __tarefas.push(n);
        if (n < ${N}) canal.port2.postMessage(0); else canal.port1.close();
      };
      document.getElementById('logo').addEventListener('click', () => {
        requestAnimationFrame(ver);
        canal.port2.postMessage(0);
      }, { once: true });
      return true; })()`);
    await abrir();
    await p.esperarQue(`__quadros.length > 0 && __quadros.at(-1).cartoes === ${N}`, 30000);
    const quadros = await p.avaliar('__quadros');
    // Only the first card comes with it (the row has its height at once).
    assert.deepEqual([quadros[0].mostrada, quadros[0].cartoes], [true, 1], JSON.stringify(quadros.slice(0, 5)));
    assert.ok(quadros.every((q) => q.mostrada));
    // The actions stand still while the cards come in, past the row's width.
    assert.ok(quadros[0].acao > 0);
    assert.deepEqual([...new Set(quadros.map((q) => q.acao))], [quadros[0].acao], JSON.stringify(quadros.slice(0, 5)));
    // Made a slice at a time: other tasks ran while cards were still coming.
    const tarefas = await p.avaliar('__tarefas');
    assert.ok(tarefas.some((n) => n > 1 && n < N), JSON.stringify(tarefas.slice(0, 50)));
    assert.equal(await dentro('.lrc-cartao:last-child .lrc-nota', 'e.textContent.slice(0, 9)').then((v) => v[0]), 'nota 1499');
    await clicarEm(p, '#lr-central .lrc-vp:not(.on)');
    await p.esperarQue('__e.estado.activeIdx === 0', 5000);
  });
});

describe('the actions of the panel', () => {
  test('aplicacoes shows the launcher', async () => {
    await acionar('aplicacoes');
    await p.esperarQue('!document.getElementById("launcher").hidden', 5000);
    await clicarEm(p, '#launcher-close');
    await p.esperarQue('document.getElementById("launcher").hidden', 5000);
  });

  test('nota makes a new note', async () => {
    const antes = await p.avaliar('__e.estado.GROUPS.length');
    await acionar('nota');
    await p.esperarQue(`__e.estado.GROUPS.length === ${antes + 1} && __e.estado.GROUPS[${antes}].tipo === 'nota'`, 10000);
  });

  test('copias opens the clipboard history', async () => {
    await acionar('copias');
    await p.esperarQue('!document.getElementById("cliphist").hidden', 10000);
    await tecla(p, 'Escape');
    await p.esperarQue('document.getElementById("cliphist").hidden', 10000);
  });

  test('navegador, terminal, tarefas, ajustes, nativo and loja open the hub catalogue item of that id', async () => {
    const ids = ['navegador', 'terminal', 'tarefas', 'ajustes', 'nativo', 'loja'];
    const antes = hub.corpos('/abrir').length;
    for (const id of ids) {
      await acionar(id);
      await ate(() => hub.corpos('/abrir').length > antes + ids.indexOf(id), 10000, '/abrir ' + id);
    }
    const pedidos = hub.corpos('/abrir').slice(antes);
    assert.deepEqual(pedidos.map((c) => [c.id, c.page, c.dev]), ids.map((id) => [id, 'Casa', 'local']));
  });

  test('debug turns the badges on and off', async () => {
    await acionar('debug');
    await p.esperarQue('document.querySelector("#stage .dbg")', 5000);
    await acionar('debug');
    await p.esperarQue('!document.querySelector("#stage .dbg")', 5000);
  });

  test('parear opens a site window on the hub at /parear', async () => {
    await acionar('parear');
    await p.esperarQue(`[...document.querySelectorAll('.win')].some((w) => w.dataset.u === ${JSON.stringify(hub.url + '/parear')})`, 10000);
    assert.ok(await p.avaliar(`[...document.querySelectorAll('.win')].some((w) =>
      w.dataset.u === ${JSON.stringify(hub.url + '/parear')} && w.dataset.t === 'Parear dispositivo')`));
  });

  test('hub shows the current hub whole and asks for the link: empty does nothing; a link goes to pairing and its message is shown', async () => {
    hub.respostas['/pair'] = [200, { err: 'codigo vencido' }];
    await acionar('hub');
    await p.esperarQue('document.querySelector(".iover .iinp")', 10000);
    // Neither the address nor the placeholder is cut: each fits where it is shown.
    assert.deepEqual(await p.avaliar(`(() => {
      const atual = document.querySelector('.iover .idetalhe');
      const r = atual.getBoundingClientRect();
      const campo = document.querySelector('.iover .iinp');
      const s = getComputedStyle(campo);
      const medida = document.createElement('canvas').getContext('2d');
      medida.font = s.font;
      const livre = campo.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return {
        atual: atual.textContent,
        inteiro: atual.scrollWidth <= atual.clientWidth && atual.scrollHeight <= atual.clientHeight,
        naJanela: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
        placeholder: campo.placeholder,
        cabe: medida.measureText(campo.placeholder).width <= livre,
      }; })()`), {
      atual: 'hub atual: ' + hub.url, inteiro: true, naJanela: true,
      placeholder: 'link do QR (Parear dispositivo em outro aparelho)', cabe: true,
    });
    assert.ok(hub.url.length > 90, hub.url);
    await tecla(p, 'Enter');
    await p.esperarQue('!document.querySelector(".iover")', 5000);

    await acionar('hub');
    await p.esperarQue('document.querySelector(".iover .iinp")', 10000);
    await digitar(p, `${hub.url}/parear?c=abc123`);
    await tecla(p, 'Enter');
    await ate(() => aviso('codigo vencido'), 15000, 'o aviso do pareamento');
    assert.deepEqual(hub.corpos('/pair').map((c) => c.c), ['abc123']);
  });

  test('armazenamento asks first: no does nothing, yes asks the hub and shows its answer', async () => {
    const pedidos = () => hub.recebidos.filter((r) => r.url === '/pair-code').length;
    await acionar('armazenamento');
    await p.esperarQue('document.querySelector(".bool-dialog")', 10000);
    assert.deepEqual(await p.avaliar(`[...document.querySelectorAll('.bool-dialog .bool-title, .bool-dialog .bool-message, .bool-dialog .ibtn')]
      .map((e) => e.textContent)`), ['Usar este PC como armazenamento?',
      'O hub alcança só as mídias. Acesso de app ou serviço continua pedindo sua autorização em Permissões.', 'Não', 'Sim']);
    await clicarEm(p, '.bool-dialog .ibtn:not(.bool-yes)');
    await p.esperarQue('!document.querySelector(".bool-dialog")', 5000);

    await acionar('armazenamento');
    await p.esperarQue('document.querySelector(".bool-dialog")', 10000);
    await clicarEm(p, '.bool-dialog .bool-yes');
    await ate(() => aviso('o hub não deu código'), 20000, 'o aviso do conector');
    assert.equal(pedidos(), 1);
  });

  test('foto: the image chosen in the file dialog goes to the hub as a photo', async () => {
    const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    const arquivo = path.join(p.casa, 'foto.png');
    fs.writeFileSync(arquivo, PNG);
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);
    const antes = visiveis();
    await acionar('foto');
    assert.equal(await novaJanela(antes), 'Abrir imagem');
    xdotool('type', '--delay', '20', arquivo);
    xdotool('key', 'Return');
    await ate(() => hub.corpos('/photo').length === 1, 20000, 'a foto no hub');
    const [foto] = hub.corpos('/photo');
    assert.ok(foto.img.startsWith('data:image/jpeg;base64,'));
    assert.deepEqual(Buffer.from(foto.img.slice('data:image/jpeg;base64,'.length), 'base64'), PNG);
    assert.equal(foto.page, 'Casa');
  });

  const inicios = () => p.log().filter((r) => r.ev === 'inicio').length;
  const MOTIVO = 'O painel foi reiniciado para usar este PC como armazenamento do hub.';
  const avisosDoMotivo = () => p.avaliar(`[...document.querySelectorAll('#notification-list .notification-item')]
    .filter((b) => b.textContent.includes(${JSON.stringify(MOTIVO)})).length`);

  test('armazenamento said yes to restarts the panel; the next start says why, in a notice that stays', async () => {
    hub.respostas['/pair-code'] = [200, { code: 'cod-armazenamento' }];
    hub.respostas['/pair'] = [200, { token: 'tok-armazenamento' }];
    assert.equal(inicios(), 1);
    await acionar('armazenamento');
    await p.esperarQue('document.querySelector(".bool-dialog")', 10000);
    await clicarEm(p, '.bool-dialog .bool-yes');
    await p.reiniciado(2);
    await ate(async () => (await avisosDoMotivo()) === 1, 15000, 'o aviso do motivo');
    assert.deepEqual(registros(p, 'reinicio-contado').map((r) => r.motivo), [MOTIVO]);
  });

  test('reiniciar starts the program again, which says nothing of the restart before; fechar ends it', async () => {
    assert.equal(inicios(), 2);
    // The page goes away with the program: nothing more is asked of it.
    await abrir();
    await clicarEm(p, '#lr-central [data-acao="reiniciar"]');
    await p.inicio(3);
    assert.equal(inicios(), 3);
    await p.conectar();
    await ate(() => p.log().filter((r) => r.ev === 'boot' && r.src === 'ui').length === 3, 30000, 'terceiro boot');
    // The reason was told once: this start has none to tell.
    await p.esperarQue('document.getElementById("notification-list")', 10000);
    assert.equal(await avisosDoMotivo(), 0);
    assert.deepEqual(registros(p, 'reinicio-contado').map((r) => r.motivo), [MOTIVO]);
    await p.esperarQue('document.getElementById("logo") && window.LumerideCentral', 10000);
    await abrir();
    await clicarEm(p, '#lr-central [data-acao="fechar"]');
    assert.deepEqual(await p.terminar(), { codigo: 0, sinal: null });
  });
});
