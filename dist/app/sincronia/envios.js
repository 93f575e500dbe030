// Reports to the hub about this panel's own changes (a note's text, colour
// and ink, a new note, a new viewport), and what becomes of those the hub
// did not get. One that got no answer (the hub away) or a failure of the
// hub itself is kept, by what it is about, and sent again when the hub's
// stream opens: once, with the state of that moment (a note's last text, not
// every text typed meanwhile). While the hub cannot be reached, the top bar
// says so.
import { log } from '../nucleo/util.js';
import { voiceToast } from '../nucleo/dialogos.js';
import { doPainel } from './identidade.js';
import { nomeAtivo } from './salvar.js';
import { estado } from '../nucleo/estado.js';
import { noDocumento } from '../nucleo/predicados.js';

// Key -> {p, corpo: (deNovo) => the body now, or null when there is nothing
// left to send; `deNovo` when it goes again, so it carries everything it may
// have had (a note's ink, which a text alone leaves out)}.
const pendentes = new Map();
const MAX_PENDENTES = 4096;

// Whether the hub answered at all, as opposed to refusing.
const semHub = (r) => !r || !(r.code > 0) || r.code >= 500;

let ausente = false;
function mostrarAusente(sim) {
  if (sim === ausente) return;
  ausente = sim;
  const e = document.getElementById('hubfora');
  if (e) e.hidden = !sim;
  log(sim ? 'hub: sem resposta' : 'hub: de volta');
}

// Another request to the hub found it away, or answered.
export const hubRespondeu = (r) => mostrarAusente(semHub(r));

// An answer the bridge would not take (past what a relayed answer carries):
// told to the user, once for the same words, never taken as empty.
let recusaDita = '';
export function avisarResposta(r, oque) {
  if (!r || !(r.code > 0) || typeof r.err !== 'string') return false;
  const texto = oque + ': ' + r.err;
  log('hub: ' + texto);
  if (texto !== recusaDita) {
    recusaDita = texto;
    voiceToast(texto);
  }
  return true;
}

function guardar(chave, envio) {
  pendentes.delete(chave);
  pendentes.set(chave, envio);
  if (pendentes.size > MAX_PENDENTES) pendentes.delete(pendentes.keys().next().value);
}

// Reports of one thing go one at a time, each once the hub answered the one
// before: sent side by side they may reach the hub in either order, and a
// note's two texts taken the wrong way round read as typed at once on two
// devices. Key -> {seguinte: the report waiting for the one on its way (the
// newest only: its body is made when it goes), fim: settles when none is
// left}.
const emCurso = new Map();

async function mandar(chave, envio, deNovo) {
  const body = envio.corpo(deNovo);
  if (body === null) return;
  let r = null;
  try {
    r = await window.lumeride.hubReq({ p: envio.p, method: 'POST', body });
  } catch (e) {
    r = null;
  }
  hubRespondeu(r);
  // A newer report of the same thing may have been kept, or be waiting to go.
  if (semHub(r)) {
    if (!pendentes.has(chave) && !emCurso.get(chave)?.seguinte) guardar(chave, envio);
  } else if (r && r.code >= 200 && r.code < 300 && envio.aoChegar) envio.aoChegar(body);
}

function enviarEmOrdem(chave, envio, deNovo) {
  const fila = emCurso.get(chave);
  if (fila) {
    // One going again carries what the one it replaces would have (a note's ink).
    fila.seguinte = { envio, deNovo: deNovo || !!fila.seguinte?.deNovo };
    return fila.fim;
  }
  const nova = { seguinte: { envio, deNovo }, fim: null };
  emCurso.set(chave, nova);
  nova.fim = (async () => {
    try {
      while (nova.seguinte) {
        const vez = nova.seguinte;
        nova.seguinte = null;
        try {
          await mandar(chave, vez.envio, vez.deNovo);
        } catch (e) {
          log('hub: relato ' + chave + ' falhou: ' + e);
        }
      }
    } finally {
      emCurso.delete(chave);
    }
  })();
  return nova.fim;
}

// Sends now, or once the report of the same thing on its way is answered;
// `corpo` gives the body with the state of the moment it goes; `aoChegar(body)`,
// when given, is told once the hub has taken it.
export function relatar(chave, p, corpo, aoChegar) {
  // Whatever was kept of this is replaced by what is sent now.
  pendentes.delete(chave);
  enviarEmOrdem(chave, { p, corpo, aoChegar }, false);
}

// The hub's stream opened again, or closed.
export function aoMudarConexao(aberta) {
  mostrarAusente(!aberta);
  if (!aberta || pendentes.size === 0) return;
  const lista = Array.from(pendentes);
  pendentes.clear();
  log('hub: reenviando ' + lista.length + ' relato(s) que nao chegaram');
  // In order, so a note is made before its text arrives.
  (async () => {
    for (const [chave, envio] of lista) await enviarEmOrdem(chave, envio, true);
  })();
}

export const pendentesNoHub = () => pendentes.size;

// A window operation told to the hub; the caller judges the answer.
export function sendWindowOp(g, op, extra) {
  return window.lumeride.hubReq({
    p: '/win-op',
    method: 'POST',
    body: doPainel(Object.assign({ page: nomeAtivo(), wid: g.id, op }, extra || {})),
  });
}

// A window's place and size in the world, in whole pixels.
const px = (v) => parseFloat(v) || 0;
export function retangulo(g) {
  return {
    x: Math.round(g.bx), y: Math.round(g.by),
    w: Math.round(px(g.win.style.width)), h: Math.round(px(g.win.style.height)),
  };
}

// The place of window g among the open windows of the shown viewport.
export const fleetPageIdx = (g) => estado.GROUPS.filter(noDocumento).indexOf(g);

// A window moved or resized here, told to the others as it goes ("layout"
// events): at most one every DELTA_MS, and always the last (`force`).
const DELTA_MS = 90;
let ultimoDelta = 0;
export function sendDelta(g, force) {
  if (!Array.isArray(estado.pages) || estado.pages.length === 0) return;
  const agora = Date.now();
  if (!force && agora - ultimoDelta < DELTA_MS) return;
  ultimoDelta = agora;
  window.lumeride.hubReq({
    p: '/delta', method: 'POST',
    body: doPainel(Object.assign({ page: nomeAtivo() || '', idx: fleetPageIdx(g), wid: g.id }, retangulo(g))),
  }).catch(() => {});
}
