// The image viewer: a frameless picture on the world that can be moved and
// closed; neither saved nor shared.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el } from '../nucleo/util.js';
import { applyCam, renderDots, stage, world } from '../mundo/mundo.js';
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
  const W = stage.clientWidth;
  const H = stage.clientHeight;
  const z = estado.VIEW_ZOOM;
  v.dataset.bx = String(Math.max(20, (W / z - 520) / 2 + Math.round(estado.CAM.x) + (spawn.n % 5) * 26));
  spawn.n++;
  v.dataset.by = String(Math.max(20, (H / z - 400) / 2 + Math.round(estado.CAM.y) + (spawn.n % 5) * 22));
  v.style.width = '520px';
  v.style.height = '400px';
  v.style.zIndex = String(++estado.z);
  applyCam();
  return v;
}
