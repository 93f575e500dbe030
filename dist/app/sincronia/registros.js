// What a record from another device (or from the hub's copy of the layout)
// keeps: the members this panel's own records have, each bounded, and the
// members it never reads (another device's own fields), as they came, up to
// a few kB for all of them. A record is saved with every member it holds, so
// a device could otherwise swell the saved layout past what the hub takes,
// and every save after it would fail and stall the interface.
import { MAX_LAYOUT_BYTES, carimboAte, limiteDeCarimbo } from './fundir.js';
import { ehObjeto } from '../nucleo/predicados.js';
import { coordenada, faviconGuardavel, lado } from '../janelas/regras.js';
import { limitarTexto, limitarTinta } from '../notas/tinta.js';
import { nomeDoAparelho } from '../partida/origem.js';

export const MAX_TITULO = 300;
export const MAX_URL = 2048;
// Window ids, app, session and type names, tags.
export const MAX_NOME = 128;
export const MAX_COR = 64;
export const MAX_ABAS = 64;
// A boot record, as JSON text.
export const MAX_BOOT = 16 * 1024;
export const MAX_NOME_VIEWPORT = 100;
// The members of a record this panel does not read, together, as JSON bytes.
export const MAX_ALHEIOS = 4 * 1024;
// Past these, other devices add no more viewports, nor windows to a viewport.
export const MAX_VIEWPORTS = 4096;
export const MAX_JANELAS = 4096;
// The saved layout as the hub receives it, in bytes: what the hub keeps at
// most. What other devices add is bounded record by record and by the hub's
// share of all devices, so only the user's own work grows a layout this far.
export { MAX_LAYOUT_BYTES };

const texto = (v, max) => (typeof v === 'string' ? limitarTexto(v, max).texto : undefined);
// A change stamp from outside as this panel takes it: ms since 1970, up to a
// little past its own clock (clocks of devices differ: one far ahead counts
// as that, or it would win against every later change for as long), or
// undefined for none.
export const carimboDeFora = (v) => {
  const c = carimboAte(v, limiteDeCarimbo());
  return c === null ? undefined : c;
};
// A position within the world's bounds, or none.
const noMundo = (v) => (typeof v === 'number' && Number.isFinite(v) ? coordenada(v) : undefined);
// An address longer than the bound is dropped: cut, it would name another page.
const url = (v) => (typeof v === 'string' && v.length <= MAX_URL ? v : undefined);
// An id or a name is kept whole or not at all: cut, it would name another.
const nome = (v) => {
  const s = typeof v === 'number' && Number.isFinite(v) ? String(v) : v;
  return typeof s === 'string' && s.length <= MAX_NOME ? s : undefined;
};

function boot(b) {
  if (b === null) return null;
  if (!ehObjeto(b)) return undefined;
  let s;
  try {
    s = JSON.stringify(b);
  } catch (e) {
    return undefined;
  }
  return s.length <= MAX_BOOT ? JSON.parse(s) : undefined;
}

function aba(e) {
  const a = ehObjeto(e) ? e : {};
  return {
    t: texto(a.t, MAX_TITULO) || '',
    u: url(a.u) || '',
    f: faviconGuardavel(a.f || a.icon) || '',
    c: texto(a.c || a.themeColor, MAX_COR) || '',
  };
}

// Every member this panel reads or writes in a window record. One of these is
// never kept as another device's own field, whatever its value: a note's
// text on a window that is no note goes.
const CONHECIDOS = new Set(['id', 'x', 'y', 'w', 'h', 'm', 't', 'u', 'logo', 's', 'splash', 'boot', 'bootDe',
  'sessao', 'term', 'app', 'kind', 'module', 'modulo', 'widget', 'type', 'tipo', 'tabs', 'cur', 'text', 'color', 'ink']);
// Names an object answers to before any member is set (`__proto__`,
// `constructor`, `toString`...): copied, one would change what the record is.
const reservado = (k) => k in Object.prototype || k === 'prototype';

// The members of `r` this panel does not read, copied as they came while
// their JSON fits MAX_ALHEIOS; `fora` receives the names of those that did not.
function alheios(r, fora) {
  const o = {};
  let bytes = 2; // the braces of an object holding only them
  for (const k of Object.keys(r)) {
    if (CONHECIDOS.has(k)) continue;
    let v;
    try {
      v = JSON.stringify(r[k]);
    } catch (e) {
      v = undefined;
    }
    // A value JSON cannot hold could not have come from another device.
    if (v === undefined) continue;
    const custo = bytesDoTexto(JSON.stringify(k)) + 1 + bytesDoTexto(v) + (bytes > 2 ? 1 : 0);
    if (reservado(k) || bytes + custo > MAX_ALHEIOS) {
      fora.push(k);
      continue;
    }
    bytes += custo;
    o[k] = JSON.parse(v);
  }
  return o;
}

