// Real-time synchronisation with the hub: live window moves and the pointer
// sent as they happen; the hub's events from other devices (and the echoes
// of this panel's own reports) applied here; other devices' pointers and
// moving windows drawn as passing marks.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, log } from '../nucleo/util.js';
import { noQuadro } from '../nucleo/quadro.js';
import { deFora, emNomeDe, vemDeFora } from '../nucleo/quem.js';
import { ouvir } from '../nucleo/eventos.js';
import { voiceToast } from '../nucleo/dialogos.js';
import {
  agendarPontos, applyCam, caixaDoPalco, restore, stage, viewportPoint, world,
} from '../mundo/mundo.js';
import {
  agendarPaginas, autorDoLayout, avisarLayoutAntigo, carimbo, nomeAtivo, salvarMudancaDoUsuario, scheduleSave,
  switchPage, viewportsDoLayout,
} from '../viewports/viewports.js';
import {
  camposPendentesDe, carimbarDeNovo, carimboDaJanela, contarMudanca, fechadaAqui, fechadaSoAqui, janelaMudou, marcarMorta,
  janelaDeNovo, pendente, registroMudou, reviver, reviverViewport, verCarimbo, verCopiaDoHub, viewportMorto, viewportsMortosAqui,
} from './replica.js';
import { janelaPorId } from '../janelas/fabrica.js';
import { coordenada, lado, urlWeb } from '../janelas/regras.js';
import { carregarJa, esquecerPrint, livePages, schedulePump } from '../carga/carga.js';
import { JANELAS } from '../modo/janelas.js';
import { renderPhotos } from '../fotos/fotos.js';
import { launchApp, perguntarLigar } from '../partida/partida.js';
import { configurado, pedidaAqui } from '../lancador/lancador.js';
import { harnessVoice } from '../servicos/voz.js';
import { avisoDoHub, carregarNotificacoesHub } from '../servicos/avisos.js';
import { Passagem } from './passagem.js';
import { MAX_COR, MAX_JANELAS, MAX_VIEWPORTS, janelaDeFora, layoutDeFora, nomeDeViewport, urlDeOperacao } from './registros.js';
import { fundirLayouts, limiteDeCarimbo } from './fundir.js';
import { dePainel, doPainel, ehMeu } from './identidade.js';
import { avisarResposta, hubRespondeu } from './envios.js';
import { marcarBootsDeFora, nomeDoAparelho } from '../partida/origem.js';
import { limitarTexto, limitarTinta } from '../notas/tinta.js';
import { ehObjeto, noDocumento } from '../nucleo/predicados.js';

const CURSOR_MS = 120;
const CURSOR_VISIVEL_MS = 3000;
const CONTORNO_VISIVEL_MS = 1500;
// Their fading (the opacity's transition), after which they go.
const CURSOR_SUMINDO_MS = 400;
const CONTORNO_SUMINDO_MS = 500;
// How many show at once. Each one costs every frame something, and a flood
// of thousands of devices at once would hold the interface; past the bound,
// the marks silent the longest go first.
const MAX_CURSORES = 32;
const MAX_CONTORNOS = 64;

let lastCurSent = 0;

const agora = () => Date.now();
const temViewports = () => Array.isArray(estado.pages) && estado.pages.length > 0;
const px = (v) => parseFloat(v) || 0;
const porId = janelaPorId;
// Anywhere on the stage: a window in focus mode lies outside the world.
const elementoDe = (wid) => {
  const g = janelaPorId(wid);
  return g ? g.win : null;
};

// The open window at position `idx` among the open ones (a number, or its
// text as a list index takes it).
function abertaNa(idx) {
  const k = typeof idx === 'string' && /^(0|[1-9][0-9]*)$/.test(idx) ? Number(idx) : idx;
  if (!Number.isInteger(k) || k < 0) return null;
  let n = 0;
  for (const g of estado.GROUPS) {
    if (!noDocumento(g)) continue;
    if (n++ === k) return g;
  }
  return null;
}

const enviar = (p, body) => {
  window.lumeride.hubReq({ p, method: 'POST', body }).catch(() => {});
};

function aoMoverNoPalco(e) {
  if (!temViewports() || agora() - lastCurSent < CURSOR_MS) return;
  lastCurSent = agora();
  const caixa = caixaDoPalco();
  const p = viewportPoint(e.clientX - caixa.left, e.clientY - caixa.top);
  enviar('/cursor', doPainel({ page: nomeAtivo(), x: Math.round(p.x), y: Math.round(p.y) }));
}

// ---------------------------------------------------------------------------
// Passing marks. An event only notes what to draw; the marks are drawn at
// the next frame, so a flood of pointers from many devices costs a frame's
// worth of drawing, not a page layout per event. They fade after the last
// event of their key and are then taken away.

const ESTILO_CURSOR = 'position:fixed;z-index:600;pointer-events:none;font:10px system-ui;color:#fff;' +
  'background:rgba(30,109,255,.85);padding:2px 6px;border-radius:8px;transition:opacity .4s';
