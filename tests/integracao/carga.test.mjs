// The load budget in the real program: pages load for the windows in view,
// nearest the centre first, a few at a time and never more live than the
// budget; a viewport switch closes the old viewport's pages; an idle window
// out of view hibernates behind its screenshot (sent to the hub) unless its
// page plays sound; screenshots the hub gives back are used only when they
// are pictures. The fixture web server holds page loads until the test lets
// them go, so what is loading can be seen.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import { responderJson, servidorHttp, servidorWeb } from './servidor_http.mjs';
import {
  arrastar, ate, camera, caixa, clicarEm, clicarNaTela, encerrar, esperarTela, grupo, hubGravador, programaComLayout, registros,
  seletorJanela as sel,
} from './janelas_comum.mjs';

let x, web, abre, hub, p;

// A web server whose pages under /p/ are held while `segurar` is on, until
// soltar() lets the oldest go; /som plays a tone after a click on it.
async function servidorLento() {
  const presos = [];
  const tom = wav();
  const s = await servidorHttp((req, res) => {
    const url = new URL(req.url, 'http://x');
    const html = (corpo) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(`<!doctype html><html><head><meta charset="utf-8">${corpo}`);
    };
    let m;
    if ((m = url.pathname.match(/^\/p\/([0-9a-f]{6})$/))) {
      const responder = () => html(`<title>${m[1]}</title><style>html,body{margin:0;height:100%;background:#${m[1]}}</style></head><body></body></html>`);
      if (!s.segurar) return responder();
      return presos.push({ url: url.pathname, responder });
    }
    if (url.pathname === '/som') {
      return html(`<title>som</title><style>html,body{margin:0;height:100%;background:#00ffff}</style></head><body>
        <audio id="a" src="/tom.wav" loop></audio>
        <script>document.addEventListener('mousedown', () => document.getElementById('a').play());</script></body></html>`);
    }
    if (url.pathname === '/tom.wav') {
      res.writeHead(200, { 'content-type': 'audio/wav', 'content-length': tom.length });
      return res.end(tom);
    }
    responderJson(res, 404, {});
  });
  s.segurar = false;
  s.presos = presos;
  s.soltar = () => presos.shift().responder();
  return s;
}

// One second of a 440 Hz tone, 16-bit mono at 8 kHz.
function wav() {
  const n = 8000;
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(16000, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / 8000)), 44 + i * 2);
  return b;
}

// Window centres of the first viewport, as offsets from the view's centre.
const SETE = [[0, 0], [0, -250], [300, 0], [-300, -180], [20, 260], [-440, 240], [460, -230]];
const TAM = [240, 150];
const CENTRO = [2000, 2000];
const LONGE = { x: -9000, y: -9000 };

const layout = () => ({
  pages: [
    {
      name: 'Sete', cam: LONGE,
      windows: SETE.map(([dx, dy], i) => ({
        id: 'w-' + i, x: CENTRO[0] + dx - TAM[0] / 2, y: CENTRO[1] + dy - TAM[1] / 2, w: TAM[0], h: TAM[1],
        t: 'J' + i, u: `${web.url}/p/${['ff0000', '00ff00', '0000ff', 'ffff00', 'ff8000', '8000ff', '808080'][i]}`,
      })),
    },
    {
      name: 'Sono', cam: { x: 640, y: 382 },
      windows: [
        { id: 'w-dorme', x: 40, y: 60, w: 400, h: 300, t: 'Dorme', u: `${web.url}/p/ff00ff` },
        { id: 'w-som', x: 700, y: 60, w: 400, h: 300, t: 'Som', u: `${web.url}/som` },
      ],
    },
    {
      name: 'Do hub', cam: LONGE,
      windows: ['w-h1', 'w-h2', 'w-h3', 'w-h4', 'w-h5'].map((id, i) => ({ id, x: i * 300, y: 0, w: 280, h: 200, t: id, u: `${web.url}/p/00ff00` })),
    },
    {
      // A page whose link opens a new tab, another window beside it, and a third far away.
      name: 'Abas', cam: LONGE,
      windows: [
        { id: 'w-a', x: 100, y: 100, w: 500, h: 400, t: 'A', u: `${abre.url}/abre?u=${encodeURIComponent(web.url + '/p/00ffff')}` },
        { id: 'w-b', x: 700, y: 100, w: 400, h: 400, t: 'B', u: `${web.url}/p/ff0000` },
        { id: 'w-c', x: 5000, y: 100, w: 400, h: 400, t: 'C', u: `${web.url}/p/0000ff` },
      ],
    },
    {
      // Two windows a pan apart, for a hub slow to take screenshots.
      name: 'Lento', cam: LONGE,
      windows: [
        { id: 'w-l1', x: 0, y: 0, w: 400, h: 300, t: 'L1', u: `${web.url}/p/804000` },
        { id: 'w-l2', x: 1500, y: 0, w: 400, h: 300, t: 'L2', u: `${web.url}/p/004080` },
      ],
    },
  ],
  active: 0,
  t: 1000,
});

