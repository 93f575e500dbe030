'use strict';
// The canvas the hub keeps (layout.json): the one writer of it. A save is
// merged with it record by record by the panels' own rule; a device's note
// and a viewport deleted or renamed through the hub change it too.

const { MIB, log, resumo, ehObjeto, falha } = require('./base');
const { gravarJson, lerJson } = require('./arquivos');
const regras = require('./regras');

// A save merged with the stored layout (see fundirLayout) brings at most so
// many windows to one viewport and so many viewports in all, and its answer
// lists so many removed ids.
const LIMITE_LAYOUT = 16 * MIB;
const MAX_TRAZIDAS_POR_VIEWPORT = 4096;
const MAX_VIEWPORTS = 4096;
const MAX_REMOVIDOS = 1000;

// The layout a taken save leaves stored: the save merged with the stored
// copy by the panels' own rule (dist/app/sincronia/fundir.js), less what was
// closed or deleted through the hub. The save leads: its order, its other
// fields (unless it is older than the stored copy), and a tie between two
// records of one window. What would take the result past LIMITE_LAYOUT
// bytes as JSON, or past the bounds of viewports and of windows brought to
// one, is left out and counted.
function fundirLayout(guardado, novo, fechados, bytesDoCorpo) {
  const agora = Date.now();
  const f = regras.fundir.fundirLayouts(novo, guardado, {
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
function anunciarNovos(anunciar, antes, depois, corpo) {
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
    if (!nomes.has(p.name)) anunciar({ t: 'viewport', op: 'criar', novo: p.name, ...de });
    if (!Array.isArray(p.windows)) continue;
    for (const w of p.windows) {
      if (ehObjeto(w) && typeof w.id === 'string' && !ids.has(w.id)) {
        anunciar({ t: 'win-add', id: w.id, page: p.name, ...de, window: w });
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

class Canvas {
  // `arquivo`: layout.json; `fechados`: what was closed through the hub.
  constructor(arquivo, fechados) {
    this.arquivo = arquivo;
    this.fechados = fechados;
    const { fundir } = regras;
    // Stamps past the clock (saved by a clock far ahead, or by a hub that
    // took any) count as of now; no stamp at all, as the oldest.
    const lido = lerJson(arquivo, null, { aceitar: ehObjeto, guardar: true });
    this.layout = fundir.limitarCarimbos(lido, Date.now());
    if (this.layout !== lido) log('layout.json com carimbos adiante do relogio: tomados como agora');
    if (this.layout && fundir.carimboAte(this.layout.t, Date.now()) === null) {
      if (this.layout.t !== undefined) log('layout.json com carimbo invalido: tratado como 0');
      this.layout = { ...this.layout, t: 0 };
    }
  }

  gravar() {
    try {
      gravarJson(this.arquivo, this.layout);
    } catch (e) {
      resumo.erro('nao gravei layout.json:', e.code || e.message);
    }
  }

  servido() {
    return layoutServido(this.layout, this.fechados);
  }

  // A save (`corpo`, `bytes` long as sent), merged with the stored copy;
  // what it brought and changed is told through `anunciar`. Every save is
  // merged record by record; none replaces the copy whole, however stamped.
  salvar(corpo, bytes, anunciar) {
    if (!Array.isArray(corpo.pages)) falha(400, 'campo pages');
    const agora = Date.now();
    // A stamp past the hub's clock counts as now: a clock that ran
    // ahead once stops no later save.
    const t = corpo.t === undefined ? agora : regras.fundir.carimboAte(corpo.t, agora);
    if (t === null) falha(400, 'campo t');
    const { layout, f } = fundirLayout(this.layout, { ...corpo, t }, this.fechados, bytes);
    if (f.cortados > 0) resumo.erro(`layout: ${f.cortados} item(ns) do layout guardado ficaram de fora, alem dos limites`);
    const antes = this.layout;
    gravarJson(this.arquivo, layout);
    this.layout = layout;
    anunciarNovos(anunciar, antes, layout, corpo);
    // Records the save changed reach the other panels by a read of the
    // copy: a panel may have taken an older state of them since their
    // own events went by (a re-read between a change and its save), and
    // would hold it for good.
    if (f.mudados > 0) anunciar({ t: 'resync', origem: corpo.origem });
    const resposta = { ok: true, t: layout.t };
    if (f.trazidas || f.viewportsTrazidos) resposta.preserved = { windows: f.trazidas, pages: f.viewportsTrazidos };
    if (f.mantidos) resposta.mantidos = f.mantidos;
    if (f.removidos.length) resposta.removidos = f.removidos;
    if (f.viewportsRemovidos.length) resposta.viewportsRemovidos = f.viewportsRemovidos;
    return resposta;
  }

  // A viewport deleted or renamed through the hub, in the stored layout too
  // (a rename only to a name it does not hold already).
  viewport(op, nome, novo) {
    const l = this.layout;
    if (!l || !Array.isArray(l.pages)) return;
    const i = l.pages.findIndex((p) => ehObjeto(p) && p.name === nome);
    if (i < 0) return;
    const pages = [...l.pages];
    if (op === 'apagar') pages.splice(i, 1);
    else if (!pages.some((p) => ehObjeto(p) && p.name === novo)) pages[i] = { ...pages[i], name: novo };
    else return;
    this.layout = { ...l, pages };
    this.gravar();
  }

  // A device's text or colour for a note of the stored copy, over the text
  // it started from (fundir.notaComTexto), written at once: the device was
  // told its note arrived.
  nota(corpo) {
    const l = this.layout;
    if (!l || !Array.isArray(l.pages) || typeof corpo.wid !== 'string') return;
    const agora = Date.now();
    for (let i = 0; i < l.pages.length; i++) {
      const vp = l.pages[i];
      if (!ehObjeto(vp) || !Array.isArray(vp.windows)) continue;
      if (typeof corpo.page === 'string' && corpo.page !== '' && vp.name !== corpo.page) continue;
      const j = vp.windows.findIndex((w) => ehObjeto(w) && w.id === corpo.wid);
      if (j < 0) continue;
      const novo = regras.fundir.notaComTexto(vp.windows[j], corpo.text, corpo.pai, corpo.color, agora);
      if (!novo) return;
      const windows = [...vp.windows];
      windows[j] = novo;
      const pages = [...l.pages];
      pages[i] = { ...vp, windows };
      this.layout = { ...l, pages };
      this.gravar();
      return;
    }
  }
}

module.exports = { Canvas, LIMITE_LAYOUT };
