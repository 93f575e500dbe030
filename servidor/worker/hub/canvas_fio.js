'use strict';
// The thread of the stored canvas (canvas.js), with the closes and the
// devices' shares it alone writes: one request at a time, each answered
// with the canvas's version after it.

const path = require('node:path');
const { workerData } = require('node:worker_threads');
const { servirFio, bytesDe } = require('./fio');
const regras = require('./regras');

// A buffer the main thread can take without a copy: memory of its own.
function proprio(texto) {
  const b = Buffer.allocUnsafeSlow(Buffer.byteLength(texto));
  b.write(texto);
  return b;
}

servirFio(async () => {
  try {
    await regras.carregar();
  } catch (e) {
    throw new Error(`nao carreguei a regra de fusao do layout: ${e.message}`);
  }
  const { Fechados } = require('./fechados');
  const { CotaJanelas } = require('./cotas');
  const { Canvas } = require('./canvas');
  const { pasta } = workerData;
  const fechados = new Fechados(path.join(pasta, 'fechados.json'));
  const cotas = new CotaJanelas(path.join(pasta, 'cotas.json'));
  const canvas = new Canvas(pasta, { fechados, cotas });
  return {
    versao: () => canvas.versao,
    ops: {
      ler: (d) => proprio(JSON.stringify(canvas.servido(d && d.desde))),
      salvar: (d, quem) => canvas.salvar(bytesDe(d.bruto), quem),
      nota: (d, quem) => canvas.nota(bytesDe(d.bruto), quem),
      fechar: (d, quem) => canvas.fechar(d, quem),
      abas: (d, quem) => canvas.abas(d, quem),
      janela: (d, quem) => canvas.janela(d, quem),
      viewport: (d, quem) => canvas.viewport(d, quem),
    },
  };
});
