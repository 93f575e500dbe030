// The interface proper. Its top-level names are shared with the scripts loaded
// after it (janelas.js), so state and shared functions stay at the top level.
// Everything reaches the backend through window.lumeride.
'use strict';

// ---------------------------------------------------------------------------
// Shared helpers, used by the interface code of every subsystem.

function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls != null && cls !== '') e.className = String(cls);
  if (parent) parent.appendChild(e);
  return e;
}

// One line of text in the event log (event "msg").
function log(...partes) {
  window.lumeride.log(partes.map((p) => String(p)).join(' '));
}

// A structured record in the event log; logging must never break the caller.
function ev(type, data) {
  try {
    const o = { ev: type };
    if (data) Object.assign(o, data);
    window.lumeride.ev(o);
  } catch (e) {
    // ignored
  }
}

// Load budget of the pages, from the settings' `viewport` section.
function vpCfg() {
  const v = (MOSAIC && MOSAIC.viewport) || {};
  return {
    maxLive: v.maxLive || 6,
    maxLoading: v.maxLoading || 2,
    dwellMs: v.dwellMs || 250,
  };
}

function newWid() {
  return 'w-' + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

// Only the fallback `webview` elements need their size pinned; the native
// page layer's elements place themselves.
function resizeAll() {
  for (const w of Array.from(document.getElementsByTagName('webview'))) {
    const largura = w.clientWidth;
    const altura = w.clientHeight;
    if (largura > 0 && altura > 0) {
      w.style.width = largura + 'px';
      w.style.height = altura + 'px';
    }
  }
}

const comoTexto = (v) => (v == null ? '' : String(v));

// A one-line prompt; cb gets the trimmed text (possibly empty) or null, once.
function siteInput(ph, cb) {
  const over = el('div', 'iover', document.body);
  const box = el('div', 'ibox', over);
  const campo = el('input', 'iinp', box);
  campo.placeholder = comoTexto(ph);
  const linha = el('div', 'irow', box);
  const ok = el('button', 'ibtn', linha);
  ok.type = 'button';
  ok.textContent = 'OK';
  const cancelar = el('button', 'ibtn', linha);
  cancelar.type = 'button';
  cancelar.textContent = 'Cancelar';

  let respondeu = false;
  const responder = (v) => {
    if (respondeu) return;
    respondeu = true;
    over.remove();
    cb(v);
  };
  ok.addEventListener('click', () => responder(campo.value.trim()));
  cancelar.addEventListener('click', () => responder(null));
  // A press outside the box does nothing, not even take the focus away.
  over.addEventListener('mousedown', (e) => {
    if (!box.contains(e.target)) e.preventDefault();
  });
  // Escape is not stopped: the page-wide handlers see it too.
  campo.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') responder(campo.value.trim());
    else if (e.key === 'Escape') responder(null);
  });
  campo.focus();
}

// The interface's own yes/no dialog. Resolves once; whatever comes after the
// answer finds neither the overlay nor the key handler.
function confirmarBooleano(titulo, mensagem, rotulos) {
  return new Promise((resolve) => {
    const r = rotulos || {};
    const over = el('div', 'iover bool-overlay', document.body);
    const dialogo = el('section', 'bool-dialog', over);
    dialogo.setAttribute('role', 'dialog');
    dialogo.setAttribute('aria-modal', 'true');
    el('strong', 'bool-title', dialogo).textContent = comoTexto(titulo);
    el('p', 'bool-message', dialogo).textContent = comoTexto(mensagem);
    const linha = el('div', 'irow', dialogo);
    const nao = el('button', 'ibtn', linha);
    nao.type = 'button';
    nao.textContent = comoTexto(r.nao || 'Não');
    const sim = el('button', 'ibtn bool-yes', linha);
    sim.type = 'button';
    sim.textContent = comoTexto(r.sim || 'Sim');

    let respondeu = false;
    function responder(v) {
      if (respondeu) return;
      respondeu = true;
      window.removeEventListener('keydown', aoTeclar);
      over.remove();
      resolve(v);
    }
    function aoTeclar(e) {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      responder(false);
    }
    window.addEventListener('keydown', aoTeclar);
    sim.addEventListener('click', () => responder(true));
    nao.addEventListener('click', () => responder(false));
    over.addEventListener('mousedown', (e) => {
      if (!dialogo.contains(e.target)) responder(false);
    });
    // Enter answers yes.
    sim.focus();
  });
}

