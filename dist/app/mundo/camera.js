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
  return {
    left: limitar(caixa.left + cx - MARCA / 2, caixa.left + BORDA, caixa.right - BORDA - MARCA),
    top: limitar(caixa.top + cy - MARCA / 2, caixa.top + BORDA, caixa.bottom - BORDA - MARCA),
  };
}

// The i-th of n markers of minimised windows, in a centred row at the bottom.
export function marcadorMinimizado(caixa, i, n) {
  const largura = n * MARCA + Math.max(0, n - 1) * VAO;
  return {
    left: caixa.left + (caixa.width - largura) / 2 + i * (MARCA + VAO),
    top: caixa.bottom - BORDA - MARCA,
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
