// The one rule by which two copies of the layout meet, wherever they meet:
// the hub taking a save, a panel's start, a re-read of the hub's copy. The
// hub loads this same file (servidor/worker/hub.js), so the rule is stated
// once; it imports nothing.
//
// Record by record. A viewport or a window that one copy lacks stays, unless
// it was closed or deleted through the hub. Of a window both hold, the one
// changed last stays: its `m`, the stamp of its last change. A stamp is taken
// only as far as the receiver's clock: one from a clock that ran ahead counts
// as now, not as hours from now, and cannot win for that long. A record
// without a stamp, or under the very stamp the other copy has for it, changed
// only where a field it carries differs from that copy: it is then as new as
// the copy it came in, and the fields it does not carry are the other's.

// How far past its own clock a receiver takes a stamp from elsewhere: clocks
// of devices differ by seconds or minutes, and a change seen must stay before
// the receiver's next one (see proximoCarimbo in replica.js) however far
// behind its clock is; a clock a day ahead gains no more than this.
export const TOLERANCIA_CARIMBO_MS = 10 * 60 * 1000;
export const limiteDeCarimbo = () => Date.now() + TOLERANCIA_CARIMBO_MS;

// A stamp as the receiver takes it: a number from 0 up to `agora` (later is
// `agora`), or null for none at all.
export function carimboAte(v, agora) {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) return null;
  return v > agora ? agora : v;
}

// A stored copy as it enters: its stamp and its records' past `agora` taken
// as `agora`, once, so that they do not go on counting as the latest change
// for as long as the clock that made them was ahead (the same object when
// nothing is past it).
export function limitarCarimbos(layout, agora) {
  if (!ehObjeto(layout)) return layout;
  let l = layout;
  if (typeof l.t === 'number' && l.t > agora) l = { ...l, t: agora };
  if (!Array.isArray(l.pages)) return l;
  let paginas = null;
  l.pages.forEach((p, ip) => {
    if (!ehObjeto(p) || !Array.isArray(p.windows) || !p.windows.some((w) => ehObjeto(w) && typeof w.m === 'number' && w.m > agora)) return;
    if (paginas === null) paginas = [...l.pages];
    paginas[ip] = { ...p, windows: p.windows.map((w) => (ehObjeto(w) && typeof w.m === 'number' && w.m > agora ? { ...w, m: agora } : w)) };
  });
  return paginas === null ? l : { ...l, pages: paginas };
}

// A short name of a text, to tell the text an edit started from (cyrb53).
export function hashDoTexto(s) {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36) + ':' + s.length.toString(36);
}

// A device's text for a note of a copy (a report, not a save): the record
// with it under stamp `agora`, when the text the device started from (`pai`,
// its name) is the one the record holds; null when not (the record changed
// since: the panels meet both from the report, and their saves carry the
// result) or when nothing changes. Its colour is taken as it comes.
export function notaComTexto(rec, texto, pai, cor, agora) {
  if (!ehRegistro(rec) || rec.kind !== 'note') return null;
  const novo = { ...rec };
  if (typeof texto === 'string' && texto.length <= MAX_TEXTO_NOTA && texto !== rec.text &&
      typeof pai === 'string' && pai === hashDoTexto(typeof rec.text === 'string' ? rec.text : '')) novo.text = texto;
  if (typeof cor === 'string' && cor !== '' && cor.length <= 64) novo.color = cor;
  if (novo.text === rec.text && novo.color === rec.color) return null;
  const m = carimboAte(rec.m, agora);
  novo.m = m === null || m < agora ? agora : m + 1;
  return novo;
}
// What one note's text holds at most, wherever it comes from, and the room
// its ink takes at most as JSON text, near enough (notas/tinta.js cuts it).
export const MAX_TEXTO_NOTA = 200000;
export const MAX_BYTES_TINTA = 256 * 1024;

// A note's text as every copy keeps it: at most `max` characters, cut on a
// whole character.
export function limitarTexto(t, max = MAX_TEXTO_NOTA) {
  const s = t == null ? '' : String(t);
  if (s.length <= max) return { texto: s, cortado: false };
  let n = max;
  const c = s.charCodeAt(n - 1);
  if (c >= 0xd800 && c <= 0xdbff) n--;
  return { texto: s.slice(0, n), cortado: true };
}

// The layout as JSON in bytes at most: what a panel sends, and what the hub
// keeps (the answer a panel reads may be a little larger).
export const MAX_LAYOUT_BYTES = 15 * 1024 * 1024;

// The largest photo a panel shows, in pixels: it decodes what it shows
// whole (4 bytes a pixel), and a small file can hold gigabytes of them. The
// hub keeps none larger; a panel shows one from elsewhere as a placeholder.
export const MAX_PIXELS_FOTO = 8192 * 8192;
export const MAX_LADO_FOTO = 16384;
export function fotoMostravel(w, h) {
  return Number.isInteger(w) && Number.isInteger(h) && w > 0 && h > 0 &&
    w <= MAX_LADO_FOTO && h <= MAX_LADO_FOTO && w * h <= MAX_PIXELS_FOTO;
}

