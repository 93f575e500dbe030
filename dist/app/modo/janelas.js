// Window mode and the taskbar: the windows of the active viewport as on an
// ordinary desktop (own position and size in stage pixels, maximise, snap to
// the top or a half, minimise, a taskbar), kept per device in local storage
// apart from the layout; the plane is drawn over, never changed. Also the app
// icon in app windows' bars, and the scene published to the hub.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, resizeAll } from '../nucleo/util.js';
import { noDocumento } from '../nucleo/predicados.js';
import { applyCam, manterCentro, stage, world } from '../mundo/mundo.js';
import { setVisible, schedulePump } from '../carga/carga.js';
import { switchPage } from '../viewports/troca.js';
import { nomeAtivo } from '../sincronia/salvar.js';
import { buildLauncher, hideLauncher } from '../lancador/lancador.js';
import { alcaSob, janelaPorId } from '../janelas/fabrica.js';
import { setFavicon } from '../janelas/site.js';
import { emitir, ouvir } from '../nucleo/eventos.js';
import * as regras from './regras_janelas.js';

const CHAVE_MODO = 'lumeride.modo';
const CHAVE_ARRUMACAO = 'lumeride.janelas';
const SALVAR_MS = 400;
const CENA_MS = 1200;
const BARRA_PX = 48;

function ler(chave, padrao) {
  try {
    const t = localStorage.getItem(chave);
    return t === null ? padrao : JSON.parse(t);
  } catch (e) {
    return padrao;
  }
}

function gravar(chave, valor) {
  try {
    localStorage.setItem(chave, JSON.stringify(valor));
  } catch (e) {
    // storage failures are silent
  }
}

let MODO = ler(CHAVE_MODO, 'plano') === 'janelas' ? 'janelas' : 'plano';
let ARR = (() => {
  const v = ler(CHAVE_ARRUMACAO, {});
  return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
})();
const G = new Map();
const ICONES = new Map();
const vistas = new WeakSet();
let arr = null;

const ativo = () => MODO === 'janelas';
const vivas = () => estado.GROUPS.filter(noDocumento);
const porElemento = (w) => estado.GROUPS.find((g) => g.win === w) || null;
const zDe = (g) => Number(g.win.style.zIndex) || 0;
const px = (v) => parseFloat(v) || 0;

function palco() {
  return {
    w: stage.clientWidth || window.innerWidth,
    h: stage.clientHeight || window.innerHeight - BARRA_PX,
  };
}

// ---------------------------------------------------------------------------
// Arrangements.

function geo(g) {
  if (G.has(g.id)) return G.get(g.id);
  const guardadas = ARR[nomeAtivo()];
  const guardada = guardadas && typeof guardadas === 'object' ? guardadas[g.id] : null;
  let a;
  if (guardada && typeof guardada === 'object') {
    a = regras.copiaArrumacao(guardada);
  } else {
    const { w, h } = palco();
    const k = vivas().filter((o) => G.has(o.id)).length;
    a = regras.novaArrumacao(w, h, k, px(g.win.style.width) || 660, px(g.win.style.height) || 430);
  }
  G.set(g.id, a);
  return a;
}

function pinta(g) {
  const a = geo(g);
  const p = palco();
  if (!a.max && stage.clientWidth) Object.assign(a, regras.alcancavel(a, p.w, p.h));
  const s = g.win.style;
  s.setProperty('--jx', Math.round(a.x) + 'px');
  s.setProperty('--jy', Math.round(a.y) + 'px');
  s.setProperty('--jw', Math.round(a.w) + 'px');
  s.setProperty('--jh', Math.round(a.h) + 'px');
  g.win.classList.toggle('jmin', !!a.min);
  g.win.classList.toggle('jmax', !!a.max);
}

let salvarDepois = null;
function salvar() {
  clearTimeout(salvarDepois);
  salvarDepois = setTimeout(() => {
    const nome = nomeAtivo();
    if (nome) {
      const entrada = {};
      for (const g of vivas()) {
        if (!G.has(g.id)) continue;
        const a = G.get(g.id);
        entrada[g.id] = {
          x: Math.round(a.x), y: Math.round(a.y), w: Math.round(a.w), h: Math.round(a.h),
          z: zDe(g), min: !!a.min, max: !!a.max,
        };
        if (a.antes) entrada[g.id].antes = a.antes;
      }
      ARR[nome] = entrada;
      // Arrangements of viewports that no longer exist go with them.
      const nomes = new Set((estado.pages || []).map((p) => p.name));
      for (const k of Object.keys(ARR)) if (!nomes.has(k)) delete ARR[k];
      gravar(CHAVE_ARRUMACAO, ARR);
    }
    publicarCena();
  }, SALVAR_MS);
}