const ESTILO_CONTORNO = 'position:absolute;z-index:590;pointer-events:none;border:2px dashed rgba(110,168,255,.8);' +
  'border-radius:8px;background:rgba(110,168,255,.08);transition:opacity .5s;font:10px system-ui;color:#6ea8ff;' +
  'padding:2px 6px;box-sizing:border-box';

// The two kinds of marks of other devices, while they show: pointer labels
// by device, in the window's pixels, and window outlines by device and
// window, in the world. `pendentes`: what the events of this frame ask to
// draw, by the same keys ({dev, x, y} and for an outline maybe w and h).
// `soltos`: marks taken away, kept for the next ones, as many as may show at
// once; a flood of devices then makes a few dozen elements, not thousands
// left for the engine's collector to sweep in the middle of whatever comes next.
const marca = (elementos, classe, estilo, pai, visivelMs, sumirMs, max) => ({
  elementos, classe, estilo, pai, max,
  passagem: new Passagem(visivelMs, sumirMs),
  pendentes: new Map(),
  soltos: [],
});
const remoteCursors = new Map();
const ghosts = new Map();
const CURSORES = marca(remoteCursors, 'remote-cursor', ESTILO_CURSOR, () => document.body,
  CURSOR_VISIVEL_MS, CURSOR_SUMINDO_MS, MAX_CURSORES);
const CONTORNOS = marca(ghosts, 'ghost', ESTILO_CONTORNO, () => world, CONTORNO_VISIVEL_MS, CONTORNO_SUMINDO_MS, MAX_CONTORNOS);
const MARCAS = [CURSORES, CONTORNOS];

let varredura = null;
let varreduraEm = Infinity;

// A timer for the next mark due to fade or go (an outline made now may be
// due before a label made earlier); the work itself waits for a frame.
function vigiar() {
  const prazos = MARCAS.map((m) => m.passagem.proximo()).filter((t) => t !== null);
  if (prazos.length === 0) return;
  const proximo = Math.min(...prazos);
  if (varredura !== null && varreduraEm <= proximo) return;
  clearTimeout(varredura);
  varreduraEm = proximo;
  varredura = setTimeout(() => {
    varredura = null;
    varreduraEm = Infinity;
    noQuadro('passagem', varrer);
  }, Math.max(0, proximo - performance.now()));
}

function tirar(m, chaves) {
  for (const chave of chaves) {
    const e = m.elementos.get(chave);
    e.remove();
    m.elementos.delete(chave);
    if (m.soltos.length < m.max) m.soltos.push(e);
  }
}

// A mark for a new key: one kept (forgetting the size of its last window),
// or a new one.
function novaMarca(m, texto, pai) {
  let e = m.soltos.pop();
  if (e) {
    e.firstChild.data = texto;
    e.style.width = '';
    e.style.height = '';
  } else {
    e = el('div', m.classe);
    e.style.cssText = m.estilo;
    // Passing by: a page under it stays live (and shows over it).
    e.dataset.sobPaginas = '';
    e.textContent = texto;
  }
  pai.appendChild(e);
  return e;
}

function varrer() {
  const t = performance.now();
  for (const m of MARCAS) {
    const { apagar, remover } = m.passagem.vencer(t);
    for (const chave of apagar) m.elementos.get(chave).style.opacity = '0';
    tirar(m, remover);
  }
  vigiar();
}

// How many marks are held now.
export const marcasPassageiras = () => ({ cursores: remoteCursors.size, contornos: ghosts.size });

function desenhar(m) {
  const t = performance.now();
  const novos = document.createDocumentFragment();
  // New marks that the bound would take away in this very frame are not made.
  let demais = m.pendentes.size - m.max;
  for (const [chave, c] of m.pendentes) {
    let e = m.elementos.get(chave);
    if (demais-- > 0 && !e) continue;
    if (!e) {
      e = novaMarca(m, '▲ ' + c.dev, novos);
      m.elementos.set(chave, e);
    }
    e.style.left = c.x + 'px';
    e.style.top = c.y + 'px';
    if (c.w) e.style.width = c.w + 'px';
    if (c.h) e.style.height = c.h + 'px';
    if (e.style.opacity !== '1') e.style.opacity = '1';
    m.passagem.tocar(chave, t);
  }
  m.pendentes.clear();
  tirar(m, m.passagem.limitar(m.max));
  m.pai().appendChild(novos);
  vigiar();
}

export function showRemoteCursor(ev) {
  if (dePainel(ev) || !temViewports() || ev.page !== nomeAtivo()) return;
  const dev = comoTexto(ev.dev);
  // Placed by the camera of the moment of the event, in the window's pixels.
  const caixa = caixaDoPalco();
  CURSORES.pendentes.set(dev, {
    dev,
    x: caixa.left + (Number(ev.x) - estado.CAM.x) * estado.VIEW_ZOOM,
    y: caixa.top + (Number(ev.y) - estado.CAM.y) * estado.VIEW_ZOOM,
  });
  noQuadro('cursores', () => desenhar(CURSORES));
}

