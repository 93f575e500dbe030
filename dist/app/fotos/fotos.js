// Photos pinned on the active viewport (kept by the hub, drawn as widgets of
// the world that pan and zoom with the windows, dragged and removed here),
// and the debug badges with world coordinates.
import { estado } from '../nucleo/estado.js';
import { el, log } from '../nucleo/util.js';
import { ouvir } from '../nucleo/eventos.js';
import { noDocumento } from '../nucleo/predicados.js';
import { voiceToast } from '../nucleo/dialogos.js';
import { applyCam, caixaDoPalco, stage, viewportPoint, world } from '../mundo/mundo.js';
import { lugarDaFoto } from '../mundo/lugares.js';
import { nomeAtivo } from '../sincronia/salvar.js';
import { arrastarNoMundo, emArrasto } from '../mundo/arrasto.js';
import { fotosDoViewport } from './regras_fotos.js';
import { coordenada, lado } from '../janelas/regras.js';
import { mostravel } from '../nucleo/imagem.js';

// The hub's pictures come through the program's own scheme, token inside.
export let HUBURL = '';
const photoEls = new Map();
const CHAVE_DEBUG = 'lumeride_debug';

function lerDebug() {
  try {
    return window.localStorage.getItem(CHAVE_DEBUG) === '1';
  } catch (e) {
    return false;
  }
}
export let DEBUG = lerDebug();


export async function renderPhotos() {
  if (!estado.pages || !HUBURL) return;
  const nome = nomeAtivo();
  // The photos of a viewport left go at once: the hub may be slow to answer.
  tirarFotos((d) => d.dataset.page !== nome);
  let r = null;
  try {
    r = await window.lumeride.hubReq({ p: '/photos' });
  } catch (e) {
    r = null;
  }
  // An answer for a viewport left meanwhile is not drawn on the new one.
  if (nomeAtivo() !== nome) return;
  const linhas = fotosDoViewport(r, nome);
  const ids = new Set(linhas.map((l) => l.id));
  tirarFotos((d) => !ids.has(d.dataset.pid));
  for (const l of linhas) {
    let d = photoEls.get(l.id);
    if (!d) {
      d = el('div', 'photow', world);
      d.dataset.pid = l.id;
      d.dataset.page = nome;
      const img = el('img', null, d);
      img.alt = '';
      img.draggable = false;
      mostrarSeCouber(d, img, HUBURL + '/photo/' + encodeURIComponent(l.id));
      const x = el('span', 'photox', d);
      x.textContent = '✕';
      x.title = 'Remover';
      x.addEventListener('click', (e) => {
        e.stopPropagation();
        window.lumeride.hubReq({ p: '/photo-del', method: 'POST', body: { id: l.id } }).catch(() => {});
      });
      photoEls.set(l.id, d);
      dragPhoto(d, l.id);
      // Pinned over the windows, whenever it is drawn anew: added, on a
      // viewport switch or at a start (the windows are built first).
      d.style.zIndex = String(++estado.z);
    }
    // A photo being dragged keeps following the pointer.
    if (emArrasto(d)) continue;
    // Placed by another device, maybe: within the world like every window.
    d.dataset.bx = String(coordenada(l.x));
    d.dataset.by = String(coordenada(l.y));
    d.style.width = lado(l.w, 320) + 'px';
    d.style.height = lado(l.h, 240) + 'px';
  }
  applyCam();
}

// A photo goes on screen only once its header says it fits. One past the
// bound (kept by a hub from elsewhere or from before) shows as a
// placeholder and is never decoded.
async function mostrarSeCouber(d, img, url) {
  const { ok, w, h } = await mostravel(url);
  if (!d.isConnected) return;
  // One that does not load shows as the page shows any broken picture.
  if (ok || w === 0) {
    img.src = url;
    return;
  }
  img.remove();
  d.classList.add('photogrande');
  const aviso = el('span', 'photoaviso', d);
  aviso.textContent = 'foto grande demais para mostrar (' + w + ' x ' + h + ' pixels)';
  log('foto ' + d.dataset.pid.slice(0, 80) + ' nao mostrada: ' + w + ' x ' + h + ' pixels');
}

