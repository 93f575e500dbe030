// Site windows in the real program, driven by real input: a window of the
// saved layout showing its page, tabs from "+", the URL bar, resizing and
// moving with the mouse, closing with the hub's consent (given, refused, or
// no hub at all), and addresses that are not the web's, from the layout or
// from another device. A fixture web server serves the pages; the hub is the
// tests' own and records what the panel sends it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import { servidorWeb } from './servidor_http.mjs';
import {
  ACEITA, RECUSA, TOKEN, anotarAvisos, arrastar, ate, caixa, camera, clicarEm, clicarNaTela, digitar, encerrar, esperarTela, grupo,
  hubGravador, programaComLayout, registros, selecionarTudo, seletorJanela as sel, semOrigem, tecla,
} from './janelas_comum.mjs';

let x, web, hub, p;
const cor = (hex) => `${web.url}/cor/${hex}`;

// The layout's camera puts world (0, 0) at the stage's top-left corner at zoom 1.
const layout = () => ({
  pages: [{
    name: 'Casa', cam: { x: 640, y: 382 },
    windows: [
      { id: 'w-site', x: 20, y: 20, w: 560, h: 380, t: 'Vermelho', u: cor('ff0000'), s: 'comum' },
      { id: 'w-medida', x: 700, y: 40, w: 300, h: 240, t: 'Medida', u: cor('ffff00') },
      { id: 'w-arquivo', x: 640, y: 440, w: 300, h: 200, t: 'Arquivo', u: 'file:///etc/passwd' },
      { id: 'w-js', x: 960, y: 440, w: 300, h: 200, t: 'Abas',
        tabs: [{ t: 'js', u: 'javascript:alert(1)' }, { t: 'senhas', u: 'file:///etc/passwd' }], cur: 1 },
    ],
  }],
  active: 0,
  t: 1000,
});

before(async () => {
  x = await iniciarXvfb();
  web = await servidorWeb();
  hub = await hubGravador();
  p = await programaComLayout(x.display, layout(), hub);
  // What the interface asks of the native page layer: pages made and
  // pages sent somewhere, with their addresses.
  await p.avaliar(`(() => {
    const ipc = window.__lumerideIpc;
    const original = ipc.invoke;
    window.__paginasPedidas = [];
    ipc.invoke = (cmd, args) => {
      if (cmd === 'pagina_criar' || cmd === 'pagina_navegar') __paginasPedidas.push({ cmd, url: args && args.url });
      return original(cmd, args);
    };
    return true;
  })()`);
});
after(() => encerrar({ p, hub, web, x }));

const tabs = (wid) => p.avaliar(`${grupo(wid)}.tabs.map((t) => t.url)`);
const textos = (seletor) => p.avaliar(`Array.from(document.querySelectorAll(${JSON.stringify(seletor)}), (e) => e.textContent)`);
const carregou = (wid, url) => ate(() => registros(p, 'wv-carregou').find((r) => r.win === wid && r.url === url),
  20000, () => `wv-carregou ${wid} ${url}`);
// The window as the last layout the hub got since `desde` (ms) has it.
const salvaNoHub = (wid, desde = 0) => {
  const l = hub.recebidos.filter((r) => r.url === '/layout' && r.quando >= desde).at(-1);
  return l && l.corpo.pages[l.corpo.active].windows.find((w) => w.id === wid);
};
// The DevTools targets of the program: the interface and every native page.
const enderecosDasPaginas = async () =>
  (await (await fetch(`http://127.0.0.1:${p.porta}/json`)).json()).map((a) => a.url);
const ALHEIO = /passwd|javascript:|^file:/i;

// The centre of a tab's page on screen, and a point just outside the window.
async function pontosDaPagina(wid) {
  const v = await caixa(p, `${sel(wid)} view.on`);
  const w = await caixa(p, sel(wid));
  return { dentro: [[v.cx, v.cy], [v.l + 12, v.t + 12], [v.r - 12, v.b - 12]], fora: [w.r + 8, w.cy] };
}

