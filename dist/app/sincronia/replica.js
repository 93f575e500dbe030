// This panel's replica of the shared canvas, below every view: the stamps of
// its records (and the last one given or seen), what changed here that the
// hub has not taken yet, what was closed or deleted here, and the stamp of
// the hub's copy as last known. The views read it and tell it what they did;
// every copy of the layout from elsewhere meets it by the one merge rule
// (fundir.js). It imports no view: the views follow it (seguirReplica).
import { carimboDeFora } from './registros.js';
import { MAX_TEXTO_NOTA, hashDoTexto, mesmoValor } from './fundir.js';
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
  bases.set(id, { c: semCarimbo(rec), m, r: rec });
}
export const carimboDaJanela = (id) => (bases.has(id) ? bases.get(id).m : null);
export const esquecerJanela = (id) => bases.delete(id);
// Whether window `g` changed here since it was last saved or read.
export function janelaMudou(g) {
  const b = bases.get(g.id);
  return !b || semCarimbo(g.serialize()) !== b.c;
}
// Fields of window record `rec` that took what came from elsewhere (another
// panel's move, another device's text): the base takes them too, so that
// they are no change of this panel's, and its stamp stays. A window new here
// from elsewhere (no base yet) is the others' as it came, under stamp 0: any
// copy of it elsewhere is newer.
export function mudouDeFora(rec, campos) {
  const b = bases.get(rec.id);
  if (!b) {
    bases.set(rec.id, { c: semCarimbo(rec), m: 0, r: rec });
    return;
  }
  const r = { ...b.r };
  for (const k of campos) {
    if (Object.hasOwn(rec, k)) r[k] = rec[k];
    else delete r[k];
  }
  bases.set(rec.id, { c: semCarimbo(r), m: b.m, r });
}
// The fields of `rec` that differ from `antes` (null: a record new here).
function camposMudados(rec, antes) {
  if (!ehObjeto(antes)) return null;
  const campos = [];
  for (const k of new Set([...Object.keys(rec), ...Object.keys(antes)])) {
    if (k !== 'm' && k !== 'id' && !mesmoValor(rec[k], antes[k])) campos.push(k);
  }
  return campos;
}
// `pai`: for a note, the name of the text the others last had of it
// (hashDoTexto), which a change here starts from; `textoPai`: that text.
export function carimbar(rec, pai, textoPai) {
  const c = semCarimbo(rec);
  const b = bases.get(rec.id);
  if (b && b.c === c) {
    rec.m = b.m;
  } else {
    rec.m = proximoCarimbo();
    marcarPendente(rec.id, rec.m, pai, b ? camposMudados(rec, b.r) : null, textoPai);
  }
  bases.set(rec.id, { c, m: rec.m, r: rec });
  return rec;
}
// A shown window `g` kept over a newer copy of the hub: stamped anew, so
// that its next save wins at the hub, and still unsent, with what it
// changed (a change not saved yet is marked here with its fields and the
// text it started from, as a save would).
export function janelaDeNovo(g) {
  if (!pendentes.has(g.id)) carimbar(g.serialize(), g.paiDoTexto?.(), g.textoDoPai?.());
  const b = bases.get(g.id);
  if (!b) return;
  b.m = proximoCarimbo();
  marcarPendente(g.id, b.m);
}
// A record of a viewport not shown, changed by another device's event: the
// others' change, not this panel's, so its stamp stays (another panel saves
// its own change); one new here counts as the oldest, and any copy of the hub
// goes over it. `nosso`: a device's note that the hub keeps no copy of, which
// the panels store: stamped anew, as this panel's.
export const registroMudou = (rec, nosso) => {
  if (nosso) rec.m = proximoCarimbo();
  else if (typeof rec.m !== 'number') rec.m = 0;
};

