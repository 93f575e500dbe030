// The rules of the hub's notices, without the page: how a notice from the hub
// becomes a stored item, how the list of the 50 most recent is kept, and the
// texts the bell and the summary show. Pure functions of their arguments.
import { ehObjeto } from '../nucleo/predicados.js';

export const NOTIFICACOES_MAX = 50;

// The levels and their colours; anything else is shown as `info`.
export const AVISO_CORES = Object.freeze({
  pendente: '#ffb74d',
  pronto: '#4caf7d',
  erro: '#ff6b81',
  info: '#1e6dff',
  autorizar: '#9f7bff',
  atualizar: '#56e8ff',
});

const ABRIR = /^[a-z][a-z0-9-]{1,30}$/;

const comoTexto = (v) => (v == null ? '' : String(v));

export const corDoNivel = (nivel) =>
  (Object.prototype.hasOwnProperty.call(AVISO_CORES, nivel) ? AVISO_CORES[nivel] : AVISO_CORES.info);

// At most `max` UTF-16 code units, never half a character: a pair cut in two
// loses its first half too, and a half that came alone is replaced, so the
// text crosses the bridge as valid UTF-8 (the toast's id comes back by it).
export function cortar(texto, max) {
  let s = comoTexto(texto).replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
  if (s.length > max) {
    s = s.slice(0, max);
    const ultimo = s.charCodeAt(s.length - 1);
    if (ultimo >= 0xd800 && ultimo <= 0xdbff) s = s.slice(0, -1);
  }
  return s;
}

// Notices without an id of their own get one from the clock, with a sequence
// number so that two arriving in the same millisecond stay two.
let semId = 0;

// The stored item for a hub notice, or null when it is not an object.
// `agora`: the current time in ms.
export function itemDoAviso(aviso, agora, lida) {
  if (!ehObjeto(aviso)) return null;
  const id = comoTexto(aviso.id);
  const t = Number(aviso.t);
  const titulo = comoTexto(aviso.titulo);
  return {
    id: cortar(id !== '' ? id : 'local-' + agora + '-' + ++semId, 120),
    // A time no date can hold would keep the item first forever.
    t: Number.isFinite(t) && t !== 0 ? t : agora,
    titulo: cortar(titulo !== '' ? titulo : 'Lumeride', 120),
    texto: cortar(aviso.texto, 400),
    nivel: Object.prototype.hasOwnProperty.call(AVISO_CORES, aviso.nivel) ? aviso.nivel : 'info',
    pedido: typeof aviso.pedido === 'string' ? cortar(aviso.pedido, 120) : null,
    abrir: typeof aviso.abrir === 'string' && ABRIR.test(aviso.abrir) ? aviso.abrir : null,
    lida: !!lida,
  };
}

// Adds `item` to `lista` (newest first) and its id to `ids`; the oldest go
// beyond the 50. Answers false for an id already there.
export function guardar(lista, ids, item) {
  if (ids.has(item.id)) return false;
  lista.push(item);
  ids.add(item.id);
  lista.sort((a, b) => b.t - a.t);
  while (lista.length > NOTIFICACOES_MAX) ids.delete(lista.pop().id);
  return true;
}

export const tituloDoSino = (naoLidas) =>
  (naoLidas === 0 ? 'Notificações' : 'Notificações (' + naoLidas + ' não lidas)');

export const resumo = (naoLidas, total) => naoLidas + ' não lidas · ' + total + ' recentes';

// How long a card stays, in ms: what asks the user for something stays longest.
export function duracaoDoCartao(nivel) {
  if (nivel === 'autorizar' || nivel === 'atualizar') return 90000;
  if (nivel === 'pendente') return 30000;
  return 12000;
}

// The rows of an answer of the hub's /notificacoes, at most 50, oldest
// first as they are to be stored; null when the answer is not a list.
export function linhasDoHub(r) {
  if (!ehObjeto(r) || r.code !== 200 || !ehObjeto(r.data) || !Array.isArray(r.data.rows)) return null;
  return r.data.rows.slice(0, NOTIFICACOES_MAX).reverse();
}

// A row of the hub's list is news when it is later than the interface's start.
export const ehNovidade = (linha, inicio) => ehObjeto(linha) && Number(linha.t) > inicio;

// The row's time: its ISO form and its text, both empty for no valid date.
export function quando(t) {
  const d = new Date(t);
  if (isNaN(d.getTime())) return { iso: '', texto: '' };
  return { iso: d.toISOString(), texto: d.toLocaleString('pt-BR') };
}
