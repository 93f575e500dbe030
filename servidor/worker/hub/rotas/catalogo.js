'use strict';
// The app catalogue (the browser, and what the user lists in catalogo.json),
// the shared mosaic of tiles (mosaico.json), and opening a catalogue item as
// a window on the canvas.

const { MIB, ehObjeto, falha, exigirTexto, exigirNumero, opcional, novoId } = require('../base');
const { gravarJson, lerJson } = require('../arquivos');

// `arq(nome)`: a file of the data folder; `canvas`: the canvas's thread,
// which counts a window a device opens in its share.
function rotasDoCatalogo(arq, canvas, stream) {
  let mosaico = lerJson(arq('mosaico.json'), null, { aceitar: ehObjeto, guardar: true });

  // The catalogue is the browser, which every device can open (it has no
  // address: the device asks the user for one), and whatever the user puts
  // in catalogo.json (a list of items with a text `id`; one of the same id
  // replaces the built-in one).
  const PROPRIOS = [{ id: 'navegador', nome: 'Navegador' }];
  const catalogo = () => {
    const lido = lerJson(arq('catalogo.json'), []);
    const doUsuario = (Array.isArray(lido) ? lido : []).filter((i) => ehObjeto(i) && typeof i.id === 'string' && i.id);
    return [...PROPRIOS.filter((p) => !doUsuario.some((i) => i.id === p.id)), ...doUsuario];
  };

  // Where a window /abrir opens without a place goes: down and to the right
  // of the last one, 30 px a step from 40,40, starting over after eight, so
  // that windows another device opens one after another do not hide each other.
  let cascata = 0;
  const proximoNaCascata = () => {
    const passo = 40 + cascata * 30;
    cascata = (cascata + 1) % 8;
    return passo;
  };

  return [
    {
      metodo: 'GET', caminho: '/catalogo',
      fazer: () => {
        const itens = catalogo();
        return {
          itens,
          outros: itens.map((i) => i.id).filter((id) => id !== 'loja'),
          mosaico: mosaico || { blocos: [], mudou: 0 },
        };
      },
    },
    {
      // Every push is an edit: the version rises by one and the pushed mosaic
      // replaces the stored one (the most recent edit wins).
      metodo: 'PUT', caminho: '/mosaico', limite: 4 * MIB,
      fazer: ({ corpo }) => {
        if (corpo.blocos !== undefined && !Array.isArray(corpo.blocos)) falha(400, 'campo blocos');
        const anterior = mosaico ? Number(mosaico.mudou) || 0 : 0;
        const novo = { ...corpo, blocos: corpo.blocos || [], mudou: anterior + 1 };
        gravarJson(arq('mosaico.json'), novo);
        mosaico = novo;
        return { mosaico: novo };
      },
    },
    {
      // The hub makes the window description and announces it; the devices
      // showing that viewport create it and save it with their layout. It
      // goes where the asking device says (the panel: the next place of its
      // cascade of new windows): the hub sees no camera to place it by.
      // Without a place, the next place of the hub's own cascade.
      metodo: 'POST', caminho: '/abrir',
      fazer: async ({ corpo, quem }) => {
        const id = exigirTexto(corpo, 'id');
        const x = opcional(corpo, 'x', exigirNumero);
        const y = opcional(corpo, 'y', exigirNumero);
        const item = catalogo().find((i) => i.id === id);
        if (!item) return { ok: false, err: `item nao encontrado: ${id}` };
        const url = typeof corpo.url === 'string' && corpo.url ? corpo.url
          : typeof item.url === 'string' ? item.url : '';
        if (!url) return { ok: false, pedirUrl: true };
        const passo = x === undefined || y === undefined ? proximoNaCascata() : 0;
        const janela = {
          id: novoId('w-'),
          t: typeof corpo.t === 'string' && corpo.t ? corpo.t : String(item.nome || item.id),
          u: url,
          x: x === undefined ? passo : x,
          y: y === undefined ? passo : y,
          w: 740,
          h: 580,
          s: 'comum',
        };
        const page = typeof corpo.page === 'string' ? corpo.page : '';
        await canvas.pedir('janela', { wid: janela.id, page, bytes: Buffer.byteLength(JSON.stringify(janela)), reabrir: false }, quem);
        stream.anunciar({ t: 'win-add', id: janela.id, page, dev: corpo.dev, window: janela }, quem);
        return { ok: true, id: janela.id };
      },
    },
  ];
}

module.exports = { rotasDoCatalogo };
