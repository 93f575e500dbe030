// The window factory's rules that need no page: what kind of window a record
// makes, where the URL bar goes, the size after a resize, what a favicon
// event keeps, and the ink colour over a theme colour.

const NAO_MODULOS = new Set(['note', 'tool', 'cover', 'site', 'app', 'term', 'sessao', 'window', 'janela']);

// The declared type: the first present of these fields.
function tipoDeclarado(r) {
  for (const k of ['module', 'modulo', 'widget', 'type', 'tipo', 'kind']) {
    if (r[k] != null && r[k] !== '') return String(r[k]);
  }
  return null;
}

const APP_NA_URL = /^https?:\/\/[^/]+\/a\/([a-z][A-Za-z0-9_-]*)\//;

// {tipo: "nota" | "modulo" | "site", nome (module windows), app (app
// windows: the app's id)}.
export function tipoDoRegistro(r) {
  if (r.kind === 'note') return { tipo: 'nota' };
  const declarado = tipoDeclarado(r);
  if (r.module != null || r.modulo != null || r.widget != null ||
      (declarado !== null && !NAO_MODULOS.has(declarado.toLowerCase()))) {
    return { tipo: 'modulo', nome: declarado };
  }
  let app = r.app != null && r.app !== '' ? String(r.app) : null;
  if (app === null && typeof r.u === 'string') {
    const m = APP_NA_URL.exec(r.u);
    if (m) app = m[1];
  }
  return { tipo: 'site', app };
}

export const BUSCA = 'https://duckduckgo.com/search?q=';

// What the URL bar opens for a typed text: null for nothing.
export function alvoDaBarra(texto) {
  const t = String(texto == null ? '' : texto).trim();
  if (t === '') return null;
  if (/^https?:\/\//i.test(t)) return t;
  if (/\s/.test(t) || !t.includes('.')) return BUSCA + encodeURIComponent(t);
  return 'https://' + t;
}

export const MINW = 260;
export const MINH = 160;

// The world's bounds, for every position and size wherever it comes from
// (the user's drags, the saved layout, the hub's copy, other devices). A
// window far out could never be dragged back (1e300 + 300 is 1e300), and
// past some 30 million pixels the engine's layout stops counting; a side
// is bounded so that even at the largest zoom a window stays within it.
export const LIMITE_MUNDO = 1e6;
export const MAX_LADO = 20000;
// A stored side below this (or none) is taken as the default: a window a few
// pixels wide has no bar left to take it by.
export const MIN_LADO = 40;

const limitar = (v, min, max) => Math.min(max, Math.max(min, v));
// A world coordinate (a window's or a camera's), `padrao` when it is no number.
export const coordenada = (v, padrao = 0) =>
  (typeof v === 'number' && Number.isFinite(v) ? limitar(v, -LIMITE_MUNDO, LIMITE_MUNDO) : padrao);
// A window's width or height, `padrao` when it is no positive number.
export const lado = (v, padrao) =>
  (typeof v === 'number' && Number.isFinite(v) && v > 0 ? limitar(v, MIN_LADO, MAX_LADO) : padrao);

// A rectangle {x, y, w, h} within the bounds (defaults 0, 0, 400, 300).
export function noMundo(r, padrao = { w: 400, h: 300 }) {
  return { x: coordenada(r.x), y: coordenada(r.y), w: lado(r.w, padrao.w), h: lado(r.h, padrao.h) };
}

// Brings the rectangle of a stored record within the bounds, in place, where
// it has one; true when anything had to change.
export function limitarRegistro(r) {
  let mudou = false;
  for (const k of ['x', 'y']) {
    if (r[k] === undefined) continue;
    const v = coordenada(r[k]);
    if (v !== r[k]) { r[k] = v; mudou = true; }
  }
  for (const k of ['w', 'h']) {
    if (r[k] === undefined) continue;
    const v = lado(r[k], undefined);
    if (v !== r[k]) { if (v === undefined) delete r[k]; else r[k] = v; mudou = true; }
  }
  return mudou;
}

// The rectangle after dragging handle `borda` (n, s, e, w or two of them) by
// (dx, dy) world units from the rectangle at the press.
export function redimensionar(borda, r, dx, dy) {
  let { left: bx, top: by, w, h } = r;
  let nw = w;
  let nh = h;
  if (borda.includes('e')) nw = limitar(w + dx, MINW, MAX_LADO);
  if (borda.includes('s')) nh = limitar(h + dy, MINH, MAX_LADO);
  if (borda.includes('w')) {
    nw = limitar(w - dx, MINW, MAX_LADO);
    bx = Math.round(coordenada(r.left + w - nw));
  }
  if (borda.includes('n')) {
    nh = limitar(h - dy, MINH, MAX_LADO);
    by = Math.round(coordenada(r.top + h - nh));
  }
  return { bx, by, w: Math.round(nw), h: Math.round(nh) };
}

// From a page's favicon list: the one to show and the one to keep (null
// when it is a data URL or too long to store), or null when none will do.
// Local files are neither shown nor kept: a page must not plant paths of
// this machine in the shared layout.
export function faviconDe(lista) {
  if (!Array.isArray(lista)) return null;
  const url = lista.find((u) => typeof u === 'string' && /^(https?:|data:image\/)/i.test(u));
  if (url === undefined) return null;
  return { mostrar: url, guardar: faviconGuardavel(url) };
}

// A favicon address as a record keeps it: a web address of at most 2048
// characters, else null.
export const faviconGuardavel = (f) => {
  const u = typeof f === 'string' ? f.trim() : '';
  return /^https?:/i.test(u) && u.length <= 2048 ? u : null;
};

// The components of a resolved CSS colour, or null.
export function componentes(cor) {
  const s = String(cor).trim();
  let m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(s);
  if (m) return m.slice(1).map((c) => parseInt(c + c, 16));
  m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(s);
  if (m) return m.slice(1).map((c) => parseInt(c, 16));
  m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/i.exec(s);
  if (m) return m.slice(1).map(Number);
  return null;
}

// Text over a bar of this colour: dark over light colours, else white.
export function tintaSobre(resolvida) {
  const c = componentes(resolvida);
  if (!c) return '#ffffff';
  return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] > 155 ? '#20242a' : '#ffffff';
}

// Only web addresses reach a page or the layout.
export const urlWeb = (u) => typeof u === 'string' && /^https?:\/\//i.test(u.trim());