export function showGhost(ev) {
  const dev = comoTexto(ev.dev);
  const chave = dev + '/' + (ev.wid ? comoTexto(ev.wid) : comoTexto(ev.idx));
  // A size not given keeps the last one, also one given earlier in the frame.
  const c = CONTORNOS.pendentes.get(chave) || { dev };
  c.x = coordenada(Number(ev.x));
  c.y = coordenada(Number(ev.y));
  if (Number(ev.w)) c.w = lado(Number(ev.w), c.w);
  if (Number(ev.h)) c.h = lado(Number(ev.h), c.h);
  CONTORNOS.pendentes.set(chave, c);
  noQuadro('contornos', () => desenhar(CONTORNOS));
}

// ---------------------------------------------------------------------------
// What other devices ask.

// Also the user's pick of a window card here: its page then loads at once,
// the budget making room elsewhere; another device's pick loads when the
// budget gives it a turn, nearest the centre first.
export function focusRemote(ev) {
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i < 0) return;
  if (i !== estado.activeIdx) switchPage(i);
  if (!ev.wid) return;
  const g = porId(ev.wid);
  if (!g) return;
  const doUsuario = !vemDeFora();
  if (JANELAS.ativo()) {
    // Window mode draws over the plane and leaves its camera alone.
    JANELAS.restaurar(g, { lazy: true });
  } else {
    if (estado.MIN.includes(g)) restore(g, { lazy: true });
    const { largura, altura } = caixaDoPalco();
    estado.CAM.x = g.bx + px(g.win.style.width) / 2 - largura / (2 * estado.VIEW_ZOOM);
    estado.CAM.y = g.by + px(g.win.style.height) / 2 - altura / (2 * estado.VIEW_ZOOM);
    applyCam();
    g.raise({ lazy: true });
  }
  scheduleSave();
  if (doUsuario) carregarJa(g);
  else schedulePump();
}

// ---------------------------------------------------------------------------
// The records of the viewports not shown: another device's change to one of
// them is written into its record, which keeps it until the viewport shows.

// The viewport not shown named `page` (any, without one) holding window `id`,
// and the record's place: {vp, i}, or null.
function registroFora(id, page) {
  if (typeof id !== 'string' || !temViewports()) return null;
  const { pages, activeIdx } = estado;
  for (let k = 0; k < pages.length; k++) {
    if (k === activeIdx || (page != null && pages[k].name !== page)) continue;
    const i = pages[k].windows.findIndex((w) => w && w.id === id);
    if (i >= 0) return { vp: pages[k], i };
  }
  return null;
}
const viewportFora = (page) => {
  const vp = estado.pages.find((p) => p.name === page);
  return vp && vp !== estado.pages[estado.activeIdx] ? vp : null;
};
const existe = (id) => !!elementoDe(id) || !!registroFora(id, null);

// `nosso`: a device's change that only the panels keep (the hub holds no
// copy of it): this panel saves it as its own.
function mudouFora(rec, nosso = false) {
  registroMudou(rec, nosso);
  scheduleSave();
}

// A window closed or deleted elsewhere (another device's event, or one the
// hub took out of a save of this panel): gone here too, without asking the hub.
export function fecharDeFora(id) {
  if (porId(id)) {
    contarMudanca({ tipo: 'saiu', id });
    return;
  }
  const f = registroFora(id, null);
  if (!f) return;
  f.vp.windows.splice(f.i, 1);
  marcarMorta(id);
  esquecerPrint(id);
  scheduleSave();
}

// ---------------------------------------------------------------------------

function layoutRemoto(ev) {
  if (ev.page !== nomeAtivo()) {
    // Another panel moved a window of a viewport this one does not show.
    const f = dePainel(ev) ? registroFora(comoTexto(ev.wid), ev.page) : null;
    if (!f) return;
    const rec = f.vp.windows[f.i];
    if (Number.isFinite(ev.x)) rec.x = coordenada(ev.x);
    if (Number.isFinite(ev.y)) rec.y = coordenada(ev.y);
    if (ev.w) rec.w = lado(Number(ev.w), rec.w);
    if (ev.h) rec.h = lado(Number(ev.h), rec.h);
    mudouFora(rec);
    return;
  }
  // A panel's move moves the window (the hub says which senders are
  // panels); any other device's draws its outline.
  if (!dePainel(ev)) {
    showGhost(ev);
    return;
  }
  const g = (ev.wid && porId(ev.wid)) || abertaNa(ev.idx);
  if (g) contarMudanca({ tipo: 'moveu', id: g.id, x: ev.x, y: ev.y, w: ev.w, h: ev.h });
}

// The name of the text a note's text started from, as a sender gives it.
const paiDe = (ev) => (typeof ev.pai === 'string' && ev.pai.length <= 64 ? ev.pai : undefined);