describe('a site window of the saved layout', () => {
  test('shows its page on screen and its title on the tab pill and the bar; "+" opens a second tab', async () => {
    const vermelho = cor('ff0000');
    const verde = cor('00ff00');
    await carregou('w-site', vermelho);
    const id = await p.avaliar(`${grupo('w-site')}.tabs[0].wv.getWebContentsId()`);
    await ate(() => registros(p, 'pagina-visivel').find((r) => r.id === id && r.visivel === true), 10000, 'pagina-visivel');
    let pt = await pontosDaPagina('w-site');
    await esperarTela(x.display, [...pt.dentro.map((q) => [q, 'ff0000', true]), [pt.fora, 'ff0000', false]]);
    await p.esperarQue(`document.querySelector('${sel('w-site')} .btitle').textContent === 'cor-ff0000'`);
    assert.deepEqual(await textos(`${sel('w-site')} .tab .ttl`), ['cor-ff0000']);

    // "+" asks for the address, typed key by key.
    await clicarEm(p, `${sel('w-site')} .plus`);
    await p.esperarQue('document.activeElement && document.activeElement.className === "iinp"');
    await digitar(p, verde);
    await tecla(p, 'Enter');
    await carregou('w-site', verde);
    assert.deepEqual(await tabs('w-site'), [vermelho, verde]);
    await p.esperarQue(`document.querySelector('${sel('w-site')} .btitle').textContent === 'cor-00ff00'`);
    assert.deepEqual(await textos(`${sel('w-site')} .tab .ttl`), ['cor-ff0000', 'cor-00ff00']);
    assert.deepEqual(await textos(`${sel('w-site')} .tab.on .ttl`), ['cor-00ff00']);
    pt = await pontosDaPagina('w-site');
    await esperarTela(x.display, pt.dentro.map((q) => [q, '00ff00', true]));

    // A click on the first pill shows its page again.
    await clicarEm(p, `${sel('w-site')} .tab .ttl`);
    await esperarTela(x.display, pt.dentro.map((q) => [q, 'ff0000', true]));
    assert.deepEqual(await textos(`${sel('w-site')} .tab.on .ttl`), ['cor-ff0000']);
    assert.equal(await p.avaliar(`document.querySelector('${sel('w-site')} .btitle').textContent`), 'cor-ff0000');
    assert.equal(await p.avaliar(`document.querySelector('${sel('w-site')} .burl').value`), vermelho);

    // Both tabs are saved, the first one current.
    await ate(() => {
      const w = salvaNoHub('w-site');
      return w && w.cur === 0 && w.u === vermelho && JSON.stringify(w.tabs.map((t) => t.u)) === JSON.stringify([vermelho, verde]);
    }, 30000, () => 'layout salvo: ' + JSON.stringify(salvaNoHub('w-site')));
  });

  // The page's theme colour, set and changed long after its load, when
  // nothing else happens: the periodic probe, which asks only a page that
  // said it changed, still sees each change.
  test('a theme colour the page sets or changes at rest colours the bar', async () => {
    const wv = `${grupo('w-site')}.tabs[${grupo('w-site')}.cur].wv`;
    const corDaBarra = () => p.avaliar(`document.querySelector('${sel('w-site')}').style.getPropertyValue('--site-theme-color')`);
    await ate(() => p.avaliar(`${wv}._sondado === ${wv}.mudancas`), 20000, 'a pagina sondada e em repouso');
    const CORES = [
      ['a meta element added', `const m = document.createElement('meta'); m.name = 'theme-color'; m.content = '#00ff00'; document.head.appendChild(m)`, '#00ff00'],
      ['its content changed', `document.querySelector('meta[name=theme-color]').content = '#123456'`, '#123456'],
    ];
    let vista;
    for (const [caso, js, esperada] of CORES) {
      await p.avaliar(`${wv}.executeJavaScript(${JSON.stringify(js + ', true')})`);
      await ate(async () => (vista = await corDaBarra()) === esperada, 15000, () => `${caso}: ${vista}`);
    }
  });

  // $ stands for the fixture server's address.
  const BARRA = [
    // typed, the address the tab goes to, the colour of the page it then shows here (null: none)
    ['duas palavras', 'https://duckduckgo.com/search?q=duas%20palavras', null],
    ['example.com', 'https://example.com', null],
    ['localhost:8080', 'https://duckduckgo.com/search?q=localhost%3A8080', null],
    ['$/cor/0000ff', '$/cor/0000ff', '0000ff'],
    ['$/redireciona/00ffff', '$/redireciona/00ffff', '00ffff'],
  ];
  for (const [digitado, alvo, corDaPagina] of BARRA) {
    test(`the URL bar: ${digitado} + Enter goes to ${alvo}`, async () => {
      const texto = digitado.replace('$', web.url);
      const endereco = alvo.replace('$', web.url);
      const antes = await tabs('w-site');
      const pedidos = await p.avaliar('__paginasPedidas.length');
      await clicarEm(p, `${sel('w-site')} .burl`);
      await selecionarTudo(p);
      await digitar(p, texto);
      await tecla(p, 'Enter');
      // Once the engine has been there the address may come back in its canonical form
      // ("https://example.com/"), depending on what the machine's network answers.
      const formas = [endereco, new URL(endereco).href];
      const daqui = (u) => formas.includes(u);
      await p.esperarQue(`${JSON.stringify(formas)}.includes(${grupo('w-site')}.tabs[0].url)`);
      const depois = await tabs('w-site');
      assert.ok(daqui(depois[0]), depois[0]);
      assert.deepEqual(depois.slice(1), antes.slice(1), 'the current tab only');
      await p.esperarQue(`__paginasPedidas.slice(${pedidos}).some((r) => r.url === ${JSON.stringify(endereco)})`, 5000);
      if (!corDaPagina) {
        const barra = await p.avaliar(`document.querySelector('${sel('w-site')} .burl').value`);
        assert.ok(daqui(barra), barra);
        return;
      }
      // Where the page ended up, after any redirection, is what the window shows and keeps.
      const final = cor(corDaPagina);
      await carregou('w-site', final);
      await p.esperarQue(`document.querySelector('${sel('w-site')} .btitle').textContent === 'cor-${corDaPagina}'`);
      assert.deepEqual(await tabs('w-site'), [final, ...antes.slice(1)]);
      assert.equal(await p.avaliar(`document.querySelector('${sel('w-site')}').dataset.u`), final);
      assert.equal(await p.avaliar(`document.querySelector('${sel('w-site')} .burl').value`), final);
      const pt = await pontosDaPagina('w-site');
      await esperarTela(x.display, pt.dentro.map((q) => [q, corDaPagina, true]));
    });
  }
});

