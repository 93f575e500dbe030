// The interface's own prompts and notices.
import { comoTexto, el, rotulado } from './util.js';
import { vemDeFora } from './quem.js';

// A one-line prompt; cb gets the trimmed text (possibly empty) or null, once.
// `detalhe`: a line shown whole above the field, for what a placeholder
// would cut short.
export function siteInput(ph, cb, detalhe) {
  const over = el('div', 'iover', document.body);
  const box = el('div', 'ibox', over);
  if (detalhe) el('p', 'idetalhe', box).textContent = comoTexto(detalhe);
  const campo = el('input', 'iinp', box);
  campo.placeholder = comoTexto(ph);
  const linha = el('div', 'irow', box);
  const ok = rotulado('button', 'ibtn', linha, 'OK');
  const cancelar = rotulado('button', 'ibtn', linha, 'Cancelar');

  let respondeu = false;
  const responder = (v) => {
    if (respondeu) return;
    respondeu = true;
    over.remove();
    cb(v);
  };
  ok.addEventListener('click', () => responder(campo.value.trim()));
  cancelar.addEventListener('click', () => responder(null));
  // A press outside the box does nothing, not even take the focus away.
  over.addEventListener('mousedown', (e) => {
    if (!box.contains(e.target)) e.preventDefault();
  });
  // Escape is not stopped: the page-wide handlers see it too.
  campo.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') responder(campo.value.trim());
    else if (e.key === 'Escape') responder(null);
  });
  campo.focus();
  // Closes the box unanswered (cb gets null).
  return () => responder(null);
}

// The interface's own yes/no dialog. Resolves once; whatever comes after the
// answer finds neither the overlay nor the key handler.
export function confirmarBooleano(titulo, mensagem, rotulos) {
  return new Promise((resolve) => {
    const r = rotulos || {};
    const over = el('div', 'iover bool-overlay', document.body);
    const dialogo = el('section', 'bool-dialog', over);
    dialogo.setAttribute('role', 'dialog');
    dialogo.setAttribute('aria-modal', 'true');
    el('strong', 'bool-title', dialogo).textContent = comoTexto(titulo);
    el('p', 'bool-message', dialogo).textContent = comoTexto(mensagem);
    const linha = el('div', 'irow', dialogo);
    const nao = el('button', 'ibtn', linha);
    nao.type = 'button';
    nao.textContent = comoTexto(r.nao || 'Não');
    const sim = el('button', 'ibtn bool-yes', linha);
    sim.type = 'button';
    sim.textContent = comoTexto(r.sim || 'Sim');

    let respondeu = false;
    function responder(v) {
      if (respondeu) return;
      respondeu = true;
      window.removeEventListener('keydown', aoTeclar);
      over.remove();
      resolve(v);
    }
    function aoTeclar(e) {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      responder(false);
    }
    window.addEventListener('keydown', aoTeclar);
    sim.addEventListener('click', () => responder(true));
    nao.addEventListener('click', () => responder(false));
    over.addEventListener('mousedown', (e) => {
      if (!dialogo.contains(e.target)) responder(false);
    });
    // Enter answers yes.
    sim.focus();
  });
}

// The system's file dialogs, one at a time whoever asks: `abrir` shows one
// and gives its answer; an ask while one is shown gets `recusado` and opens
// nothing. The exception is the user's own ask of the same `tipo` while the
// dialog shown is another device's: the dialog becomes the user's (what is
// picked there answers the user), and the device's ask gets `recusado` at
// once. Another device's requests come one after another and must neither
// pile dialogs up nor keep the user from asking.
let dialogoDeArquivo = null; // {tipo, deFora, entregar} while one is shown
export function umDialogoDeArquivo(tipo, abrir, recusado) {
  const deFora = vemDeFora();
  const aberto = dialogoDeArquivo;
  if (aberto && (deFora || !aberto.deFora || aberto.tipo !== tipo)) return Promise.resolve(recusado);
  return new Promise((entregar) => {
    if (aberto) {
      aberto.entregar(recusado);
      Object.assign(aberto, { deFora: false, entregar });
      return;
    }
    const este = { tipo, deFora, entregar };
    dialogoDeArquivo = este;
    Promise.resolve().then(abrir).catch(() => recusado).then((r) => {
      if (dialogoDeArquivo === este) dialogoDeArquivo = null;
      este.entregar(r === undefined ? recusado : r);
    });
  });
}

// The one question asked through the system's message dialog (the host makes
// confirm asynchronous).
export async function perguntar(msg) {
  try {
    return (await window.confirm(msg)) === true;
  } catch (e) {
    return false;
  }
}

// A notice shows a few lines; a longer text (another device's, of any
// length) is cut, or laying it out would hold the interface.
const MAX_AVISO = 400;

// A transient notice; several at once lie on top of each other.
export function voiceToast(msg) {
  const aviso = el('div', null, document.body);
  const texto = comoTexto(msg);
  // Cut on a whole character.
  const corte = MAX_AVISO - (/[\ud800-\udbff]/.test(texto.charAt(MAX_AVISO - 2)) ? 2 : 1);
  aviso.textContent = texto.length > MAX_AVISO ? texto.slice(0, corte) + '…' : texto;
  Object.assign(aviso.style, {
    position: 'fixed',
    left: '50%',
    bottom: '70px',
    transform: 'translateX(-50%)',
    zIndex: '950',
    background: 'rgba(20,25,38,.95)',
    color: '#cdd6f4',
    font: '12px system-ui, sans-serif',
    padding: '8px 14px',
    borderRadius: '10px',
    border: '1px solid #26304a',
    pointerEvents: 'none',
    transition: 'opacity .5s',
    maxWidth: '70vw',
  });
  setTimeout(() => { aviso.style.opacity = '0'; }, 3500);
  setTimeout(() => aviso.remove(), 4200);
}
