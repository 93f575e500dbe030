'use strict';
// The thread of the stored canvas (canvas.js), with the closes and the
// devices' shares it alone writes. It takes one request at a time from the
// main thread ({id, op, dados, quem}) and answers each exactly once, with
// the canvas's version after it: {id, ok} or {id, erro: {status, texto}}.

const path = require('node:path');
const { parentPort, workerData } = require('node:worker_threads');
const { ErroHttp, resumo } = require('./base');
const regras = require('./regras');

// A buffer the main thread can take without a copy: memory of its own.
function proprio(texto) {
  const b = Buffer.allocUnsafeSlow(Buffer.byteLength(texto));
  b.write(texto);
  return b;
}

const bytesDe = (u8) => Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength);

regras.carregar().then(() => {
  const { Fechados } = require('./fechados');
  const { CotaJanelas } = require('./cotas');
  const { Canvas } = require('./canvas');
  const { pasta } = workerData;
  const fechados = new Fechados(path.join(pasta, 'fechados.json'));
  const cotas = new CotaJanelas(path.join(pasta, 'cotas.json'));
  const canvas = new Canvas(pasta, { fechados, cotas });
  const ops = {
    ler: () => proprio(JSON.stringify(canvas.servido())),
    salvar: (d, quem) => canvas.salvar(bytesDe(d.bruto), quem),
    nota: (d, quem) => canvas.nota(bytesDe(d.bruto), quem),
    fechar: (d, quem) => canvas.fechar(d, quem),
    abas: (d, quem) => canvas.abas(d, quem),
    janela: (d, quem) => canvas.janela(d, quem),
    viewport: (d, quem) => canvas.viewport(d, quem),
  };
  parentPort.on('message', ({ id, op, dados, quem }) => {
    let resposta;
    try {
      resposta = { id, ok: ops[op](dados, quem) };
    } catch (e) {
      if (e instanceof ErroHttp) resposta = { id, erro: { status: e.status, texto: e.message } };
      else {
        resumo.erro(`falha interna no canvas (${op}):`, e && e.message);
        resposta = { id, erro: { status: 500, texto: 'falha interna' } };
      }
    }
    resposta.versao = canvas.versao;
    parentPort.postMessage(resposta, Buffer.isBuffer(resposta.ok) ? [resposta.ok.buffer] : []);
  });
  parentPort.postMessage({ pronto: true, versao: canvas.versao });
}, (e) => {
  parentPort.postMessage({ falhou: `nao carreguei a regra de fusao do layout: ${e.message}` });
}).catch((e) => {
  parentPort.postMessage({ falhou: e.code || e.message });
});
