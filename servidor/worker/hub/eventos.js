'use strict';
// The event stream (GET /events): every event the hub relays or makes, kept
// in a bounded backlog and written to each reader at the pace it reads.

const crypto = require('node:crypto');
const { MIB, SEM_SCRIPT, resumo, ehPainel } = require('./base');

// Every event carries an id ("<epoch>-<n>", the epoch telling this run of the
// hub from others) and stays in a backlog for a while, so that a client that
// lost its stream asks with Last-Event-ID for what it missed. The backlog is
// bounded by count and by bytes; past either bound the device that holds the
// most of it (events, or bytes) loses its oldest event: a device posting
// large notes fills its own share and cannot push a quieter device's events
// out. A client whose next event is no longer held gets a "resync" event in
// its place (with the id of the last one lost) and reads the hub's state again:
// once for a run of losses, since one reading of the state covers them all;
// told, it skips to the next held event, and only a loss after it has caught
// up with the newest event tells it again.
const MAX_ATRASO_EVENTOS = 4096;
const MAX_ATRASO_BYTES = 32 * MIB;
// Each client is written from the backlog at the pace it reads: no more than
// this waits in its connection at once, and a larger event goes in pieces of
// PEDACO_STREAM as the connection drains, so a slow reader costs the hub a
// place in the backlog and at most MAX_FILA_STREAM + PEDACO_STREAM bytes of
// its own, whatever the size of the events. The pieces are views of the
// backlog's copy, not copies: while the backlog holds the event they cost
// nothing more. A reader still part way through a large event when the
// backlog lets it go, or with pieces of it still waiting in its connection,
// is too far behind: its connection is cut (holding the event for it would
// be memory of its own, as large as the event), and coming back with
// Last-Event-ID it is told to read the state again.
const MAX_FILA_STREAM = 256 * 1024;
const PEDACO_STREAM = 64 * 1024;
// Streams one device holds at once, with the devices it paired. A new one
// past that replaces the group's oldest, rather than being refused: a device
// whose network changed leaves streams behind that the hub takes for open
// until TCP gives up on them, minutes later, and it must get its new one at
// once; a device opening streams in a loop only closes its own. The owner's
// streams have no such bound: the owner must always get in, and its
// connections are bounded by the connection caps (see Porteiro).
const MAX_STREAMS_POR_APARELHO = 8;

// Cuts a connection with a reset: what still waits in it for a reader that
// is not to get it is dropped at once, in the system's buffers too.
function cortarJa(socket) {
  if (!socket || socket.destroyed) return;
  try { socket.resetAndDestroy(); } catch { socket.destroy(); }
}

// An event as the devices get it. Who sent it is the hub's word, never the
// sender's: `de` is the token's identity, whatever the body said (an event of
// the hub's own carries none), and of a move or a pointer whether it is a
// panel's (the hub's own token, or a device the owner paired as one): a
// panel's move moves the windows of the others, and a panel's pointer is not
// drawn on them.
function eventoDe(ev, quem) {
  const evento = { ...ev };
  delete evento.de;
  delete evento.painel;
  if (quem) evento.de = quem.id;
  if ((evento.t === 'layout' || evento.t === 'cur') && ehPainel(quem)) evento.painel = true;
  return evento;
}

class Stream {
  constructor(intervaloMs) {
    this.clientes = new Set();
    this.grupos = new Map(); // raiz of the token that opened it -> its clients, oldest first
    this.epoca = Date.now().toString(36) + crypto.randomBytes(3).toString('hex');
    this.seq = 0; // the last event's number
    this.eventos = []; // the backlog, oldest first: {seq, dono, texto (bytes)}
    this.donos = new Map(); // dono -> {n, bytes} of what it holds there
    this.bytes = 0;
    this.timer = setInterval(() => this.pingar(), intervaloMs);
    this.timer.unref();
  }

  // The number after which a client that asks with `ultimo` resumes; null
  // when it names another run of the hub or an event that never was.
  retomada(ultimo) {
    const m = typeof ultimo === 'string' ? /^([0-9a-z]+)-(0|[1-9][0-9]{0,15})$/.exec(ultimo.trim()) : null;
    if (!m || m[1] !== this.epoca || Number(m[2]) > this.seq) return null;
    return Number(m[2]);
  }

  // `quem`: the token that opened it, so that revoking it, or the device
  // opening too many, closes it.
  abrir(req, res, quem) {
    req.socket.setKeepAlive(true, 30000);
    req.socket.setNoDelay(true);
    res.writeHead(200, {
      'content-type': 'text/event-stream; charset=utf-8',
      'cache-control': 'no-cache',
      'x-accel-buffering': 'no',
      ...SEM_SCRIPT,
    });
    res.write(': conectado\n\n');
    const pedido = req.headers['last-event-id'];
    const desde = pedido === undefined ? this.seq : this.retomada(pedido);
    // `evento` and `pos`: the event being written in pieces, and how much of
    // it is out; `pendentes`: large event -> its pieces not yet taken by the system.
    const c = { res, quem, seq: desde, avisado: false, evento: null, pos: 0, pendentes: new Map() };
    // An id of another run of the hub: all this one holds is news to the
    // client, and what came before is lost.
    if (desde === null) this.avisarPerda(c, this.eventos.length ? this.eventos[0].seq - 1 : this.seq);
    this.clientes.add(c);
    let grupo = this.grupos.get(quem.raiz);
    if (!grupo) this.grupos.set(quem.raiz, grupo = new Set());
    grupo.add(c);
    const fechar = () => this.esquecer(c);
    res.on('close', fechar);
    res.on('error', fechar);
    res.on('drain', () => this.bombear(c));
    if (quem.raiz !== 'local' && grupo.size > MAX_STREAMS_POR_APARELHO) {
      resumo.recusa('streams');
      this.derrubar(grupo.values().next().value);
    }
    this.bombear(c);
  }

