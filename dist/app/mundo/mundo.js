// The world of the active viewport: the camera over it (pan and zoom by
// mouse, wheel, keys, panel and touch), the markers of windows out of view
// and of minimised ones, and minimising. Windows keep their own left/top in
// world units; a pan or zoom changes only the world's transform.
import { estado } from '../nucleo/estado.js';
import { el } from '../nucleo/util.js';
import { noQuadro } from '../nucleo/quadro.js';
import { emNomeDe } from '../nucleo/quem.js';
import * as camera from './camera.js';
import { schedulePump, setVisible } from '../carga/carga.js';
import { scheduleSave } from '../sincronia/salvar.js';
import { JANELAS } from '../modo/janelas.js';
import { updateDebugBadges } from '../fotos/fotos.js';

export const stage = document.getElementById('stage');
export const world = document.getElementById('world');
const dots = document.getElementById('dots');
const hud = document.getElementById('zoomhud');
const CHAVE_ZOOM = 'lumeride.viewportZoom';

function lerZoomGuardado() {
  try {
    return window.localStorage.getItem(CHAVE_ZOOM);
  } catch (e) {
    return null;
  }
}

function guardarZoom() {
  try {
    window.localStorage.setItem(CHAVE_ZOOM, String(estado.VIEW_ZOOM));
  } catch (e) {
    // the zoom is then not kept for the next run
  }
}

estado.VIEW_ZOOM = camera.zoomGuardado(lerZoomGuardado());

export const viewportPoint = (x, y) => camera.pontoDoMundo(estado.CAM, estado.VIEW_ZOOM, x, y);

// The stage's client box and its client size (`largura`, `altura`), kept:
// reading them after the page changed makes the engine lay the whole page out
// there and then, and the world is redrawn far more often than the stage
// moves. Dropped when the window is resized (this listener comes before any
// other area's) and refreshed when the stage or the top bar changes size
// (window mode hides the bar), after which the markers are redrawn against
// the new box.
let caixa = null;
const lerCaixa = () => {
  const r = stage.getBoundingClientRect();
  return {
    left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
    largura: stage.clientWidth, altura: stage.clientHeight,
  };
};
export const caixaDoPalco = () => caixa || (caixa = lerCaixa());
window.addEventListener('resize', () => { caixa = null; });
if (typeof ResizeObserver !== 'undefined') {
  const vigia = new ResizeObserver(() => {
    const antes = caixa;
    caixa = lerCaixa();
    if (antes && ['left', 'top', 'width', 'height', 'largura', 'altura'].some((k) => antes[k] !== caixa[k])) renderDots();
  });
  vigia.observe(stage);
  const barra = document.getElementById('topnav');
  if (barra) vigia.observe(barra);
}

// The stage changed size: the world point at its centre stays there.
// Whether the camera moved.
export function manterCentro() {
  const palco = estado.PALCO;
  if (!palco) return false;
  const largura = stage.clientWidth;
  const altura = stage.clientHeight;
  if (largura === palco.w && altura === palco.h) return false;
  estado.CAM.x -= (largura - palco.w) / (2 * estado.VIEW_ZOOM);
  estado.CAM.y -= (altura - palco.h) / (2 * estado.VIEW_ZOOM);
  estado.PALCO = { w: largura, h: altura };
  return true;
}

function porCamera(c) {
  estado.CAM.x = c.x;
  estado.CAM.y = c.y;
}

// A place is written only when it differs: a pan or a zoom changes the
// world's transform, not where its windows stand in it, and each write is
// style work for the engine.
function colocar(e, left, top) {
  if (e.style.left !== left) e.style.left = left;
  if (e.style.top !== top) e.style.top = top;
}

export function positionWin(g) {
  colocar(g.win, g.bx + 'px', g.by + 'px');
}

const px = (v) => parseFloat(v) || 0;

