// Drawing asked for by events is done once per animation frame, however many
// events asked for it meanwhile: a flood of events then costs one redraw a
// frame instead of one per event. Work is keyed; asking again for work that
// is already waiting changes nothing. A hidden window gets no frames, so a
// timer stands in for a frame that does not come.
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
  for (const fn of trabalhos) {
    try {
      fn();
    } catch (e) {
      reportError(e);
    }
  }
}

export function noQuadro(chave, fn) {
  if (pendentes.has(chave)) return;
  pendentes.set(chave, fn);
  if (pedido !== null) return;
  pedido = requestAnimationFrame(rodar);
  reserva = setTimeout(rodar, SEM_QUADRO_MS);
}
