// Two texts of one note written at once on two devices, met against the text
// both started from (a three-way merge of words): every change of either
// stays, and edits apart in one line both take; where both changed the same
// words, both versions stay, one after the other. No typed word is lost. The
// two inputs are taken in an order of their own (not "mine" and "theirs"), so
// that every device that merges the same two texts gets the same one.
// The diffs are diff-match-patch's, with a deadline: past it a diff is
// coarser (more of the text counts as changed, and both versions of it
// stay), never slower, whatever the text.
import { diffMain } from '../vendor/diff-match-patch.js';
import { hashDoTexto } from '../sincronia/fundir.js';

// How long one diff may take, in ms: a merge works out two.
const PRAZO_DIFF_MS = 20;
// Each distinct word (or line) is one UTF-16 unit in what is diffed, below
// the surrogates.
const MAX_PALAVRAS = 0xd000;

// The name of a text (cyrb53), to tell the text an edit started from: one
// rule with the hub, which takes a device's text over the one it names.
export { hashDoTexto };

const palavras = (s) => s.match(/\s+|[^\s]+/g) || [];
const linhas = (s) => s.match(/[^\n]*\n|[^\n]+$/g) || [];

// Texts as strings of one unit per piece (a word, a run of blanks, a line),
// and back; null past MAX_PALAVRAS distinct pieces.
function codificador(pedacos) {
  const codigo = new Map();
  const pedaco = [];
  const codificar = (s) => {
    const unidades = [];
    for (const p of pedacos(s)) {
      let c = codigo.get(p);
      if (c === undefined) {
        if (pedaco.length >= MAX_PALAVRAS) return null;
        c = pedaco.length + 1;
        codigo.set(p, c);
        pedaco.push(p);
      }
      unidades.push(c);
    }
    let out = '';
    for (let i = 0; i < unidades.length; i += 8192) out += String.fromCharCode(...unidades.slice(i, i + 8192));
    return out;
  };
  const decodificar = (c) => {
    const partes = new Array(c.length);
    for (let i = 0; i < c.length; i++) partes[i] = pedaco[c.charCodeAt(i) - 1];
    return partes.join('');
  };
  return { codificar, decodificar };
}

const diferencas = (a, b) => diffMain(a, b, { diffTimeout: 0 }, false, Date.now() + PRAZO_DIFF_MS);

// What `outro` changed of `base`: [{ini, fim, novo}] over base's positions,
// in order and apart.
function trechos(base, outro) {
  const lista = [];
  let pos = 0;
  let t = null;
  for (const [op, s] of diferencas(base, outro)) {
    if (op === 0) {
      if (t) lista.push(t);
      t = null;
      pos += s.length;
      continue;
    }
    if (!t) t = { ini: pos, fim: pos, novo: '' };
    if (op < 0) {
      pos += s.length;
      t.fim = pos;
    } else t.novo += s;
  }
  if (t) lista.push(t);
  return lista;
}

// Whether two changes of the two sides touch the same words: both insert at
// one place, or one's place lies within what the other replaces.
function colidem(a, b) {
  const ia = a.ini === a.fim;
  const ib = b.ini === b.fim;
  if (ia && ib) return a.ini === b.ini;
  if (ia) return b.ini < a.ini && a.ini < b.fim;
  if (ib) return a.ini < b.ini && b.ini < a.fim;
  return a.ini < b.fim && b.ini < a.fim;
}

// Base `p` with the changes `lista` (one side's, within [ini, fim)) made.
function aplicar(p, ini, fim, lista) {
  let out = '';
  let pos = ini;
  for (const t of lista) {
    out += p.slice(pos, t.ini) + t.novo;
    pos = t.fim;
  }
  return out + p.slice(pos, fim);
}

// Both versions of what both changed, the first's then the second's, apart.
const ambos = (x, y) => (x === y ? x : x === '' || y === '' || /\s$/.test(x) || /^\s/.test(y) ? x + y : x + ' ' + y);

