'use strict';
// What every part of the hub uses: the log and its summing up, errors as
// HTTP answers, the checks of a request's fields, digests and ids.

const crypto = require('node:crypto');

const MIB = 1 << 20;
// A client's stamp may run ahead of the hub's clock by this much (clocks of
// devices differ); one further ahead would win against every later save.
const ADIANTO_MAXIMO_MS = 24 * 60 * 60 * 1000;
// Refusals and error lines are summed up once per window (see Resumo).
const JANELA_RESUMO_MS = 60 * 1000;
const MAX_LINHAS_ERRO = 20; // per window; the others are counted
// Names the hub keeps (closed ids, viewports in shares, devices): longer ones are not kept.
const MAX_NOME_FECHADO = 200;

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

function ehObjeto(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A client's stamp: ms since 1970, at most ADIANTO_MAXIMO_MS past the hub's clock.
function carimboValido(t) {
  return typeof t === 'number' && Number.isFinite(t) && t >= 0 && t <= Date.now() + ADIANTO_MAXIMO_MS;
}

const nomeFechavel = (v) => typeof v === 'string' && v !== '' && v.length <= MAX_NOME_FECHADO;

// A whole number from a stored file, 0 when it is none, at most `max`.
function inteiroAte(v, max) {
  return Number.isSafeInteger(v) && v > 0 ? Math.min(v, max) : 0;
}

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

function decodificar(segmento) {
  try {
    return decodeURIComponent(segmento);
  } catch {
    return falha(400, 'caminho');
  }
}

function sha256(texto) {
  return crypto.createHash('sha256').update(texto).digest();
}

function novoId(prefixo) {
  return prefixo + Date.now().toString(36) + crypto.randomBytes(4).toString('hex');
}

// What the hub serves back from what devices sent (photos, JSON with their
// text) is never run as a page at the hub's origin, where hub pages hold the
// owner's cookie: no sniffing into HTML, and no script even when opened.
const SEM_SCRIPT = {
  'x-content-type-options': 'nosniff',
  'content-security-policy': "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox",
};

// Whether a token is a panel's: the hub's own token, or a device paired as
// one (`painel`, set by the pairing side of the hub, never by the sender).
const ehPainel = (quem) => !!quem && (quem.id === 'local' || quem.painel === true);

module.exports = {
  ehPainel, MIB, ADIANTO_MAXIMO_MS, MAX_NOME_FECHADO, SEM_SCRIPT,
  log, resumo, ehObjeto, carimboValido, nomeFechavel, inteiroAte,
  ErroHttp, falha, exigirTexto, exigirNumero, opcional, decodificar, sha256, novoId,
};
