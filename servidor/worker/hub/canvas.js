'use strict';
// The canvas the hub keeps: the one writer of it, of the closes made through
// the hub and of the devices' shares of it. It runs in a thread of its own
// (canvas_fio.js): a save of megabytes is read, merged and kept there while
// the hub's main thread goes on answering.
//
// Kept as a journal: layout.json holds the whole canvas as of the last
// compaction, and layout.log one line per change since (the records a change
// set or removed, the viewports it changed, their order, the top fields). A
// change costs a line of what it changed, not the whole canvas; the log is
// folded into layout.json once it outgrows it, and at every start, which
// reads all of it.
//
// The canvas has one bound, what a panel publishes (MAX_LAYOUT_BYTES):
// devices write into it within their shares and within what is left of it;
// the rest is the user's room.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { MIB, log, resumo, ehObjeto, ehPainel, falha, exigirTexto } = require('./base');
const { acrescentar, gravarAtomico, lerCorpoJson, lerJson, lerTudo } = require('./arquivos');
const { CHEIO, DONO, donoDe } = require('./cotas');
const { eventoDe } = require('./eventos');
const regras = require('./regras');

// A save brings at most so many windows to one viewport, holds at most so
// many viewports, windows in one and windows in all (as a panel holds them),
// and its answer lists so many removed ids.
const MAX_TRAZIDAS_POR_VIEWPORT = 4096;
const MAX_VIEWPORTS = 4096;
const MAX_JANELAS_POR_VIEWPORT = 4096;
const MAX_JANELAS = 20000;
const MAX_REMOVIDOS = 1000;
// The log is folded into layout.json once it is larger than this and than
// the canvas itself, so a start never reads more than about twice the canvas.
const MIN_LOG_COMPACTAR = MIB;
// What a start reads of the log at most: far past what compaction lets it
// reach, so only a file that is not the hub's own is cut.
const MAX_LOG_LIDO = 256 * MIB;
// The shares of a device's write that are not a window: the top fields and
// each viewport's own fields.
const CHAVE_TOPO = '\n topo';
const chaveViewport = (nome) => `\n vp ${nome}`;

const bytesDe = (v) => Buffer.byteLength(JSON.stringify(v));
const semCampo = (o, campo) => {
  const r = { ...o };
  delete r[campo];
  return r;
};

// A layout as the store holds it: the top fields, and each viewport's own
// fields with the windows it holds. A viewport that is no object with a text
// name or repeats one, and a window that is no object with a text id or
// repeats one, are left out (`fora` counts them); windows that are no list
// are none. With `limitar` (a save) past the bounds of viewports and windows
// it is refused (413).
function normalizar(l, limitar) {
  const r = { topo: semCampo(l, 'pages'), paginas: [], fora: 0 };
  const nomes = new Set();
  const ids = new Set();
  let total = 0;
  for (const p of Array.isArray(l.pages) ? l.pages : []) {
    if (!ehObjeto(p) || typeof p.name !== 'string' || nomes.has(p.name)) {
      r.fora++;
      continue;
    }
    nomes.add(p.name);
    const janelas = [];
    for (const w of Array.isArray(p.windows) ? p.windows : []) {
      if (!(ehObjeto(w) && typeof w.id === 'string') || ids.has(w.id)) {
        r.fora++;
        continue;
      }
      ids.add(w.id);
      janelas.push(w);
    }
    if (limitar && janelas.length > MAX_JANELAS_POR_VIEWPORT) {
      falha(413, `layout com mais de ${MAX_JANELAS_POR_VIEWPORT} janelas num viewport`);
    }
    total += janelas.length;
    r.paginas.push({ campos: semCampo(p, 'windows'), janelas });
  }
  if (limitar && r.paginas.length > MAX_VIEWPORTS) falha(413, `layout com mais de ${MAX_VIEWPORTS} viewports`);
  if (limitar && total > MAX_JANELAS) falha(413, `layout com mais de ${MAX_JANELAS} janelas`);
  return r;
}

