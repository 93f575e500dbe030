// This panel's replica of the shared canvas, below every view: the stamps of
// its records (and the last one given or seen), what changed here that the
// hub has not taken yet, what was closed or deleted here, and the stamp of
// the hub's copy as last known. The views read it and tell it what they did;
// every copy of the layout from elsewhere meets it by the one merge rule
// (fundir.js). It imports no view: the views follow it (seguirReplica).
import { carimboDeFora } from './registros.js';
import { ehObjeto } from '../nucleo/predicados.js';

// Stamps never go backwards here: a change is later than every stamp this
// panel adopted or was told of, whatever its own clock or the clock of the
// device that made them said (a hybrid logical clock), so the user's later
// edit wins at the hub and at the next start.
let carimboVisto = 0;
export function verCarimbo(t) {
  // Taken only a little past the clock: one that ran far ahead once (a
  // device, the hub, a file of an earlier run) must not carry every later
  // stamp with it.
  const c = carimboDeFora(t);
  if (c !== undefined && c > carimboVisto) carimboVisto = c;
}
export function proximoCarimbo() {
  carimboVisto = Math.max(Date.now(), Math.floor(carimboVisto) + 1);
  return carimboVisto;
}

// ---------------------------------------------------------------------------
// Each window record carries `m`, the stamp of its last change, so that of
// two copies of one window (this panel's and another's, or the hub's) the
// newer is kept: the hub keeps the newer of the two a save and its copy
// hold, and a re-read of the hub takes only what changed there later. A
// record changed since its last save (or built here) gets a new stamp when
// it is serialised; one unchanged keeps the stamp it was read or saved with.
// Id -> {c: the record as text without `m`, m}.
const bases = new Map();
function semCarimbo(rec) {
  return JSON.stringify(rec, function (k, v) {
    return this === rec && k === 'm' ? undefined : v;
  });
}
// The record of a window as it was built from a stored one, with its stamp.
export function baseDaJanela(id, rec, m) {
  bases.set(id, { c: semCarimbo(rec), m });
}
export const carimboDaJanela = (id) => (bases.has(id) ? bases.get(id).m : null);
export const esquecerJanela = (id) => bases.delete(id);
// Whether window `g` changed here since it was last saved or read.
export function janelaMudou(g) {
  const b = bases.get(g.id);
  return !b || semCarimbo(g.serialize()) !== b.c;
}
// `pai`: for a note, the name of the text the others last had of it
// (hashDoTexto), which a change here starts from.
export function carimbar(rec, pai) {
  const c = semCarimbo(rec);
  const b = bases.get(rec.id);
  if (b && b.c === c) {
    rec.m = b.m;
  } else {
    rec.m = proximoCarimbo();
    marcarPendente(rec.id, rec.m, pai);
  }
  bases.set(rec.id, { c, m: rec.m });
  return rec;
}
// A record of a viewport not shown, changed here (by another device's event).
export const registroMudou = (rec) => { rec.m = proximoCarimbo(); };

// What changed here that the hub has not taken yet: window id -> the stamp
// given to the change. Kept in layout.json (`pendentes`) until a save the
// hub takes carries it, so that a restart forgets none of it; a copy of the
// hub read meanwhile, at a start or again, goes under such a record, never
// over it (and the record, stamped anew, then wins at the hub too).
// A note's change also keeps the name of the text it started from, as it
// stood when the change was first made here (`textosPendentes` in the file):
// at a start, a copy of the hub whose text is still that one is what this
// change was made over, and this one is taken whole; another was written
// there meanwhile, and both stay.
const MAX_PENDENTES = 10000;
const pendentes = new Map();
const paisPendentes = new Map();
const nomeDeTexto = (v) => typeof v === 'string' && v.length <= 64;
function marcarPendente(id, m, pai) {
  const ja = pendentes.has(id);
  pendentes.delete(id);
  pendentes.set(id, m);
  if (!ja && nomeDeTexto(pai)) paisPendentes.set(id, pai);
  if (pendentes.size > MAX_PENDENTES) {
    const velho = pendentes.keys().next().value;
    pendentes.delete(velho);
    paisPendentes.delete(velho);
  }
}
export const pendente = (id) => pendentes.has(id);
export const paiPendente = (id) => paisPendentes.get(id);
export function lembrarPendentes(v, pais) {
  pendentes.clear();
  paisPendentes.clear();
  if (!ehObjeto(v)) return;
  for (const [id, m] of Object.entries(v)) {
    const c = carimboDeFora(m);
    const pai = ehObjeto(pais) && Object.hasOwn(pais, id) ? pais[id] : undefined;
    if (id.length <= 200 && c !== undefined) marcarPendente(id, c, pai);
  }
}
// A record kept over a copy of the hub that held a newer one: stamped anew,
// so that it wins at the hub too.
export function carimbarDeNovo(rec) {
  rec.m = proximoCarimbo();
  marcarPendente(rec.id, rec.m);
}

