// Two texts of one note written at once on two devices, met against the text
// both started from (a three-way merge of lines, by node-diff3): every change
// of either stays; where both changed the same lines, both versions stay, one
// after the other. No typed word is lost. The two inputs are taken in an order
// of their own (not "mine" and "theirs"), so that every device that merges
// the same two texts gets the same one.
import { diff3Merge, diffComm } from '../vendor/diff3.js';
import { hashDoTexto } from '../sincronia/fundir.js';

// Past this many lines on a side, no diff is worked out (it would hold the
// interface): both texts are kept whole.
const MAX_LINHAS = 20000;

// The name of a text (cyrb53), to tell the text an edit started from: one
// rule with the hub, which takes a device's text over the one it names.
export { hashDoTexto };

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
  const lx = x.split('\n');
  const ly = y.split('\n');
  if (lx.length > MAX_LINHAS || ly.length > MAX_LINHAS) return x + '\n' + y;
  const saida = [];
  if (pai === null || pai === undefined) {
    for (const r of diffComm(lx, ly)) {
      if (r.common) saida.push(...r.common);
      else saida.push(...r.buffer1, ...r.buffer2);
    }
    return saida.join('\n');
  }
  const lp = pai.split('\n');
  if (lp.length > MAX_LINHAS) return x + '\n' + y;
  for (const r of diff3Merge(lx, lp, ly, { excludeFalseConflicts: true })) {
    if (r.ok) saida.push(...r.ok);
    else saida.push(...r.conflict.a, ...r.conflict.b);
  }
  return saida.join('\n');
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
