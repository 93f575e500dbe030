// The interface in the real engine: the boot of the panel, a screenshot of
// it, the dialogs driven by real input, and the computed styles that the
// interface code of every subsystem relies on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { BUILD, Programa, RAIZ, ate, errosDaInterface, iniciarXvfb } from './programa.mjs';
import { distancia, lerPng } from './png.mjs';
import { responderJson, servidorHttp } from './servidor_http.mjs';

// Screenshots stay in the build folder for a person to look at.
const ARTEFATOS = path.join(BUILD, 'tests', 'capturas');

const FUNDO = [0x0c, 0x0f, 0x16];
const PAINEL = [0x14, 0x19, 0x26];

const LAYOUT = {
  pages: [
    { name: 'Casa', cam: { x: 0, y: 0 },
      windows: [{ id: 'w-teste', x: 150, y: 40, w: 300, h: 200, t: 'Notas do dia', u: 'https://exemplo.com/', s: 'comum' }] },
    { name: 'Trabalho', cam: { x: 0, y: 0 }, windows: [] },
  ],
  active: 0,
  t: 1000,
};

let x;
let p;
before(async () => {
  x = await iniciarXvfb();
  p = new Programa({ display: x.display, layout: LAYOUT });
  await p.iniciar();
});
after(async () => {
  await p.encerrar();
  x.parar();
});

const registroDoBoot = () =>
  ate(() => p.log().find((l) => l.ev === 'boot'), 30000, () => 'registro "boot"\n' + JSON.stringify(p.log()));

// Real input, as the engine receives it from the system.
const TECLAS = {
  Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
  Escape: { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 },
};

async function tecla(nome) {
  await p.cdp('Input.dispatchKeyEvent', { type: TECLAS[nome].text ? 'keyDown' : 'rawKeyDown', ...TECLAS[nome] });
  await p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', ...TECLAS[nome], text: undefined });
}

async function pressionar(px, py) {
  for (const type of ['mousePressed', 'mouseReleased']) {
    await p.cdp('Input.dispatchMouseEvent', { type, x: px, y: py, button: 'left', clickCount: 1 });
  }
}

