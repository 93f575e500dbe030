// The window factory: every window of the world (site and app windows with
// tabs, notes, module windows) gets here its frame, title bar, buttons, the
// eight resize handles, moving, focus mode, minimising and closing. What is
// inside depends on the kind: site.js, modulo.js and the notes' module.
import { temLugar } from '../mundo/camera.js';
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, ev, newWid, pararPeriodico, resizeAll } from '../nucleo/util.js';
import { confirmarBooleano, voiceToast } from '../nucleo/dialogos.js';
import { agendarPontos, minimizeGroup, positionWin, renderDots, stage, world } from '../mundo/mundo.js';
import { nomeAtivo, salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';
import { sendDelta, sendWindowOp } from '../sincronia/envios.js';
import { baseDaJanela, esquecerJanela, marcarMorta } from '../sincronia/replica.js';
import { doPainel } from '../sincronia/identidade.js';
import { vemDeFora } from '../nucleo/quem.js';
import { descartarInspetor } from '../inspetor/registro.js';
import { esquecerPrint } from '../carga/carga.js';
import { coordenada, noMundo, redimensionar, tipoDoRegistro, urlWeb } from './regras.js';
import { montarSite } from './site.js';
import { montarModulo } from './modulo.js';
import { montarNota } from '../notas/nota.js';
import { noDocumento } from '../nucleo/predicados.js';

const px = (v) => parseFloat(v);

// The open windows by id, for what names one (the hub's events): a lookup
// must not walk every window. The newest window of an id is kept; one taken
// down (closed, or gone with its viewport) is dropped when found so, and the
// whole index is rebuilt from the windows in the document once it holds as
// many dead entries as live ones, so it never keeps much that has gone.
const porId = new Map();

function reindexar() {
  porId.clear();
  for (const g of estado.GROUPS) if (noDocumento(g)) porId.set(g.id, g);
}

export function janelaPorId(id) {
  if (typeof id !== 'string') return null;
  const g = porId.get(id);
  if (g === undefined) return null;
  if (noDocumento(g)) return g;
  // An older window of the same id may still be open.
  porId.delete(id);
  const outra = estado.GROUPS.find((x) => x.id === id && noDocumento(x));
  if (outra) porId.set(id, outra);
  return outra || null;
}

function indexar(g) {
  porId.set(g.id, g);
  if (porId.size > 2 * estado.GROUPS.length + 64) reindexar();
}

// The one gesture under way (a move or a resize); the pointer is followed
// on the whole window, since it leaves the bar at speed.
let gesto = null;

// The resize handles sit half outside their window, whose frame clips what
// lies past its rounded edge: their outer half takes no press of its own. The
// handle a press is for: the one pressed, else the one whose box holds the
// point, of the topmost window that lies above what was pressed in the world
// (nothing, or a window or photo under it). Read from the handles' own boxes.
const SEGUINTE = 4; // Node.DOCUMENT_POSITION_FOLLOWING
const zDe = (n) => parseInt(n.style.zIndex, 10) || 0;
export function alcaSob(e) {
  const alvo = e.target;
  if (!(alvo instanceof Element)) return null;
  const propria = alvo.closest('.rs');
  if (propria) return propria;
  if (alvo !== stage && !world.contains(alvo)) return null;
  let topo = alvo === stage || alvo === world ? null : alvo;
  while (topo && topo.parentElement !== world) topo = topo.parentElement;
  const x = e.clientX;
  const y = e.clientY;
  // Handles lie within a few pixels of their window's edge at any zoom.
  const perto = 16 * Math.max(1, estado.VIEW_ZOOM);
  // On the plane, a window out of view has its handles out of the page.
  const plano = !document.body.classList.contains('janelas');
  let melhor = null;
  let zMelhor = -Infinity;
  for (const g of estado.GROUPS) {
    const w = g.win;
    if (w.parentElement !== world || g.focused || (plano && w.__fora)) continue;
    const z = zDe(w);
    if (topo && w !== topo && (z < zDe(topo) || (z === zDe(topo) && !(topo.compareDocumentPosition(w) & SEGUINTE)))) continue;
    if (melhor && (z < zMelhor || (z === zMelhor && !(melhor.parentElement.compareDocumentPosition(w) & SEGUINTE)))) continue;
    const r = w.getBoundingClientRect();
    if (x < r.left - perto || x > r.right + perto || y < r.top - perto || y > r.bottom + perto) continue;
    for (const h of w.children) {
      if (!h.classList.contains('rs')) continue;
      const q = h.getBoundingClientRect();
      if (q.width > 0 && x >= q.left && x < q.right && y >= q.top && y < q.bottom) {
        melhor = h;
        zMelhor = z;
        break;
      }
    }
  }
  return melhor;
}

export function iniciarJanelas() {
  window.addEventListener('mousemove', (e) => {
    if (gesto) gesto.mover(e);
  });
  // A press on a handle's outer half resizes its window, ahead of the pan of
  // the world and of the window under it. Window mode takes its own presses.
  stage.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || document.body.classList.contains('janelas')) return;
    const alca = alcaSob(e);
    if (!alca || alca.contains(e.target)) return;
    e.stopPropagation();
    e.preventDefault();
    alca.parentElement.__redimensionar(alca.__borda, e);
  }, true);
  // The release's own place counts: the engine may fold the last move into it.
  window.addEventListener('mouseup', (e) => {
    if (!gesto) return;
    if (temLugar(e)) gesto.mover(e);
    const g = gesto.g;
    gesto = null;
    salvarMudancaDoUsuario();
    sendDelta(g, true);
  });
  // Leaving the window ends the gesture without saving it.
  window.addEventListener('blur', () => { gesto = null; });
}