function janelaAtiva() {
  let melhor = null;
  for (const g of vivas()) {
    if (ativo() && G.has(g.id) && G.get(g.id).min) continue;
    if (!melhor || zDe(g) > zDe(melhor)) melhor = g;
  }
  return melhor;
}

function marcarAtiva() {
  const a = janelaAtiva();
  for (const g of vivas()) g.win.classList.toggle('jativa', g === a);
  barraTarefas();
}

function frente(g, opcoes) {
  const a = geo(g);
  if (a.min) {
    a.min = false;
    pinta(g);
  }
  g.win.style.zIndex = String(++estado.z);
  try {
    g.raise(opcoes);
  } catch (e) {
    // its z-index already brought it up
  }
  marcarAtiva();
  salvar();
}

function minimizar(g) {
  geo(g).min = true;
  pinta(g);
  visibilidade();
  marcarAtiva();
  salvar();
}

function restaurar(g, opcoes) {
  frente(g, opcoes);
  visibilidade();
}

function ajustaSites(g) {
  for (const w of g ? [g] : vivas()) {
    for (const wv of w.win.querySelectorAll('.site-webview')) {
      wv.style.width = '';
      wv.style.height = '';
    }
  }
  requestAnimationFrame(() => resizeAll());
}

function maximizar(g) {
  const a = geo(g);
  if (a.max) {
    a.max = false;
    if (a.antes) Object.assign(a, a.antes);
    delete a.antes;
  } else {
    a.antes = { x: a.x, y: a.y, w: a.w, h: a.h };
    a.max = true;
    a.min = false;
  }
  pinta(g);
  frente(g);
  ajustaSites(g);
}

export function visibilidade() {
  for (const g of vivas()) setVisible(g, !geo(g).min);
  schedulePump();
}

// ---------------------------------------------------------------------------
// App icons.

function iconeEm(alvo, app, reserva) {
  alvo.textContent = '';
  const item = ICONES.get(app);
  const texto = () => comoTexto((item && item.icone) || reserva);
  const imagem = item && typeof item.imagem === 'string' ? item.imagem : '';
  let src = null;
  if (imagem.startsWith('/launcher-icons/')) src = imagem.slice(1);
  else if (/^https?:/i.test(imagem)) src = imagem;
  if (!src) {
    alvo.textContent = texto();
    return;
  }
  const img = el('img', null, alvo);
  img.alt = '';
  img.draggable = false;
  img.addEventListener('error', () => {
    alvo.textContent = texto();
  }, { once: true });
  img.src = src;
}

function iconeDaJanela(g) {
  const app = g.win.dataset.app;
  if (!app) return;
  const barra = g.win.querySelector('.bar');
  if (!barra) return;
  let ico = Array.from(barra.children).find((c) => c.classList.contains('appico'));
  if (!ico) {
    ico = document.createElement('span');
    ico.className = 'appico';
    barra.insertBefore(ico, barra.firstChild);
  }
  iconeEm(ico, app, '▣');
}

// The catalogue is read by the launcher; its items come here as it reads them.
function aoLerCatalogo(itens) {
  ICONES.clear();
  for (const i of itens) if (i && typeof i.id === 'string') ICONES.set(i.id, i);
  for (const i of itens) {
    if (i && typeof i.provedor === 'string' && !ICONES.has(i.provedor)) ICONES.set(i.provedor, i);
  }
  for (const g of vivas()) iconeDaJanela(g);
  barraTarefas();
}

export function carregarCatalogo() {
  return buildLauncher();
}

// ---------------------------------------------------------------------------
// The taskbar.

function tituloDe(g) {
  const w = g.win;
  const app = w.dataset.app;
  if (app && ICONES.has(app)) return comoTexto(w.dataset.t || ICONES.get(app).nome);
  if (w.classList.contains('notewin')) {
    const texto = w.querySelector('.notetxt');
    const linha = texto ? texto.value.split('\n')[0].trim() : '';
    return linha ? Array.from(linha).slice(0, 40).join('') : 'Nota';
  }
  const t = w.querySelector('.btitle');
  return comoTexto((t && t.textContent) || w.dataset.t || 'Janela');
}

