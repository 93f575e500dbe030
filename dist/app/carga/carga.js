// Which pages are live. A page loads when its window comes into view,
// nearest the centre first, within the budget of the settings (pages live
// and loading at once); to make room, the least recently used window out of
// view hibernates: its screenshot is taken and shown, its pages closed.
// Screenshots are kept per window and published to the hub, which gives
// them back when a viewport opens. A sweep every 30 s hibernates windows
// left minimised or out of view and unloads idle background tabs.
import { estado } from '../nucleo/estado.js';
import { el, ev, pararPeriodico, vpCfg } from '../nucleo/util.js';
import { noDocumento } from '../nucleo/predicados.js';
import { adiador } from '../nucleo/adiar.js';
import { stage } from '../mundo/mundo.js';
import { descartarInspetor } from '../inspetor/registro.js';
import { mostravel } from '../nucleo/imagem.js';

// Window id -> the data URL of its last screenshot.
export const SHOTS = new Map();
// The address of the tab each window's screenshot is of: after a switch to
// another tab, or the close of the one shown, the screenshot no longer
// stands for the window. The address, not the tab: a window is built again,
// with new tabs, when its viewport shows again.
const ABA_DO_PRINT = new Map();
// Dropped with the window (closed, or deleted with its viewport), and kept
// within a bound: past it the screenshot stored longest ago goes (the hub
// gives it back when its viewport shows again).
const MAX_PRINTS = 4096;
const MAX_BYTES_PRINTS = 64 * 1024 * 1024;
let bytesPrints = 0;
function guardarPrint(id, dados, url) {
  esquecerPrint(id);
  SHOTS.set(id, dados);
  ABA_DO_PRINT.set(id, url);
  bytesPrints += dados.length;
  while (SHOTS.size > MAX_PRINTS || bytesPrints > MAX_BYTES_PRINTS) esquecerPrint(SHOTS.keys().next().value);
}
export function esquecerPrint(id) {
  if (SHOTS.has(id)) bytesPrints -= SHOTS.get(id).length;
  SHOTS.delete(id);
  ABA_DO_PRINT.delete(id);
}
// Viewports a viewer on the hub watches live (kept by the hub sync).
export const livePages = new Set();

const CAPTURA_MS = 5000;
const PERIODICA_MS = 30000;
const AO_VIVO_MS = 1800;
const VARREDURA_MS = 30000;
const MINIMIZADA_MS = 60000;
const FORA_MS = 120000;
const OCIOSA_MS = 600000;

export const curTab = (g) => (g && Array.isArray(g.tabs) ? g.tabs[g.cur] || null : null);

const minimizada = (g) => estado.MIN.includes(g);

function liveTabs() {
  const r = [];
  for (const g of estado.GROUPS) {
    if (!noDocumento(g)) continue;
    for (const tab of g.tabs || []) if (tab.wv) r.push({ g, tab });
  }
  return r;
}

export function stats() {
  const vivas = liveTabs();
  return { live: vivas.length, loading: vivas.filter((v) => v.tab.loading).length };
}

// A window comes into view or leaves it; only a change counts.
export function setVisible(g, on) {
  if (g.visible === on) return;
  g.visible = on;
  g.offscreen = !on;
  const tab = curTab(g);
  ev('vis', { win: g.id, t: g.win && g.win.dataset.t, on, mounted: !!(tab && tab.wv), shot: SHOTS.has(g.id) });
}

const bomba = adiador(() => pump());
let bombeando = false;
let deNovo = false;

// An outsider's request (quem.js) does not put off a pump already waiting.
export function schedulePump() {
  bomba(vpCfg().dwellMs);
}

function distancia(g) {
  const { CAM, VIEW_ZOOM } = estado;
  const w = parseFloat(g.win.style.width) || 0;
  const h = parseFloat(g.win.style.height) || 0;
  return Math.hypot(g.bx - CAM.x + w / 2 - stage.clientWidth / (2 * VIEW_ZOOM),
    g.by - CAM.y + h / 2 - stage.clientHeight / (2 * VIEW_ZOOM));
}

const querCarregar = (g) => {
  const tab = curTab(g);
  return noDocumento(g) && g.visible === true && !minimizada(g) && !!tab && !tab.wv && !tab.bootPending &&
    !tab.bootFalhou;
};

// A window the budget keeps waiting says so, naming the limit that holds it
// (pages loading at once, or pages live), on its splash when it has one,
// else over its screenshot. Loading its page ends the notice.
function textoDeEspera() {
  const { maxLive, maxLoading } = vpCfg();
  const s = stats();
  if (s.loading >= maxLoading) {
    return 'esperando vez de carregar (limite de ' + maxLoading + ' páginas carregando ao mesmo tempo)...';
  }
  if (s.live >= maxLive) return 'esperando vez de carregar (limite de ' + maxLive + ' páginas vivas)...';
  return 'esperando vez de carregar...';
}