  esquecer(c) {
    this.clientes.delete(c);
    const grupo = this.grupos.get(c.quem.raiz);
    if (grupo && grupo.delete(c) && grupo.size === 0) this.grupos.delete(c.quem.raiz);
  }

  // Ends a client's stream now, whatever it has not read yet.
  derrubar(c) {
    this.esquecer(c);
    c.evento = null;
    c.pendentes.clear();
    cortarJa(c.res.socket);
    if (!c.res.destroyed) c.res.destroy();
  }

  // Closes every stream opened by one of the device ids `ids`.
  fecharDe(ids) {
    for (const c of this.clientes) if (ids.has(c.quem.id)) this.derrubar(c);
  }

  avisarPerda(c, ate) {
    resumo.erro('stream atrasado: eventos perdidos, aparelho avisado');
    c.res.write(`id: ${this.epoca}-${ate}\ndata: {"t":"resync"}\n\n`);
    c.seq = ate;
    c.avisado = true;
  }

  // `quem` is the device that caused it (none for the hub's own).
  anunciar(ev, quem) {
    this.publicar(JSON.stringify(eventoDe(ev, quem)), quem);
  }

  // An event already made (eventoDe) and written as JSON text, one per
  // "data:" line: JSON text never holds a raw line break.
  publicar(json, quem) {
    const seq = ++this.seq;
    const cabeca = `id: ${this.epoca}-${seq}\ndata: `;
    // Memory of its own, never a slice of node's shared pool: a connection
    // still sending it after the backlog let it go holds its bytes, no more.
    // Written in its three parts: joined first, an 8 MB note would be copied once more.
    const texto = Buffer.allocUnsafeSlow(cabeca.length + Buffer.byteLength(json) + 2);
    const fim = texto.write(cabeca) + texto.write(json, cabeca.length);
    texto.write('\n\n', fim);
    // A device's share covers what the devices it paired send too.
    const dono = quem && typeof quem.raiz === 'string' ? quem.raiz : '';
    const d = this.donos.get(dono) || { n: 0, bytes: 0 };
    this.donos.set(dono, d);
    this.eventos.push({ seq, dono, texto });
    d.n++;
    d.bytes += texto.length;
    this.bytes += texto.length;
    while (this.eventos.length > MAX_ATRASO_EVENTOS) this.tirarDe(this.maior('n'));
    while (this.bytes > MAX_ATRASO_BYTES) this.tirarDe(this.maior('bytes'));
    for (const c of this.clientes) this.bombear(c);
  }

  maior(campo) {
    let achado = null;
    for (const [dono, d] of this.donos) if (!achado || d[campo] > this.donos.get(achado)[campo]) achado = dono;
    return achado;
  }

  // The oldest event of `dono` leaves the backlog, and the readers still part way through it are cut.
  tirarDe(dono) {
    const i = this.eventos.findIndex((e) => e.dono === dono);
    const [e] = this.eventos.splice(i, 1);
    const d = this.donos.get(dono);
    d.n--;
    d.bytes -= e.texto.length;
    this.bytes -= e.texto.length;
    if (d.n === 0) this.donos.delete(dono);
    if (e.texto.length <= PEDACO_STREAM) return;
    for (const c of this.clientes) {
      if (c.evento !== e && !c.pendentes.has(e)) continue;
      resumo.erro('stream atrasado demais: conexao cortada');
      this.derrubar(c);
    }
  }

  // The position of the first held event after number `seq`.
  depoisDe(seq) {
    let [a, b] = [0, this.eventos.length];
    while (a < b) {
      const m = (a + b) >> 1;
      if (this.eventos[m].seq <= seq) a = m + 1;
      else b = m;
    }
    return a;
  }

  // Writes client `c` what it has not had yet, while its connection takes it.
  bombear(c) {
    if (c.res.destroyed) return;
    try {
      while (c.res.writableLength < MAX_FILA_STREAM) {
        if (c.evento) {
          const e = c.evento;
          const fim = Math.min(e.texto.length, c.pos + PEDACO_STREAM);
          c.pendentes.set(e, (c.pendentes.get(e) || 0) + 1);
          c.res.write(e.texto.subarray(c.pos, fim), () => {
            const n = c.pendentes.get(e) - 1;
            if (n > 0) c.pendentes.set(e, n);
            else c.pendentes.delete(e);
          });
          c.pos = fim;
          if (fim === e.texto.length) {
            c.seq = e.seq;
            c.evento = null;
          }
          continue;
        }
        if (c.seq >= this.seq) break;
        const e = this.eventos[this.depoisDe(c.seq)];
        if (!e || e.seq !== c.seq + 1) {
          const ate = e ? e.seq - 1 : this.seq;
          if (c.avisado) c.seq = ate;
          else this.avisarPerda(c, ate);
          continue;
        }
        if (e.texto.length > PEDACO_STREAM) {
          c.evento = e;
          c.pos = 0;
        } else {
          c.res.write(e.texto);
          c.seq = e.seq;
        }
      }
    } catch {
      this.derrubar(c);
      return;
    }
    if (c.seq === this.seq) c.avisado = false;
  }

  // Keep-alive comments, for clients that are not busy reading anyway (and
  // never inside an event written in pieces).
  pingar() {
    for (const c of this.clientes) {
      if (c.evento || c.res.writableLength > 0) continue;
      try { c.res.write(': ping\n\n'); } catch { this.derrubar(c); }
    }
  }

  encerrar() {
    clearInterval(this.timer);
    for (const c of this.clientes) c.res.end();
    this.clientes.clear();
    this.grupos.clear();
  }
}

module.exports = { Stream, cortarJa, eventoDe };
