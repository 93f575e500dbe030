'use strict';
// The thread that reads the pictures devices send (a photo, a window's
// screenshot): their bodies of up to tens of MiB are parsed, decoded and
// checked here, while the main thread goes on answering. It keeps nothing;
// what a picture takes of a share, and its file, are the main thread's.

const { servirFio, bytesDe } = require('./fio');
const { exigirNumero, exigirTexto } = require('./base');
const { lerCorpoJson } = require('./arquivos');
const { lerDataUrl, exigirImagem } = require('./imagens');
const regras = require('./regras');

servirFio(async () => {
  await regras.carregar();
  return {
    ops: {
      // A photo's place and its picture's bytes, type and decoded pixels.
      foto: (d) => {
        const corpo = lerCorpoJson(bytesDe(d.bruto));
        const page = exigirTexto(corpo, 'page', { vazio: true });
        const lugar = {
          x: exigirNumero(corpo, 'x', 0),
          y: exigirNumero(corpo, 'y', 0),
          w: exigirNumero(corpo, 'w', 320),
          h: exigirNumero(corpo, 'h', 240),
        };
        const { bytes } = lerDataUrl(corpo.img);
        const { tipo, dim } = exigirImagem(bytes);
        return { page, ...lugar, tipo, px: dim.w * dim.h, bytes };
      },
      // A screenshot as its file holds it: `de` first, for the start to read
      // whose it is from the file's first bytes.
      captura: (d) => {
        const corpo = lerCorpoJson(bytesDe(d.bruto));
        const page = exigirTexto(corpo, 'page', { vazio: true });
        const wid = exigirTexto(corpo, 'wid');
        exigirImagem(lerDataUrl(corpo.img).bytes);
        const url = typeof corpo.url === 'string' ? corpo.url : '';
        const texto = JSON.stringify({ de: d.de, page, wid, url, img: corpo.img, em: Date.now() });
        return { page, wid, bytes: Buffer.from(texto) };
      },
    },
  };
});