// Applies the camera to the world, for what may have changed more than the
// camera (a zoom step, a viewport switch, a new item). Windows out of view at
// the last redraw are left where they stand (whatever moves a window places
// it itself): only those in view, and those that come into view now, are
// placed. A pan or a pinch goes through `moverCamera`, which places only
// those coming into view.
export function applyCam() {
  const { largura, altura } = caixaDoPalco();
  transformar();
  for (const g of estado.GROUPS) {
    if (!g.win) continue;
    if (g.focused) {
      Object.assign(g.win.style, { left: '0px', top: '0px', width: largura + 'px', height: altura + 'px' });
    } else if (!g.win.__fora) {
      positionWin(g);
    }
  }
  // Free-standing items (image viewers, photos, badges) carry their place.
  // Found by the engine's selector, not by reading every window's dataset.
  for (const e of world.querySelectorAll('[data-bx]')) {
    if (e.parentElement !== world) continue;
    colocar(e, (Number(e.dataset.bx) || 0) + 'px', (Number(e.dataset.by) || 0) + 'px');
  }
  redesenhar(true);
}

function transformar() {
  const t = camera.transformacao(estado.CAM, estado.VIEW_ZOOM);
  if (world.style.transform !== t) world.style.transform = t;
}

// The user's pan or pinch: the world's transform at once, the rest
// (windows coming into view, markers, visibility) once a frame, before it is
// drawn, however many moves the frame got. A camera's move changes no place
// in the world: what is in view stays where it was put.
function moverCamera() {
  transformar();
  noQuadro('camera', seguirCamera);
}

function seguirCamera() {
  redesenhar(true);
}

// The markers redrawn for what events changed in the world: at a frame, and
// at most every PONTOS_MS. Thousands of markers (a window each, out of view)
// cost their layer's layout and paint at every redraw; a flood of new windows
// would otherwise pay it at every frame.
const PONTOS_MS = 120;
let ultimosPontos = 0;
let pontosPedidos = false;
function pontosAgendados() {
  pontosPedidos = false;
  renderDots();
}
export function agendarPontos() {
  if (pontosPedidos) return;
  pontosPedidos = true;
  // Clamped: the clock may be set back.
  const falta = Math.min(PONTOS_MS, ultimosPontos + PONTOS_MS - Date.now());
  if (falta > 0) setTimeout(emNomeDe(() => noQuadro('pontos', pontosAgendados)), falta);
  else noQuadro('pontos', pontosAgendados);
}

// Whether one window is wholly out of view, marked at once: a window made or
// moved by an event is then shown, or left out, as it should be from its
// first frame, before the markers are redrawn.
export function marcarVista(g) {
  if (!g.win || g.focused) return;
  const m = camera.marcador(estado.CAM, estado.VIEW_ZOOM, caixaDoPalco(), g.bx, g.by,
    px(g.win.style.width), px(g.win.style.height));
  foraDeVista(g, m !== null);
}

// Where the markers were put (client px, in the order of `marcas`), and the
// index over them, made when the page layer's cover check first asks after a
// redraw. The check, every 120 ms while anything moves, then learns whether a
// marker lies over a page from these places, not by reading the layout of
// thousands of markers.
const lugares = [];
let marcas = [];
let antigas = [];
let indice = null;
// The markers' layers (see camera.naCamada), with the offset last given to
// the two that follow the camera.
const CAMADAS = dots ? { x: el('div', 'faixa', dots), y: el('div', 'faixa', dots), fixa: el('div', 'faixa-fixa', dots) } : null;
const deslocado = { x: null, y: null };
let vez = 0;
if (window.__lumeridePaginas) {
  // A pan or a zoom changes the world's transform alone.
  window.__lumeridePaginas.rigido(world);
  if (dots) {
    window.__lumeridePaginas.camada(dots, (q) => {
      if (!indice) indice = camera.indiceDeMarcas(lugares, camera.MARCA);
      const i = indice(q);
      return i < 0 ? null : marcas[i] || null;
    });
  }
}

export function renderDots() {
  redesenhar(false);
}