class Canvas {
  // `pasta`: the data folder; `fechados`, `cotas`: the closes and the
  // devices' shares of the layout, which this store alone writes.
  constructor(pasta, { fechados, cotas }) {
    this.arquivo = path.join(pasta, 'layout.json');
    this.log = path.join(pasta, 'layout.log');
    this.fechados = fechados;
    this.cotas = cotas;
    this.topo = { active: 0, t: 0 };
    this.ordem = []; // viewport names, in order
    this.pags = new Map(); // name -> {campos, ids, bytes}
    this.recs = new Map(); // window id -> {rec, bytes, page}
    this.tamanho = 0;
    // Each change has a number, told with every read as "<run>-<number>"
    // (`v`), so that a panel reads again only what changed since what it has.
    this.epoca = crypto.randomBytes(4).toString('hex');
    this.versao = 0;
    this.mudouEm = new Map(); // window id -> the number of its last change
    this.cache = null; // the layout as an object, built when asked for
    this.bytesLog = 0;
    this.carregar();
  }

  // ------------------------------------------------------------ the store

  carregar() {
    const { fundir } = regras;
    const lido = lerJson(this.arquivo, null, { aceitar: ehObjeto, guardar: true });
    if (lido) {
      const n = normalizar(lido, false);
      if (n.fora) log(`layout.json: ${n.fora} viewport(s) ou janela(s) sem nome ou repetidos, deixados de fora`);
      this.topo = n.topo;
      for (const p of n.paginas) this.porPagina(p.campos, p.janelas.map((w) => w.id), p.janelas);
    }
    const texto = lerTudo(this.log, MAX_LOG_LIDO);
    for (const l of texto.split('\n')) {
      let r;
      try { r = JSON.parse(l); } catch { continue; } // a line cut short by a crash
      if (ehObjeto(r)) this.aplicarLinha(r);
    }
    // Stamps past the clock (saved by a clock far ahead, or by a hub that
    // took any) count as of now; no stamp at all, as the oldest.
    const agora = Date.now();
    let adiante = false;
    for (const e of this.recs.values()) {
      if (typeof e.rec.m === 'number' && e.rec.m > agora) {
        e.rec = { ...e.rec, m: agora };
        adiante = true;
      }
    }
    if (typeof this.topo.t === 'number' && this.topo.t > agora) {
      this.topo = { ...this.topo, t: agora };
      adiante = true;
    }
    if (adiante) log('layout.json com carimbos adiante do relogio: tomados como agora');
    if (fundir.carimboAte(this.topo.t, agora) === null) {
      if (this.topo.t !== undefined) log('layout.json com carimbo invalido: tratado como 0');
      this.topo = { ...this.topo, t: 0 };
    }
    this.recontar();
    // The log folded in at every start: the next one reads only the file
    // (and one that was unreadable, moved aside, is replaced).
    this.compactar();
  }

  // A viewport's fields and window ids, with the records given (a read).
  porPagina(campos, ids, registros = []) {
    const nome = campos.name;
    if (!this.pags.has(nome)) this.ordem.push(nome);
    this.pags.set(nome, { campos, ids, bytes: bytesDe(campos) });
    for (const rec of registros) this.recs.set(rec.id, { rec, bytes: bytesDe(rec), page: nome });
    for (const id of ids) {
      const e = this.recs.get(id);
      if (e) e.page = nome;
    }
  }

  tirarRegistro(id) {
    const e = this.recs.get(id);
    if (!e) return;
    this.recs.delete(id);
    const p = this.pags.get(e.page);
    if (p) p.ids = p.ids.filter((i) => i !== id);
  }

  tirarPagina(nome) {
    const p = this.pags.get(nome);
    if (!p) return;
    for (const id of p.ids) if (this.recs.get(id)?.page === nome) this.recs.delete(id);
    this.pags.delete(nome);
    this.ordem = this.ordem.filter((n) => n !== nome);
  }

