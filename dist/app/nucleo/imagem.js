// Whether a picture can go on screen, read from its header only: the engine
// reads a picture's size when it loads it and decodes its pixels only when
// it is drawn, whole (4 bytes a pixel), and a small file may hold gigabytes
// of them. Resolves to {ok, w, h}; one that does not load is not shown.
import { fotoMostravel } from '../sincronia/fundir.js';

export function mostravel(url) {
  return new Promise((resolve) => {
    const prova = new Image();
    prova.onload = () => resolve({ ok: fotoMostravel(prova.naturalWidth, prova.naturalHeight), w: prova.naturalWidth, h: prova.naturalHeight });
    prova.onerror = () => resolve({ ok: false, w: 0, h: 0 });
    prova.src = url;
  });
}