// Whether two JSON values are the same, whatever the order of their keys.
// Walked, not written out: a save of megabytes is compared at the speed of
// its strings.
export function mesmoValor(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!mesmoValor(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k) || !mesmoValor(a[k], b[k])) return false;
  }
  return true;
}

// Whether `rec` carries a field (its stamp aside) that `outro` has otherwise.
function mudaAlgo(rec, outro) {
  for (const k of Object.keys(rec)) {
    if (k === 'm') continue;
    if (!Object.prototype.hasOwnProperty.call(outro, k) || !mesmoValor(rec[k], outro[k])) return true;
  }
  return false;
}

const ehObjeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const ehRegistro = (w) => ehObjeto(w) && typeof w.id === 'string';

// `rec` under stamp `m` (the same object when it has it already).
const comCarimbo = (rec, m) => (rec.m === m ? rec : { ...rec, m });

// Of two records of one window, the one that stays, with its stamp: `a` from
// the copy that leads (stamped `ta` where it has none), `b` from the other
// (`tb`). `de`: 'a' or 'b', whichever the result is taken from.
export function registroQueFica(a, b, ta, tb, agora) {
  const ma = carimboAte(a.m, agora);
  const mb = carimboAte(b.m, agora);
  const sb = mb === null ? tb : mb;
  if (ma !== null && ma !== sb) {
    return ma > sb ? { rec: comCarimbo(a, ma), de: 'a' } : { rec: comCarimbo(b, sb), de: 'b' };
  }
  // No stamp of its own, or the other's: changed only where it differs, and
  // then past the stamp it replaces (else a stale copy under that same stamp
  // would count as a change again, and undo this one).
  if (!mudaAlgo(a, b)) return { rec: comCarimbo(b, sb), de: 'b', igual: true };
  return { rec: { ...b, ...a, m: Math.max(ta, sb + 1) }, de: 'a' };
}