  // One journal line, in the order it is written: records set, records
  // removed, viewports set (fields and window ids), the order of the
  // viewports, the top fields.
  aplicarLinha(r) {
    if (Array.isArray(r.recs)) {
      for (const rec of r.recs) {
        if (!ehObjeto(rec) || typeof rec.id !== 'string') continue;
        const antes = this.recs.get(rec.id);
        this.recs.set(rec.id, { rec, bytes: bytesDe(rec), page: antes ? antes.page : '' });
      }
    }
    if (Array.isArray(r.xs)) for (const id of r.xs) if (typeof id === 'string') this.tirarRegistro(id);
    if (Array.isArray(r.pags)) {
      for (const p of r.pags) {
        if (!ehObjeto(p) || !ehObjeto(p.campos) || typeof p.campos.name !== 'string' || !Array.isArray(p.ids)) continue;
        this.porPagina(p.campos, p.ids.filter((id) => typeof id === 'string'));
      }
    }
    if (Array.isArray(r.ordem)) {
      const ordem = r.ordem.filter((n) => typeof n === 'string' && this.pags.has(n));
      for (const n of this.ordem) if (!ordem.includes(n)) this.tirarPagina(n);
      this.ordem = ordem;
    }
    if (ehObjeto(r.topo)) this.topo = semCampo(r.topo, 'pages');
  }

  // The size as JSON of the whole, near enough and never less: each record,
  // each viewport's fields with its list, the top fields.
  recontar() {
    let n = bytesDe(this.topo) + 12;
    for (const nome of this.ordem) {
      const p = this.pags.get(nome);
      n += p.bytes + 14;
      for (const id of p.ids) {
        const e = this.recs.get(id);
        if (e) n += e.bytes + 1;
      }
    }
    this.tamanho = n;
  }

  // The canvas as one layout object (what a merge and a read take).
  layout() {
    if (this.cache) return this.cache;
    const pages = [];
    for (const nome of this.ordem) {
      const p = this.pags.get(nome);
      const windows = [];
      for (const id of p.ids) {
        const e = this.recs.get(id);
        if (e) windows.push(e.rec);
      }
      pages.push({ ...p.campos, windows });
    }
    this.cache = { ...this.topo, pages };
    return this.cache;
  }

  // Writes a change: its line on disk first, then the store; the log folded
  // into layout.json once it outgrows the canvas.
  registrar(linha) {
    const texto = JSON.stringify(linha) + '\n';
    acrescentar(this.log, texto);
    this.bytesLog += Buffer.byteLength(texto);
    this.aplicarLinha(linha);
    this.recontar();
    this.cache = null;
    this.versao++;
    if (Array.isArray(linha.recs)) for (const rec of linha.recs) this.mudouEm.set(rec.id, this.versao);
    if (Array.isArray(linha.xs)) for (const id of linha.xs) this.mudouEm.delete(id);
    if (this.bytesLog > Math.max(MIN_LOG_COMPACTAR, this.tamanho)) this.compactar();
  }

  compactar() {
    try {
      gravarAtomico(this.arquivo, JSON.stringify(this.layout()));
      fs.rmSync(this.log, { force: true });
      this.bytesLog = 0;
    } catch (e) {
      resumo.erro('nao gravei layout.json:', e.code || e.message);
    }
  }

  // ------------------------------------------------------------ requests

  // The canvas as served, with its number (`v`): what was closed through the
  // hub is not in it (it stays in the store, out of every read, until a save
  // leaves it out; a creation relayed after the close lifts it). `desde`: the
  // number a reader holds; then only the windows changed after it come, in
  // every viewport as it stands (`parcial`), unless it names another run of
  // the hub or a number it never gave.
  servido(desde) {
    const l = this.layout();
    const { fechados } = this;
    const m = typeof desde === 'string' ? /^([0-9a-f]+)-(0|[1-9][0-9]{0,15})$/.exec(desde) : null;
    const apos = m && m[1] === this.epoca && Number(m[2]) <= this.versao ? Number(m[2]) : null;
    const pages = [];
    for (const p of l.pages) {
      if (fechados.viewportFechado(p.name)) continue;
      const fica = (w) => !fechados.janelaFechada(w.id) && (apos === null || (this.mudouEm.get(w.id) || 0) > apos);
      pages.push(p.windows.every(fica) ? p : { ...p, windows: p.windows.filter(fica) });
    }
    const v = `${this.epoca}-${this.versao}`;
    return apos === null ? { ...l, pages, v } : { ...l, pages, v, parcial: true };
  }