function notaRemota(ev) {
  const w = elementoDe(ev.wid);
  if (!w || !w.querySelector('.notetxt')) {
    notaFora(ev);
    return;
  }
  contarMudanca({
    tipo: 'nota', id: comoTexto(ev.wid), text: ev.text, pai: paiDe(ev), color: ev.color, ink: ev.ink,
    paiTinta: typeof ev.paiTinta === 'string' && ev.paiTinta.length <= 64 ? ev.paiTinta : undefined,
    dePainel: dePainel(ev),
  });
}

// A note of a viewport not shown: its record takes the text, colour and ink.
function notaFora(ev) {
  const f = registroFora(comoTexto(ev.wid), null);
  const rec = f && f.vp.windows[f.i];
  if (!rec || rec.kind !== 'note') return;
  if (typeof ev.text === 'string') rec.text = limitarTexto(ev.text).texto;
  if (typeof ev.color === 'string' && ev.color !== '' && ev.color.length <= MAX_COR) rec.color = ev.color;
  if (Array.isArray(ev.ink)) rec.ink = limitarTinta(ev.ink).tinta;
  mudouFora(rec, !dePainel(ev));
}

const CAMPOS_DE_TIPO = ['module', 'modulo', 'widget', 'type', 'tipo', 'kind'];
// Event types with a meaning here; an event of none of them that describes a
// window is the older form of "win-add".
const TIPOS = new Set(['layout', 'note', 'voice', 'voice-res', 'notificacao', 'focus', 'win-op', 'win-add', 'viewport',
  'app-open', 'photo', 'photo-del', 'note-add', 'note-del', 'live-on', 'live-off', 'cur', 'resync']);

// Windows other devices add to a viewport stop at a bound.
function cabeJanela(n) {
  if (n < MAX_JANELAS) return true;
  log('sincronia: janela de outro aparelho recusada, ' + MAX_JANELAS + ' no viewport');
  return false;
}
const abertas = () => estado.GROUPS.filter(noDocumento).length;

// What other devices' records lost (members past their bound, viewports of
// invalid names) goes to the log once: the hub's copy, read again and again,
// would say the same each time.
const MAX_AVISOS = 10000;
const avisados = new Set();
export function avisarDeFora(texto) {
  if (avisados.has(texto)) return;
  if (avisados.size >= MAX_AVISOS) avisados.delete(avisados.values().next().value);
  avisados.add(texto);
  log('sincronia: ' + texto);
}

// Members of the event, not of the window, in the older form of "win-add"
// (the event is the record): where it goes, who sent it.
const DO_EVENTO = ['page', 'dev', 'origem', 'de', 'deNome', 'window'];

// The record a "win-add" (or its older form) describes, as this panel keeps it.
function registroDeWinAdd(ev) {
  let d = ev.window;
  if (!ehObjeto(d)) {
    d = { ...ev };
    for (const k of DO_EVENTO) delete d[k];
  }
  let titulo;
  if (d.t === 'win-add') {
    const abas = Array.isArray(d.tabs) ? d.tabs : [];
    const aba = abas[Number.isInteger(d.cur) ? d.cur : 0];
    titulo = aba && aba.t;
    if (!titulo) {
      try {
        titulo = new URL(d.u).hostname;
      } catch (e) {
        titulo = '';
      }
    }
  } else {
    titulo = d.t;
  }
  if (!titulo) titulo = CAMPOS_DE_TIPO.map((k) => d[k]).find((v) => v != null && v !== '') || '';
  // Spread, not assigned: a member "__proto__" stays a member (dropped later), not the prototype.
  const bruto = { ...d, t: comoTexto(titulo), s: d.s || 'comum' };
  if (ehObjeto(ev.window) && bruto.id == null) bruto.id = ev.id;
  const registro = janelaDeFora(bruto, avisarDeFora);
  // A window new here: its stamp is this panel's, given when it is saved.
  delete registro.m;
  // Its start-up commands wait for the user's yes, whatever the record says.
  delete registro.bootDe;
  if (registro.boot) registro.bootDe = nomeDoAparelho(ev.dev);
  return registro;
}

function janelaRemota(ev) {
  if (!temViewports() || ev.id == null) return;
  const id = comoTexto(ev.id);
  // Closed here only: the hub and the other devices keep it, this panel does not.
  if (fechadaSoAqui(id)) return;
  if (ev.page !== nomeAtivo()) {
    const vp = viewportFora(ev.page);
    if (!vp || existe(id) || !cabeJanela(vp.windows.length)) return;
    const registro = registroDeWinAdd(ev);
    reviver(registro.id);
    vp.windows.push(registro);
    mudouFora(registro);
    return;
  }
  if (elementoDe(id) || !cabeJanela(abertas())) return;
  const registro = registroDeWinAdd(ev);
  reviver(registro.id);
  // The hub's announcement of a window the user asked for here (the queue
  // then applies it as the user's): its page loads at once.
  const doUsuario = !vemDeFora();
  contarMudanca({ tipo: 'veio', registro, erguer: true, carregar: doUsuario });
  if (doUsuario) salvarMudancaDoUsuario();
  else scheduleSave();
}