export function barraTarefas() {
  if (!ativo()) return;
  const tapps = document.getElementById('tapps');
  const tdesk = document.getElementById('tdesk');
  tapps.replaceChildren();
  const ativa = janelaAtiva();
  for (const g of vivas()) {
    const a = geo(g);
    const b = el('button', 'tb' + (g === ativa ? ' on' : '') + (a.min ? ' min' : ''), tapps);
    const ico = el('span', 'tbico', b);
    if (g.win.dataset.app) {
      iconeEm(ico, g.win.dataset.app, '▣');
    } else if (g.win.classList.contains('notewin')) {
      ico.textContent = '🗒';
    } else {
      const fav = g.win.querySelector('.currentfavicon');
      if (fav && fav.getAttribute('src') && fav.style.display !== 'none' && !fav.hidden) {
        const img = el('img', null, ico);
        img.alt = '';
        img.draggable = false;
        // The bar's picture may be one still loading that will fail (a page
        // without an icon of its own): this one falls back as the bar's does.
        setFavicon(img, fav.src);
      } else {
        ico.textContent = '🌐';
      }
    }
    const titulo = tituloDe(g);
    el('span', 'tt', b).textContent = titulo;
    b.title = titulo;
    b.addEventListener('click', () => {
      if (geo(g).min) restaurar(g);
      else if (g === janelaAtiva()) minimizar(g);
      else frente(g);
    });
  }
  tdesk.replaceChildren();
  (estado.pages || []).forEach((p, i) => {
    const b = el('button', 'td' + (i === estado.activeIdx ? ' on' : ''), tdesk);
    b.textContent = comoTexto(p.name);
    b.title = 'Área de trabalho ' + comoTexto(p.name);
    b.addEventListener('click', () => {
      if (i !== estado.activeIdx) switchPage(i);
    });
  });
}

// ---------------------------------------------------------------------------
// The scene.

export function cena() {
  const janelas = ativo();
  const p = palco();
  const ativa = janelaAtiva();
  return {
    modo: MODO,
    viewport: nomeAtivo() || '',
    tela: janelas ? { w: stage.clientWidth, h: stage.clientHeight } : null,
    camera: janelas ? null : {
      x: estado.CAM.x + stage.clientWidth / 2 / estado.VIEW_ZOOM,
      y: estado.CAM.y + stage.clientHeight / 2 / estado.VIEW_ZOOM,
      zoom: estado.VIEW_ZOOM,
    },
    janelas: vivas().map((g) => {
      const w = g.win;
      const tipo = w.classList.contains('notewin') ? 'nota' : w.dataset.app ? 'app'
        : w.classList.contains('modulewin') ? 'modulo' : 'site';
      const e = { id: g.id, tipo, titulo: tituloDe(g) };
      if (janelas) {
        const a = geo(g);
        Object.assign(e, a.max ? { x: 0, y: 0, w: p.w, h: p.h } : { x: Math.round(a.x), y: Math.round(a.y), w: Math.round(a.w), h: Math.round(a.h) });
        e.z = zDe(g);
        e.estado = a.min ? 'min' : a.max ? 'max' : 'normal';
      } else {
        Object.assign(e, { x: g.bx, y: g.by, w: px(w.style.width), h: px(w.style.height), z: zDe(g), estado: 'normal' });
      }
      e.ativa = g === ativa;
      if (w.dataset.app) {
        e.app = w.dataset.app;
        const item = ICONES.get(w.dataset.app);
        if (item && item.icone != null) e.icone = item.icone;
      }
      // The engine reads a colour back as rgb(); the note's record keeps it as written.
      const cor = tipo === 'nota' && typeof g.serialize === 'function' ? g.serialize().color : null;
      if (typeof cor === 'string' && cor.startsWith('#')) e.cor = cor;
      return e;
    }),
  };
}

let cenaDepois = null;
function publicarCena() {
  clearTimeout(cenaDepois);
  cenaDepois = setTimeout(() => {
    window.lumeride.hubReq({ p: '/cena', method: 'PUT', body: cena() }).catch(() => {});
  }, CENA_MS);
}

// ---------------------------------------------------------------------------
// Changing mode.

export function aplicar(modo) {
  if (modo !== undefined) {
    MODO = modo === 'janelas' ? 'janelas' : 'plano';
    gravar(CHAVE_MODO, MODO);
  }
  if (ativo()) for (const g of vivas()) if (g.focused) g.unfocus();
  document.body.classList.toggle('janelas', ativo());
  for (const b of document.querySelectorAll('button[data-modo]')) b.classList.toggle('on', b.dataset.modo === MODO);
  if (ativo()) {
    for (const g of vivas()) geo(g);
    const ordem = vivas().sort((a, b) => geo(a).z - geo(b).z);
    for (const g of ordem) {
      g.win.style.zIndex = String(++estado.z);
      pinta(g);
    }
    visibilidade();
    marcarAtiva();
  } else {
    for (const g of vivas()) g.win.classList.remove('jmin', 'jmax', 'jativa');
    manterCentro();
    applyCam();
  }
  emitir('modo', MODO);
  ajustaSites();
  publicarCena();
}

