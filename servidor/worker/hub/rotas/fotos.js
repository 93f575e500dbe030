'use strict';
// Photos on the canvas (fotos.json and the folder "fotos") and the windows'
// screenshots (the folder "frames", one file per viewport and window), each
// device's within its share of the hub's disk.

const fs = require('node:fs');
const path = require('node:path');
const {
  MIB, SEM_SCRIPT, ehObjeto, nomeFechavel, inteiroAte, falha, exigirTexto, exigirNumero, decodificar, sha256, novoId,
} = require('../base');
const { gravarAtomicoAFundo, gravarJson, lerCorpoJson, lerJson } = require('../arquivos');
const { DONO, donoDe, Ocupacao } = require('../cotas');
const { tipoRaster } = require('../imagens');
const { bytesDe } = require('../fio');
const regras = require('../regras');

// What a device may keep on the hub's disk, and all devices together.
const LIMITE_FOTO = 48 * MIB;
const COTA_FOTOS = { nome: 'fotos', n: 100, b: 128 * MIB, px: 1 << 30 };
const COTA_CAPTURAS = { nome: 'capturas de janelas', n: 1000, b: 64 * MIB };
const DISCO_APARELHOS = { b: 1024 * MIB };

// A viewport's screenshots answer at most this much: what a panel reads of
// an answer (17 MiB), less room for the rest of it.
const MAX_RESPOSTA_CAPTURAS = 16 * MIB;

// The screenshots kept: a file per (viewport, window), named by digests so
// that any text works, each counted for the device its file names first (a
// file without one, written before shares were kept, is the owner's). Each
// viewport's files are known by heart (whose, how large, how recent), so that
// an answer picks what it holds without opening them all.
class Capturas {
  constructor(pasta) {
    this.pasta = pasta;
    this.ocupacao = new Ocupacao(); // the devices' files, for their shares
    this.porViewport = new Map(); // folder -> Map(file -> {d, b, em})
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
          const { size, mtimeMs } = fs.fstatSync(fd);
          const n = fs.readSync(fd, inicio, 0, inicio.length, 0);
          const m = /^\{"de":"([^"\\]{1,200})"/.exec(inicio.toString('latin1', 0, n));
          this.colocar(arquivo, { d: m ? m[1] : DONO, b: size, em: mtimeMs });
        } catch {
          // unreadable: the window's next screenshot replaces it
        } finally {
          if (fd !== undefined) fs.closeSync(fd);
        }
      }
    }
  }

  pastaDoViewport(page) {
    return path.join(this.pasta, sha256(page).toString('hex'));
  }

  arquivo(page, wid) {
    return path.join(this.pastaDoViewport(page), sha256(wid).toString('hex') + '.json');
  }

  colocar(arquivo, e) {
    this.ocupacao.colocar(arquivo, { d: e.d, b: e.b });
    const pasta = path.dirname(arquivo);
    let arquivos = this.porViewport.get(pasta);
    if (!arquivos) this.porViewport.set(pasta, arquivos = new Map());
    arquivos.set(arquivo, e);
  }

  tirar(arquivo) {
    this.ocupacao.tirar(arquivo);
    const pasta = path.dirname(arquivo);
    const arquivos = this.porViewport.get(pasta);
    if (arquivos && arquivos.delete(arquivo) && arquivos.size === 0) this.porViewport.delete(pasta);
  }

  // A window's screenshot, gone with the window.
  apagar(page, wid) {
    if (typeof page !== 'string' || typeof wid !== 'string') return;
    const arquivo = this.arquivo(page, wid);
    try { fs.unlinkSync(arquivo); } catch { /* none */ }
    this.tirar(arquivo);
  }

  // The files of a viewport an answer holds: the owner's first, then the
  // devices', the newest first, as many as fit in what a panel reads.
  escolher(page) {
    const arquivos = [...(this.porViewport.get(this.pastaDoViewport(page)) || new Map())]
      .sort(([, a], [, b]) => (a.d === DONO) - (b.d === DONO) || a.em - b.em).reverse();
    const escolhidos = [];
    let total = 2;
    for (const [arquivo, e] of arquivos) {
      if (total + e.b + 1 > MAX_RESPOSTA_CAPTURAS) continue;
      total += e.b + 1;
      escolhidos.push(arquivo);
    }
    return escolhidos;
  }
}

