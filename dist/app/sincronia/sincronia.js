// Real-time synchronisation with the hub: live window moves and the pointer
// sent as they happen; the hub's events from other devices (and the echoes
// of this panel's own reports) applied here; other devices' pointers and
// moving windows drawn as passing marks.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, resizeAll } from '../nucleo/util.js';
import { voiceToast } from '../nucleo/dialogos.js';
import { applyCam, positionWin, renderDots, restore, stage, viewportPoint, world } from '../mundo/mundo.js';
import { nomeAtivo, renderPages, scheduleSave, switchPage } from '../viewports/viewports.js';
import { makeWin } from '../janelas/fabrica.js';
import { urlWeb } from '../janelas/regras.js';
import { livePages, schedulePump } from '../carga/carga.js';
import { renderPhotos, updateDebugBadges } from '../fotos/fotos.js';
import { launchApp, perguntarLigar } from '../partida/partida.js';
import { nomeDoAparelho } from '../partida/origem.js';
import { configurado } from '../lancador/lancador.js';
import { harnessVoice } from '../servicos/voz.js';
import { avisoDoHub, carregarNotificacoesHub } from '../servicos/avisos.js';

const DELTA_MS = 90;
const CURSOR_MS = 120;
const CURSOR_VISIVEL_MS = 3000;
const CONTORNO_VISIVEL_MS = 1500;
// How long a rectangle this panel reported is taken for its own echo.
const ECO_MS = 3000;

let lastDelta = 0;
let lastCurSent = 0;
const remoteCursors = new Map();
const ghosts = new Map();
// Window id -> the rectangles reported lately, with their times: the hub
// echoes each report, and the echo of a move made before the drag ended must
// not pull the window back.
const enviados = new Map();

const agora = () => Date.now();
const ehObjeto = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const temViewports = () => Array.isArray(estado.pages) && estado.pages.length > 0;
const px = (v) => parseFloat(v) || 0;
const noDocumento = (g) => !!g.win && g.win.isConnected;
const porId = (wid) => estado.GROUPS.find((g) => g.id === wid && noDocumento(g)) || null;
// Anywhere on the stage: a window in focus mode lies outside the world.
const elementoDe = (wid) => Array.from(stage.getElementsByClassName('win')).find((w) => w.dataset.wid === wid) || null;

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
  const caixa = stage.getBoundingClientRect();
  const p = viewportPoint(e.clientX - caixa.left, e.clientY - caixa.top);
  enviar('/cursor', { dev: 'local', page: nomeAtivo(), x: Math.round(p.x), y: Math.round(p.y) });
}

// ---------------------------------------------------------------------------
// Passing marks.

function desvanecer(elemento, ms) {
  elemento.style.opacity = '1';
  clearTimeout(elemento.__apagar);
  elemento.__apagar = setTimeout(() => {
    elemento.style.opacity = '0';
  }, ms);
}

export function showRemoteCursor(ev) {
  if (ev.dev === 'local' || !temViewports() || ev.page !== nomeAtivo()) return;
  const dev = comoTexto(ev.dev);
  let rotulo = remoteCursors.get(dev);
  if (!rotulo) {
    rotulo = el('div', 'remote-cursor', document.body);
    Object.assign(rotulo.style, {
      position: 'fixed', zIndex: '600', pointerEvents: 'none', font: '10px system-ui', color: '#fff',
      background: 'rgba(30,109,255,.85)', padding: '2px 6px', borderRadius: '8px', transition: 'opacity .4s',
    });
    remoteCursors.set(dev, rotulo);
  }
  rotulo.textContent = '▲ ' + dev;
  const caixa = stage.getBoundingClientRect();
  rotulo.style.left = caixa.left + (Number(ev.x) - estado.CAM.x) * estado.VIEW_ZOOM + 'px';
  rotulo.style.top = caixa.top + (Number(ev.y) - estado.CAM.y) * estado.VIEW_ZOOM + 'px';
  desvanecer(rotulo, CURSOR_VISIVEL_MS);
}

export function showGhost(ev) {
  const dev = comoTexto(ev.dev);
  const chave = dev + '/' + (ev.wid ? comoTexto(ev.wid) : comoTexto(ev.idx));
  let contorno = ghosts.get(chave);
  if (!contorno) {
    contorno = el('div', 'ghost', world);
    Object.assign(contorno.style, {
      position: 'absolute', zIndex: '590', pointerEvents: 'none', border: '2px dashed rgba(110,168,255,.8)',
      borderRadius: '8px', background: 'rgba(110,168,255,.08)', transition: 'opacity .5s', font: '10px system-ui',
      color: '#6ea8ff', padding: '2px 6px', boxSizing: 'border-box',
    });
    ghosts.set(chave, contorno);
  }
  contorno.textContent = '▲ ' + dev;
  contorno.style.left = Number(ev.x) + 'px';
  contorno.style.top = Number(ev.y) + 'px';
  if (Number(ev.w)) contorno.style.width = Number(ev.w) + 'px';
  if (Number(ev.h)) contorno.style.height = Number(ev.h) + 'px';
  desvanecer(contorno, CONTORNO_VISIVEL_MS);
}

// ---------------------------------------------------------------------------
// What other devices ask.

export function focusRemote(ev) {
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i < 0) return;
  if (i !== estado.activeIdx) switchPage(i);
  if (!ev.wid) return;
  const g = porId(ev.wid);
  if (!g) return;
  if (estado.MIN.includes(g)) restore(g);
  estado.CAM.x = g.bx + px(g.win.style.width) / 2 - stage.clientWidth / (2 * estado.VIEW_ZOOM);
  estado.CAM.y = g.by + px(g.win.style.height) / 2 - stage.clientHeight / (2 * estado.VIEW_ZOOM);
  applyCam();
  // Its page loads when the budget gives it a turn, nearest the centre first.
  g.raise({ lazy: true });
  scheduleSave();
  schedulePump();
}

