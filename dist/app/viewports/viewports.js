// The viewports: named worlds of windows, one active at a time, their
// selector in the top bar, switching between them, and the saved layout (the
// file and the hub's copy, one stamp for both, 300 ms after the last change).
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, ev, log, pararPeriodico, vpCfg } from '../nucleo/util.js';
import { noQuadro } from '../nucleo/quadro.js';
import { siteInput, voiceToast } from '../nucleo/dialogos.js';
import { applyCam, caixaDoPalco } from '../mundo/mundo.js';
import { makeWin } from '../janelas/fabrica.js';
import { loadShots, stats } from '../carga/carga.js';
import { renderPhotos } from '../fotos/fotos.js';
import { descartarInspetor } from '../inspetor/registro.js';
import { launcherIconSource } from '../lancador/icones.js';
import { APPS } from '../lancador/modulos.js';
import { entradaDoApp } from '../lancador/mosaico.js';
import { ehObjeto } from '../nucleo/predicados.js';
import { MAX_LAYOUT_BYTES, MAX_NOME_VIEWPORT, bytesDoTexto, carimboDeFora, nomeDeViewport } from '../sincronia/registros.js';
import { doPainel } from '../sincronia/identidade.js';
import { hubRespondeu, relatar } from '../sincronia/envios.js';
import {
  cancelarSalvar, definirSalvar, nomeAtivo, publicacaoLevada, scheduleSave, tomarDoUsuario,
} from '../sincronia/salvar.js';
import { definirTroca } from './troca.js';
import { coordenada, limitarRegistro } from '../janelas/regras.js';
import { emitir } from '../nucleo/eventos.js';
import {
  carimbar, copiaDoHubAgora, esquecerJanela, levadasAoHub, paraOArquivo, proximoCarimbo, reviverViewport,
  verCopiaDoHub,
} from '../sincronia/replica.js';

// The boot sets `layoutProvisorio` when the layout it runs on had no stamp
// (the built-in first layout or an older form) and the hub's copy could not
// be read. Such a layout must never be published as newer than the hub's
// copy: saves then keep the stamp 0 and go to the file only, so the next
// start that reaches the hub adopts the hub's copy. It stays so until the
// user changes the layout here (salvarMudancaDoUsuario); what pages, the hub
// and other devices change, and what the user only looks at (the camera,
// another viewport or tab), leaves it provisional.

// A save the hub did not take is sent again when the hub's stream opens, at
// the next save, and after a while (longer at each refusal in a row).
let hubPendente = false;
// The stamp of the newest save sent to the hub.
let ultimoEnviado = 0;
const REENVIO_MIN_MS = 2000;
const REENVIO_MAX_MS = 60000;
let reenvio = null;
let reenvioMs = REENVIO_MIN_MS;
// What the user was last told of a save that did not go, until one goes.
let recusaAvisada = '';

function saveRecusado(chave, motivo, tentarDeNovo) {
  log('layout: ' + motivo);
  if (recusaAvisada !== chave) {
    recusaAvisada = chave;
    voiceToast('O layout não foi salvo: ' + motivo);
  }
  if (!tentarDeNovo || reenvio !== null) return;
  reenvio = setTimeout(() => {
    reenvio = null;
    scheduleSave();
  }, reenvioMs);
  reenvioMs = Math.min(reenvioMs * 2, REENVIO_MAX_MS);
}

// The newest stamp the hub accepted: a refusal of an older save, answered
// late, says nothing of the layout as it stands.
let aceitoAte = 0;

function saveAceito(t) {
  recusaAvisada = '';
  reenvioMs = REENVIO_MIN_MS;
  if (t > aceitoAte) aceitoAte = t;
  verCopiaDoHub(t);
}

export function camParaCentro(cam) {
  const { largura, altura } = caixaDoPalco();
  estado.CAM.x = coordenada(cam && cam.x) - largura / (2 * estado.VIEW_ZOOM);
  estado.CAM.y = coordenada(cam && cam.y) - altura / (2 * estado.VIEW_ZOOM);
  estado.PALCO = { w: largura, h: altura };
}

// The active viewport as stored, from the live world: its camera is the
// world point at the centre of the stage, its windows those still in the
// document. Nothing else of the stored record survives.
export function serializePage() {
  // The stage's kept box: read from the page, the size would lay out at once
  // whatever was just built (a whole viewport of windows, at a switch).
  const { largura, altura } = caixaDoPalco();
  return {
    name: estado.pages[estado.activeIdx].name,
    cam: {
      x: Math.round(estado.CAM.x + largura / (2 * estado.VIEW_ZOOM)),
      y: Math.round(estado.CAM.y + altura / (2 * estado.VIEW_ZOOM)),
    },
    windows: estado.GROUPS
      .filter((g) => g.win && g.win.isConnected && typeof g.serialize === 'function')
      .map((g) => carimbar(g.serialize(), g.paiDoTexto?.(), g.textoDoPai?.())),
  };
}