// Another device's viewport event: applied when it can be, and then, as
// every such event, the viewports drawn again and saved.
function viewportRemoto(ev) {
  aplicarViewport(ev);
  agendarPaginas();
  scheduleSave();
}

// Whether the viewport operation `ev` changed anything here.
function aplicarViewport(ev) {
  const { pages } = estado;
  const i = pages.findIndex((p) => p.name === ev.nome);
  const livre = (nome) => typeof nome === 'string' && nome !== '' && !pages.some((p) => p.name === nome);
  if (ev.op === 'criar' && livre(ev.novo) && nomeDeViewport(ev.novo) && pages.length < MAX_VIEWPORTS) {
    reviverViewport(ev.novo);
    pages.push({ name: ev.novo, cam: { x: 0, y: 0 }, windows: [] });
  } else if (ev.op === 'renomear' && i >= 0 && livre(ev.novo) && nomeDeViewport(ev.novo)) {
    viewportMorto(pages[i].name);
    reviverViewport(ev.novo);
    pages[i].name = ev.novo;
  } else if (ev.op === 'apagar' && i >= 0 && pages.length > 1) {
    if (i === estado.activeIdx) switchPage(i === 0 ? 1 : 0);
    viewportMorto(pages[i].name);
    for (const w of pages[i].windows) {
      if (!w || typeof w.id !== 'string') continue;
      marcarMorta(w.id);
      esquecerPrint(w.id);
    }
    pages.splice(i, 1);
    if (estado.activeIdx > i) estado.activeIdx--;
  } else if (ev.op === 'mover' && i >= 0) {
    const ativa = pages[estado.activeIdx];
    const para = Math.min(Math.max(Math.trunc(Number(ev.para)) || 0, 0), pages.length - 1);
    const [movida] = pages.splice(i, 1);
    pages.splice(para, 0, movida);
    estado.activeIdx = pages.indexOf(ativa);
  } else {
    return false;
  }
  return true;
}

// A viewport deleted elsewhere (a save's answer says the hub took it out):
// saved only when it went, so that no answer of the hub makes this panel
// save the same canvas again (the last viewport stays, and a save would be
// answered alike).
export function apagarViewportDeFora(nome) {
  if (!aplicarViewport({ op: 'apagar', nome })) return;
  agendarPaginas();
  scheduleSave();
}

// Apps that run commands on this computer are started only after the user says so.
async function appRemoto(ev) {
  const tiles = Array.isArray(estado.MOSAIC.tiles) ? estado.MOSAIC.tiles : [];
  const url = urlWeb(ev.url) ? ev.url : undefined;
  let tile;
  if (ev.i !== undefined && ev.i !== null) tile = tiles[ev.i];
  else tile = tiles.find((t) => t.app === ev.app) || { app: ev.app, url };
  if (!tile || tile.app !== ev.app) return;
  const entrada = configurado(tile.app);
  const comandos = entrada.mode === 'shell' || entrada.mode === 'image' || !!(entrada.start || entrada.repo || entrada.install);
  if (comandos) {
    // The user's yes lets it start; it is still the other device's request.
    const seguir = emNomeDe(() => abrirAppRemoto(ev, tile));
    if (await perguntarLigar(ev.dev, tile.app)) seguir();
    return;
  }
  abrirAppRemoto(ev, tile);
}
function abrirAppRemoto(ev, tile) {
  const i = estado.pages.findIndex((p) => p.name === ev.page);
  if (i >= 0 && i !== estado.activeIdx) switchPage(i);
  launchApp(tile);
}

// ---------------------------------------------------------------------------
// Reading the hub again. When events were lost on the way here (the panel was
// away longer than the hub keeps them, or the hub started again), and when a
// save's answer says the hub holds what this panel has not, what the hub
// keeps is read again: its photos, its notices, and its layout, which fills
// gaps only (fundir.js). One read at a time, at most one more asked for
// while it runs, and no closer than RELEITURA_MS to the last: a hub that
// keeps telling costs one read every so often, whatever it sends.
const RELEITURA_MS = 2000;
let relendo = false;
let outraLeitura = false;
let ultimaLeitura = -Infinity;

// `velhasAte`: what the read brings that the hub held since that stamp or
// before tells the user this panel's canvas was old (avisarLayoutAntigo).
let velhasAte = 0;
export function pedirReleitura(opcoes) {
  if (opcoes && opcoes.velhasAte > velhasAte) velhasAte = opcoes.velhasAte;
  if (relendo) {
    outraLeitura = true;
    return;
  }
  relendo = true;
  const espera = Math.max(0, ultimaLeitura + RELEITURA_MS - performance.now());
  setTimeout(() => {
    ultimaLeitura = performance.now();
    relerDoHub().catch((e) => reportError(e)).finally(() => {
      relendo = false;
      if (!outraLeitura) return;
      outraLeitura = false;
      pedirReleitura();
    });
  }, espera);
}