// primeiro, segundo: the two copies, {pages, t}; the first leads: its order,
// its viewports' other fields, and a tie between records are its.
// op: {
//   agora: the receiver's clock (ms);
//   janelaFechada(id), viewportFechado(nome): closed or deleted through the hub;
//   manter(id): the first copy's record stays whatever the stamps (a change
//     here that the other copy has not had yet), when given;
//   maxViewports, maxTrazidas, maxJanelas: the viewports a result holds, the
//     windows the second copy brings to one viewport, and those one holds,
//     at most;
//   limite, bytes(v), bytesIniciais: the result's size as JSON at most, a
//     value's size, and the first copy's (measured when not given);
// }
// Returns {pages, t (the later of the two), trazidas: windows brought from
// the second copy, viewportsTrazidos, mantidos: records of the second copy
// that stayed over the first's, removidos: ids, viewportsRemovidos: names
// (closed, taken out of the first copy), cortados: what the bounds left
// out, vindas: [{page, registro, nova}] every record the result takes from
// the second copy, mantidasAqui: [{page, id, registro}] the records of the
// second copy that `manter` left out, the first copy's kept, mudados: records
// both hold whose first copy's changed the second's}.
export function fundirLayouts(primeiro, segundo, op) {
  const agora = op.agora;
  const fechada = (w) => ehRegistro(w) && op.janelaFechada(w.id);
  const tA = carimboAte(primeiro && primeiro.t, agora) || 0;
  const tB = carimboAte(segundo && segundo.t, agora) || 0;
  const r = {
    pages: [], t: Math.max(tA, tB), trazidas: 0, viewportsTrazidos: 0, mantidos: 0,
    removidos: [], viewportsRemovidos: [], cortados: 0, vindas: [], mantidasAqui: [], mudados: 0,
  };
  const maxViewports = op.maxViewports || Infinity;
  const maxTrazidas = op.maxTrazidas || Infinity;
  const maxJanelas = op.maxJanelas || Infinity;
  const manter = op.manter || (() => false);
  const limite = op.limite || Infinity;
  const bytes = op.bytes || ((v) => JSON.stringify(v).length);

  // The first copy, less what was closed, a stamp past the clock taken as
  // the clock (records without one get theirs at the end).
  const removidos = new Set();
  const paginas = [];
  for (const p of Array.isArray(primeiro && primeiro.pages) ? primeiro.pages : []) {
    if (ehObjeto(p) && typeof p.name === 'string' && op.viewportFechado(p.name)) {
      r.viewportsRemovidos.push(p.name);
      continue;
    }
    if (!ehObjeto(p) || !Array.isArray(p.windows)) {
      paginas.push(p);
      continue;
    }
    let janelas = null;
    p.windows.forEach((w, i) => {
      let novo = w;
      if (fechada(w)) {
        removidos.add(w.id);
        novo = undefined;
      } else if (ehRegistro(w) && typeof w.m === 'number' && w.m > agora) {
        novo = { ...w, m: agora };
      }
      if (novo !== w && janelas === null) janelas = p.windows.slice(0, i);
      if (janelas !== null && novo !== undefined) janelas.push(novo);
    });
    paginas.push(janelas === null ? p : { ...p, windows: janelas });
  }
  r.removidos = [...removidos];

  // Where the first copy holds each viewport name (its first) and each window id.
  const porNome = new Map();
  const naEntrada = new Map(); // id -> [index of its viewport, its index there]
  paginas.forEach((p, ip) => {
    if (!ehObjeto(p)) return;
    if (typeof p.name === 'string' && !porNome.has(p.name)) porNome.set(p.name, ip);
    if (!Array.isArray(p.windows)) return;
    p.windows.forEach((w, iw) => { if (ehRegistro(w) && !naEntrada.has(w.id)) naEntrada.set(w.id, [ip, iw]); });
  });

  // The result's size, known once something is to be added, then kept up to
  // date; past the limit nothing more is added.
  let tamanho = op.bytesIniciais == null ? null : op.bytesIniciais;
  let cheio = false;
  const cabe = (custo) => {
    if (limite === Infinity) return true;
    if (!cheio && tamanho === null) tamanho = bytes({ ...primeiro, pages: paginas });
    if (cheio || tamanho + custo > limite) {
      cheio = true;
      return false;
    }
    tamanho += custo;
    return true;
  };
  // A viewport's window list is copied before its first change.
  const copiadas = new Set();
  const janelasDe = (ip) => {
    if (!copiadas.has(ip)) {
      paginas[ip] = { ...paginas[ip], windows: Array.isArray(paginas[ip].windows) ? [...paginas[ip].windows] : [] };
      copiadas.add(ip);
    }
    return paginas[ip].windows;
  };
  const trazidas = new Map(); // index of a viewport -> windows brought there
  const vistas = new Set(); // ids of the second copy merged already

  for (const g of Array.isArray(segundo && segundo.pages) ? segundo.pages : []) {
    if (!ehObjeto(g) || !Array.isArray(g.windows)) continue;
    const fechado = typeof g.name === 'string' && op.viewportFechado(g.name);
    const janelas = [];
    for (const w of g.windows) {
      if (!ehRegistro(w) || op.janelaFechada(w.id) || vistas.has(w.id)) continue;
      vistas.add(w.id);
      janelas.push(w);
    }
    const faltam = [];
    for (const w of janelas) {
      const onde = naEntrada.get(w.id);
      if (!onde) {
        faltam.push(w);
        continue;
      }
      const atual = paginas[onde[0]].windows[onde[1]];
      if (manter(w.id)) {
        r.mantidasAqui.push({ page: paginas[onde[0]].name, id: w.id, registro: w });
        continue;
      }
      const q = registroQueFica(atual, w, tA, tB, agora);
      if (q.de === 'a') {
        if (q.rec !== atual) janelasDe(onde[0])[onde[1]] = q.rec;
        r.mudados++;
        continue;
      }
      // The same record: it keeps the stamp it had.
      if (q.igual) {
        janelasDe(onde[0])[onde[1]] = q.rec;
        continue;
      }
      if (!cabe(bytes(q.rec) - bytes(atual))) {
        r.cortados++;
        continue;
      }
      janelasDe(onde[0])[onde[1]] = q.rec;
      r.mantidos++;
      r.vindas.push({ page: paginas[onde[0]].name, registro: q.rec, nova: false });
    }
    if (typeof g.name !== 'string' || fechado) continue;
    let destino = porNome.get(g.name);
    if (destino === undefined) {
      const pagina = { ...g, windows: [] };
      if (paginas.length >= maxViewports || !cabe(bytes(pagina) + 1)) {
        r.cortados += 1 + faltam.length;
        continue;
      }
      destino = paginas.push(pagina) - 1;
      porNome.set(g.name, destino);
      copiadas.add(destino);
      r.viewportsTrazidos++;
    }
    // A viewport of the first copy whose windows are no list takes none.
    const semLista = paginas[destino].windows === undefined;
    if (!semLista && !Array.isArray(paginas[destino].windows)) {
      r.cortados += faltam.length;
      continue;
    }
    for (const [i, w] of faltam.entries()) {
      const n = trazidas.get(destino) || 0;
      const m = carimboAte(w.m, agora);
      const rec = comCarimbo(w, m === null ? tB : m);
      // 13: ',"windows":[]', for a viewport that had no list
      const cheia = !semLista && paginas[destino].windows.length >= maxJanelas;
      if (n >= maxTrazidas || cheia || !cabe(bytes(rec) + 1 + (semLista && i === 0 ? 13 : 0))) {
        r.cortados++;
        continue;
      }
      janelasDe(destino).push(rec);
      trazidas.set(destino, n + 1);
      r.trazidas++;
      r.vindas.push({ page: g.name, registro: rec, nova: true });
    }
  }
  // What the first copy holds without a stamp of its own is as new as it.
  paginas.forEach((p, ip) => {
    if (!ehObjeto(p) || !Array.isArray(p.windows)) return;
    p.windows.forEach((w, iw) => {
      if (ehRegistro(w) && carimboAte(w.m, agora) === null) janelasDe(ip)[iw] = { ...w, m: tA };
    });
  });
  r.pages = paginas;
  return r;
}
