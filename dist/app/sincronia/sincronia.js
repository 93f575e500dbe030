// Real-time synchronisation with the hub: live window moves and the pointer
// sent as they happen; the hub's events from other devices (and the echoes
// of this panel's own reports) applied here; other devices' pointers and
// moving windows drawn as passing marks.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, log, resizeAll } from '../nucleo/util.js';
import { noQuadro } from '../nucleo/quadro.js';
import { voiceToast } from '../nucleo/dialogos.js';
import {
  agendarPontos, applyCam, caixaDoPalco, marcarVista, positionWin, restore, stage, viewportPoint, world,
} from '../mundo/mundo.js';
import {
  agendarPaginas, autorDoLayout, carimbo, nomeAtivo, salvarMudancaDoUsuario, scheduleSave, switchPage, ultimoCarimbo, verCarimbo,
} from '../viewports/viewports.js';
import { janelaPorId, makeWin } from '../janelas/fabrica.js';
import { urlWeb } from '../janelas/regras.js';
import { carregarJa, livePages, schedulePump } from '../carga/carga.js';
import { JANELAS } from '../modo/janelas.js';
import { renderPhotos, updateDebugBadges } from '../fotos/fotos.js';
import { launchApp, perguntarLigar } from '../partida/partida.js';
import { nomeDoAparelho } from '../partida/origem.js';
import { configurado, pedidaAqui } from '../lancador/lancador.js';
import { harnessVoice } from '../servicos/voz.js';
import { avisoDoHub, carregarNotificacoesHub } from '../servicos/avisos.js';
import { Passagem } from './passagem.js';
import { MAX_JANELAS, MAX_VIEWPORTS, janelaDeFora, nomeDeViewport, urlDeOperacao } from './registros.js';
import { ehObjeto, noDocumento } from '../nucleo/predicados.js';

const DELTA_MS = 90;
const CURSOR_MS = 120;
const CURSOR_VISIVEL_MS = 3000;
const CONTORNO_VISIVEL_MS = 1500;
// Their fading (the opacity's transition), after which they go.
const CURSOR_SUMINDO_MS = 400;
const CONTORNO_SUMINDO_MS = 500;
// How many show at once. Each one costs every frame something, and a flood
// of thousands of devices at once would hold the interface; past the bound,
// the marks silent the longest go first.
const MAX_CURSORES = 32;
const MAX_CONTORNOS = 64;
// How long a rectangle this panel reported is taken for its own echo.
const ECO_MS = 3000;

let lastDelta = 0;
let lastCurSent = 0;
// Window id -> the rectangles reported lately, with their times: the hub
// echoes each report, and the echo of a move made before the drag ended must
// not pull the window back.
const enviados = new Map();

const agora = () => Date.now();
const temViewports = () => Array.isArray(estado.pages) && estado.pages.length > 0;
const px = (v) => parseFloat(v) || 0;
const porId = janelaPorId;
// Anywhere on the stage: a window in focus mode lies outside the world.
const elementoDe = (wid) => {
  const g = janelaPorId(wid);
  return g ? g.win : null;
};

// The open window at position `idx` among the open ones (a number, or its
// text as a list index takes it).
function abertaNa(idx) {
  const k = typeof idx === 'string' && /^(0|[1-9][0-9]*)$/.test(idx) ? Number(idx) : idx;
  if (!Number.isInteger(k) || k < 0) return null;
  let n = 0;
  for (const g of estado.GROUPS) {
    if (!noDocumento(g)) continue;
    if (n++ === k) return g;
  }
  return null;
}

export function fleetPageIdx(g) {
  return estado.GROUPS.filter(noDocumento).indexOf(g);
}

function retangulo(g) {
  return {
    x: Math.round(g.bx), y: Math.round(g.by),
    w: Math.round(px(g.win.style.width)), h: Math.round(px(g.win.style.height)),
  };
}

function lembrarEnvio(wid, r) {
  const t = agora();
  const lista = (enviados.get(wid) || []).filter((e) => t - e.t < ECO_MS);
  lista.push(Object.assign({ t }, r));
  enviados.set(wid, lista);
}