// A name no viewport has: the one asked for (null when taken), else "P" and
// the new count, or the next free number after it.
function nomeLivre(pedido) {
  const usados = new Set(estado.pages.map((p) => p.name));
  if (pedido) return usados.has(pedido) ? null : pedido;
  let n = estado.pages.length + 1;
  while (usados.has('P' + n)) n++;
  return 'P' + n;
}

// The selector keeps its dots from one drawing to the next and writes only
// what changed: a list of thousands redrawn for each change made a flood of
// new viewports cost the square of their number. A dot knows the viewport it
// shows, so a click between a change of the list and the next redraw goes to
// that viewport (the record of the active one is replaced at every save: its
// place stands in for it).
export function renderPages() {
  const pagesEl = document.getElementById('pages');
  if (!estado.pages) {
    pagesEl.textContent = '';
    return;
  }
  if (!pagesEl.__clique) {
    pagesEl.__clique = true;
    pagesEl.addEventListener('click', (e) => {
      const d = e.target.closest && e.target.closest('.pg');
      if (!d || d.parentElement !== pagesEl || !estado.pages) return;
      if (d.classList.contains('pgadd')) novoViewport();
      else {
        const i = estado.pages.indexOf(d.pagina);
        switchPage(i >= 0 ? i : Array.prototype.indexOf.call(pagesEl.children, d));
      }
    });
  }
  let mais = pagesEl.lastElementChild;
  if (!mais || !mais.classList.contains('pgadd')) {
    pagesEl.textContent = '';
    mais = el('span', 'pgadd pg', pagesEl);
    mais.textContent = '+';
    mais.title = 'Novo viewport';
  }
  estado.pages.forEach((p, i) => {
    let d = pagesEl.children[i];
    if (d === mais) d = pagesEl.insertBefore(el('span'), mais);
    const classe = i === estado.activeIdx ? 'pg on' : 'pg';
    if (d.className !== classe) d.className = classe;
    const titulo = comoTexto(p.name);
    if (d.title !== titulo) d.title = titulo;
    d.pagina = p;
  });
  while (pagesEl.children.length > estado.pages.length + 1) mais.previousElementSibling.remove();
}

export const agendarPaginas = () => noQuadro('paginas', renderPages);

function novoViewport() {
  siteInput('Nome do viewport', (resposta) => {
    if (!estado.pages) return;
    // Names key the hub's events, screenshots and window arrangements.
    const nome = nomeLivre(resposta || '');
    // Other panels and devices take a name whole or not at all.
    if (nome !== null && !nomeDeViewport(nome)) {
      voiceToast('nome de viewport longo demais (o limite é ' + MAX_NOME_VIEWPORT + ' caracteres)');
      return;
    }
    if (nome === null) {
      voiceToast('já existe um viewport chamado ' + resposta);
      return;
    }
    tomarDoUsuario();
    reviverViewport(nome);
    estado.pages.push({ name: nome, cam: { x: 0, y: 0 }, windows: [] });
    // Other panels and devices make it too.
    relatar('viewport:' + nome, '/viewport', () => doPainel({ op: 'criar', novo: nome }));
    switchPage(estado.pages.length - 1);
  });
}

// Makes another viewport the active one: the windows of this one are saved
// and taken down (their pages closed), the other's built without loading.
export function switchPage(indice) {
  const { pages } = estado;
  if (!pages || indice === estado.activeIdx || !Number.isInteger(indice) || indice < 0 || indice >= pages.length) return;
  const de = pages[estado.activeIdx].name;
  pages[estado.activeIdx] = serializePage();
  cancelarSalvar();
  const liberadas = stats().live;
  for (const g of estado.GROUPS) {
    for (const tab of g.tabs || []) {
      descartarInspetor(tab);
      pararPeriodico(tab.themePoll);
      tab.updateThemeColor = () => {};
    }
  }
  for (const w of Array.from(document.getElementsByClassName('win'))) w.remove();
  // Their records keep their stamps; the windows are built again from them.
  for (const g of estado.GROUPS) esquecerJanela(g.id);
  estado.GROUPS.length = 0;
  estado.MIN.length = 0;
  estado.activeWin = null;
  estado.activeIdx = indice;
  const alvo = pages[indice];
  camParaCentro(alvo.cam);
  ev('page-switch', { de, para: alvo.name, janelas: alvo.windows.length, liberadas });
  for (const w of alvo.windows) makeWin(w, { lazy: true });
  renderPages();
  applyCam();
  loadShots(alvo.name);
  renderPhotos();
  saveAll();
}

