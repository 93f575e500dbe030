'use strict';
// The HTTP server: the caps on connections, the relay limit per device, a
// request's body read within its limit, refusals that never read a body,
// and a request taken to its route.

const http = require('node:http');
const { performance } = require('node:perf_hooks');
const { MIB, SEM_SCRIPT, resumo, ehPainel, ErroHttp, falha } = require('./base');
const { lerCorpoJson } = require('./arquivos');

const LIMITE_PADRAO = 1 << 20; // JSON bodies, unless a route says otherwise
// An over-limit body of undeclared length (chunked) is still read (and
// dropped) up to this much, so that a client still sending it reads the 413
// instead of a reset connection.
const MAX_DESCARTE = 64 * MIB;
// A request whose body the hub does not read keeps its connection, unread,
// this long after the answer (see naoLer).
const ESPERA_FECHAR_MS = 2000;
// A device's bytes a second, and at once, for each request a second and at
// once it may send: 8 MiB a second and 64 MiB at once by default.
const BYTES_POR_PEDIDO = 160 * 1024;
const BYTES_RAJADA_POR_PEDIDO = 128 * 1024;

// Method and path of a request as the log shows them: no query (it may hold a
// pairing code), no control characters, bounded.
function pedidoParaLog(req) {
  const caminho = (req.url || '').split('?')[0];
  return `${req.method} ${caminho.slice(0, 120).replace(/[^\x21-\x7e]/g, '?')}`;
}

// Cuts the connections that hold the hub without using it: one that has not
// sent a request's headers within the header limit (counted from its
// opening, or from the end of its last answer), a request whose body is not
// in within the body limit, and connections past the caps. A connection
// counts as anonymous until it shows a valid token, and then as that token's
// device (with the devices it paired: one group, as for the relay bucket)
// or as the owner's. Past the cap of anonymous connections the oldest
// anonymous one goes. Past its own cap, a device loses one of its own, and
// past the cap of all devices the device holding the most does: its oldest
// connection that is waiting for a request, or its oldest of all when none
// is. Past the cap of all connections (which only the owner's own can
// reach), the oldest anonymous one but the new goes, else one of the device
// holding the most. A connection that showed the owner's token is never cut
// for the caps, and a new connection always gets in while any other may go,
// so the panel is served, and can revoke a device, while other processes and
// devices flood the hub. A request complete with its headers (the event
// stream) is never cut by the limits, however long its answer.
class Porteiro {
  constructor({ maxConexoes, maxAnonimas, maxAparelhos, maxPorAparelho, prazoCabecalhoMs, prazoCorpoMs }) {
    Object.assign(this, { maxConexoes, maxAnonimas, maxAparelhos, maxPorAparelho, prazoCabecalhoMs, prazoCorpoMs });
    // socket -> {emCurso: answers not yet sent, lidos, timer, grupo: raiz of the last token shown, or null}
    this.conexoes = new Map();
    this.anonimas = new Set(); // sockets without a valid token yet, oldest first
    this.grupos = new Map(); // raiz -> its sockets, oldest first
    this.deAparelhos = 0; // sockets in the groups of devices
  }

  entrou(socket) {
    const c = { emCurso: 0, lidos: -1, timer: null, grupo: null };
    this.conexoes.set(socket, c);
    this.anonimas.add(socket);
    socket.once('close', () => this.esquecer(socket));
    // The new connection is the newest anonymous one: pushed out itself
    // only when every other connection is the owner's.
    while (this.anonimas.size > this.maxAnonimas) this.cortar(this.anonimas.values().next().value, 'excesso');
    while (this.conexoes.size > this.maxConexoes) this.cortar(this.quemSai(socket), 'excesso');
    if (this.conexoes.has(socket)) this.esperarCabecalho(socket, c);
  }

  quemSai(nova) {
    for (const s of this.anonimas) if (s !== nova) return s;
    const maior = this.maiorAparelho();
    return maior ? this.maisAntiga(maior) : nova;
  }

  // The sockets of the device that holds the most, or null.
  maiorAparelho() {
    let maior = null;
    for (const [raiz, sockets] of this.grupos) if (raiz !== 'local' && (!maior || sockets.size > maior.size)) maior = sockets;
    return maior;
  }