async function relerDoHub() {
  renderPhotos();
  carregarNotificacoesHub();
  esquecerAlvos();
  try {
    await lerLayoutDoHub();
  } finally {
    informarAlvos();
  }
}

async function lerLayoutDoHub() {
  let r;
  try {
    r = await window.lumeride.hubReq({ p: '/layout', method: 'GET' });
  } catch (e) {
    return;
  }
  hubRespondeu(r);
  avisarResposta(r, 'o layout do hub não foi lido');
  const h = r && r.code === 200 && ehObjeto(r.data) ? r.data : null;
  if (!h || !Array.isArray(h.pages) || !temViewports()) return;
  // What the hub holds is an outsider's, as its events are.
  deFora(() => aplicarReleitura(h));
}

// The hub's copy met with this panel's by the one rule (fundir.js): it only
// adds what this panel lacks and takes what changed there later, never a
// window closed or a viewport deleted here, never over a change made here
// that the hub has not had yet.
function aplicarReleitura(h) {
  verCarimbo(carimbo(h.t));
  verCopiaDoHub(carimbo(h.t));
  const hub = viewportsDoLayout(h).viewports;
  layoutDeFora(hub, 0, avisarDeFora);
  for (const vp of hub) for (const w of vp.windows) verCarimbo(w.m);
  const ativa = estado.pages[estado.activeIdx];
  // The shown viewport's windows as they stand, each with the stamp of its last save or read.
  const abertasAqui = estado.GROUPS.filter(noDocumento);
  const locais = estado.pages.map((vp) => (vp === ativa
    ? { name: vp.name, windows: abertasAqui.map((g) => ({ ...g.serialize(), m: carimboDaJanela(g.id) })) }
    : vp));
  const viewportsMortos = viewportsMortosAqui();
  const f = fundirLayouts({ pages: locais, t: 0 }, { pages: hub, t: carimbo(h.t) }, {
    agora: limiteDeCarimbo(),
    janelaFechada: fechadaAqui,
    viewportFechado: (nome) => viewportsMortos.has(nome),
    manter: (id) => {
      if (pendente(id)) return true;
      const g = porId(id);
      return !!g && janelaMudou(g);
    },
    maxViewports: MAX_VIEWPORTS, maxJanelas: MAX_JANELAS,
  });
  // Kept over the hub's copy: stamped anew when saved, and saved to the hub;
  // a note's text there is met with this one's (nota.js), not dropped.
  for (const { id, registro } of f.mantidasAqui) {
    const g = porId(id);
    if (g) {
      // Changed there after this change here: both texts stay.
      const depois = carimbo(registro.m) > carimbo(carimboDaJanela(id));
      janelaDeNovo(g);
      const campos = camposPendentesDe(id);
      if (depois && campos !== null) contarMudanca({ tipo: 'porBaixo', registro, campos });
      if (depois && g.tipo === 'nota' && typeof registro.text === 'string' && typeof g.win._setText === 'function') {
        g.win._setText(registro.text, undefined, true);
      }
    } else {
      const r = registroFora(id, null);
      if (r) carimbarDeNovo(r.vp.windows[r.i]);
    }
  }
  const nomes = new Set(estado.pages.map((vp) => vp.name));
  const novos = f.pages.filter((vp) => ehObjeto(vp) && !nomes.has(vp.name));
  const janelas = f.vindas.filter((v) => v.nova && nomes.has(v.page));
  const trocas = f.vindas.filter((v) => !v.nova);
  const autor = autorDoLayout(h);
  // Start-up commands of what comes run only as this panel saved them.
  marcarBootsDeFora(novos, [], autor);
  marcarBootsDeFora([{ windows: janelas.map((j) => j.registro) }], [], autor);
  for (const vp of novos) estado.pages.push(vp);
  for (const { page, registro } of janelas) {
    if (page === ativa.name) contarMudanca({ tipo: 'veio', registro });
    else estado.pages.find((p) => p.name === page).windows.push(registro);
  }
  for (const { page, registro } of trocas) {
    if (page === ativa.name) contarMudanca({ tipo: 'trocou', registro });
    else trocarFora(page, registro, autor);
  }
  // Stale about what the user sees: windows of the shown viewport, and new
  // viewports, that the hub held before this panel's last save but one.
  const velha = (w) => carimbo(w.m) <= velhasAte;
  avisarLayoutAntigo(janelas.filter((j) => j.page === ativa.name && velha(j.registro)).length,
    novos.filter((vp) => vp.windows.some(velha)).length);
  velhasAte = 0;
  const n = novos.length + janelas.length + trocas.length;
  log('sincronia: layout do hub relido: ' + novos.length + ' viewport(s), ' + janelas.length +
    ' janela(s) novas, ' + trocas.length + ' mais novas');
  if (f.mantidasAqui.length > 0) scheduleSave();
  if (n === 0) return;
  agendarPaginas();
  agendarPontos();
  schedulePump();
  // What was read is the hub's own copy: to the file, not back to the hub.
  scheduleSave({ publicar: false });
}