before(async () => {
  x = await iniciarXvfb();
  web = await servidorLento();
  abre = await servidorWeb();
  hub = await hubGravador();
  p = await programaComLayout(x.display, layout(), hub);
  await p.importar('__c', 'carga/carga.js');
  await p.importar('__v', 'viewports/viewports.js');
  // Every native page the interface asks for, with its window.
  await p.avaliar(`(() => {
    const ipc = window.__lumerideIpc;
    const original = ipc.invoke;
    window.__criadas = [];
    ipc.invoke = (cmd, args) => {
      const r = original(cmd, args);
      if (cmd === 'pagina_criar') r.then((id) => __criadas.push({ id, url: args.url }), () => {});
      return r;
    };
    return true;
  })()`);
});
after(async () => {
  await encerrar({ p, hub, web, x });
  await abre.fechar();
});

// The budget the settings would give; see the report on apps.yml.
const orcamento = (o) => p.avaliar(`(__e.estado.MOSAIC.viewport = ${JSON.stringify(o)}, true)`);
const paginaDe = (wid) => p.avaliar(`(() => { const t = __c.curTab(${grupo(wid)}); return t && t.wv ? t.wv.getWebContentsId() : null; })()`);
const semPagina = async (id) => (await p.chamar('pagina_focar', { id })).valor === `pagina ${id} nao existe`;
const clicarNoViewport = (i) => clicarEm(p, `#pages .pg:not(.pgadd):nth-child(${i + 1})`);
// The waiting notices the windows `wids` show (null for one showing none).
const esperas = (wids) => `${JSON.stringify(wids)}.map((w) => { const t = __c.curTab(__e.estado.GROUPS.find((g) => g.id === w));
  if (t && t.esperaNoSplash) return t.splashStage.textContent;
  return t && t.aviso && !t.aviso.hidden ? t.aviso.textContent : null; })`;
const ESPERA_CARREGANDO = 'esperando vez de carregar (limite de 2 páginas carregando ao mesmo tempo)...';
const ESPERA_VIVAS = 'esperando vez de carregar (limite de 6 páginas vivas)...';