  // A save: merged with the canvas record by record (none replaces it
  // whole, however stamped); what it brought the others are told of. A
  // device's save counts in its share by what it writes: every record,
  // viewport or top field it adds or changes, whole.
  salvar(bruto, quem) {
    const { fundir } = regras;
    const corpo = lerCorpoJson(bruto);
    if (!Array.isArray(corpo.pages)) falha(400, 'campo pages');
    const agora = Date.now();
    // A stamp past the hub's clock counts as now: a clock that ran ahead
    // once stops no later save.
    const t = corpo.t === undefined ? agora : fundir.carimboAte(corpo.t, agora);
    if (t === null) falha(400, 'campo t');
    const n = normalizar(corpo, true);
    corpo.pages = n.paginas.map((p) => ({ ...p.campos, windows: p.janelas }));
    const guardado = this.layout();
    const f = fundir.fundirLayouts({ ...corpo, t }, guardado, {
      agora,
      janelaFechada: (id) => this.fechados.janelaFechada(id),
      viewportFechado: (nome) => this.fechados.viewportFechado(nome),
      maxViewports: MAX_VIEWPORTS,
      maxTrazidas: MAX_TRAZIDAS_POR_VIEWPORT,
      limite: fundir.MAX_LAYOUT_BYTES,
      bytes: bytesDe,
      bytesIniciais: bruto.length,
    });
    if (f.cortados > 0) resumo.erro(`layout: ${f.cortados} item(ns) do layout guardado ficaram de fora, alem dos limites`);
    // The save leads its other fields, unless older than the stored copy.
    const antigo = typeof this.topo.t === 'number' && t < this.topo.t;
    const topo = { ...semCampo(antigo ? guardado : corpo, 'pages'), t: f.t };
    const linha = this.diferenca(topo, f.pages);
    const d = donoDe(quem);
    if (d !== DONO) this.cobrarSalvar(quem, linha);
    if (!linha.vazia) this.registrar(linha.linha);
    const eventos = this.novos(guardado, corpo);
    // Records the save changed reach the other panels by a read of the
    // copy: a panel may have taken an older state of them since their own
    // events went by (a re-read between a change and its save), and would
    // hold it for good.
    if (f.mudados > 0) eventos.push({ t: 'resync', origem: corpo.origem, v: `${this.epoca}-${this.versao}` });
    const resposta = { ok: true, t: f.t };
    if (f.trazidas || f.viewportsTrazidos) resposta.preserved = { windows: f.trazidas, pages: f.viewportsTrazidos };
    if (f.mantidos) resposta.mantidos = f.mantidos;
    if (f.removidos.length) resposta.removidos = f.removidos.slice(0, MAX_REMOVIDOS);
    if (f.viewportsRemovidos.length) resposta.viewportsRemovidos = f.viewportsRemovidos.slice(0, MAX_REMOVIDOS);
    return { resposta, eventos: eventos.map((ev) => eventoDe(ev, quem)) };
  }

