// Drawing asked for by events is done once per animation frame, however many
// events asked for it meanwhile: a flood of events then costs one redraw a
// frame instead of one per event. Work is keyed; asking again for work that
// is already waiting changes nothing. A hidden window gets no frames, so a
// timer stands in for a frame that does not come. Work runs on behalf of
// whoever asked for it (quem.js): an outsider's, unless the user asked too.
import { deFora, vemDeFora } from './quem.js';

const SEM_QUADRO_MS = 200;

const pendentes = new Map();
let pedido = null;
let reserva = null;

function rodar() {
  cancelAnimationFrame(pedido);
  clearTimeout(reserva);
  pedido = null;
  reserva = null;
  const trabalhos = Array.from(pendentes.values());
  pendentes.clear();
  // One failure does not keep the rest from being drawn; it is still reported.
  for (const { fn, fora } of trabalhos) {
    try {
      if (fora) deFora(fn);
      else fn();
    } catch (e) {
      reportError(e);
    }
  }
}

export function noQuadro(chave, fn) {
  const esperando = pendentes.get(chave);
  if (esperando) {
    if (!vemDeFora()) esperando.fora = false;
    return;
  }
  pendentes.set(chave, { fn, fora: vemDeFora() });
  if (pedido !== null) return;
  pedido = requestAnimationFrame(rodar);
  reserva = setTimeout(rodar, SEM_QUADRO_MS);
}