describe('o orcamento de paginas', () => {
  test('sete janelas em vista com 6 vivas e 2 carregando: as mais perto do centro primeiro, nunca mais de duas carregando', async () => {
    await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
    web.segurar = true;
    const n0 = p.log().length;
    const { w, h } = await p.avaliar('({ w: stage.clientWidth, h: stage.clientHeight })');
    await camera(p, 1, CENTRO, [w / 2, h / 2]);

    const esperado = SETE.map(([dx, dy], i) => ['w-' + i, Math.hypot(dx, dy)])
      .sort((a, b) => a[1] - b[1]).map(([id]) => id);
    const montadas = () => registros(p, 'wv-mount', n0);
    // Each held load let go makes room for the next, until six are live.
    let maxCarregando = 0;
    for (let soltas = 0; soltas < 6; soltas++) {
      await ate(async () => {
        const s = await p.avaliar('__c.stats()');
        maxCarregando = Math.max(maxCarregando, s.loading, web.presos.length);
        return web.presos.length === Math.min(2, 6 - soltas);
      }, 20000, () => `presos ${web.presos.length} apos ${soltas} soltas`);
      // Two loading, held: the others wait for the loading limit, and say so.
      if (soltas === 0) {
        await p.esperarQue(`${esperas(esperado.slice(2))}.every((t) => t === ${JSON.stringify(ESPERA_CARREGANDO)})`);
      }
      web.soltar();
    }
    await ate(() => registros(p, 'orcamento-cheio', n0).length > 0, 10000, 'orcamento-cheio');
    // Six live: the seventh waits for the page limit.
    await p.esperarQue(`${esperas(esperado.slice(6))}.every((t) => t === ${JSON.stringify(ESPERA_VIVAS)})`);
    assert.ok(maxCarregando <= 2, 'carregando ao mesmo tempo: ' + maxCarregando);
    assert.deepEqual(montadas().map((r) => r.win), esperado.slice(0, 6));
    assert.ok(montadas().every((r) => r.loading <= 2), JSON.stringify(montadas()));
    assert.equal(await paginaDe(esperado[6]), null);
    const vivas = await p.avaliar(`Array.from(document.querySelectorAll('lr-pagina')).filter((e) => e.isConnected && e.getWebContentsId() != null).length`);
    assert.equal(vivas, 6);
    web.segurar = false;
  });

  test('trocar de viewport fecha as paginas do anterior', async () => {
    const ids = await p.avaliar(`__e.estado.GROUPS.map((g) => __c.curTab(g).wv && __c.curTab(g).wv.getWebContentsId()).filter((v) => v != null)`);
    assert.equal(ids.length, 6);
    for (const id of ids) assert.equal(await semPagina(id), false);
    const n0 = p.log().length;
    await clicarNoViewport(1);
    const troca = await ate(() => registros(p, 'page-switch', n0)[0], 10000, 'page-switch');
    assert.deepEqual(troca, { ...troca, de: 'Sete', para: 'Sono', janelas: 2, liberadas: 6 });
    for (const id of ids) await ate(() => semPagina(id), 10000, 'pagina ' + id + ' fechada');
  });
});