// A record of a viewport not shown whose copy at the hub is newer: taken
// whole, its start-up commands asking again when another device wrote them.
function trocarFora(page, registro, autor) {
  const f = registroFora(registro.id, page);
  if (!f) return;
  marcarBootsDeFora([{ windows: [registro] }], [{ windows: [f.vp.windows[f.i]] }], autor);
  f.vp.windows[f.i] = registro;
}

function notaNova(ev) {
  if (!temViewports() || ev.wid == null) return;
  const id = comoTexto(ev.wid);
  const registro = janelaDeFora({ kind: 'note', id, x: ev.x, y: ev.y, w: 280, h: 220 });
  if (ev.page !== nomeAtivo()) {
    const vp = viewportFora(ev.page);
    if (!vp || existe(id) || !cabeJanela(vp.windows.length)) return;
    reviver(id);
    vp.windows.push(registro);
    mudouFora(registro);
    return;
  }
  if (elementoDe(id) || !cabeJanela(abertas())) return;
  reviver(id);
  contarMudanca({ tipo: 'veio', registro, erguer: true });
  scheduleSave();
}

function notaApagada(ev) {
  if (!porId(ev.wid)) {
    fecharDeFora(comoTexto(ev.wid));
    return;
  }
  contarMudanca({ tipo: 'saiu', id: comoTexto(ev.wid), apagada: true });
}

function opRemota(ev) {
  if (porId(ev.wid)) {
    if (urlDeOperacao(ev.u)) contarMudanca({ tipo: 'operou', id: comoTexto(ev.wid), ev });
  } else if (ev.op === 'close') {
    fecharDeFora(comoTexto(ev.wid));
  }
}

export function handleHubEvent(ev) {
  if (!ehObjeto(ev)) return;
  const t = ev.t;
  // What this panel sent comes back from the hub with nothing new in it. A
  // window the hub made for this panel's request is the hub's announcement.
  if (t !== 'win-add' && ehMeu(ev)) return;
  if (t === 'layout' && temViewports()) layoutRemoto(ev);
  if (t === 'note' && ev.wid) notaRemota(ev);
  if (t === 'voice') harnessVoice(ev);
  if (t === 'voice-res') voiceToast('voz (' + comoTexto(ev.dev) + '): ' + comoTexto(ev.text));
  if (t === 'notificacao' && ehObjeto(ev.notificacao)) avisoDoHub(ev.notificacao);
  if (t === 'focus' && temViewports()) focusRemote(ev);
  if (t === 'win-op' && ev.wid) opRemota(ev);
  const antiga = !TIPOS.has(t) && ev.id != null && ev.page != null &&
    ['u', 'window', ...CAMPOS_DE_TIPO.slice(0, 5)].some((k) => ev[k] !== undefined);
  if (t === 'win-add' || antiga) janelaRemota(ev);
  if (t === 'viewport' && temViewports()) viewportRemoto(ev);
  if (t === 'app-open' && temViewports()) appRemoto(ev);
  if (t === 'photo' || t === 'photo-del') renderPhotos();
  if (t === 'resync') pedirReleitura();
  if (t === 'note-add') notaNova(ev);
  if (t === 'note-del') notaApagada(ev);
  if (t === 'live-on') livePages.add(ev.page);
  if (t === 'live-off') livePages.delete(ev.page);
  if (t === 'cur') showRemoteCursor(ev);
}

// Every event is an outsider's request, but for the hub's announcement of a
// window the user asked for here (its id, asked once).
const doUsuario = (ev) => ev.t === 'win-add' && ev.id != null && pedidaAqui(comoTexto(ev.id));

function tratar(ev) {
  try {
    if (doUsuario(ev)) handleHubEvent(ev);
    else deFora(() => handleHubEvent(ev));
  } catch (e) {
    // what a faulty event still had to do is dropped with it
  }
}

// Events wait here in arrival order and are applied in slices of at most
// FATIA_MS. Applied as they came, a flood of them (thousands of notes from
// another device) held the interface for as long as all of them took, ahead
// of the user's input and of every frame. The first slice runs at once; the
// rest of a flood runs when the interface has nothing else to do (at the
// latest FILA_ESPERA_MS on), so frames, input and whatever else waits get
// their turn in between.
const FATIA_MS = 8;
const FILA_ESPERA_MS = 100;
const fila = [];
// The number the host gave each event of `fila` (the first of those merged
// into it), and that of the last event received.
const numeros = [];
let ultimoNumero = 0;
let inicioFila = 0;
let fatiaPedida = false;
let canal = null;

// A burst of texts for one note (each laid out whole when applied) is worth
// only its last one. Note id -> the "note" event for it still waiting in the
// queue, while no other event naming that note came after it: a later
// "note" from the same device is merged into it, in its place, so what the
// note ends with is what applying both would give, and nothing else for
// that note (its removal, a move) changes order with it.
const notaNaFila = new Map();
const alvoDe = (ev) => (ev.wid != null ? comoTexto(ev.wid) : ev.id != null ? comoTexto(ev.id) : null);