function ehEco(wid, ev) {
  const t = agora();
  return (enviados.get(wid) || []).some((e) => t - e.t < ECO_MS && e.x === Math.round(ev.x) && e.y === Math.round(ev.y) &&
    (!ev.w || e.w === Math.round(ev.w)) && (!ev.h || e.h === Math.round(ev.h)));
}

const enviar = (p, body) => {
  window.lumeride.hubReq({ p, method: 'POST', body }).catch(() => {});
};

export function sendDelta(g, force) {
  if (!temViewports()) return;
  if (!force && agora() - lastDelta < DELTA_MS) return;
  lastDelta = agora();
  const r = retangulo(g);
  lembrarEnvio(g.id, r);
  enviar('/delta', Object.assign({ dev: 'local', page: nomeAtivo() || '', idx: fleetPageIdx(g), wid: g.id }, r));
}

function aoMoverNoPalco(e) {
  if (!temViewports() || agora() - lastCurSent < CURSOR_MS) return;
  lastCurSent = agora();
  const caixa = caixaDoPalco();
  const p = viewportPoint(e.clientX - caixa.left, e.clientY - caixa.top);
  enviar('/cursor', { dev: 'local', page: nomeAtivo(), x: Math.round(p.x), y: Math.round(p.y) });
}

// ---------------------------------------------------------------------------
// Passing marks. An event only notes what to draw; the marks are drawn at
// the next frame, so a flood of pointers from many devices costs a frame's
// worth of drawing, not a page layout per event. They fade after the last
// event of their key and are then taken away.

const ESTILO_CURSOR = 'position:fixed;z-index:600;pointer-events:none;font:10px system-ui;color:#fff;' +
  'background:rgba(30,109,255,.85);padding:2px 6px;border-radius:8px;transition:opacity .4s';
const ESTILO_CONTORNO = 'position:absolute;z-index:590;pointer-events:none;border:2px dashed rgba(110,168,255,.8);' +
  'border-radius:8px;background:rgba(110,168,255,.08);transition:opacity .5s;font:10px system-ui;color:#6ea8ff;' +
  'padding:2px 6px;box-sizing:border-box';

// The two kinds of marks of other devices, while they show: pointer labels
// by device, in the window's pixels, and window outlines by device and
// window, in the world. `pendentes`: what the events of this frame ask to
// draw, by the same keys ({dev, x, y} and for an outline maybe w and h).
// `soltos`: marks taken away, kept for the next ones, as many as may show at
// once; a flood of devices then makes a few dozen elements, not thousands
// left for the engine's collector to sweep in the middle of whatever comes next.
const marca = (elementos, classe, estilo, pai, visivelMs, sumirMs, max) => ({
  elementos, classe, estilo, pai, max,
  passagem: new Passagem(visivelMs, sumirMs),
  pendentes: new Map(),
  soltos: [],
});
const remoteCursors = new Map();
const ghosts = new Map();
const CURSORES = marca(remoteCursors, 'remote-cursor', ESTILO_CURSOR, () => document.body,
  CURSOR_VISIVEL_MS, CURSOR_SUMINDO_MS, MAX_CURSORES);
const CONTORNOS = marca(ghosts, 'ghost', ESTILO_CONTORNO, () => world, CONTORNO_VISIVEL_MS, CONTORNO_SUMINDO_MS, MAX_CONTORNOS);
const MARCAS = [CURSORES, CONTORNOS];

let varredura = null;
let varreduraEm = Infinity;

// A timer for the next mark due to fade or go (an outline made now may be
// due before a label made earlier); the work itself waits for a frame.
function vigiar() {
  const prazos = MARCAS.map((m) => m.passagem.proximo()).filter((t) => t !== null);
  if (prazos.length === 0) return;
  const proximo = Math.min(...prazos);
  if (varredura !== null && varreduraEm <= proximo) return;
  clearTimeout(varredura);
  varreduraEm = proximo;
  varredura = setTimeout(() => {
    varredura = null;
    varreduraEm = Infinity;
    noQuadro('passagem', varrer);
  }, Math.max(0, proximo - performance.now()));
}

