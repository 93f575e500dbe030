// What the window and note tests share: the real program on a saved layout,
// pointed at a hub of the tests that records what it is sent and answers as
// each test tells it; real input through the DevTools protocol; the screen's
// colours read from the X server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { Programa, ate, errosDaInterface } from './programa.mjs';
import { Tela } from './rajada.mjs';
import { responderJson, servidorHttp } from './servidor_http.mjs';

export const TOKEN = 'tok-janelas';
export const ACEITA = [200, { ok: true }];
export const RECUSA = [403, { err: 'proibido' }];

// The hub: GET /layout has nothing newer than the saved file unless
// `leituras` says otherwise, /events stays open, a GET is answered by
// `leituras[path]` ([status, JSON value], or a function given the response),
// every POST and PUT is answered by `respostas[path]` (else ok; a function is
// given the response and the parsed body) and kept,
// parsed, in `recebidos` across restarts. fora() closes it (connections are
// then refused), voltar() opens it again on the same port. `prefixo`: the
// path it is reached under (its url ends with it; paths are recorded and
// answered without it).
export async function hubGravador({ prefixo = '' } = {}) {
  const hub = {
    respostas: {},
    leituras: {},
    recebidos: [],
    servidor: null,
    // The bodies of the POSTs to a path, in arrival order.
    corpos(caminho) {
      return this.recebidos.filter((r) => r.url === caminho).map((r) => r.corpo);
    },
    async fora() {
      await this.servidor.fechar();
    },
    async voltar() {
      this.servidor = await servidorHttp(tratar, { porta: this.servidor.porta });
    },
    get url() { return this.servidor.url + prefixo; },
  };
  function tratar(req, res, corpo, controle) {
    const url = prefixo && req.url.startsWith(prefixo + '/') ? req.url.slice(prefixo.length) : req.url;
    if (url === '/events') return controle.fluxo(res);
    if (req.method === 'GET' && hub.leituras[url]) {
      const leitura = hub.leituras[url];
      return typeof leitura === 'function' ? leitura(res) : responderJson(res, ...leitura);
    }
    if (url === '/layout' && req.method === 'GET') return responderJson(res, 200, { pages: [], active: 0, t: 0 });
    if (req.method !== 'POST' && req.method !== 'PUT') return responderJson(res, 404, { err: 'nao ha' });
    let valor = null;
    try {
      valor = JSON.parse(corpo);
    } catch (e) {
      valor = corpo;
    }
    hub.recebidos.push({
      url, metodo: req.method, corpo: valor, token: req.headers['x-lumeride-token'], quando: Date.now(),
    });
    const resposta = hub.respostas[url] || ACEITA;
    if (typeof resposta === 'function') return resposta(res, valor);
    responderJson(res, ...resposta);
  }
  hub.servidor = await servidorHttp(tratar);
  return hub;
}

// The program on `layout`, booted, with the modules the tests reach:
// __e the shared state, __f the window factory, __m the world. `arquivos`:
// more files of the data folder (name -> text or JSON value); `env`: more
// of the environment; `antes`: an earlier run, whose home and data folders
// this one starts on (with `layout` undefined, on the layout that run saved).
export async function programaComLayout(display, layout, hub, { arquivos = {}, env = {}, antes } = {}) {
  const p = new Programa({
    display, dados: antes?.dados, casa: antes?.casa, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: TOKEN, ...env },
  });
  fs.mkdirSync(p.dados, { recursive: true });
  if (layout !== undefined) fs.writeFileSync(path.join(p.dados, 'layout.json'), JSON.stringify(layout));
  for (const [nome, v] of Object.entries(arquivos)) {
    fs.writeFileSync(path.join(p.dados, nome), typeof v === 'string' ? v : JSON.stringify(v));
  }
  await p.iniciar();
  await p.fimDoBoot();
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__f', 'janelas/fabrica.js');
  await p.importar('__m', 'mundo/mundo.js');
  return p;
}

// The end of a test file: the interface logged no error, and everything
// started is stopped.
export async function encerrar({ p, hub, web, x }) {
  try {
    if (p) assert.deepEqual(errosDaInterface(p.log()), []);
  } finally {
    await p?.encerrar();
    await web?.fechar();
    await hub?.fora();
    x?.parar();
  }
}

// Programs done with (the last started first, each checked for errors of
// its interface), then a hub.js of the test, the X server and the folder.
export async function encerrarPaineis(paineis, { hub, x, pasta }) {
  try {
    for (const p of paineis) if (p) assert.deepEqual(errosDaInterface(p.log()), []);
  } finally {
    for (const p of paineis.slice().reverse()) await p?.encerrar();
    await hub?.parar();
    x?.parar();
    if (pasta) fs.rmSync(pasta, { recursive: true, force: true });
  }
}

