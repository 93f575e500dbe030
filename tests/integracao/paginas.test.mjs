// Native page webviews in the real program, driven from `ui` as the page
// element drives them, against a local fixture web server; the user's input
// to a page comes from the X server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { clicar, clicarNaTela, esperarTela } from './janelas_comum.mjs';
import { servidorWeb } from './servidor_http.mjs';
import { Programa, ate, iniciarXvfb, vivo } from './programa.mjs';

let x, web, p, base;
before(async () => {
  x = await iniciarXvfb();
  web = await servidorWeb();
  base = `http://127.0.0.1:${web.porta}`;
  // The fixture server is the (remote) hub: its pages are hub pages.
  p = await new Programa({
    display: x.display,
    env: { LUMERIDE_HUB_URL: base, LUMERIDE_HUB_TOKEN: 'segredo-do-hub' },
  }).iniciar();
  await p.avaliar(`window.__ev = []; __lumerideHost.listen('pagina', (e) => window.__ev.push(e)); true`);
});
after(async () => {
  await p?.encerrar();
  await web?.fechar();
  x?.parar();
});

const ok = async (cmd, args) => {
  const r = await p.chamar(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.valor)}`);
  return r.valor;
};
const eventos = (id) => p.avaliar(`window.__ev.filter((e) => e.id === ${id})`);
async function esperarEvento(id, pred, limite = 15000) {
  const ate = Date.now() + limite;
  while (Date.now() < ate) {
    const e = (await eventos(id)).find(pred);
    if (e) return e;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('evento nao chegou: ' + JSON.stringify(await eventos(id)));
}
// The colour at the centre of a page's screenshot, decoded in `ui`.
async function corDoPrint(id) {
  const b64 = await ok('pagina_print', { id });
  return p.avaliar(`new Promise((res) => { const i = new Image(); i.onload = () => {
    const c = document.createElement('canvas'); c.width = i.width; c.height = i.height;
    const g = c.getContext('2d'); g.drawImage(i, 0, 0);
    res(Array.from(g.getImageData(i.width >> 1, i.height >> 1, 1, 1).data).slice(0, 3)); };
    i.src = 'data:image/jpeg;base64,' + ${JSON.stringify(b64)}; })`);
}
const perto = (rgb, alvo) => rgb.every((v, i) => Math.abs(v - alvo[i]) < 24);
// A page paints after its "fim": its screenshot takes the colour when it does.
const printFica = (id, alvo) => ate(async () => perto(await corDoPrint(id), alvo), 30000, `print ${alvo}`);

// One input of the user's to a page of the /abre fixture, once the page is on
// screen at `ponto`: a click there, or a key to its focused link. Resolves
// once the page has counted it.
async function entrada(id, ponto, como = 'clique') {
  const cliques = async () => Number(JSON.parse(await ok('pagina_eval', { id, js: 'document.body.dataset.cliques' })));
  // A page not yet shown shows its screenshot, of the same colour, where a
  // click reaches the interface instead: without it, the colour is the page's own.
  await p.avaliar(`document.getElementById('sem-print') || document.head.appendChild(Object.assign(
    document.createElement('style'), { id: 'sem-print', textContent: 'lr-pagina{background-image:none!important}' }))`);
  await esperarTela(x.display, [[ponto, '0080ff', true]]);
  const antes = await cliques();
  if (como === 'clique') {
    clicarNaTela(x.display, ...ponto);
  } else {
    await ok('pagina_focar', { id });
    await ok('pagina_eval', { id, js: 'document.getElementById("a").focus(); 1' });
    execFileSync('xdotool', ['key', como], { env: { DISPLAY: x.display } });
  }
  await ate(async () => (await cliques()) === antes + 1, 15000, `a pagina ${id} contou ${como}`);
}
const novasJanelas = async (id) => (await eventos(id)).filter((e) => e.tipo === 'nova-janela').map((e) => e.url);

describe('paginas nativas', () => {
  test('criar, posicionar, navegar escondida, recarregar, focar e fechar', async () => {
    const url = `http://localhost:${web.porta}/cor/ff0000`;
    const id = await ok('pagina_criar', { url, x: 40, y: 80, w: 400, h: 300 });
    assert.equal(typeof id, 'number');
    await esperarEvento(id, (e) => e.tipo === 'fim' && e.url === url);
    await esperarEvento(id, (e) => e.tipo === 'titulo' && e.titulo === 'cor-ff0000');
    const tipos = (await eventos(id)).map((e) => e.tipo);
    assert.ok(tipos.indexOf('inicio') < tipos.indexOf('fim'), tipos.join());
    const fim = (await eventos(id)).find((e) => e.tipo === 'fim');
    assert.deepEqual(Object.keys(fim), ['id', 'tipo', 'url']);

    assert.equal(await ok('pagina_bounds', { id, x: 40, y: 80, w: 400, h: 300, zoom: 1, visivel: true }), null);
    await printFica(id, [255, 0, 0]);

    // Hidden, then sent elsewhere: the screenshot shows the new page.
    await ok('pagina_bounds', { id, x: 40, y: 80, w: 400, h: 300, zoom: 1, visivel: false });
    const verde = `http://localhost:${web.porta}/cor/00ff00`;
    await ok('pagina_navegar', { id, url: verde });
    await esperarEvento(id, (e) => e.tipo === 'fim' && e.url === verde);
    await printFica(id, [0, 255, 0]);

    const antes = (await eventos(id)).length;
    await ok('pagina_recarregar', { id });
    await esperarEvento(id, (e) => e.tipo === 'fim' && (e.url === verde)).then(async () => {
      assert.ok((await eventos(id)).length > antes);
    });

    await ok('pagina_bounds', { id, x: 40, y: 80, w: 400, h: 300, zoom: 1, visivel: true });
    await ok('pagina_focar', { id });
    await esperarEvento(id, (e) => e.tipo === 'foco');

    assert.equal(await ok('pagina_fechar', { id }), null);
    assert.deepEqual(await p.chamar('pagina_focar', { id }), { ok: false, valor: `pagina ${id} nao existe` });
    assert.deepEqual(await p.chamar('pagina_fechar', { id }), { ok: true, valor: null });
  });

  test('uma pagina nativa nao alcanca o programa', async () => {
    const id = await ok('pagina_criar', { url: `http://localhost:${web.porta}/sonda`, x: 0, y: 40, w: 300, h: 200 });
    // The address stands as the title until the page's script sets its own.
    await esperarEvento(id, (e) => e.tipo === 'titulo' && !e.titulo.includes('sonda') && e.titulo.split('/').length === 4);
    const t = (await eventos(id)).filter((e) => e.tipo === 'titulo').pop().titulo;
    assert.equal(t, 'undefined/undefined/undefined/undefined');
    await ok('pagina_fechar', { id });
  });

  test('o cookie do hub chega a pagina do hub e nao a uma comum', async () => {
    const hub = await ok('pagina_criar', { url: `${base}/cookie`, x: 0, y: 40, w: 300, h: 200 });
    const comum = await ok('pagina_criar', { url: `http://localhost:${web.porta}/cookie`, x: 0, y: 40, w: 300, h: 200 });
    for (const id of [hub, comum]) await esperarEvento(id, (e) => e.tipo === 'fim' && e.url.endsWith('/cookie'));
    const texto = async (id) => JSON.parse(await ok('pagina_eval', { id, js: 'document.getElementById("c").textContent' }));
    assert.equal(await texto(hub), 'lumeride_token=segredo-do-hub');
    assert.equal(await texto(comum), '');
    for (const id of [hub, comum]) await ok('pagina_fechar', { id });
  });

  test('navegacoes recusadas nao chegam a interface como feitas', async () => {
    const fora = 'https://example.invalid/fora';
    const urls = { hub: `${base}/abre?u=${encodeURIComponent(fora)}`, comum: `http://localhost:${web.porta}/cor/ff0000` };
    const hub = await ok('pagina_criar', { url: urls.hub, x: 0, y: 40, w: 300, h: 200 });
    const comum = await ok('pagina_criar', { url: urls.comum, x: 0, y: 40, w: 300, h: 200 });
    for (const id of [hub, comum]) await esperarEvento(id, (e) => e.tipo === 'fim');
    // The hub page follows the user's link to another site.
    await ok('pagina_bounds', { id: hub, x: 0, y: 40, w: 300, h: 200, zoom: 1, visivel: true });
    await ok('pagina_eval', { id: hub, js: 'document.body.dataset.acao = "segue"; 1' });
    await entrada(hub, [150, 140]);
    await esperarEvento(hub, (e) => e.tipo === 'nova-janela' && e.url === `${fora}?c=1&i=0`);
    await ok('pagina_eval', { id: comum, js: 'location.href = "file:///etc/passwd"; 1' });
    await new Promise((r) => setTimeout(r, 800));
    for (const [id, url] of [[hub, urls.hub], [comum, urls.comum]]) {
      const cargas = (await eventos(id)).filter((e) => e.tipo === 'inicio' || e.tipo === 'fim').map((e) => e.url);
      assert.ok(cargas.every((u) => u === url), cargas.join());
      assert.equal(JSON.parse(await ok('pagina_eval', { id, js: 'location.href' })), url);
    }
    for (const id of [hub, comum]) await ok('pagina_fechar', { id });
  });

  test('pagina_eval: resultado, politica estrita, limite e fechamento', async () => {
    const id = await ok('pagina_criar', { url: `http://localhost:${web.porta}/csp`, x: 0, y: 40, w: 300, h: 200 });
    await esperarEvento(id, (e) => e.tipo === 'fim');
    assert.equal(await ok('pagina_eval', { id, js: '1 + 1' }), '2');
    assert.equal(await ok('pagina_eval', { id, js: '"abc"' }), '"abc"');
    // The site's policy forbids eval; scripts of ours still run.
    assert.equal(await ok('pagina_eval', { id, js: 'JSON.stringify({ok: eval("document.title")})' }), JSON.stringify('{"ok":"estrita"}'));
    const t0 = Date.now();
    const lenta = await p.chamar('pagina_eval', { id, js: 'const t = Date.now(); while (Date.now() - t < 12000) {} 1' });
    assert.deepEqual(lenta, { ok: false, valor: 'a pagina nao respondeu' });
    assert.ok(Date.now() - t0 >= 9500 && Date.now() - t0 < 16000, String(Date.now() - t0));

    const id2 = await ok('pagina_criar', { url: `http://localhost:${web.porta}/cor/0000ff`, x: 0, y: 40, w: 300, h: 200 });
    await esperarEvento(id2, (e) => e.tipo === 'fim');
    const pendente = p.chamar('pagina_eval', { id: id2, js: 'new Promise(() => {}); const t = Date.now(); while (Date.now() - t < 3000) {} 1' });
    await new Promise((r) => setTimeout(r, 300));
    await ok('pagina_fechar', { id: id2 });
    const r = await pendente;
    assert.equal(r.ok, false);
    assert.equal(r.valor, 'a pagina nao respondeu');
    await ok('pagina_fechar', { id });
  });

  test('inspetor: documento, estilo e destaque, sem porta nova', async () => {
    const id = await ok('pagina_criar', { url: `http://localhost:${web.porta}/csp`, x: 0, y: 40, w: 300, h: 200 });
    await esperarEvento(id, (e) => e.tipo === 'fim' && String(e.url).endsWith('/csp'));
    for (const m of ['DOM.enable', 'CSS.enable', 'Overlay.enable']) await ok('pagina_cdp', { id, metodo: m, params: {} });
    // The document of the page's address, with its body (not a first empty one).
    let doc, body;
    await ate(async () => {
      doc = await ok('pagina_cdp', { id, metodo: 'DOM.getDocument', params: { depth: 3, pierce: true } });
      const html = (doc.root.children || []).find((n) => n.nodeName === 'HTML');
      body = html && (html.children || []).find((n) => n.nodeName === 'BODY');
      return !!body && String(doc.root.documentURL).endsWith('/csp');
    }, 15000, 'o documento de /csp');
    assert.equal(doc.root.nodeName, '#document');
    assert.deepEqual(body.attributes, ['data-x', '<img src=x onerror=alert(1)>']);
    // The front end fetches the document again as it starts (later on a busy machine), which
    // renumbers every node: as the interface does, the node's id of the moment comes from its
    // backend id, and a renumbering between the two calls is asked again.
    const estilo = await ate(async () => {
      const agora = await ok('pagina_cdp', { id, metodo: 'DOM.pushNodesByBackendIdsToFrontend', params: { backendNodeIds: [body.backendNodeId] } });
      const r = await p.chamar('pagina_cdp', { id, metodo: 'CSS.getComputedStyleForNode', params: { nodeId: agora.nodeIds[0] } });
      if (!r.ok) assert.equal(r.valor, 'Could not find node with given id');
      return r.ok && r.valor;
    }, 15000, 'o estilo do body');
    assert.ok(estilo.computedStyle.some((s) => s.name === 'display' && s.value === 'block'));
    await ok('pagina_cdp', { id, metodo: 'Overlay.highlightNode', params: { highlightConfig: { contentColor: { r: 1, g: 2, b: 3, a: 0.5 } }, backendNodeId: body.backendNodeId } });
    await ok('pagina_cdp', { id, metodo: 'Overlay.hideHighlight', params: {} });
    assert.deepEqual(await p.chamar('pagina_cdp', { id, metodo: 'Runtime.evaluate', params: {} }),
      { ok: false, valor: 'metodo nao permitido: Runtime.evaluate' });
    // The only port the program listens on is the one the test opened.
    const ss = execFileSync('ss', ['-ltnpH']).toString().split('\n').filter((l) => l.includes(`pid=${p.proc.pid},`));
    const portas = ss.map((l) => l.split(/\s+/)[3].split(':').pop());
    assert.deepEqual(portas, [String(p.porta)]);
    await ok('pagina_devtools', { id, abrir: true });
    await ok('pagina_devtools', { id, abrir: false });
    await ok('pagina_fechar', { id });
    assert.deepEqual(await p.chamar('pagina_devtools', { id, abrir: true }), { ok: false, valor: `pagina ${id} nao existe` });
  });
});