function layoutRemoto(ev) {
  if (ev.dev !== 'local') {
    showGhost(ev);
    return;
  }
  const abertas = estado.GROUPS.filter(noDocumento);
  const g = (ev.wid && abertas.find((x) => x.id === ev.wid)) || abertas[ev.idx];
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
  resizeAll();
  renderDots();
  updateDebugBadges();
  scheduleSave();
}

function notaRemota(ev) {
  const w = elementoDe(ev.wid);
  const texto = w && w.querySelector('.notetxt');
  if (!texto) return;
  if (document.activeElement !== texto && typeof ev.text === 'string' && ev.text !== texto.value) {
    if (typeof w._setText === 'function') w._setText(ev.text);
    else texto.value = ev.text;
    scheduleSave();
  }
  if (ev.dev === 'local') return;
  if (typeof ev.color === 'string' && typeof w._setColor === 'function') w._setColor(ev.color);
  if (Array.isArray(ev.ink) && typeof w._setInk === 'function') w._setInk(ev.ink);
}

const CAMPOS_DE_TIPO = ['module', 'modulo', 'widget', 'type', 'tipo', 'kind'];
// Event types with a meaning here; an event of none of them that describes a
// window is the older form of "win-add".
const TIPOS = new Set(['layout', 'note', 'voice', 'voice-res', 'notificacao', 'focus', 'win-op', 'win-add', 'viewport',
  'app-open', 'photo', 'photo-del', 'note-add', 'note-del', 'live-on', 'live-off', 'cur']);

function janelaRemota(ev) {
  if (!temViewports() || ev.page !== nomeAtivo() || elementoDe(ev.id)) return;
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
  const registro = Object.assign({}, d, { t: comoTexto(titulo), s: d.s || 'comum' });
  if (ehObjeto(ev.window) && registro.id == null) registro.id = ev.id;
  // Its start-up commands wait for the user's yes, whatever the record says.
  delete registro.bootDe;
  if (registro.boot) registro.bootDe = nomeDoAparelho(ev.dev);
  // Built like a restored window: its page loads when the budget gives it a turn.
  const g = makeWin(registro, { lazy: true });
  applyCam();
  g.raise({ lazy: true });
  scheduleSave();
  schedulePump();
}

function viewportRemoto(ev) {
  const { pages } = estado;
  const i = pages.findIndex((p) => p.name === ev.nome);
  const livre = (nome) => typeof nome === 'string' && nome !== '' && !pages.some((p) => p.name === nome);
  if (ev.op === 'criar' && livre(ev.novo)) {
    pages.push({ name: ev.novo, cam: { x: 0, y: 0 }, windows: [] });
  } else if (ev.op === 'renomear' && i >= 0 && livre(ev.novo)) {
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
  renderPages();
  scheduleSave();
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
    if (!(await perguntarLigar(ev.dev, entrada.name || tile.app))) return;
  }
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i >= 0 && i !== estado.activeIdx) switchPage(i);
  launchApp(tile, { lazy: true });
}

function notaNova(ev) {
  if (!temViewports() || ev.page !== nomeAtivo() || (ev.wid && elementoDe(ev.wid))) return;
  const g = makeWin({ kind: 'note', id: ev.wid, x: ev.x, y: ev.y, w: 280, h: 220 });
  applyCam();
  g.raise();
  scheduleSave();
}

function notaApagada(ev) {
  if (!elementoDe(ev.wid)) return;
  const g = porId(ev.wid);
  if (g) {
    const i = estado.GROUPS.indexOf(g);
    if (i >= 0) estado.GROUPS.splice(i, 1);
    g.remover();
  } else {
    elementoDe(ev.wid).remove();
    scheduleSave();
    renderDots();
  }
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
    if (g && typeof g.op === 'function') g.op(ev);
  }
  const antiga = !TIPOS.has(t) && ev.id != null && ev.page != null &&
    ['u', 'window', ...CAMPOS_DE_TIPO.slice(0, 5)].some((k) => ev[k] !== undefined);
  if (t === 'win-add' || antiga) janelaRemota(ev);
  if (t === 'viewport' && temViewports()) viewportRemoto(ev);
  if (t === 'app-open' && temViewports()) appRemoto(ev);
  if (t === 'photo' || t === 'photo-del') renderPhotos();
  if (t === 'note-add') notaNova(ev);
  if (t === 'note-del') notaApagada(ev);
  if (t === 'live-on') livePages.add(ev.page);
  if (t === 'live-off') livePages.delete(ev.page);
  if (t === 'cur') showRemoteCursor(ev);
}

function tratar(dados) {
  try {
    handleHubEvent(typeof dados === 'string' ? JSON.parse(dados) : dados);
  } catch (e) {
    // a malformed event is dropped, and with it what it still had to do
  }
}

export function iniciarSincronia() {
  const ponte = window.lumeride;
  if (ponte && typeof ponte.onHubEvento === 'function') {
    ponte.onHubEvento(tratar);
    carregarNotificacoesHub();
  } else if (ponte && typeof ponte.hubUrl === 'function') {
    ponte.hubUrl().then((url) => {
      const fonte = new EventSource(String(url) + '/events');
      fonte.onopen = carregarNotificacoesHub;
      fonte.onmessage = (m) => tratar(m.data);
    }, () => {});
  }
  stage.addEventListener('pointermove', aoMoverNoPalco);
}