  // The oldest of `sockets` with no request under way, else the oldest.
  maisAntiga(sockets) {
    for (const s of sockets) if (this.conexoes.get(s).emCurso === 0) return s;
    return sockets.values().next().value;
  }

  // A valid token of the group `raiz` ("local": the owner) was shown on this connection.
  conhecida(socket, raiz) {
    const c = this.conexoes.get(socket);
    if (!c) return;
    this.anonimas.delete(socket);
    if (c.grupo === raiz) return;
    this.sairDoGrupo(socket, c);
    c.grupo = raiz;
    let sockets = this.grupos.get(raiz);
    if (!sockets) this.grupos.set(raiz, sockets = new Set());
    sockets.add(socket);
    if (raiz === 'local') return;
    this.deAparelhos++;
    while (sockets.size > this.maxPorAparelho) this.cortar(this.maisAntiga(sockets), 'excesso');
    while (this.deAparelhos > this.maxAparelhos) this.cortar(this.maisAntiga(this.maiorAparelho()), 'excesso');
  }

  sairDoGrupo(socket, c) {
    const sockets = c.grupo === null ? null : this.grupos.get(c.grupo);
    if (!sockets || !sockets.delete(socket)) return;
    if (c.grupo !== 'local') this.deAparelhos--;
    if (sockets.size === 0) this.grupos.delete(c.grupo);
  }

  pedido(req, res) {
    const socket = req.socket;
    const c = this.conexoes.get(socket);
    if (!c) return;
    c.emCurso++;
    this.esperarCorpo(socket, c, req);
    // The next request's headers are waited for once this answer is sent
    // and this body is in (a body the hub does not read closes the
    // connection instead: see naoLer).
    const depois = () => {
      if (c.emCurso !== 0 || !this.conexoes.has(socket)) return;
      c.lidos = socket.bytesRead;
      this.esperarCabecalho(socket, c);
    };
    res.once('finish', () => {
      c.emCurso--;
      if (req.complete) depois();
      else req.once('end', depois);
    });
  }

  esperarCabecalho(socket, c) {
    clearTimeout(c.timer);
    c.timer = setTimeout(() => {
      c.timer = null;
      if (c.emCurso !== 0) return;
      // A kept-alive connection that sent nothing since its last answer is
      // only idle: it is closed without counting as a refusal.
      if (socket.bytesRead === c.lidos) {
        this.esquecer(socket);
        socket.destroy();
      } else {
        this.cortar(socket, 'prazo');
      }
    }, this.prazoCabecalhoMs);
  }

  esperarCorpo(socket, c, req) {
    clearTimeout(c.timer);
    c.timer = setTimeout(() => {
      c.timer = null;
      if (!req.complete) this.cortar(socket, 'prazo');
    }, this.prazoCorpoMs);
  }

  esquecer(socket) {
    const c = this.conexoes.get(socket);
    if (c) {
      clearTimeout(c.timer);
      this.sairDoGrupo(socket, c);
    }
    this.conexoes.delete(socket);
    this.anonimas.delete(socket);
  }

  cortar(socket, motivo) {
    this.esquecer(socket);
    socket.destroy();
    resumo.recusa(motivo);
  }
}

// What one device may write: a bucket per device (the tokens paired from its
// codes draw on it too) that holds up to `rajada` and refills at `taxa` a
// second: requests, and the bytes of a device's bodies and of the large
// answers it reads (the canvas, screenshots, photos). Writes reach the other
// devices (as events, or in what they read back), so one device flooding
// them would bury everyone else's; and every byte a device sends or reads is
// the hub's only thread's work. A bucket may run into debt by one request's
// bytes (a body larger than what is left still goes, and the device then
// waits): only a device whose bucket is not empty is served. Time comes from
// a monotonic clock: a system clock set back must not empty the buckets.
class Limitador {
  constructor(taxa, rajada) {
    this.taxa = taxa;
    this.rajada = rajada;
    this.baldes = new Map(); // device id -> {fichas, em}
  }

  balde(id) {
    const agora = performance.now();
    let b = this.baldes.get(id);
    if (!b) this.baldes.set(id, b = { fichas: this.rajada, em: agora });
    b.fichas = Math.min(this.rajada, b.fichas + ((agora - b.em) * this.taxa) / 1000);
    b.em = agora;
    return b;
  }

