// Small helpers every area of the interface uses.
import { estado } from './estado.js';

export function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls != null && cls !== '') e.className = String(cls);
  if (parent) parent.appendChild(e);
  return e;
}

// An element with its text and, when given, its tooltip; buttons never
// submit anything.
export function rotulado(tag, cls, parent, texto, dica) {
  const e = el(tag, cls, parent);
  if (tag === 'button') e.type = 'button';
  e.textContent = comoTexto(texto);
  if (dica != null) e.title = dica;
  return e;
}

// One line of text in the event log (event "msg").
export function log(...partes) {
  window.lumeride.log(partes.map((p) => String(p)).join(' '));
}

// A structured record in the event log; logging must never break the caller.
export function ev(type, data) {
  try {
    const o = { ev: type };
    if (data) Object.assign(o, data);
    window.lumeride.ev(o);
  } catch (e) {
    // ignored
  }
}

// Load budget of the pages, from the settings' `viewport` section.
export function vpCfg() {
  const v = (estado.MOSAIC && estado.MOSAIC.viewport) || {};
  return {
    maxLive: v.maxLive || 6,
    maxLoading: v.maxLoading || 2,
    dwellMs: v.dwellMs || 250,
  };
}

export function newWid() {
  return 'w-' + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

// Only the fallback `webview` elements need their size pinned; the native
// page layer's elements place themselves.
export function resizeAll() {
  for (const w of Array.from(document.getElementsByTagName('webview'))) {
    const largura = w.clientWidth;
    const altura = w.clientHeight;
    if (largura > 0 && altura > 0) {
      w.style.width = largura + 'px';
      w.style.height = altura + 'px';
    }
  }
}

export const comoTexto = (v) => (v == null ? '' : String(v));

// A typed address made into a URL: {url, host} or null. Text that already
// names the http or https scheme (in any case) is kept; anything else, host
// names that merely begin with "http" included, gets "https://" in front.
export function normUrl(raw) {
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
export function firstWord(str) {
  const partes = comoTexto(str).trim().split(/\s+/);
  if (!partes[0]) return 'Navegando';
  return partes.length >= 2 ? partes[0] + ' ' + partes[1] : partes[0];
}

// Callbacks of one period share one timer, so that the interface wakes once
// a period however many there are (one per tab, say). Returns the handle
// `pararPeriodico` takes.
const PERIODICOS = new Map();
export function periodico(ms, fn) {
  let p = PERIODICOS.get(ms);
  if (!p) {
    const fns = new Set();
    p = { fns, timer: setInterval(() => {
      for (const f of Array.from(fns)) {
        try {
          f();
        } catch (e) {
          // reported as its own timer's would be; the others still run
          setTimeout(() => { throw e; }, 0);
        }
      }
    }, ms) };
    PERIODICOS.set(ms, p);
  }
  const f = () => fn();
  p.fns.add(f);
  return { ms, f };
}

export function pararPeriodico(h) {
  const p = h && PERIODICOS.get(h.ms);
  if (!p || !p.fns.delete(h.f) || p.fns.size > 0) return;
  clearInterval(p.timer);
  PERIODICOS.delete(h.ms);
}