// A typed address made into a URL: {url, host} or null. Text that already
// names the http or https scheme (in any case) is kept; anything else, host
// names that merely begin with "http" included, gets "https://" in front.
function normUrl(raw) {
  if (raw == null || raw === '') return null;
  const texto = String(raw);
  const url = /^https?:/i.test(texto) ? texto : 'https://' + texto;
  try {
    return { url, host: new URL(url).hostname };
  } catch (e) {
    return null;
  }
}

// A short label from a title or address: its first two words.
function firstWord(str) {
  const partes = comoTexto(str).trim().split(/\s+/);
  if (!partes[0]) return 'Navegando';
  return partes.length >= 2 ? partes[0] + ' ' + partes[1] : partes[0];
}

// The one question asked through the system's message dialog (the host makes
// confirm asynchronous).
async function perguntar(msg) {
  try {
    return (await window.confirm(msg)) === true;
  } catch (e) {
    return false;
  }
}

// A transient notice; several at once lie on top of each other.
function voiceToast(msg) {
  const aviso = el('div', null, document.body);
  aviso.textContent = comoTexto(msg);
  Object.assign(aviso.style, {
    position: 'fixed',
    left: '50%',
    bottom: '70px',
    transform: 'translateX(-50%)',
    zIndex: '950',
    background: 'rgba(20,25,38,.95)',
    color: '#cdd6f4',
    font: '12px system-ui, sans-serif',
    padding: '8px 14px',
    borderRadius: '10px',
    border: '1px solid #26304a',
    pointerEvents: 'none',
    transition: 'opacity .5s',
    maxWidth: '70vw',
  });
  setTimeout(() => { aviso.style.opacity = '0'; }, 3500);
  setTimeout(() => aviso.remove(), 4200);
}

// ---------------------------------------------------------------------------
// Full screen and the drag marker.

// Not awaited: a failure surfaces as an unhandled rejection, which the bridge logs.
document.getElementById('btnmax').addEventListener('click', () => window.lumeride.max());

// Native pages swallow the mouse over them, so a drag that ends over one is
// ended by the next release the interface sees, or by the loss of focus.
function fimDoArrasto() {
  document.body.classList.remove('dragging');
}
window.addEventListener('mouseup', fimDoArrasto);
window.addEventListener('blur', fimDoArrasto);

// ---------------------------------------------------------------------------
// World: camera and markers.

const stage = document.getElementById('stage');
const world = document.getElementById('world');
// Minimal form until the world code lands: fixed zoom, no pan.
let CAM = { x: 0, y: 0 };
let VIEW_ZOOM = 1;
// Window groups of the active viewport: {win, focused, unfocus()}.
let GROUPS = [];

// Minimal form: only the camera transform (translate, then scale).
function applyCam() {
  world.style.transform = 'translate(' + (-CAM.x * VIEW_ZOOM) + 'px, ' + (-CAM.y * VIEW_ZOOM) +
    'px) scale(' + VIEW_ZOOM + ')';
  renderDots();
}

// Minimal form: no markers yet.
function renderDots() {}

// ---------------------------------------------------------------------------
// Load budget and screenshots.

// Minimal form: no stored screenshots yet.
function loadShots(pageName) {}

// ---------------------------------------------------------------------------
// Viewports and layout persistence.

let pages = null;
let activeIdx = 0;
// Stage size when the camera was last centred; null before the first centring.
let PALCO = null;
// Set by the boot when the layout it runs on had no stamp (the built-in first
// layout or an older form) and the hub's copy could not be read. Such a
// layout must never be published as newer than the hub's copy: saves then
// keep the stamp 0 and go to the file only, so the next start that reaches
// the hub adopts the hub's copy. Every saver must honour it.
let layoutProvisorio = false;
let salvarDepois = null;

function camParaCentro(cam) {
  const largura = stage.clientWidth;
  const altura = stage.clientHeight;
  CAM.x = ((cam && cam.x) || 0) - largura / (2 * VIEW_ZOOM);
  CAM.y = ((cam && cam.y) || 0) - altura / (2 * VIEW_ZOOM);
  PALCO = { w: largura, h: altura };
}

