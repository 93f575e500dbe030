// The shown viewport following the replica (replica.js): what another device
// or the hub's copy changed of a window that shows here reaches its view
// through here. The records of the viewports not shown are the replica's
// data alone; the sync changes them itself.
import { estado } from '../nucleo/estado.js';
import { resizeAll } from '../nucleo/util.js';
import { noQuadro } from '../nucleo/quadro.js';
import { deFora, emNomeDe } from '../nucleo/quem.js';
import { agendarPontos, marcarVista, positionWin } from '../mundo/mundo.js';
import { janelaPorId, makeWin } from '../janelas/fabrica.js';
import { coordenada, lado } from '../janelas/regras.js';
import { carregarJa, schedulePump } from '../carga/carga.js';
import { updateDebugBadges } from '../fotos/fotos.js';
import { baseDaJanela, carimboDaJanela, mudouDeFora, seguirReplica } from '../sincronia/replica.js';
import { retangulo } from '../sincronia/envios.js';
import { scheduleSave } from '../sincronia/salvar.js';

const arrastando = () => document.body.classList.contains('dragging');

// A window new here, built like a restored one: its page loads when the
// budget gives it a turn, unless the user asked for it here (`carregar`).
// It stands in its place already and the camera has not moved: only the
// markers are left to redraw, once a frame however many come.
function veio({ registro, erguer, carregar }) {
  const g = makeWin(registro, { lazy: true });
  if (carimboDaJanela(g.id) === null) mudouDeFora(g.serialize(), []);
  marcarVista(g);
  agendarPontos();
  if (erguer) g.raise({ lazy: true });
  if (carregar) carregarJa(g);
  else schedulePump();
}

// A window whose record at the hub is newer than this panel's, which did not
// change it since. A note takes the record whole; another window its place
// and size (its tabs stay as they are, and so does its stamp).
function trocou({ registro }) {
  const g = janelaPorId(registro.id);
  if (!g) return;
  const m = carimboDaJanela(g.id);
  // Its place is taken at once, focused or not, unless the user holds the
  // window: then the base takes it, and the drop is the user's change.
  const segura = arrastando();
  if (!segura) tomarLugar(g, registro, LUGAR);
  const inteira = g.tipo === 'nota' && registro.kind === 'note';
  // Its text is met with what was typed here (focused or not): when both
  // stay, the note holds what the record does not, and keeps no stamp of it.
  // A text newer than the record's that the note already shows (it came
  // from elsewhere first) is no change of this panel's.
  let comoVeio = true;
  if (inteira) {
    const w = g.win;
    if (typeof registro.text === 'string' && typeof w._setText === 'function') comoVeio = w._setText(registro.text, undefined, true) !== false;
    if (typeof registro.color === 'string' && typeof w._setColor === 'function') w._setColor(registro.color, { salvar: false });
    if (Array.isArray(registro.ink) && typeof w._setInk === 'function') w._setInk(registro.ink, { salvar: false }, undefined, true);
    for (const k of Object.keys(g.registro)) if (!(k in registro)) delete g.registro[k];
    Object.assign(g.registro, registro);
  }
  if (!comoVeio) baseDaJanela(g.id, registro, registro.m);
  else {
    const r = g.serialize();
    if (segura) for (const k of LUGAR) if (Number.isFinite(registro[k])) r[k] = registro[k];
    baseDaJanela(g.id, r, inteira ? registro.m : m);
  }
}

// The place and size of `registro`, those of `campos` only.
function tomarLugar(g, registro, campos) {
  if (campos.includes('x') && Number.isFinite(registro.x)) g.bx = registro.x;
  if (campos.includes('y') && Number.isFinite(registro.y)) g.by = registro.y;
  if (campos.includes('w') && registro.w) g.win.style.width = registro.w + 'px';
  if (campos.includes('h') && registro.h) g.win.style.height = registro.h + 'px';
  positionWin(g);
  marcarVista(g);
}

// A window whose change here is still unsent, under a newer record of the
// hub: the fields this panel did not change (`campos`, those it did) take the
// record's, and are no change of its own; its text is met by the note.
function porBaixo({ registro, campos }) {
  const g = janelaPorId(registro.id);
  if (!g) return;
  const tomados = arrastando() ? [] : LUGAR.filter((k) => !campos.has(k));
  if (tomados.length > 0) tomarLugar(g, registro, tomados);
  const w = g.win;
  if (g.tipo === 'nota' && !campos.has('color') && typeof registro.color === 'string' && typeof w._setColor === 'function') {
    w._setColor(registro.color, { salvar: false });
    tomados.push('color');
  }
  if (tomados.length > 0) {
    mudouDeFora(g.serialize(), tomados);
    resizeAll();
    agendarPontos();
  }
}

