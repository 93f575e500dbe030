// Free-standing items of the world (image viewers, photos) dragged with the
// mouse: their data-bx/data-by follow the pointer, divided by the zoom.
import { temLugar } from './camera.js';
import { estado } from '../nucleo/estado.js';
import { applyCam } from './mundo.js';

let atual = null;    // {item, x, y, aoSoltar}
let ouvindo = false;

function ouvir() {
  if (ouvindo) return;
  ouvindo = true;
  const moverAte = (e) => {
    const d = atual.item.dataset;
    d.bx = String(Number(d.bx) + (e.clientX - atual.x) / estado.VIEW_ZOOM);
    d.by = String(Number(d.by) + (e.clientY - atual.y) / estado.VIEW_ZOOM);
    atual.x = e.clientX;
    atual.y = e.clientY;
    applyCam();
  };
  window.addEventListener('mousemove', (e) => {
    if (atual) moverAte(e);
  });
  // The release's own place counts: the engine may fold the last move into it.
  window.addEventListener('mouseup', (e) => {
    if (!atual) return;
    if (temLugar(e)) moverAte(e);
    const { item, aoSoltar } = atual;
    atual = null;
    if (aoSoltar) aoSoltar(item);
  });
  // Leaving the window ends the drag where it got to, reported to nobody.
  window.addEventListener('blur', () => { atual = null; });
}

// Starts a drag of `item` from the press `e`; the item comes to the front.
export function arrastarNoMundo(item, e, aoSoltar) {
  ouvir();
  item.style.zIndex = String(++estado.z);
  atual = { item, x: e.clientX, y: e.clientY, aoSoltar };
  document.body.classList.add('dragging');
}

export const emArrasto = (item) => !!atual && atual.item === item;