// `arq(nome)`: a file of the data folder; `imagens`: the pictures' thread
// (imagens_fio.js), which reads the bodies.
function rotasDeFotos(arq, stream, capturas, imagens) {
  const pastaFotos = arq('fotos');
  let lista = lerJson(arq('fotos.json'), [], { aceitar: Array.isArray, guardar: true });
  const salvarFotos = () => gravarJson(arq('fotos.json'), lista);
  const acharFoto = (id) => lista.find((f) => f.id === id);
  // What devices keep on the hub's disk, each within its share: screenshots
  // (by file, whose first field names the device) and photos (by id).
  const frames = capturas.ocupacao;
  const fotos = new Ocupacao();
  for (const f of lista) {
    if (ehObjeto(f) && typeof f.id === 'string' && nomeFechavel(f.de)) {
      fotos.colocar(f.id, { d: f.de, b: inteiroAte(f.bytes, LIMITE_FOTO), px: inteiroAte(f.px, regras.fundir.MAX_PIXELS_FOTO) });
    }
  }

  return [
    // ---- window screenshots
    {
      // Read on the pictures' thread; kept here, within the sender's share.
      metodo: 'POST', caminho: '/frame', limite: 16 * MIB, cru: true,
      fazer: async ({ bruto, quem }) => {
        const d = donoDe(quem);
        const c = await imagens.comCorpo('captura', bruto, quem, { de: d });
        const texto = bytesDe(c.bytes);
        const arquivo = capturas.arquivo(c.page, c.wid);
        const e = { d, b: texto.length };
        frames.exigir(arquivo, e, COTA_CAPTURAS, DISCO_APARELHOS, fotos.total.b);
        // Counted before it is written, so that writes under way count too.
        capturas.colocar(arquivo, { ...e, em: Date.now() });
        try {
          fs.mkdirSync(path.dirname(arquivo), { recursive: true, mode: 0o700 });
          await gravarAtomicoAFundo(arquivo, texto, { duravel: false });
        } catch (erro) {
          capturas.tirar(arquivo);
          throw erro;
        }
        return { ok: true };
      },
    },
    {
      metodo: 'GET', prefixo: '/frames/', leitura: true,
      fazer: async ({ resto, cobrar }) => {
        const page = decodificar(resto);
        const saida = {};
        // Read beside the thread. An unreadable screenshot is only skipped:
        // it is a cache, and the window's next screenshot replaces it.
        const lidos = await Promise.all(capturas.escolher(page).map((arquivo) => fs.promises.readFile(arquivo).catch(() => null)));
        for (const bytes of lidos) {
          let f = null;
          try { f = lerCorpoJson(bytes); } catch { continue; }
          if (ehObjeto(f) && f.page === page && typeof f.wid === 'string' && typeof f.img === 'string') saida[f.wid] = f.img;
        }
        const bytes = Buffer.from(JSON.stringify(saida));
        cobrar(bytes.length);
        return bytes;
      },
    },

    // ---- photos
    {
      metodo: 'GET', caminho: '/photos',
      fazer: () => ({
        rows: lista.map((f) => ({ id: f.id, page: f.page, x: f.x, y: f.y, w: f.w, h: f.h, em: f.em })),
      }),
    },
    {
      // Read on the pictures' thread; kept here, within the sender's share.
      metodo: 'POST', caminho: '/photo', limite: LIMITE_FOTO, cru: true,
      fazer: async ({ bruto, quem }) => {
        const f = await imagens.comCorpo('foto', bruto, quem);
        const bytes = bytesDe(f.bytes);
        const foto = { id: novoId('f'), page: f.page, x: f.x, y: f.y, w: f.w, h: f.h, em: Date.now(), tipo: f.tipo };
        const e = { d: donoDe(quem), b: bytes.length, px: f.px };
        fotos.exigir(foto.id, e, COTA_FOTOS, DISCO_APARELHOS, frames.total.b);
        if (e.d !== DONO) foto.de = e.d;
        foto.bytes = e.b;
        foto.px = e.px;
        // Counted before it is written, so that writes under way count too.
        fotos.colocar(foto.id, e);
        try {
          fs.mkdirSync(pastaFotos, { recursive: true, mode: 0o700 });
          await gravarAtomicoAFundo(path.join(pastaFotos, foto.id), bytes);
        } catch (erro) {
          fotos.tirar(foto.id);
          throw erro;
        }
        lista.push(foto);
        salvarFotos();
        stream.anunciar({ t: 'photo', id: foto.id, page: foto.page }, quem);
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
        lista = lista.filter((f) => f !== foto);
        fotos.tirar(foto.id);
        salvarFotos();
        try { fs.unlinkSync(path.join(pastaFotos, foto.id)); } catch { /* already gone */ }
        stream.anunciar({ t: 'photo-del', id: foto.id, page: foto.page }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'GET', prefixo: '/photo/', leitura: true,
      fazer: async ({ resto, res, cobrar }) => {
        const foto = acharFoto(decodificar(resto));
        const bytes = foto ? await fs.promises.readFile(path.join(pastaFotos, foto.id)).catch(() => null) : null;
        if (!bytes) falha(404, 'foto nao existe');
        cobrar(bytes.length);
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
  ];
}

module.exports = { Capturas, rotasDeFotos };