describe('hibernacao', () => {
  let capturado = null;

  test('uma janela ociosa fora de vista: print enviado ao hub, pagina fechada, print no lugar; a que toca som fica', async () => {
    // Loaded: they may have finished while the last test waited for the old pages to close.
    await p.esperarQue(['w-dorme', 'w-som'].map((w) => `(__c.curTab(${grupo(w)}).wv && !__c.curTab(${grupo(w)}).loading)`).join(' && '), 20000);
    const som = await paginaDe('w-som');
    const dorme = await paginaDe('w-dorme');

    // The tone starts on a click in its page, as a browser wants.
    const v = await caixa(p, `${sel('w-som')} view.on`);
    await ate(async () => {
      clicarNaTela(x.display, v.cx, v.cy);
      return p.avaliar(`__c.curTab(${grupo('w-som')}).wv.isCurrentlyAudible()`);
    }, 20000, 'som tocando');

    await camera(p, 1, [5000, 5000], [640, 380]);
    await p.esperarQue(`${grupo('w-dorme')}.visible === false && ${grupo('w-som')}.visible === false`);
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS) __c.curTab(g).lastUsed = Date.now() - 200000; return true; })()`);
    const t0 = Date.now();
    const n1 = p.log().length;
    await p.avaliar('(__c.sweep(), true)');

    const fora = await ate(() => registros(p, 'wv-unmount', n1).find((r) => r.url.endsWith('/p/ff00ff')), 15000, 'wv-unmount');
    assert.equal(fora.reason, 'fora-do-quadro');
    const log = p.log().slice(n1);
    const captura = log.findIndex((r) => r.ev === 'captura' && r.win === 'w-dorme' && r.why === 'antes-de-hibernar');
    assert.ok(captura >= 0 && captura < log.findIndex((r) => r.ev === 'wv-unmount'), 'print antes de fechar');
    // Posted without holding the hibernation: it may come after the unmount.
    const doHub = () => hub.recebidos.filter((r) => r.url === '/frame' && r.quando >= t0 && r.corpo.wid === 'w-dorme');
    await ate(() => doHub().length > 0, 10000, 'o print no hub');
    const enviado = doHub();
    assert.equal(enviado.length, 1);
    assert.equal(enviado[0].corpo.page, 'Sono');
    assert.match(enviado[0].corpo.img, /^data:image\/jpeg;base64,./);
    capturado = enviado[0].corpo.img;
    await ate(() => semPagina(dorme), 10000, 'pagina fechada');
    assert.deepEqual(await p.avaliar(`(() => { const s = __c.curTab(${grupo('w-dorme')}).shot;
      return s && [s.src, getComputedStyle(s).display, s.complete && s.naturalWidth > 0]; })()`), [capturado, 'block', true]);

    // The window playing sound was left alone, though as idle and as far.
    assert.equal(await semPagina(som), false);
    assert.equal(registros(p, 'wv-unmount', n1).length, 1);
    // (Its screenshot for being hidden may still be on its way to the hub:
    // those go one page at a time.)
    assert.equal(p.log().slice(n1).filter((r) => r.ev === 'captura' && r.win === 'w-som' && r.why === 'antes-de-hibernar').length, 0);
  });

  test('de volta a vista: o print aparece, e a pagina carrega de novo quando cabe no orcamento; a que toca som nao e despejada', async () => {
    // Only the silent window in view, at zoom 2; the budget full with the
    // one playing sound out of view.
    web.segurar = true;
    await orcamento({ maxLive: 1, maxLoading: 2, dwellMs: 100 });
    const n0 = p.log().length;
    await camera(p, 2, [240, 210], [640, 380]);
    await p.esperarQue(`${grupo('w-dorme')}.visible === true && ${grupo('w-som')}.visible === false`);
    await ate(() => registros(p, 'orcamento-cheio', n0).length > 0, 10000, 'orcamento-cheio');
    assert.equal(await paginaDe('w-dorme'), null);
    assert.notEqual(await paginaDe('w-som'), null);
    const v = await caixa(p, `${sel('w-dorme')} view.on`);
    await esperarTela(x.display, [[[v.cx, v.cy], 'ff00ff', true], [[v.l + 20, v.b - 20], 'ff00ff', true]]);

    // Room in the budget: it loads again, its screenshot over it until it has.
    await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
    await p.avaliar('(__c.schedulePump(), true)');
    await ate(() => web.presos.length === 1, 10000, 'pedido da pagina');
    const monta = registros(p, 'wv-mount', n0).filter((r) => r.win === 'w-dorme');
    assert.deepEqual(monta.map((r) => r.reason), ['visivel']);
    assert.equal(await p.avaliar(`getComputedStyle(__c.curTab(${grupo('w-dorme')}).shot).display`), 'block');
    web.segurar = false;
    web.soltar();
    await ate(() => registros(p, 'wv-carregou', n0).some((r) => r.win === 'w-dorme'), 10000, 'carregou');
    await p.esperarQue(`getComputedStyle(__c.curTab(${grupo('w-dorme')}).shot).display === 'none'`);
    await esperarTela(x.display, [[[v.cx, v.cy], 'ff00ff', true]]);
  });

  const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=';
  test('prints do hub: so imagens data:image/ valem, e nunca sobre um print tirado aqui', async () => {
    hub.leituras['/frames/Do%20hub?dev=local'] = [200, {
      'w-h1': GIF, 'w-h2': 'javascript:alert(1)', 'w-h3': `${web.url}/p/123456`, 'w-h4': 42, 'w-h5': 'data:text/html;base64,PGI+',
    }];
    hub.leituras['/frames/Sono?dev=local'] = [200, { 'w-dorme': GIF }];
    const n0 = p.log().length;
    await clicarNoViewport(2);
    const r = await ate(() => registros(p, 'prints-hub', n0)[0], 10000, 'prints-hub');
    assert.deepEqual([r.page, r.recebidos, r.aplicados], ['Do hub', 5, 1]);
    const shots = await p.avaliar(`__e.estado.GROUPS.map((g) => { const s = __c.curTab(g).shot;
      return [g.id, s && s.style.display !== 'none' ? s.getAttribute('src') : null]; })`);
    assert.deepEqual(shots, [['w-h1', GIF], ['w-h2', null], ['w-h3', null], ['w-h4', null], ['w-h5', null]]);
    assert.ok(!web.pedidos.some((q) => q.url === '/p/123456'));

    // Back on the viewport whose window was captured here.
    const n1 = p.log().length;
    await clicarNoViewport(1);
    const s = await ate(() => registros(p, 'prints-hub', n1)[0], 10000, 'prints-hub');
    assert.deepEqual([s.page, s.recebidos, s.aplicados], ['Sono', 1, 0]);
    assert.ok(capturado);
    assert.equal(await p.avaliar(`__c.SHOTS.get('w-dorme')`), capturado);
  });
});

describe('o orcamento e o som', () => {
  test('uma janela cuja aba de tras toca som nao e despejada para dar lugar a outra pagina', async () => {
    // Both windows of "Sono" in view, loaded; the tone started in w-som.
    await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
    const { w, h } = await p.avaliar('({ w: stage.clientWidth, h: stage.clientHeight })');
    await camera(p, 0.5, [570, 210], [w / 2, h / 2]);
    const carregada = (wid) => `(__c.curTab(${grupo(wid)}).wv && !__c.curTab(${grupo(wid)}).loading)`;
    await p.esperarQue(`${carregada('w-dorme')} && ${carregada('w-som')}`, 20000);
    const v = await caixa(p, `${sel('w-som')} view.on`);
    await ate(async () => {
      clicarNaTela(x.display, v.cx, v.cy);
      return p.avaliar(`__c.curTab(${grupo('w-som')}).wv.isCurrentlyAudible()`);
    }, 20000, 'som tocando');
    const som = await paginaDe('w-som');

    // A silent tab in front of it; then w-som out of view, every tab idle for long.
    await p.avaliar(`(${grupo('w-som')}.openExternalTab('${web.url}/p/00ffff'), true)`);
    await p.esperarQue(`${grupo('w-som')}.cur === 1 && ${carregada('w-som')}`, 20000);
    await camera(p, 2, [240, 210], [640, 380]);
    await p.esperarQue(`${grupo('w-dorme')}.visible === true && ${grupo('w-som')}.visible === false`);
    assert.equal(await p.avaliar(`__c.tabBusy(${grupo('w-som')}.tabs[0])`), true);
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS) for (const t of g.tabs) t.lastUsed = Date.now() - 200000; return true; })()`);

    // The budget full with w-som's two pages, and w-dorme in view wanting its own.
    const n0 = p.log().length;
    await orcamento({ maxLive: 2, maxLoading: 2, dwellMs: 100 });
    await p.avaliar(`(__c.unmount(__c.curTab(${grupo('w-dorme')}), 'teste'), __c.schedulePump(), true)`);
    await ate(() => registros(p, 'orcamento-cheio', n0).length > 0, 10000, 'orcamento-cheio');
    assert.deepEqual(registros(p, 'wv-unmount', n0).map((r) => r.reason), ['teste']);
    assert.equal(await semPagina(som), false);
    assert.equal(await p.avaliar(`${grupo('w-som')}.tabs.every((t) => !!t.wv)`), true);
    await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
  });
});