  // 0 when the request may go (and takes its share), else the ms until one may.
  tirar(id) {
    const b = this.balde(id);
    if (b.fichas >= 1) {
      b.fichas -= 1;
      return 0;
    }
    return ((1 - b.fichas) * 1000) / this.taxa;
  }

  // 0 when the bucket is not empty, else the ms until it is not.
  espera(id) {
    const b = this.balde(id);
    return b.fichas > 0 ? 0 : ((1 - b.fichas) * 1000) / this.taxa;
  }

  gastar(id, n) {
    this.balde(id).fichas -= n;
  }
}

// Resolves to the body; rejects with 413 once the whole over-limit body has
// been read and dropped, or at once past MAX_DESCARTE (the connection is then
// cut, as it is closed after every 413), and with 400 when the connection
// ends before the body does. Only a body of undeclared length can turn out
// too big here: a declared one is refused before it is read. A declared body
// goes into memory of its own, of its size, as it arrives: no copy of tens
// of MiB at its end, and a thread can take it whole without one.
function lerCorpo(req, limite) {
  return new Promise((resolver, rejeitar) => {
    const grandeDemais = () => new ErroHttp(413, 'corpo grande demais');
    const declarado = req.headers['transfer-encoding'] === undefined ? Number(req.headers['content-length']) : NaN;
    const inteiro = Number.isSafeInteger(declarado) && declarado > 0 && declarado <= limite ? Buffer.allocUnsafeSlow(declarado) : null;
    let partes = [];
    let tamanho = 0;
    let excedeu = false;
    let acabou = false;
    req.on('data', (pedaco) => {
      if (acabou) return;
      if (inteiro && tamanho + pedaco.length <= inteiro.length) {
        pedaco.copy(inteiro, tamanho);
        tamanho += pedaco.length;
        return;
      }
      tamanho += pedaco.length;
      if (tamanho > MAX_DESCARTE) {
        acabou = true;
        rejeitar(grandeDemais());
        return;
      }
      if (tamanho > limite) { excedeu = true; partes = []; }
      if (!excedeu) partes.push(pedaco);
    });
    req.on('end', () => {
      if (acabou) return;
      acabou = true;
      if (excedeu) rejeitar(grandeDemais());
      else if (inteiro) resolver(tamanho === inteiro.length ? inteiro : inteiro.subarray(0, tamanho));
      else resolver(Buffer.concat(partes));
    });
    const cortado = () => {
      if (acabou) return;
      acabou = true;
      rejeitar(new ErroHttp(400, 'corpo incompleto'));
    };
    req.on('error', cortado);
    req.on('close', cortado);
  });
}

function responderJson(res, status, valor, extras = {}) {
  if (res.headersSent) { res.end(); return; }
  const corpo = JSON.stringify(valor);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(corpo),
    'cache-control': 'no-store',
    ...SEM_SCRIPT,
    ...extras,
  });
  res.end(corpo);
}

function responderBytes(res, status, bytes) {
  if (res.headersSent) { res.end(); return; }
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': bytes.length,
    'cache-control': 'no-store',
    ...SEM_SCRIPT,
  });
  res.end(bytes);
}

// A request whose body the hub will not read: refused before it (a wrong
// path, method, token or origin, a declared size past the route's limit, the
// relay limit), or sent to a route that reads none. Keeping the connection
// would mean reading all of that body to reach the next request, so the
// connection closes after the answer. Not at once when the body is still
// arriving: closing a socket with data unread resets it, and a client still
// sending then fails on its next write before it has read the answer. So,
// once the answer is out, the hub stops reading (what arrives fills the
// socket's buffer and then stalls the sender) and cuts the connection
// ESPERA_FECHAR_MS later. A small body already in closes as usual. Call
// before the answer's headers go out.
function naoLer(req, res) {
  const socket = req.socket;
  res.setHeader('connection', 'close');
  // A request read from (here, nothing is taken) counts as consumed: node
  // then does not drain its body after the answer (a drained body is read
  // at full speed, and pausing the request does not stop that), and what
  // arrives fills the request's buffer and then stops the socket's reading.
  req.read(0);
  res.once('finish', () => {
    if (req.complete) return;
    // node, on "connection: close", has just ended the connection to close
    // it once the end is sent.
    socket.removeListener('finish', socket.destroy);
    const fim = setTimeout(() => socket.destroy(), ESPERA_FECHAR_MS);
    fim.unref();
    socket.once('close', () => clearTimeout(fim));
  });
}