// A window group of the active viewport, as an expression.
export const grupo = (wid) => `__e.estado.GROUPS.find((g) => g.id === ${JSON.stringify(wid)})`;
export const seletorJanela = (wid) => `.win[data-wid=${JSON.stringify(wid)}]`;

// The camera at `zoom`, with world point (wx, wy) at stage point (sx, sy).
export function camera(p, zoom, [wx, wy], [sx, sy]) {
  return p.avaliar(`(() => {
    __m.setViewZoom(${zoom});
    __e.estado.CAM.x = ${wx} - ${sx} / ${zoom};
    __e.estado.CAM.y = ${wy} - ${sy} / ${zoom};
    __m.applyCam();
    return true;
  })()`);
}

// The box of the first element the selector finds, in page pixels.
export function caixa(p, seletor) {
  return p.avaliar(`(() => { const e = document.querySelector(${JSON.stringify(seletor)});
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height,
      cx: r.left + r.width / 2, cy: r.top + r.height / 2 }; })()`);
}

// Another device's passing mark (a pointer label, a window outline), found
// by `expressao`: waits until it shows, holding it from then on; the
// function returned waits until it has faded and then gone from the page.
let marcas = 0;
export async function segurarMarca(p, expressao, limite = 10000) {
  const nome = '__marca' + ++marcas;
  await p.esperarQue(`(window.${nome} = ${expressao}) && ${nome}.style.opacity === '1'`, limite);
  return async () => {
    await p.esperarQue(`!${nome}.isConnected`, limite);
    assert.equal(await p.avaliar(`${nome}.style.opacity`), '0', 'it faded before it went');
  };
}

// ---------------------------------------------------------------- input

export async function clicar(p, x, y, extra = {}) {
  await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, ...extra });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await p.cdp('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1, ...extra });
  }
}

// A click of the X server's own pointer: the only one a native page gets,
// since those lie outside the interface's page.
export function clicarNaTela(display, x, y) {
  execFileSync('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', '1'], { env: { DISPLAY: display } });
}

export async function clicarEm(p, seletor) {
  // Where it stays: its box read again a frame later is the same (a list
  // just drawn may still push it).
  let c = await caixa(p, seletor);
  for (let i = 0; c && i < 50; i++) {
    await p.avaliar('new Promise((r) => { requestAnimationFrame(() => r(true)); setTimeout(() => r(true), 100); })');
    const d = await caixa(p, seletor);
    if (d && d.cx === c.cx && d.cy === c.cy) break;
    c = d;
  }
  if (!c) throw new Error('nada em ' + seletor);
  await clicar(p, c.cx, c.cy);
}

// Press at `de`, move to `para` in `passos` steps with the button held,
// release there. `extra`: e.g. {pointerType: 'pen'}.
export async function arrastar(p, de, para, { passos = 10, extra = {} } = {}) {
  const mouse = (type, [x, y], botao) => p.cdp('Input.dispatchMouseEvent', {
    type, x, y, button: botao ? 'left' : 'none', buttons: botao ? 1 : 0, clickCount: botao ? 1 : 0, ...extra,
  });
  await mouse('mouseMoved', de, false);
  await mouse('mousePressed', de, true);
  for (let i = 1; i <= passos; i++) {
    const x = de[0] + ((para[0] - de[0]) * i) / passos;
    const y = de[1] + ((para[1] - de[1]) * i) / passos;
    await mouse('mouseMoved', [x, y], true);
  }
  await mouse('mouseReleased', para, true);
}

// The same with one finger on a touch screen.
export async function arrastarDedo(p, de, para, { passos = 10 } = {}) {
  const toque = (type, pontos) => p.cdp('Input.dispatchTouchEvent', { type, touchPoints: pontos });
  await toque('touchStart', [{ x: de[0], y: de[1] }]);
  for (let i = 1; i <= passos; i++) {
    await toque('touchMove', [{ x: de[0] + ((para[0] - de[0]) * i) / passos, y: de[1] + ((para[1] - de[1]) * i) / passos }]);
  }
  await toque('touchEnd', []);
}

const TECLAS = {
  Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
  Escape: { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 },
  Backspace: { key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 },
};

export async function tecla(p, nome, extra = {}) {
  const t = TECLAS[nome];
  await p.cdp('Input.dispatchKeyEvent', { type: t.text ? 'keyDown' : 'rawKeyDown', ...t, ...extra });
  await p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', ...t, text: undefined });
}

// Types `texto` one key at a time, as a keyboard does. `deUmaVez`: every
// key sent before the first is answered, so that they reach the page back to
// back however slow the way there is (a fast typist on a busy machine).
export async function digitar(p, texto, { deUmaVez = false } = {}) {
  const teclas = [...texto].flatMap((c) => [
    { type: 'keyDown', key: c, text: c, unmodifiedText: c }, { type: 'keyUp', key: c },
  ]);
  if (deUmaVez) {
    await Promise.all(teclas.map((t) => p.cdp('Input.dispatchKeyEvent', t)));
    return;
  }
  for (const t of teclas) await p.cdp('Input.dispatchKeyEvent', t);
}