// What this panel's launcher holds, for the launchers of other devices. A
// tile taken from the shared mosaic (`compartilhado`) carries another
// device's label and picture: it is named here as this panel names its app.
export function appsTiles() {
  const m = estado.MOSAIC || {};
  return {
    cols: m.cols || 6,
    rows: m.rows || 3,
    theme: m.launcherTheme || 'metro',
    tiles: (Array.isArray(m.tiles) ? m.tiles : []).map((tile, i) => {
      const t = tile || {};
      const cfg = entradaDoApp(m, t.app);
      const mod = APPS.get(t.app) || {};
      const proprio = t.compartilhado !== true;
      return {
        i,
        app: t.app,
        sessionId: t.sessionId == null ? null : t.sessionId,
        col: t.col || 0,
        row: t.row || 0,
        w: t.w || 1,
        h: t.h || 1,
        color: t.color == null ? null : t.color,
        icon: launcherIconSource(proprio ? t.icon : null, cfg.icon, mod.icon),
        label: (proprio && t.label) || cfg.name || mod.name || t.app,
      };
    }),
  };
}

// The counts of the last notice of items a hub kept from older snapshots.
let ultimoAviso = '';

// Told when a save of this panel really was stale: the copy read again
// after it brought windows (and viewports holding them) that the hub had
// before this panel's previous save. What another device made a moment
// ago, not yet heard of here, is no sign of an old canvas.
export function avisarLayoutAntigo(janelas, viewports) {
  if (!(janelas || viewports)) return;
  const chave = viewports + ':' + janelas;
  if (chave === ultimoAviso) return;
  ultimoAviso = chave;
  const msg = 'layout antigo: mantive ' + janelas + ' janela(s) e ' + viewports + ' viewport(s) que faltavam no snapshot';
  log(msg);
  voiceToast(msg);
}

// The hub's answer to a save it took: what it kept of its own copy (the
// windows and viewports the save lacked, newer records of the same windows),
// and the windows and viewports it took out, closed or deleted through the
// hub while this panel did not hear of it. Told on the bus ("hub:guardado":
// the synchronisation takes them out and reads the hub again), as every
// save is ("layout:salvo"). `antes`: the stamp of the save the hub took
// before this one.
function aoGuardarNoHub(r, antes) {
  const d = r.data;
  const lista = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string').slice(0, 1000) : []);
  const p = ehObjeto(d.preserved) ? d.preserved : {};
  emitir('hub:guardado', {
    removidos: lista(d.removidos),
    viewportsRemovidos: lista(d.viewportsRemovidos),
    // The hub holds what this save lacked, or newer: read again, each time
    // (the reads are spaced out whatever the hub says).
    reler: Number(p.pages) > 0 || Number(p.windows) > 0 || Number(d.mantidos) > 0,
    velhasAte: antes,
  });
}

// The file's content as the canvas stands, each window serialised (and
// stamped where it changed), with what the hub has not had kept apart
// (`levadas`: those unsent changes as they stood).
function montarArquivo(publicar) {
  estado.pages[estado.activeIdx] = serializePage();
  // What the hub did not get yet keeps a stamp newer than its copy.
  const soDoHub = !publicar && !hubPendente;
  const t = estado.layoutProvisorio ? 0 : soDoHub ? copiaDoHubAgora() : proximoCarimbo();
  const arquivo = { pages: estado.pages, active: estado.activeIdx, t };
  const levadas = paraOArquivo(arquivo);
  return { arquivo, levadas };
}

// What the file is to hold as the program quits now, as JSON text: a change
// whose save is still put off (a note typed into a moment ago) included.
// The program writes it after the saves already sent.
export function arquivoParaSair() {
  if (!estado.pages) return '';
  return JSON.stringify(montarArquivo(true).arquivo);
}

