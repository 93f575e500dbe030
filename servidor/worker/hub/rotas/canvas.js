'use strict';
// The canvas the devices share: the stored layout (read and saved), and the
// window, tab, note and viewport operations that the devices showing them
// carry out. The hub relays them; what they change of the stored canvas,
// of the closes and of each device's share, the canvas's thread keeps
// (canvas.js). A save's and a note's body go to that thread as they came:
// reading megabytes there holds no other request.

const { ehObjeto, falha, exigirTexto, exigirNumero } = require('../base');
const regras = require('../regras');

// `canvas`: the canvas's thread (canvas_remoto.js); `capturas`: the windows'
// screenshots, which go with a closed window.
function rotasDoCanvas({ canvas, capturas }, stream) {
  const bytesDe = (v) => Buffer.byteLength(JSON.stringify(v ?? ''));
  return [
    {
      // `?desde=<v>`: only what changed after the number a reader holds.
      metodo: 'GET', caminho: '/layout', leitura: true,
      fazer: async ({ req, quem, cobrar }) => {
        const desde = new URLSearchParams((req.url || '').split('?')[1] || '').get('desde');
        const bytes = await canvas.ler(quem, desde === null ? undefined : desde.slice(0, 64));
        cobrar(bytes.length);
        return bytes;
      },
    },
    {
      metodo: 'POST', caminho: '/layout', cru: true,
      limite: () => regras.fundir.MAX_LAYOUT_BYTES,
      fazer: async ({ bruto, quem }) => {
        const { resposta, eventos } = await canvas.comCorpo('salvar', bruto, quem);
        for (const ev of eventos) stream.anunciar(ev, quem);
        return resposta;
      },
    },
    {
      metodo: 'POST', caminho: '/win-op',
      fazer: async ({ corpo, quem }) => {
        const wid = exigirTexto(corpo, 'wid');
        exigirTexto(corpo, 'op', { max: 40 });
        // A new tab, or a tab sent to another address: what a window keeps of them.
        if (corpo.op === 'newtab' || corpo.op === 'navigate') await canvas.pedir('abas', { wid, bytes: bytesDe(corpo.u) }, quem);
        stream.anunciar({ ...corpo, t: 'win-op' }, quem);
        if (corpo.op === 'close') {
          capturas.apagar(corpo.page, wid);
          await canvas.pedir('fechar', { wid }, quem);
        }
        return { ok: true };
      },
    },
    {
      // A note's text, colour or ink; a device's also changes the canvas
      // (see canvas.js). The event comes back from the canvas's thread made.
      metodo: 'POST', caminho: '/note', limite: 8 << 20, cru: true,
      fazer: async ({ bruto, quem }) => {
        stream.publicar(await canvas.comCorpo('nota', bruto, quem), quem);
        return { ok: true };
      },
    },
    {
      metodo: 'POST', caminho: '/note-del',
      fazer: async ({ corpo, quem }) => {
        const wid = exigirTexto(corpo, 'wid');
        stream.anunciar({ ...corpo, t: 'note-del' }, quem);
        capturas.apagar(corpo.page, wid);
        await canvas.pedir('fechar', { wid }, quem);
        return { ok: true };
      },
    },
    {
      // "criar" names the new viewport in `novo`; the others act on `nome`.
      metodo: 'POST', caminho: '/viewport',
      fazer: async ({ corpo: c, quem }) => {
        if (!['criar', 'renomear', 'apagar', 'mover'].includes(c.op)) falha(400, 'campo op');
        if (c.op !== 'criar') exigirTexto(c, 'nome');
        if (c.op === 'criar' || c.op === 'renomear') exigirTexto(c, 'novo');
        if (c.op === 'mover') exigirNumero(c, 'para');
        // The canvas takes it first: what it refuses reaches no one.
        await canvas.pedir('viewport', { op: c.op, nome: c.nome, novo: c.novo, para: c.para }, quem);
        stream.anunciar({ ...c, t: 'viewport' }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'POST', caminho: '/note-add',
      fazer: async ({ corpo: c, quem }) => {
        const wid = exigirTexto(c, 'wid');
        const page = exigirTexto(c, 'page', { vazio: true });
        const lugar = { x: exigirNumero(c, 'x', 0), y: exigirNumero(c, 'y', 0) };
        await canvas.pedir('janela', { wid, page, bytes: bytesDe(c) }, quem);
        stream.anunciar({ ...c, ...lugar, t: 'note-add' }, quem);
        return { ok: true };
      },
    },
    {
      // A window a device opened itself, described by that device, announced
      // in the same shape as the windows /abrir makes.
      metodo: 'POST', caminho: '/win-add',
      fazer: async ({ corpo, quem }) => {
        const page = exigirTexto(corpo, 'page', { vazio: true });
        if (!ehObjeto(corpo.window)) falha(400, 'campo window');
        const id = exigirTexto(corpo.window, 'id');
        await canvas.pedir('janela', { wid: id, page, bytes: bytesDe(corpo.window) }, quem);
        stream.anunciar({ t: 'win-add', id, page, dev: corpo.dev, origem: corpo.origem, window: corpo.window }, quem);
        return { ok: true };
      },
    },
  ];
}

module.exports = { rotasDoCanvas };