export function marcarEspera(tab) {
  const texto = textoDeEspera();
  if (tab.splashStage && tab.splashStage.isConnected) {
    tab.splashStage.textContent = texto;
    tab.esperaNoSplash = texto;
    return;
  }
  if (!tab.aviso) tab.aviso = el('div', 'espera', tab.view);
  tab.aviso.textContent = texto;
  tab.aviso.hidden = false;
}

export function fimDaEspera(tab) {
  if (tab.esperaNoSplash) {
    // Only over its own words: a stage written since (a failure's reason) stays.
    if (tab.splashStage && tab.splashStage.textContent === tab.esperaNoSplash) tab.splashStage.textContent = 'abrindo...';
    tab.esperaNoSplash = false;
  }
  if (tab.aviso) tab.aviso.hidden = true;
}

export async function pump() {
  // A pump asked for while one runs is run once more at its end.
  if (bombeando) {
    deNovo = true;
    return;
  }
  bombeando = true;
  let querem = [];
  try {
    const { maxLive, maxLoading } = vpCfg();
    querem = estado.GROUPS.filter(querCarregar).sort((a, b) => distancia(a) - distancia(b));
    for (const g of querem) {
      let s = stats();
      if (s.loading >= maxLoading) {
        ev('fila', { pendentes: querem.length, live: s.live, loading: s.loading });
        break;
      }
      // The hibernation is awaited, so the budget is never exceeded and no
      // window is evicted twice.
      if (s.live >= maxLive && !(await evictOne())) {
        s = stats();
        ev('orcamento-cheio', { pendentes: querem.length, maxLive, live: s.live, loading: s.loading });
        break;
      }
      if (!querCarregar(g)) continue;
      mountTab(g, curTab(g), 'visivel');
    }
  } finally {
    for (const g of querem) if (querCarregar(g)) marcarEspera(curTab(g));
    bombeando = false;
    if (deNovo) {
      deNovo = false;
      schedulePump();
    }
  }
}

export function mountTab(g, tab, motivo) {
  if (!tab || tab.wv) return;
  g.mount(tab, motivo);
}

export function tabBusy(tab) {
  if (tab.media > 0) return true;
  try {
    return !!(tab.wv && typeof tab.wv.isCurrentlyAudible === 'function' && tab.wv.isCurrentlyAudible());
  } catch (e) {
    return false;
  }
}

// A window with any tab playing sound is left whole: closing an idle tab of
// it would be the same window losing its pages.
const tocando = (g) => (g.tabs || []).some(tabBusy);

// Makes room for one page; true when there was one. First the least
// recently used of the windows out of view or minimised (hibernated, all its
// tabs); only when there is none, the least recently used tab behind another
// tab of its window (closed), but never the page the current tab was opened
// from. A window whose visibility is not known yet is in view. `exceto` is a
// window about to load, which must not make room for itself.
export async function evictOne(exceto) {
  let janela = null;
  let atras = null;
  const usada = (v) => v.tab.lastUsed || 0;
  for (const v of liveTabs()) {
    if (v.g === exceto || v.g.hibernando || tocando(v.g)) continue;
    if (v.g.visible === false || minimizada(v.g)) {
      if (!janela || usada(v) < usada(janela)) janela = v;
      continue;
    }
    const atual = curTab(v.g);
    if (atual === v.tab || (atual && atual.abertaPor === v.tab)) continue;
    if (!atras || usada(v) < usada(atras)) atras = v;
  }
  if (janela) return hibernate(janela.g, 'orcamento');
  if (!atras) return false;
  unmount(atras.tab, 'orcamento');
  return true;
}

// The user asked for this window's page: it loads now, and the budget makes
// room elsewhere when it can.
export async function carregarJa(g) {
  const tab = curTab(g);
  if (!tab || tab.wv || tab.bootPending) return;
  mountTab(g, tab, 'escolhida');
  if (stats().live > vpCfg().maxLive) await evictOne(g);
}

// True when the window's pages were closed. A window brought back into
// view, or closed, while its screenshot was taken keeps what it has. Waits
// for the capture here (bounded by CAPTURA_MS), not for the hub.
export async function hibernate(g, motivo) {
  if (g.hibernando) return false;
  g.hibernando = true;
  try {
    const tab = curTab(g);
    if (tocando(g)) return false;
    if (tab && tab.wv) await captureTab(g, tab, 'antes-de-hibernar');
    if (!noDocumento(g) || tocando(g) || (g.visible === true && !minimizada(g))) return false;
    for (const t of g.tabs || []) unmount(t, motivo);
    setShot(g);
    return true;
  } finally {
    g.hibernando = false;
  }
}