describe('the options menu', () => {
  test('"⋮" opens it with its entries; a press outside or on "⋮" again closes it', async () => {
    const menu = `${sel('w-site')} .browser-menu`;
    const aberto = () => p.avaliar(`!!document.querySelector('${menu}')`);
    await clicarEm(p, `${sel('w-site')} .morebtn`);
    assert.deepEqual(await textos(`${menu} button`),
      ['Nova guia…', 'Duplicar guia', 'Recarregar página', 'Inspecionar', 'Copiar endereço', 'Abrir URL em nova janela']);
    await clicarEm(p, '#clock');
    await p.esperarQue(`!document.querySelector('${menu}')`);
    await clicarEm(p, `${sel('w-site')} .morebtn`);
    assert.equal(await aberto(), true);
    await clicarEm(p, `${sel('w-site')} .morebtn`);
    assert.equal(await aberto(), false);
  });

  test('open in focus mode: Escape closes the menu first, the next one focus mode, and the page shows live at its place', async () => {
    const menu = `${sel('w-site')} .browser-menu`;
    const focada = () => p.avaliar(`${grupo('w-site')}.focused === true && document.querySelector('${sel('w-site')}').classList.contains('focused')`);
    const viva = `${grupo('w-site')}.tabs[${grupo('w-site')}.cur].wv._visivel === true`;
    const antes = await pontosDaPagina('w-site');
    // The page shown is one of the fixture's pages of a single colour.
    const corDaPagina = (await p.avaliar(`${grupo('w-site')}.tabs[${grupo('w-site')}.cur].url`)).match(/\/cor\/([0-9a-f]{6})/)[1];
    await esperarTela(x.display, antes.dentro.map((q) => [q, corDaPagina, true]));
    await clicarEm(p, `${sel('w-site')} .fcbtn`);
    await p.esperarQue(`${grupo('w-site')}.focused === true`);
    await clicarEm(p, `${sel('w-site')} .morebtn`);
    await p.esperarQue(`!!document.querySelector('${menu}')`);
    await tecla(p, 'Escape');
    await p.esperarQue(`!document.querySelector('${menu}')`);
    assert.equal(await focada(), true, 'the first Escape leaves focus mode on');
    await tecla(p, 'Escape');
    await p.esperarQue(`${grupo('w-site')}.focused === false`);
    assert.equal(await p.avaliar(`!!document.querySelector('${menu}')`), false);
    // At its place again, live: its colour at the same points as before, and
    // nothing of it below the window.
    const depois = await pontosDaPagina('w-site');
    assert.deepEqual(depois.dentro, antes.dentro);
    await p.esperarQue(viva, 10000);
    const janela = await caixa(p, sel('w-site'));
    await esperarTela(x.display, [...depois.dentro.map((q) => [q, corDaPagina, true]), [[janela.cx, janela.b + 20], corDaPagina, false]]);
  });
});