// How far three texts start alike, and then end alike, cut back to a blank
// (no word is cut): only what lies between is worked out.
const branco = (c) => c === 32 || (c >= 9 && c <= 13) || c === 160;
function comuns(a, b, c) {
  const menor = Math.min(a.length, b.length, c.length);
  let ini = 0;
  while (ini < menor && a.charCodeAt(ini) === b.charCodeAt(ini) && a.charCodeAt(ini) === c.charCodeAt(ini)) ini++;
  while (ini > 0 && !branco(a.charCodeAt(ini - 1))) ini--;
  let fim = 0;
  const [fa, fb, fc] = [a.length - 1, b.length - 1, c.length - 1];
  while (fim < menor - ini && a.charCodeAt(fa - fim) === b.charCodeAt(fb - fim) && a.charCodeAt(fa - fim) === c.charCodeAt(fc - fim)) fim++;
  while (fim > 0 && !branco(a.charCodeAt(fa - fim))) fim--;
  return [ini, fim];
}

function tresVias(x0, p0, y0) {
  const [ini, fim] = comuns(x0, p0, y0);
  const meio = (t) => t.slice(ini, t.length - fim);
  const [x, p, y] = [meio(x0), meio(p0), meio(y0)];
  return x0.slice(0, ini) + meioDeTresVias(x, p, y) + x0.slice(x0.length - fim);
}

// Past this many characters in what differs, it is diffed by lines, not
// words (the pieces cost more than the diff); past MAX_PALAVRAS lines, by
// characters.
const MAX_POR_PALAVRAS = 40000;
const semCodigo = { codificar: (s) => s, decodificar: (s) => s };

function meioDeTresVias(x, p, y) {
  const maior = Math.max(x.length, p.length, y.length);
  let cod = codificador(maior <= MAX_POR_PALAVRAS ? palavras : linhas);
  let [cx, cp, cy] = [cod.codificar(x), cod.codificar(p), cod.codificar(y)];
  if (cx === null || cp === null || cy === null) {
    cod = semCodigo;
    [cx, cp, cy] = [x, p, y];
  }
  const { decodificar } = cod;
  const todos = [
    ...trechos(cp, cx).map((t) => ({ ...t, lado: 0 })),
    ...trechos(cp, cy).map((t) => ({ ...t, lado: 1 })),
  ].sort((a, b) => a.ini - b.ini || (b.ini === b.fim) - (a.ini === a.fim) || a.lado - b.lado);
  let out = '';
  let pos = 0;
  for (let k = 0; k < todos.length;) {
    const grupo = [todos[k++]];
    while (k < todos.length && grupo.some((g) => g.lado !== todos[k].lado && colidem(g, todos[k]))) grupo.push(todos[k++]);
    const ini = Math.min(...grupo.map((g) => g.ini));
    const fim = Math.max(...grupo.map((g) => g.fim));
    out += decodificar(cp.slice(pos, ini));
    pos = fim;
    const dx = grupo.filter((g) => g.lado === 0);
    const dy = grupo.filter((g) => g.lado === 1);
    if (dy.length === 0 || dx.length === 0) {
      out += decodificar(aplicar(cp, ini, fim, dy.length === 0 ? dx : dy));
      continue;
    }
    // What both versions begin and end with (a word typed on one side and
    // typed further on the other) stays once; the rest of each, both.
    const [vx, vy] = [aplicar(cp, ini, fim, dx), aplicar(cp, ini, fim, dy)];
    let a = 0;
    while (a < vx.length && a < vy.length && vx[a] === vy[a]) a++;
    let z = 0;
    while (z < vx.length - a && z < vy.length - a && vx[vx.length - 1 - z] === vy[vy.length - 1 - z]) z++;
    out += decodificar(vx.slice(0, a)) + ambos(decodificar(vx.slice(a, vx.length - z)), decodificar(vy.slice(a, vy.length - z))) +
      decodificar(vx.slice(vx.length - z));
  }
  return out + decodificar(cp.slice(pos));
}