function tirar(m, chaves) {
  for (const chave of chaves) {
    const e = m.elementos.get(chave);
    e.remove();
    m.elementos.delete(chave);
    if (m.soltos.length < m.max) m.soltos.push(e);
  }
}

// A mark for a new key: one kept (forgetting the size of its last window),
// or a new one.
function novaMarca(m, texto, pai) {
  let e = m.soltos.pop();
  if (e) {
    e.firstChild.data = texto;
    e.style.width = '';
    e.style.height = '';
  } else {
    e = el('div', m.classe);
    e.style.cssText = m.estilo;
    // Passing by: a page under it stays live (and shows over it).
    e.dataset.sobPaginas = '';
    e.textContent = texto;
  }
  pai.appendChild(e);
  return e;
}

function varrer() {
  const t = performance.now();
  for (const m of MARCAS) {
    const { apagar, remover } = m.passagem.vencer(t);
    for (const chave of apagar) m.elementos.get(chave).style.opacity = '0';
    tirar(m, remover);
  }
  vigiar();
}

// How many marks are held now.
export const marcasPassageiras = () => ({ cursores: remoteCursors.size, contornos: ghosts.size });

function desenhar(m) {
  const t = performance.now();
  const novos = document.createDocumentFragment();
  // New marks that the bound would take away in this very frame are not made.
  let demais = m.pendentes.size - m.max;
  for (const [chave, c] of m.pendentes) {
    let e = m.elementos.get(chave);
    if (demais-- > 0 && !e) continue;
    if (!e) {
      e = novaMarca(m, '▲ ' + c.dev, novos);
      m.elementos.set(chave, e);
    }
    e.style.left = c.x + 'px';
    e.style.top = c.y + 'px';
    if (c.w) e.style.width = c.w + 'px';
    if (c.h) e.style.height = c.h + 'px';
    if (e.style.opacity !== '1') e.style.opacity = '1';
    m.passagem.tocar(chave, t);
  }
  m.pendentes.clear();
  tirar(m, m.passagem.limitar(m.max));
  m.pai().appendChild(novos);
  vigiar();
}

export function showRemoteCursor(ev) {
  if (ev.dev === 'local' || !temViewports() || ev.page !== nomeAtivo()) return;
  const dev = comoTexto(ev.dev);
  // Placed by the camera of the moment of the event, in the window's pixels.
  const caixa = caixaDoPalco();
  CURSORES.pendentes.set(dev, {
    dev,
    x: caixa.left + (Number(ev.x) - estado.CAM.x) * estado.VIEW_ZOOM,
    y: caixa.top + (Number(ev.y) - estado.CAM.y) * estado.VIEW_ZOOM,
  });
  noQuadro('cursores', () => desenhar(CURSORES));
}

export function showGhost(ev) {
  const dev = comoTexto(ev.dev);
  const chave = dev + '/' + (ev.wid ? comoTexto(ev.wid) : comoTexto(ev.idx));
  // A size not given keeps the last one, also one given earlier in the frame.
  const c = CONTORNOS.pendentes.get(chave) || { dev };
  c.x = Number(ev.x);
  c.y = Number(ev.y);
  if (Number(ev.w)) c.w = Number(ev.w);
  if (Number(ev.h)) c.h = Number(ev.h);
  CONTORNOS.pendentes.set(chave, c);
  noQuadro('contornos', () => desenhar(CONTORNOS));
}

// ---------------------------------------------------------------------------
// What other devices ask.