// A hub answer that says yes.
const aceito = (r) => !!r && r.code >= 200 && r.code < 300 && !!r.data && r.data.ok === true;
// No answer at all, as opposed to a refusal.
const semResposta = (r) => !r || !(r.code > 0);

// Asks the hub first: "hub" when the thing may go everywhere. A hub that
// does not answer at all leaves the choice to the user, to close it here
// only ("aqui"); false when it stays.
export async function consentimentoDoHub(pedir, oque) {
  let r = null;
  try {
    r = await pedir();
  } catch (e) {
    r = null;
  }
  if (aceito(r)) return 'hub';
  if (semResposta(r)) {
    const sim = await confirmarBooleano(
      'O hub não responde',
      'Não consegui falar com o hub para fechar ' + oque + '. Fechar só neste painel?',
      { sim: 'Fechar só aqui', nao: 'Manter' },
    );
    return sim ? 'aqui' : false;
  }
  voiceToast('não consegui fechar ' + oque + ' no hub; ela foi mantida');
  return false;
}

export function makeWin(registro, opcoes) {
  const r = registro || {};
  const op = opcoes || {};
  const k = tipoDoRegistro(r);
  const classe = { nota: 'notewin', modulo: 'modulewin', site: 'sitewin' }[k.tipo];
  const win = el('div', 'win ' + classe, world);
  if (k.app) {
    win.classList.add('appwin');
    win.dataset.app = k.app;
  }
  win.dataset.t = comoTexto(r.t) || (k.tipo === 'nota' ? 'Nota' : '');
  win.dataset.u = urlWeb(r.u) ? r.u.trim() : '';
  win.dataset.s = comoTexto(r.s);

  const id = comoTexto(r.id) || newWid();
  // Wherever the record came from, the window stands within the world.
  const lugar = noMundo(r);
  const g = {
    id, win, tabs: [], cur: -1, offscreen: false, focused: false, savedRect: null,
    bx: lugar.x, by: lugar.y, tipo: k.tipo, registro: r,
  };
  win.dataset.wid = id;

  const barra = el('div', 'bar', win);
  const site = k.tipo === 'site' ? montarSite(g, barra) : null;
  if (!site) {
    el('span', 'btitle', barra).textContent =
      k.tipo === 'nota' ? win.dataset.t : k.tipo === 'modulo' ? win.dataset.t || comoTexto(k.nome) : 'Navegando';
  }
  // One listener for the buttons, and one for the resize handles below: a
  // viewport of thousands of windows is made at once, listeners and all.
  const btns = el('span', 'btns', barra);
  btns.addEventListener('click', (e) => {
    const b = e.target.closest && e.target.closest('.cl');
    if (!b || b.parentElement !== btns || !b.__fazer) return;
    e.stopPropagation();
    b.__fazer();
  });
  const botao = (texto, titulo, fn, classe) => {
    const b = el('span', classe ? 'cl ' + classe : 'cl', btns);
    b.textContent = texto;
    b.title = titulo;
    b.__fazer = fn;
    return b;
  };
  botao('–', 'Minimizar', () => {
    if (g.focused) g.unfocus();
    minimizeGroup(g);
  }, 'mnbtn');
  const foco = botao('⛶', 'Focar', () => (g.focused ? g.unfocus() : focar()), 'fcbtn');
  botao('✕', 'Fechar janela', () => g.fechar());

  estado.GROUPS.push(g);
  indexar(g);
  positionWin(g);
  win.style.width = lugar.w + 'px';
  win.style.height = lugar.h + 'px';
  win.style.zIndex = String(++estado.z);

  // Windows without tabs come to the front only; site windows activate
  // their current tab (site.js gave them their own).
  if (!g.raise) g.raise = () => {
    win.style.zIndex = String(++estado.z);
    if (estado.activeWin && estado.activeWin !== win) estado.activeWin.classList.remove('active');
    estado.activeWin = win;
  };

  function focar() {
    const w = px(win.style.width);
    const h = px(win.style.height);
    g.savedRect = { bx: g.bx, by: g.by, w: Number.isFinite(w) ? w : 660, h: Number.isFinite(h) ? h : 430 };
    win.classList.add('focused');
    stage.appendChild(win);
    Object.assign(win.style, {
      left: '0px', top: '0px', width: stage.clientWidth + 'px', height: stage.clientHeight + 'px',
    });
    win.style.zIndex = String(++estado.z);
    foco.textContent = '❐';
    foco.title = 'Restaurar (Esc)';
    g.focused = true;
    resizeAll();
  }

  g.unfocus = () => {
    if (!g.focused) return;
    win.classList.remove('focused');
    world.appendChild(win);
    const s = g.savedRect || { bx: 40, by: 40, w: 660, h: 430 };
    Object.assign(win.style, { left: s.bx + 'px', top: s.by + 'px', width: s.w + 'px', height: s.h + 'px' });
    foco.textContent = '⛶';
    foco.title = 'Focar';
    g.focused = false;
    resizeAll();
  };

  // Closing: the hub first, unless the close is an outsider's (another
  // device's, the hub's). Closed here only (the hub did not answer), it stays
  // so: the other devices still show it.
  g.fechar = async () => {
    if (!win.isConnected) return;
    const remoto = vemDeFora();
    let soAqui = false;
    if (!remoto) {
      const pedir = k.tipo === 'nota'
        ? () => window.lumeride.hubReq({ p: '/note-del', method: 'POST', body: doPainel({ page: nomeAtivo(), wid: g.id }) })
        : () => sendWindowOp(g, 'close');
      const sim = await consentimentoDoHub(pedir, 'a janela');
      if (!sim) return;
      if (!win.isConnected) return;
      soAqui = sim === 'aqui';
    }
    if (typeof g.stopBoot === 'function') g.stopBoot();
    ev('win-fechada', { win: g.id, t: win.dataset.t });
    for (const tab of g.tabs) {
      descartarInspetor(tab);
      pararPeriodico(tab.themePoll);
      tab.wv = null;
      if (tab.view) tab.view.remove();
    }
    g.remover(soAqui);
  };

  // Out of the world and of the minimised row, saved without it. For an
  // outsider's close, the markers wait for the next frame, and the change is
  // not the user's. Its id is not brought back by a later read of the hub.
  g.remover = (soAqui) => {
    const doHub = vemDeFora();
    const i = estado.MIN.indexOf(g);
    if (i >= 0) estado.MIN.splice(i, 1);
    if (estado.activeWin === win) estado.activeWin = null;
    win.remove();
    marcarMorta(g.id, { doUsuario: !doHub, soNeste: soAqui === true });
    esquecerPrint(g.id);
    if (doHub) scheduleSave();
    else salvarMudancaDoUsuario();
    if (doHub) agendarPontos();
    else renderDots();
  };

  g.serialize = () => {
    const o = Object.assign({}, r);
    o.id = g.id;
    o.x = g.bx;
    o.y = g.by;
    const w = g.focused && g.savedRect ? g.savedRect.w : px(win.style.width);
    const h = g.focused && g.savedRect ? g.savedRect.h : px(win.style.height);
    o.w = Number.isFinite(w) ? w : 400;
    o.h = Number.isFinite(h) ? h : 300;
    o.t = win.dataset.t || '';
    o.u = win.dataset.u || '';
    o.s = win.dataset.s || 'comum';
    if (g.serializarConteudo) g.serializarConteudo(o);
    return o;
  };

  // Operations from another device; a site window knows more of them.
  g.op = (o) => {
    if (o && o.op === 'close') {
      g.fechar();
      return;
    }
    if (g.opDoSite) g.opDoSite(o || {});
    scheduleSave();
  };

  // Moving by the bar.
  barra.addEventListener('mousedown', (e) => {
    if (g.focused) return;
    const alvo = e.target;
    if (alvo && alvo.closest && alvo.closest('.tab, .cl, .burl, .plus, .morebtn, .browser-menu, .notecolor, .notepen')) return;
    g.raise();
    let ux = e.clientX;
    let uy = e.clientY;
    document.body.classList.add('dragging');
    gesto = {
      g,
      mover(m) {
        g.bx = coordenada(g.bx + (m.clientX - ux) / estado.VIEW_ZOOM);
        g.by = coordenada(g.by + (m.clientY - uy) / estado.VIEW_ZOOM);
        ux = m.clientX;
        uy = m.clientY;
        positionWin(g);
        renderDots();
        sendDelta(g);
      },
    };
  });

  for (const borda of ['n', 's', 'e', 'w', 'nw', 'ne', 'sw', 'se']) el('div', 'rs ' + borda, win).__borda = borda;
  win.addEventListener('mousedown', (e) => {
    const alca = e.target.closest && e.target.closest('.rs');
    if (!alca || alca.parentElement !== win) return;
    e.stopPropagation();
    win.__redimensionar(alca.__borda, e);
  });
  // A resize by the handle of edge `borda`, from the press `e`.
  win.__redimensionar = (borda, e) => {
    if (g.focused) return;
    g.raise();
    const inicio = { left: g.bx, top: g.by, w: px(win.style.width) || 0, h: px(win.style.height) || 0 };
    const sx = e.clientX;
    const sy = e.clientY;
    document.body.classList.add('dragging');
    gesto = {
      g,
      mover(m) {
        const n = redimensionar(borda, inicio, (m.clientX - sx) / estado.VIEW_ZOOM, (m.clientY - sy) / estado.VIEW_ZOOM);
        g.bx = n.bx;
        g.by = n.by;
        Object.assign(win.style, {
          left: Math.round(n.bx) + 'px', top: Math.round(n.by) + 'px', width: n.w + 'px', height: n.h + 'px',
        });
        resizeAll();
        renderDots();
        sendDelta(g);
      },
    };
  };

  if (k.tipo === 'modulo') {
    montarModulo(g, k.nome, r);
  } else if (k.tipo === 'nota') {
    // Built at once: what the hub sends of a note right after making it
    // (its text, colour and ink) finds the note whole.
    montarNota(g, r, barra, btns, el('div', 'notebody', win));
  } else {
    site.abas(r, op);
  }
  // A stored record keeps its stamp until the window changes here.
  if (typeof r.m === 'number') baseDaJanela(id, g.serialize(), r.m);
  else esquecerJanela(id);
  return g;
}
