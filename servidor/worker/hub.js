'use strict';
// Lumeride's local hub: the small HTTP server that the panel starts when no
// remote hub is configured. The same script, started on another port with
// another data folder, serves as a second ("remote") hub, which is how
// pairing is exercised on one machine.
//
// Environment:
//   LUMERIDE_HUB_PORT     port on 127.0.0.1 (default 7334; 0 picks a free one)
//   LUMERIDE_HUB_DATA     data folder (default: the panel's data folder + "hub-data")
//   LUMERIDE_HUB_PING_MS  keep-alive comment interval of /events (default 15000)
//   LUMERIDE_HUB_HEADER_MS  time a connection has to send a request's headers
//                         (default 10000), counted from its opening or from
//                         the end of its last answer
//   LUMERIDE_HUB_BODY_MS  time a request has to send its body once its headers
//                         are in (default 30000)
//   LUMERIDE_HUB_RELAY_RATE, LUMERIDE_HUB_RELAY_BURST  what one device (with the
//                         tokens paired from its codes) may relay to the other
//                         devices: requests a second sustained (default 50)
//                         and at once (default 500)
//
// Only node: built-ins. All state lives in memory and in small JSON files of
// the data folder; file I/O is synchronous on purpose: the event loop then
// orders every write, so two saves in flight can never land out of order.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const crypto = require('node:crypto');
const { performance } = require('node:perf_hooks');

// ---------------------------------------------------------------- settings

const PORTA_PADRAO = 7334;
const LIMITE_PADRAO = 1 << 20; // JSON bodies, unless a route says otherwise
const MIB = 1 << 20;
const VALIDADE_CODIGO_MS = 10 * 60 * 1000;
const MAX_CODIGOS = 20;
// Tokens a device may bring in from its own codes, the codes it has open
// included: enough for the few things one person carries (a phone pairing a
// watch, a panel offering its PC as storage), few enough that minting
// tokens gains a device nothing. Those tokens are the device's: they share
// its relay bucket and its count, however deep the chain. The owner has no
// such bound.
const MAX_PAREADOS_POR_APARELHO = 4;
const MAX_NOTIFICACOES = 50;
const MAX_COMANDOS = 500;
const INATIVO_MS = 60 * 1000; // a device unseen for this long is "stale"
// An over-limit body of undeclared length (chunked) is still read (and
// dropped) up to this much, so that a client still sending it reads the 413
// instead of a reset connection.
const MAX_DESCARTE = 64 * MIB;
// A request whose body the hub does not read keeps its connection, unread,
// this long after the answer (see naoLer).
const ESPERA_FECHAR_MS = 2000;
// Deeper JSON is refused: the panel's own files allow no more, and
// JSON.stringify (every answer and every save) recurses once per level.
const PROFUNDIDADE_MAXIMA = 128;
// A client's stamp may run ahead of the hub's clock by this much (clocks of
// devices differ); one further ahead would win against every later save.
const ADIANTO_MAXIMO_MS = 24 * 60 * 60 * 1000;
const PRAZO_CABECALHO_MS = 10 * 1000;
const PRAZO_CORPO_MS = 30 * 1000;
// Open connections at once, and among them those that have not shown a valid
// token. A panel and a few devices use a few dozen; the anonymous cap stays
// above two accept queues (511 each), so a flood arriving together with the
// panel's connection cannot push it out before its headers are read.
const MAX_CONEXOES = 4096;
const MAX_ANONIMAS = 2048;
// Connections that showed the tokens of one device (with the devices it
// paired) at once: its streams (a few, see MAX_STREAMS_POR_APARELHO) and a
// few dozen requests in flight. All devices together hold at most a quarter
// of the connections: with the anonymous ones at most half, the owner always
// has a quarter to itself. The owner has no bound of its own.
const MAX_CONEXOES_POR_APARELHO = 64;
// File descriptors kept free for files, pipes and node itself.
const RESERVA_DESCRITORES = 64;
// Refusals and error lines are summed up once per window (see Resumo).
const JANELA_RESUMO_MS = 60 * 1000;
const MAX_LINHAS_ERRO = 20; // per window; the others are counted
// Relays per token (see Limitador). The panel sends up to ~11 moves and ~8
// pointers a second while dragging, besides notes, screenshots and saves, and
// a benchmark sends 500 moves 30 ms apart: well inside both.
const TAXA_REPASSE = 50;
const RAJADA_REPASSE = 500;
// Window ids and viewport names closed through the hub, kept so that a save
// from a panel that has not seen the close cannot bring them back (see
// Fechados); longer names are not kept. A save merged with the stored
// layout (see fundirLayout) brings at most so many windows to one viewport
// and so many viewports in all, and its answer lists so many removed ids.
const MAX_JANELAS_FECHADAS = 10000;
const MAX_VIEWPORTS_FECHADOS = 1000;
const MAX_NOME_FECHADO = 200;
const LIMITE_LAYOUT = 16 * MIB;
const MAX_TRAZIDAS_POR_VIEWPORT = 4096;
const MAX_VIEWPORTS = 4096;
const MAX_REMOVIDOS = 1000;
// What the hub serves back from what devices sent (photos, JSON with their
// text) is never run as a page at the hub's origin, where hub pages hold the
// owner's cookie: no sniffing into HTML, and no script even when opened.
const SEM_SCRIPT = {
  'x-content-type-options': 'nosniff',
  'content-security-policy': "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox",
};

function log(...partes) {
  // Never pass tokens, codes or bodies here.
  try {
    process.stderr.write(`${new Date().toISOString()} hub: ${partes.join(' ')}\n`);
  } catch {
    // stderr gone: nothing to do
  }
}

// Refusals (401, 403, connections cut by the limits) and error answers are
// what any local process can cause at will; one line each, a flood of them
// would grow the log without bound. The first refusal is logged at once;
// then, per window, refusals are only counted and at most MAX_LINHAS_ERRO
// error lines are written, and one line at the window's end sums up the rest.
// A window in which nothing was counted ends the summing.
class Resumo {
  constructor(janelaMs) {
    this.janelaMs = janelaMs;
    this.recusas = new Map(); // kind -> count since the last summary
    this.linhasErro = 0;
    this.omitidas = 0;
    this.timer = null;
  }

  recusa(tipo, detalhe) {
    if (this.timer === null) {
      this.abrirJanela();
      log('recusado:', tipo, ...(detalhe ? [detalhe] : []));
      return;
    }
    this.recusas.set(tipo, (this.recusas.get(tipo) || 0) + 1);
  }

  erro(...partes) {
    if (this.timer === null) this.abrirJanela();
    if (this.linhasErro < MAX_LINHAS_ERRO) {
      this.linhasErro++;
      log(...partes);
    } else {
      this.omitidas++;
    }
  }

  abrirJanela() {
    this.timer = setTimeout(() => {
      this.timer = null;
      this.linhasErro = 0;
      if (this.escrever()) this.abrirJanela();
    }, this.janelaMs);
    this.timer.unref();
  }

  // The summary line, when anything was counted; also called on the way out.
  escrever() {
    let total = 0;
    for (const n of this.recusas.values()) total += n;
    if (total === 0 && this.omitidas === 0) return false;
    const tipos = [...this.recusas].map(([tipo, n]) => `${tipo}: ${n}`).join(', ');
    log(`resumo: ${total} recusas (${tipos}), ${this.omitidas} linhas de erro omitidas`);
    this.recusas.clear();
    this.omitidas = 0;
    return true;
  }
}

const resumo = new Resumo(JANELA_RESUMO_MS);

// Method and path of a request as the log shows them: no query (it may hold a
// pairing code), no control characters, bounded.
function pedidoParaLog(req) {
  const caminho = (req.url || '').split('?')[0];
  return `${req.method} ${caminho.slice(0, 120).replace(/[^\x21-\x7e]/g, '?')}`;
}

function lerPorta() {
  const bruto = process.env.LUMERIDE_HUB_PORT;
  if (bruto === undefined || bruto === '') return PORTA_PADRAO;
  if (!/^\d{1,5}$/.test(bruto) || Number(bruto) > 65535) return null;
  return Number(bruto);
}

// A positive number from the environment (a time limit in ms, a rate), or its default.
function lerPrazo(nome, padrao) {
  const v = Number(process.env[nome]);
  return Number.isFinite(v) && v > 0 ? v : padrao;
}

// The open-file limit of this process (node raises it to the hard limit when
// it starts), or Infinity when the system does not say.
function limiteDescritores() {
  try {
    const m = /^Max open files\s+(\d+)/m.exec(fs.readFileSync('/proc/self/limits', 'utf8'));
    return m ? Number(m[1]) : Infinity;
  } catch {
    return Infinity;
  }
}

function lerPasta() {
  const dada = process.env.LUMERIDE_HUB_DATA;
  if (dada) return path.resolve(dada);
  // Same rule as the panel's own data folder.
  let base;
  if (process.env.LUMERIDE_DATA !== undefined) base = process.env.LUMERIDE_DATA || '.';
  else {
    const xdg = process.env.XDG_DATA_HOME;
    const raiz = xdg && xdg.startsWith('/') ? xdg : path.join(os.homedir(), '.local', 'share');
    base = path.join(raiz, 'Lumeride');
  }
  return path.resolve(base, 'hub-data');
}

// ------------------------------------------------------------------- files