// Also the user's pick of a window card here (`opcoes.doUsuario`): its page
// then loads at once, the budget making room elsewhere; another device's
// pick loads when the budget gives it a turn, nearest the centre first.
export function focusRemote(ev, opcoes) {
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i < 0) return;
  if (i !== estado.activeIdx) switchPage(i);
  if (!ev.wid) return;
  const g = porId(ev.wid);
  if (!g) return;
  const doUsuario = !!(opcoes && opcoes.doUsuario);
  if (JANELAS.ativo()) {
    // Window mode draws over the plane and leaves its camera alone.
    JANELAS.restaurar(g, { lazy: true });
  } else {
    if (estado.MIN.includes(g)) restore(g, { lazy: true });
    const { largura, altura } = caixaDoPalco();
    estado.CAM.x = g.bx + px(g.win.style.width) / 2 - largura / (2 * estado.VIEW_ZOOM);
    estado.CAM.y = g.by + px(g.win.style.height) / 2 - altura / (2 * estado.VIEW_ZOOM);
    applyCam();
    g.raise({ lazy: true });
  }
  scheduleSave(!doUsuario);
  if (doUsuario) carregarJa(g);
  else schedulePump(true);
}

function layoutRemoto(ev) {
  if (ev.dev !== 'local') {
    showGhost(ev);
    return;
  }
  const g = (ev.wid && porId(ev.wid)) || abertaNa(ev.idx);
  if (!g || g.focused || document.body.classList.contains('dragging')) return;
  const r = retangulo(g);
  const difere = (ev.x !== undefined && Math.round(ev.x) !== r.x) || (ev.y !== undefined && Math.round(ev.y) !== r.y) ||
    (ev.w && Math.round(ev.w) !== r.w) || (ev.h && Math.round(ev.h) !== r.h);
  if (!difere || ehEco(g.id, ev)) return;
  if (Number.isFinite(ev.x)) g.bx = ev.x;
  if (Number.isFinite(ev.y)) g.by = ev.y;
  if (ev.w) g.win.style.width = ev.w + 'px';
  if (ev.h) g.win.style.height = ev.h + 'px';
  positionWin(g);
  marcarVista(g);
  resizeAll();
  agendarPontos();
  noQuadro('selos', updateDebugBadges);
  scheduleSave(true);
}

// Another device's texts for a note, each laid out whole when applied (tens
// of milliseconds for a long one): one per note every TEXTO_MS at most, the
// last to come in between waiting for its turn. A text the user types there
// in the meantime, or the focus there, drops the one waiting.
const TEXTO_MS = 250;
const textosDeFora = new WeakMap(); // text area -> {ultimo (ms), pendente, timer}
function porTexto(w, texto, t) {
  let e = textosDeFora.get(texto);
  if (!e) {
    e = { ultimo: -Infinity, pendente: null, timer: null };
    textosDeFora.set(texto, e);
    texto.addEventListener('input', () => { e.pendente = null; });
  }
  e.pendente = t;
  if (e.timer !== null) return;
  const aplicar = () => {
    e.timer = null;
    const v = e.pendente;
    e.pendente = null;
    if (v === null || !texto.isConnected || document.activeElement === texto || v === texto.value) return;
    e.ultimo = performance.now();
    if (typeof w._setText === 'function') w._setText(v);
    else texto.value = v;
    scheduleSave(true);
  };
  const falta = e.ultimo + TEXTO_MS - performance.now();
  if (falta <= 0) aplicar();
  else e.timer = setTimeout(aplicar, falta);
}

function notaRemota(ev) {
  const w = elementoDe(ev.wid);
  const texto = w && w.querySelector('.notetxt');
  if (!texto) return;
  if (typeof ev.text === 'string') porTexto(w, texto, ev.text);
  if (ev.dev === 'local') return;
  if (typeof ev.color === 'string' && typeof w._setColor === 'function') w._setColor(ev.color);
  if (Array.isArray(ev.ink) && typeof w._setInk === 'function') w._setInk(ev.ink);
}

const CAMPOS_DE_TIPO = ['module', 'modulo', 'widget', 'type', 'tipo', 'kind'];
// Event types with a meaning here; an event of none of them that describes a
// window is the older form of "win-add".
const TIPOS = new Set(['layout', 'note', 'voice', 'voice-res', 'notificacao', 'focus', 'win-op', 'win-add', 'viewport',
  'app-open', 'photo', 'photo-del', 'note-add', 'note-del', 'live-on', 'live-off', 'cur', 'resync']);

