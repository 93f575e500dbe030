// The image viewer: a frameless picture on the world that can be moved and
// closed; neither saved nor shared. It opens wholly in view, its ✕ at hand.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el } from '../nucleo/util.js';
import { applyCam, caixaDoPalco, renderDots, world } from '../mundo/mundo.js';
import { lugarDoVisor } from '../mundo/lugares.js';
import { fileUrl, spawn } from '../lancador/host.js';
import { arrastarNoMundo } from '../mundo/arrasto.js';

export function makeImageWin(src, title) {
  const v = el('div', 'win imgwin', world);
  v.dataset.t = comoTexto(title) || 'imagem';
  const img = el('img', 'imgfull', v);
  img.alt = '';
  img.draggable = false;
  img.src = fileUrl(src);
  const x = el('span', 'imgx', v);
  x.textContent = '✕';
  x.title = 'Fechar';
  x.addEventListener('click', (e) => {
    e.stopPropagation();
    v.remove();
    renderDots();
  });
  v.addEventListener('mousedown', (e) => {
    if (e.target === x) return;
    arrastarNoMundo(v, e);
  });
  const { largura, altura } = caixaDoPalco();
  const l = lugarDoVisor(estado.CAM, estado.VIEW_ZOOM, largura, altura, spawn.n++);
  v.dataset.bx = String(l.x);
  v.dataset.by = String(l.y);
  v.style.width = l.w + 'px';
  v.style.height = l.h + 'px';
  v.style.zIndex = String(++estado.z);
  applyCam();
  return v;
}
