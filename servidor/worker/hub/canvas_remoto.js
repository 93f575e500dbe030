'use strict';
// The main thread's side of the canvas's thread (canvas_fio.js), which keeps
// the canvas, the closes and the devices' shares of it. The canvas as
// served is kept here, as JSON bytes, until it changes.

const { Fio, bytesDe } = require('./fio');

class CanvasRemoto extends Fio {
  constructor(pasta) {
    super('canvas_fio.js', { pasta });
    this.servido = null; // {versao, bytes}
    this.lendo = null;
  }

  // The canvas as served, JSON bytes; read from the thread only once it
  // changed. `desde`: only what changed after that number (never kept).
  async ler(quem, desde) {
    if (desde !== undefined) return bytesDe(await this.pedir('ler', { desde }, quem));
    if (this.servido && this.servido.versao === this.versao) return this.servido.bytes;
    if (!this.lendo) {
      this.lendo = this.pedir('ler', null, quem).then((u8) => {
        const bytes = bytesDe(u8);
        this.servido = { versao: this.versao, bytes };
        return bytes;
      }).finally(() => { this.lendo = null; });
    }
    return this.lendo;
  }
}

module.exports = { CanvasRemoto };
