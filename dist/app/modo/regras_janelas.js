// The arithmetic of window mode, on rectangles in stage pixels: where a new
// window goes, how far off the work area one may go, moving and resizing by
// a drag, and where a drop snaps. Pure functions of their arguments.

export const LARGURA_MINIMA = 260;
export const ALTURA_MINIMA = 160;
const BORDA_ENCAIXE = 6;

const numero = (v, padrao) => (Number.isFinite(v) ? v : padrao);

// The k-th window without a stored arrangement: its plane size within the
// work area, cascading 30 px from (24, 16).
export function novaArrumacao(dw, dh, k, largura, altura) {
  const w = Math.max(LARGURA_MINIMA, Math.min(largura, dw - 48));
  const h = Math.max(ALTURA_MINIMA, Math.min(altura, dh - 40));
  return {
    x: 24 + ((k * 30) % Math.max(1, dw - w - 40)),
    y: 16 + ((k * 30) % Math.max(1, dh - h - 30)),
    w, h, z: 0, min: false, max: false,
  };
}

// A stored arrangement as one in use: numbers where numbers belong.
export function copiaArrumacao(a) {
  const r = {
    x: numero(a.x, 24), y: numero(a.y, 16), w: numero(a.w, 660), h: numero(a.h, 430),
    z: numero(a.z, 0), min: a.min === true, max: a.max === true,
  };
  const antes = a.antes;
  if (antes && typeof antes === 'object') {
    r.antes = { x: numero(antes.x, r.x), y: numero(antes.y, r.y), w: numero(antes.w, r.w), h: numero(antes.h, r.h) };
  }
  return r;
}

// The title bar stays reachable: 100 px of the window on the work area, its top on it.
export function alcancavel(a, dw, dh) {
  return {
    x: Math.min(Math.max(a.x, 100 - a.w), dw - 100),
    y: Math.min(Math.max(a.y, 0), Math.max(0, dh - 36)),
  };
}

// The size a maximised window takes when dragged out without a rectangle to go back to.
export function tamanhoDeSaida(dw, dh) {
  return { w: Math.min(900, dw * 0.7), h: Math.min(640, dh * 0.7) };
}

// The rectangle after a drag of (dx, dy) from `r`: moved, or resized by an edge.
export function arrastar(modo, r, dx, dy) {
  if (modo === 'mover') return { x: r.x + dx, y: Math.max(0, r.y + dy) };
  const n = {};
  if (modo.includes('e')) n.w = Math.max(LARGURA_MINIMA, r.w + dx);
  if (modo.includes('s')) n.h = Math.max(ALTURA_MINIMA, r.h + dy);
  if (modo.includes('w')) {
    n.w = Math.max(LARGURA_MINIMA, r.w - dx);
    n.x = r.x + r.w - n.w;
  }
  if (modo.includes('n')) {
    n.h = Math.max(ALTURA_MINIMA, r.h - dy);
    n.y = r.y + r.h - n.h;
  }
  return n;
}

// Where a window dropped at stage point (x, y) snaps: 'max', a half, or null.
export function ondeEncaixa(x, y, dw, dh) {
  if (y < BORDA_ENCAIXE) return 'max';
  if (x < BORDA_ENCAIXE) return { x: 0, y: 0, w: dw / 2, h: dh };
  if (x > dw - BORDA_ENCAIXE) return { x: dw / 2, y: 0, w: dw / 2, h: dh };
  return null;
}
