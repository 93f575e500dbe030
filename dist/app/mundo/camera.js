// The camera's arithmetic, free of the page: a camera is the world point at
// the stage's top-left corner and a zoom (stage px per world unit).

export const ZOOM_MIN = 0.15;
export const ZOOM_MAX = 4;

export const limitarZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

// The zoom kept between runs, as text: 1 when missing, not a number or 0.
export function zoomGuardado(texto) {
  const n = texto == null ? NaN : Number(texto);
  return limitarZoom(Number.isNaN(n) || n === 0 ? 1 : n);
}

// The world point shown at stage point (x, y).
export const pontoDoMundo = (cam, zoom, x, y) => ({ x: cam.x + x / zoom, y: cam.y + y / zoom });

// The camera after zooming to `proximo` about the stage point (ax, ay), which
// keeps showing the same world point. The zoom is kept to hundredths. A
// target that is not a finite number changes nothing.
export function zoomEm(cam, zoom, proximo, ax, ay) {
  if (!Number.isFinite(proximo)) return { cam: { x: cam.x, y: cam.y }, zoom };
  const a = pontoDoMundo(cam, zoom, ax, ay);
  const z = limitarZoom(Math.round(proximo * 100) / 100);
  return { cam: { x: a.x - ax / z, y: a.y - ay / z }, zoom: z };
}

export const transformacao = (cam, zoom) =>
  'translate(' + (-cam.x * zoom) + 'px, ' + (-cam.y * zoom) + 'px) scale(' + zoom + ')';

export const percentual = (zoom) => Math.round(zoom * 100) + '%';

const limitar = (v, a, b) => Math.min(b, Math.max(a, v));

export const BORDA = 14;
export const MARCA = 11;
const VAO = 8;

// The range a marker's top-left corner is kept within, on each axis.
const faixas = (caixa) => ({
  x: [caixa.left + BORDA, caixa.right - BORDA - MARCA],
  y: [caixa.top + BORDA, caixa.bottom - BORDA - MARCA],
});

// Where a window of world rectangle (bx, by, w, h) shows on a stage of W x H
// px: null when any part of it is inside the stage, else the marker's
// top-left corner in client coordinates, on the stage's edge towards it.
// `caixa` is the stage's client rectangle.
export function marcador(cam, zoom, caixa, bx, by, w, h) {
  const l = (bx - cam.x) * zoom;
  const t = (by - cam.y) * zoom;
  const sw = w * zoom;
  const sh = h * zoom;
  const W = caixa.width;
  const H = caixa.height;
  if (l < W && l + sw > 0 && t < H && t + sh > 0) return null;
  const cx = l + sw / 2;
  const cy = t + sh / 2;
  const f = faixas(caixa);
  return {
    left: limitar(caixa.left + cx - MARCA / 2, ...f.x),
    top: limitar(caixa.top + cy - MARCA / 2, ...f.y),
  };
}

// The markers stand in three layers. A marker on the top or bottom edge level
// with its window's centre ('x') moves with the camera's x alone, one on the
// left or right edge ('y') with its y alone, one in a corner ('fixa') not at
// all: a pan then moves two layers by their transform (`deslocamento`) and
// writes no marker that keeps its layer. Returns the layer and the marker's
// top-left corner within it, for a window (bx, by, w, h) whose `marcador` is m.
export function naCamada(zoom, caixa, bx, by, w, h, m) {
  // Strictly inside its range, a coordinate was not clamped: it follows the camera.
  const f = faixas(caixa);
  if (m.left > f.x[0] && m.left < f.x[1]) {
    return { camada: 'x', left: (bx + w / 2) * zoom - MARCA / 2, top: m.top };
  }
  if (m.top > f.y[0] && m.top < f.y[1]) {
    return { camada: 'y', left: m.left, top: (by + h / 2) * zoom - MARCA / 2 };
  }
  return { camada: 'fixa', left: m.left, top: m.top };
}

// Where the 'x' and 'y' layers of `naCamada` stand, in client px.
export function deslocamento(cam, zoom, caixa) {
  return { x: caixa.left - cam.x * zoom, y: caixa.top - cam.y * zoom };
}

// The i-th of n markers of minimised windows, in a centred row at the bottom.
export function marcadorMinimizado(caixa, i, n) {
  const largura = n * MARCA + Math.max(0, n - 1) * VAO;
  return {
    left: caixa.left + (caixa.width - largura) / 2 + i * (MARCA + VAO),
    top: caixa.bottom - BORDA - MARCA,
  };
}

// The markers as placed (their top-left corners, `lado` pixels square), to
// find one that reaches into the open rectangle q (left, top, right, bottom
// excluded) at a cost that does not grow with their number. Markers share a
// line: those of windows out of view stand on the four lines along the
// stage's edges (`marcador` clamps them there), the minimised ones on the
// bottom one. Each marker is filed under the line (its left, or its top) it
// shares with the most others, and each line keeps its markers sorted along
// it. Returns the number of such a marker, or -1.
export function indiceDeMarcas(marcas, lado) {
  const conta = (k, v) => { k.set(v, (k.get(v) || 0) + 1); };
  const porLeft = new Map();
  const porTop = new Map();
  for (const m of marcas) {
    conta(porLeft, m.left);
    conta(porTop, m.top);
  }
  const linhas = new Map();
  marcas.forEach((m, i) => {
    const vertical = porLeft.get(m.left) >= porTop.get(m.top);
    const chave = vertical ? 'x' + m.left : 'y' + m.top;
    let l = linhas.get(chave);
    if (!l) linhas.set(chave, (l = { vertical, em: vertical ? m.left : m.top, marcas: [] }));
    l.marcas.push([vertical ? m.top : m.left, i]);
  });
  for (const l of linhas.values()) l.marcas.sort((a, b) => a[0] - b[0]);
  return (q) => {
    for (const l of linhas.values()) {
      const [de, ate, ini, fim] = l.vertical ? [q.left, q.right, q.top, q.bottom] : [q.top, q.bottom, q.left, q.right];
      if (!(l.em < ate && l.em + lado > de)) continue;
      // The first marker along the line that ends past the rectangle's start.
      let a = 0;
      let b = l.marcas.length;
      while (a < b) {
        const meio = (a + b) >> 1;
        if (l.marcas[meio][0] + lado > ini) b = meio;
        else a = meio + 1;
      }
      if (a < l.marcas.length && l.marcas[a][0] < fim) return l.marcas[a][1];
    }
    return -1;
  };
}

// The camera that centres a world rectangle on a W x H stage.
export const centrar = (zoom, W, H, bx, by, w, h) => ({ x: bx + w / 2 - W / (2 * zoom), y: by + h / 2 - H / (2 * zoom) });

// A pinch: started with the fingers' distance, the zoom and the world point
// under their midpoint; each move gives the zoom and camera that keep that
// world point under the new midpoint. A pinch that started with both fingers
// on one point has no scale to follow and changes nothing.
export function pinca(distancia, zoom, mundo) {
  return {
    mover(meio, d) {
      if (!(distancia > 0) || !Number.isFinite(d)) return null;
      const z = limitarZoom(Math.round((zoom * d / distancia) * 100) / 100);
      return { zoom: z, cam: { x: mundo.x - meio.x / z, y: mundo.y - meio.y / z } };
    },
  };
}

// A pointer event that says where it happened.
export const temLugar = (e) => Number.isFinite(e.clientX) && Number.isFinite(e.clientY);