// Temporary sibling, write, fsync, rename, fsync of the folder: a reader (or
// a restart after a crash) sees the old file or the new one, never a mix.
// Screenshots skip the fsyncs: they are a cache and arrive every few seconds.
function gravarAtomico(alvo, dados, { duravel = true } = {}) {
  const tmp = `${alvo}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  let fd;
  try {
    fd = fs.openSync(tmp, 'wx', 0o600);
    fs.writeFileSync(fd, dados);
    if (duravel) fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(tmp, alvo);
  } catch (e) {
    if (fd !== undefined) try { fs.closeSync(fd); } catch { /* already failing */ }
    try { fs.unlinkSync(tmp); } catch { /* may not exist */ }
    throw e;
  }
  if (duravel) {
    try {
      const d = fs.openSync(path.dirname(alvo), 'r');
      try { fs.fsyncSync(d); } finally { fs.closeSync(d); }
    } catch {
      // some file systems refuse to sync a folder; the rename still stands
    }
  }
}

function gravarJson(alvo, valor) {
  gravarAtomico(alvo, JSON.stringify(valor));
}

// A line added at the end of a file, on disk when this returns.
function acrescentar(alvo, texto) {
  const fd = fs.openSync(alvo, 'a', 0o600);
  try {
    fs.writeSync(fd, texto);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// At most `max` bytes from the start of a file, as text ('' when there is none).
function lerInicio(alvo, max) {
  let fd;
  try {
    fd = fs.openSync(alvo, 'r');
    const b = Buffer.alloc(Math.min(max, fs.fstatSync(fd).size));
    const n = fs.readSync(fd, b, 0, b.length, 0);
    return b.subarray(0, n).toString('utf8');
  } catch (e) {
    if (e.code !== 'ENOENT') resumo.erro('nao li', path.basename(alvo) + ':', e.code || e.message);
    return '';
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Deeper than PROFUNDIDADE_MAXIMA levels of arrays and objects? Counted over
// the bytes (structural characters are ASCII, never part of a UTF-8
// sequence) without parsing, so nothing recursive ever sees a deeper text.
// Text that is not JSON may pass; the parser refuses it afterwards.
function fundoDemais(bytes) {
  let nivel = 0;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x22) {
      // to the closing quote: the first one after an even run of backslashes
      for (;;) {
        i = bytes.indexOf(0x22, i + 1);
        if (i < 0) return false;
        let barras = 0;
        while (bytes[i - 1 - barras] === 0x5c) barras++;
        if (barras % 2 === 0) break;
      }
    } else if (b === 0x5b || b === 0x7b) {
      if (++nivel > PROFUNDIDADE_MAXIMA) return true;
    } else if (b === 0x5d || b === 0x7d) {
      nivel--;
    }
  }
  return false;
}

// Renames a file that exists but cannot be used to a sibling of its own
// ("layout.json.ilegivel-<time>", never one that exists), so that the next
// write does not replace the only copy of what it held.
function guardarIlegivel(alvo) {
  const base = `${alvo}.ilegivel-${new Date().toISOString().replace(/:/g, '-')}`;
  let destino = base;
  for (let n = 2; fs.existsSync(destino); n++) destino = `${base}-${n}`;
  try {
    fs.renameSync(alvo, destino);
    log('arquivo ilegivel guardado como', path.basename(destino));
  } catch (e) {
    log('nao consegui guardar o arquivo ilegivel', path.basename(alvo) + ':', e.code || e.message);
  }
}

// A JSON file of the data folder, or `padrao` when it is missing or cannot
// be used: unreadable, not JSON, nested too deep, or refused by `aceitar`.
// With `guardar` (files the hub writes again) such a file is moved aside.
function lerJson(alvo, padrao, { aceitar = () => true, guardar = false } = {}) {
  let bytes;
  try {
    bytes = fs.readFileSync(alvo);
  } catch (e) {
    if (e.code === 'ENOENT') return padrao;
    if (guardar) guardarIlegivel(alvo);
    else resumo.erro('nao li', path.basename(alvo) + ':', e.code || e.message);
    return padrao;
  }
  let valor;
  let usavel = false;
  if (!fundoDemais(bytes)) {
    try {
      valor = JSON.parse(bytes.toString('utf8'));
      usavel = aceitar(valor);
    } catch {
      // not JSON
    }
  }
  if (usavel) return valor;
  if (guardar) guardarIlegivel(alvo);
  else resumo.erro('arquivo ilegivel, ignorado:', path.basename(alvo));
  return padrao;
}

function criarPastaPrivada(p) {
  fs.mkdirSync(p, { recursive: true, mode: 0o700 });
  // The panel may have created it with the default mode; it holds tokens.
  try { fs.chmodSync(p, 0o700); } catch { /* not ours: leave it */ }
}

function sha256(texto) {
  return crypto.createHash('sha256').update(texto).digest();
}

// --------------------------------------------------------------- the state

class Estado {
  constructor(pasta) {
    this.pasta = pasta;
    criarPastaPrivada(pasta);
    this.limparTemporarios();
    this.tokenDono = this.carregarToken();
    this.hashDono = sha256(this.tokenDono);

    // The files the hub writes again: one it cannot use is moved aside first.
    const objeto = { aceitar: ehObjeto, guardar: true };
    const lista = { aceitar: Array.isArray, guardar: true };
    // Stamps past the clock (saved by a clock far ahead, or by a hub that
    // took any) count as of now; no stamp at all, as the oldest.
    const lido = lerJson(this.arq('layout.json'), null, objeto);
    this.layout = fundir.limitarCarimbos(lido, Date.now());
    if (this.layout !== lido) log('layout.json com carimbos adiante do relogio: tomados como agora');
    if (this.layout && fundir.carimboAte(this.layout.t, Date.now()) === null) {
      if (this.layout.t !== undefined) log('layout.json com carimbo invalido: tratado como 0');
      this.layout = { ...this.layout, t: 0 };
    }
    this.mosaico = lerJson(this.arq('mosaico.json'), null, objeto);
    this.fotos = lerJson(this.arq('fotos.json'), [], lista);
    this.notificacoes = lerJson(this.arq('notificacoes.json'), [], lista).filter(ehObjeto);
    // As with the layout: a stamp far ahead would keep a notice above every
    // new one, which the list of the newest would then never hold.
    const foraDoIntervalo = this.notificacoes.filter((n) => !carimboValido(n.t)).length;
    if (foraDoIntervalo > 0) {
      log(`notificacoes.json com ${foraDoIntervalo} carimbo(s) fora do intervalo: tratados como 0`);
      this.notificacoes = this.notificacoes.map((n) => (carimboValido(n.t) ? n : { ...n, t: 0 }));
    }
    this.aparelhos = lerJson(this.arq('aparelhos.json'), [], lista)
      .filter((a) => ehObjeto(a) && typeof a.id === 'string' && typeof a.hash === 'string')
      .map((a) => ({ ...a, hashBuf: Buffer.from(a.hash, 'hex') }))
      .filter((a) => a.hashBuf.length === 32)
      // A device stored without the one who paired it came from a hub that
      // only let the owner pair: it is the owner's.
      .map((a) => ({ ...a, dono: typeof a.dono === 'string' && a.dono ? a.dono : 'local' }));
    this.atualizarRaizes();
    this.fechados = new Fechados(this.arq('fechados.json'));
    this.cotas = new CotaJanelas(this.arq('cotas.json'));

    this.cena = null; // kept in memory only: it describes the screen right now
    this.codigos = new Map(); // pairing code -> {exp (ms), dono, raiz}; lost on restart
    this.comandos = new Map(); // cid -> {id, cmd, em, out?}; memory only
    this.vistos = new Map(); // device id -> last request (ms)
  }

  arq(nome) {
    return path.join(this.pasta, nome);
  }

  // A viewport deleted or renamed through the hub, in the stored layout too
  // (a rename only to a name it does not hold already).
  viewportNoLayout(op, nome, novo) {
    const l = this.layout;
    if (!l || !Array.isArray(l.pages)) return;
    const i = l.pages.findIndex((p) => ehObjeto(p) && p.name === nome);
    if (i < 0) return;
    const pages = [...l.pages];
    if (op === 'apagar') pages.splice(i, 1);
    else if (!pages.some((p) => ehObjeto(p) && p.name === novo)) pages[i] = { ...pages[i], name: novo };
    else return;
    this.layout = { ...l, pages };
    try {
      gravarJson(this.arq('layout.json'), this.layout);
    } catch (e) {
      resumo.erro('nao gravei layout.json:', e.code || e.message);
    }
  }

  // A device's text or colour for a note of the stored copy, over the text
  // it started from (fundir.notaComTexto), written at once: the device was
  // told its note arrived.
  notaNoLayout(corpo) {
    const l = this.layout;
    if (!l || !Array.isArray(l.pages) || typeof corpo.wid !== 'string') return;
    const agora = Date.now();
    for (let i = 0; i < l.pages.length; i++) {
      const vp = l.pages[i];
      if (!ehObjeto(vp) || !Array.isArray(vp.windows)) continue;
      if (typeof corpo.page === 'string' && corpo.page !== '' && vp.name !== corpo.page) continue;
      const j = vp.windows.findIndex((w) => ehObjeto(w) && w.id === corpo.wid);
      if (j < 0) continue;
      const novo = fundir.notaComTexto(vp.windows[j], corpo.text, corpo.pai, corpo.color, agora);
      if (!novo) return;
      const windows = [...vp.windows];
      windows[j] = novo;
      const pages = [...l.pages];
      pages[i] = { ...vp, windows };
      this.layout = { ...l, pages };
      try {
        gravarJson(this.arq('layout.json'), this.layout);
      } catch (e) {
        resumo.erro('nao gravei layout.json:', e.code || e.message);
      }
      return;
    }
  }

  limparTemporarios() {
    for (const nome of fs.readdirSync(this.pasta)) {
      if (nome.endsWith('.tmp')) try { fs.unlinkSync(this.arq(nome)); } catch { /* ignore */ }
    }
  }

  // The token file is written once and then kept: the panel reads it on
  // every request, and paired devices would lose nothing if it changed, but
  // the panel's running requests would.
  carregarToken() {
    const alvo = this.arq('token');
    try {
      const lido = fs.readFileSync(alvo, 'utf8').trim();
      if (lido) {
        try { fs.chmodSync(alvo, 0o600); } catch { /* not ours */ }
        return lido;
      }
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
    const novo = crypto.randomBytes(32).toString('hex');
    gravarAtomico(alvo, novo);
    log('token criado');
    return novo;
  }

  salvarAparelhos() {
    gravarJson(this.arq('aparelhos.json'), this.aparelhos.map((a) => ({
      id: a.id, nome: a.nome, tipo: a.tipo, em: a.em, hash: a.hash, dono: a.dono,
    })));
  }

  // Each device's root: the device the owner paired that its pairing comes
  // from (itself when the owner paired it). A link to a device no longer
  // listed (a file edited by hand), or a loop, ends the chain there.
  atualizarRaizes() {
    const porId = new Map(this.aparelhos.map((a) => [a.id, a]));
    for (const a of this.aparelhos) {
      let r = a;
      const vistos = new Set([a]);
      for (let p = porId.get(r.dono); p && !vistos.has(p); p = porId.get(r.dono)) {
        vistos.add(p);
        r = p;
      }
      a.raiz = r.id;
    }
  }

  // `id` and every device paired from its codes, however deep ("local": all).
  linhagem(id) {
    const ids = new Set([id]);
    for (let mudou = true; mudou;) {
      mudou = false;
      for (const a of this.aparelhos) {
        if (!ids.has(a.id) && ids.has(a.dono)) { ids.add(a.id); mudou = true; }
      }
    }
    return ids;
  }

  // Who is asking: the owner ("local", the token file) or a paired device.
  // Digests are compared in constant time; every device is compared, found or not.
  identificar(token) {
    if (typeof token !== 'string' || token === '') return null;
    const h = sha256(token);
    let achado = null;
    if (crypto.timingSafeEqual(h, this.hashDono)) achado = { id: 'local', nome: 'local', raiz: 'local' };
    for (const a of this.aparelhos) {
      if (crypto.timingSafeEqual(h, a.hashBuf) && !achado) achado = { id: a.id, nome: a.nome, raiz: a.raiz, aparelho: a };
    }
    if (achado) this.vistos.set(achado.id, Date.now());
    return achado;
  }

  // Whether the token `quem` came from still stands (not revoked since).
  vale(quem) {
    return quem.id === 'local' || this.aparelhos.includes(quem.aparelho);
  }
}

function ehObjeto(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A client's stamp: ms since 1970, at most ADIANTO_MAXIMO_MS past the hub's clock.
function carimboValido(t) {
  return typeof t === 'number' && Number.isFinite(t) && t >= 0 && t <= Date.now() + ADIANTO_MAXIMO_MS;
}

// ------------------------------------------------- closed windows, merged saves

const nomeFechavel = (v) => typeof v === 'string' && v !== '' && v.length <= MAX_NOME_FECHADO;

// The window ids and viewport names closed or deleted through the hub,
// oldest first, until a creation of the same id or name is relayed. The
// owner's (the hub's own token and the panels) are kept apart from each
// other device's: a device has a share of its own, and past it only its own
// oldest go, so no device pushes the user's closes out. Each close adds a
// line to fechados.log; the whole list is written only once that log has
// grown past it (and at a start). A failed write only costs the marks after
// a restart: the close itself is still relayed.
const DONO = '';
const MAX_FECHADAS_POR_APARELHO = 1000;
const MAX_VIEWPORTS_FECHADOS_POR_APARELHO = 100;
const MAX_APARELHOS_FECHANDO = 256;
const MAX_LOG_DIARIO = 16 * MIB;
// Windows of devices counted at most (each device within its share).
const MAX_JANELAS_CONTADAS = 100000;
// A state kept as a whole JSON file and, since it was written, one line per
// change in a log beside it: a change costs one synced line, not the whole
// file. The file is written whole at each start and once the lines outnumber
// its entries.
class Diario {
  constructor(arquivo) {
    this.arquivo = arquivo;
    this.log = arquivo.replace(/\.json$/, '.log');
    this.linhas = 0;
  }

  // The file's content (an object; {} when there is none) and the changes
  // since, each given to `aplicar` in order.
  ler(aplicar) {
    const lido = lerJson(this.arquivo, {}, { aceitar: ehObjeto, guardar: true });
    const linhas = () => {
      for (const l of lerInicio(this.log, MAX_LOG_DIARIO).split('\n')) {
        let r;
        try {
          r = JSON.parse(l);
        } catch {
          continue;
        }
        if (ehObjeto(r)) aplicar(r);
      }
    };
    return { lido, linhas };
  }

  // `entradas`: how many entries the whole state holds; `inteiro()`: it as a value.
  anotar(r, entradas, inteiro) {
    this.linhas++;
    if (this.linhas > entradas + 64) {
      this.compactar(inteiro());
      return;
    }
    try {
      acrescentar(this.log, JSON.stringify(r) + '\n');
    } catch (e) {
      resumo.erro('nao gravei', path.basename(this.log) + ':', e.code || e.message);
    }
  }

  compactar(valor) {
    try {
      gravarJson(this.arquivo, valor);
      fs.rmSync(this.log, { force: true });
      this.linhas = 0;
    } catch (e) {
      resumo.erro('nao gravei', path.basename(this.arquivo) + ':', e.code || e.message);
    }
  }
}

// Whose share something a request makes counts in: the owner's (the hub's
// own token and the panels), which has no bound, or a device's own.
const donoDe = (quem) => (!quem || ehPainel(quem) ? DONO : String(quem.id));

class Fechados {
  constructor(arquivo) {
    this.diario = new Diario(arquivo);
    // DONO or a device's id -> {janelas, viewports}, each a Set, oldest first
    this.grupos = new Map([[DONO, { janelas: new Set(), viewports: new Set() }]]);
    const { lido, linhas } = this.diario.ler((r) => this.aplicar(r));
    this.lerGrupo(DONO, lido);
    if (ehObjeto(lido.aparelhos)) {
      for (const [id, g] of Object.entries(lido.aparelhos)) if (nomeFechavel(id) && ehObjeto(g)) this.lerGrupo(id, g);
    }
    // What was closed after the list was last written, in order; then the
    // list written whole (one that was unreadable, moved aside, is replaced).
    linhas();
    this.diario.compactar(this.inteiro());
  }

  lerGrupo(quem, g) {
    const [maxJ, maxV] = this.maximos(quem);
    const lista = (v, max) => (Array.isArray(v) ? v : []).filter(nomeFechavel).slice(-max);
    for (const id of lista(g.janelas, maxJ)) this.marcar(quem, 'janelas', id);
    for (const nome of lista(g.viewports, maxV)) this.marcar(quem, 'viewports', nome);
  }

  maximos(quem) {
    return quem === DONO ? [MAX_JANELAS_FECHADAS, MAX_VIEWPORTS_FECHADOS]
      : [MAX_FECHADAS_POR_APARELHO, MAX_VIEWPORTS_FECHADOS_POR_APARELHO];
  }

  janelaFechada(id) {
    for (const g of this.grupos.values()) if (g.janelas.has(id)) return true;
    return false;
  }

  viewportFechado(nome) {
    for (const g of this.grupos.values()) if (g.viewports.has(nome)) return true;
    return false;
  }

  fecharJanela(id, quem) { this.anotar({ q: donoDe(quem), j: id }); }
  fecharViewport(nome, quem) { this.anotar({ q: donoDe(quem), v: nome }); }
  reabrirJanela(id) { if (this.janelaFechada(id)) this.anotar({ rj: id }); }
  reabrirViewport(nome) { if (this.viewportFechado(nome)) this.anotar({ rv: nome }); }

  aplicar(r) {
    if (typeof r.q === 'string' && (r.q === DONO || nomeFechavel(r.q))) {
      if (nomeFechavel(r.j)) return this.marcar(r.q, 'janelas', r.j);
      if (nomeFechavel(r.v)) return this.marcar(r.q, 'viewports', r.v);
    }
    if (typeof r.rj === 'string') for (const g of this.grupos.values()) g.janelas.delete(r.rj);
    if (typeof r.rv === 'string') for (const g of this.grupos.values()) g.viewports.delete(r.rv);
    return undefined;
  }

  marcar(quem, tipo, nome) {
    let g = this.grupos.get(quem);
    if (!g) {
      if (this.grupos.size >= MAX_APARELHOS_FECHANDO + 1) return;
      g = { janelas: new Set(), viewports: new Set() };
      this.grupos.set(quem, g);
    }
    const conjunto = g[tipo];
    const max = this.maximos(quem)[tipo === 'janelas' ? 0 : 1];
    conjunto.delete(nome); // closed again: the newest
    conjunto.add(nome);
    while (conjunto.size > max) conjunto.delete(conjunto.values().next().value);
  }

  anotar(r) {
    this.aplicar(r);
    if (r.q !== undefined && !this.grupos.has(r.q)) return; // past the number of devices kept
    let total = 0;
    for (const g of this.grupos.values()) total += g.janelas.size + g.viewports.size;
    this.diario.anotar(r, total, () => this.inteiro());
  }

  inteiro() {
    const aparelhos = {};
    for (const [id, g] of this.grupos) if (id !== DONO) aparelhos[id] = { janelas: [...g.janelas], viewports: [...g.viewports] };
    const dono = this.grupos.get(DONO);
    return { janelas: [...dono.janelas], viewports: [...dono.viewports], aparelhos };
  }
}

// What each device other than the owner's keeps at the hub or in the
// layout, by key: each item counted for one device with its bytes (`b`) and
// decoded pixels (`px`, photos), summed per device and over all devices.
// The owner's items are not counted: its own always fit.
class Ocupacao {
  constructor() {
    this.itens = new Map(); // key -> {d, b, px, ...}
    this.por = new Map(); // device -> {n, b, px}
    this.total = { n: 0, b: 0, px: 0 };
  }

  do(d) { return this.por.get(d) || { n: 0, b: 0, px: 0 }; }

  somar(d, e, sinal) {
    const t = this.do(d);
    const n = { n: t.n + sinal, b: t.b + sinal * e.b, px: t.px + sinal * (e.px || 0) };
    if (n.n <= 0) this.por.delete(d);
    else this.por.set(d, n);
    this.total = { n: this.total.n + sinal, b: this.total.b + sinal * e.b, px: this.total.px + sinal * (e.px || 0) };
  }

  colocar(chave, e) {
    this.tirar(chave);
    if (e.d === DONO) return;
    this.itens.set(chave, e);
    this.somar(e.d, e, 1);
  }

  tirar(chave) {
    const e = this.itens.get(chave);
    if (!e) return;
    this.itens.delete(chave);
    this.somar(e.d, e, -1);
  }

  // Refused (413, naming what is full) when item `e` under `chave` would
  // take its device past `cota` ({n, b, px}) or all devices past `todos`
  // ({b}, with `outros` bytes kept elsewhere). What the key held before
  // is counted as gone.
  exigir(chave, e, cota, todos, outros = 0) {
    if (e.d === DONO) return;
    const antes = this.itens.get(chave);
    const t = this.do(e.d);
    const meu = antes && antes.d === e.d ? antes : { b: 0, px: 0 };
    const n = t.n + (meu === antes ? 0 : 1);
    if (n > cota.n) falha(413, `cota deste aparelho: ${cota.n} ${cota.nome}`);
    if (t.b - meu.b + e.b > cota.b) falha(413, `cota deste aparelho: ${cota.b} bytes de ${cota.nome}`);
    if (cota.px && t.px - (meu.px || 0) + (e.px || 0) > cota.px) falha(413, `cota deste aparelho: ${cota.px} pixels de ${cota.nome}`);
    if (this.total.b - (antes ? antes.b : 0) + e.b + outros > todos.b) {
      falha(413, `cota dos aparelhos: o hub nao guarda mais ${cota.nome} de outros aparelhos`);
    }
  }
}

// What devices other than the owner's have put into the layout: windows
// (/win-add, /note-add, /abrir) and note texts (/note), each counted for the
// device that sent it last, by its bytes, until it is closed, its viewport
// deleted or the owner writes it. Past a device's share, or past what all
// devices together may hold, the request is refused: the owner's own saves
// must always fit under the layout's bound. Kept across restarts in
// cotas.json and its log.
const COTA_JANELAS = { nome: 'janelas', n: 2500, b: 2 * MIB };
const COTA_JANELAS_APARELHOS = { b: 6 * MIB };
const SUFIXO_ABAS = '\n abas';
const BYTES_POR_ABA = 512;
const MAX_BYTES_ABAS = 64 * 4096;
class CotaJanelas {
  constructor(arquivo) {
    this.diario = new Diario(arquivo);
    this.ocupacao = new Ocupacao(); // wid -> {d, b, p: viewport}
    const { lido, linhas } = this.diario.ler((r) => this.aplicar(r));
    if (ehObjeto(lido.janelas)) for (const [w, r] of Object.entries(lido.janelas)) if (ehObjeto(r)) this.aplicar({ ...r, w });
    linhas();
    this.diario.compactar(this.inteiro());
  }

  aplicar(r) {
    const { itens } = this.ocupacao;
    if (typeof r.w === 'string') {
      const b = Number(r.b);
      if (typeof r.d === 'string' && nomeFechavel(r.d) && Number.isSafeInteger(b) && b >= 0 && b <= COTA_JANELAS.b
          && typeof r.p === 'string' && r.p.length <= MAX_NOME_FECHADO && (itens.has(r.w) || itens.size < MAX_JANELAS_CONTADAS)) {
        const bi = Number.isSafeInteger(r.bi) && r.bi > 0 ? Math.min(r.bi, b) : 0;
        this.ocupacao.colocar(r.w, bi > 0 ? { d: r.d, b, p: r.p, bi } : { d: r.d, b, p: r.p });
      } else {
        this.ocupacao.tirar(r.w);
      }
    } else if (typeof r.vp === 'string') {
      for (const [w, e] of [...itens]) {
        if (e.p !== r.vp) continue;
        if (typeof r.novo === 'string') e.p = r.novo;
        else this.ocupacao.tirar(w);
      }
    }
  }

  // Window `w` (of viewport `p`, when known) now holds `bytes` that `quem`
  // sent: refused past the device's share; the owner's takes it out of any.
  // `bi`: the part of `bytes` that is a note's ink.
  ocupar(quem, w, p, bytes, bi = 0) {
    const d = donoDe(quem);
    if (d === DONO) {
      this.soltarJanela(w);
      return;
    }
    const antes = this.ocupacao.itens.get(w);
    // A viewport's name as long as the hub keeps names (a longer one is not
    // followed by a deletion or a rename; a close still frees the window).
    const nome = typeof p === 'string' ? p : antes ? antes.p : '';
    const e = { d, b: bytes, p: nome.length <= MAX_NOME_FECHADO ? nome : '' };
    if (bi > 0) e.bi = bi;
    this.ocupacao.exigir(w, e, COTA_JANELAS, COTA_JANELAS_APARELHOS);
    this.anotar({ w, ...e });
  }

  // A note's text or ink (bytes, undefined where the request had none):
  // what it did not carry stays counted as before for the same device.
  ocuparNota(quem, w, p, texto, tinta) {
    const antes = this.ocupacao.itens.get(w);
    const meu = antes && antes.d === donoDe(quem) ? antes : { b: 0, bi: 0 };
    const bi = tinta === undefined ? meu.bi || 0 : tinta;
    const bt = texto === undefined ? meu.b - (meu.bi || 0) : texto;
    this.ocupar(quem, w, p, bt + bi, bi);
  }

  // Tabs a device adds to a window or sends elsewhere (by /win-op "newtab"
  // and "navigate"): counted together under the window's id and a suffix,
  // up to what a window's record keeps of them (64 tabs of an address, a
  // title and their fields).
  somarAbas(quem, w, p, bytes) {
    if (donoDe(quem) === DONO) return;
    const chave = w + SUFIXO_ABAS;
    const antes = this.ocupacao.itens.get(chave);
    const ja = antes && antes.d === donoDe(quem) ? antes.b : 0;
    this.ocupar(quem, chave, p, Math.min(ja + bytes + BYTES_POR_ABA, MAX_BYTES_ABAS));
  }

  soltarJanela(w) {
    for (const chave of [w, w + SUFIXO_ABAS]) if (this.ocupacao.itens.has(chave)) this.anotar({ w: chave });
  }

  // A viewport deleted (without `novo`) or renamed.
  viewport(nome, novo) {
    for (const e of this.ocupacao.itens.values()) {
      if (e.p === nome) return this.anotar(typeof novo === 'string' ? { vp: nome, novo } : { vp: nome });
    }
    return undefined;
  }

  anotar(r) {
    this.aplicar(r);
    this.diario.anotar(r, this.ocupacao.itens.size, () => this.inteiro());
  }

  inteiro() {
    return { janelas: Object.fromEntries(this.ocupacao.itens) };
  }
}

// The layout a taken save leaves stored: the save merged with the stored
// copy by the panels' own rule (dist/app/sincronia/fundir.js, loaded at the
// start as `fundir`), less what was closed or deleted through the hub. The
// save leads: its order, its other fields (unless it is older than the
// stored copy), and a tie between two records of one window. What would take
// the result past LIMITE_LAYOUT bytes as JSON, or past the bounds of
// viewports and of windows brought to one, is left out and counted.
let fundir = null;
function fundirLayout(guardado, novo, fechados, bytesDoCorpo) {
  const agora = Date.now();
  const f = fundir.fundirLayouts(novo, guardado, {
    agora,
    janelaFechada: (id) => fechados.janelaFechada(id),
    viewportFechado: (nome) => fechados.viewportFechado(nome),
    maxViewports: MAX_VIEWPORTS,
    maxTrazidas: MAX_TRAZIDAS_POR_VIEWPORT,
    limite: LIMITE_LAYOUT,
    bytes: (v) => Buffer.byteLength(JSON.stringify(v)),
    bytesIniciais: bytesDoCorpo,
  });
  const antigo = guardado && novo.t < guardado.t;
  const layout = { ...(antigo ? guardado : novo), pages: f.pages, t: f.t };
  f.removidos = f.removidos.slice(0, MAX_REMOVIDOS);
  f.viewportsRemovidos = f.viewportsRemovidos.slice(0, MAX_REMOVIDOS);
  return { layout, f };
}

// What a taken save brought that the stored copy lacked (a panel that just
// joined, a window opened on a panel): announced to the other devices as
// they are announced when made ("viewport" criar, then "win-add"), so that
// they show it without saving first. The saver knows its own.
function anunciarNovos(stream, antes, depois, corpo, quem) {
  const nomes = new Set();
  const ids = new Set();
  for (const p of antes && Array.isArray(antes.pages) ? antes.pages : []) {
    if (!ehObjeto(p)) continue;
    nomes.add(p.name);
    if (Array.isArray(p.windows)) for (const w of p.windows) if (ehObjeto(w)) ids.add(w.id);
  }
  const de = { dev: corpo.dev, origem: corpo.origem };
  for (const p of depois.pages) {
    if (!ehObjeto(p) || typeof p.name !== 'string') continue;
    if (!nomes.has(p.name)) stream.anunciar({ t: 'viewport', op: 'criar', novo: p.name, ...de }, quem);
    if (!Array.isArray(p.windows)) continue;
    for (const w of p.windows) {
      if (ehObjeto(w) && typeof w.id === 'string' && !ids.has(w.id)) {
        stream.anunciar({ t: 'win-add', id: w.id, page: p.name, ...de, window: w }, quem);
      }
    }
  }
}

// The stored layout as served: what was closed or deleted through the hub
// since it was saved is not in it.
function layoutServido(layout, fechados) {
  if (!layout) return { pages: [], active: 0, t: 0 };
  if (!Array.isArray(layout.pages)) return layout;
  let mudou = false;
  const pages = [];
  for (const p of layout.pages) {
    if (ehObjeto(p) && typeof p.name === 'string' && fechados.viewportFechado(p.name)) {
      mudou = true;
      continue;
    }
    if (ehObjeto(p) && Array.isArray(p.windows) && p.windows.some((w) => ehObjeto(w) && fechados.janelaFechada(w.id))) {
      mudou = true;
      pages.push({ ...p, windows: p.windows.filter((w) => !(ehObjeto(w) && fechados.janelaFechada(w.id))) });
      continue;
    }
    pages.push(p);
  }
  return mudou ? { ...layout, pages } : layout;
}

// ------------------------------------------------------------ event stream

const TIPO_PAINEL = 'painel-linux';
const ehPainel = (quem) => !!quem && (quem.id === 'local' || quem.aparelho?.tipo === TIPO_PAINEL);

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

  // One JSON event per "data:" line; JSON text never holds a raw line break.
  // `quem` is the device that caused it (none for the hub's own). Who sent an
  // event is the hub's word: `de` is the token's identity, whatever the
  // sender's body said; an event of the hub's own carries none.
  anunciar(ev, quem) {
    const evento = { ...ev };
    // Who sent it is the hub's word, never the sender's: the token's name,
    // and of a move or a pointer whether it is a panel's (the hub's own
    // token, or a device that paired as one): a panel's move moves the
    // windows of the others, and a panel's pointer is not drawn on them.
    delete evento.de;
    delete evento.painel;
    if (quem) evento.de = quem.id;
    if ((evento.t === 'layout' || evento.t === 'cur') && ehPainel(quem)) evento.painel = true;
    const seq = ++this.seq;
    const cabeca = `id: ${this.epoca}-${seq}\ndata: `;
    const json = JSON.stringify(evento);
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

// ------------------------------------------------------------------ errors

class ErroHttp extends Error {
  constructor(status, texto) {
    super(texto);
    this.status = status;
  }
}

const falha = (status, texto) => { throw new ErroHttp(status, texto); };

function exigirTexto(corpo, campo, { vazio = false, max = 200 } = {}) {
  const v = corpo[campo];
  if (typeof v !== 'string' || (!vazio && v === '') || v.length > max) falha(400, `campo ${campo}`);
  return v;
}

function exigirNumero(corpo, campo, padrao) {
  const v = corpo[campo];
  if (v === undefined && padrao !== undefined) return padrao;
  if (typeof v !== 'number' || !Number.isFinite(v)) falha(400, `campo ${campo}`);
  return v;
}

// A field a sender may leave out (or send as null); when present it must
// pass `exigir`, called with the rest of the arguments.
function opcional(corpo, campo, exigir, ...resto) {
  return corpo[campo] === undefined || corpo[campo] === null ? undefined : exigir(corpo, campo, ...resto);
}

// "data:image/<type>;base64,<data>" -> {tipo, bytes}
function lerDataUrl(texto) {
  const m = /^data:(image\/[A-Za-z0-9.+-]+);base64,/.exec(typeof texto === 'string' ? texto : '');
  if (!m) falha(400, 'campo img');
  return { tipo: m[1].toLowerCase(), bytes: Buffer.from(texto.slice(m[0].length), 'base64') };
}

// The raster type of a picture by its first bytes, or null. Only these are
// kept as photos: an SVG or an HTML file carries script, whatever its label.
function tipoRaster(bytes) {
  const em = (pos, texto) => bytes.length >= pos + texto.length
    && bytes.toString('latin1', pos, pos + texto.length) === texto;
  if (em(0, '\x89PNG\r\n\x1a\n')) return 'image/png';
  if (em(0, '\xff\xd8\xff')) return 'image/jpeg';
  if (em(0, 'GIF87a') || em(0, 'GIF89a')) return 'image/gif';
  if (em(0, 'RIFF') && em(8, 'WEBP')) return 'image/webp';
  return null;
}

// A picture's size in pixels read from its header ({w, h}), or null when
// the header does not say. The panels decode what they show whole: a small
// file can hold a picture of gigabytes.
function dimensoesRaster(bytes) {
  const tipo = tipoRaster(bytes);
  const u16 = (i, le) => (i + 2 <= bytes.length ? (le ? bytes.readUInt16LE(i) : bytes.readUInt16BE(i)) : -1);
  const tem = (i, texto) => bytes.length >= i + texto.length && bytes.toString('latin1', i, i + texto.length) === texto;
  let w = -1;
  let h = -1;
  if (tipo === 'image/png' && bytes.length >= 24 && tem(12, 'IHDR')) {
    w = bytes.readUInt32BE(16);
    h = bytes.readUInt32BE(20);
  } else if (tipo === 'image/gif') {
    w = u16(6, true);
    h = u16(8, true);
  } else if (tipo === 'image/webp' && bytes.length >= 30) {
    if (tem(12, 'VP8 ') && bytes[23] === 0x9d && bytes[24] === 0x01 && bytes[25] === 0x2a) {
      w = bytes.readUInt16LE(26) & 0x3fff;
      h = bytes.readUInt16LE(28) & 0x3fff;
    } else if (tem(12, 'VP8L') && bytes[20] === 0x2f) {
      const v = bytes.readUInt32LE(21);
      w = (v & 0x3fff) + 1;
      h = ((v >>> 14) & 0x3fff) + 1;
    } else if (tem(12, 'VP8X')) {
      w = bytes.readUIntLE(24, 3) + 1;
      h = bytes.readUIntLE(27, 3) + 1;
    }
  } else if (tipo === 'image/jpeg') {
    // The first frame header (SOFn) among the segments before the scan.
    let i = 2;
    while (i + 4 <= bytes.length) {
      if (bytes[i] !== 0xff) return null;
      const m = bytes[i + 1];
      if (m === 0xff) { i++; continue; }
      if (m === 0xd8 || m === 0x01 || (m >= 0xd0 && m <= 0xd7)) { i += 2; continue; }
      if (m === 0xda || m === 0xd9) return null;
      const n = u16(i + 2, false);
      if (n < 2) return null;
      if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
        h = u16(i + 5, false);
        w = u16(i + 7, false);
        break;
      }
      i += 2 + n;
    }
  }
  return w > 0 && h > 0 ? { w, h } : null;
}

// A picture a device sends, by its bytes (the label is the sender's word:
// the panel says JPEG for any file): {tipo, dim}, or refused.
function exigirImagem(bytes) {
  if (bytes.length === 0) falha(400, 'campo img');
  const tipo = tipoRaster(bytes);
  if (!tipo) falha(400, 'campo img: so imagens PNG, JPEG, GIF ou WebP');
  const dim = dimensoesRaster(bytes);
  if (!dim) falha(400, 'campo img: o tamanho da imagem nao se le');
  if (!fundir.fotoMostravel(dim.w, dim.h)) {
    falha(413, `imagem grande demais: ${dim.w} x ${dim.h} pixels (no maximo ${fundir.MAX_PIXELS_FOTO})`);
  }
  return { tipo, dim };
}

function novoId(prefixo) {
  return prefixo + Date.now().toString(36) + crypto.randomBytes(4).toString('hex');
}

// What a device may keep on the hub's disk, and all devices together.
const LIMITE_FOTO = 48 * MIB;
const COTA_FOTOS = { nome: 'fotos', n: 100, b: 128 * MIB, px: 1 << 30 };
const COTA_CAPTURAS = { nome: 'capturas de janelas', n: 1000, b: 64 * MIB };
const DISCO_APARELHOS = { b: 1024 * MIB };

// A whole number from a stored file, 0 when it is none, at most `max`.
function inteiroAte(v, max) {
  return Number.isSafeInteger(v) && v > 0 ? Math.min(v, max) : 0;
}

// The screenshots kept, each counted for the device its file names first
// (a file without one, written before shares were kept, is the owner's).
function lerFrames(pasta) {
  const ocupacao = new Ocupacao();
  let pastas = [];
  try { pastas = fs.readdirSync(pasta); } catch { /* no screenshots yet */ }
  const inicio = Buffer.alloc(256);
  for (const p of pastas) {
    let nomes = [];
    try { nomes = fs.readdirSync(path.join(pasta, p)); } catch { continue; }
    for (const nome of nomes) {
      if (!nome.endsWith('.json')) continue;
      const arquivo = path.join(pasta, p, nome);
      let fd;
      try {
        fd = fs.openSync(arquivo, 'r');
        const b = fs.fstatSync(fd).size;
        const n = fs.readSync(fd, inicio, 0, inicio.length, 0);
        const m = /^\{"de":"([^"\\]{1,200})"/.exec(inicio.toString('latin1', 0, n));
        if (m) ocupacao.colocar(arquivo, { d: m[1], b });
      } catch {
        // unreadable: the window's next screenshot replaces it
      } finally {
        if (fd !== undefined) fs.closeSync(fd);
      }
    }
  }
  return ocupacao;
}

// --------------------------------------------------------------- the routes

function criarRotas(estado, stream) {
  const pastaFotos = estado.arq('fotos');
  const pastaFrames = estado.arq('frames');

  const salvarFotos = () => gravarJson(estado.arq('fotos.json'), estado.fotos);
  const acharFoto = (id) => estado.fotos.find((f) => f.id === id);

  // A screenshot file per (viewport, window): names are digests, so any text works.
  const pastaDoViewport = (page) => path.join(pastaFrames, sha256(page).toString('hex'));
  const arquivoDoFrame = (page, wid) => path.join(pastaDoViewport(page), sha256(wid).toString('hex') + '.json');
  // What devices keep on the hub's disk, each within its share: screenshots
  // (by file, whose first field names the device) and photos (by id).
  const frames = lerFrames(pastaFrames);
  const fotos = new Ocupacao();
  for (const f of estado.fotos) {
    if (ehObjeto(f) && typeof f.id === 'string' && nomeFechavel(f.de)) {
      fotos.colocar(f.id, { d: f.de, b: inteiroAte(f.bytes, LIMITE_FOTO), px: inteiroAte(f.px, fundir.MAX_PIXELS_FOTO) });
    }
  }
  const apagarFrame = (page, wid) => {
    if (typeof page !== 'string' || typeof wid !== 'string') return;
    const arquivo = arquivoDoFrame(page, wid);
    try { fs.unlinkSync(arquivo); } catch { /* none */ }
    frames.tirar(arquivo);
  };

  // The catalogue is the browser, which every device can open (it has no
  // address: the device asks the user for one), and whatever the user puts
  // in catalogo.json (a list of items with a text `id`; one of the same id
  // replaces the built-in one).
  const PROPRIOS = [{ id: 'navegador', nome: 'Navegador' }];
  const catalogo = () => {
    const lido = lerJson(estado.arq('catalogo.json'), []);
    const doUsuario = (Array.isArray(lido) ? lido : []).filter((i) => ehObjeto(i) && typeof i.id === 'string' && i.id);
    return [...PROPRIOS.filter((p) => !doUsuario.some((i) => i.id === p.id)), ...doUsuario];
  };

  // Reports that the hub only passes on to every device, with the event type
  // the devices expect and the sender's fields as they came. `validar` throws
  // for a body the devices could not act on, and may return defaults for
  // fields the sender left out, so that every device fills them in alike.
  // `depois` records what the relayed report changes for the hub itself.
  const repassar = (tipo, { exigirWid = false, validar, cota, depois } = {}) => ({ corpo, quem }) => {
    if (exigirWid) exigirTexto(corpo, 'wid');
    const padroes = validar ? validar(corpo) : undefined;
    if (cota) cota(corpo, quem);
    stream.anunciar({ ...corpo, ...padroes, t: tipo }, quem);
    if (depois) depois(corpo, quem);
    return { ok: true };
  };
  const { fechados } = estado;

  // Where a window /abrir opens without a place goes: down and to the right
  // of the last one, 30 px a step from 40,40, starting over after eight, so
  // that windows another device opens one after another do not hide each other.
  let cascata = 0;
  const proximoNaCascata = () => {
    const passo = 40 + cascata * 30;
    cascata = (cascata + 1) % 8;
    return passo;
  };

  const paginaParear = (res) => {
    const nonce = crypto.randomBytes(16).toString('base64');
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'cache-control': 'no-store',
      'content-security-policy': `default-src 'none'; script-src 'nonce-${nonce}'; style-src 'unsafe-inline'; connect-src 'self'`,
    });
    res.end(PAGINA_PAREAR.replace('__NONCE__', nonce));
  };

  return [
    // `eu`: the name under which the hub relays the asking token's events.
    { metodo: 'GET', caminho: '/', fazer: ({ quem }) => ({ ok: true, nome: 'lumeride-hub', eu: quem.id }) },

    // ---- event stream
    { metodo: 'GET', caminho: '/events', fazer: ({ req, res, quem }) => stream.abrir(req, res, quem) },

    // ---- layout: a save older than the stored one is ignored, so saves that
    // arrive out of order keep the latest; a taken one is merged with it.
    {
      metodo: 'GET', caminho: '/layout',
      fazer: () => layoutServido(estado.layout, estado.fechados),
    },
    {
      // Every save is merged with the stored copy, record by record; none
      // replaces it whole, however it is stamped.
      metodo: 'POST', caminho: '/layout', limite: LIMITE_LAYOUT,
      fazer: ({ corpo, bytes, quem }) => {
        if (!Array.isArray(corpo.pages)) falha(400, 'campo pages');
        const agora = Date.now();
        // A stamp past the hub's clock counts as now: a clock that ran
        // ahead once stops no later save.
        const t = corpo.t === undefined ? agora : fundir.carimboAte(corpo.t, agora);
        if (t === null) falha(400, 'campo t');
        const { layout, f } = fundirLayout(estado.layout, { ...corpo, t }, estado.fechados, bytes);
        if (f.cortados > 0) resumo.erro(`layout: ${f.cortados} item(ns) do layout guardado ficaram de fora, alem dos limites`);
        const antes = estado.layout;
        gravarJson(estado.arq('layout.json'), layout);
        estado.layout = layout;
        anunciarNovos(stream, antes, layout, corpo, quem);
        // Records the save changed reach the other panels by a read of the
        // copy: a panel may have taken an older state of them since their
        // own events went by (a re-read between a change and its save), and
        // would hold it for good.
        if (f.mudados > 0) stream.anunciar({ t: 'resync', origem: corpo.origem }, quem);
        const resposta = { ok: true, t: layout.t };
        if (f.trazidas || f.viewportsTrazidos) resposta.preserved = { windows: f.trazidas, pages: f.viewportsTrazidos };
        if (f.mantidos) resposta.mantidos = f.mantidos;
        if (f.removidos.length) resposta.removidos = f.removidos;
        if (f.viewportsRemovidos.length) resposta.viewportsRemovidos = f.viewportsRemovidos;
        return resposta;
      },
    },

    // ---- live moves and pointers: relayed as "layout" and "cur" events
    { metodo: 'POST', caminho: '/delta', fazer: repassar('layout') },
    { metodo: 'POST', caminho: '/cursor', fazer: repassar('cur') },

    // ---- window screenshots
    {
      metodo: 'POST', caminho: '/frame', limite: 16 * MIB,
      fazer: ({ corpo, quem }) => {
        const page = exigirTexto(corpo, 'page', { vazio: true });
        const wid = exigirTexto(corpo, 'wid');
        exigirImagem(lerDataUrl(corpo.img).bytes);
        const arquivo = arquivoDoFrame(page, wid);
        // `de` first: the start reads whose it is from the file's first bytes.
        const d = donoDe(quem);
        const texto = JSON.stringify({ de: d, page, wid, url: typeof corpo.url === 'string' ? corpo.url : '', img: corpo.img, em: Date.now() });
        const e = { d, b: Buffer.byteLength(texto) };
        frames.exigir(arquivo, e, COTA_CAPTURAS, DISCO_APARELHOS, fotos.total.b);
        fs.mkdirSync(path.dirname(arquivo), { recursive: true, mode: 0o700 });
        gravarAtomico(arquivo, texto, { duravel: false });
        frames.colocar(arquivo, e);
        return { ok: true };
      },
    },
    {
      metodo: 'GET', prefixo: '/frames/',
      fazer: ({ resto }) => {
        const page = decodificar(resto);
        const pasta = pastaDoViewport(page);
        const saida = {};
        let nomes = [];
        try { nomes = fs.readdirSync(pasta); } catch { /* no screenshots yet */ }
        // An unreadable screenshot is only skipped: it is a cache, and the
        // window's next screenshot replaces it.
        for (const nome of nomes) {
          if (!nome.endsWith('.json')) continue;
          const f = lerJson(path.join(pasta, nome), null);
          if (ehObjeto(f) && f.page === page && typeof f.wid === 'string') saida[f.wid] = f.img;
        }
        return saida;
      },
    },

    // ---- window, tab and note operations: the devices that show the window
    // carry them out; the hub relays them and agrees.
    {
      metodo: 'POST', caminho: '/win-op',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'wid');
        exigirTexto(corpo, 'op', { max: 40 });
        // A new tab, or a tab sent to another address: what a window keeps of them.
        if (corpo.op === 'newtab' || corpo.op === 'navigate') {
          estado.cotas.somarAbas(quem, corpo.wid, corpo.page, Buffer.byteLength(JSON.stringify(corpo.u ?? '')));
        }
        stream.anunciar({ ...corpo, t: 'win-op' }, quem);
        if (corpo.op === 'close') {
          apagarFrame(corpo.page, corpo.wid);
          fechados.fecharJanela(corpo.wid, quem);
          estado.cotas.soltarJanela(corpo.wid);
        }
        return { ok: true };
      },
    },
    {
      // A device's note also changes the hub's copy: it may write while no
      // panel listens, and the panels then find it at their next read. A
      // panel's own notes reach the copy with its saves.
      metodo: 'POST', caminho: '/note', limite: 8 * MIB,
      fazer: repassar('note', {
        exigirWid: true,
        // What the layout keeps of it: the text (one past the bound is
        // taken by no one) and the ink, as far as a panel keeps it.
        cota: (c, quem) => {
          const texto = typeof c.text === 'string' && c.text.length <= fundir.MAX_TEXTO_NOTA
            ? Buffer.byteLength(JSON.stringify(c.text)) : undefined;
          const tinta = Array.isArray(c.ink) ? Math.min(Buffer.byteLength(JSON.stringify(c.ink)), fundir.MAX_BYTES_TINTA) : undefined;
          if (texto !== undefined || tinta !== undefined) estado.cotas.ocuparNota(quem, c.wid, c.page, texto, tinta);
        },
        depois: (c, quem) => { if (!ehPainel(quem)) estado.notaNoLayout(c); },
      }),
    },
    {
      metodo: 'POST', caminho: '/note-del',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'wid');
        stream.anunciar({ ...corpo, t: 'note-del' }, quem);
        apagarFrame(corpo.page, corpo.wid);
        fechados.fecharJanela(corpo.wid, quem);
        estado.cotas.soltarJanela(corpo.wid);
        return { ok: true };
      },
    },

    // ---- what a device does on its own screen and the others mirror. The
    // hub keeps none of it (each device saves it with its layout); it checks
    // only the fields a device acts on, so a malformed report is refused
    // here once instead of by every device that receives it.
    {
      metodo: 'POST', caminho: '/focus',
      fazer: repassar('focus', {
        validar: (c) => { exigirTexto(c, 'page', { vazio: true }); opcional(c, 'wid', exigirTexto); },
      }),
    },
    {
      // "criar" names the new viewport in `novo`; the others act on `nome`.
      metodo: 'POST', caminho: '/viewport',
      fazer: repassar('viewport', {
        validar: (c) => {
          if (!['criar', 'renomear', 'apagar', 'mover'].includes(c.op)) falha(400, 'campo op');
          if (c.op !== 'criar') exigirTexto(c, 'nome');
          if (c.op === 'criar' || c.op === 'renomear') exigirTexto(c, 'novo');
          if (c.op === 'mover') exigirNumero(c, 'para');
        },
        depois: (c, quem) => {
          if (c.op === 'apagar' || c.op === 'renomear') fechados.fecharViewport(c.nome, quem);
          if (c.op === 'criar' || c.op === 'renomear') fechados.reabrirViewport(c.novo);
          if (c.op === 'apagar' || c.op === 'renomear') estado.viewportNoLayout(c.op, c.nome, c.novo);
          if (c.op === 'apagar') estado.cotas.viewport(c.nome);
          if (c.op === 'renomear') estado.cotas.viewport(c.nome, c.novo);
        },
      }),
    },
    {
      metodo: 'POST', caminho: '/app-open',
      fazer: repassar('app-open', {
        validar: (c) => {
          exigirTexto(c, 'app');
          if (c.i !== undefined && c.i !== null && !Number.isInteger(c.i)) falha(400, 'campo i');
          opcional(c, 'url', exigirTexto, { vazio: true, max: 8192 });
          opcional(c, 'page', exigirTexto, { vazio: true });
        },
      }),
    },
    {
      metodo: 'POST', caminho: '/note-add',
      fazer: repassar('note-add', {
        exigirWid: true,
        validar: (c) => {
          exigirTexto(c, 'page', { vazio: true });
          return { x: exigirNumero(c, 'x', 0), y: exigirNumero(c, 'y', 0) };
        },
        cota: (c, quem) => estado.cotas.ocupar(quem, c.wid, c.page, Buffer.byteLength(JSON.stringify(c))),
        depois: (c) => fechados.reabrirJanela(c.wid),
      }),
    },
    {
      // One path for both edges: anything but `on: true` stops the sharing,
      // so a device that lost track of its state can always end it.
      metodo: 'POST', caminho: '/live',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'page', { vazio: true });
        stream.anunciar({ ...corpo, t: corpo.on === true ? 'live-on' : 'live-off' }, quem);
        return { ok: true };
      },
    },
    {
      // A window a device opened itself, described by that device, announced
      // in the same shape as the windows /abrir makes.
      metodo: 'POST', caminho: '/win-add',
      fazer: ({ corpo, quem }) => {
        const page = exigirTexto(corpo, 'page', { vazio: true });
        if (!ehObjeto(corpo.window)) falha(400, 'campo window');
        const id = exigirTexto(corpo.window, 'id');
        estado.cotas.ocupar(quem, id, page, Buffer.byteLength(JSON.stringify(corpo.window)));
        stream.anunciar({ t: 'win-add', id, page, dev: corpo.dev, origem: corpo.origem, window: corpo.window }, quem);
        fechados.reabrirJanela(id);
        return { ok: true };
      },
    },

    // ---- photos
    {
      metodo: 'GET', caminho: '/photos',
      fazer: () => ({
        rows: estado.fotos.map((f) => ({ id: f.id, page: f.page, x: f.x, y: f.y, w: f.w, h: f.h, em: f.em })),
      }),
    },
    {
      metodo: 'POST', caminho: '/photo', limite: LIMITE_FOTO,
      fazer: ({ corpo, quem }) => {
        const page = exigirTexto(corpo, 'page', { vazio: true });
        const foto = {
          id: novoId('f'),
          page,
          x: exigirNumero(corpo, 'x', 0),
          y: exigirNumero(corpo, 'y', 0),
          w: exigirNumero(corpo, 'w', 320),
          h: exigirNumero(corpo, 'h', 240),
          em: Date.now(),
        };
        const { bytes } = lerDataUrl(corpo.img);
        const { tipo, dim } = exigirImagem(bytes);
        foto.tipo = tipo;
        const e = { d: donoDe(quem), b: bytes.length, px: dim.w * dim.h };
        fotos.exigir(foto.id, e, COTA_FOTOS, DISCO_APARELHOS, frames.total.b);
        if (e.d !== DONO) foto.de = e.d;
        foto.bytes = e.b;
        foto.px = e.px;
        fs.mkdirSync(pastaFotos, { recursive: true, mode: 0o700 });
        gravarAtomico(path.join(pastaFotos, foto.id), bytes);
        estado.fotos.push(foto);
        fotos.colocar(foto.id, e);
        salvarFotos();
        stream.anunciar({ t: 'photo', id: foto.id, page }, quem);
        return { ok: true, id: foto.id };
      },
    },
    {
      metodo: 'POST', caminho: '/photo-move',
      fazer: ({ corpo, quem }) => {
        const foto = acharFoto(exigirTexto(corpo, 'id'));
        if (!foto) falha(404, 'foto nao existe');
        foto.x = exigirNumero(corpo, 'x');
        foto.y = exigirNumero(corpo, 'y');
        salvarFotos();
        stream.anunciar({ t: 'photo', id: foto.id, page: foto.page }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'POST', caminho: '/photo-del',
      fazer: ({ corpo, quem }) => {
        const foto = acharFoto(exigirTexto(corpo, 'id'));
        if (!foto) falha(404, 'foto nao existe');
        estado.fotos = estado.fotos.filter((f) => f !== foto);
        fotos.tirar(foto.id);
        salvarFotos();
        try { fs.unlinkSync(path.join(pastaFotos, foto.id)); } catch { /* already gone */ }
        stream.anunciar({ t: 'photo-del', id: foto.id, page: foto.page }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'GET', prefixo: '/photo/',
      fazer: ({ resto, res }) => {
        const foto = acharFoto(decodificar(resto));
        let bytes;
        try { bytes = foto && fs.readFileSync(path.join(pastaFotos, foto.id)); } catch { bytes = null; }
        if (!bytes) falha(404, 'foto nao existe');
        // Typed by its bytes, not by what was stored: a hub before the raster
        // check kept SVG and the like, which go out as plain text.
        res.writeHead(200, {
          'content-type': tipoRaster(bytes) || 'text/plain; charset=utf-8',
          'content-length': bytes.length,
          ...SEM_SCRIPT,
        });
        res.end(bytes);
      },
    },

    // ---- catalogue, shared mosaic, opening an item
    {
      metodo: 'GET', caminho: '/catalogo',
      fazer: () => {
        const itens = catalogo();
        return {
          itens,
          outros: itens.map((i) => i.id).filter((id) => id !== 'loja'),
          mosaico: estado.mosaico || { blocos: [], mudou: 0 },
        };
      },
    },
    {
      // Every push is an edit: the version rises by one and the pushed mosaic
      // replaces the stored one (the most recent edit wins).
      metodo: 'PUT', caminho: '/mosaico', limite: 4 * MIB,
      fazer: ({ corpo }) => {
        if (corpo.blocos !== undefined && !Array.isArray(corpo.blocos)) falha(400, 'campo blocos');
        const anterior = estado.mosaico ? Number(estado.mosaico.mudou) || 0 : 0;
        const novo = { ...corpo, blocos: corpo.blocos || [], mudou: anterior + 1 };
        gravarJson(estado.arq('mosaico.json'), novo);
        estado.mosaico = novo;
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
      fazer: ({ corpo, quem }) => {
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
        estado.cotas.ocupar(quem, janela.id, page, Buffer.byteLength(JSON.stringify(janela)));
        stream.anunciar({ t: 'win-add', id: janela.id, page, dev: corpo.dev, window: janela }, quem);
        return { ok: true, id: janela.id };
      },
    },

    // ---- the scene the screen shows (memory only)
    {
      metodo: 'PUT', caminho: '/cena', limite: 4 * MIB,
      fazer: ({ corpo }) => { estado.cena = corpo; return { ok: true }; },
    },
    { metodo: 'GET', caminho: '/cena', fazer: () => ({ cena: estado.cena }) },

    // ---- notices: anyone holding a token may post one; the newest 50 are kept.
    {
      metodo: 'GET', caminho: '/notificacoes',
      fazer: () => ({ rows: [...estado.notificacoes].sort((a, b) => b.t - a.t) }),
    },
    {
      metodo: 'POST', caminho: '/notificacoes',
      fazer: ({ corpo, quem }) => {
        const n = {
          id: novoId('n-'),
          t: Date.now(),
          titulo: exigirTexto(corpo, 'titulo', { max: 120 }),
          texto: typeof corpo.texto === 'string' ? corpo.texto.slice(0, 400) : '',
          nivel: typeof corpo.nivel === 'string' ? corpo.nivel : 'info',
        };
        if (typeof corpo.pedido === 'string') n.pedido = corpo.pedido.slice(0, 120);
        if (typeof corpo.abrir === 'string') n.abrir = corpo.abrir.slice(0, 31);
        // The new notice always stays: the oldest of the others make room.
        const outras = [...estado.notificacoes].sort((a, b) => b.t - a.t).slice(0, MAX_NOTIFICACOES - 1);
        estado.notificacoes = [n, ...outras].sort((a, b) => b.t - a.t);
        gravarJson(estado.arq('notificacoes.json'), estado.notificacoes);
        stream.anunciar({ t: 'notificacao', notificacao: n }, quem);
        return { ok: true, id: n.id };
      },
    },

    // ---- commands to device agents. The queue is announced on the event
    // stream (event "cmd"), which the agents follow; an agent answers with
    // POST /result/<cid>. Memory only, the newest 500 kept.
    {
      metodo: 'POST', caminho: '/cmd',
      fazer: ({ corpo, quem }) => {
        const id = exigirTexto(corpo, 'id');
        if (!ehObjeto(corpo.cmd)) falha(400, 'campo cmd');
        const cid = novoId('c');
        estado.comandos.set(cid, { id, cmd: corpo.cmd, em: Date.now() });
        if (estado.comandos.size > MAX_COMANDOS) estado.comandos.delete(estado.comandos.keys().next().value);
        stream.anunciar({ t: 'cmd', id, cid, cmd: corpo.cmd }, quem);
        return { ok: true, cid };
      },
    },
    {
      metodo: 'GET', prefixo: '/result/',
      fazer: ({ resto }) => {
        const cid = decodificar(resto);
        const c = estado.comandos.get(cid);
        if (!c) falha(404, 'comando nao existe');
        return c.out === undefined ? { cid } : { cid, out: c.out };
      },
    },
    {
      metodo: 'POST', prefixo: '/result/', limite: 4 * MIB,
      fazer: ({ resto, corpo }) => {
        const c = estado.comandos.get(decodificar(resto));
        if (!c) falha(404, 'comando nao existe');
        c.out = corpo.out;
        return { ok: true };
      },
    },
    {
      metodo: 'GET', caminho: '/fleet',
      fazer: () => {
        const agora = Date.now();
        const linha = (id, extra) => {
          const visto = estado.vistos.get(id) || 0;
          return { id, ...extra, visto, stale: agora - visto > INATIVO_MS };
        };
        return {
          rows: [linha('local', { nome: 'local', tipo: 'dono' }),
            ...estado.aparelhos.map((a) => linha(a.id, { nome: a.nome, tipo: a.tipo }))],
        };
      },
    },
    {
      // A spoken sentence from a device; `deNome` (beside `de`) names the token that sent it.
      metodo: 'POST', caminho: '/voice',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'text', { vazio: true, max: 2000 });
        stream.anunciar({ ...corpo, t: 'voice', deNome: quem.nome }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'POST', caminho: '/voice-res',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'text', { vazio: true, max: 2000 });
        stream.anunciar({ t: 'voice-res', dev: corpo.dev, text: corpo.text }, quem);
        return { ok: true };
      },
    },

    // ---- pairing. A token paired from a device's code belongs to that
    // device (see MAX_PAREADOS_POR_APARELHO); the owner's codes make devices
    // of their own.
    {
      metodo: 'POST', caminho: '/pair-code',
      fazer: ({ quem }) => {
        const agora = Date.now();
        for (const [c, codigo] of estado.codigos) if (codigo.exp <= agora) estado.codigos.delete(c);
        if (quem.id !== 'local') {
          const usados = estado.aparelhos.filter((a) => a.raiz === quem.raiz && a.id !== quem.raiz).length
            + [...estado.codigos.values()].filter((c) => c.raiz === quem.raiz).length;
          if (usados >= MAX_PAREADOS_POR_APARELHO) {
            falha(403, `este aparelho ja tem ${MAX_PAREADOS_POR_APARELHO} aparelhos pareados ou codigos abertos;`
              + ' revogue um para parear outro');
          }
        }
        // At the bound, the oldest open code goes: for a device only one of its
        // own (a device never pushes out the owner's or another's); for the
        // owner a device's first, then its own.
        while (estado.codigos.size >= MAX_CODIGOS) {
          const abertos = [...estado.codigos];
          const vez = quem.id === 'local'
            ? abertos.find(([, c]) => c.raiz !== 'local') || abertos[0]
            : abertos.find(([, c]) => c.raiz === quem.raiz);
          if (!vez) falha(429, 'codigos de pareamento demais abertos; tente de novo mais tarde');
          estado.codigos.delete(vez[0]);
        }
        const code = novoCodigo();
        estado.codigos.set(code, { exp: agora + VALIDADE_CODIGO_MS, dono: quem.id, raiz: quem.raiz });
        log('codigo de pareamento emitido');
        return { code, expira: agora + VALIDADE_CODIGO_MS };
      },
    },
    {
      metodo: 'POST', caminho: '/pair', publico: true,
      fazer: ({ corpo }) => {
        if (typeof corpo.c !== 'string') falha(400, 'codigo ausente');
        const c = corpo.c.trim().toUpperCase();
        const codigo = estado.codigos.get(c);
        if (!codigo || codigo.exp <= Date.now()) falha(403, 'codigo invalido ou expirado');
        estado.codigos.delete(c); // one use
        const nome = typeof corpo.nome === 'string' ? corpo.nome.slice(0, 80) : '';
        const tipo = typeof corpo.tipo === 'string' ? corpo.tipo.slice(0, 40) : '';
        const token = crypto.randomBytes(32).toString('hex');
        const hashBuf = sha256(token);
        const aparelho = {
          id: idDeAparelho(nome, estado), nome, tipo, em: Date.now(), hash: hashBuf.toString('hex'), hashBuf, dono: codigo.dono,
        };
        estado.aparelhos.push(aparelho);
        estado.atualizarRaizes();
        estado.salvarAparelhos();
        log('aparelho pareado:', aparelho.id, `(${tipo || '?'})`);
        return { token, id: aparelho.id };
      },
    },
    {
      // A device may revoke itself and what it paired; the owner, any device.
      // What a revoked device paired goes with it, with the codes it left open,
      // and the streams their tokens hold are cut now: they would otherwise
      // go on receiving everything for as long as their connections last.
      metodo: 'POST', caminho: '/revogar',
      fazer: ({ corpo, quem }) => {
        const id = exigirTexto(corpo, 'id');
        if (!estado.aparelhos.some((a) => a.id === id)) falha(404, 'aparelho nao existe');
        if (quem.id !== 'local' && !estado.linhagem(quem.id).has(id)) falha(403, 'um aparelho so revoga a si mesmo e os que pareou');
        const saem = estado.linhagem(id);
        estado.aparelhos = estado.aparelhos.filter((a) => !saem.has(a.id));
        for (const [c, codigo] of estado.codigos) if (saem.has(codigo.dono)) estado.codigos.delete(c);
        estado.salvarAparelhos();
        stream.fecharDe(saem);
        log('aparelho revogado:', id, ...(saem.size > 1 ? [`e ${saem.size - 1} pareado(s) por ele`] : []));
        return { ok: true, revogados: [...saem] };
      },
    },
    { metodo: 'GET', caminho: '/parear', fazer: ({ res }) => paginaParear(res) },
  ];
}

const ALFABETO_CODIGO = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
function novoCodigo() {
  let s = '';
  for (let i = 0; i < 8; i++) s += ALFABETO_CODIGO[crypto.randomInt(ALFABETO_CODIGO.length)];
  return s;
}

// A readable, unique device id made from its name ("local" is the owner's).
function idDeAparelho(nome, estado) {
  const base = nome.toLowerCase().replace(/[^a-z0-9.-]+/g, '-').slice(0, 40) || 'aparelho';
  const usados = new Set(['local', ...estado.aparelhos.map((a) => a.id)]);
  if (!usados.has(base)) return base;
  for (let n = 2; ; n++) if (!usados.has(`${base}-${n}`)) return `${base}-${n}`;
}

function decodificar(segmento) {
  try {
    return decodeURIComponent(segmento);
  } catch {
    return falha(400, 'caminho');
  }
}

// -------------------------------------------------------------- connections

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
// codes draw on it too) that holds up to `rajada` requests and refills at
// `taxa` a second. Writes reach the other devices (as events, or in what
// they read back), so one device flooding them would bury everyone else's.
// Time comes from a monotonic clock: a system clock set back must not empty
// the buckets.
class Limitador {
  constructor(taxa, rajada) {
    this.taxa = taxa;
    this.rajada = rajada;
    this.baldes = new Map(); // device id -> {fichas, em}
  }

  // 0 when the request may go (and takes its share), else the ms until one may.
  tirar(id) {
    const agora = performance.now();
    let b = this.baldes.get(id);
    if (!b) this.baldes.set(id, b = { fichas: this.rajada, em: agora });
    b.fichas = Math.min(this.rajada, b.fichas + ((agora - b.em) * this.taxa) / 1000);
    b.em = agora;
    if (b.fichas >= 1) {
      b.fichas -= 1;
      return 0;
    }
    return ((1 - b.fichas) * 1000) / this.taxa;
  }
}

// ------------------------------------------------------------- the server

// Resolves to the body; rejects with 413 once the whole over-limit body has
// been read and dropped, or at once past MAX_DESCARTE (the connection is then
// cut, as it is closed after every 413), and with 400 when the connection
// ends before the body does. Only a body of undeclared length can turn out
// too big here: a declared one is refused before it is read.
function lerCorpo(req, limite) {
  return new Promise((resolver, rejeitar) => {
    const grandeDemais = () => new ErroHttp(413, 'corpo grande demais');
    let partes = [];
    let tamanho = 0;
    let excedeu = false;
    let acabou = false;
    req.on('data', (pedaco) => {
      if (acabou) return;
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

function criarServidor(estado, stream, limites) {
  const rotas = criarRotas(estado, stream);
  const porteiro = new Porteiro(limites);
  const limitador = new Limitador(limites.taxaRepasse, limites.rajadaRepasse);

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
      quem = estado.identificar(token);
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
    let bytes = 0;
    if (req.method === 'POST' || req.method === 'PUT') {
      // Both refusals come before the body is read: a refused 40 MB upload
      // costs the hub its headers, not seconds of reading and parsing that
      // every other device would wait behind.
      const limite = rota.limite || LIMITE_PADRAO;
      if (Number(req.headers['content-length']) > limite) {
        recusarSemLer(req, res, 413, { err: 'corpo grande demais' });
        return;
      }
      // Each write of a token draws on its device's bucket (pairing, with no
      // token, on none); refusals go to the summary, so a flood adds at
      // most a line a minute to the log.
      const espera = quem ? limitador.tirar(quem.raiz) : 0;
      if (espera > 0) {
        resumo.recusa(`limite:${quem.raiz}`, pedidoParaLog(req));
        recusarSemLer(req, res, 429, { err: 'pedidos demais deste aparelho; tente de novo em instantes' },
          { 'retry-after': String(Math.ceil(espera / 1000)) });
        return;
      }
      if (continuar) res.writeContinue();
      const bruto = await lerCorpo(req, limite);
      bytes = bruto.length;
      // Revoked while its body came: it acts no more.
      if (quem && !estado.vale(quem)) falha(401, 'nao autorizado');
      if (fundoDemais(bruto)) falha(400, `json com mais de ${PROFUNDIDADE_MAXIMA} niveis`);
      const texto = bruto.toString('utf8');
      if (texto.trim() === '') corpo = {};
      else {
        try { corpo = JSON.parse(texto); } catch { falha(400, 'json invalido'); }
      }
      if (!ehObjeto(corpo)) falha(400, 'corpo deve ser um objeto');
    } else if (temCorpo(req)) {
      // The other routes read no body: one sent along is left unread.
      naoLer(req, res);
    }

    const resto = rota.prefixo ? caminho.slice(rota.prefixo.length) : '';
    const resposta = await rota.fazer({ req, res, corpo, resto, quem, bytes });
    if (resposta !== undefined) responderJson(res, 200, resposta);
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

// ---------------------------------------------------------- the pairing page

// Built with textContent only: nothing from the hub becomes markup.
const PAGINA_PAREAR = `<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Parear dispositivo</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body{font:14px system-ui,sans-serif;background:#0c0f16;color:#e2e8f0;margin:0;padding:24px}
h1{font-size:18px}button{font:inherit;padding:6px 12px;border-radius:6px;border:1px solid #3a4a70;background:#1e2a44;color:#e2e8f0;cursor:pointer}
#par{background:#141926;padding:10px;border-radius:6px;margin:12px 0}
#codigo{font:600 16px ui-monospace,monospace;letter-spacing:1px;user-select:all}
.linha{display:flex;gap:8px;margin:8px 0}
#link{flex:1;min-width:0;font:13px ui-monospace,monospace;padding:6px 8px;border-radius:6px;border:1px solid #3a4a70;background:#0c0f16;color:#e2e8f0}
li{margin:6px 0}small{color:#aab4c8}
</style></head><body>
<h1>Parear dispositivo</h1>
<p>Gere um código e cole o link no outro aparelho (Conectar a um hub). O código vale 10 minutos e uma vez só.</p>
<button id="gerar">Gerar código</button>
<div id="par" hidden>
<div>Código <span id="codigo"></span></div>
<div class="linha"><input id="link" readonly spellcheck="false" aria-label="Link para Conectar a um hub"><button id="copiar">Copiar link</button></div>
<small id="nota"></small>
</div>
<h1>Aparelhos</h1>
<ul id="lista"></ul>
<script nonce="__NONCE__">
'use strict';
const json = (caminho, corpo) => fetch(caminho, corpo === undefined ? {} : {
  method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(corpo),
}).then((r) => r.json());
const $ = (id) => document.getElementById(id);
$('gerar').onclick = async () => {
  $('par').hidden = false;
  $('codigo').textContent = '';
  $('link').value = '';
  $('copiar').textContent = 'Copiar link';
  try {
    const r = await json('/pair-code', {});
    if (!r || typeof r.code !== 'string') throw new Error((r && r.err) || 'o hub não deu código');
    // What "Conectar a um hub" takes: this hub's address with the code in c.
    $('codigo').textContent = r.code;
    $('link').value = location.origin + '/parear?c=' + encodeURIComponent(r.code);
    // A loopback address leads nowhere from another device.
    $('nota').textContent = /^(localhost|127\\.\\d+\\.\\d+\\.\\d+|\\[::1\\])$/i.test(location.hostname)
      ? 'Este hub só escuta neste computador (' + location.host + '): o link serve a um painel deste computador; ' +
        'outro aparelho não chega a ele. Pareie o outro aparelho com um hub que ele alcance.'
      : '';
  } catch (e) {
    $('nota').textContent = 'falhou: ' + e.message;
  }
};
// Focused, the link is selected whole, for a copy by the keyboard too.
$('link').onfocus = () => $('link').select();
$('copiar').onclick = async () => {
  const link = $('link');
  if (!link.value) return;
  link.focus();
  link.select();
  let copiado = false;
  try {
    copiado = document.execCommand('copy');
  } catch (e) {
    copiado = false;
  }
  if (!copiado && navigator.clipboard) {
    copiado = await navigator.clipboard.writeText(link.value).then(() => true, () => false);
  }
  $('copiar').textContent = copiado ? 'Copiado' : 'Copie com Ctrl+C';
};
async function listar() {
  const ul = document.getElementById('lista');
  ul.textContent = '';
  const r = await json('/fleet').catch(() => ({ rows: [] }));
  for (const a of r.rows || []) {
    if (a.id === 'local') continue;
    const li = document.createElement('li');
    li.textContent = a.id + ' ';
    const info = document.createElement('small');
    info.textContent = (a.tipo || '') + (a.stale ? '' : ' · ativo') + ' ';
    li.appendChild(info);
    const b = document.createElement('button');
    b.textContent = 'Revogar';
    b.onclick = async () => { await json('/revogar', { id: a.id }).catch(() => null); listar(); };
    li.appendChild(b);
    ul.appendChild(li);
  }
}
listar();
</script></body></html>
`;

// ------------------------------------------------------------------- main

function principal() {
  const porta = lerPorta();
  if (porta === null) {
    log('LUMERIDE_HUB_PORT invalida');
    process.exit(2);
  }
  const pasta = lerPasta();
  let estado;
  try {
    estado = new Estado(pasta);
  } catch (e) {
    log('nao consegui preparar a pasta de dados:', e.code || e.message);
    process.exit(1);
  }
  const intervalo = Number(process.env.LUMERIDE_HUB_PING_MS) > 0 ? Number(process.env.LUMERIDE_HUB_PING_MS) : 15000;
  const stream = new Stream(intervalo);
  // The caps stay below the open-file limit: past it, accepting fails and
  // node resets every new connection, the panel's too.
  const maxConexoes = Math.max(16, Math.min(MAX_CONEXOES, limiteDescritores() - RESERVA_DESCRITORES));
  const servidor = criarServidor(estado, stream, {
    maxConexoes,
    maxAnonimas: Math.min(MAX_ANONIMAS, Math.floor(maxConexoes / 2)),
    maxAparelhos: Math.floor(maxConexoes / 4),
    maxPorAparelho: MAX_CONEXOES_POR_APARELHO,
    prazoCabecalhoMs: lerPrazo('LUMERIDE_HUB_HEADER_MS', PRAZO_CABECALHO_MS),
    prazoCorpoMs: lerPrazo('LUMERIDE_HUB_BODY_MS', PRAZO_CORPO_MS),
    taxaRepasse: lerPrazo('LUMERIDE_HUB_RELAY_RATE', TAXA_REPASSE),
    rajadaRepasse: Math.max(1, Math.floor(lerPrazo('LUMERIDE_HUB_RELAY_BURST', RAJADA_REPASSE))),
  });

  servidor.on('error', (e) => {
    log('nao consegui ouvir na porta', porta + ':', e.code || e.message);
    process.exit(1);
  });
  servidor.listen(porta, '127.0.0.1', () => {
    log(`ouvindo em 127.0.0.1:${servidor.address().port}, dados em ${pasta}`);
  });

  const parar = () => {
    resumo.escrever();
    stream.encerrar();
    servidor.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  };
  process.on('SIGTERM', parar);
  process.on('SIGINT', parar);
  // A fault in one request must not take the hub down for every device.
  process.on('uncaughtException', (e) => resumo.erro('erro nao tratado:', e && e.message));
}

// The merge rule is the panels' own file: beside this one where the program
// is installed, in the interface's sources otherwise.
function caminhoDeFundir() {
  const junto = path.join(__dirname, 'fundir.mjs');
  return fs.existsSync(junto) ? junto : path.join(__dirname, '..', '..', 'dist', 'app', 'sincronia', 'fundir.js');
}

if (require.main === module) {
  import(require('node:url').pathToFileURL(caminhoDeFundir()).href).then((m) => {
    fundir = m;
    principal();
  }, (e) => {
    log('nao carreguei a regra de fusao do layout:', e.message);
    process.exit(1);
  });
}