// What a log line says of a member's name: its start, as text.
const nomeNoLog = (k) => JSON.stringify(String(k).slice(0, 40));

// The window record kept of `dado`, or null when it is no object. `avisar`
// (text), when given, is told once of the record's members that were dropped
// for the bound of the unknown ones.
export function janelaDeFora(dado, avisar) {
  if (!ehObjeto(dado)) return null;
  // Its own members only: one it inherits (a `__proto__` a copy set as its
  // prototype) is no member another device sent.
  const r = { ...dado };
  const fora = [];
  const proprios = alheios(r, fora);
  const o = {
    id: nome(r.id),
    x: noMundo(r.x), y: noMundo(r.y), w: lado(r.w, undefined), h: lado(r.h, undefined),
    m: carimboDeFora(r.m),
    t: texto(r.t, MAX_TITULO),
    u: url(r.u),
    // The splash's logo: an address or a path, bounded as one.
    logo: url(r.logo),
    s: nome(r.s),
    splash: typeof r.splash === 'boolean' ? r.splash : undefined,
    boot: boot(r.boot),
    bootDe: typeof r.bootDe === 'string' ? nomeDoAparelho(r.bootDe) : undefined,
  };
  for (const k of ['sessao', 'term', 'app', 'kind', 'module', 'modulo', 'widget', 'type', 'tipo']) {
    o[k] = typeof r[k] === 'boolean' ? r[k] : nome(r[k]);
  }
  if (Array.isArray(r.tabs)) {
    o.tabs = r.tabs.slice(0, MAX_ABAS).map(aba);
    if (Number.isInteger(r.cur) && r.cur >= 0) o.cur = Math.min(r.cur, Math.max(0, o.tabs.length - 1));
  }
  if (r.kind === 'note') {
    o.text = texto(r.text);
    o.color = texto(r.color, MAX_COR);
    if (Array.isArray(r.ink)) o.ink = limitarTinta(r.ink).tinta;
  }
  for (const k of Object.keys(o)) if (o[k] === undefined) delete o[k];
  Object.assign(o, proprios);
  if (fora.length > 0 && avisar) {
    avisar('registro ' + (o.id === undefined ? '(sem id)' : nomeNoLog(o.id)) + ': ' + fora.length +
      ' campo(s) de outro aparelho alem de ' + MAX_ALHEIOS + ' bytes (ou de nome reservado) descartados: ' +
      fora.slice(0, 5).map(nomeNoLog).join(', ') + (fora.length > 5 ? ', ...' : ''));
  }
  return o;
}

// A viewport name another device gives: whole, not empty, within the bound.
export const nomeDeViewport = (v) => typeof v === 'string' && v !== '' && v.length <= MAX_NOME_VIEWPORT;

// An address of a window operation: none, or one within the bound.
export const urlDeOperacao = (u) => u == null || url(u) !== undefined;

// The viewports of a layout adopted from the hub, in place: those whose name
// is a valid one (cut, a long name would merge with another, and its events
// and screenshots go to a name the others do not know), at most
// MAX_VIEWPORTS of them, MAX_JANELAS windows each, every window as
// janelaDeFora keeps it. `viewports` as viewportsDoLayout gives them, with
// `inicio` the index of the one to show; returns that index in what is kept
// (0 when nothing is). `avisar` (text) is told of what was dropped.
export function layoutDeFora(viewports, inicio = 0, avisar) {
  // The one to show becomes the first kept at or after it.
  let novoInicio = 0;
  const recusados = [];
  const validos = viewports.filter((vp, i) => {
    if (nomeDeViewport(vp.name)) {
      if (i < inicio) novoInicio++;
      return true;
    }
    recusados.push(vp.name);
    return false;
  });
  if (recusados.length > 0 && avisar) {
    avisar('layout do hub: ' + recusados.length + ' viewport(s) recusados, nome vazio ou de mais de ' +
      MAX_NOME_VIEWPORT + ' caracteres: ' + recusados.slice(0, 3).map(nomeNoLog).join(', ') +
      (recusados.length > 3 ? ', ...' : ''));
  }
  validos.splice(MAX_VIEWPORTS);
  viewports.splice(0, viewports.length, ...validos);
  for (const vp of viewports) {
    vp.windows = vp.windows.slice(0, MAX_JANELAS).map((w) => janelaDeFora(w, avisar)).filter((w) => w !== null);
  }
  return Math.max(0, Math.min(novoInicio, viewports.length - 1));
}

// The size in bytes of a body as JSON text sends it.
export function bytesDoTexto(s) {
  let n = s.length;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff) {
      n += 2;
      i++;
    } else n += 2;
  }
  return n;
}