  // The journal line that takes the store to `topo` and `pages` (a merge's
  // result), with what it writes: `escritos` [{chave, b, page}] (records,
  // viewports' fields and the top fields it adds or changes).
  diferenca(topo, pages) {
    const { mesmoValor } = regras.fundir;
    const linha = {};
    const escritos = [];
    const recs = [];
    const pags = [];
    const vistos = new Set();
    const ordem = [];
    for (const p of pages) {
      const campos = semCampo(p, 'windows');
      const ids = [];
      for (const w of Array.isArray(p.windows) ? p.windows : []) {
        if (!ehObjeto(w) || typeof w.id !== 'string' || vistos.has(w.id)) continue;
        vistos.add(w.id);
        ids.push(w.id);
        const e = this.recs.get(w.id);
        if (e && (e.rec === w || mesmoValor(e.rec, w))) continue;
        recs.push(w);
        escritos.push({ chave: w.id, b: bytesDe(w), page: p.name });
      }
      ordem.push(p.name);
      const antes = this.pags.get(p.name);
      const mesmosCampos = antes && mesmoValor(antes.campos, campos);
      if (!mesmosCampos) escritos.push({ chave: chaveViewport(p.name), b: bytesDe(campos), page: p.name, janela: false });
      if (!mesmosCampos || antes.ids.length !== ids.length || antes.ids.some((id, i) => id !== ids[i])) pags.push({ campos, ids });
    }
    const xs = [...this.recs.keys()].filter((id) => !vistos.has(id));
    if (recs.length) linha.recs = recs;
    if (xs.length) linha.xs = xs;
    if (pags.length) linha.pags = pags;
    if (ordem.length !== this.ordem.length || ordem.some((n, i) => n !== this.ordem[i])) linha.ordem = ordem;
    if (!mesmoValor(this.topo, topo)) {
      linha.topo = topo;
      // The stamp alone moves with every save: only other top fields are a write.
      if (!mesmoValor(semCampo(this.topo, 't'), semCampo(topo, 't'))) escritos.push({ chave: CHAVE_TOPO, b: bytesDe(topo), page: '', janela: false });
    }
    // What the canvas would weigh after it.
    let crescimento = 0;
    for (const w of recs) crescimento += bytesDe(w) + (this.recs.has(w.id) ? -this.recs.get(w.id).bytes : 1);
    for (const p of pags) {
      const antes = this.pags.get(p.campos.name);
      crescimento += bytesDe(p.campos) + (antes ? -antes.bytes : 14);
    }
    for (const id of xs) crescimento -= this.recs.get(id).bytes + 1;
    return { linha, escritos, crescimento, vazia: Object.keys(linha).length === 0 };
  }

  // A device's save is refused whole (413) past its share, the devices'
  // pool, or what is left of the canvas; kept, what it wrote is its.
  cobrarSalvar(quem, { escritos, crescimento }) {
    if (crescimento > this.livre()) falha(413, CHEIO);
    this.cotas.ocuparLote(quem, escritos);
  }

  // What a taken save brought that the stored copy lacked (a panel that
  // just joined, a window opened on a panel): announced to the other devices
  // as they are announced when made ("viewport" criar, then "win-add"), so
  // that they show it without saving first. The saver knows its own.
  novos(antes, corpo) {
    const nomes = new Set();
    const ids = new Set();
    for (const p of antes.pages) {
      nomes.add(p.name);
      for (const w of p.windows) ids.add(w.id);
    }
    const de = { dev: corpo.dev, origem: corpo.origem };
    const eventos = [];
    for (const p of this.layout().pages) {
      if (!nomes.has(p.name)) eventos.push({ t: 'viewport', op: 'criar', novo: p.name, ...de });
      for (const w of p.windows) if (!ids.has(w.id)) eventos.push({ t: 'win-add', id: w.id, page: p.name, ...de, window: w });
    }
    return eventos;
  }

  // The most a device's write may add to the canvas, past which it is full:
  // its bound, less what it holds and what devices wrote that no save has
  // brought to it yet (a window a device added, which the panels save).
  livre() {
    let pendentes = 0;
    for (const [chave, e] of this.cotas.ocupacao.itens) if (!this.recs.has(chave)) pendentes += e.b;
    return Math.max(0, regras.fundir.MAX_LAYOUT_BYTES - this.tamanho - pendentes);
  }

  // A note's text, colour or ink: relayed to every device (the event, as
  // JSON text, is the answer). A device's also changes the stored record
  // over the text it started from (a panel may not be listening; it finds it
  // at its next read), and counts in its share by the window it writes: its
  // text as a panel keeps it (cut at the bound), its ink as far as a panel
  // keeps it. A panel's own notes reach the copy with its saves.
  nota(bruto, quem) {
    const { fundir } = regras;
    const corpo = lerCorpoJson(bruto);
    const wid = exigirTexto(corpo, 'wid');
    const texto = typeof corpo.text === 'string' ? fundir.limitarTexto(corpo.text).texto : undefined;
    const bytesTexto = texto === undefined ? undefined : bytesDe(texto);
    const bytesTinta = Array.isArray(corpo.ink) ? Math.min(bytesDe(corpo.ink), fundir.MAX_BYTES_TINTA) : undefined;
    const onde = this.recs.get(wid);
    if (bytesTexto !== undefined || bytesTinta !== undefined) {
      this.cotas.ocuparNota(quem, wid, onde ? onde.page : undefined, bytesTexto, bytesTinta, this.livre());
    }
    if (!ehPainel(quem) && onde) {
      const novo = fundir.notaComTexto(onde.rec, texto, corpo.pai, corpo.color, Date.now());
      if (novo) this.registrar({ recs: [novo] });
    }
    return JSON.stringify(eventoDe({ ...corpo, t: 'note' }, quem));
  }