describe('o orcamento e as abas novas', () => {
  test('um link aberto em nova aba carrega ja e deixa viva a pagina de onde veio; para abrir espaco vai antes a janela fora de vista', async () => {
    await orcamento({ maxLive: 3, maxLoading: 2, dwellMs: 100 });
    await clicarNoViewport(3);
    await p.esperarQue(`${grupo('w-a')} && __e.estado.pages[__e.estado.activeIdx].name === 'Abas'`);
    const carregada = (wid, i = 0) => `(!!${grupo(wid)}.tabs[${i}].wv && !${grupo(wid)}.tabs[${i}].loading)`;
    // C loads while in view, then stays live out of view beside A and B.
    await camera(p, 1, [5200, 300], [640, 380]);
    await p.esperarQue(carregada('w-c'), 20000);
    await camera(p, 1, [600, 300], [640, 380]);
    await p.esperarQue(`${carregada('w-a')} && ${carregada('w-b')} && ${grupo('w-c')}.visible === false`, 20000);
    assert.deepEqual(await p.avaliar('__c.stats()'), { live: 3, loading: 0 });

    // The user's click on A's link: the new tab loads at once, the budget full as it is.
    const pa = await paginaDe('w-a');
    await p.chamar('pagina_eval', { id: pa, js: "document.body.dataset.acao = 'alvo'; 1" });
    const v = await caixa(p, `${sel('w-a')} view.on`);
    // The page itself under the pointer, not its screenshot of the same colour.
    await p.avaliar(`document.head.appendChild(Object.assign(document.createElement('style'),
      { textContent: 'lr-pagina{background-image:none!important}' })) && true`);
    await esperarTela(x.display, [[[v.cx, v.cy], '0080ff', true]]);
    const n0 = p.log().length;
    clicarNaTela(x.display, v.cx, v.cy);
    await p.esperarQue(`${grupo('w-a')}.cur === 1 && ${carregada('w-a', 1)}`, 20000);
    assert.equal(registros(p, 'wv-mount', n0).find((r) => r.win === 'w-a').reason, 'nova');
    assert.equal(await semPagina(pa), false);

    // Room for B again, with A's first tab the least recently used of all:
    // the window out of view goes, not the page the link came from.
    await p.avaliar(`(() => { ${grupo('w-a')}.tabs[0].lastUsed = Date.now() - 300000;
      __c.curTab(${grupo('w-c')}).lastUsed = Date.now() - 100000; return true; })()`);
    const n1 = p.log().length;
    await p.avaliar(`(__c.unmount(__c.curTab(${grupo('w-b')}), 'teste'), __c.schedulePump(), true)`);
    await p.esperarQue(carregada('w-b'), 20000);
    assert.deepEqual(registros(p, 'wv-unmount', n1).map((r) => [r.url, r.reason]),
      [[`${web.url}/p/ff0000`, 'teste'], [`${web.url}/p/0000ff`, 'orcamento']]);
    assert.equal(await semPagina(pa), false);

    // Nothing left out of view, the budget one less: B waits, and says so,
    // rather than take the page the link came from.
    await orcamento({ maxLive: 2, maxLoading: 2, dwellMs: 100 });
    const n2 = p.log().length;
    await p.avaliar(`(__c.unmount(__c.curTab(${grupo('w-b')}), 'teste'), __c.schedulePump(), true)`);
    await ate(() => registros(p, 'orcamento-cheio', n2).length > 0, 10000, 'orcamento-cheio');
    assert.deepEqual(registros(p, 'wv-unmount', n2).map((r) => r.reason), ['teste']);
    assert.equal(await semPagina(pa), false);
    const aviso = await p.avaliar(`(() => { const a = document.querySelector(${JSON.stringify(sel('w-b') + ' view.on .espera')});
      return a && getComputedStyle(a).display !== 'none' ? a.textContent : null; })()`);
    assert.match(aviso || '', /esperando vez de carregar/);
    await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
    await p.avaliar('(__c.schedulePump(), true)');
    await p.esperarQue(`${carregada('w-b')} && getComputedStyle(document.querySelector(${JSON.stringify(sel('w-b') + ' view.on .espera')})).display === 'none'`, 20000);
  });
});

