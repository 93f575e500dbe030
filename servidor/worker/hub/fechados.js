'use strict';
// The window ids and viewport names closed or deleted through the hub,
// oldest first, until a creation of the same id or name is relayed. The
// owner's (the hub's own token and the panels) are kept apart from each
// other device's: a device has a share of its own, and past it only its own
// oldest go, so no device pushes the user's closes out. Each close adds a
// line to fechados.log; the whole list is written only once that log has
// grown past it in bytes (and at a start, which reads all of the log). A
// failed write only costs the marks after a restart: the close itself is
// still relayed.

const { ehObjeto, nomeFechavel } = require('./base');
const { Diario } = require('./arquivos');
const { DONO, donoDe } = require('./cotas');

// Kept so that a save from a panel that has not seen the close cannot bring
// them back; longer names are not kept.
const MAX_JANELAS_FECHADAS = 10000;
const MAX_VIEWPORTS_FECHADOS = 1000;
const MAX_FECHADAS_POR_APARELHO = 1000;
const MAX_VIEWPORTS_FECHADOS_POR_APARELHO = 100;
const MAX_APARELHOS_FECHANDO = 256;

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
    this.diario.anotar([r], () => this.inteiro());
  }

  inteiro() {
    const aparelhos = {};
    for (const [id, g] of this.grupos) if (id !== DONO) aparelhos[id] = { janelas: [...g.janelas], viewports: [...g.viewports] };
    const dono = this.grupos.get(DONO);
    return { janelas: [...dono.janelas], viewports: [...dono.viewports], aparelhos };
  }
}

module.exports = { Fechados };
