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

// A failure to get the saved layout or the launcher's material ends the boot
// with a rejection that nothing handles: the bridge logs it as "ui-promessa".
async function boot() {
  // Without the saved layout nothing may be saved over it: the boot stops.
  const salvo = await window.lumeride.config();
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

  // Without the launcher's material the panel still works, launcher aside.
  const material = await window.lumeride.apps();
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

// ---------------------------------------------------------------------------
// Site pages: new-window requests, the inspector key and the inspector panel.
//
// A tab (`Aba`) carries its inspector state: inspectorOpen, inspectorPending,
// inspectorType, inspectorCleanup, inspectorPanel, inspectorTypeSelect,
// inspectorProviderHost, inspectorRoots, openInspectorOnLoad,
// inspectElementAt, chromeInspectorTarget. The window factory gives every
// window its openInspector and closeInspector with inspetorDaJanela, and
// calls descartarInspetor when a tab's page element goes away with its panel.
// Everything an inspected page supplies (names, attributes, text, styles)
// reaches the panel as text only: script in the interface holds every command.

// Types in registration order; a type registered again keeps its place.
const INSPECTOR_TYPES = new Map();

// Only what the window factory calls is published; the helpers stay inside.
const { inspetorDaJanela, descartarInspetor } = (function () {
  window.LumerideInspectors = {
    register(tipo) {
      if (tipo == null) return false;
      // A missing id or label would otherwise become the text "undefined".
      const id = tipo.id == null ? '' : String(tipo.id);
      if (!/^[a-z0-9][a-z0-9-]*$/i.test(id)) return false;
      const label = tipo.label == null ? '' : String(tipo.label).trim();
      if (label === '' || typeof tipo.mount !== 'function') return false;
      INSPECTOR_TYPES.set(id, { id, label, mount: tipo.mount });
      return true;
    },
  };

  const mensagemDe = (e) => (e && typeof e.message === 'string' ? e.message : comoTexto(e));

  // A page that asked for a new window: as a tab of the window that shows it,
  // else as a new site window for a web address.
  function abrirJanelaPedida(pedido) {
    const id = pedido ? pedido.webContentsId : null;
    const url = comoTexto(pedido && pedido.url);
    for (const g of GROUPS) {
      if (!g.win || !g.win.isConnected || !Array.isArray(g.tabs)) continue;
      const mostra = g.tabs.some((t) => t && t.wv && typeof t.wv.getWebContentsId === 'function' &&
        t.wv.getWebContentsId() === id);
      if (mostra) {
        if (typeof g.openExternalTab === 'function') g.openExternalTab(url);
        return;
      }
    }
    if (!/^https?:\/\//i.test(url)) return;
    if (typeof HOST_API === 'undefined' || !HOST_API || typeof HOST_API.openWeb !== 'function') return;
    let host = url;
    try {
      host = new URL(url).hostname;
    } catch (e) {
      // the address itself names the window
    }
    HOST_API.openWeb(url, firstWord(host));
  }

  window.lumeride.onWebviewNewWindow(abrirJanelaPedida);

  // F12 or Ctrl+Shift+I: the inspector of the active window's current tab,
  // with that tab's last type.
  window.lumeride.onBrowserInspect(() => {
    const ativa = typeof activeWin === 'undefined' ? null : activeWin;
    if (!ativa) return;
    const g = GROUPS.find((x) => x.win === ativa && Array.isArray(x.tabs) && x.tabs.length > 0);
    if (!g) return;
    const tab = g.tabs[g.cur];
    if (tab) openInspector(g, tab, null);
  });

  function inspetorDaJanela(g) {
    g.openInspector = (tab, inspectAt, typeId) => openInspector(g, tab, inspectAt, typeId);
    g.closeInspector = (tab) => closeInspector(g, tab);
    return g;
  }

  const idDaPagina = (tab) => (tab.wv && typeof tab.wv.getWebContentsId === 'function' ? tab.wv.getWebContentsId() : null);
  const larguraDe = (e) => (e ? e.clientWidth || 0 : 0);

  async function openInspector(g, tab, inspectAt, typeId) {
    if (!tab) return;
    const tipo = typeId || tab.inspectorType || 'elements';
    if (!tab.wv) {
      // The window opens it again once the page reports dom-ready.
      tab.openInspectorOnLoad = true;
      tab.inspectElementAt = inspectAt || null;
      tab.inspectorType = tipo;
      if (typeof g.mount === 'function') g.mount(tab, 'inspector');
      return;
    }
    if (tab.inspectorOpen && tab.inspectorType === tipo && !inspectAt) return;
    await trocarInspetor(g, tab, tipo, inspectAt || null);
  }

  function painelDoInspetor(g, tab) {
    if (!tab.inspectorPanel) {
      const painel = el('aside', 'inspector-panel', tab.view);
      const cabeca = el('header', 'inspector-head', painel);
      const lista = el('select', 'inspector-type-select', cabeca);
      lista.setAttribute('aria-label', 'Tipo de inspetor');
      lista.addEventListener('change', () => { trocarInspetor(g, tab, lista.value, null); });
      const fechar = el('button', null, cabeca);
      fechar.type = 'button';
      fechar.textContent = '×';
      fechar.title = 'Fechar inspetor';
      fechar.addEventListener('click', () => { closeInspector(g, tab); });
      tab.inspectorPanel = painel;
      tab.inspectorTypeSelect = lista;
      tab.inspectorProviderHost = el('div', 'inspector-provider-host', painel);
      tab.inspectorRoots = new Map();
    }
    // Types registered since the panel was built join its list.
    const lista = tab.inspectorTypeSelect;
    const listados = new Set(Array.from(lista.children, (o) => o.value));
    for (const t of INSPECTOR_TYPES.values()) {
      if (listados.has(t.id)) continue;
      const opcao = el('option', null, lista);
      opcao.value = t.id;
      opcao.textContent = t.label;
    }
    return tab.inspectorPanel;
  }

  function raizDoTipo(tab, id) {
    let raiz = tab.inspectorRoots.get(id);
    if (!raiz) {
      raiz = el('div', 'inspector-type-root', tab.inspectorProviderHost);
      tab.inspectorRoots.set(id, raiz);
    }
    return raiz;
  }

  // The page keeps the left part of the view while a panel is open.
  function ajustarVista(tab, aberto) {
    if (aberto) tab.view.classList.add('inspector-open');
    else tab.view.classList.remove('inspector-open');
    if (tab.wv) tab.wv.style.width = '';
    resizeAll();
  }

  // One mount at a time per tab; a request meanwhile is dropped.
  async function trocarInspetor(g, tab, id, inspectAt) {
    if (tab.inspectorPending) return;
    tab.inspectorPending = true;
    let raiz = null;
    try {
      const tipo = INSPECTOR_TYPES.get(id);
      if (!tipo) throw new Error('tipo de inspetor desconhecido: ' + id);
      if (tab.inspectorCleanup) {
        const limpar = tab.inspectorCleanup;
        tab.inspectorCleanup = null;
        await limpar();
      }
      const painel = painelDoInspetor(g, tab);
      painel.hidden = false;
      tab.inspectorTypeSelect.value = tab.inspectorType || 'elements';
      for (const r of tab.inspectorRoots.values()) r.hidden = true;
      raiz = raizDoTipo(tab, id);
      raiz.hidden = false;
      tab.inspectorType = id;
      tab.inspectorTypeSelect.value = id;
      ajustarVista(tab, true);

      const tabId = idDaPagina(tab);
      const alvo = raiz;
      const limpeza = await tipo.mount({
        root: alvo,
        tabId,
        inspectAt: inspectAt || null,
        lumeride: window.lumeride,
        renderElements: () => renderElements(g, tabId, alvo),
        renderChrome: () => renderChrome(tab, tabId, alvo),
      });
      if (typeof limpeza === 'function') tab.inspectorCleanup = limpeza;
      tab.inspectorOpen = true;
      resizeAll();
      ev('devtools-layout', {
        win: g.id, aberto: true, viewW: larguraDe(tab.view), siteW: larguraDe(tab.wv),
        inspectorW: larguraDe(tab.inspectorPanel), mode: id,
      });
      ev('devtools-aberto', { win: g.id, modo: id });
    } catch (e) {
      tab.inspectorOpen = false;
      if (raiz) raiz.hidden = true;
      if (tab.inspectorPanel) tab.inspectorPanel.hidden = true;
      ajustarVista(tab, false);
      voiceToast('Não consegui abrir ' + id + ': ' + mensagemDe(e));
    } finally {
      tab.inspectorPending = false;
    }
  }

  async function closeInspector(g, tab) {
    if (!tab || !tab.inspectorOpen) return;
    const limpar = tab.inspectorCleanup;
    tab.inspectorCleanup = null;
    if (limpar) {
      try {
        await limpar();
      } catch (e) {
        // closing goes on
      }
    }
    tab.inspectorOpen = false;
    if (tab.inspectorPanel) tab.inspectorPanel.hidden = true;
    ajustarVista(tab, false);
    ev('devtools-layout', { win: g.id, aberto: false, viewW: larguraDe(tab.view), siteW: larguraDe(tab.wv) });
    ev('devtools-fechado', { win: g.id });
  }

  // The tab's page element goes away (unloaded, tab or window closed, another
  // viewport): clean up without waiting and drop the panel.
  function descartarInspetor(tab) {
    if (!tab) return;
    const limpar = tab.inspectorCleanup;
    tab.inspectorCleanup = null;
    if (limpar) {
      try {
        Promise.resolve(limpar()).catch(() => {});
      } catch (e) {
        // ignored
      }
    }
    tab.inspectorOpen = false;
    if (tab.inspectorPanel) tab.inspectorPanel.remove();
    tab.inspectorPanel = null;
    tab.inspectorTypeSelect = null;
    tab.inspectorProviderHost = null;
    tab.inspectorRoots = null;
    if (tab.view) tab.view.classList.remove('inspector-open');
  }

  function linhaVazia(pai, msg) {
    const linha = el('div', 'inspector-empty', pai);
    linha.textContent = comoTexto(msg);
    return linha;
  }

  // The Elements view: the DOM tree, and the computed styles of the selected node.
  async function renderElements(g, tabId, raiz) {
    raiz.textContent = '';
    const lumeride = window.lumeride;
    const doc = await lumeride.inspectDocument(tabId);
    if (!doc || doc.error || !doc.root) {
      throw new Error(comoTexto(doc && doc.error) || 'DOM indisponível');
    }
    ev('inspector-dom-carregado', {
      win: g.id, root: doc.root.nodeName, filhos: doc.root.childNodeCount || 0,
    });

    const conteudo = el('div', 'inspector-content', raiz);
    const arvore = el('div', 'inspector-tree', conteudo);
    el('div', 'inspector-section-title', arvore).textContent = 'DOM';
    const estilos = el('div', 'inspector-styles', conteudo);
    el('div', 'inspector-section-title', estilos).textContent = 'Computed styles';

    let selecionado = null;
    let mostrados = [];
    // Only the latest selection's styles are shown, whatever order replies come in.
    let selecao = 0;

    async function selecionar(no, rotulo) {
      if (selecionado) selecionado.classList.remove('selected');
      selecionado = rotulo;
      rotulo.classList.add('selected');
      const minha = ++selecao;
      for (const m of mostrados) m.remove();
      mostrados = [];
      const r = await lumeride.inspectStyles({ targetId: tabId, nodeId: no.nodeId });
      if (minha !== selecao) return;
      if (r && r.error) {
        mostrados.push(linhaVazia(estilos, r.error));
      } else {
        const lista = r && Array.isArray(r.computedStyle) ? r.computedStyle : [];
        for (const s of lista) {
          if (!s || !s.name) continue;
          const linha = el('div', 'inspector-style-row', estilos);
          el('span', 'inspector-style-name', linha).textContent = comoTexto(s.name);
          el('span', 'inspector-style-value', linha).textContent = comoTexto(s.value);
          mostrados.push(linha);
        }
        if (mostrados.length === 0) mostrados.push(linhaVazia(estilos, 'Sem estilos calculados para este nó.'));
      }
      lumeride.inspectHighlight({ targetId: tabId, nodeId: no.nodeId }).catch(() => {});
    }

    function rotuloDe(no, rotulo) {
      const valor = comoTexto(no.nodeValue).trim();
      if (no.nodeType === 3) {
        el('span', 'inspector-text', rotulo).textContent = '"' + valor + '"';
        return;
      }
      if (no.nodeType === 8) {
        el('span', 'inspector-text', rotulo).textContent = '<!-- ' + valor + ' -->';
        return;
      }
      el('span', 'inspector-tag', rotulo).textContent =
        comoTexto(no.localName || no.nodeName || 'node').toLowerCase();
      const atributos = Array.isArray(no.attributes) ? no.attributes : [];
      for (let i = 0; i + 1 < atributos.length; i += 2) {
        el('span', 'inspector-attr', rotulo).textContent = ' ' + comoTexto(atributos[i]);
        el('span', 'inspector-value', rotulo).textContent = '="' + comoTexto(atributos[i + 1]) + '"';
      }
    }

    function construir(no, nivel, pai) {
      const caixa = el('div', 'inspector-node', pai);
      const linha = el('div', 'inspector-node-row', caixa);
      linha.style.paddingLeft = 12 * Math.min(nivel, 24) + 'px';
      const alternar = el('button', 'inspector-node-toggle', linha);
      alternar.type = 'button';
      const rotulo = el('button', 'inspector-node-label', linha);
      rotulo.type = 'button';
      rotulo.setAttribute('data-node-id', comoTexto(no.nodeId));
      rotuloDe(no, rotulo);
      const filhos = el('div', 'inspector-children', caixa);

      const vieram = Array.isArray(no.children) ? no.children : null;
      const quantos = no.childNodeCount != null ? Number(no.childNodeCount) || 0 : vieram ? vieram.length : 0;
      let carregados = false;
      let buscando = false;

      function mostrarFilhos(lista) {
        filhos.textContent = '';
        if (lista.length === 0) linhaVazia(filhos, 'Sem nós filhos.');
        for (const f of lista) if (f) construir(f, nivel + 1, filhos);
        carregados = true;
      }

      async function carregar() {
        if (vieram) {
          mostrarFilhos(vieram);
          return;
        }
        buscando = true;
        const r = await window.lumeride.inspectChildren({ targetId: tabId, nodeId: no.nodeId });
        buscando = false;
        if (!r || r.error) {
          // Fetched again on the next expansion.
          filhos.textContent = '';
          linhaVazia(filhos, (r && r.error) || 'DOM indisponível');
          return;
        }
        mostrarFilhos(r.node && Array.isArray(r.node.children) ? r.node.children : []);
      }

      function expandir(sim) {
        if (sim) caixa.classList.add('expanded');
        else caixa.classList.remove('expanded');
        alternar.textContent = sim ? '⌄' : '›';
        if (sim && !carregados && !buscando) carregar();
      }

      if (quantos === 0) {
        alternar.disabled = true;
        alternar.textContent = '·';
      } else {
        alternar.textContent = '›';
      }
      alternar.addEventListener('click', () => expandir(!caixa.classList.contains('expanded')));
      rotulo.addEventListener('click', () => { selecionar(no, rotulo); });
      if (nivel <= 1 && vieram && quantos > 0) expandir(true);
    }

    construir(doc.root, 0, arvore);
  }

  // The engine's own DevTools window for the page; the panel stays a dark area.
  async function renderChrome(tab, tabId, raiz) {
    raiz.textContent = '';
    raiz.classList.add('chrome-inspector-active');
    const r = await window.lumeride.chromeInspectorOpen({ targetId: tabId });
    if (!r || r.ok !== true) {
      raiz.classList.remove('chrome-inspector-active');
      throw new Error(comoTexto(r && r.err) || 'não foi possível abrir o DevTools do Chrome');
    }
    tab.chromeInspectorTarget = tabId;
    return () => {
      tab.chromeInspectorTarget = null;
      raiz.classList.remove('chrome-inspector-active');
      return window.lumeride.chromeInspectorClose(tabId).catch(() => {});
    };
  }

  window.LumerideInspectors.register({
    id: 'elements',
    label: 'Elements',
    mount: async (ctx) => {
      await ctx.renderElements();
      return () => ctx.lumeride.inspectClose(ctx.tabId);
    },
  });
  window.LumerideInspectors.register({
    id: 'chrome',
    label: 'Chrome DevTools',
    mount: (ctx) => ctx.renderChrome(),
  });

  return { inspetorDaJanela, descartarInspetor };
})();

// ---------------------------------------------------------------------------
// Update button and progress dialog. The top-bar button appears with the
// first `update` event; a click asks, then calls `atualizar` and follows its
// `update-progress` events in a dialog that closes only with the program, or
// with "Fechar" after a failure.

// Bytes as megabytes, Brazilian style: "12,5 MB".
function formatarMB(bytes) {
  return (Number(bytes) / 1048576).toLocaleString('pt-BR', { maximumFractionDigits: 1 }) + ' MB';
}

function mostrarProgressoAtualizacao(versao) {
  const over = el('div', 'iover update-overlay', document.body);
  const dialogo = el('section', 'bool-dialog update-dialog', over);
  dialogo.setAttribute('role', 'dialog');
  dialogo.setAttribute('aria-modal', 'true');
  el('strong', 'bool-title', dialogo).textContent = 'Atualizando para ' + comoTexto(versao);
  const estado = el('p', 'bool-message update-status', dialogo);
  estado.textContent = 'Preparando download…';
  const trilho = el('div', 'update-track', dialogo);
  trilho.setAttribute('role', 'progressbar');
  trilho.setAttribute('aria-valuemin', '0');
  trilho.setAttribute('aria-valuemax', '100');
  const barra = el('div', 'update-fill', trilho);
  const detalhe = el('small', 'update-detail', dialogo);
  const acoes = el('div', 'irow update-actions', dialogo);
  const fechar = el('button', 'ibtn', acoes);
  fechar.type = 'button';
  fechar.textContent = 'Fechar';
  fechar.hidden = true;
  fechar.addEventListener('click', () => over.remove());

  function cheia() {
    trilho.classList.remove('indeterminate');
    barra.style.width = '100%';
    trilho.setAttribute('aria-valuenow', '100');
  }

  function atualizar(p) {
    const fase = p && p.fase;
    if (fase === 'baixando') {
      const n = Number(p.percent);
      const pct = p.percent != null && Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : null;
      if (pct == null) {
        trilho.classList.add('indeterminate');
        barra.style.width = '28%';
        estado.textContent = 'Baixando…';
      } else {
        trilho.classList.remove('indeterminate');
        barra.style.width = pct + '%';
        trilho.setAttribute('aria-valuenow', String(pct));
        estado.textContent = 'Baixando… ' + pct + '%';
      }
      detalhe.textContent = p.total
        ? formatarMB(p.bytes) + ' de ' + formatarMB(p.total)
        : formatarMB(p.bytes) + ' recebidos';
    } else if (fase === 'verificando') {
      cheia();
      estado.textContent = 'Download concluído. Verificando integridade…';
      detalhe.textContent = formatarMB(p.bytes);
    } else if (fase === 'instalando') {
      cheia();
      estado.textContent = 'Download concluído. Instalando e reabrindo o Lumeride…';
      detalhe.textContent = 'Esta janela fechará quando a instalação começar.';
    }
  }

  function erro(msg) {
    trilho.classList.remove('indeterminate');
    barra.style.width = '0%';
    estado.textContent = 'A atualização não foi concluída.';
    detalhe.textContent = Array.from(comoTexto(msg)).slice(0, 300).join('');
    fechar.hidden = false;
    fechar.focus();
  }

  return { atualizar, erro };
}

(function botaoDeAtualizacao() {
  const botao = document.getElementById('btnup');
  const api = window.lumeride;
  if (!botao || !api || typeof api.onUpdate !== 'function') return;
  let aoClicar = null;
  botao.addEventListener('click', () => {
    if (aoClicar) aoClicar();
  });

  api.onUpdate((p) => {
    const versao = comoTexto(p && p.versao);
    const notas = p && p.notas;
    botao.hidden = false;
    botao.textContent = '⬆ ' + versao;
    aoClicar = async () => {
      const sim = await confirmarBooleano(
        'Atualizar o Lumeride para ' + versao + '?',
        notas ? notas : 'O aplicativo será atualizado e reaberto.',
        { sim: 'Sim, atualizar', nao: 'Não' }
      );
      if (!sim) return;
      botao.disabled = true;
      botao.textContent = 'preparando…';
      const dialogo = mostrarProgressoAtualizacao(versao);
      const sair = typeof api.onUpdateProgress === 'function' ? api.onUpdateProgress(dialogo.atualizar) : null;
      const parar = () => {
        if (typeof sair === 'function') sair();
      };
      const devolver = () => {
        botao.disabled = false;
        botao.textContent = '⬆ ' + versao;
      };
      try {
        const r = await api.updateApply();
        parar();
        if (r && r.ok === true) {
          dialogo.atualizar({ fase: 'instalando', percent: 100 });
        } else {
          dialogo.erro((r && r.msg) || 'Não foi possível atualizar.');
          devolver();
        }
      } catch (e) {
        parar();
        dialogo.erro(e && e.message ? e.message : comoTexto(e));
        devolver();
      }
    };
  });
})();