function juntarNota(ev) {
  const alvo = alvoDe(ev);
  if (alvo === null) return false;
  const anterior = notaNaFila.get(alvo);
  if (ev.t !== 'note') {
    notaNaFila.delete(alvo);
    return false;
  }
  // Only texts of one sender fold together: by the hub's word (`de`) and
  // the run's own mark, never by the name a sender writes.
  if (anterior && anterior.de === ev.de && anterior.origem === ev.origem) {
    // The text the first of them started from stands for both.
    const pai = anterior.pai;
    Object.assign(anterior, ev);
    if (pai !== undefined) anterior.pai = pai;
    return true;
  }
  notaNaFila.set(alvo, ev);
  return false;
}

function fatia(ocio) {
  const prazo = ocio && !ocio.didTimeout ? Math.min(FATIA_MS, ocio.timeRemaining()) : FATIA_MS;
  const fim = performance.now() + prazo;
  // One event at least, however short the idle time.
  do {
    const ev = fila[inicioFila];
    fila[inicioFila] = undefined;
    numeros[inicioFila++] = undefined;
    if (ev.t === 'note' && notaNaFila.get(alvoDe(ev)) === ev) notaNaFila.delete(alvoDe(ev));
    tratar(ev);
  } while (inicioFila < fila.length && performance.now() < fim);
  if (inicioFila >= fila.length) {
    fila.length = 0;
    numeros.length = 0;
    inicioFila = 0;
    notaNaFila.clear();
    fatiaPedida = false;
    return;
  }
  if (inicioFila > 4096) {
    fila.splice(0, inicioFila);
    numeros.splice(0, inicioFila);
    inicioFila = 0;
  }
  requestIdleCallback(fatia, { timeout: FILA_ESPERA_MS });
}
function receber(dados, numero) {
  if (Number.isSafeInteger(numero)) ultimoNumero = numero;
  let ev = dados;
  try {
    if (typeof dados === 'string') ev = JSON.parse(dados);
  } catch (e) {
    return; // a malformed event is dropped
  }
  if (!ehObjeto(ev) || juntarNota(ev)) return;
  fila.push(ev);
  numeros.push(ultimoNumero);
  if (fatiaPedida) return;
  fatiaPedida = true;
  if (!canal) {
    canal = new MessageChannel();
    canal.port1.onmessage = () => fatia(null);
  }
  canal.port2.postMessage(null);
}

// ---------------------------------------------------------------------------
// The windows held here, as the host's reader of the stream knows them: it
// drops an event that acts on a window not held (a note's text, its removal,
// a window's operation) before it crosses to this page. The list goes with
// every save, before the save can make a window known to the hub (and so to
// other devices), and after a re-read of the hub; the windows that events
// make the host counts itself, until this list says their events were applied.

// Every event up to this number has been applied (or dropped) here.
const aplicadosAte = () => (inicioFila < fila.length ? numeros[inicioFila] - 1 : ultimoNumero);

// Every viewport's: events for a viewport not shown change its records.
function idsPresentes() {
  const ids = new Set();
  for (const g of estado.GROUPS) if (typeof g.id === 'string') ids.add(g.id);
  for (const vp of Array.isArray(estado.pages) ? estado.pages : []) {
    for (const w of Array.isArray(vp.windows) ? vp.windows : []) if (w && typeof w.id === 'string') ids.add(w.id);
  }
  return [...ids];
}

export function informarAlvos() {
  const ponte = window.lumeride;
  if (!ponte || typeof ponte.hubAlvos !== 'function' || !temViewports()) return;
  ponte.hubAlvos(idsPresentes(), aplicadosAte()).catch((e) => log('sincronia: alvos recusados: ' + comoTexto(e)));
}

// While the hub's layout is read again, whatever it names may be addressed
// before the list here has it: the host drops nothing until told again.
function esquecerAlvos() {
  const ponte = window.lumeride;
  if (ponte && typeof ponte.hubAlvos === 'function') ponte.hubAlvos(null, 0).catch(() => {});
}

// What the hub said of a save of this panel (viewports.js).
function aoGuardarNoHub(d) {
  for (const id of d.removidos) fecharDeFora(id);
  for (const nome of d.viewportsRemovidos) apagarViewportDeFora(nome);
  if (d.reler) pedirReleitura({ velhasAte: d.velhasAte });
}

export function iniciarSincronia() {
  ouvir('hub:guardado', aoGuardarNoHub);
  ouvir('layout:salvo', informarAlvos);
  const ponte = window.lumeride;
  if (ponte && typeof ponte.onHubEvento === 'function') {
    ponte.onHubEvento(receber);
    carregarNotificacoesHub();
  } else if (ponte && typeof ponte.hubUrl === 'function') {
    ponte.hubUrl().then((url) => {
      const fonte = new EventSource(String(url) + '/events');
      fonte.onopen = carregarNotificacoesHub;
      fonte.onmessage = (m) => receber(m.data);
    }, () => {});
  }
  stage.addEventListener('pointermove', aoMoverNoPalco);
}