// The window shows another tab now: the screenshot of the one before is
// dropped (the cover of the central's card, the picture shown while the
// page loads, the hub's copy), and the tab shown is photographed as soon as
// its page can be; one still loading is, once loaded.
export function abaTrocada(g) {
  const tab = curTab(g);
  if (!tab || !ABA_DO_PRINT.has(g.id) || ABA_DO_PRINT.get(g.id) === tab.url) return;
  esquecerPrint(g.id);
  if (tab.wv && !tab.loading) captureTab(g, tab, 'aba');
}

export function setShot(g) {
  const tab = curTab(g);
  if (!tab) return;
  const img = SHOTS.get(g.id);
  if (!img) {
    if (tab.shot) tab.shot.style.display = 'none';
    return;
  }
  if (!tab.shot) {
    const s = document.createElement('img');
    s.className = 'shot';
    s.draggable = false;
    s.alt = '';
    // No pointer events: the page element's cover test must not see it.
    s.style.cssText = 'position:absolute;inset:0;width:100%;height:100%;object-fit:cover;' +
      'object-position:top;z-index:2;pointer-events:none;background:#fff';
    tab.view.appendChild(s);
    tab.shot = s;
  }
  tab.shot.src = img;
  tab.shot.style.display = '';
}

export function hideShot(tab) {
  if (tab && tab.shot) tab.shot.style.display = 'none';
}

const ehPrint = (v) => typeof v === 'string' && v.startsWith('data:image/');

export async function loadShots(nome) {
  if (!nome) return;
  const t0 = Date.now();
  let r = null;
  try {
    r = await window.lumeride.hubReq({ p: '/frames/' + encodeURIComponent(nome) + '?dev=local' });
  } catch (e) {
    r = null;
  }
  const dados = r && r.data && typeof r.data === 'object' && !Array.isArray(r.data) ? r.data : {};
  const ids = Object.keys(dados);
  let aplicados = 0;
  // An answer for a viewport left meanwhile finds none of its windows here.
  const ativo = () => estado.pages && estado.pages[estado.activeIdx] && estado.pages[estado.activeIdx].name === nome;
  // Only pictures a page can draw (another hub's may be of any size), and
  // never over a screenshot taken here.
  const cabem = new Set();
  await Promise.all((ativo() ? estado.GROUPS : []).map(async (g) => {
    if (ehPrint(dados[g.id]) && !SHOTS.has(g.id) && (await mostravel(dados[g.id])).ok) cabem.add(g);
  }));
  for (const g of ativo() ? estado.GROUPS : []) {
    if (cabem.has(g) && !SHOTS.has(g.id)) {
      guardarPrint(g.id, dados[g.id], curTab(g) ? curTab(g).url : null);
      aplicados++;
    }
    const tab = curTab(g);
    if (tab && !tab.wv) setShot(g);
  }
  ev('prints-hub', { page: nome, recebidos: ids.length, aplicados, ms: Date.now() - t0, code: r ? r.code : 0 });
}

function comLimite(p, ms) {
  let t = null;
  return Promise.race([p, new Promise((resolve) => { t = setTimeout(() => resolve(null), ms); })])
    .finally(() => clearTimeout(t));
}

const indiceNoDocumento = (g) => estado.GROUPS.filter(noDocumento).indexOf(g);

// Screenshots on their way to the hub, by window id: one request per window
// at a time, and behind it only the newest screenshot taken meanwhile (it
// replaces an older one still waiting). Nothing waits for the hub's answer:
// a hub that answers late costs requests, never the user's pages.
const aoHub = new Map(); // id -> {g, corpo, why} waiting, or null
function publicarPrint(g, corpo, why) {
  if (aoHub.has(g.id)) {
    aoHub.set(g.id, { g, corpo, why });
    return;
  }
  aoHub.set(g.id, null);
  enviarPrint(g, corpo, why);
}
async function enviarPrint(g, corpo, why) {
  const t0 = Date.now();
  let r = null;
  try {
    r = await window.lumeride.hubReq({ p: '/frame', method: 'POST', body: corpo });
  } catch (e) {
    r = null;
  }
  ev('captura-hub', { win: g.id, why, ms: Date.now() - t0, hub: r ? r.code : null });
  const proximo = aoHub.get(g.id);
  // A window closed meanwhile sends nothing more.
  if (proximo && noDocumento(proximo.g)) {
    aoHub.set(g.id, null);
    enviarPrint(proximo.g, proximo.corpo, proximo.why);
  } else {
    aoHub.delete(g.id);
  }
}

