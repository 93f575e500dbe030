'use strict';
// The main thread's side of the canvas's thread (canvas_fio.js): requests go
// to it one at a time, the owner's (the hub's own token and the panels)
// before the devices', so that a device's large save delays the owner's by
// one at most. The canvas as served is kept, as JSON bytes, until it changes.

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { log, ehPainel, ErroHttp } = require('./base');

const PAUSA_MIN_MS = 200;
const PAUSA_MAX_MS = 30 * 1000;

// What the thread needs of a token: who it is, never the token's record.
const simples = (quem) => (quem ? { id: quem.id, nome: quem.nome, raiz: quem.raiz, painel: quem.painel === true } : null);

// The bytes of a buffer handed to the thread without a copy when they are
// all of its memory (a body of more than a few kB), else copied.
const transferir = (b) => (b.byteOffset === 0 && b.byteLength === b.buffer.byteLength ? [b.buffer] : []);

class CanvasRemoto {
  constructor(pasta) {
    this.pasta = pasta;
    this.filas = [[], []]; // the owner's, the devices'
    this.emCurso = null;
    this.seq = 0;
    this.versao = -1; // the canvas's version after the last answer
    this.servido = null; // {versao, bytes}
    this.lendo = null;
    this.fio = null;
    this.pronto = false;
    this.parando = false;
    this.pausa = PAUSA_MIN_MS;
  }

  // Resolves once the canvas is read from disk; rejects when it cannot be.
  iniciar() {
    return new Promise((resolver, rejeitar) => {
      const fio = new Worker(path.join(__dirname, 'canvas_fio.js'), { workerData: { pasta: this.pasta } });
      this.fio = fio;
      let comecou = false;
      fio.on('message', (m) => {
        if (m.pronto) {
          comecou = true;
          this.pronto = true;
          this.versao = m.versao;
          this.servido = null;
          resolver();
          this.proximo();
        } else if (m.falhou) {
          rejeitar(new Error(m.falhou));
        } else {
          this.respondido(m);
        }
      });
      fio.on('error', (e) => log('o canvas parou:', e && e.message));
      fio.on('exit', (codigo) => {
        this.pronto = false;
        if (this.emCurso) {
          this.emCurso.rejeitar(new ErroHttp(503, 'o canvas do hub reinicia; tente de novo'));
          this.emCurso = null;
        }
        if (!comecou) {
          rejeitar(new Error(`o canvas parou ao iniciar (${codigo})`));
          return;
        }
        if (this.parando) return;
        // Read again from disk after a pause, longer each time it falls again.
        log(`o canvas parou (${codigo}); lido de novo em ${this.pausa} ms`);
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

  // Runs `op` on the canvas for `quem`; resolves with its answer, or rejects
  // with the ErroHttp the canvas gave.
  pedir(op, dados, quem, transferencias = []) {
    if (!this.pronto && !this.fio) return Promise.reject(new ErroHttp(503, 'o canvas do hub nao esta pronto'));
    return new Promise((resolver, rejeitar) => {
      const fila = !quem || ehPainel(quem) ? this.filas[0] : this.filas[1];
      fila.push({ op, dados, quem: simples(quem), transferencias, resolver, rejeitar });
      this.proximo();
    });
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

  // A save, a note: the body's bytes go to the thread as they came.
  comCorpo(op, bruto, quem) {
    return this.pedir(op, { bruto }, quem, transferir(bruto));
  }

  // The canvas as served, JSON bytes; read from the thread only once it changed.
  async ler(quem) {
    if (this.servido && this.servido.versao === this.versao) return this.servido.bytes;
    if (!this.lendo) {
      this.lendo = this.pedir('ler', null, quem).then((u8) => {
        const bytes = Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength);
        this.servido = { versao: this.versao, bytes };
        return bytes;
      }).finally(() => { this.lendo = null; });
    }
    return this.lendo;
  }
}

module.exports = { CanvasRemoto };
