'use strict';
// The hub's files: whole files written atomically, logs appended to, files
// read back with their bounds, and a journal (a whole state plus the changes
// since) for what changes often.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { MIB, log, resumo, ehObjeto, falha } = require('./base');

// Deeper JSON is refused: the panel's own files allow no more, and
// JSON.stringify (every answer and every save) recurses once per level.
const PROFUNDIDADE_MAXIMA = 128;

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

// The same, its writing and syncing done beside the thread (large pictures:
// the thread goes on answering meanwhile).
async function gravarAtomicoAFundo(alvo, dados, { duravel = true } = {}) {
  const tmp = `${alvo}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
  let arquivo;
  try {
    arquivo = await fs.promises.open(tmp, 'wx', 0o600);
    await arquivo.writeFile(dados);
    if (duravel) await arquivo.sync();
    await arquivo.close();
    arquivo = undefined;
    await fs.promises.rename(tmp, alvo);
  } catch (e) {
    if (arquivo !== undefined) await arquivo.close().catch(() => {});
    await fs.promises.unlink(tmp).catch(() => {});
    throw e;
  }
  if (duravel) {
    try {
      const d = await fs.promises.open(path.dirname(alvo), 'r');
      try { await d.sync(); } finally { await d.close(); }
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

// A whole file as text ('' when there is none); past `max` bytes (a file the
// hub did not write: its own stay far below) only the start, said in the log.
function lerTudo(alvo, max) {
  let fd;
  try {
    fd = fs.openSync(alvo, 'r');
    const tamanho = fs.fstatSync(fd).size;
    if (tamanho > max) log(`${path.basename(alvo)} com ${tamanho} bytes: lidos so os primeiros ${max}`);
    const b = Buffer.alloc(Math.min(max, tamanho));
    let n = 0;
    while (n < b.length) {
      const lidos = fs.readSync(fd, b, n, b.length - n, n);
      if (lidos === 0) break;
      n += lidos;
    }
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

// A request's body as JSON: refused (400) when nested too deep, not JSON or
// not an object; an empty body is an empty object.
function lerCorpoJson(bruto) {
  if (fundoDemais(bruto)) falha(400, `json com mais de ${PROFUNDIDADE_MAXIMA} niveis`);
  const texto = bruto.toString('utf8');
  let corpo = {};
  if (texto.trim() !== '') {
    try { corpo = JSON.parse(texto); } catch { falha(400, 'json invalido'); }
  }
  if (!ehObjeto(corpo)) falha(400, 'corpo deve ser um objeto');
  return corpo;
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

// What a start reads of a journal's log at most: compaction keeps it below
// the size of its whole state, so only a file the hub did not write is cut.
const MAX_LOG_DIARIO = 256 * MIB;
// A log shorter than this is not folded in yet, however small the state.
const MIN_LOG_DIARIO = 64 * 1024;
// A state kept as a whole JSON file and, since it was written, one line per
// change in a log beside it: a change costs one synced line, not the whole
// file. The file is written whole at each start and once the log has grown
// past it in bytes, so a start always reads all of the log.
class Diario {
  constructor(arquivo) {
    this.arquivo = arquivo;
    this.log = arquivo.replace(/\.json$/, '.log');
    this.bytesLog = 0;
    this.bytesInteiro = 0;
  }

  // The file's content (an object; {} when there is none) and the changes
  // since, each given to `aplicar` in order.
  ler(aplicar) {
    const lido = lerJson(this.arquivo, {}, { aceitar: ehObjeto, guardar: true });
    const linhas = () => {
      for (const l of lerTudo(this.log, MAX_LOG_DIARIO).split('\n')) {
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

  // Changes `rs`, in one synced write; `inteiro()`: the whole state as a value.
  anotar(rs, inteiro) {
    const texto = rs.map((r) => JSON.stringify(r) + '\n').join('');
    const bytes = Buffer.byteLength(texto);
    if (this.bytesLog + bytes > Math.max(MIN_LOG_DIARIO, this.bytesInteiro)) {
      this.compactar(inteiro());
      return;
    }
    try {
      acrescentar(this.log, texto);
      this.bytesLog += bytes;
    } catch (e) {
      resumo.erro('nao gravei', path.basename(this.log) + ':', e.code || e.message);
    }
  }

  compactar(valor) {
    try {
      const texto = JSON.stringify(valor);
      gravarAtomico(this.arquivo, texto);
      fs.rmSync(this.log, { force: true });
      this.bytesLog = 0;
      this.bytesInteiro = Buffer.byteLength(texto);
    } catch (e) {
      resumo.erro('nao gravei', path.basename(this.arquivo) + ':', e.code || e.message);
    }
  }
}

module.exports = {
  PROFUNDIDADE_MAXIMA, gravarAtomico, gravarAtomicoAFundo, gravarJson, acrescentar, lerTudo, fundoDemais, lerCorpoJson,
  guardarIlegivel, lerJson, criarPastaPrivada, Diario,
};