describe('the URL bar left for the page', () => {
  test('follows the page again once a click in the page takes the focus from it', async () => {
    const wv = `${grupo('w-site')}.tabs[0].wv`;
    const antes = await p.avaliar(`${wv}.src`);
    // Clicks of the system's pointer, as the focus moves between the
    // interface and the native page only by those.
    const barra = await caixa(p, `${sel('w-site')} .burl`);
    clicarNaTela(x.display, barra.cx, barra.cy);
    await p.esperarQue(`document.activeElement === document.querySelector('${sel('w-site')} .burl')`);
    await selecionarTudo(p);
    await digitar(p, 'meio digitado');
    // The page element tells of its native page taking the focus with a
    // press of its own.
    await p.avaliar(`window.__focos = 0; document.addEventListener('mousedown', (e) => {
      if (e.target.tagName === 'LR-PAGINA') __focos++; }, true); true`);
    const pt = await pontosDaPagina('w-site');
    clicarNaTela(x.display, ...pt.dentro[0]);
    await p.esperarQue('__focos > 0');
    // The page goes elsewhere by itself, as by a link.
    const destino = cor('800000');
    await p.avaliar(`${wv}.executeJavaScript(${JSON.stringify(`location.href = ${JSON.stringify(destino)}`)}).then(() => true, () => true)`);
    await carregou('w-site', destino);
    assert.notEqual(antes, destino);
    assert.equal(await p.avaliar(`document.querySelector('${sel('w-site')} .burl').value`), destino);
  });
});