// Windows other devices add to the active viewport stop at a bound.
function cabeJanela() {
  if (estado.GROUPS.filter(noDocumento).length < MAX_JANELAS) return true;
  log('sincronia: janela de outro aparelho recusada, ' + MAX_JANELAS + ' no viewport');
  return false;
}

function janelaRemota(ev) {
  if (!temViewports() || ev.page !== nomeAtivo() || elementoDe(ev.id) || !cabeJanela()) return;
  const d = ehObjeto(ev.window) ? ev.window : ev;
  let titulo;
  if (d.t === 'win-add') {
    const abas = Array.isArray(d.tabs) ? d.tabs : [];
    const aba = abas[Number.isInteger(d.cur) ? d.cur : 0];
    titulo = aba && aba.t;
    if (!titulo) {
      try {
        titulo = new URL(d.u).hostname;
      } catch (e) {
        titulo = '';
      }
    }
  } else {
    titulo = d.t;
  }
  if (!titulo) titulo = CAMPOS_DE_TIPO.map((k) => d[k]).find((v) => v != null && v !== '') || '';
  const bruto = Object.assign({}, d, { t: comoTexto(titulo), s: d.s || 'comum' });
  if (ehObjeto(ev.window) && bruto.id == null) bruto.id = ev.id;
  const registro = janelaDeFora(bruto);
  // Its start-up commands wait for the user's yes, whatever the record says.
  delete registro.bootDe;
  if (registro.boot) registro.bootDe = nomeDoAparelho(ev.dev);
  // Built like a restored window: its page loads when the budget gives it a
  // turn, unless the user asked the hub for it here.
  const g = makeWin(registro, { lazy: true, deFora: true });
  // It stands in its place already and the camera has not moved: only the
  // markers are left to redraw, once a frame however many windows come.
  marcarVista(g);
  agendarPontos();
  g.raise({ lazy: true });
  if (pedidaAqui(registro.id)) {
    carregarJa(g);
    salvarMudancaDoUsuario();
    return;
  }
  scheduleSave(true);
  schedulePump(true);
}

function viewportRemoto(ev) {
  const { pages } = estado;
  const i = pages.findIndex((p) => p.name === ev.nome);
  const livre = (nome) => typeof nome === 'string' && nome !== '' && !pages.some((p) => p.name === nome);
  if (ev.op === 'criar' && livre(ev.novo) && nomeDeViewport(ev.novo) && pages.length < MAX_VIEWPORTS) {
    pages.push({ name: ev.novo, cam: { x: 0, y: 0 }, windows: [] });
  } else if (ev.op === 'renomear' && i >= 0 && livre(ev.novo) && nomeDeViewport(ev.novo)) {
    pages[i].name = ev.novo;
  } else if (ev.op === 'apagar' && i >= 0 && pages.length > 1) {
    if (i === estado.activeIdx) switchPage(i === 0 ? 1 : 0);
    pages.splice(i, 1);
    if (estado.activeIdx > i) estado.activeIdx--;
  } else if (ev.op === 'mover' && i >= 0) {
    const ativa = pages[estado.activeIdx];
    const para = Math.min(Math.max(Math.trunc(Number(ev.para)) || 0, 0), pages.length - 1);
    const [movida] = pages.splice(i, 1);
    pages.splice(para, 0, movida);
    estado.activeIdx = pages.indexOf(ativa);
  }
  agendarPaginas();
  scheduleSave(true);
}

// Apps that run commands on this computer are started only after the user says so.
async function appRemoto(ev) {
  const tiles = Array.isArray(estado.MOSAIC.tiles) ? estado.MOSAIC.tiles : [];
  const url = urlWeb(ev.url) ? ev.url : undefined;
  let tile;
  if (ev.i !== undefined && ev.i !== null) tile = tiles[ev.i];
  else tile = tiles.find((t) => t.app === ev.app) || { app: ev.app, url };
  if (!tile || tile.app !== ev.app) return;
  const entrada = configurado(tile.app);
  const comandos = entrada.mode === 'shell' || entrada.mode === 'image' || !!(entrada.start || entrada.repo || entrada.install);
  if (comandos) {
    if (!(await perguntarLigar(ev.dev, tile.app))) return;
  }
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i >= 0 && i !== estado.activeIdx) switchPage(i);
  launchApp(tile, { lazy: true });
}

