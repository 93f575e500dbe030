'use strict';
// What a device does on its own screen and the others mirror: moves,
// pointers, focus, shared live views, apps opened, and the scene the screen
// shows. The hub keeps none of it but the scene (in memory: it describes the
// screen right now); it checks only the fields a device acts on, so a
// malformed report is refused here once instead of by every device that
// receives it.

const { falha, exigirTexto, opcional } = require('../base');
const { criarRepasse } = require('./repasse');

function rotasDaTela(stream) {
  const repassar = criarRepasse(stream);
  let cena = null;
  return [
    // ---- live moves and pointers: relayed as "layout" and "cur" events
    { metodo: 'POST', caminho: '/delta', fazer: repassar('layout') },
    { metodo: 'POST', caminho: '/cursor', fazer: repassar('cur') },
    {
      metodo: 'POST', caminho: '/focus',
      fazer: repassar('focus', {
        validar: (c) => { exigirTexto(c, 'page', { vazio: true }); opcional(c, 'wid', exigirTexto); },
      }),
    },
    {
      metodo: 'POST', caminho: '/app-open',
      fazer: repassar('app-open', {
        validar: (c) => {
          exigirTexto(c, 'app');
          if (c.i !== undefined && c.i !== null && !Number.isInteger(c.i)) falha(400, 'campo i');
          opcional(c, 'url', exigirTexto, { vazio: true, max: 8192 });
          opcional(c, 'page', exigirTexto, { vazio: true });
        },
      }),
    },
    {
      // One path for both edges: anything but `on: true` stops the sharing,
      // so a device that lost track of its state can always end it.
      metodo: 'POST', caminho: '/live',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'page', { vazio: true });
        stream.anunciar({ ...corpo, t: corpo.on === true ? 'live-on' : 'live-off' }, quem);
        return { ok: true };
      },
    },
    { metodo: 'PUT', caminho: '/cena', limite: 4 << 20, fazer: ({ corpo }) => { cena = corpo; return { ok: true }; } },
    { metodo: 'GET', caminho: '/cena', fazer: () => ({ cena }) },
  ];
}

module.exports = { rotasDaTela };