// Minimal form: one dot per viewport, no switching or adding yet.
function renderPages() {
  const pagesEl = document.getElementById('pages');
  pagesEl.textContent = '';
  if (!pages) return;
  pages.forEach((p, i) => {
    el('span', i === activeIdx ? 'pg on' : 'pg', pagesEl).title = comoTexto(p.name);
  });
}

// Minimal form: windows cannot change yet, so the viewports are stored as
// loaded; the hub body lacks the launcher summary.
function saveAll() {
  if (!pages) return;
  const t = layoutProvisorio ? 0 : Date.now();
  window.lumeride.save({ pages, active: activeIdx, t });
  if (layoutProvisorio) return;
  window.lumeride.hubReq({
    p: '/layout',
    method: 'POST',
    body: { dev: 'local', pages, active: activeIdx, tools: [], viewport: vpCfg(), t },
  }).catch(() => {});
}

function scheduleSave() {
  if (!pages) return;
  clearTimeout(salvarDepois);
  salvarDepois = setTimeout(saveAll, 300);
}

// ---------------------------------------------------------------------------
// Launcher.

let MOSAIC = { cols: 6, rows: 3, unit: 96, gap: 14, tiles: [] };

// Minimal form: no launcher yet.
function buildLauncher() {}

// ---------------------------------------------------------------------------
// Window factory.

// Minimal form: a frame with its title at the record's place; no page, tabs,
// moving or focus mode yet.
function makeWin(layout, opcoes) {
  const numero = (v, d) => (typeof v === 'number' && isFinite(v) ? v : d);
  const win = el('div', 'win', world);
  win.dataset.wid = comoTexto(layout.id) || newWid();
  win.style.left = numero(layout.x, 0) + 'px';
  win.style.top = numero(layout.y, 0) + 'px';
  win.style.width = numero(layout.w, 400) + 'px';
  win.style.height = numero(layout.h, 300) + 'px';
  const barra = el('div', 'bar', win);
  el('span', 'btitle', barra).textContent = comoTexto(layout.t || layout.u);
  const grupo = { win, layout, focused: false, unfocus() {} };
  GROUPS.push(grupo);
  return grupo;
}

// ---------------------------------------------------------------------------
// Photo widget.

// Minimal form: no photos yet.
function renderPhotos() {}

// ---------------------------------------------------------------------------
// Launcher themes and app modules.

// Minimal form: loads nothing and calls back at once.
function loadAppModules(files, cb) {
  cb();
}

// Minimal form: runs nothing and calls back at once.
function loadLauncherThemes(themes, cb) {
  cb();
}

// ---------------------------------------------------------------------------
// Top-bar clock: hours and minutes, first shown one second after start.

setInterval(() => {
  document.getElementById('clock').textContent =
    new Date().toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
}, 1000);

// ---------------------------------------------------------------------------
// Boot.

const ehObjeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const carimbo = (t) => (typeof t === 'number' && isFinite(t) ? t : 0);

// The viewports and start index of a layout in any stored form, deep-copied.
// A faulty layout still gives at least one usable viewport: entries that are
// not objects are dropped, missing names, cameras and window lists filled in,
// and the index kept within the list.
function viewportsDoLayout(layout) {
  const l = ehObjeto(layout) ? layout : {};
  let lista = [];
  let ativo = 0;
  if (Array.isArray(l.pages)) {
    lista = l.pages;
    ativo = l.active;
  } else if (ehObjeto(l.windows) && Array.isArray(l.windows.pages)) {
    lista = l.windows.pages;
    ativo = l.windows.active;
  } else if (Array.isArray(l.windows)) {
    lista = [{ name: 'P1', windows: l.windows }];
  }
  ativo = Number.isInteger(ativo) && ativo > 0 ? ativo : 0;

  const viewports = [];
  let inicio = 0;
  JSON.parse(JSON.stringify(lista)).forEach((vp, i) => {
    if (!ehObjeto(vp)) return;
    if (i < ativo) inicio++;
    if (typeof vp.name !== 'string' || vp.name === '') vp.name = 'P' + (viewports.length + 1);
    if (!ehObjeto(vp.cam)) vp.cam = { x: 0, y: 0 };
    for (const k of ['x', 'y']) if (typeof vp.cam[k] !== 'number' || !isFinite(vp.cam[k])) vp.cam[k] = 0;
    vp.windows = Array.isArray(vp.windows) ? vp.windows.filter(ehObjeto) : [];
    viewports.push(vp);
  });
  if (viewports.length === 0) viewports.push({ name: 'P1', cam: { x: 0, y: 0 }, windows: [] });
  return { viewports, inicio: Math.min(inicio, viewports.length - 1) };
}

