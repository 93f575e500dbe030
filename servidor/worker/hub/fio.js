'use strict';
// The main thread's side of a thread of the hub's (the canvas's, the
// pictures'): requests go to it one at a time, the owner's (the hub's own
// token and the panels) before the devices', so that a device's large
// request delays the owner's by one at most. Every request is answered
// exactly once: by the thread, or with 503 when the thread falls (it is then
// started again, after a pause that grows while it keeps falling).
//
// The thread's side (servirFio) answers {id, op, dados, quem} with
// {id, ok, versao} or {id, erro: {status, texto}, versao}; it says
// {pronto, versao} once it is ready, or {falhou: text}.

const path = require('node:path');
const { Worker, parentPort } = require('node:worker_threads');
const { log, resumo, ehPainel, ErroHttp } = require('./base');

const PAUSA_MIN_MS = 200;
const PAUSA_MAX_MS = 30 * 1000;

// What a thread needs of a token: who it is, never the token's record.
const simples = (quem) => (quem ? { id: quem.id, nome: quem.nome, raiz: quem.raiz, painel: quem.painel === true } : null);

// The bytes of a buffer handed to a thread without a copy when they are all
// of its memory (a body of more than a few kB), else copied.
const transferir = (b) => (b.byteOffset === 0 && b.byteLength === b.buffer.byteLength ? [b.buffer] : []);

// A buffer of the bytes a thread was given (a Uint8Array, after the transfer).
const bytesDe = (u8) => Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength);

class Fio {
  // `arquivo`: the thread's script, beside this one; `dados`: its workerData.
  constructor(arquivo, dados) {
    this.arquivo = path.join(__dirname, arquivo);
    this.dados = dados;
    this.filas = [[], []]; // the owner's, the devices'
    this.emCurso = null;
    this.seq = 0;
    this.versao = -1; // the thread's version after its last answer
    this.fio = null;
    this.pronto = false;
    this.parando = false;
    this.pausa = PAUSA_MIN_MS;
  }

  // Resolves once the thread is ready; rejects when it cannot start.
  iniciar() {
    return new Promise((resolver, rejeitar) => {
      const fio = new Worker(this.arquivo, { workerData: this.dados });
      this.fio = fio;
      let comecou = false;
      fio.on('message', (m) => {
        if (m.pronto) {
          comecou = true;
          this.pronto = true;
          this.versao = m.versao;
          resolver();
          this.proximo();
        } else if (m.falhou) {
          rejeitar(new Error(m.falhou));
        } else {
          this.respondido(m);
        }
      });
      fio.on('error', (e) => log(`${path.basename(this.arquivo)} parou:`, e && e.message));
      fio.on('exit', (codigo) => {
        this.pronto = false;
        if (this.emCurso) {
          this.emCurso.rejeitar(new ErroHttp(503, 'o hub reinicia uma parte sua; tente de novo'));
          this.emCurso = null;
        }
        if (!comecou) {
          rejeitar(new Error(`${path.basename(this.arquivo)} parou ao iniciar (${codigo})`));
          return;
        }
        if (this.parando) return;
        log(`${path.basename(this.arquivo)} parou (${codigo}); de novo em ${this.pausa} ms`);
        const pausa = this.pausa;
        this.pausa = Math.min(PAUSA_MAX_MS, this.pausa * 2);
        setTimeout(() => this.iniciar().then(() => { this.pausa = PAUSA_MIN_MS; }, (e) => log(e.message)), pausa).unref();
      });
    });
  }

  parar() {
    this.parando = true;
    if (this.fio) this.fio.terminate();
  }

  // Runs `op` for `quem`; resolves with its answer, or rejects with the
  // ErroHttp the thread gave.
  pedir(op, dados, quem, transferencias = []) {
    return new Promise((resolver, rejeitar) => {
      const fila = !quem || ehPainel(quem) ? this.filas[0] : this.filas[1];
      fila.push({ op, dados, quem: simples(quem), transferencias, resolver, rejeitar });
      this.proximo();
    });
  }

  // A request whose body's bytes go to the thread as they came.
  comCorpo(op, bruto, quem, dados = {}) {
    return this.pedir(op, { ...dados, bruto }, quem, transferir(bruto));
  }

  proximo() {
    if (this.emCurso || !this.pronto) return;
    const p = this.filas[0].shift() || this.filas[1].shift();
    if (!p) return;
    this.emCurso = p;
    p.id = ++this.seq;
    this.fio.postMessage({ id: p.id, op: p.op, dados: p.dados, quem: p.quem }, p.transferencias);
    p.dados = null;
  }

  respondido(m) {
    const p = this.emCurso;
    if (!p || m.id !== p.id) return;
    this.emCurso = null;
    this.versao = m.versao;
    if (m.erro) p.rejeitar(new ErroHttp(m.erro.status, m.erro.texto));
    else p.resolver(m.ok);
    this.proximo();
  }
}

// The thread's side: `preparar()` (may be async) gives the operations by
// name, and the version after each (a function, or none).
async function servirFio(preparar) {
  let ops;
  let versao = () => 0;
  try {
    ({ ops, versao = versao } = await preparar());
  } catch (e) {
    parentPort.postMessage({ falhou: e.code || e.message });
    return;
  }
  parentPort.on('message', ({ id, op, dados, quem }) => {
    let resposta;
    let transferencias = [];
    try {
      resposta = { id, ok: ops[op](dados, quem) };
      if (Buffer.isBuffer(resposta.ok)) transferencias = transferir(resposta.ok);
      else if (resposta.ok && Buffer.isBuffer(resposta.ok.bytes)) transferencias = transferir(resposta.ok.bytes);
    } catch (e) {
      if (e instanceof ErroHttp) resposta = { id, erro: { status: e.status, texto: e.message } };
      else {
        resumo.erro(`falha interna (${op}):`, e && e.message);
        resposta = { id, erro: { status: 500, texto: 'falha interna' } };
      }
    }
    resposta.versao = versao();
    parentPort.postMessage(resposta, transferencias);
  });
  parentPort.postMessage({ pronto: true, versao: versao() });
}

module.exports = { Fio, servirFio, bytesDe, transferir };
