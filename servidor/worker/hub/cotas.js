'use strict';
// Each device's share of what the hub keeps for it: items counted by key
// for one device, summed per device and over all devices. The owner's items
// (the hub's own token and the panels) are not counted: its own always fit.

const { MIB, MAX_NOME_FECHADO, ehObjeto, ehPainel, falha, nomeFechavel } = require('./base');
const { Diario } = require('./arquivos');

const DONO = '';
// Whose share something a request makes counts in: the owner's (the hub's
// own token and the panels), which has no bound, or that of the device the
// owner paired at the root of the sender's line: what a device pairs writes
// within its share, and revoking one of those frees nothing.
const donoDe = (quem) => (!quem || ehPainel(quem) ? DONO : String(quem.raiz));

// Items of devices counted at most, all devices together.
const MAX_JANELAS_CONTADAS = 100000;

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

  // An item counts as one (`u` 0: a viewport's or the top fields, which are
  // no window: bytes only).
  somar(d, e, sinal) {
    const t = this.do(d);
    const u = e.u === 0 ? 0 : 1;
    const n = { n: t.n + sinal * u, b: t.b + sinal * e.b, px: t.px + sinal * (e.px || 0) };
    if (n.n <= 0 && n.b <= 0) this.por.delete(d);
    else this.por.set(d, n);
    this.total = { n: this.total.n + sinal * u, b: this.total.b + sinal * e.b, px: this.total.px + sinal * (e.px || 0) };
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
  // ({b, n}, with `outros` bytes kept elsewhere), or would add to the canvas
  // more than `livre` bytes. What the key held before is counted as gone.
  exigir(chave, e, cota, todos, outros = 0, livre = Infinity) {
    if (e.d === DONO) return;
    const antes = this.itens.get(chave);
    const t = this.do(e.d);
    const meu = antes && antes.d === e.d ? antes : { b: 0, px: 0 };
    const n = t.n + (meu === antes || e.u === 0 ? 0 : 1);
    if (n > cota.n) falha(413, `cota deste aparelho: ${cota.n} ${cota.nome}`);
    if (t.b - meu.b + e.b > cota.b) falha(413, `cota deste aparelho: ${cota.b} bytes de ${cota.nome}`);
    if (cota.px && t.px - (meu.px || 0) + (e.px || 0) > cota.px) falha(413, `cota deste aparelho: ${cota.px} pixels de ${cota.nome}`);
    if (this.total.b - (antes ? antes.b : 0) + e.b + outros > todos.b || (todos.n && this.total.n + (antes || e.u === 0 ? 0 : 1) > todos.n)) {
      falha(413, `cota dos aparelhos: o hub nao guarda mais ${cota.nome} de outros aparelhos`);
    }
    if (e.b - (antes ? antes.b : 0) > livre) falha(413, CHEIO);
  }
}

const CHEIO = 'o canvas do hub esta cheio: nao guarda mais o que outros aparelhos escrevem';

