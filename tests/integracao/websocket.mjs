// A small WebSocket client for the DevTools connection of the tests: text
// messages both ways, pings answered, fragments joined. Our own, so the tests
// run on every node from 18 on without flags (the built-in client is newer).
import crypto from 'node:crypto';
import http from 'node:http';

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

export class ClienteWs {
  constructor(url) {
    this.onopen = null;
    this.onerror = null;
    this.onmessage = null;
    this.onclose = null;
    this.socket = null;
    this.buffer = Buffer.alloc(0);
    this.partes = [];
    const chave = crypto.randomBytes(16).toString('base64');
    const req = http.get(url.replace(/^ws:/, 'http:'), {
      headers: {
        Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': chave,
      },
    });
    req.on('upgrade', (res, socket, inicio) => {
      const aceito = crypto.createHash('sha1').update(chave + GUID).digest('base64');
      if (res.headers['sec-websocket-accept'] !== aceito) {
        socket.destroy();
        this.falhar(new Error('websocket: aceite invalido'));
        return;
      }
      this.socket = socket;
      socket.setNoDelay(true);
      socket.on('data', (d) => this.receber(d));
      socket.on('close', () => this.onclose?.());
      socket.on('error', (e) => this.falhar(e));
      this.onopen?.();
      if (inicio.length) this.receber(inicio);
    });
    req.on('response', (res) => { res.resume(); this.falhar(new Error('websocket: status ' + res.statusCode)); });
    req.on('error', (e) => this.falhar(e));
  }

  falhar(e) {
    const f = this.onerror;
    this.onerror = null;
    f?.(e);
  }

  send(texto) { this.enviar(1, Buffer.from(texto, 'utf8')); }

  close() {
    if (!this.socket || this.socket.destroyed) return;
    this.enviar(8, Buffer.alloc(0));
    this.socket.end();
  }

  // A client's frames are always masked.
  enviar(opcode, dados) {
    if (!this.socket || this.socket.destroyed) return;
    const n = dados.length;
    const cabeca = n < 126 ? Buffer.alloc(2) : n < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
    cabeca[0] = 0x80 | opcode;
    if (n < 126) cabeca[1] = 0x80 | n;
    else if (n < 65536) { cabeca[1] = 0x80 | 126; cabeca.writeUInt16BE(n, 2); }
    else { cabeca[1] = 0x80 | 127; cabeca.writeBigUInt64BE(BigInt(n), 2); }
    const mascara = crypto.randomBytes(4);
    const corpo = Buffer.alloc(n);
    for (let i = 0; i < n; i++) corpo[i] = dados[i] ^ mascara[i & 3];
    this.socket.write(Buffer.concat([cabeca, mascara, corpo]));
  }

  receber(d) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, d]) : d;
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      let n = b[1] & 0x7f;
      let p = 2;
      if (n === 126) {
        if (b.length < 4) return;
        n = b.readUInt16BE(2);
        p = 4;
      } else if (n === 127) {
        if (b.length < 10) return;
        n = Number(b.readBigUInt64BE(2));
        p = 10;
      }
      const mascarado = (b[1] & 0x80) !== 0;
      const mascara = mascarado ? b.subarray(p, p + 4) : null;
      if (mascarado) p += 4;
      if (b.length < p + n) return;
      let dados = b.subarray(p, p + n);
      if (mascara) dados = Buffer.from(dados.map((v, i) => v ^ mascara[i & 3]));
      this.buffer = b.subarray(p + n);
      this.quadro(b[0] & 0x80, b[0] & 0x0f, dados);
    }
  }

  quadro(fim, opcode, dados) {
    if (opcode === 9) return this.enviar(10, dados);
    if (opcode === 8) return this.close();
    if (opcode !== 0 && opcode !== 1 && opcode !== 2) return;  // pong, reserved
    this.partes.push(Buffer.from(dados));
    if (!fim) return;
    const texto = Buffer.concat(this.partes).toString('utf8');
    this.partes = [];
    this.onmessage?.({ data: texto });
  }
}
