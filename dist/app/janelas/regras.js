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

// The rectangle after dragging handle `borda` (n, s, e, w or two of them) by
// (dx, dy) world units from the rectangle at the press.
export function redimensionar(borda, r, dx, dy) {
  let { left: bx, top: by, w, h } = r;
  let nw = w;
  let nh = h;
  if (borda.includes('e')) nw = Math.max(MINW, w + dx);
  if (borda.includes('s')) nh = Math.max(MINH, h + dy);
  if (borda.includes('w')) {
    nw = Math.max(MINW, w - dx);
    bx = Math.round(r.left + w - nw);
  }
  if (borda.includes('n')) {
    nh = Math.max(MINH, h - dy);
    by = Math.round(r.top + h - nh);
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