// The system clipboard pasted into the focused text field, by the editing
// command a keyboard's Ctrl+V gives.
export function colar(p) {
  return p.cdp('Input.dispatchKeyEvent', {
    type: 'rawKeyDown', key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, modifiers: 2, commands: ['paste'],
  }).then(() => p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, modifiers: 2 }));
}

// Everything in the focused text field selected, by the editing command a
// keyboard's select-all gives.
export function selecionarTudo(p) {
  return p.cdp('Input.dispatchKeyEvent', {
    type: 'rawKeyDown', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2, commands: ['selectAll'],
  }).then(() => p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2 }));
}

// ---------------------------------------------------------------- screen

const RGB = (hex) => [0, 2, 4].map((k) => parseInt(hex.slice(k, k + 2), 16));
const perto = (rgb, hex) => rgb.every((v, k) => Math.abs(v - RGB(hex)[k]) <= 40);

// Waits until the screen shows each colour at its point: [[x, y], 'rrggbb',
// true = that colour / false = anything else]; points in page pixels.
export async function esperarTela(display, casos, limite = 15000) {
  const tela = new Tela(display, casos.map(([ponto]) => ponto));
  let vistas = null;
  try {
    const fim = Date.now() + limite;
    while (Date.now() < fim) {
      vistas = await tela.cores();
      if (casos.every(([, cor, igual], i) => perto(vistas[i], cor) === igual)) return;
      await esperar(50);
    }
  } finally {
    tela.parar();
  }
  throw new Error('na tela: ' + JSON.stringify(vistas) + ', esperado: ' + JSON.stringify(casos));
}

// The program's own native dialogs, through the X server: the windows shown,
// and the next one to be shown with the input focus (its title).
export function dialogosX(display) {
  const xdotool = (...a) => execFileSync('xdotool', a, { env: { DISPLAY: display } }).toString().trim();
  const visiveis = () => {
    try {
      return xdotool('search', '--onlyvisible', '--name', '.').split('\n');
    } catch (e) {
      return [];
    }
  };
  const novaJanela = async (antes) => {
    // Any new window with the focus: another one may show up beside it.
    const nova = await ate(() => {
      let f;
      try {
        f = xdotool('getwindowfocus');
      } catch (e) {
        return false; // nothing has the focus yet
      }
      return !antes.includes(f) && visiveis().includes(f) && f;
    }, 30000, () => {
      let f = '?';
      try {
        f = xdotool('getwindowfocus');
      } catch (e) {
        // nothing has the focus
      }
      const novas = visiveis().filter((w) => !antes.includes(w)).map((w) => w + ':' + xdotool('getwindowname', w));
      return `o dialogo com o foco (foco em ${f}; janelas novas: ${novas.join(', ') || 'nenhuma'})`;
    });
    return xdotool('getwindowname', nova);
  };
  return { xdotool, visiveis, novaJanela };
}

// From now on the texts of the notices shown in the page go to
// window.__avisos, each once, however soon it goes again (a notice stays a
// few seconds, so counting those on screen misses one that came and went, or
// sees the last one still there). Once per page.
export const anotarAvisos = (p) => p.avaliar(`(() => { if (window.__avisos) return true; window.__avisos = [];
  new MutationObserver((ms) => { for (const m of ms) for (const n of m.addedNodes) __avisos.push(n.textContent); })
    .observe(document.body, { childList: true }); return true; })()`);

// Log records of one kind since the n-th record.
export const registros = (p, ev, desde = 0) => p.log().slice(desde).filter((r) => r.ev === ev);

// The central overlay, open once its opening animation has ended (until
// then its items move under the pointer); in window mode the taskbar's logo
// stands for the top bar's. One of its actions, as the user clicks it: the
// overlay closes first.
export const CENTRAL_ABERTA = 'document.querySelector("#lr-central:not(.sai)")';
export const CENTRAL_FECHADA = '!document.getElementById("lr-central")';
export async function abrirCentral(p, logo = '#logo') {
  await clicarEm(p, logo);
  await p.esperarQue(`${CENTRAL_ABERTA} && ${CENTRAL_ABERTA}.getAnimations().every((a) => a.playState === 'finished')`, 10000);
}
export async function acionarCentral(p, id) {
  await abrirCentral(p);
  await clicarEm(p, `#lr-central [data-acao="${id}"]`);
  await p.esperarQue(CENTRAL_FECHADA, 10000);
}

// A report the panel sent about its own canvas, without the mark of the run
// that sent it (checked to be there).
export function semOrigem(corpo) {
  const { origem, ...resto } = corpo;
  assert.match(String(origem), /^[0-9a-f]{16}$/, 'the mark of the run: ' + JSON.stringify(corpo));
  return resto;
}

export { ate };