// ---------------------------------------------------------------------------
// Windows and viewports closed or deleted here, by the user or by another
// device's event: a copy of the hub read afterwards may still hold them, and
// must not bring them back. Those the user closed here only (the hub did not
// answer) stay with the layout: the hub keeps them for the other devices,
// and its copy adopted at a later start must not bring them back either.
// What the user closed is kept apart from what other devices closed, each
// within its own bound: however many ids a device closes, none of the
// user's is pushed out.
const MAX_MORTAS = 10000;
const MAX_SO_AQUI = 1000;
const mortas = new Set();
const fechadasPeloUsuario = new Set();
const viewportsMortos = new Set();
let soAqui = [];
function lembrar(conjunto, v, max) {
  conjunto.delete(v);
  conjunto.add(v);
  if (conjunto.size > max) conjunto.delete(conjunto.values().next().value);
}
// `doUsuario`: the user closed it here; `soNeste`: on this panel only.
export function marcarMorta(id, { doUsuario = false, soNeste = false } = {}) {
  if (typeof id !== 'string') return;
  lembrar(doUsuario ? fechadasPeloUsuario : mortas, id, MAX_MORTAS);
  bases.delete(id);
  // (the window's removal saves the layout, which keeps them)
  if (soNeste) soAqui = soAqui.filter((x) => x !== id).concat(id).slice(-MAX_SO_AQUI);
}
// A window made again under an id (another device's new window).
export const reviver = (id) => {
  mortas.delete(id);
  fechadasPeloUsuario.delete(id);
};
// Whether a copy read from elsewhere must not bring window `id` back here.
export const fechadaAqui = (id) => mortas.has(id) || fechadasPeloUsuario.has(id) || soAqui.includes(id);
export const viewportMorto = (nome) => lembrar(viewportsMortos, nome, MAX_MORTAS);
export const reviverViewport = (nome) => viewportsMortos.delete(nome);
export const viewportsMortosAqui = () => viewportsMortos;
// The ids closed here only, from the saved layout: a copy of the hub that
// still holds them does not bring them here.
export function lembrarSoAqui(lista) {
  soAqui = Array.isArray(lista) ? lista.filter((x) => typeof x === 'string' && x.length <= 200).slice(-MAX_SO_AQUI) : [];
}
export const fechadasSoAqui = () => new Set(soAqui);
export const fechadaSoAqui = (id) => soAqui.includes(id);

// The stamp of the hub's copy as this panel last knew it (one it saved or
// read). A save of what was read from the hub goes to the file under that
// stamp, not a newer one: the file then holds the hub's copy, and a copy
// the hub gets later from elsewhere is still newer at the next start.
let copiaDoHub = 0;
export function verCopiaDoHub(t) {
  const c = carimboDeFora(t);
  if (c !== undefined && c > copiaDoHub) copiaDoHub = c;
}

// What the save of the moment takes along: the file keeps the unsent
// changes and the ids closed here only; a save the hub takes clears what it
// carried (`levadas`, as they stood when it was made), and says whether any.
export function paraOArquivo(arquivo) {
  if (soAqui.length > 0) arquivo.soAqui = soAqui;
  if (pendentes.size > 0) arquivo.pendentes = Object.fromEntries(pendentes);
  if (paisPendentes.size > 0) arquivo.textosPendentes = Object.fromEntries(paisPendentes);
  return new Map(pendentes);
}
export function levadasAoHub(levadas) {
  let levou = false;
  for (const [id, m] of levadas) {
    if (pendentes.get(id) !== m) continue;
    pendentes.delete(id);
    paisPendentes.delete(id);
    levou = true;
  }
  return levou;
}
export const copiaDoHubAgora = () => copiaDoHub;

// ---------------------------------------------------------------------------
// The views follow the replica as a store's listeners do: the sync says here
// what a hub event or a re-read changed of a window the shown viewport
// holds, and the views, registered as they load, follow (seguir.js). Each
// change: {tipo, id or registro, ...}, of the kinds
//   'veio' (a window new here), 'trocou' (a record newer than the one held),
//   'moveu' (another panel's move), 'nota' (a note's text, colour or ink),
//   'saiu' (closed or deleted elsewhere), 'operou' (an operation asked of it).
const ouvintes = [];
export const seguirReplica = (fn) => { ouvintes.push(fn); };
export function contarMudanca(m) {
  for (const fn of ouvintes) fn(m);
}