function recusarSemLer(req, res, status, valor, extras = {}) {
  naoLer(req, res);
  responderJson(res, status, valor, extras);
}

// Whether the request brings a body, declared or chunked.
function temCorpo(req) {
  return req.headers['transfer-encoding'] !== undefined || Number(req.headers['content-length']) > 0;
}

// A refusal given before the body: one without a body keeps its connection.
function recusarAntes(req, res, status, valor, extras = {}) {
  if (temCorpo(req)) recusarSemLer(req, res, status, valor, extras);
  else responderJson(res, status, valor, extras);
}

function tokenDoPedido(req) {
  const h = req.headers['x-lumeride-token'];
  if (typeof h === 'string' && h !== '') return { token: h, porCookie: false };
  // Hub pages opened by the panel (the pairing page) carry the token in a cookie.
  const cookie = req.headers.cookie;
  if (typeof cookie === 'string') {
    for (const par of cookie.split(';')) {
      const i = par.indexOf('=');
      if (i > 0 && par.slice(0, i).trim() === 'lumeride_token') {
        return { token: par.slice(i + 1).trim(), porCookie: true };
      }
    }
  }
  return { token: '', porCookie: false };
}

// `rotas`: the route table; `aparelhos`: who holds which token.
function criarServidor(rotas, aparelhos, limites) {
  const porteiro = new Porteiro(limites);
  const limitador = new Limitador(limites.taxaRepasse, limites.rajadaRepasse);
  const limitadorBytes = new Limitador(limites.taxaRepasse * BYTES_POR_PEDIDO, limites.rajadaRepasse * BYTES_RAJADA_POR_PEDIDO);
  // The owner's (the hub's own token and the panels') bytes are its own:
  // only devices draw on a bucket of bytes.
  const deAparelho = (quem) => !!quem && !ehPainel(quem);
  const recusarPorLimite = (req, res, quem, espera) => {
    resumo.recusa(`limite:${quem.raiz}`, pedidoParaLog(req));
    recusarSemLer(req, res, 429, { err: 'pedidos demais deste aparelho; tente de novo em instantes' },
      { 'retry-after': String(Math.ceil(espera / 1000)) });
  };

  const acharRota = (metodo, caminho) => {
    const doCaminho = rotas.filter((r) => r.caminho === caminho
      || (r.prefixo && caminho.startsWith(r.prefixo) && caminho.length > r.prefixo.length));
    return { rota: doCaminho.find((r) => r.metodo === metodo), metodos: doCaminho.map((r) => r.metodo) };
  };

  // `continuar`: the client sent "Expect: 100-continue" and waits for the
  // hub's word before sending its body; it gets "100 Continue" only once
  // the hub is about to read that body, and any refusal before it instead.
  async function tratar(req, res, continuar) {
    const url = req.url || '/';
    const q = url.indexOf('?');
    const caminho = q >= 0 ? url.slice(0, q) : url;
    const { rota, metodos } = acharRota(req.method, caminho);
    if (!rota) {
      if (metodos.length) recusarAntes(req, res, 405, { err: 'metodo' }, { allow: metodos.join(', ') });
      else recusarAntes(req, res, 404, { err: 'caminho desconhecido' });
      return;
    }

    let quem = null;
    if (!rota.publico) {
      const { token, porCookie } = tokenDoPedido(req);
      quem = aparelhos.identificar(token);
      if (!quem) { recusarAntes(req, res, 401, { err: 'nao autorizado' }); return; }
      porteiro.conhecida(req.socket, quem.raiz);
      // A cookie travels with requests that other sites trigger: writes
      // through it must come from the hub's own pages.
      if (porCookie && req.method !== 'GET' && req.headers.origin !== undefined
          && req.headers.origin !== `http://${req.headers.host}`) {
        recusarAntes(req, res, 403, { err: 'origem' });
        return;
      }
    }

    let corpo = null;
    let bruto = null;
    if (req.method === 'POST' || req.method === 'PUT') {
      // The refusals come before the body is read: a refused 40 MB upload
      // costs the hub its headers, not seconds of reading and parsing that
      // every other device would wait behind.
      const limite = typeof rota.limite === 'function' ? rota.limite() : rota.limite || LIMITE_PADRAO;
      const declarado = Number(req.headers['content-length']);
      if (declarado > limite) {
        recusarSemLer(req, res, 413, { err: 'corpo grande demais' });
        return;
      }
      // Each write of a token draws on its device's bucket (pairing, with no
      // token, on none), and a device's bytes on its bucket of bytes;
      // refusals go to the summary, so a flood adds at most a line a minute
      // to the log.
      const espera = Math.max(quem ? limitador.tirar(quem.raiz) : 0, deAparelho(quem) ? limitadorBytes.espera(quem.raiz) : 0);
      if (espera > 0) {
        recusarPorLimite(req, res, quem, espera);
        return;
      }
      const cobrado = deAparelho(quem) && declarado > 0 ? declarado : 0;
      if (cobrado) limitadorBytes.gastar(quem.raiz, cobrado);
      if (continuar) res.writeContinue();
      bruto = await lerCorpo(req, limite);
      if (deAparelho(quem) && bruto.length > cobrado) limitadorBytes.gastar(quem.raiz, bruto.length - cobrado);
      // Revoked while its body came: it acts no more.
      if (quem && !aparelhos.vale(quem)) falha(401, 'nao autorizado');
      // A route that takes its body as it came reads it elsewhere.
      if (!rota.cru) corpo = lerCorpoJson(bruto);
    } else {
      if (temCorpo(req)) {
        // The other routes read no body: one sent along is left unread.
        naoLer(req, res);
      }
      // A large answer read by a device draws on its bucket of bytes.
      const espera = rota.leitura && deAparelho(quem) ? limitadorBytes.espera(quem.raiz) : 0;
      if (espera > 0) {
        recusarPorLimite(req, res, quem, espera);
        return;
      }
    }

    const resto = rota.prefixo ? caminho.slice(rota.prefixo.length) : '';
    const cobrar = (n) => { if (deAparelho(quem)) limitadorBytes.gastar(quem.raiz, n); };
    const resposta = await rota.fazer({ req, res, corpo, bruto, resto, quem, cobrar });
    if (Buffer.isBuffer(resposta)) responderBytes(res, 200, resposta);
    else if (resposta !== undefined) responderJson(res, 200, resposta);
  }

  const atender = (continuar) => (req, res) => {
    const inicio = Date.now();
    porteiro.pedido(req, res);
    res.once('finish', () => {
      const status = res.statusCode;
      // A 429 was counted where it was answered, under its device.
      if (status === 401 || status === 403) resumo.recusa(String(status), pedidoParaLog(req));
      else if (status >= 400 && status !== 429) resumo.erro(pedidoParaLog(req), status, `${Date.now() - inicio}ms`);
    });
    tratar(req, res, continuar).catch((e) => {
      if (e instanceof ErroHttp) {
        if (req.socket.destroyed) return; // the client is gone: nobody to answer
        responderJson(res, e.status, { err: e.message }, e.status === 413 ? { connection: 'close' } : {});
      } else {
        resumo.erro('falha interna em', pedidoParaLog(req) + ':', e && e.message);
        responderJson(res, 500, { err: 'falha interna' });
      }
    });
  };
  const servidor = http.createServer(atender(false));
  // Without this, node answers "100 Continue" before the hub has seen the request.
  servidor.on('checkContinue', atender(true));
  servidor.on('connection', (socket) => porteiro.entrou(socket));
  // Idle kept-alive connections close before the header limit would cut them.
  servidor.keepAliveTimeout = Math.min(servidor.keepAliveTimeout, limites.prazoCabecalhoMs / 2);
  servidor.on('clientError', (e, socket) => {
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nconnection: close\r\n\r\n');
    else socket.destroy();
  });
  return servidor;
}

module.exports = { criarServidor, responderJson, naoLer };