// `posicionar`: a window that comes into view is placed (see applyCam).
function redesenhar(posicionar) {
  if (JANELAS.ativo()) {
    if (CAMADAS) for (const c of Object.values(CAMADAS)) c.textContent = '';
    lugares.length = 0;
    marcas.length = 0;
    indice = null;
    JANELAS.visibilidade();
    return;
  }
  ultimosPontos = Date.now();
  const palco = caixaDoPalco();
  const { CAM, VIEW_ZOOM, MIN } = estado;
  const minimizadas = new Set(MIN);
  // The markers of the last redraw are set aside; those not drawn again go.
  [antigas, marcas] = [marcas, antigas];
  marcas.length = 0;
  vez++;
  for (const g of estado.GROUPS) {
    if (!g.win || !g.win.isConnected || minimizadas.has(g)) continue;
    if (g.focused) {
      setVisible(g, true);
      foraDeVista(g, false);
      continue;
    }
    const ww = px(g.win.style.width);
    const wh = px(g.win.style.height);
    const m = camera.marcador(CAM, VIEW_ZOOM, palco, g.bx, g.by, ww, wh);
    if (posicionar && m === null && g.win.__fora) positionWin(g);
    setVisible(g, m === null);
    foraDeVista(g, m !== null);
    if (m === null || !dots) continue;
    marca(g, m, camera.naCamada(VIEW_ZOOM, palco, g.bx, g.by, ww, wh, m), false);
  }
  MIN.forEach((g, i) => {
    if (!dots) return;
    const m = camera.marcadorMinimizado(palco, i, MIN.length);
    marca(g, m, { camada: 'fixa', left: m.left, top: m.top }, true);
  });
  for (const d of antigas) if (d.__vez !== vez) d.remove();
  antigas.length = 0;
  lugares.length = marcas.length;
  indice = null;
  if (CAMADAS) {
    // What a pan writes: the two layers' offsets, once a frame.
    const o = camera.deslocamento(CAM, VIEW_ZOOM, palco);
    if (deslocado.x !== o.x) CAMADAS.x.style.transform = `translateX(${deslocado.x = o.x}px)`;
    if (deslocado.y !== o.y) CAMADAS.y.style.transform = `translateY(${deslocado.y = o.y}px)`;
  }
  schedulePump();
}

// A window wholly out of view is marked so: the style sheet then takes its
// resize handles out of the page and leaves a note's inside unrendered, which
// a world of thousands of windows would otherwise lay out whole at every change.
// Mirrored on the element (`__fora`), so a redraw need not read thousands of classes.
function foraDeVista(g, fora) {
  if (g.win.__fora === fora) return;
  g.win.__fora = fora;
  g.win.classList.toggle('fora', fora);
}

// A window's marker, kept with the window and made the first time it is
// needed: `pos` is where it shows, `lugar` its layer and its place there.
// Only what changed is written (compared with what was written last, not
// read back from its style, for thousands at every frame of a pan).
function marca(g, pos, lugar, minimizada) {
  let d = g.__marca;
  if (!d) {
    d = g.__marca = el('span', 'mdot');
    d.__janela = g;
  }
  const camada = CAMADAS[lugar.camada];
  if (d.parentNode !== camada) camada.appendChild(d);
  d.__vez = vez;
  lugares[marcas.length] = pos;
  marcas.push(d);
  const titulo = (g.win.dataset && g.win.dataset.t) || 'site';
  if (d.__titulo !== titulo) d.title = d.__titulo = titulo;
  if (d.__left !== lugar.left) d.style.left = (d.__left = lugar.left) + 'px';
  if (d.__top !== lugar.top) d.style.top = (d.__top = lugar.top) + 'px';
  d.__minimizada = minimizada;
}

// A marker's click restores its minimised window, or centres the camera on it.
if (dots) {
  dots.addEventListener('click', (e) => {
    const d = e.target.closest && e.target.closest('.mdot');
    const g = d && dots.contains(d) ? d.__janela : null;
    if (!g) return;
    if (d.__minimizada) {
      restore(g);
      return;
    }
    const palco = caixaDoPalco();
    porCamera(camera.centrar(estado.VIEW_ZOOM, palco.width, palco.height, g.bx, g.by,
      px(g.win.style.width), px(g.win.style.height)));
    applyCam();
    scheduleSave();
  });
}

export function minimizeGroup(g) {
  g.win.style.display = 'none';
  if (!estado.MIN.includes(g)) estado.MIN.push(g);
  setVisible(g, false);
  renderDots();
}