  // A window or a note closed through the hub: marked closed (out of every
  // read, and a save that has not seen it brings it back no more), its share freed.
  fechar({ wid }, quem) {
    this.fechados.fecharJanela(wid, quem);
    this.cotas.soltarJanela(wid);
    this.versao++;
  }

  // Tabs a device adds to a window or sends elsewhere: what a window keeps of them.
  abas({ wid, bytes }, quem) {
    this.cotas.somarAbas(quem, wid, this.recs.get(wid)?.page || '', bytes, this.livre());
  }

  // A window a device adds (described whole, or made by the hub from the
  // catalogue): counted in its share until closed or written by the owner;
  // it reopens an id closed before, unless `reabrir` is false.
  janela({ wid, page, bytes, reabrir = true }, quem) {
    this.cotas.ocupar(quem, wid, page, bytes, 0, this.livre());
    if (reabrir && this.fechados.janelaFechada(wid)) {
      this.fechados.reabrirJanela(wid);
      this.versao++;
    }
  }

  // A viewport deleted, renamed, made or moved through the hub: the canvas
  // holds it as the panels will, in the hub's order, which every panel
  // takes. A rename or a creation to a name the canvas holds, and the
  // deletion of its only viewport, are refused (409): the panels refuse them
  // too, and recorded they would delete the user's viewport at the next
  // save. Deleted, a viewport leaves the canvas with its windows, whose
  // shares are freed; a device's new viewport counts in its share.
  viewport({ op, nome, novo, para }, quem) {
    if ((op === 'renomear' || op === 'criar') && this.pags.has(novo)) falha(409, 'ja existe um viewport com esse nome');
    if (op === 'apagar' && this.pags.has(nome) && this.ordem.length === 1) falha(409, 'o unico viewport nao se apaga');
    if (op === 'criar') {
      const campos = { name: novo, cam: { x: 0, y: 0 } };
      this.cotas.ocupar(quem, chaveViewport(novo), novo, bytesDe(campos), 0, this.livre(), { janela: false });
      this.fechados.reabrirViewport(novo);
      this.registrar({ pags: [{ campos, ids: [] }] });
      return;
    }
    if (op === 'apagar' || op === 'renomear') this.fechados.fecharViewport(nome, quem);
    if (op === 'renomear') this.fechados.reabrirViewport(novo);
    this.versao++;
    // Windows a device added to it that no save has brought yet are followed
    // by the name it gave.
    if (op === 'apagar') this.cotas.viewport(nome);
    if (op === 'renomear') this.cotas.viewport(nome, novo);
    const p = this.pags.get(nome);
    if (!p) return;
    if (op === 'apagar') {
      for (const id of [...p.ids, chaveViewport(nome)]) this.cotas.soltarJanela(id);
      this.registrar({ xs: [...p.ids], ordem: this.ordem.filter((n) => n !== nome) });
    } else if (op === 'renomear') {
      const campos = { ...p.campos, name: novo };
      this.registrar({ pags: [{ campos, ids: p.ids }], ordem: this.ordem.map((n) => (n === nome ? novo : n)) });
    } else if (op === 'mover') {
      // As the panels move one: to `para`, within the list as it was.
      const destino = Math.min(Math.max(Math.trunc(Number(para)) || 0, 0), this.ordem.length - 1);
      const ordem = this.ordem.filter((n) => n !== nome);
      ordem.splice(destino, 0, nome);
      if (ordem.some((n, i) => n !== this.ordem[i])) this.registrar({ ordem });
    }
  }
}

module.exports = { Canvas };
