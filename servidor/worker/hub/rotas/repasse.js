'use strict';
// Reports that the hub passes on to every device, with the event type the
// devices expect and the sender's fields as they came. `validar` throws for
// a body the devices could not act on, and may return defaults for fields
// the sender left out, so that every device fills them in alike. `cota`
// refuses what the sender's share cannot hold, before anything is relayed;
// `depois` records what the relayed report changes for the hub itself.

const { exigirTexto } = require('../base');

function criarRepasse(stream) {
  return (tipo, { exigirWid = false, validar, cota, depois } = {}) => ({ corpo, quem }) => {
    if (exigirWid) exigirTexto(corpo, 'wid');
    const padroes = validar ? validar(corpo) : undefined;
    if (cota) cota(corpo, quem);
    stream.anunciar({ ...corpo, ...padroes, t: tipo }, quem);
    if (depois) depois(corpo, quem);
    return { ok: true };
  };
}

module.exports = { criarRepasse };