// `opcoes` go to the window's raise: lazy when another device asked for it.
export function restore(g, opcoes) {
  const i = estado.MIN.indexOf(g);
  if (i >= 0) estado.MIN.splice(i, 1);
  g.win.style.display = 'flex';
  if (typeof g.raise === 'function') g.raise(opcoes);
  renderDots();
}

// ---------------------------------------------------------------- zoom

let esconderHud = null;

export function showZoomHud() {
  if (!hud) return;
  hud.classList.add('on');
  clearTimeout(esconderHud);
  esconderHud = setTimeout(() => hud.classList.remove('on'), 2200);
}

export function refreshZoomLabel() {
  const rotulo = document.getElementById('zoomlabel');
  if (rotulo) rotulo.textContent = camera.percentual(estado.VIEW_ZOOM);
}

// Zoom about a stage point (the stage's centre when none): that point keeps
// showing the same world point. Kept for the next run even when unchanged.
// From the first change on, the reset button shows the zoom it resets.
export function setViewZoom(proximo, sx, sy) {
  const ax = sx == null ? stage.clientWidth / 2 : sx;
  const ay = sy == null ? stage.clientHeight / 2 : sy;
  const antes = estado.VIEW_ZOOM;
  const r = camera.zoomEm(estado.CAM, antes, proximo, ax, ay);
  estado.VIEW_ZOOM = r.zoom;
  porCamera(r.cam);
  guardarZoom();
  if (estado.VIEW_ZOOM !== antes) applyCam();
  refreshZoomLabel();
  const reset = document.getElementById('zoomreset');
  if (reset) reset.textContent = camera.percentual(estado.VIEW_ZOOM);
}

export function zoomStep(delta, x, y) {
  setViewZoom(estado.VIEW_ZOOM + delta, x, y);
  showZoomHud();
  scheduleSave();
}

function editavel(alvo) {
  return !!(alvo && alvo.closest && alvo.closest('input, textarea, [contenteditable="true"]'));
}

// ---------------------------------------------------------------- input

let arrasto = null;   // mouse pan: {sx, sy, cx, cy}
const toques = new Map();   // touch pointers down, in the order they went down
let umDedo = null;    // {x, y, cx, cy}
let pinca = null;     // the pinch of the first two fingers

const noPalco = (e) => e.target === stage || e.target === world;

function pontoNoPalco(x, y) {
  const r = stage.getBoundingClientRect();
  return { x: x - r.left, y: y - r.top };
}

function comecarPinca() {
  const [a, b] = Array.from(toques.values());
  const meio = pontoNoPalco((a.x + b.x) / 2, (a.y + b.y) / 2);
  pinca = camera.pinca(Math.hypot(a.x - b.x, a.y - b.y), estado.VIEW_ZOOM, viewportPoint(meio.x, meio.y));
  pinca.ids = Array.from(toques.keys()).slice(0, 2);
}