// Another panel's move: its place and size (what it leaves out stays), not
// while the user holds the window here.
function moveu({ id, x, y, w, h }) {
  const g = janelaPorId(id);
  if (!g || g.focused || arrastando()) return;
  const r = retangulo(g);
  const nx = Number.isFinite(x) ? coordenada(x) : g.bx;
  const ny = Number.isFinite(y) ? coordenada(y) : g.by;
  const nw = w ? lado(Number(w), r.w) : r.w;
  const nh = h ? lado(Number(h), r.h) : r.h;
  if (Math.round(nx) === r.x && Math.round(ny) === r.y && Math.round(nw) === r.w && Math.round(nh) === r.h) return;
  g.bx = nx;
  g.by = ny;
  g.win.style.width = nw + 'px';
  g.win.style.height = nh + 'px';
  positionWin(g);
  marcarVista(g);
  mudouDeFora(g.serialize(), LUGAR);
  resizeAll();
  agendarPontos();
  noQuadro('selos', updateDebugBadges);
  scheduleSave();
}
const LUGAR = ['x', 'y', 'w', 'h'];

// Another device's texts for a note, each laid out whole when applied (tens
// of milliseconds for a long one): one per note every TEXTO_MS at most, the
// last to come in between waiting for its turn, with the name of the text
// the first of those started from (each came from the one before). Met with
// what the user types there meanwhile, focused or not (nota.js).
const TEXTO_MS = 250;
const textosDeFora = new WeakMap(); // text area -> {ultimo (ms), pendente: {t, pai, dePainel}, timer}
function porTexto(g, w, texto, t, pai, dePainel) {
  let e = textosDeFora.get(texto);
  if (!e) {
    e = { ultimo: -Infinity, pendente: null, timer: null };
    textosDeFora.set(texto, e);
  }
  e.pendente = { t, pai: e.pendente ? e.pendente.pai : pai, dePainel };
  if (e.timer !== null) return;
  const aplicar = () => {
    e.timer = null;
    const v = e.pendente;
    e.pendente = null;
    if (v === null || !texto.isConnected) return;
    e.ultimo = performance.now();
    // Taken as it came, another panel's text is not a change here (that
    // panel saves it); a device's, which the hub keeps no copy of, this
    // panel saves as its own.
    let comoVeio = true;
    if (typeof w._setText === 'function') comoVeio = w._setText(v.t, v.pai);
    else texto.value = v.t;
    if (comoVeio && v.dePainel) mudouDeFora(g.serialize(), ['text']);
    scheduleSave();
  };
  const falta = e.ultimo + TEXTO_MS - performance.now();
  if (falta <= 0) aplicar();
  else e.timer = setTimeout(emNomeDe(aplicar), falta);
}

// A note's text, colour or ink from another device, each with the name of
// the one it started from when the sender gave it.
function nota({ id, text, pai, color, ink, paiTinta, dePainel }) {
  const g = janelaPorId(id);
  const w = g && g.win;
  const texto = w && w.querySelector('.notetxt');
  if (!texto) return;
  if (typeof text === 'string') porTexto(g, w, texto, text, pai, dePainel);
  if (typeof color === 'string' && typeof w._setColor === 'function') {
    w._setColor(color);
    if (dePainel) mudouDeFora(g.serialize(), ['color']);
  }
  if (Array.isArray(ink) && typeof w._setInk === 'function') w._setInk(ink, undefined, paiTinta);
}

// A window closed or deleted elsewhere: `apagada`, a note deleted (it goes
// without the steps of a close).
function saiu({ id, apagada }) {
  const g = janelaPorId(id);
  if (!g) return;
  deFora(() => {
    if (apagada) {
      const i = estado.GROUPS.indexOf(g);
      if (i >= 0) estado.GROUPS.splice(i, 1);
      g.remover();
    } else if (typeof g.fechar === 'function') {
      g.fechar();
    }
  });
}

// An operation another device asked of a window (its address, back, a close).
function operou({ id, ev }) {
  const g = janelaPorId(id);
  if (g && typeof g.op === 'function') deFora(() => g.op(ev));
}

const TRATAR = { veio, trocou, porBaixo, moveu, nota, saiu, operou };
export function iniciarSeguir() {
  seguirReplica((m) => TRATAR[m.tipo](m));
}
