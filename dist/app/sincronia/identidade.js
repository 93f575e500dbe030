// Who this panel is on the hub. Every panel calls itself "local" in what it
// sends (`dev`), so that name says nothing of who sent an event: the hub
// stamps each event it relays with the identity of the token that caused it
// (`de`), and this panel learns its own from the hub. Two panels may share
// one token (the owner's), so this run also marks what it sends with a word
// of its own (`origem`). An event is this panel's own echo only when both
// match: a device copying the mark only keeps its own events from applying
// here, and one writing `dev: "local"` is a device like any other.
import { ehObjeto } from '../nucleo/predicados.js';

function palavra() {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export const ORIGEM = palavra();

// The hub's name for this panel's token; null until the hub has said it
// (then the mark alone tells the echoes).
let meuDe = null;
export const identidade = () => meuDe;

// Asks the hub; kept from the last answer that named it.
export async function lerIdentidade() {
  try {
    const r = await window.lumeride.hubReq({ p: '/', method: 'GET' });
    const eu = r && r.code === 200 && ehObjeto(r.data) ? r.data.eu : null;
    if (typeof eu === 'string' && eu !== '' && eu.length <= 200) meuDe = eu;
  } catch (e) {
    // asked again when the hub's stream opens
  }
}

// The body of a report about this panel's own canvas.
export const doPainel = (campos) => Object.assign({ dev: 'local', origem: ORIGEM }, campos);

// Whether a move or a pointer comes from a panel: the hub's word (`painel`)
// where it names senders (`de`); a hub that names none relays reports as
// they came, and then the name in them says it ("local" for the panels).
export const dePainel = (ev) => (ev.de === undefined ? ev.dev === 'local' : ev.painel === true);

// Whether a hub event is the echo of something this run sent.
export const ehMeu = (ev) => ev.origem === ORIGEM && (meuDe === null || ev.de === meuDe);