// Events were lost on the way here (the panel was away longer than the hub
// keeps them, or the hub started again): what the hub keeps is read again.
// Of its layout, only a copy newer than any stamp this panel gave or saw,
// and only what lost events would have brought to the viewport shown: its
// windows missing here (as "win-add" from whoever stored the copy) and its
// notes' texts (as "note"), through the queue like any event. Nothing here
// is removed or moved.
async function relerDoHub() {
  renderPhotos();
  carregarNotificacoesHub();
  let r;
  try {
    r = await window.lumeride.hubReq({ p: '/layout', method: 'GET' });
  } catch (e) {
    return;
  }
  const h = r && r.code === 200 && ehObjeto(r.data) ? r.data : null;
  if (!h || !Array.isArray(h.pages) || carimbo(h.t) <= ultimoCarimbo() || !temViewports()) return;
  verCarimbo(carimbo(h.t));
  const page = nomeAtivo();
  const vp = h.pages.find((v) => ehObjeto(v) && v.name === page);
  const janelas = vp && Array.isArray(vp.windows) ? vp.windows.slice(0, MAX_JANELAS) : [];
  const dev = autorDoLayout(h);
  for (const w of janelas) {
    if (!ehObjeto(w) || w.id == null) continue;
    if (!elementoDe(comoTexto(w.id))) receber({ t: 'win-add', id: w.id, page, dev, window: w });
    else if (w.kind === 'note') receber({ t: 'note', wid: w.id, dev, text: w.text, color: w.color, ink: w.ink });
  }
  log('sincronia: eventos perdidos, layout do hub relido');
}

function notaNova(ev) {
  if (!temViewports() || ev.page !== nomeAtivo() || (ev.wid && elementoDe(ev.wid)) || !cabeJanela()) return;
  const g = makeWin(janelaDeFora({ kind: 'note', id: ev.wid, x: ev.x, y: ev.y, w: 280, h: 220 }));
  // The new window stands in its place already and the camera has not
  // moved: of applying the camera, only the markers are left to redraw.
  marcarVista(g);
  agendarPontos();
  g.raise();
  scheduleSave(true);
}

function notaApagada(ev) {
  const g = porId(ev.wid);
  if (!g) return;
  const i = estado.GROUPS.indexOf(g);
  if (i >= 0) estado.GROUPS.splice(i, 1);
  g.remover(true);
}

export function handleHubEvent(ev) {
  if (!ehObjeto(ev)) return;
  const t = ev.t;
  if (t === 'layout' && temViewports() && ev.page === nomeAtivo()) layoutRemoto(ev);
  if (t === 'note' && ev.wid) notaRemota(ev);
  if (t === 'voice') harnessVoice(ev);
  if (t === 'voice-res') voiceToast('voz (' + comoTexto(ev.dev) + '): ' + comoTexto(ev.text));
  if (t === 'notificacao' && ehObjeto(ev.notificacao)) avisoDoHub(ev.notificacao);
  if (t === 'focus' && temViewports()) focusRemote(ev);
  if (t === 'win-op' && ev.wid && ev.dev !== 'local') {
    const g = porId(ev.wid);
    if (g && typeof g.op === 'function' && urlDeOperacao(ev.u)) g.op(ev);
  }
  const antiga = !TIPOS.has(t) && ev.id != null && ev.page != null &&
    ['u', 'window', ...CAMPOS_DE_TIPO.slice(0, 5)].some((k) => ev[k] !== undefined);
  if (t === 'win-add' || antiga) janelaRemota(ev);
  if (t === 'viewport' && temViewports()) viewportRemoto(ev);
  if (t === 'app-open' && temViewports()) appRemoto(ev);
  if (t === 'photo' || t === 'photo-del') renderPhotos();
  if (t === 'resync') relerDoHub();
  if (t === 'note-add') notaNova(ev);
  if (t === 'note-del') notaApagada(ev);
  if (t === 'live-on') livePages.add(ev.page);
  if (t === 'live-off') livePages.delete(ev.page);
  if (t === 'cur') showRemoteCursor(ev);
}