// What changed here that the hub has not taken yet: window id -> the stamp
// given to the change. Kept in layout.json (`pendentes`) until a save the
// hub takes carries it, so that a restart forgets none of it; a copy of the
// hub read meanwhile, at a start or again, goes under such a record, never
// over it (and the record, stamped anew, then wins at the hub too).
// With each change, what it changed, as it stood when it was first made
// here: the fields (`camposPendentes` in the file; none known: the whole
// record), so that the other fields stay as another device left them; for a
// note, the name of the text it started from (`textosPendentes`: a copy of
// the hub still holding that one is what this change was made over) and
// that text itself (`basesPendentes`), to meet a text written there
// meanwhile three ways, as the note does while it runs.
const MAX_PENDENTES = 10000;
// The texts kept with the changes hold at most this many characters in all
// (past it, a change keeps the name of its text only).
const MAX_CARACTERES_BASES = 2 * 1000 * 1000;
const MAX_CAMPOS = 64;
const pendentes = new Map();
const paisPendentes = new Map();
const camposPendentes = new Map();
const basesPendentes = new Map();
let caracteresBases = 0;
const nomeDeTexto = (v) => typeof v === 'string' && v.length <= 64;
function esquecerPendente(id) {
  pendentes.delete(id);
  paisPendentes.delete(id);
  camposPendentes.delete(id);
  if (basesPendentes.has(id)) caracteresBases -= basesPendentes.get(id).length;
  basesPendentes.delete(id);
}
// `campos`: the fields changed (null: all, a record new here; undefined:
// those already marked).
function marcarPendente(id, m, pai, campos, textoPai) {
  const ja = pendentes.has(id);
  pendentes.delete(id);
  pendentes.set(id, m);
  if (!ja) {
    if (nomeDeTexto(pai)) paisPendentes.set(id, pai);
    if (typeof textoPai === 'string' && caracteresBases + textoPai.length <= MAX_CARACTERES_BASES) {
      basesPendentes.set(id, textoPai);
      caracteresBases += textoPai.length;
    }
    if (Array.isArray(campos)) camposPendentes.set(id, new Set(campos));
  } else if (camposPendentes.has(id)) {
    if (campos === null) camposPendentes.delete(id);
    else if (Array.isArray(campos)) for (const k of campos) camposPendentes.get(id).add(k);
  }
  if (pendentes.size > MAX_PENDENTES) esquecerPendente(pendentes.keys().next().value);
}
export const pendente = (id) => pendentes.has(id);
export const paiPendente = (id) => paisPendentes.get(id);
export const textoPaiPendente = (id) => basesPendentes.get(id);
// The fields changed here of a pending record, or null when all count.
export const camposPendentesDe = (id) => camposPendentes.get(id) ?? null;
// The unsent changes as the file kept them, each part bounded as it enters.
export function lembrarPendentes(v, pais, campos, textos) {
  for (const id of [...pendentes.keys()]) esquecerPendente(id);
  if (!ehObjeto(v)) return;
  const de = (o, id) => (ehObjeto(o) && Object.hasOwn(o, id) ? o[id] : undefined);
  for (const [id, m] of Object.entries(v)) {
    const c = carimboDeFora(m);
    if (id.length > 200 || c === undefined) continue;
    const cs = de(campos, id);
    const lista = Array.isArray(cs) && cs.length <= MAX_CAMPOS && cs.every((k) => typeof k === 'string' && k.length <= 64) ? cs : null;
    const texto = de(textos, id);
    marcarPendente(id, c, de(pais, id), lista, typeof texto === 'string' && texto.length <= MAX_TEXTO_NOTA ? texto : undefined);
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
  if (camposPendentes.size > 0) arquivo.camposPendentes = Object.fromEntries([...camposPendentes].map(([id, c]) => [id, [...c]]));
  if (basesPendentes.size > 0) arquivo.basesPendentes = Object.fromEntries(basesPendentes);
  const levadas = new Map();
  if (pendentes.size === 0) return levadas;
  for (const vp of Array.isArray(arquivo.pages) ? arquivo.pages : []) {
    for (const w of ehObjeto(vp) && Array.isArray(vp.windows) ? vp.windows : []) {
      if (ehObjeto(w) && pendentes.get(w.id) === w.m) levadas.set(w.id, { m: w.m, rec: w });
    }
  }
  for (const [id, m] of pendentes) if (!levadas.has(id)) levadas.set(id, { m, rec: null });
  return levadas;
}
// A change made here after the one the hub took starts from what it took:
// its fields are those it changed since, its text the one that went.
export function levadasAoHub(levadas) {
  let levou = false;
  for (const [id, { m, rec }] of levadas) {
    if (pendentes.get(id) === m) {
      esquecerPendente(id);
      levou = true;
      continue;
    }
    const b = bases.get(id);
    if (!pendentes.has(id) || !b || rec === null) continue;
    camposPendentes.set(id, new Set(camposMudados(b.r, rec)));
    if (typeof rec.text === 'string') {
      if (basesPendentes.has(id)) caracteresBases -= basesPendentes.get(id).length;
      basesPendentes.delete(id);
      if (caracteresBases + rec.text.length <= MAX_CARACTERES_BASES) {
        basesPendentes.set(id, rec.text);
        caracteresBases += rec.text.length;
      }
      paisPendentes.set(id, hashDoTexto(rec.text));
    }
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
//   'porBaixo' (a newer record under a change here not sent yet),
//   'moveu' (another panel's move), 'nota' (a note's text, colour or ink),
//   'saiu' (closed or deleted elsewhere), 'operou' (an operation asked of it).
const ouvintes = [];
export const seguirReplica = (fn) => { ouvintes.push(fn); };
export function contarMudanca(m) {
  for (const fn of ouvintes) fn(m);
}