// What devices other than the owner's have written into the canvas: windows
// (/win-add, /note-add, /abrir), note texts and ink (/note), tabs, and what a
// save of theirs adds or changes (records, viewports' fields, the top
// fields), each counted for the device that wrote it last, by its bytes,
// until it is closed, its viewport deleted or the owner writes it. Past a
// device's share, past what all devices together may hold, or past what is
// left of the canvas, the write is refused: the user's own room in the canvas
// (its bound less the devices' pool) is always there. Kept across restarts
// in cotas.json and its log.
const COTA_JANELAS = { nome: 'janelas', n: 2500, b: 2 * MIB };
const COTA_JANELAS_APARELHOS = { b: 4 * MIB, n: MAX_JANELAS_CONTADAS };
const SUFIXO_ABAS = '\n abas';
const BYTES_POR_ABA = 512;
const MAX_BYTES_ABAS = 64 * 4096;
// A viewport's name kept with an item, as long as the hub keeps names.
const nomeGuardado = (p) => (typeof p === 'string' && p.length <= MAX_NOME_FECHADO ? p : '');
class CotaJanelas {
  constructor(arquivo) {
    this.diario = new Diario(arquivo);
    this.ocupacao = new Ocupacao(); // key -> {d, b, p: viewport, bi?: ink bytes}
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
        const e = bi > 0 ? { d: r.d, b, p: r.p, bi } : { d: r.d, b, p: r.p };
        if (r.u === 0) e.u = 0;
        this.ocupacao.colocar(r.w, e);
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
  // sent: refused past the device's share or what is `livre` of the canvas;
  // the owner's takes it out of any. `bi`: the part of `bytes` that is a note's ink.
  ocupar(quem, w, p, bytes, bi = 0, livre = Infinity, { janela = true } = {}) {
    const d = donoDe(quem);
    if (d === DONO) {
      this.soltarJanela(w);
      return;
    }
    const antes = this.ocupacao.itens.get(w);
    const e = { d, b: bytes, p: nomeGuardado(typeof p === 'string' ? p : antes ? antes.p : '') };
    if (bi > 0) e.bi = bi;
    if (!janela) e.u = 0;
    this.ocupacao.exigir(w, e, COTA_JANELAS, COTA_JANELAS_APARELHOS, 0, livre);
    this.anotar([{ w, ...e }]);
  }

  // Everything one write of `quem` adds or changes ([{chave, b, page}]),
  // refused whole past its share or the devices' pool.
  ocuparLote(quem, itens) {
    const d = donoDe(quem);
    if (d === DONO || itens.length === 0) return;
    const mapa = this.ocupacao.itens;
    const t = this.ocupacao.do(d);
    let { n, b } = t;
    let { n: todosN, b: todosB } = this.ocupacao.total;
    for (const it of itens) {
      const antes = mapa.get(it.chave);
      const u = it.janela === false ? 0 : 1;
      if (antes && antes.d === d) b += it.b - antes.b;
      else {
        n += u;
        b += it.b;
      }
      if (!antes) todosN += u;
      todosB += it.b - (antes ? antes.b : 0);
    }
    if (n > COTA_JANELAS.n) falha(413, `cota deste aparelho: ${COTA_JANELAS.n} ${COTA_JANELAS.nome}`);
    if (b > COTA_JANELAS.b) falha(413, `cota deste aparelho: ${COTA_JANELAS.b} bytes de ${COTA_JANELAS.nome}`);
    if (todosB > COTA_JANELAS_APARELHOS.b || todosN > COTA_JANELAS_APARELHOS.n) {
      falha(413, `cota dos aparelhos: o hub nao guarda mais ${COTA_JANELAS.nome} de outros aparelhos`);
    }
    this.anotar(itens.map((it) => ({ w: it.chave, d, b: it.b, p: nomeGuardado(it.page), ...(it.janela === false ? { u: 0 } : {}) })));
  }

  // A note's text or ink (bytes, undefined where the request had none):
  // what it did not carry stays counted as before for the same device.
  ocuparNota(quem, w, p, texto, tinta, livre = Infinity) {
    const antes = this.ocupacao.itens.get(w);
    const meu = antes && antes.d === donoDe(quem) ? antes : { b: 0, bi: 0 };
    const bi = tinta === undefined ? meu.bi || 0 : tinta;
    const bt = texto === undefined ? meu.b - (meu.bi || 0) : texto;
    this.ocupar(quem, w, p, bt + bi, bi, livre);
  }

  // Tabs a device adds to a window or sends elsewhere (by /win-op "newtab"
  // and "navigate"): counted together under the window's id and a suffix,
  // up to what a window's record keeps of them (64 tabs of an address, a
  // title and their fields).
  somarAbas(quem, w, p, bytes, livre = Infinity) {
    if (donoDe(quem) === DONO) return;
    const chave = w + SUFIXO_ABAS;
    const antes = this.ocupacao.itens.get(chave);
    const ja = antes && antes.d === donoDe(quem) ? antes.b : 0;
    this.ocupar(quem, chave, p, Math.min(ja + bytes + BYTES_POR_ABA, MAX_BYTES_ABAS), 0, livre);
  }

  soltarJanela(w) {
    const rs = [w, w + SUFIXO_ABAS].filter((chave) => this.ocupacao.itens.has(chave)).map((chave) => ({ w: chave }));
    if (rs.length) this.anotar(rs);
  }

  // A viewport deleted (without `novo`) or renamed: what is counted under
  // its name goes with it, or follows it.
  viewport(nome, novo) {
    for (const e of this.ocupacao.itens.values()) {
      if (e.p === nome) return this.anotar([typeof novo === 'string' ? { vp: nome, novo } : { vp: nome }]);
    }
    return undefined;
  }

  anotar(rs) {
    for (const r of rs) this.aplicar(r);
    this.diario.anotar(rs, () => this.inteiro());
  }

  inteiro() {
    return { janelas: Object.fromEntries(this.ocupacao.itens) };
  }
}

module.exports = { CHEIO, DONO, donoDe, Ocupacao, CotaJanelas };