// Two texts with no known text they started from, met by lines: the lines
// both hold stay once, the rest of each beside the other's.
function duasVias(x, y) {
  const { codificar, decodificar } = codificador(linhas);
  const [cx, cy] = [codificar(x.endsWith('\n') ? x : x + '\n'), codificar(y.endsWith('\n') ? y : y + '\n')];
  if (cx === null || cy === null) return x + '\n' + y;
  let out = '';
  for (const [, s] of diferencas(cx, cy)) out += decodificar(s);
  return out.slice(0, -1);
}

// Whether every character of `a` stands in `b`, in its order.
function dentroDe(a, b) {
  let i = 0;
  for (let j = 0; i < a.length && j < b.length; j++) if (a.charCodeAt(i) === b.charCodeAt(j)) i++;
  return i === a.length;
}

// `pai`: the text both started from, or null when it is not known (then a
// text holding every character of the other stands for both, as a word typed
// further does; else the lines the two share are kept once, and the rest of
// each beside the other's).
export function juntarTextos(a, pai, b) {
  if (a === b) return a;
  if (pai === a) return b;
  if (pai === b) return a;
  if (pai === null || pai === undefined) {
    if (a.length <= b.length && dentroDe(a, b)) return b;
    if (b.length < a.length && dentroDe(b, a)) return a;
  }
  const [x, y] = a < b ? [a, b] : [b, a];
  return pai === null || pai === undefined ? duasVias(x, y) : tresVias(x, pai, y);
}

// Where a caret at `pos` in `antes` stands in `depois`: kept before the
// first change, moved by the change in length after the last, at the end of
// the changed part within it.
export function caretDepois(antes, depois, pos) {
  let ini = 0;
  const max = Math.min(antes.length, depois.length);
  while (ini < max && antes.charCodeAt(ini) === depois.charCodeAt(ini)) ini++;
  if (pos <= ini) return pos;
  let fim = 0;
  while (fim < max - ini && antes.charCodeAt(antes.length - 1 - fim) === depois.charCodeAt(depois.length - 1 - fim)) fim++;
  if (pos >= antes.length - fim) return pos + depois.length - antes.length;
  return depois.length - fim;
}

// Two inks of one note drawn at once, met as texts are: strokes are whole
// units, named by what they are. What both hold of the ink both started
// from stays in its order, a stroke either took away goes, and the strokes
// either drew come after, in an order of their own (every device gets the
// same). Without the ink both started from, none is taken away.
export const hashDaTinta = (tinta) => hashDoTexto(JSON.stringify(tinta));
export function juntarTintas(a, pai, b) {
  const chave = (s) => JSON.stringify(s);
  const [ca, cb] = [a.map(chave), b.map(chave)];
  const igual = (x, y) => x.length === y.length && x.every((k, i) => k === y[i]);
  if (igual(ca, cb)) return b;
  const [ka, kb] = [new Set(ca), new Set(cb)];
  const ordem = (lista) => lista.slice().sort((x, y) => (x.k < y.k ? -1 : x.k > y.k ? 1 : 0)).map((e) => e.s);
  if (pai === null || pai === undefined) {
    if (ca.every((k) => kb.has(k))) return b;
    if (cb.every((k) => ka.has(k))) return a;
    const todos = new Map();
    a.forEach((s, i) => todos.set(ca[i], s));
    b.forEach((s, i) => todos.set(cb[i], s));
    return ordem([...todos].map(([k, s]) => ({ k, s })));
  }
  const cp = pai.map(chave);
  if (igual(cp, ca)) return b;
  if (igual(cp, cb)) return a;
  const kp = new Set(cp);
  const ficam = pai.filter((s, i) => ka.has(cp[i]) && kb.has(cp[i]));
  const novos = new Map();
  a.forEach((s, i) => { if (!kp.has(ca[i])) novos.set(ca[i], s); });
  b.forEach((s, i) => { if (!kp.has(cb[i])) novos.set(cb[i], s); });
  return [...ficam, ...ordem([...novos].map(([k, s]) => ({ k, s })))];
}