function tirarFotos(sai) {
  for (const [id, d] of photoEls) {
    if (!sai(d)) continue;
    d.remove();
    photoEls.delete(id);
  }
}

export function dragPhoto(d, id) {
  d.addEventListener('mousedown', (e) => {
    if (e.target && e.target.closest && e.target.closest('.photox')) return;
    arrastarNoMundo(d, e, () => {
      window.lumeride.hubReq({
        p: '/photo-move', method: 'POST',
        body: { id, x: Math.round(Number(d.dataset.bx)), y: Math.round(Number(d.dataset.by)) },
      }).catch(() => {});
    });
  });
}

// A picture (Base64 without its data-URL prefix) pinned at the centre of the
// view, wholly inside it. It shows when the hub announces it, in front of
// the windows: where it lands there may be one.
export function newPhoto(b64) {
  if (!estado.pages || !b64) return;
  const url = 'data:image/jpeg;base64,' + b64;
  const img = new Image();
  img.onload = async () => {
    const { largura, altura } = caixaDoPalco();
    const { x, y, w, h } = lugarDaFoto(estado.CAM, estado.VIEW_ZOOM, largura, altura, img.naturalWidth, img.naturalHeight);
    // A large picture takes long to send: its time limit follows its size.
    const timeout = Math.min(120000, 5000 + Math.ceil(url.length / 50));
    let r = null;
    try {
      r = await window.lumeride.hubReq({ p: '/photo', method: 'POST', body: { page: nomeAtivo(), x, y, w, h, img: url }, timeout });
    } catch (e) {
      r = null;
    }
    if (r && r.code >= 200 && r.code < 300) return;
    const porque = r && (r.err || (r.data && r.data.err) || r.code) ? ' (' + (r.err || (r.data && r.data.err) || r.code) + ')' : '';
    voiceToast('não consegui enviar a foto ao hub' + porque);
    log('foto nao enviada' + porque);
  };
  img.src = url;
}

function selo(texto, x, y, cor) {
  const b = el('div', 'dbg', world);
  b.style.cssText = 'position:absolute;z-index:640;pointer-events:none;background:' + (cor || 'rgba(255,182,0,.92)') +
    ';color:#000;font:10px Consolas, monospace;padding:2px 6px;border-radius:4px;white-space:nowrap';
  b.textContent = texto;
  b.dataset.bx = String(x);
  b.dataset.by = String(y);
  b.style.left = x + 'px';
  b.style.top = y - 14 + 'px';
}

export function updateDebugBadges() {
  for (const b of Array.from(stage.getElementsByClassName('dbg'))) b.remove();
  if (!DEBUG) return;
  estado.GROUPS.filter(noDocumento).forEach((g, i) => {
    const w = parseFloat(g.win.style.width) || 0;
    const h = parseFloat(g.win.style.height) || 0;
    selo(i + ' ' + Math.round(g.bx) + ',' + Math.round(g.by) + ' ' + w + 'x' + h, g.bx, g.by);
  });
  const c = viewportPoint(stage.clientWidth / 2, stage.clientHeight / 2);
  selo('cam ' + c.x + ',' + c.y, c.x, c.y, 'rgba(110,168,255,.92)');
  for (const d of photoEls.values()) selo('foto ' + d.dataset.bx + ',' + d.dataset.by, Number(d.dataset.bx), Number(d.dataset.by));
}

export function toggleDebug() {
  DEBUG = !DEBUG;
  try {
    window.localStorage.setItem(CHAVE_DEBUG, DEBUG ? '1' : '0');
  } catch (e) {
    // kept for this run only
  }
  updateDebugBadges();
  log('debug: ' + (DEBUG ? 'ligado' : 'desligado'));
}

// Window mode brings every window up past the photos: back on the plane,
// they are pinned in front again, as when drawn anew.
function fotosNaFrente() {
  for (const d of photoEls.values()) d.style.zIndex = String(++estado.z);
}

export async function iniciarFotos() {
  ouvir('modo', (modo) => {
    if (modo === 'plano') fotosNaFrente();
  });
  HUBURL = await window.lumeride.hubRecursos();
  // The boot may have asked before the address was known.
  renderPhotos();
}