// A page asks for new windows: 30 times on load, by itself, then at each
// input of the user's, in a site window of the interface, where each one
// that comes through is a tab. Per page: what it does on load, and the
// inputs, each with what the page makes of it (the body's data-acao), how
// it is given and whether it opens a tab. A burst's extra requests would
// come before the next input's tab, so each list ends with an input that
// asks only once.
describe('janelas novas so por entrada do usuario, uma por entrada', () => {
  const ALVO = 'https://example.invalid/x';
  const PAGINAS = [
    ['uma pagina comum', () => `http://localhost:${web.porta}`, 'open,link', [
      ['open', 'clique', true],    // window.open 30 times
      ['link', 'clique', true],    // 30 target=_blank links clicked by the script
      ['vazia', 'clique', false],  // window.open('')
      ['alvo', 'clique', true],    // the user's own target=_blank link
      ['alvo', 'Return', true],    // the same by the keyboard
    ]],
    ['uma pagina do hub', () => base, 'nav', [
      ['nav', 'clique', true],     // sent to another site 30 times
      ['segue', 'clique', true],   // the user's own link to another site
    ]],
  ];
  for (const [nome, origem, carga, entradas] of PAGINAS) {
    test(nome, async () => {
      const url = `${origem()}/abre?n=30&carga=${carga}&u=${encodeURIComponent(ALVO)}`;
      await p.importar('__h', 'lancador/host.js');
      await p.avaliar(`(window.__g = __h.HOST_API.openWeb(${JSON.stringify(url)}, 'abre', false), true)`);
      const id = await ate(() => p.avaliar('__g.tabs[0].wv && __g.tabs[0].wv.getWebContentsId()'));
      // Loaded: the hub page's "fim" may not come, as its load ends on the navigations refused.
      await ate(async () => JSON.parse(await ok('pagina_eval', { id, js: '[location.href, document.readyState].join(" ")' })) ===
        `${url} complete`, 15000, 'carregada');
      const abas = () => p.avaliar('__g.tabs.map((t) => t.url)');
      const centro = (expr) => p.avaliar(`(() => { const r = (${expr}).getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
      const esperadas = [];
      for (const [i, [acao, como, abre]] of entradas.entries()) {
        // A new tab is the current one: the page's comes back with a click on its pill.
        if ((await p.avaliar('__g.cur')) !== 0) await clicar(p, ...(await centro('__g.tabs[0].node')));
        await ok('pagina_eval', { id, js: `document.body.dataset.acao = ${JSON.stringify(acao)}; 1` });
        await entrada(id, await centro('__g.tabs[0].view'), como);
        if (!abre) continue;
        esperadas.push(`${ALVO}?c=${i + 1}&i=0`);
        await ate(async () => (await abas()).length > esperadas.length, 15000, () => `aba de ${acao} ${como}`);
      }
      assert.deepEqual(await novasJanelas(id), esperadas);
      assert.deepEqual(await abas(), [url, ...esperadas]);
      assert.equal(JSON.parse(await ok('pagina_eval', { id, js: 'location.href' })), url);
      const janelas = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], { env: { DISPLAY: x.display } })
        .toString().trim().split('\n');
      assert.ok(janelas.length <= 2, 'janelas: ' + janelas.length);  // the panel (and its menu proxy)
      await p.avaliar('(__g.remover(), true)');
    });
  }
});

// Sizes and places the engine cannot draw at, which the interface may send:
// the program stays up, the page laid out at a size the engine draws and,
// when that is not the element's, kept under the interface.
describe('paginas grandes demais para o motor', () => {
  const LADO = 8192;  // the largest side the program gives a page
  const vermelha = () => `http://localhost:${web.porta}/cor/ff0000`;

  // What went wrong with the program so far: it ended, or the engine said
  // it could not draw.
  const falha = (q) => (q.proc.exitCode !== null || q.proc.signalCode !== null
    ? `o programa caiu (${q.proc.exitCode ?? q.proc.signalCode})`
    : q.saida.includes('Framebuffer incomplete') ? 'o motor nao desenhou a pagina' : '');
  const semFalha = (q) => {
    const f = falha(q);
    if (f) throw new Error(f + '\n' + q.saida.slice(-3000));
  };
  // Has the page drawn where it was last put (a screenshot applies what
  // waits), waits until it is laid out `w` wide (and `h` high, when given) at
  // `zoom` and has it drawn again; the program stays up and answers.
  async function desenhada(q, id, { w, h, zoom = 1 }) {
    await q.chamar('pagina_print', { id }).catch(() => {});
    let visto;
    await ate(async () => {
      semFalha(q);
      const r = await q.chamar('pagina_eval', { id, js: '[innerWidth, innerHeight, devicePixelRatio]' });
      if (!r.ok) return false;
      const [iw, ih, z] = visto = JSON.parse(r.valor);
      return iw === w && (h === undefined || ih === h) && z === zoom;
    }, 30000, () => `pagina ${id} em ${JSON.stringify({ w, h, zoom })}, vista em ${JSON.stringify(visto)}`);
    const print = await q.chamar('pagina_print', { id });
    assert.equal(print.ok, true, JSON.stringify(print.valor));
    assert.deepEqual(await q.chamar('pagina_fechar', { id: 999999 }), { ok: true, valor: null });
    assert.ok(vivo(q.proc.pid));
    semFalha(q);
  }

  // Where the page is made, where it is put after (or nothing), and the
  // size it is laid out at; a page cut to the engine's size does not show.
  const CASOS = [
    ['criada a 100000 x 800', { x: 0, y: 40, w: 100000, h: 800 }, null, { w: LADO, h: 800 }],
    ['posta a 1e7 de largura', { x: 0, y: 40, w: 300, h: 200 }, { x: -5e6, y: 40, w: 1e7, h: 600 }, { w: LADO, h: 600 }],
    ['posta a 1e7 de altura', { x: 0, y: 40, w: 300, h: 200 }, { x: 0, y: -5e6, w: 500, h: 1e7 }, { w: 500, h: LADO }],
    ['posta em x 1e300', { x: 0, y: 40, w: 300, h: 200 }, { x: 1e300, y: -1e300, w: 400, h: 300 }, { w: 400, h: 300 }],
  ];
  for (const [nome, criada, posta, tamanho] of CASOS) {
    test(nome, async () => {
      const id = await ok('pagina_criar', { url: vermelha(), ...criada });
      await esperarEvento(id, (e) => e.tipo === 'fim');
      // Put there, then moved a pixel: a page cut to size is told of once.
      const r = posta || criada;
      for (const dx of [0, 1]) {
        await ok('pagina_bounds', { id, ...r, x: r.x + dx, zoom: 1, visivel: true });
        await desenhada(p, id, tamanho);
      }
      const cortada = tamanho.w < r.w || tamanho.h < r.h;
      // Kept under the interface: its red is nowhere on screen.
      if (cortada) await esperarTela(x.display, [[[250, 300], 'ff0000', false]]);
      const avisos = p.log().filter((r) => r.ev === 'pagina-grande-demais' && r.id === id);
      assert.equal(avisos.length, cortada ? 1 : 0, JSON.stringify(avisos));
      await ok('pagina_fechar', { id });
    });
  }

  // A site window 30000 world units wide, saved in the layout (the world
  // keeps it at its largest side, 20000), on screen at zoom 1 and then 4
  // (80000 px); started again on the same data.
  test('uma janela de site de 30000 na tela, com zoom 4, e o programa de novo', async () => {
    const janela = { id: 'w-larga', x: -600, y: -200, w: 30000, h: 400, t: 'Larga', u: vermelha() };
    const tela = await iniciarXvfb();
    const q = new Programa({ display: tela.display, layout: { pages: [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [janela] }], active: 0, t: 1000 } });
    try {
      const site = '__e.estado.GROUPS.find((g) => g.id === "w-larga").tabs[0]';
      const aoVivo = async () => {
        await q.fimDoBoot();
        await q.importar('__e', 'nucleo/estado.js');
        await q.importar('__m', 'mundo/mundo.js');
        await q.esperarQue(`${site}.wv && ${site}.wv._id != null && !${site}.loading`);
        return q.avaliar(`${site}.wv._id`);
      };
      await q.iniciar();
      let id = await aoVivo();
      await desenhada(q, id, { w: LADO });
      await q.avaliar('(__m.setViewZoom(4), true)');
      await desenhada(q, id, { w: LADO / 4, zoom: 4 });

      assert.equal(JSON.parse(fs.readFileSync(path.join(q.dados, 'layout.json'), 'utf8')).pages[0].windows[0].w, 20000);
      await q.sair();
      await q.terminar();
      await q.iniciar();
      id = await aoVivo();
      await desenhada(q, id, { w: LADO / 4, zoom: 4 });
    } finally {
      await q.encerrar();
      tela.parar();
    }
  });

  // The engine's bound is in device pixels: at a display scale of 3 a page
  // of 8000 would take 24000 of them. A saved window of that size in view,
  // the program started twice at each scale: the page is cut, and laid out
  // no larger in device pixels than at scale 1.
  for (const [escala, maximo, lado] of [[3, 5461, 2730], [2.5, 6553, 3276]]) {
    test(`uma janela de site de 8000 x 8000 na tela, com a escala da tela em ${escala}, duas vezes`, async () => {
      const janela = { id: 'w-grande', x: -600, y: -200, w: 8000, h: 8000, t: 'Grande', u: vermelha() };
      const tela = await iniciarXvfb();
      const q = new Programa({
        display: tela.display, env: { QT_SCALE_FACTOR: String(escala) },
        layout: { pages: [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [janela] }], active: 0, t: 1000 },
      });
      try {
        const site = '__e.estado.GROUPS.find((g) => g.id === "w-grande").tabs[0]';
        for (const vez of [1, 2]) {
          await q.iniciar();
          await q.fimDoBoot();
          await q.importar('__e', 'nucleo/estado.js');
          await q.esperarQue(`${site}.wv && ${site}.wv._id != null && !${site}.loading`);
          const id = await q.avaliar(`${site}.wv._id`);
          await desenhada(q, id, { w: lado, h: lado, zoom: escala });
          const avisos = q.log().slice(q.inicioDoLog).filter((r) => r.ev === 'pagina-grande-demais' && r.id === id);
          assert.deepEqual(avisos.map((r) => r.lado_maximo), [maximo], 'vez ' + vez);
          await q.sair();
          await q.terminar();
        }
      } finally {
        await q.encerrar();
        tela.parar();
      }
    });
  }
});
