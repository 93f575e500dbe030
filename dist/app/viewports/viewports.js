// The viewports and the saved layout. Minimal form: one viewport is shown
// and saved; switching, adding and the hub's copy during the run come later.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, vpCfg } from '../nucleo/util.js';
import { stage } from '../mundo/mundo.js';

// The boot sets `layoutProvisorio` when the layout it runs on had no stamp
// (the built-in first layout or an older form) and the hub's copy could not
// be read. Such a layout must never be published as newer than the hub's
// copy: saves then keep the stamp 0 and go to the file only, so the next
// start that reaches the hub adopts the hub's copy. Every saver honours it.
let salvarDepois = null;

export function camParaCentro(cam) {
  const largura = stage.clientWidth;
  const altura = stage.clientHeight;
  estado.CAM.x = ((cam && cam.x) || 0) - largura / (2 * estado.VIEW_ZOOM);
  estado.CAM.y = ((cam && cam.y) || 0) - altura / (2 * estado.VIEW_ZOOM);
  estado.PALCO = { w: largura, h: altura };
}

// The active viewport as stored: its camera is the world point at the
// centre of the stage, its windows those still in the document.
export function serializePage() {
  const vp = estado.pages && estado.pages[estado.activeIdx];
  if (!vp) return;
  vp.cam = {
    x: Math.round(estado.CAM.x + stage.clientWidth / (2 * estado.VIEW_ZOOM)),
    y: Math.round(estado.CAM.y + stage.clientHeight / (2 * estado.VIEW_ZOOM)),
  };
  vp.windows = estado.GROUPS
    .filter((g) => g.win && g.win.isConnected && typeof g.serialize === 'function')
    .map((g) => g.serialize());
}

// Minimal form: one dot per viewport, no switching or adding yet.
export function renderPages() {
  const pagesEl = document.getElementById('pages');
  pagesEl.textContent = '';
  if (!estado.pages) return;
  estado.pages.forEach((p, i) => {
    el('span', i === estado.activeIdx ? 'pg on' : 'pg', pagesEl).title = comoTexto(p.name);
  });
}

export function saveAll() {
  if (!estado.pages) return;
  serializePage();
  const { pages, activeIdx } = estado;
  const t = estado.layoutProvisorio ? 0 : Date.now();
  window.lumeride.save({ pages, active: activeIdx, t });
  if (estado.layoutProvisorio) return;
  window.lumeride.hubReq({
    p: '/layout',
    method: 'POST',
    body: { dev: 'local', pages, active: activeIdx, tools: [], viewport: vpCfg(), t },
  }).catch(() => {});
}

export function scheduleSave() {
  if (!estado.pages) return;
  clearTimeout(salvarDepois);
  salvarDepois = setTimeout(saveAll, 300);
}

export const nomeAtivo = () => {
  const vp = estado.pages && estado.pages[estado.activeIdx];
  return vp ? vp.name : '';
};

// A window operation told to the hub; the caller judges the answer.
export function sendWindowOp(g, op, extra) {
  return window.lumeride.hubReq({
    p: '/win-op',
    method: 'POST',
    body: Object.assign({ dev: 'local', page: nomeAtivo(), wid: g.id, op }, extra || {}),
  });
}

const ehObjeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const carimbo = (t) => (typeof t === 'number' && isFinite(t) ? t : 0);

// The viewports and start index of a layout in any stored form, deep-copied.
// A faulty layout still gives at least one usable viewport: entries that are
// not objects are dropped, missing names, cameras and window lists filled in,
// and the index kept within the list.
export function viewportsDoLayout(layout) {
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

export { ehObjeto };