export function iniciarMundo() {
  refreshZoomLabel();

  const botao = (id, fn) => {
    const b = document.getElementById(id);
    if (b) b.addEventListener('click', fn);
  };
  botao('zoomout', () => zoomStep(-0.1));
  botao('zoomin', () => zoomStep(0.1));
  botao('zoomreset', () => zoomStep(1 - estado.VIEW_ZOOM));

  window.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || editavel(e.target)) return;
    let delta = null;
    if (e.key === '+' || e.key === '=') delta = 0.1;
    else if (e.key === '-' || e.key === '_') delta = -0.1;
    else if (e.key === '0') delta = 1 - estado.VIEW_ZOOM;
    if (delta === null) return;
    e.preventDefault();
    zoomStep(delta);
  });

  // Ctrl+wheel zooms about the pointer anywhere in the interface. The zoom
  // goes by hundredths: what a small delta (a touchpad's, a pinch on one)
  // adds short of one is kept for the next, not lost to the rounding.
  let restoDaRoda = 0;
  window.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    const p = pontoNoPalco(e.clientX, e.clientY);
    const x = Math.min(stage.clientWidth, Math.max(0, p.x));
    const y = Math.min(stage.clientHeight, Math.max(0, p.y));
    const alvo = estado.VIEW_ZOOM + restoDaRoda - e.deltaY * 0.002;
    const passo = Math.round(alvo * 100) / 100;
    restoDaRoda = alvo - passo;
    zoomStep(passo - estado.VIEW_ZOOM, x, y);
  }, { capture: true, passive: false });

  // A plain wheel over the stage pans; over a window it scrolls the window.
  stage.addEventListener('wheel', (e) => {
    if (e.ctrlKey) return;
    if (e.target && e.target.closest && e.target.closest('.win')) return;
    e.preventDefault();
    estado.CAM.x += e.deltaX / estado.VIEW_ZOOM;
    estado.CAM.y += e.deltaY / estado.VIEW_ZOOM;
    moverCamera();
    scheduleSave();
  }, { passive: false });

  stage.addEventListener('mousedown', (e) => {
    if (!noPalco(e)) return;
    arrasto = { sx: e.clientX, sy: e.clientY, cx: estado.CAM.x, cy: estado.CAM.y };
    document.body.classList.add('dragging');
  });
  const panAte = (e) => {
    porCamera({
      x: arrasto.cx - (e.clientX - arrasto.sx) / estado.VIEW_ZOOM,
      y: arrasto.cy - (e.clientY - arrasto.sy) / estado.VIEW_ZOOM,
    });
    moverCamera();
    updateDebugBadges();
  };
  window.addEventListener('mousemove', (e) => {
    if (arrasto) panAte(e);
  });
  // The release's own place counts: the engine may fold the last move into it.
  window.addEventListener('mouseup', (e) => {
    if (!arrasto) return;
    if (camera.temLugar(e)) panAte(e);
    arrasto = null;
    scheduleSave();
  });
  // Leaving the window ends the pan; the next save keeps where it got to.
  window.addEventListener('blur', () => { arrasto = null; });

  stage.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' || !noPalco(e)) return;
    e.preventDefault();
    try {
      stage.setPointerCapture(e.pointerId);
    } catch (erro) {
      // the pointer is already gone
    }
    toques.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (toques.size === 1) {
      umDedo = { x: e.clientX, y: e.clientY, cx: estado.CAM.x, cy: estado.CAM.y };
    } else if (toques.size === 2) {
      comecarPinca();
      umDedo = null;
    }
  }, true);

  stage.addEventListener('pointermove', (e) => {
    const t = toques.get(e.pointerId);
    if (!t) return;
    e.preventDefault();
    t.x = e.clientX;
    t.y = e.clientY;
    if (pinca && toques.size >= 2) {
      const [a, b] = Array.from(toques.values());
      const meio = pontoNoPalco((a.x + b.x) / 2, (a.y + b.y) / 2);
      const r = pinca.mover(meio, Math.hypot(a.x - b.x, a.y - b.y));
      if (!r) return;
      estado.VIEW_ZOOM = r.zoom;
      porCamera(r.cam);
      guardarZoom();
      moverCamera();
      refreshZoomLabel();
      showZoomHud();
    } else if (umDedo && toques.size === 1) {
      porCamera({
        x: umDedo.cx - (t.x - umDedo.x) / estado.VIEW_ZOOM,
        y: umDedo.cy - (t.y - umDedo.y) / estado.VIEW_ZOOM,
      });
      moverCamera();
    }
  }, true);

  const soltar = (e) => {
    if (!toques.has(e.pointerId)) return;
    toques.delete(e.pointerId);
    if (toques.size < 2) {
      pinca = null;
    } else if (pinca && pinca.ids.includes(e.pointerId)) {
      // Another pair leads the pinch now: start again from where it is, so
      // nothing jumps.
      comecarPinca();
    }
    if (toques.size === 1) {
      const [t] = Array.from(toques.values());
      umDedo = { x: t.x, y: t.y, cx: estado.CAM.x, cy: estado.CAM.y };
    } else {
      umDedo = null;
    }
    if (toques.size === 0) scheduleSave();
  };
  stage.addEventListener('pointerup', soltar, true);
  stage.addEventListener('pointercancel', soltar, true);
}