// `publicar` false: to the file only (what was just read from the hub).
export function saveAll(opcoes) {
  if (!estado.pages) return;
  const publicar = !(opcoes && opcoes.publicar === false);
  // This one takes along whatever a save put off meanwhile was to publish.
  if (publicar) publicacaoLevada();
  const { arquivo, levadas } = montarArquivo(publicar);
  const { pages, activeIdx } = estado;
  const t = arquivo.t;
  const corpo = doPainel({ pages, active: activeIdx, tools: [], apps: appsTiles(), viewport: vpCfg(), t });
  log('layout salvo: p' + (activeIdx + 1) + ', ' + pages[activeIdx].windows.length + ' janela(s)');
  // The file keeps whatever the user made here; the hub does not get a
  // layout past the bound, which it would refuse.
  window.lumeride.save(arquivo);
  // The host's reader of the stream learns of the windows before the hub does.
  emitir('layout:salvo');
  if (!publicar) log('layout: copia do hub guardada so no arquivo');
  if (estado.layoutProvisorio || !publicar) return;
  const bytes = bytesDoTexto(JSON.stringify(corpo));
  if (bytes > MAX_LAYOUT_BYTES) {
    hubPendente = true;
    saveRecusado('grande', 'grande demais para o hub (' + Math.round(bytes / 1024) + ' kB, o limite é ' +
      (MAX_LAYOUT_BYTES >> 10) + ' kB)', false);
    return;
  }
  hubPendente = true;
  ultimoEnviado = t;
  window.lumeride.hubReq({ p: '/layout', method: 'POST', body: corpo }).then((r) => {
    hubRespondeu(r);
    // No answer: the hub is away, and the save goes again when its stream opens.
    if (!r || !(r.code > 0)) return;
    if (!(r.code >= 200 && r.code < 300)) {
      if (t < aceitoAte) {
        log('layout: recusa (' + r.code + ') de um save anterior ao ultimo aceito, nada a fazer');
        return;
      }
      saveRecusado('hub:' + r.code, 'o hub recusou (' + r.code + ')', true);
      return;
    }
    const antes = aceitoAte;
    saveAceito(t);
    if (t === ultimoEnviado) hubPendente = false;
    // What it carried is the hub's now: the file stops keeping it apart.
    if (levadasAoHub(levadas)) scheduleSave({ publicar: false });
    if (!ehObjeto(r.data)) return;
    aoGuardarNoHub(r, antes);
  }, () => {});
}

// The saves every area asks for (salvar.js) are this one, and the viewport
// a view shows (troca.js) is shown here.
definirSalvar(saveAll);
definirTroca(switchPage);
export { nomeAtivo, salvando, salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';

// The hub's stream opened again: what it missed of this session goes now.
export function aoVoltarOHub() {
  if (hubPendente && estado.pages) scheduleSave();
}

export const carimbo = (t) => (typeof t === 'number' && isFinite(t) ? t : 0);
// Who stored a hub layout, as a question names it. Every panel calls itself
// "local": that name says nothing of who wrote it.
export const autorDoLayout = (h) => (typeof h.dev === 'string' && h.dev !== '' && h.dev !== 'local' ? h.dev : 'hub');

// The viewports and start index of a layout in any stored form, deep-copied.
// A faulty layout still gives at least one usable viewport: entries that are
// not objects are dropped, missing names, cameras and window lists filled in,
// and the index kept within the list.
export function viewportsDoLayout(layout) {
  const l = ehObjeto(layout) ? layout : {};
  let lista = [];
  let ativo = 0;
  if (Array.isArray(l.pages)) {
    lista = l.pages;
    ativo = l.active;
  } else if (ehObjeto(l.windows) && Array.isArray(l.windows.pages)) {
    lista = l.windows.pages;
    ativo = l.windows.active;
  } else if (Array.isArray(l.windows)) {
    lista = [{ name: 'P1', windows: l.windows }];
  }
  ativo = Number.isInteger(ativo) && ativo > 0 ? ativo : 0;
  const stampDoLayout = carimboDeFora(l.t) || 0;
  let foraDosLimites = 0;

  const viewports = [];
  let inicio = 0;
  JSON.parse(JSON.stringify(lista)).forEach((vp, i) => {
    if (!ehObjeto(vp)) return;
    if (i < ativo) inicio++;
    if (typeof vp.name !== 'string' || vp.name === '') {
      // A name of its own: names key the hub's events and screenshots.
      let n = viewports.length + 1;
      while (lista.some((o) => ehObjeto(o) && o.name === 'P' + n) || viewports.some((o) => o.name === 'P' + n)) n++;
      vp.name = 'P' + n;
    }
    if (!ehObjeto(vp.cam)) vp.cam = { x: 0, y: 0 };
    for (const k of ['x', 'y']) vp.cam[k] = coordenada(vp.cam[k]);
    vp.windows = Array.isArray(vp.windows) ? vp.windows.filter(ehObjeto) : [];
    for (const w of vp.windows) {
      if (limitarRegistro(w)) foraDosLimites++;
      // A record of unknown age is as old as the layout that held it; one
      // stamped past the clock, as of now.
      const m = carimboDeFora(w.m);
      w.m = m === undefined ? stampDoLayout : m;
    }
    viewports.push(vp);
  });
  if (foraDosLimites > 0) log('layout: ' + foraDosLimites + ' janela(s) fora dos limites do mundo, trazidas para dentro');
  if (viewports.length === 0) viewports.push({ name: 'P1', cam: { x: 0, y: 0 }, windows: [] });
  return { viewports, inicio: Math.min(inicio, viewports.length - 1) };
}

export { ehObjeto };
