// Where new things land on the world, free of the page. A camera is the
// world point at the stage's top-left corner; W x H the stage in px.

// Successive windows cascade 30 units apart, from 40 to 250 past the
// camera, then start over; `n` is the spawn count so far.
export function cascata(cam, n) {
  const passo = 40 + (n % 8) * 30;
  return { x: Math.round(cam.x) + passo, y: Math.round(cam.y) + passo };
}

// How far from the stage's edges (px) a new item is kept.
export const MARGEM = 20;

const limitar = (v, a, b) => Math.max(a, Math.min(b, v));

// An item of `w` x `h` world units wanted at (x, y), moved wholly inside the
// stage, MARGEM px from its edges; one too large for that is first shrunk
// about its centre, keeping its proportions. Whole units, so that what is stored and sent is
// what is shown: the room is taken one unit short, which rounding the place
// may need. A stage with no room at all leaves the size as it is.
export function dentroDoPalco(cam, zoom, W, H, { x, y, w, h }) {
  const m = MARGEM / zoom;
  const livreW = W / zoom - 2 * m;
  const livreH = H / zoom - 2 * m;
  const s = livreW > 1 && livreH > 1 ? Math.min(1, (livreW - 1) / w, (livreH - 1) / h) : 1;
  const nw = Math.max(1, Math.floor(w * s));
  const nh = Math.max(1, Math.floor(h * s));
  return {
    x: limitar(Math.round(x + (w - nw) / 2), Math.ceil(cam.x + m), Math.floor(cam.x + m + livreW - nw)),
    y: limitar(Math.round(y + (h - nh) / 2), Math.ceil(cam.y + m), Math.floor(cam.y + m + livreH - nh)),
    w: nw,
    h: nh,
  };
}

// The image viewer: 520 x 400 centred on the stage, the n-th (from 0) offset
// by (n mod 5) x 26 across and ((n + 1) mod 5) x 22 down.
export function lugarDoVisor(cam, zoom, W, H, n) {
  return dentroDoPalco(cam, zoom, W, H, {
    x: (W / zoom - 520) / 2 + Math.round(cam.x) + (n % 5) * 26,
    y: (H / zoom - 400) / 2 + Math.round(cam.y) + ((n + 1) % 5) * 22,
    w: 520,
    h: 400,
  });
}

// A new photo from a picture of `largura` x `altura` px: 320 wide (at least
// 60 high), centred on the stage.
export function lugarDaFoto(cam, zoom, W, H, largura, altura) {
  const w = 320;
  const h = Math.max(60, Math.round(320 * altura / (largura || 1)));
  return dentroDoPalco(cam, zoom, W, H, {
    x: cam.x + W / (2 * zoom) - w / 2,
    y: cam.y + H / (2 * zoom) - h / 2,
    w,
    h,
  });
}
