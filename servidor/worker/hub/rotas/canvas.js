'use strict';
// The canvas the devices share: the stored layout (read and saved), and the
// window, tab, note and viewport operations that the devices showing them
// carry out; the hub relays them, and keeps what they change of the stored
// copy, of the closes and of each device's share.

const { ehObjeto, ehPainel, falha, exigirTexto, exigirNumero } = require('../base');
const { LIMITE_LAYOUT } = require('../canvas');
const { criarRepasse } = require('./repasse');
const regras = require('../regras');

// `estado`: {canvas, fechados, cotas, capturas}.
function rotasDoCanvas(estado, stream) {
  const { canvas, fechados, cotas, capturas } = estado;
  const repassar = criarRepasse(stream);
  return [
    { metodo: 'GET', caminho: '/layout', fazer: () => canvas.servido() },
    {
      metodo: 'POST', caminho: '/layout', limite: LIMITE_LAYOUT,
      fazer: ({ corpo, bytes, quem }) => canvas.salvar(corpo, bytes, (ev) => stream.anunciar(ev, quem)),
    },
    {
      metodo: 'POST', caminho: '/win-op',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'wid');
        exigirTexto(corpo, 'op', { max: 40 });
        // A new tab, or a tab sent to another address: what a window keeps of them.
        if (corpo.op === 'newtab' || corpo.op === 'navigate') {
          cotas.somarAbas(quem, corpo.wid, corpo.page, Buffer.byteLength(JSON.stringify(corpo.u ?? '')));
        }
        stream.anunciar({ ...corpo, t: 'win-op' }, quem);
        if (corpo.op === 'close') {
          capturas.apagar(corpo.page, corpo.wid);
          fechados.fecharJanela(corpo.wid, quem);
          cotas.soltarJanela(corpo.wid);
        }
        return { ok: true };
      },
    },
    {
      // A device's note also changes the hub's copy: it may write while no
      // panel listens, and the panels then find it at their next read. A
      // panel's own notes reach the copy with its saves.
      metodo: 'POST', caminho: '/note', limite: 8 << 20,
      fazer: repassar('note', {
        exigirWid: true,
        // What the layout keeps of it: the text (one past the bound is
        // taken by no one) and the ink, as far as a panel keeps it.
        cota: (c, quem) => {
          const { fundir } = regras;
          const texto = typeof c.text === 'string' && c.text.length <= fundir.MAX_TEXTO_NOTA
            ? Buffer.byteLength(JSON.stringify(c.text)) : undefined;
          const tinta = Array.isArray(c.ink) ? Math.min(Buffer.byteLength(JSON.stringify(c.ink)), fundir.MAX_BYTES_TINTA) : undefined;
          if (texto !== undefined || tinta !== undefined) cotas.ocuparNota(quem, c.wid, c.page, texto, tinta);
        },
        depois: (c, quem) => { if (!ehPainel(quem)) canvas.nota(c); },
      }),
    },
    {
      metodo: 'POST', caminho: '/note-del',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'wid');
        stream.anunciar({ ...corpo, t: 'note-del' }, quem);
        capturas.apagar(corpo.page, corpo.wid);
        fechados.fecharJanela(corpo.wid, quem);
        cotas.soltarJanela(corpo.wid);
        return { ok: true };
      },
    },
    {
      // "criar" names the new viewport in `novo`; the others act on `nome`.
      metodo: 'POST', caminho: '/viewport',
      fazer: repassar('viewport', {
        validar: (c) => {
          if (!['criar', 'renomear', 'apagar', 'mover'].includes(c.op)) falha(400, 'campo op');
          if (c.op !== 'criar') exigirTexto(c, 'nome');
          if (c.op === 'criar' || c.op === 'renomear') exigirTexto(c, 'novo');
          if (c.op === 'mover') exigirNumero(c, 'para');
        },
        depois: (c, quem) => {
          if (c.op === 'apagar' || c.op === 'renomear') fechados.fecharViewport(c.nome, quem);
          if (c.op === 'criar' || c.op === 'renomear') fechados.reabrirViewport(c.novo);
          if (c.op === 'apagar' || c.op === 'renomear') canvas.viewport(c.op, c.nome, c.novo);
          if (c.op === 'apagar') cotas.viewport(c.nome);
          if (c.op === 'renomear') cotas.viewport(c.nome, c.novo);
        },
      }),
    },
    {
      metodo: 'POST', caminho: '/note-add',
      fazer: repassar('note-add', {
        exigirWid: true,
        validar: (c) => {
          exigirTexto(c, 'page', { vazio: true });
          return { x: exigirNumero(c, 'x', 0), y: exigirNumero(c, 'y', 0) };
        },
        cota: (c, quem) => cotas.ocupar(quem, c.wid, c.page, Buffer.byteLength(JSON.stringify(c))),
        depois: (c) => fechados.reabrirJanela(c.wid),
      }),
    },
    {
      // A window a device opened itself, described by that device, announced
      // in the same shape as the windows /abrir makes.
      metodo: 'POST', caminho: '/win-add',
      fazer: ({ corpo, quem }) => {
        const page = exigirTexto(corpo, 'page', { vazio: true });
        if (!ehObjeto(corpo.window)) falha(400, 'campo window');
        const id = exigirTexto(corpo.window, 'id');
        cotas.ocupar(quem, id, page, Buffer.byteLength(JSON.stringify(corpo.window)));
        stream.anunciar({ t: 'win-add', id, page, dev: corpo.dev, origem: corpo.origem, window: corpo.window }, quem);
        fechados.reabrirJanela(id);
        return { ok: true };
      },
    },
  ];
}

module.exports = { rotasDoCanvas };