// ---------------------------------------------------------------------------
// The pointer in window mode.

// The back and forward marks are the page's, not the bar's: they neither move nor maximise.
const NA_BARRA_NAO = '.tab, .cl, .navb, .burl, .plus, .morebtn, .browser-menu, .notecolor, .notepen, input, textarea, button';
const naBarra = (alvo) => !!alvo.closest('.bar') && !alvo.closest(NA_BARRA_NAO);

let encaixe = null;
function mostrarEncaixe(alvo) {
  if (!alvo) {
    if (encaixe) encaixe.remove();
    encaixe = null;
    return;
  }
  if (!encaixe) {
    encaixe = document.createElement('div');
    encaixe.id = 'encaixe';
    stage.appendChild(encaixe);
  }
  const p = palco();
  const r = alvo === 'max' ? { x: 0, y: 0, w: p.w, h: p.h } : alvo;
  Object.assign(encaixe.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
}

function pontoNoPalco(e) {
  const c = stage.getBoundingClientRect();
  return { x: e.clientX - c.left, y: e.clientY - c.top };
}

function aoPressionar(e) {
  if (!ativo() || e.button !== 0) return;
  const alvo = e.target;
  if (!(alvo instanceof Element)) return;
  // A handle's outer half lies over what is beside its window.
  const alca = alcaSob(e);
  if (!alca && (alvo === stage || alvo === world)) {
    e.stopPropagation();
    return;
  }
  const w = alca ? alca.parentElement : alvo.closest('.win[data-wid]');
  const g = w && porElemento(w);
  if (!g) return;
  // The plane's own bar drag would move the window on the world unseen.
  if (!alca && alvo.closest('.navb')) {
    e.stopPropagation();
    frente(g);
    return;
  }
  if (!alca && !naBarra(alvo)) {
    setTimeout(() => {
      marcarAtiva();
      salvar();
    }, 0);
    return;
  }
  e.stopPropagation();
  e.preventDefault();
  frente(g);
  const a = geo(g);
  const p = pontoNoPalco(e);
  const borda = alca ? ['nw', 'ne', 'sw', 'se', 'n', 's', 'e', 'w'].find((b) => alca.classList.contains(b)) || 'se' : null;
  // A maximised window leaves maximised once it is really dragged: a press
  // alone (the first of a double click) leaves it as it is.
  arr = { g, modo: borda || 'mover', de: p, r: { x: a.x, y: a.y, w: a.w, h: a.h }, alvo: null, sairDoMax: !alca && a.max };
  document.body.classList.add('dragging');
}

function sairDoMaximo(a, p) {
  const q = palco();
  const r = a.antes || regras.tamanhoDeSaida(q.w, q.h);
  a.max = false;
  a.w = r.w;
  a.h = r.h;
  a.x = p.x - a.w / 2;
  a.y = Math.max(0, p.y - 16);
  delete a.antes;
}

function aoMover(e) {
  if (!arr) return;
  const p = pontoNoPalco(e);
  const a = geo(arr.g);
  if (arr.sairDoMax) {
    if (Math.hypot(p.x - arr.de.x, p.y - arr.de.y) < 4) return;
    sairDoMaximo(a, p);
    arr.sairDoMax = false;
    arr.de = p;
    arr.r = { x: a.x, y: a.y, w: a.w, h: a.h };
  }
  Object.assign(a, regras.arrastar(arr.modo, arr.r, p.x - arr.de.x, p.y - arr.de.y));
  if (arr.modo === 'mover') {
    const q = palco();
    arr.alvo = regras.ondeEncaixa(p.x, p.y, q.w, q.h);
    mostrarEncaixe(arr.alvo);
  }
  pinta(arr.g);
  if (arr.modo !== 'mover') ajustaSites(arr.g);
}

function aoSoltar() {
  if (!arr) return;
  const { g, alvo, modo, sairDoMax } = arr;
  arr = null;
  document.body.classList.remove('dragging');
  mostrarEncaixe(null);
  if (modo === 'mover' && alvo && !sairDoMax) {
    const a = geo(g);
    a.antes = { x: a.x, y: a.y + 40, w: a.w, h: a.h };
    if (alvo === 'max') a.max = true;
    else Object.assign(a, alvo);
    pinta(g);
    ajustaSites(g);
  }
  salvar();
}

function aoClicarDuasVezes(e) {
  if (!ativo() || !(e.target instanceof Element) || !naBarra(e.target)) return;
  const w = e.target.closest('.win[data-wid]');
  const g = w && porElemento(w);
  if (g) maximizar(g);
}

function aoClicar(e) {
  if (!ativo() || !(e.target instanceof Element)) return;
  const botao = e.target.closest('.mnbtn, .fcbtn');
  const w = botao && botao.closest('.win[data-wid]');
  const g = w && porElemento(w);
  if (!g) return;
  e.stopPropagation();
  if (botao.classList.contains('mnbtn')) minimizar(g);
  else maximizar(g);
}

// ---------------------------------------------------------------------------

// Windows as they appear: app icons in both modes; in window mode painted,
// and brought to the front when nothing is stored for them.
function observarMundo() {
  // Only the windows just added are looked at: walking all of them for each
  // addition made a flood of new windows cost the square of their number.
  new MutationObserver((registros) => {
    for (const r of registros) for (const w of r.addedNodes) {
      if (!w.dataset || w.dataset.wid === undefined || !w.isConnected || vistas.has(w)) continue;
      const porId = janelaPorId(w.dataset.wid);
      // Two windows of one id: the older one is found the long way.
      const g = porId && porId.win === w ? porId : porElemento(w);
      if (!g) continue;
      vistas.add(g.win);
      iconeDaJanela(g);
      if (!ativo()) continue;
      const guardadas = ARR[nomeAtivo()];
      const guardada = guardadas && typeof guardadas === 'object' && guardadas[g.id];
      pinta(g);
      if (!guardada) frente(g);
    }
    if (ativo()) {
      visibilidade();
      marcarAtiva();
    }
  }).observe(world, { childList: true });
}

function espelharAtualizacao() {
  const origem = document.getElementById('btnup');
  const tup = document.getElementById('tup');
  const copiar = () => {
    tup.hidden = origem.hidden;
    tup.textContent = origem.textContent;
    tup.title = origem.title;
  };
  copiar();
  new MutationObserver(copiar).observe(origem, { attributes: true, childList: true, characterData: true, subtree: true });
}

function relogio() {
  const tclock = document.getElementById('tclock');
  const mostrar = () => {
    tclock.textContent = new Date().toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
  };
  mostrar();
  setInterval(mostrar, 10000);
}

const repassarClique = (de, para) => document.getElementById(de).addEventListener('click', (e) => {
  e.stopPropagation();
  if (typeof para === 'function') para();
  else document.getElementById(para).click();
});

export function iniciarModoJanelas() {
  window.addEventListener('mousedown', aoPressionar, true);
  window.addEventListener('mousemove', aoMover, true);
  window.addEventListener('mouseup', aoSoltar, true);
  window.addEventListener('dblclick', aoClicarDuasVezes, true);
  window.addEventListener('click', aoClicar, true);
  // The plane neither pans nor zooms by touch or wheel here; scrolling inside windows still happens.
  // A touch is stopped above the stage: the plane listens on the stage itself, ahead of us.
  window.addEventListener('pointerdown', (e) => {
    if (ativo() && e.pointerType === 'touch' && (e.target === stage || e.target === world)) e.stopPropagation();
  }, true);
  stage.addEventListener('wheel', (e) => {
    if (ativo() && !e.ctrlKey) e.stopImmediatePropagation();
  }, true);
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'F11' || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    window.lumeride.max();
  });
  window.addEventListener('resize', () => {
    if (!ativo()) return;
    for (const g of vivas()) pinta(g);
    ajustaSites();
    publicarCena();
  });
  for (const b of document.querySelectorAll('button[data-modo]')) {
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      hideLauncher();
      aplicar(b.dataset.modo);
    });
  }
  repassarClique('tlogo', 'logo');
  repassarClique('tnotif', 'btnnotify');
  repassarClique('tup', 'btnup');
  repassarClique('tplano', () => aplicar('plano'));
  repassarClique('tmax', () => window.lumeride.max());
  espelharAtualizacao();
  relogio();
  observarMundo();
  ouvir('catalogo', aoLerCatalogo);
  aplicar();
}

export const JANELAS = { ativo, aplicar, visibilidade, barraTarefas, cena, carregarCatalogo, restaurar };