describe('addresses that are not the web\'s', () => {
  test('a layout record naming file: or javascript: gives tabs at about:blank, and they are not saved', async () => {
    for (const [wid, abas] of [['w-arquivo', 1], ['w-js', 2]]) {
      const esperadas = Array(abas).fill('about:blank');
      // Both are in view: their current tabs are loaded, at about:blank.
      await ate(() => registros(p, 'wv-mount').find((r) => r.win === wid), 10000, 'wv-mount ' + wid);
      assert.deepEqual(registros(p, 'wv-mount').filter((r) => r.win === wid).map((r) => r.url), ['about:blank']);
      assert.deepEqual(await tabs(wid), esperadas);
      assert.equal(await p.avaliar(`document.querySelector('${sel(wid)}').dataset.u`), '');
      assert.equal(await p.avaliar(`document.querySelector('${sel(wid)} .burl').value`), 'about:blank');
      const s = await p.avaliar(`${grupo(wid)}.serialize()`);
      assert.equal(s.u, '');
      assert.deepEqual(s.tabs.map((t) => t.u), esperadas);
      assert.doesNotMatch(JSON.stringify(s), ALHEIO);
    }
    assert.deepEqual(registros(p, 'wv-falhou'), []);
    assert.deepEqual((await enderecosDasPaginas()).filter((u) => ALHEIO.test(u)), []);
    assert.ok(hub.corpos('/layout').length > 0);
    for (const l of hub.corpos('/layout')) assert.doesNotMatch(JSON.stringify(l), ALHEIO);
    assert.doesNotMatch(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'), ALHEIO);
  });

  const REMOTAS = [
    // the operation another device sends, the address it loads (null: none)
    [{ op: 'nav', u: 'COR' }, 'COR'],
    [{ op: 'nav', u: 'file:///etc/passwd' }, null],
    [{ op: 'newtab', u: 'file:///etc/passwd' }, null],
    [{ op: 'nav', u: '  FILE:///etc/passwd' }, null],
    [{ op: 'nav', u: 'javascript:alert(document.cookie)' }, null],
    [{ op: 'newtab', u: 'javascript:alert(1)' }, null],
    [{ op: 'newtab', u: 'view-source:file:///etc/passwd' }, null],
  ];
  for (const [operacao, carrega] of REMOTAS) {
    test(`a remote ${operacao.op} to ${operacao.u} ${carrega ? 'loads it' : 'makes no page'}`, async () => {
      const o = { ...operacao, u: operacao.u === 'COR' ? cor('ff00ff') : operacao.u, dev: 'tablet', wid: 'w-site' };
      const antes = await tabs('w-site');
      const pedidos = await p.avaliar('__paginasPedidas.length');
      const linhas = p.log().length;
      const quando = Date.now();
      await p.avaliar(`${grupo('w-site')}.op(${JSON.stringify(o)}), true`);
      // Every operation ends with a save, 300 ms on.
      await ate(() => hub.recebidos.find((r) => r.url === '/layout' && r.quando >= quando + 300), 10000, 'layout');
      const feitos = await p.avaliar(`__paginasPedidas.slice(${pedidos})`);
      if (carrega) {
        assert.deepEqual(feitos, [{ cmd: 'pagina_navegar', url: o.u }]);
        await carregou('w-site', o.u);
        assert.equal((await tabs('w-site')).length, antes.length);
        return;
      }
      assert.deepEqual(feitos, []);
      assert.deepEqual(await tabs('w-site'), antes);
      assert.deepEqual(registros(p, 'wv-mount', linhas), []);
      assert.deepEqual(registros(p, 'wv-falhou', linhas), []);
      assert.deepEqual((await enderecosDasPaginas()).filter((u) => ALHEIO.test(u)), []);
      assert.doesNotMatch(JSON.stringify(hub.corpos('/layout').at(-1)), ALHEIO);
    });
  }
});

// A point of the element that a real pointer reaches: the element is on top
// of the interface there and no native page lies over it (pages sit above
// all of the interface). The middle one of those points, or null.
const PONTO_ALCANCAVEL = `(seletor) => {
  const e = document.querySelector(seletor);
  const r = e.getBoundingClientRect();
  const paginas = Array.from(document.querySelectorAll('lr-pagina'))
    .filter((pg) => pg.getWebContentsId() != null && pg.getClientRects().length > 0)
    .map((pg) => pg.getBoundingClientRect());
  const livres = [];
  for (let y = Math.floor(r.top) + 0.5; y < r.bottom; y++) {
    for (let x = Math.floor(r.left) + 0.5; x < r.right; x++) {
      if (document.elementFromPoint(x, y) !== e) continue;
      if (paginas.some((q) => x >= q.left && x < q.right && y >= q.top && y < q.bottom)) continue;
      livres.push([x, y]);
    }
  }
  return livres.length ? livres[livres.length >> 1] : null;
}`;

describe('resizing and moving with the mouse', () => {
  before(async () => {
    await carregou('w-medida', cor('ffff00'));
    await p.avaliar(`window.__alcancavel = ${PONTO_ALCANCAVEL}; true`);
  });
  after(() => camera(p, 1, [0, 0], [0, 0]));

  const GESTOS = [
    // name, what is dragged, zoom, drag in screen px, the window's rectangle after it (from 700, 40, 300 x 240)
    ['the west edge 100 px right at zoom 1: the minimum width, moved by what it lost', 'w', 1, [100, 0], [740, 40, 260, 240]],
    ['the west edge 50 px left at zoom 1', 'w', 1, [-50, 0], [650, 40, 350, 240]],
    ['the south-east corner at zoom 2', 'se', 2, [60, 40], [700, 40, 330, 260]],
    ['the north edge 150 px down: held at the minimum height', 'n', 1, [0, 150], [700, 120, 300, 160]],
    // The handles sit half outside the window: their outer half resizes too.
    ['the east edge pressed outside the border, 40 px right', 'fora:e', 1, [40, 0], [700, 40, 340, 240]],
    ['the south edge pressed outside the border at zoom 2', 'fora:s', 2, [0, 40], [700, 40, 300, 260]],
    ['the north-west corner pressed outside the border', 'fora:nw', 1, [-30, -20], [670, 20, 330, 260]],
    ['the bar at zoom 1', '.btitle', 1, [70, 30], [770, 70, 300, 240]],
    ['the bar at zoom 2', '.btitle', 2, [70, 30], [735, 55, 300, 240]],
  ];
  for (const [nome, alvo, zoom, [dx, dy], [ex, ey, ew, eh]] of GESTOS) {
    test(nome, async () => {
      await p.avaliar(`(() => { const g = ${grupo('w-medida')};
        g.bx = 700; g.by = 40; g.win.style.width = '300px'; g.win.style.height = '240px'; __m.positionWin(g); g.raise();
        return true; })()`);
      await camera(p, zoom, [700, 40], zoom === 1 ? [700, 40] : [300, 60]);
      const antes = await caixa(p, sel('w-medida'));
      let de;
      if (alvo.startsWith('fora:')) {
        // The middle of the second pixel beyond the border.
        const borda = alvo.slice(5);
        de = [borda.includes('e') ? antes.r + 1.5 : borda.includes('w') ? antes.l - 1.5 : antes.cx,
          borda.includes('s') ? antes.b + 1.5 : borda.includes('n') ? antes.t - 1.5 : antes.cy];
      } else {
        const seletor = `${sel('w-medida')} ${alvo.startsWith('.') ? alvo : '.rs.' + alvo}`;
        de = await p.avaliar(`__alcancavel(${JSON.stringify(seletor)})`);
        assert.ok(de, `no point of ${seletor} can be reached by the pointer`);
      }
      const quando = Date.now();
      await arrastar(p, de, [de[0] + dx, de[1] + dy]);

      const r = await p.avaliar(`(() => { const g = ${grupo('w-medida')}; const s = g.win.style;
        return { g: [g.bx, g.by], estilo: [s.left, s.top, s.width, s.height], salvo: g.serialize() }; })()`);
      assert.deepEqual(r.g, [ex, ey]);
      assert.deepEqual(r.estilo, [ex, ey, ew, eh].map((v) => v + 'px'));
      assert.deepEqual([r.salvo.x, r.salvo.y, r.salvo.w, r.salvo.h], [ex, ey, ew, eh]);
      // On screen, at the world's scale.
      const depois = await caixa(p, sel('w-medida'));
      const perto = (a, b) => Math.abs(a - b) < 0.6;
      assert.ok(perto(depois.l - antes.l, (ex - 700) * zoom) && perto(depois.t - antes.t, (ey - 40) * zoom) &&
        perto(depois.w, ew * zoom) && perto(depois.h, eh * zoom), JSON.stringify({ antes, depois }));
      // Saved once the pointer let go.
      await ate(() => {
        const w = salvaNoHub('w-medida', quando);
        return w && [w.x, w.y, w.w, w.h].join() === [ex, ey, ew, eh].join();
      }, 10000, () => 'layout salvo: ' + JSON.stringify(salvaNoHub('w-medida', quando)));
    });
  }
});

describe('closing with the hub\'s consent', () => {
  const JANELA = { x: 20, y: 440, w: 360, h: 220 };
  const TIPOS = {
    site: {
      registro: (pagina) => ({ t: 'Fechar', u: pagina }), clicar: '.btns .cl[title="Fechar janela"]', oque: 'a janela',
      pedido: (wid) => ['/win-op', { dev: 'local', page: 'Casa', wid, op: 'close' }],
    },
    nota: {
      registro: () => ({ kind: 'note', t: 'Nota', text: 'x' }), clicar: '.btns .cl[title="Fechar janela"]', oque: 'a janela',
      pedido: (wid) => ['/note-del', { dev: 'local', page: 'Casa', wid }],
    },
    aba: {
      registro: (pagina) => ({ t: 'Abas', tabs: [{ t: 'um', u: pagina }, { t: 'dois', u: cor('222222') }], cur: 0 }),
      clicar: '.tab:first-child .x', oque: 'a guia',
      pedido: (wid) => ['/win-op', { dev: 'local', page: 'Casa', wid, op: 'closetab', i: 0 }],
    },
  };
  test('a tab closed by its pill while the other tab has its page: the saved layout holds the one left', async () => {
    const wid = 'w-duas-abas';
    const [um, dois] = [cor('404040'), cor('505050')];
    await p.avaliar(`(() => { const g = __f.makeWin(${JSON.stringify({ id: wid, ...JANELA, t: 'Duas', tabs: [{ t: 'um', u: um }, { t: 'dois', u: dois }], cur: 1 })});
      __m.applyCam(); g.raise(); return true; })()`);
    try {
      await carregou(wid, dois);
      await clicarEm(p, `${sel(wid)} .tab:first-child`);
      await carregou(wid, um);
      const salva = () => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8')).pages
        .flatMap((v) => v.windows).find((w) => w.id === wid);
      await ate(() => salva()?.tabs?.length === 2, 10000, 'as duas abas salvas');
      await clicarEm(p, `${sel(wid)} .tab:first-child .x`);
      await p.esperarQue(`${grupo(wid)}.tabs.length === 1`);
      await ate(() => salva()?.tabs?.length === 1, 10000, 'uma aba salva');
      assert.deepEqual(salva().tabs.map((t) => t.u), [dois]);
    } finally {
      await p.avaliar(`(() => { const g = ${grupo(wid)}; if (g && g.win.isConnected) g.remover(); return true; })()`);
    }
  });

  const FORA = 'fora';
  const CASOS = [];
  for (const tipo of Object.keys(TIPOS)) {
    CASOS.push(
      // kind, the hub's answer (FORA: nobody listens), the dialog's answer, closed
      [tipo, ACEITA, null, true],
      [tipo, RECUSA, null, false],
      [tipo, FORA, 'Manter', false],
      [tipo, FORA, 'Fechar só aqui', true],
    );
  }
  let n = 0;
  for (const [tipo, resposta, botao, fecha] of CASOS) {
    const como = resposta === FORA ? `no hub, "${botao}"` : `the hub answering ${resposta[0]}`;
    test(`${tipo === 'aba' ? 'a tab' : 'a ' + tipo + ' window'}, ${como}: ${fecha ? 'closed' : 'kept'}`, async () => {
      const t = TIPOS[tipo];
      const wid = `w-fecha-${++n}`;
      const oque = t.oque;
      // A page of its own, to tell whether it is closed with its window or tab.
      const pagina = cor('30' + n.toString(16).padStart(4, '0'));
      const registro = { id: wid, ...JANELA, ...t.registro(pagina) };
      await p.avaliar(`(() => { const g = __f.makeWin(${JSON.stringify(registro)});
        __m.applyCam(); g.raise(); return true; })()`);
      if (tipo !== 'nota') {
        await carregou(wid, pagina);
        // The pill takes its page's title, and its close mark moves with it.
        await p.esperarQue(`document.querySelector('${sel(wid)} .tab.on .ttl').textContent === ${JSON.stringify('cor-' + pagina.slice(-6))}`);
      }
      const abertas = async () => (await enderecosDasPaginas()).filter((u) => u === pagina).length;
      const aviso = `não consegui fechar ${oque} no hub; ela foi mantida`;
      await anotarAvisos(p);
      const avisos = () => p.avaliar(`__avisos.filter((t) => t === ${JSON.stringify(aviso)}).length`);
      const avisosAntes = await avisos();
      try {
        if (resposta === FORA) await hub.fora();
        else hub.respostas[t.pedido(wid)[0]] = resposta;
        await clicarEm(p, `${sel(wid)} ${t.clicar}`);
        if (resposta === FORA) {
          await p.esperarQue('document.querySelector(".bool-dialog")');
          assert.deepEqual(await textos('.bool-dialog .bool-title, .bool-dialog .bool-message, .bool-dialog .ibtn'), [
            'O hub não responde', `Não consegui falar com o hub para fechar ${oque}. Fechar só neste painel?`, 'Manter', 'Fechar só aqui',
          ]);
          const alvo = await p.avaliar(`Array.from(document.querySelectorAll('.bool-dialog .ibtn')).findIndex((b) => b.textContent === ${JSON.stringify(botao)}) + 1`);
          await clicarEm(p, `.bool-dialog .ibtn:nth-child(${alvo})`);
          await p.esperarQue('!document.querySelector(".bool-dialog")');
        } else if (!fecha) {
          await ate(async () => (await avisos()) > avisosAntes, 10000, 'aviso: ' + aviso);
        }
        if (fecha && tipo !== 'aba') await p.esperarQue(`!document.querySelector('${sel(wid)}')`);
        if (fecha && tipo === 'aba') await p.esperarQue(`${grupo(wid)}.tabs.length === 1`);

        assert.equal(await p.avaliar(`!!document.querySelector('${sel(wid)}')`), !fecha || tipo === 'aba');
        if (tipo === 'aba') {
          const [um, dois] = registro.tabs.map((a) => a.u);
          assert.deepEqual(await tabs(wid), fecha ? [dois] : [um, dois]);
          assert.deepEqual(await p.avaliar(`${grupo(wid)}.tabs.map((t) => t.node.classList.contains('on'))`), fecha ? [true] : [true, false]);
        }
        const fechadas = registros(p, 'win-fechada').filter((r) => r.win === wid).map((r) => r.t);
        assert.deepEqual(fechadas, fecha && tipo !== 'aba' ? [registro.t] : []);
        assert.equal(await avisos() > avisosAntes, resposta === RECUSA, 'the notice shows on a refusal only');
        // The native page goes with its window or tab, and only then.
        if (tipo !== 'nota' && fecha) await ate(async () => (await abertas()) === 0, 10000, 'pagina fechada');
        if (tipo !== 'nota') assert.equal(await abertas(), fecha ? 0 : 1);

        const [caminho, corpo] = t.pedido(wid);
        // (screenshots and live moves name the window too)
        const pedidos = hub.recebidos.filter((r) => r.corpo && r.corpo.wid === wid && ['/win-op', '/note-del'].includes(r.url));
        if (resposta === FORA) {
          assert.deepEqual(pedidos, []);
        } else {
          assert.deepEqual(pedidos.map((r) => [r.url, semOrigem(r.corpo), r.token]), [[caminho, corpo, TOKEN]]);
        }
      } finally {
        if (resposta === FORA) await hub.voltar();
        delete hub.respostas[t.pedido(wid)[0]];
        await p.avaliar(`(() => { const g = ${grupo(wid)}; if (g.win.isConnected) g.remover(); return true; })()`);
      }
    });
  }
});

// Last, as it ends with a restart of the program.
describe('back and forward after a link followed in the same tab', () => {
  const wid = 'w-volta';
  const JANELA = { x: 20, y: 440, w: 360, h: 220 };
  const ABRE = '0080ff';
  const SEGUIDA = '00aa00';
  let um, tres;
  before(() => {
    // A page-wide link of its own colour to a page of another colour.
    tres = cor(SEGUIDA) + '?c=1&i=0';
    um = `${web.url}/abre?u=${encodeURIComponent(cor(SEGUIDA))}`;
  });
  const salva = (w = wid) => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8')).pages
    .flatMap((v) => v.windows).find((j) => j.id === w);
  const barra = (w = wid) => p.avaliar(`document.querySelector('${sel(w)} .burl').value`);
  // Where the window is, as everyone who keeps it has it: the page on
  // screen, the URL bar, the tab, layout.json and the hub's copy.
  async function esta(url, corDaPagina, desde, w = wid) {
    const pt = await pontosDaPagina(w);
    await esperarTela(x.display, pt.dentro.map((q) => [q, corDaPagina, true]));
    await p.esperarQue(`document.querySelector('${sel(w)} .burl').value === ${JSON.stringify(url)}`, 15000);
    assert.deepEqual(await tabs(w), [url]);
    await ate(() => salva(w)?.u === url && salva(w).tabs?.[0]?.u === url, 10000,
      () => 'layout.json: ' + JSON.stringify(salva(w)));
    await ate(() => salvaNoHub(w, desde)?.u === url, 10000, () => 'no hub: ' + JSON.stringify(salvaNoHub(w, desde)));
  }
  const botao = (titulo, w = wid) => clicarEm(p, `${sel(w)} .navb[title="${titulo}"]`);
  // A window of the page whose page-wide link is followed, shown live; the points of its page.
  async function janelaQueSegue(registro) {
    await p.avaliar(`(() => { const g = __f.makeWin(${JSON.stringify(registro)}); __m.applyCam(); g.raise(); return true; })()`);
    await carregou(registro.id, registro.u);
    const id = await p.avaliar(`${grupo(registro.id)}.tabs[0].wv.getWebContentsId()`);
    await ate(() => registros(p, 'pagina-visivel').find((r) => r.id === id && r.visivel === true), 10000, 'pagina-visivel');
    await p.avaliar(`${grupo(registro.id)}.tabs[0].wv.executeJavaScript('document.body.dataset.acao = "segue"')`);
    const pt = await pontosDaPagina(registro.id);
    await esperarTela(x.display, pt.dentro.map((q) => [q, ABRE, true]));
    return pt;
  }

  // Steps within one document load nothing: the URL bar follows the page as
  // soon as it is there all the same, as after a load. The page's next
  // periodic check (every 2.5 s) is not what tells it: each step must show
  // well within that, on a busy machine too.
  test('a link within the page, back and forward within the same document: each address is told at once', async () => {
    const ancora = 'w-ancora';
    const doc = `${web.url}/abre?u=${encodeURIComponent('#fim')}`;
    const fim = `${doc}#fim?c=1&i=0`;
    const pt = await janelaQueSegue({ id: ancora, x: 400, y: 440, w: 360, h: 220, t: 'Ancora', u: doc });
    const naPagina = () => p.avaliar(`${grupo(ancora)}.tabs[0].wv.executeJavaScript('location.href')`);
    const PASSOS = [
      ['the link', () => clicarNaTela(x.display, ...pt.dentro[0]), fim],
      ['back', () => botao('Voltar', ancora), doc],
      ['forward', () => botao('Avançar', ancora), fim],
      ['back again', () => botao('Voltar', ancora), doc],
    ];
    for (const [nome, fazer, url] of PASSOS) {
      const desde = Date.now();
      await fazer();
      await ate(async () => (await naPagina()) === url, 10000, () => nome + ': the page at ' + url);
      await ate(async () => (await barra(ancora)) === url, 10000, () => nome + ': the URL bar');
      const ms = Date.now() - desde;
      assert.ok(ms < 1500, `${nome}: the URL bar followed after ${ms} ms`);
      await esta(url, ABRE, desde, ancora);
    }
  });

  test('the address bar, layout.json and the hub follow each step; a restart opens the page the user was on', async () => {
    const pt = await janelaQueSegue({ id: wid, ...JANELA, t: 'Volta', u: um });
    clicarNaTela(x.display, ...pt.dentro[0]);
    await carregou(wid, tres);
    await esta(tres, SEGUIDA, 0);

    let desde = Date.now();
    await botao('Voltar');
    await esta(um, ABRE, desde);
    desde = Date.now();
    await botao('Avançar');
    await esta(tres, SEGUIDA, desde);
    desde = Date.now();
    await botao('Voltar');
    await esta(um, ABRE, desde);

    await p.sair();
    await p.terminar();
    p = await programaComLayout(x.display, undefined, hub, { antes: p });
    // The log goes on in the same file: only this run's records count.
    const desta = p.inicioDoLog;
    await ate(() => registros(p, 'wv-carregou', desta).find((r) => r.win === wid && r.url === um), 20000,
      () => 'wv-carregou depois de reiniciar: ' + JSON.stringify(registros(p, 'wv-carregou', desta)));
    assert.equal(await barra(), um);
    assert.deepEqual(await tabs(wid), [um]);
    const novo = await p.avaliar(`${grupo(wid)}.tabs[0].wv.getWebContentsId()`);
    await ate(() => registros(p, 'pagina-visivel', desta).find((r) => r.id === novo && r.visivel === true), 10000, 'pagina-visivel');
    await esperarTela(x.display, (await pontosDaPagina(wid)).dentro.map((q) => [q, ABRE, true]));
  });
});