// Resolves once the screenshot is stored here; its post to the hub goes on
// after (publicarPrint).
export async function captureTab(g, tab, why) {
  if (!tab || !tab.wv || tab.loading) {
    ev('captura-pulada', { win: g.id, why, motivo: tab && tab.wv ? 'carregando' : 'sem-webview' });
    return;
  }
  const t0 = Date.now();
  // The viewport it belongs to, whatever happens during the capture.
  const page = estado.pages && estado.pages[estado.activeIdx] ? estado.pages[estado.activeIdx].name : '';
  try {
    const img = await comLimite(tab.wv.capturePage(), CAPTURA_MS);
    if (!img || img.isEmpty()) {
      ev('captura-vazia', { win: g.id, why, ms: Date.now() - t0 });
      return;
    }
    // The page element's image is the JPEG, at most 720 pixels wide, as a
    // data URL already: sent as it is, not decoded and encoded again.
    // A tab no longer the one shown (switched or closed meanwhile) does not
    // stand for the window.
    if (tab !== curTab(g)) {
      ev('captura-pulada', { win: g.id, why, motivo: 'outra-aba' });
      return;
    }
    const dados = img.toDataURL();
    guardarPrint(g.id, dados, tab.url);
    if (noDocumento(g)) {
      publicarPrint(g, { dev: 'local', page, idx: indiceNoDocumento(g), wid: g.id, url: tab.url, img: dados }, why);
    }
    const bytes = dados.length - 'data:image/jpeg;base64,'.length;
    ev('captura', { win: g.id, why, ms: Date.now() - t0, bytes, visivel: g.visible });
  } catch (e) {
    ev('captura-erro', { win: g.id, why, err: e && e.message ? e.message : String(e) });
  }
}

export function unmount(tab, motivo) {
  if (!tab.wv) return;
  descartarInspetor(tab);
  pararPeriodico(tab.themePoll);
  const url = tab.url;
  tab.wv.remove();
  tab.wv = null;
  tab.loading = false;
  const s = stats();
  ev('wv-unmount', { url, reason: motivo || '?', live: s.live, loading: s.loading });
}

// One loop at a time: a capture may take seconds.
function laco(fn) {
  let rodando = false;
  return async () => {
    if (rodando) return;
    rodando = true;
    try {
      await fn();
    } finally {
      rodando = false;
    }
  };
}

async function capturarVisiveis(why) {
  for (const g of estado.GROUPS.slice()) {
    if (!noDocumento(g) || g.visible !== true || minimizada(g)) continue;
    const tab = curTab(g);
    if (tab && tab.wv && !tab.loading) await captureTab(g, tab, why);
  }
}

const nomeAtivo = () => (estado.pages && estado.pages[estado.activeIdx] ? estado.pages[estado.activeIdx].name : null);

export function sweep() {
  const agora = Date.now();
  for (const g of estado.GROUPS) {
    if (!noDocumento(g)) continue;
    const tab = curTab(g);
    const tabs = g.tabs || [];
    if (!tab || !tabs.some((t) => t.wv) || tabs.some(tabBusy)) continue;
    const ocioso = agora - (tab.lastUsed || 0);
    if (g.win.style.display === 'none' && ocioso > MINIMIZADA_MS) {
      hibernate(g, 'minimizada');
      continue;
    }
    if (g.offscreen && ocioso > FORA_MS) {
      hibernate(g, 'fora-do-quadro');
      continue;
    }
    for (const t of tabs) {
      if (t !== tab && t.wv && !tabBusy(t) && agora - (t.lastUsed || 0) > OCIOSA_MS) unmount(t, 'aba-ociosa');
    }
  }
  const nome = nomeAtivo();
  if (nome === null) return;
  const s = stats();
  const noDoc = estado.GROUPS.filter(noDocumento);
  ev('ui-stats', {
    page: nome, janelas: noDoc.length, visiveis: noDoc.filter((g) => g.visible === true).length,
    minimizadas: estado.MIN.length, prints: SHOTS.size, live: s.live, loading: s.loading, maxLive: vpCfg().maxLive,
  });
}

export function iniciarCarga() {
  const periodica = laco(() => capturarVisiveis('periodica'));
  const aoVivo = laco(() => capturarVisiveis('ao-vivo'));
  setInterval(() => {
    const nome = nomeAtivo();
    if (nome !== null && !livePages.has(nome)) periodica();
  }, PERIODICA_MS);
  setInterval(() => {
    const nome = nomeAtivo();
    if (nome !== null && livePages.has(nome)) aoVivo();
  }, AO_VIVO_MS);
  setInterval(sweep, VARREDURA_MS);
}