async function boot() {
  // Without the saved layout nothing may be saved over it: the boot stops.
  let salvo;
  try {
    salvo = await window.lumeride.config();
  } catch (e) {
    log('boot: layout indisponivel:', e && e.message ? e.message : e);
    return;
  }
  let layout = salvo;

  // The hub's copy wins when it is newer; equal stamps keep the file.
  let hubLido = false;
  try {
    const r = await window.lumeride.hubReq({ p: '/layout' });
    hubLido = !!r && r.code >= 200 && r.code < 300;
    const h = r && r.data;
    if (ehObjeto(h) && Array.isArray(h.pages) && h.pages.length > 0 &&
        carimbo(h.t) > carimbo(ehObjeto(salvo) ? salvo.t : 0)) {
      layout = Object.assign({}, ehObjeto(salvo) ? salvo : {}, { pages: h.pages, active: h.active || 0, t: h.t });
      log('boot: layout do hub e mais novo, adotado');
    }
  } catch (e) {
    // hub unreachable: the saved layout stays
  }
  layoutProvisorio = layout === salvo && !hubLido && carimbo(ehObjeto(salvo) ? salvo.t : 0) <= 0;

  const { viewports, inicio } = viewportsDoLayout(layout);
  pages = viewports;
  activeIdx = inicio;
  const ativa = pages[activeIdx];

  camParaCentro(ativa.cam);
  for (const w of ativa.windows) makeWin(w, { lazy: true });
  renderPages();
  applyCam();

  log('boot: ' + pages.length + ' viewport(s), p' + (activeIdx + 1) + '=' + ativa.windows.length + ' janela(s)');
  ev('boot', Object.assign({ viewports: pages.length, page: ativa.name, janelas: ativa.windows.length }, vpCfg()));

  loadShots(ativa.name);
  renderPhotos();
  saveAll();

  // The launcher's material; without it the panel still works, so a failure
  // is logged here rather than left as an unhandled rejection.
  let material;
  try {
    material = await window.lumeride.apps();
  } catch (e) {
    log('boot: launcher sem material:', e && e.message ? e.message : e);
    return;
  }
  if (material && ehObjeto(material.mosaic)) MOSAIC = material.mosaic;
  if (!Array.isArray(MOSAIC.tiles)) MOSAIC.tiles = [];
  const arquivos = material && Array.isArray(material.files) ? material.files : [];
  const temas = material && Array.isArray(material.themes) ? material.themes : [];
  loadAppModules(arquivos, () => loadLauncherThemes(temas, () => {
    buildLauncher();
    scheduleSave();
  }));
}

boot();

// The host re-fits the interface to the window: keep the world point at the
// centre of the stage where it was, and refit focused windows.
window.addEventListener('resize', () => {
  if (PALCO) {
    const largura = stage.clientWidth;
    const altura = stage.clientHeight;
    if (largura !== PALCO.w || altura !== PALCO.h) {
      CAM.x -= (largura - PALCO.w) / (2 * VIEW_ZOOM);
      CAM.y -= (altura - PALCO.h) / (2 * VIEW_ZOOM);
      PALCO = { w: largura, h: altura };
      applyCam();
    }
  }
  for (const g of GROUPS) {
    if (!g.focused) continue;
    stage.appendChild(g.win);
    Object.assign(g.win.style, {
      left: '0px', top: '0px', width: stage.clientWidth + 'px', height: stage.clientHeight + 'px',
    });
  }
  resizeAll();
  renderDots();
});

window.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  for (const g of GROUPS.slice()) if (g.focused) g.unfocus();
});