function tratar(ev) {
  try {
    handleHubEvent(ev);
  } catch (e) {
    // what a faulty event still had to do is dropped with it
  }
}

// Events wait here in arrival order and are applied in slices of at most
// FATIA_MS. Applied as they came, a flood of them (thousands of notes from
// another device) held the interface for as long as all of them took, ahead
// of the user's input and of every frame. The first slice runs at once; the
// rest of a flood runs when the interface has nothing else to do (at the
// latest FILA_ESPERA_MS on), so frames, input and whatever else waits get
// their turn in between.
const FATIA_MS = 8;
const FILA_ESPERA_MS = 100;
const fila = [];
let inicioFila = 0;
let fatiaPedida = false;
let canal = null;

// A burst of texts for one note (each laid out whole when applied) is worth
// only its last one. Note id -> the "note" event for it still waiting in the
// queue, while no other event naming that note came after it: a later
// "note" from the same device is merged into it, in its place, so what the
// note ends with is what applying both would give, and nothing else for
// that note (its removal, a move) changes order with it.
const notaNaFila = new Map();
const alvoDe = (ev) => (ev.wid != null ? comoTexto(ev.wid) : ev.id != null ? comoTexto(ev.id) : null);

function juntarNota(ev) {
  const alvo = alvoDe(ev);
  if (alvo === null) return false;
  const anterior = notaNaFila.get(alvo);
  if (ev.t !== 'note') {
    notaNaFila.delete(alvo);
    return false;
  }
  if (anterior && anterior.dev === ev.dev) {
    Object.assign(anterior, ev);
    return true;
  }
  notaNaFila.set(alvo, ev);
  return false;
}

function fatia(ocio) {
  const prazo = ocio && !ocio.didTimeout ? Math.min(FATIA_MS, ocio.timeRemaining()) : FATIA_MS;
  const fim = performance.now() + prazo;
  // One event at least, however short the idle time.
  do {
    const ev = fila[inicioFila];
    fila[inicioFila++] = undefined;
    if (ev.t === 'note' && notaNaFila.get(alvoDe(ev)) === ev) notaNaFila.delete(alvoDe(ev));
    tratar(ev);
  } while (inicioFila < fila.length && performance.now() < fim);
  if (inicioFila >= fila.length) {
    fila.length = 0;
    inicioFila = 0;
    notaNaFila.clear();
    fatiaPedida = false;
    return;
  }
  if (inicioFila > 4096) {
    fila.splice(0, inicioFila);
    inicioFila = 0;
  }
  requestIdleCallback(fatia, { timeout: FILA_ESPERA_MS });
}
function receber(dados) {
  let ev = dados;
  try {
    if (typeof dados === 'string') ev = JSON.parse(dados);
  } catch (e) {
    return; // a malformed event is dropped
  }
  if (!ehObjeto(ev) || juntarNota(ev)) return;
  fila.push(ev);
  if (fatiaPedida) return;
  fatiaPedida = true;
  if (!canal) {
    canal = new MessageChannel();
    canal.port1.onmessage = () => fatia(null);
  }
  canal.port2.postMessage(null);
}

export function iniciarSincronia() {
  const ponte = window.lumeride;
  if (ponte && typeof ponte.onHubEvento === 'function') {
    ponte.onHubEvento(receber);
    carregarNotificacoesHub();
  } else if (ponte && typeof ponte.hubUrl === 'function') {
    ponte.hubUrl().then((url) => {
      const fonte = new EventSource(String(url) + '/events');
      fonte.onopen = carregarNotificacoesHub;
      fonte.onmessage = (m) => receber(m.data);
    }, () => {});
  }
  stage.addEventListener('pointermove', aoMoverNoPalco);
}