// Centre of the first element the selector finds.
function centro(seletor) {
  return p.avaliar(`(() => { const r = document.querySelector(${JSON.stringify(seletor)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
}

const acoes = {
  Enter: () => tecla('Enter'),
  Escape: () => tecla('Escape'),
  'press outside': () => pressionar(12, 400),
  'the no button': async () => pressionar(...await centro('.bool-dialog .ibtn:not(.bool-yes)')),
  'the yes button': async () => pressionar(...await centro('.bool-yes')),
  'OK': async () => pressionar(...await centro('.ibox .ibtn')),
  'Cancelar': async () => pressionar(...await centro('.ibox .ibtn:last-child')),
};

describe('boot of the panel', () => {
  test('"inicio", then the interface\'s "boot" record, and no interface error', async () => {
    const boot = await registroDoBoot();
    await p.fimDoBoot();
    const registros = p.log();
    assert.equal(registros[0].ev, 'inicio');
    assert.ok(registros.indexOf(registros.find((r) => r.ev === 'boot')) > 0);
    const { ts, ...campos } = boot;
    assert.ok(ts);
    assert.deepEqual(campos, {
      ev: 'boot', src: 'ui', viewports: 2, page: 'Casa', janelas: 1, maxLive: 6, maxLoading: 2, dwellMs: 250,
    });
    // The launcher's material came too: no refusal ends the boot.
    assert.deepEqual(errosDaInterface(registros), []);

    // A stamped layout is written back at once in the current form.
    const salvo = JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
    assert.deepEqual(salvo.pages.map((v) => v.name), ['Casa', 'Trabalho']);
    assert.ok(salvo.t > LAYOUT.t);
  });

  test('the launcher\'s material and saved choices go through the bridge', async () => {
    await p.fimDoBoot();
    const temas = path.join(p.dados, 'launcher-themes');
    fs.mkdirSync(temas, { recursive: true });
    fs.writeFileSync(path.join(temas, 'azul.js'), 'azul()');
    fs.writeFileSync(path.join(temas, 'notas.txt'), 'n');
    const material = await p.avaliar('window.lumeride.apps()');
    // The installed theme beside the built-in one, by file name.
    assert.deepEqual(material.themes, [{ file: 'azul.js', source: 'azul()' },
      { file: 'metro.js', source: fs.readFileSync(path.join(RAIZ, 'dist', 'launcher-themes', 'metro.js'), 'utf8') }]);
    assert.equal(material.mosaic.cols, 6);

    const r = await p.avaliar(`window.lumeride.launcherSave({
      theme: 'azul', hubMudou: 3, tiles: [{ app: 'x', color: '#abc', col: '2', w: 9 }, { app: '' }] })`);
    const salvo = fs.readFileSync(path.join(p.dados, 'launcher.json'), 'utf8');
    assert.deepEqual(r, { ok: true, tiles: JSON.parse(salvo).tiles });
    assert.deepEqual(JSON.parse(salvo), {
      hiddenApps: [], hiddenSessions: [], theme: 'azul', version: 1,
      tiles: [{ app: 'x', col: 2, color: '#abc', h: 1, icon: '', label: '', row: 0, w: 4 }],
    });
    const depois = await p.avaliar('window.lumeride.apps()');
    assert.equal(depois.mosaic.launcherTheme, 'azul');
    assert.deepEqual(depois.mosaic.tiles, JSON.parse(salvo).tiles);
  });

  test('a screenshot shows the top bar with the ring, clock and full-screen button on the dark background', async () => {
    await p.esperarQue('/^\\d\\d:\\d\\d$/.test(document.getElementById("clock").textContent)', 5000);
    fs.mkdirSync(ARTEFATOS, { recursive: true });
    const arquivo = await p.captura(path.join(ARTEFATOS, 'painel.png'));
    const img = lerPng(fs.readFileSync(arquivo));
    const lugares = await p.avaliar(`(() => {
      const r = (id) => { const b = document.getElementById(id).getBoundingClientRect();
        return { x: b.left, y: b.top, w: b.width, h: b.height }; };
      return { k: devicePixelRatio, largura: innerWidth, altura: innerHeight,
        topnav: r('topnav'), logo: r('logo'), clock: r('clock'), btnmax: r('btnmax'), pages: r('pages'), stage: r('stage') };
    })()`);
    const { k } = lugares;
    const em = (px, py) => img.pixel(px * k, py * k);
    // Pixels of a box whose colour is far from the colour around it.
    const marcados = (b, cor) => {
      let n = 0;
      for (let yy = b.y; yy < b.y + b.h; yy++) {
        for (let xx = b.x; xx < b.x + b.w; xx++) if (distancia(em(xx, yy), cor) > 60) n++;
      }
      return n;
    };

    assert.deepEqual([img.largura, img.altura], [Math.round(lugares.largura * k), Math.round(lugares.altura * k)]);
    // The stage's corners, away from the one window, are the page background.
    const s = lugares.stage;
    for (const [px, py] of [[s.x + 30, s.y + 30], [s.x + 30, s.y + s.h - 30], [s.x + s.w / 4, s.y + s.h / 2]]) {
      assert.ok(distancia(em(px, py), FUNDO) <= 3, `fundo em ${px},${py}: ${em(px, py)}`);
    }
    // The top bar is the panel colour between its items...
    const t = lugares.topnav;
    assert.equal(Math.round(t.h), 36);
    const vaoX = (lugares.logo.x + lugares.logo.w + lugares.pages.x) / 2;
    assert.ok(distancia(em(vaoX, t.y + t.h / 2), PAINEL) <= 3, `barra: ${em(vaoX, t.y + t.h / 2)}`);
    // ...with a ring: blue at its rim, the bar showing through its middle,
    const l = lugares.logo;
    const aro = em(l.x + l.w * 0.12, l.y + l.h / 2);
    assert.ok(aro[2] > 180 && distancia(aro, PAINEL) > 80, `aro: ${aro}`);
    assert.ok(distancia(em(l.x + l.w / 2, l.y + l.h / 2), PAINEL) <= 12, `miolo: ${em(l.x + l.w / 2, l.y + l.h / 2)}`);
    // ...the clock's digits and the full-screen button drawn on it.
    assert.ok(marcados(lugares.clock, PAINEL) >= 20, 'relogio sem texto');
    assert.ok(marcados(lugares.btnmax, PAINEL) >= 20, 'botao de tela cheia vazio');
    const dentro = { x: lugares.btnmax.x + 4, y: lugares.btnmax.y + 4, w: lugares.btnmax.w - 8, h: lugares.btnmax.h - 8 };
    assert.ok(marcados(dentro, PAINEL) >= 4, 'o simbolo do botao de tela cheia nao foi desenhado');
  });
});

// A hub on 127.0.0.1 that answers GET /layout as told and records requests.
function hubDeLayout([status, valor]) {
  return servidorHttp((req, res) => {
    if (req.url !== '/layout') return responderJson(res, 404, { err: 'nao ha' });
    if (req.method === 'GET') return responderJson(res, status, valor);
    responderJson(res, 200, { ok: true });
  });
}

describe('boot against a hub', () => {
  const DO_HUB = {
    pages: [{ name: 'Do hub', cam: { x: 0, y: 0 }, windows: [{ id: 'w-h', x: -300, y: -200, w: 300, h: 200, t: 'Janela do hub' }] }],
    active: 0,
    t: 5000,
  };
  const CASOS = [
    // name, saved layout (none: the built-in first one), hub answer to GET /layout, published, viewport at boot
    ['a newer hub layout is merged with the file (its viewport joins, the file\'s stay and are shown), logged and published back',
      LAYOUT, [200, DO_HUB], true, 'Casa'],
    ['the first layout is kept back while the hub answers errors', null, [503, { err: 'ocupado' }], false, 'P1'],
  ];
  for (const [nome, salvo, respostaGet, publica, pagina] of CASOS) {
    test(nome, async (t) => {
      const hub = await hubDeLayout(respostaGet);
      const outro = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: 'tok-ui' }, layout: salvo });
      try {
        await outro.iniciar();
        const sonda = await outro.chamar('hub_pedir', { caminho: '/sonda' });
        if (!sonda.ok && /nao disponivel/.test(sonda.valor)) {
          t.skip('hub_pedir is not built yet');
          return;
        }
        await outro.fimDoBoot();
        // The boot saves twice (the layout as read, then once the launcher is
        // built), and again when the window's page has loaded; each save is
        // written, and published when the layout is not held back, before a
        // later request reaches the hub.
        const postados = () => hub.pedidos.filter((r) => r.url === '/layout' && r.metodo === 'POST').map((r) => JSON.parse(r.corpo));
        const lerArquivo = () => {
          try { return JSON.parse(fs.readFileSync(path.join(outro.dados, 'layout.json'), 'utf8')); } catch { return null; }
        };
        if (publica) {
          await ate(() => postados().length >= 2, 30000, 'dois POST /layout');
        } else {
          await ate(() => lerArquivo(), 30000, 'layout.json');
        }
        await outro.chamar('hub_pedir', { caminho: '/depois' });

        const registros = outro.log();
        const boot = registros.find((r) => r.ev === 'boot');
        assert.equal(boot.page, pagina);
        const fundiu = registros.findIndex((r) => typeof r.msg === 'string' && r.msg.startsWith('boot: layout do hub fundido: 1 viewport(s)'));
        assert.equal(fundiu >= 0 && fundiu < registros.indexOf(boot), publica);
        assert.deepEqual(errosDaInterface(registros), []);

        const pedidos = hub.pedidos.filter((r) => r.url === '/layout');
        const { quando, ...primeiro } = pedidos[0];
        assert.deepEqual(primeiro, { metodo: 'GET', url: '/layout', token: 'tok-ui', corpo: '' });
        // The file and the last publication agree once no save is on its way.
        const [arquivo, ultimo] = !publica ? [lerArquivo(), null] : await ate(() => {
          const a = lerArquivo();
          const u = postados().at(-1);
          return a && a.t === u.t && [a, u];
        }, 30000, 'layout.json da ultima gravacao');
        if (publica) {
          assert.ok(arquivo.t > DO_HUB.t, 'the file carries a stamp newer than the copy it met');
          assert.deepEqual(arquivo.pages.map((v) => [v.name, v.windows.map((w) => w.id)]),
            [['Casa', ['w-teste']], ['Trabalho', []], ['Do hub', ['w-h']]]);
          assert.deepEqual([ultimo.dev, ultimo.t, ultimo.pages], ['local', arquivo.t, arquivo.pages]);
        } else {
          assert.equal(arquivo.t, 0);
          assert.deepEqual(postados(), []);
        }
      } finally {
        await outro.encerrar();
        await hub.fechar();
      }
    });
  }
});

describe('dialogs answer once, from real input', () => {
  before(() => p.importar('__d', 'nucleo/dialogos.js'));
  const BOOL = [
    ['Enter', true], ['Escape', false], ['press outside', false], ['the no button', false], ['the yes button', true],
  ];
  for (const [acao, resposta] of BOOL) {
    test(`confirmarBooleano: ${acao}`, async () => {
      await p.avaliar('window.__r = []; __d.confirmarBooleano("Apagar?", "linha 1\\nlinha 2").then((v) => __r.push(v)); true');
      assert.equal(await p.avaliar('document.activeElement.className'), 'ibtn bool-yes');
      await acoes[acao]();
      await p.esperarQue('__r.length > 0');
      // Whatever comes after the answer does nothing.
      await tecla('Escape');
      await tecla('Enter');
      await pressionar(12, 400);
      await esperar(100);
      assert.deepEqual(await p.avaliar('__r'), [resposta]);
      assert.equal(await p.avaliar('document.querySelectorAll(".iover").length'), 0);
      assert.equal(await p.avaliar(`(() => { const e = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
        window.dispatchEvent(e); return e.defaultPrevented; })()`), false, 'its key handler is gone');
    });
  }

  test('confirmarBooleano: a press inside the dialog does not answer', async () => {
    await p.avaliar('window.__r = []; __d.confirmarBooleano("Apagar?", "texto").then((v) => __r.push(v)); true');
    await pressionar(...await centro('.bool-message'));
    await esperar(150);
    assert.deepEqual(await p.avaliar('__r'), []);
    await tecla('Escape');
    await p.esperarQue('__r.length > 0');
    assert.deepEqual(await p.avaliar('__r'), [false]);
  });

  const PROMPT = [
    // action, text typed first, value given to the callback
    ['Enter', '  exemplo.com/x  ', 'exemplo.com/x'],
    ['OK', '', ''],
    ['Enter', '   ', ''],
    ['Escape', 'descartado', null],
    ['Cancelar', 'descartado', null],
  ];
  for (const [acao, texto, valor] of PROMPT) {
    test(`siteInput: ${acao} with ${JSON.stringify(texto)}`, async () => {
      await p.avaliar('window.__r = []; window.__esc = 0; window.__fora = lumeride.onLauncherHide(() => __esc++);' +
        '__d.siteInput("Endereço", (v) => __r.push(v)); true');
      assert.equal(await p.avaliar('document.activeElement.className'), 'iinp');
      if (texto) await p.cdp('Input.insertText', { text: texto });
      await acoes[acao]();
      await p.esperarQue('__r.length > 0');
      await tecla('Enter');
      await tecla('Escape');
      await esperar(100);
      assert.deepEqual(await p.avaliar('__r'), [valor]);
      assert.equal(await p.avaliar('document.querySelectorAll(".iover").length'), 0);
      if (acao === 'Escape') assert.ok(await p.avaliar('__esc') >= 1, 'Escape also reaches the page-wide handlers');
      await p.avaliar('__fora(); true');
    });
  }

  test('siteInput: a press outside the box does nothing', async () => {
    await p.avaliar('window.__r = []; __d.siteInput("x", (v) => __r.push(v)); true');
    await pressionar(12, 400);
    await esperar(150);
    assert.deepEqual(await p.avaliar('[__r, document.querySelectorAll(".iover").length]'), [[], 1]);
    await tecla('Escape');
    await p.esperarQue('__r.length > 0');
  });

  test('voiceToast shows its text as text, centred near the bottom', async () => {
    const r = await p.avaliar(`(() => {
      __d.voiceToast('<b>negrito</b> & mais');
      const t = document.body.lastElementChild;
      const c = getComputedStyle(t);
      const b = t.getBoundingClientRect();
      return { texto: t.textContent, filhos: t.children.length, pos: c.position, z: c.zIndex,
        base: Math.round(innerHeight - b.bottom), meio: Math.round(b.left + b.width / 2 - innerWidth / 2) };
    })()`);
    assert.deepEqual(r, { texto: '<b>negrito</b> & mais', filhos: 0, pos: 'fixed', z: '950', base: 70, meio: 0 });
  });
});

// ---------------------------------------------------------------------------
// Computed styles. Each case mounts its markup (or uses the page's own
// elements), sets the body classes and runs its set-up, then reads values:
// CSS properties as the engine computes them, and a few measures:
// @tamanho [width, height], @caixa [left, top, width, height] (page pixels),
// @fracao the width as a fraction of the parent's.

const BRANCO = 'rgb(255, 255, 255)';
const ACENTO = 'rgb(110, 168, 255)';
const CINZA_MARCA = 'rgb(57, 67, 92)';
const SEM_COR = 'rgba(0, 0, 0, 0)';
const TELA = 'TELA';      // replaced by [0, 0, innerWidth, innerHeight]
const PALCO = 'PALCO';    // replaced by the stage's box
const PALCO_JANELAS = 'PALCO_JANELAS';

// Set-up that shows an element hidden at load, and its undoing.
const mostrado = (id) => ({
  antes: `document.getElementById(${JSON.stringify(id)}).hidden = false`,
  depois: `document.getElementById(${JSON.stringify(id)}).hidden = true`,
});

const JANELA = '<div class="win" style="left:0;top:0;width:600px;height:400px"><div class="bar"><span class="btitle">T</span></div>';
const ESTILOS = [
  // Frame and top bar
  { alvo: 'body', css: { 'background-color': 'rgb(12, 15, 22)', color: 'rgb(205, 214, 244)', overflow: 'hidden', 'user-select': 'none' } },
  { alvo: '#topnav', css: { height: '36px', display: 'flex', 'background-color': 'rgb(20, 25, 38)', '-webkit-app-region': 'drag' } },
  { alvo: '#logo', css: { width: '20px', height: '20px', cursor: 'pointer', '-webkit-app-region': 'no-drag' } },
  { alvo: '#pages', css: { '-webkit-app-region': 'no-drag', display: 'flex' } },
  { alvo: '#tr', css: { '-webkit-app-region': 'no-drag' } },
  { alvo: '#btnnotify', css: { '-webkit-app-region': 'no-drag', width: '30px', height: '26px' } },
  { alvo: '#btnmax', css: { width: '20px', height: '20px', 'border-top-color': 'rgb(42, 53, 80)' } },
  { alvo: '#btnup', css: { display: 'none' } },
  { alvo: '#notify-badge', css: { display: 'none' } },
  { alvo: '#notify-badge', ...mostrado('notify-badge'),
    css: { position: 'absolute', top: '-4px', right: '-5px', 'background-color': 'rgb(229, 72, 104)' } },
  { alvo: '#stage', css: { position: 'relative', overflow: 'hidden', 'touch-action': 'none', '@caixa': 'PALCO_PLANO' } },
  { alvo: '#world', css: { position: 'absolute', 'transform-origin': '0px 0px' } },

  // World markers and the viewport selector
  { alvo: '#dots', css: { position: 'fixed', 'z-index': '680', 'pointer-events': 'none', '@caixa': TELA } },
  { html: '<div class="mdot"></div>', em: '#dots', alvo: '.mdot',
    css: { '@tamanho': [11, 11], 'border-radius': '50%', 'background-color': CINZA_MARCA, 'pointer-events': 'auto' } },
  { html: '<span class="pg"></span>', em: '#pages', alvo: '.pg', css: { '@tamanho': [10, 10], 'background-color': CINZA_MARCA } },
  { html: '<span class="pg on"></span>', em: '#pages', alvo: '.pg', css: { 'background-color': ACENTO } },
  { html: '<span class="pgadd pg">+</span>', em: '#pages', alvo: '.pg', css: { '@tamanho': [12, 12] } },
  { alvo: '#zoomhud', css: { position: 'fixed', right: '18px', bottom: '18px', 'z-index': '700', opacity: '0', 'pointer-events': 'none' } },
  { alvo: '#zoomhud', antes: 'document.getElementById("zoomhud").style.transition = "none"; document.getElementById("zoomhud").classList.add("on")',
    depois: 'document.getElementById("zoomhud").classList.remove("on"); document.getElementById("zoomhud").style.transition = ""', css: { opacity: '1', 'pointer-events': 'auto' } },

  // Input overlay and dialogs
  { html: '<div class="iover"><div class="ibox"><input class="iinp"><div class="irow"><button class="ibtn">OK</button></div></div></div>',
    alvo: '.iover', css: { position: 'fixed', 'z-index': '800', display: 'flex', 'align-items': 'center', 'justify-content': 'center',
      'background-color': 'rgba(4, 6, 10, 0.55)', '@caixa': TELA } },
  { html: '<div class="iover"><div class="ibox"><input class="iinp"><div class="irow"><button class="ibtn">OK</button></div></div></div>',
    alvo: '.ibox', css: { 'background-color': 'rgb(20, 25, 38)', 'min-width': '320px', display: 'flex', 'flex-direction': 'column' } },
  { html: '<div class="iover"><div class="ibox"><input class="iinp"></div></div>', alvo: '.iinp',
    css: { 'background-color': 'rgb(10, 13, 20)', 'font-size': '13px', 'user-select': 'text' } },
  { html: '<div class="irow"><button class="ibtn">OK</button></div>', alvo: '.irow', css: { display: 'flex', 'justify-content': 'flex-end' } },
  { html: '<div class="irow"><button class="ibtn">OK</button></div>', alvo: '.ibtn', css: { 'background-color': 'rgb(42, 53, 80)' } },
  { html: '<div class="iover bool-overlay"><section class="bool-dialog"><strong class="bool-title">t</strong><p class="bool-message">m</p>' +
      '<div class="irow"><button class="ibtn bool-yes">Sim</button></div></section></div>',
  alvo: '.bool-dialog', css: { width: '440px', 'background-color': 'rgb(20, 25, 38)', 'border-top-left-radius': '12px' } },
  { html: '<section class="bool-dialog"><strong class="bool-title">t</strong><p class="bool-message">m</p></section>',
    alvo: '.bool-title', css: { color: BRANCO, 'font-size': '15px' } },
  { html: '<section class="bool-dialog"><p class="bool-message">m</p></section>',
    alvo: '.bool-message', css: { color: 'rgb(170, 180, 200)', 'margin-top': '0px', 'font-size': '12px' } },
  { html: '<button class="ibtn bool-yes">Sim</button>', alvo: '.bool-yes', css: { 'background-color': 'rgb(30, 109, 255)', color: BRANCO } },

  // Windows
  { html: JANELA.replace('width:600px;height:400px', 'width:100px;height:50px') + '</div>', em: '#world', alvo: '.win',
    css: { position: 'absolute', display: 'flex', 'flex-direction': 'column', '@tamanho': [260, 160] } },
  { html: '<div class="win active"></div>', em: '#world', alvo: '.win', css: { 'border-top-color': ACENTO } },
  { html: '<div class="win focused"></div>', em: '#world', alvo: '.win',
    css: { 'border-top-left-radius': '0px', 'box-shadow': 'none', 'border-top-color': ACENTO } },
  { html: '<div class="win sitewin"><div class="bar"><span class="btitle">T</span><input class="burl"></div></div>', em: '#world',
    alvo: '.bar', css: { 'background-color': BRANCO } },
  { html: '<div class="win sitewin"><div class="bar"><span class="btitle">T</span></div></div>', em: '#world',
    alvo: '.btitle', css: { color: 'rgb(34, 34, 34)' } },
  { html: '<div class="win sitewin" style="--site-theme-color:#102030;--site-theme-ink:#ffffff"><div class="bar">' +
      '<span class="btitle">T</span><span class="navb">‹</span><span class="cl">×</span></div></div>', em: '#world',
  alvo: '.bar', css: { 'background-color': 'rgb(16, 32, 48)' } },
  { html: '<div class="win sitewin" style="--site-theme-ink:#20242a"><div class="bar"><span class="navb">‹</span></div></div>',
    em: '#world', alvo: '.navb', css: { color: 'rgb(32, 36, 42)' } },
  ...['.navb', '.burl', '.pills', '.currentfavicon'].map((alvo) => ({
    html: '<div class="win sitewin appwin"><div class="bar"><span class="appico">▣</span><span class="navb">‹</span>' +
      '<img class="favicon currentfavicon"><span class="btitle">App</span><input class="burl"><div class="pills"></div></div></div>',
    em: '#world', alvo, css: { display: 'none' },
  })),
  { html: '<div class="win sitewin appwin"><div class="bar"><span class="btitle">App</span></div></div>', em: '#world',
    alvo: '.btitle', css: { color: 'rgb(226, 232, 240)', 'font-size': '13px', 'max-width': 'none' } },
  { html: '<div class="win sitewin appwin"><div class="bar"></div></div>', em: '#world', alvo: '.bar', css: { 'background-color': 'rgb(20, 25, 38)' } },
  { html: '<div class="win"><view class="a"></view><view class="on"></view></div>', em: '#world', alvo: 'view.a', css: { display: 'none' } },
  { html: '<div class="win"><view class="a"></view><view class="on"></view></div>', em: '#world', alvo: 'view.on', css: { display: 'block' } },
  { html: '<div class="pills single-tab"><span class="tab">a</span></div><span class="plus">+</span>', alvo: '.tab', css: { display: 'none' } },
  { html: '<div class="bar"><div class="pills single-tab"><span class="tab">a</span></div><span class="plus">+</span>' +
      '<button class="morebtn">⋮</button></div>', alvo: '.plus', css: { '@tamanho': [24, 24] } },
  { html: '<div class="bar"><div class="pills single-tab"><span class="tab">a</span></div><button class="morebtn">⋮</button></div>',
    alvo: '.morebtn', css: { '@tamanho': [24, 24] } },
  { html: '<div class="pills"><span class="tab">a</span><span class="tab on">b</span></div>', alvo: '.tab', css: { display: 'flex' } },
  { html: '<div class="pills"><span class="tab">a</span><span class="tab on">b</span></div>', alvo: '.tab.on',
    css: { 'background-color': 'rgb(255, 255, 186)' } },
  { html: '<span class="navb off">‹</span>', alvo: '.navb', css: { opacity: '0.2' } },
  { html: JANELA + '<div class="browser-menu"><button disabled>x</button></div></div>', em: '#world', alvo: '.browser-menu',
    css: { position: 'absolute', width: '224px', top: '44px', right: '8px', 'z-index': '900' } },
  { html: JANELA + '<div class="browser-menu"><button disabled>x</button></div></div>', em: '#world', alvo: '.browser-menu button',
    css: { opacity: '0.4' } },
  ...[
    ['n', { height: '6px', top: '-3px', left: '8px', right: '8px', cursor: 'ns-resize' }],
    ['s', { height: '6px', bottom: '-3px', cursor: 'ns-resize' }],
    ['e', { width: '6px', right: '-3px', top: '8px', bottom: '8px', cursor: 'ew-resize' }],
    ['w', { width: '6px', left: '-3px', cursor: 'ew-resize' }],
    ['nw', { '@tamanho': [14, 14], top: '-3px', left: '-3px', cursor: 'nwse-resize' }],
    ['ne', { '@tamanho': [14, 14], top: '-3px', right: '-3px', cursor: 'nesw-resize' }],
    ['sw', { '@tamanho': [14, 14], bottom: '-3px', left: '-3px', cursor: 'nesw-resize' }],
    ['se', { '@tamanho': [14, 14], bottom: '-3px', right: '-3px', cursor: 'nwse-resize' }],
  ].map(([canto, css]) => ({ html: JANELA + `<div class="rs ${canto}"></div></div>`, em: '#world', alvo: '.rs',
    css: { position: 'absolute', 'z-index': '11', ...css } })),
  { html: JANELA + '<view class="on"><div class="splash"><span class="ring big"></span><span class="slabel">App</span>' +
      '<span class="sstage">1/4</span></div></view></div>', em: '#world', alvo: '.splash',
  css: { position: 'absolute', 'z-index': '3', 'background-color': 'rgb(12, 15, 22)', 'flex-direction': 'column' } },
  { html: '<div><span class="ring big"></span></div>', alvo: '.ring', css: { '@tamanho': [44, 44], 'animation-name': 'pulsering', 'animation-duration': '1.1s' } },
  { html: '<div><span class="ring"></span></div>', alvo: '.ring', css: { '@tamanho': [18, 18] } },
  { html: '<img class="slogo">', alvo: '.slogo', css: { '@tamanho': [84, 84], 'object-fit': 'contain' } },
  { html: '<span class="slabel">x</span><span class="sstage">y</span>', alvo: '.sstage', css: { color: ACENTO, 'font-size': '12px' } },
  { html: '<div class="modulebody"><span class="modulelabel">m</span><pre class="moduleprops">p</pre></div>', alvo: '.modulebody',
    css: { 'overflow-y': 'auto', 'padding-top': '14px', 'font-size': '12px' } },
  { html: '<div class="modulebody"><span class="modulelabel">m</span></div>', alvo: '.modulelabel', css: { color: ACENTO, 'font-size': '14px' } },
  { html: '<pre class="moduleprops">p</pre>', alvo: '.moduleprops', css: { 'white-space': 'pre-wrap', 'font-size': '11px', 'margin-top': '0px' } },

  // Notes and the image viewer
  { html: '<div class="win notewin"><div class="bar"></div></div>', em: '#world', alvo: '.win', css: { 'background-color': 'rgb(255, 230, 109)' } },
  { html: '<div class="win notewin"><div class="bar"></div></div>', em: '#world', alvo: '.bar', css: { height: '34px' } },
  { html: '<div class="win notewin"><div class="bar"><span class="notepen">✎</span><span class="notepen noteclr">⌫</span></div></div>',
    em: '#world', alvo: '.noteclr', css: { display: 'none' } },
  { html: '<div class="win notewin desenhando"><div class="bar"><span class="notepen">✎</span><span class="notepen noteclr">⌫</span></div></div>',
    em: '#world', alvo: '.noteclr', css: { display: 'block' } },
  { html: '<div class="win notewin desenhando"><div class="bar"><span class="notepen">✎</span></div></div>',
    em: '#world', alvo: '.notepen', css: { 'background-color': 'rgba(0, 0, 0, 0.18)', color: 'rgb(0, 0, 0)' } },
  { html: '<div class="win notewin"><div class="notebody"><textarea class="notetxt"></textarea><canvas class="noteink"></canvas></div></div>',
    em: '#world', alvo: '.noteink', css: { position: 'absolute', 'pointer-events': 'none' } },
  { html: '<div class="win notewin"><div class="notebody"><textarea class="notetxt"></textarea></div></div>',
    em: '#world', alvo: '.notetxt', css: { 'font-size': '14px', color: 'rgb(34, 34, 34)', resize: 'none' } },
  { html: '<div class="bar"><span class="notecolor"></span></div>', alvo: '.notecolor', css: { '@tamanho': [16, 16], 'border-top-width': '2px' } },
  { html: '<div class="win imgwin" style="width:40px;height:30px"><img class="imgfull"><span class="imgx">×</span></div>', em: '#world',
    alvo: '.win', css: { '@tamanho': [40, 30], 'background-color': SEM_COR, 'box-shadow': 'none', cursor: 'move' } },
  { html: '<div class="win imgwin"><img class="imgfull"><span class="imgx">×</span></div>', em: '#world', alvo: '.imgx',
    css: { opacity: '0', position: 'absolute', top: '4px', right: '4px' } },
  { html: '<div class="win imgwin"><img class="imgfull"></div>', em: '#world', alvo: '.imgfull', css: { 'pointer-events': 'none' } },

  // Page views and the inspector
  { html: '<div class="win" style="width:1000px;height:400px"><view class="on inspector-open"><webview class="site-webview"></webview>' +
      '<div class="inspector-panel"><div class="inspector-head"><strong>x</strong></div><div class="inspector-content"></div></div></view></div>',
  em: '#world', alvo: 'webview', css: { position: 'absolute', '@fracao': 0.55 } },
  { html: '<div class="win" style="width:1000px;height:400px"><view class="on inspector-open"><webview class="site-webview"></webview>' +
      '<div class="inspector-panel"><div class="inspector-head"><strong>x</strong></div><div class="inspector-content"></div></div></view></div>',
  em: '#world', alvo: '.inspector-panel', css: { '@fracao': 0.45, right: '0px', 'z-index': '3', 'flex-direction': 'column' } },
  { html: '<div class="win" style="width:1000px;height:400px"><view class="on"><webview class="site-webview"></webview></view></div>',
    em: '#world', alvo: 'webview', css: { '@fracao': 1 } },
  { html: '<div class="inspector-panel"><div class="inspector-head"></div></div>', alvo: '.inspector-head', css: { height: '34px' } },
  { html: '<div class="inspector-panel"><div class="inspector-content"></div></div>', alvo: '.inspector-content', css: { display: 'grid' } },
  { html: '<div class="inspector-panel" hidden></div>', alvo: '.inspector-panel', css: { display: 'none' } },
  { html: '<div class="inspector-type-root" hidden></div>', alvo: '.inspector-type-root', css: { display: 'none' } },
  { html: '<div class="inspector-type-root chrome-inspector-active"></div>', alvo: '.inspector-type-root',
    css: { display: 'flex', 'background-color': 'rgb(32, 33, 36)' } },
  { html: '<div class="inspector-node"><div class="inspector-node-row"></div><div class="inspector-children"></div></div>',
    alvo: '.inspector-children', css: { display: 'none' } },
  { html: '<div class="inspector-node expanded"><div class="inspector-children"><div class="inspector-node">' +
      '<div class="inspector-children"></div></div></div></div>', alvo: '.inspector-children', css: { display: 'block' } },
  { html: '<div class="inspector-node expanded"><div class="inspector-children"><div class="inspector-node">' +
      '<div class="inspector-children" id="t-neta"></div></div></div></div>', alvo: '#t-neta', css: { display: 'none' } },
  { html: '<webview></webview>', alvo: 'webview', css: { 'pointer-events': 'auto' } },
  { html: '<webview></webview>', corpo: 'dragging', alvo: 'webview', css: { 'pointer-events': 'none' } },

  // Photo widget
  { html: '<div class="photow" style="width:200px;height:150px"><img><span class="photox">×</span></div>', em: '#world', alvo: '.photow',
    css: { position: 'absolute', 'border-top-width': '1px', 'border-top-color': 'rgb(38, 48, 74)', 'border-top-left-radius': '8px',
      'overflow-x': 'hidden', 'background-color': 'rgb(16, 20, 31)', cursor: 'move' } },
  { html: '<div class="photow"><img></div>', em: '#world', alvo: 'img', css: { 'object-fit': 'cover', 'pointer-events': 'none' } },
  { html: '<div class="photow"><img><span class="photox">×</span></div>', em: '#world', alvo: '.photox',
    css: { position: 'absolute', top: '4px', right: '6px', opacity: '0', color: BRANCO, 'font-size': '13px', cursor: 'pointer' } },

  // Update dialog
  { html: '<div class="iover"><section class="bool-dialog update-dialog"></section></div>', alvo: '.bool-dialog', css: { width: '460px' } },
  { html: '<div class="update-track"><div class="update-fill"></div></div>', alvo: '.update-track',
    css: { height: '12px', 'background-color': 'rgb(10, 13, 20)', 'border-top-color': 'rgb(52, 65, 92)', 'overflow-x': 'hidden' } },
  { html: '<div class="update-track"><div class="update-fill"></div></div>', alvo: '.update-fill',
    css: { width: '0px', 'transition-property': 'width', 'transition-duration': '0.16s', 'animation-name': 'none' } },
  { html: '<div class="update-track indeterminate"><div class="update-fill"></div></div>', alvo: '.update-fill',
    css: { 'animation-name': 'update-indeterminate', 'animation-duration': '1.1s', 'animation-direction': 'alternate',
      'animation-iteration-count': 'infinite' } },
  { html: '<div class="update-detail">1 MB</div>', alvo: '.update-detail', css: { 'font-size': '11px', color: 'rgb(139, 150, 173)' } },

  // Clipboard panel and notification centre
  { alvo: '#cliphist', css: { display: 'none' } },
  { alvo: '#cliphist', ...mostrado('cliphist'),
    css: { position: 'fixed', top: '36px', 'z-index': '900', display: 'flex' } },
  { html: '<div class="clip-item"><time>agora</time><span>a\nb</span></div>', alvo: '.clip-item span',
    css: { 'white-space': 'pre-wrap', 'font-family': 'Consolas, monospace' } },
  { alvo: '#notification-center', css: { display: 'none' } },
  { alvo: '#notification-center', ...mostrado('notification-center'),
    css: { position: 'fixed', top: '44px', right: '12px', width: '360px', 'z-index': '980', '-webkit-app-region': 'no-drag' } },
  { html: '<button class="notification-item"><strong>t</strong></button>', alvo: '.notification-item',
    css: { 'border-left-width': '3px', 'border-left-color': 'rgb(30, 109, 255)', 'border-top-width': '0px' } },
  { html: '<button class="notification-item unread"></button>', alvo: '.notification-item', css: { 'background-color': 'rgb(26, 34, 50)' } },
  // Shown while there is no notice; hidden once one comes.
  { alvo: '#notification-empty', css: { display: 'block' } },
  { alvo: '#notification-empty', antes: `document.getElementById('notification-empty').hidden = true`,
    depois: `document.getElementById('notification-empty').hidden = false`, css: { display: 'none' } },

  // Launcher
  { alvo: '#launcher', css: { display: 'none' } },
  { alvo: '#launcher', ...mostrado('launcher'),
    css: { position: 'fixed', 'z-index': '700', top: '36px', '-webkit-app-region': 'no-drag', '@caixa': 'ABAIXO_DA_BARRA' } },
  { alvo: '#launcher-add', css: { display: 'none' } },
  { alvo: '#launcher-dialog', ...mostrado('launcher-dialog'), css: { position: 'fixed', 'z-index': '850', top: '36px' } },
  { html: '<button class="tile"><img class="ticon"><span class="tlabel">App</span></button>', alvo: '.tile',
    css: { display: 'flex', 'flex-direction': 'column', 'padding-top': '10px', 'padding-left': '12px', 'border-top-left-radius': '10px' } },
  { html: '<button class="tile dragging"></button>', alvo: '.tile', css: { opacity: '0.35' } },
  { html: '<button class="tile editing"></button>', alvo: '.tile', css: { 'outline-style': 'dashed', cursor: 'grab' } },
  { html: '<button class="tile"><img class="ticon"></button>', alvo: '.ticon', css: { '@tamanho': [34, 34] } },
  { html: '<button class="tile"><span class="tlabel">App</span></button>', alvo: '.tlabel',
    css: { 'font-size': '12px', 'font-weight': '600', 'white-space': 'nowrap', 'text-overflow': 'ellipsis' } },
  { html: '<button class="tile"><span class="tmarca">+</span></button>', alvo: '.tmarca',
    css: { position: 'absolute', top: '-7px', right: '-7px', '@tamanho': [22, 22], 'background-color': 'rgb(30, 109, 255)' } },
  { html: '<div style="width:1100px"><div class="metro-grid"></div></div>', alvo: '.metro-grid',
    css: { 'grid-template-columns': '112px 112px 112px 112px 112px 112px', 'column-gap': '10px', 'grid-auto-rows': '112px' } },
  { html: '<div style="width:1100px"><div class="metro-grid" style="--cols:4;--unit:96px;--gap:14px"></div></div>', alvo: '.metro-grid',
    css: { 'grid-template-columns': '96px 96px 96px 96px', 'row-gap': '14px', 'grid-auto-rows': '96px' } },
  { html: '<div style="width:1100px"><div class="metro-grid" style="--cols:6;--unit:96px;--gap:14px">' +
      '<button class="tile" style="grid-column:2 / span 2;grid-row:1 / span 2"></button></div></div>', alvo: '.tile',
  css: { '@tamanho': [96 * 2 + 14, 96 * 2 + 14] } },
  { html: '<div class="launcher-outros"><button class="tile"><img class="ticon"></button></div>', alvo: '.launcher-outros',
    css: { display: 'grid', 'max-width': '760px' } },
  { html: '<div class="launcher-outros"><button class="tile"><img class="ticon"></button></div>', alvo: '.tile',
    css: { 'flex-direction': 'row', position: 'relative' } },
  { html: '<div class="launcher-outros"><button class="tile"><img class="ticon"></button></div>', alvo: '.ticon', css: { '@tamanho': [26, 26] } },
  { html: '<p class="launcher-dica">x</p>', alvo: '.launcher-dica', css: { 'font-size': '12px', 'text-align': 'center' } },
  { html: '<div class="catalog-grid"><button class="catalog-app"></button></div>', alvo: '.catalog-grid', css: { display: 'grid' } },
  { html: '<div class="catalog-grid"><button class="catalog-app"></button></div>', alvo: '.catalog-app', css: { 'min-height': '76px' } },
  { html: '<div style="width:400px"><form class="launcher-form"><label>a<input></label><label class="wide">b<input></label></form></div>',
    alvo: '.launcher-form', css: { display: 'grid', 'grid-template-columns': '195px 195px' } },
  { html: '<form class="launcher-form"><label class="wide">b</label></form>', alvo: '.wide',
    css: { 'grid-column-start': '1', 'grid-column-end': '-1' } },
  { html: '<form class="launcher-form"><div class="launcher-form-actions"><button class="danger">x</button></div></form>', alvo: '.danger',
    css: { 'background-color': 'rgb(58, 20, 32)' } },
  { html: '<textarea class="launcher-skill-source" readonly></textarea>', alvo: 'textarea',
    css: { 'font-family': 'Consolas, monospace', resize: 'vertical' } },

  // Window mode
  { alvo: '#taskbar', css: { display: 'none' } },
  ...['#topnav', '#dots', '#zoomhud'].map((alvo) => ({ corpo: 'janelas', alvo, css: { display: 'none' } })),
  { corpo: 'janelas', alvo: '#taskbar', css: { display: 'flex', position: 'fixed', height: '48px', 'z-index': '690', bottom: '0px' } },
  { corpo: 'janelas', alvo: '#tup', css: { display: 'none' } },
  { corpo: 'janelas', alvo: '#stage', css: { '@caixa': PALCO_JANELAS } },
  { corpo: 'janelas', alvo: '#world', css: { transform: 'none' } },
  { html: '<div class="photow" data-bx="1"></div>', em: '#world', corpo: 'janelas', alvo: '.photow', css: { display: 'none' } },
  { html: '<div class="win" data-wid="w" style="left:400px;top:30px;width:500px;height:300px;display:none;--jx:10px;--jy:20px;--jw:300px;--jh:200px"></div>',
    em: '#world', corpo: 'janelas', alvo: '.win', css: { display: 'flex', left: '10px', top: '20px', '@tamanho': [300, 200], 'border-top-left-radius': '9px' } },
  { html: '<div class="win" data-wid="w" style="left:400px;top:30px;width:500px;height:300px;--jx:10px;--jy:20px;--jw:300px;--jh:200px"></div>',
    em: '#world', alvo: '.win', css: { left: '400px', top: '30px', '@tamanho': [500, 300] } },
  { html: '<div class="win jmin" data-wid="w" style="--jx:10px;--jy:20px;--jw:300px;--jh:200px"></div>',
    em: '#world', corpo: 'janelas', alvo: '.win', css: { display: 'none' } },
  { html: '<div class="win jmax" data-wid="w" style="--jx:10px;--jy:20px;--jw:300px;--jh:200px"></div>',
    em: '#world', corpo: 'janelas', alvo: '.win', css: { '@caixa': PALCO_JANELAS, 'border-top-left-radius': '0px', 'box-shadow': 'none' } },
  { html: '<div class="win" data-wid="w"><div class="bar"></div></div>', em: '#world', corpo: 'janelas', alvo: '.bar',
    css: { filter: 'saturate(0.6) brightness(0.92)' } },
  { html: '<div class="win jativa" data-wid="w"><div class="bar"></div></div>', em: '#world', corpo: 'janelas', alvo: '.bar',
    css: { filter: 'none' } },
  { corpo: 'janelas', alvo: '#launcher', ...mostrado('launcher'), css: { bottom: '48px' } },
  { html: '<div id="encaixe"></div>', em: '#stage', alvo: '#encaixe',
    css: { position: 'absolute', 'z-index': '99990', 'pointer-events': 'none', 'background-color': 'rgba(110, 168, 255, 0.16)' } },
  { alvo: '.lmodo', css: { display: 'flex', 'border-top-left-radius': '999px' } },
  { alvo: '.lmodo button', antes: 'document.querySelector(".lmodo button").classList.add("on")',
    depois: 'document.querySelector(".lmodo button").classList.remove("on")',
    css: { 'background-color': 'rgb(36, 48, 73)', color: BRANCO, 'border-top-style': 'none' } },

  // Lock cover
  { alvo: '#lock', css: { display: 'none' } },
  { alvo: '#lock', ...mostrado('lock'),
    css: { position: 'fixed', '@caixa': TELA, 'z-index': '2147483647' } },
];

// Installed once in the page: mounts a case, reads it, takes it down again.
// A case's set-up and its undoing run as separate evaluations around it.
const LEITOR = `window.__estilo = (caso) => {
  const caixa = (e) => { const r = e.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map((v) => Math.round(v)); };
  // The markup goes straight into its parent, as the scripts would put it.
  let montados = [];
  if (caso.html) {
    const modelo = document.createElement('template');
    modelo.innerHTML = caso.html;
    montados = [...modelo.content.children];
    const pai = document.querySelector(caso.em || 'body');
    for (const n of montados) pai.appendChild(n);
  }
  const classes = caso.corpo ? caso.corpo.split(' ') : [];
  document.body.classList.add(...classes);
  try {
    const alvo = montados.length
      ? montados.map((n) => (n.matches(caso.alvo) ? n : n.querySelector(caso.alvo))).find(Boolean)
      : document.querySelector(caso.alvo);
    const c = getComputedStyle(alvo);
    const r = {};
    for (const k of Object.keys(caso.css)) {
      if (k === '@tamanho') r[k] = caixa(alvo).slice(2);
      else if (k === '@caixa') r[k] = caixa(alvo);
      else if (k === '@fracao') r[k] = Math.round(alvo.getBoundingClientRect().width / alvo.parentElement.getBoundingClientRect().width * 100) / 100;
      else r[k] = c.getPropertyValue(k);
    }
    return r;
  } finally {
    document.body.classList.remove(...classes);
    for (const n of montados) n.remove();
  }
}; true`;

describe('computed styles the interface relies on', () => {
  let medidas;
  before(async () => {
    await p.avaliar(LEITOR);
    medidas = await p.avaliar('({ l: innerWidth, a: innerHeight })');
  });

  const esperado = (v) => {
    const { l, a } = medidas;
    return {
      [TELA]: [0, 0, l, a],
      PALCO_PLANO: [0, 36, l, a - 36],
      [PALCO_JANELAS]: [0, 0, l, a - 48],
      ABAIXO_DA_BARRA: [0, 36, l, a - 36],
    }[v] ?? v;
  };

  for (const caso of ESTILOS) {
    const nome = [caso.corpo && `body.${caso.corpo}`, caso.html ? caso.alvo + ' in ' + caso.html.slice(0, 60) : caso.alvo,
      caso.antes && 'after set-up'].filter(Boolean).join(' ');
    test(nome, async () => {
      if (caso.antes) await p.avaliar(caso.antes + '; true');
      let lido;
      try {
        lido = await p.avaliar(`__estilo(${JSON.stringify(caso)})`);
      } finally {
        if (caso.depois) await p.avaliar(caso.depois + '; true');
      }
      const quer = Object.fromEntries(Object.entries(caso.css).map(([k, v]) => [k, esperado(v)]));
      assert.deepEqual(lido, quer);
    });
  }

  // Drawn, not computed: the engine reports no opacity for the placeholder.
  test('the address placeholder of a site window is its ink at half strength', async () => {
    await p.avaliar(`(() => {
      const w = document.createElement('div');
      w.id = 't-tinta';
      w.className = 'win sitewin';
      w.style.cssText = 'position:fixed;left:0;top:100px;width:400px;z-index:5000;--site-theme-color:#000;--site-theme-ink:#fff';
      w.innerHTML = '<div class="bar"><input class="burl" placeholder="\u2588\u2588\u2588" style="font-size:30px"></div>';
      document.body.appendChild(w);
      return true;
    })()`);
    try {
      const r = await p.cdp('Page.captureScreenshot', { format: 'png', clip: { x: 0, y: 101, width: 200, height: 42, scale: 1 } });
      const img = lerPng(Buffer.from(r.data, 'base64'));
      const cores = new Map();
      for (let yy = 0; yy < img.altura; yy++) {
        for (let xx = 0; xx < img.largura; xx++) {
          const k = img.pixel(xx, yy).join(',');
          cores.set(k, (cores.get(k) || 0) + 1);
        }
      }
      // The two commonest colours: the black bar and the white ink mixed half and half with it.
      const [a, b] = [...cores].sort((x1, x2) => x2[1] - x1[1]).slice(0, 2).map(([k]) => k.split(',').map(Number));
      const [fundo, tinta] = a[0] < b[0] ? [a, b] : [b, a];
      assert.deepEqual(fundo, [0, 0, 0]);
      assert.ok(distancia(tinta, [128, 128, 128]) <= 3, 'tinta: ' + tinta);
    } finally {
      await p.avaliar('document.getElementById("t-tinta").remove(); true');
    }
  });

  test('a narrow page stacks the launcher bar and shows three 90 px columns whatever the settings say', async () => {
    await p.cdp('Emulation.setDeviceMetricsOverride', { width: 600, height: 700, deviceScaleFactor: 1, mobile: false });
    try {
      await p.esperarQue('innerWidth === 600');
      for (const [caso, css] of [
        [{ html: '<div class="metro-grid" style="--cols:6;--unit:96px;--gap:14px"></div>', alvo: '.metro-grid' },
          { 'grid-template-columns': '90px 90px 90px', 'grid-auto-rows': '90px' }],
        [{ alvo: '#launcherbar' }, { 'flex-direction': 'column', 'align-items': 'flex-start' }],
      ]) {
        assert.deepEqual(await p.avaliar(`__estilo(${JSON.stringify({ ...caso, css })})`), css);
      }
    } finally {
      await p.cdp('Emulation.clearDeviceMetricsOverride');
    }
  });
});