describe('um hub lento', () => {
  test('o hub responde /frame em 4,5 s: a janela trazida a vista carrega ja, e cada janela tem um print a caminho do hub', async () => {
    await orcamento({ maxLive: 1, maxLoading: 2, dwellMs: 100 });
    await clicarNoViewport(4);
    await p.esperarQue(`${grupo('w-l1')} && __e.estado.pages[__e.estado.activeIdx].name === 'Lento'`);
    const carregada = (wid) => `(__c.curTab(${grupo(wid)}).wv && !__c.curTab(${grupo(wid)}).loading)`;
    const capturas = (wid, desde) => registros(p, 'captura-hub', desde).filter((r) => r.win === wid);
    // w-l1 in view and loaded, the budget full with it.
    let n0 = p.log().length;
    await camera(p, 1, [200, 150], [300, 300]);
    await p.esperarQue(`${carregada('w-l1')} && ${grupo('w-l2')}.visible === false`, 20000);
    await ate(() => registros(p, 'captura', n0).some((r) => r.win === 'w-l1' && r.why === 'carregou'), 15000, 'o print de w-l1 ao carregar');

    // From now on the hub answers each screenshot 4.5 s late.
    const respondidos = [];
    hub.respostas['/frame'] = (res, corpo) => setTimeout(() => {
      respondidos.push(corpo.wid);
      responderJson(res, 200, { ok: true });
    }, 4500);
    try {
      // The user pans w-l2 into view and w-l1 out of it: w-l1 hibernates to
      // make room, and w-l2 loads without waiting for the hub.
      const palco = await caixa(p, '#stage');
      n0 = p.log().length;
      const t0 = Date.now();
      await arrastar(p, [palco.l + 1100, palco.t + 550], [palco.l + 200, palco.t + 550]);
      // Mounted before the hub answers (the program gives up on it at 5 s,
      // so the hub can be no slower): how soon is a figure of bench/carga.mjs.
      await ate(() => registros(p, 'wv-mount', n0).some((r) => r.win === 'w-l2'), 4400, 'w-l2 montada');
      assert.deepEqual(respondidos, [], 'montada antes de o hub responder');
      assert.deepEqual(registros(p, 'wv-unmount', n0).map((r) => [r.url, r.reason]), [[`${web.url}/p/804000`, 'orcamento']]);
      const antes = await ate(() => hub.recebidos.find((r) => r.url === '/frame' && r.quando >= t0 && r.corpo.wid === 'w-l1'),
        10000, 'o print de w-l1 enviado');
      assert.equal(antes.corpo.img, await p.avaliar(`__c.SHOTS.get('w-l1')`));
      await ate(() => capturas('w-l1', n0).some((r) => r.why === 'antes-de-hibernar' && r.hub === 200), 15000, 'o print de w-l1 no hub');

      // w-l2 loaded, its first screenshot sent; then out of view (so no
      // periodic capture), still live. Four screenshots in a row: one post at
      // a time, and after it only the newest.
      await p.esperarQue(carregada('w-l2'), 20000);
      await ate(() => capturas('w-l2', n0).some((r) => r.why === 'carregou'), 20000, 'o print de w-l2 ao carregar');
      await camera(p, 1, [5000, 5000], [300, 300]);
      await p.esperarQue(`${grupo('w-l2')}.visible === false`);
      const n1 = p.log().length;
      const t1 = Date.now();
      await p.avaliar(`(() => { const g = ${grupo('w-l2')}; for (let i = 0; i < 4; i++) __c.captureTab(g, __c.curTab(g), 'teste' + i); return true; })()`);
      const feitas = () => registros(p, 'captura', n1).filter((r) => r.win === 'w-l2' && r.why.startsWith('teste'));
      await ate(() => feitas().length === 4, 15000, 'quatro prints');
      // The newest reaches the hub; an older one still waiting went nowhere.
      // (A periodic one sent just before may be the post that ran first.)
      const ultima = feitas()[3].why;
      await ate(() => capturas('w-l2', n1).some((r) => r.why === ultima), 15000, 'o envio do ultimo print');
      const enviados = hub.recebidos.filter((r) => r.url === '/frame' && r.quando >= t1 && r.corpo.wid === 'w-l2');
      assert.ok(enviados.length >= 1 && enviados.length <= 2,
        enviados.length + ' envios ' + JSON.stringify(p.log().slice(n1).filter((r) => /^captura/.test(r.ev))));
      assert.equal(enviados.at(-1).corpo.img, await p.avaliar(`__c.SHOTS.get('w-l2')`));
    } finally {
      delete hub.respostas['/frame'];
      await orcamento({ maxLive: 6, maxLoading: 2, dwellMs: 100 });
    }
  });
});
