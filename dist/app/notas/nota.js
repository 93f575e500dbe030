// Notes: a coloured text area with freehand ink over it, shared through the
// hub as they change.
import { estado } from '../nucleo/estado.js';
import { comoTexto, el, ev, log } from '../nucleo/util.js';
import { confirmarBooleano } from '../nucleo/dialogos.js';
import { applyCam } from '../mundo/mundo.js';
import { mortasAqui, nomeAtivo, salvarMudancaDoUsuario, scheduleSave } from '../viewports/viewports.js';
import { doPainel } from '../sincronia/identidade.js';
import { relatar } from '../sincronia/envios.js';
import { nextPos } from '../lancador/host.js';
import { makeWin } from '../janelas/fabrica.js';
import { cabePonto, cabeTraco, limitarTinta, limitarTexto, medidaVazia } from './tinta.js';
import { MAX_COR } from '../sincronia/registros.js';

export const NOTE_COLORS = ['#ffe66d', '#a8e6cf', '#ffd3b6', '#c7ceea', '#f9d5e5', '#e2f0d9'];
const TRACO = { c: '#222222', w: 3 };
const DIGITACAO_MS = 350;

export const proximaCor = (c) => NOTE_COLORS[(NOTE_COLORS.indexOf(c) + 1) % NOTE_COLORS.length];

// Builds the note inside the window the factory made.
export function montarNota(g, r, barra, btns, corpo) {
  const win = g.win;
  let cor = comoTexto(r.color) || NOTE_COLORS[0];
  const lida = limitarTinta(Array.isArray(r.ink) ? r.ink : []);
  let tinta = lida.tinta;
  // The room the ink takes: the pen stops where a read would cut, so what
  // is drawn is what comes back.
  let uso = lida.medida;
  let traco = null;
  let desenhando = false;

  const botao = (classe, texto, titulo) => {
    const b = el('span', classe);
    b.textContent = texto;
    b.title = titulo;
    barra.insertBefore(b, btns);
    return b;
  };
  const apagar = botao('notepen noteclr', '⌫', 'Apagar desenho');
  const caneta = botao('notepen', '✎', 'Desenhar');
  const ponto = botao('notecolor', '', 'Cor da nota');

  const texto = el('textarea', 'notetxt', corpo);
  texto.value = comoTexto(r.text);
  texto.placeholder = 'escreva aqui...';
  texto.spellcheck = false;
  const tela = el('canvas', 'noteink', corpo);
  const cheia = el('span', 'notecheia', corpo);
  cheia.textContent = 'desenho no limite';
  const mostrarCheia = (sim) => cheia.classList.toggle('ativa', sim);

  function pintar() {
    texto.style.background = cor;
    ponto.style.background = cor;
  }
  pintar();

  // What the hub did not get goes again when it is back, with the note's
  // state of that moment (ink too, which a text alone leaves out).
  const pagina = nomeAtivo();
  function enviar(comTinta) {
    relatar('nota:' + g.id, '/note', (deNovo) => {
      if (deNovo && mortasAqui().has(g.id)) return null;
      const body = doPainel({ page: pagina, wid: g.id, text: texto.value, color: cor });
      if (comTinta || deNovo) body.ink = tinta;
      return body;
    });
  }

  let digitando = null;
  texto.addEventListener('input', () => {
    clearTimeout(digitando);
    digitando = setTimeout(() => {
      enviar(false);
      salvarMudancaDoUsuario();
    }, DIGITACAO_MS);
  });

  ponto.addEventListener('click', (e) => {
    e.stopPropagation();
    cor = proximaCor(cor);
    pintar();
    enviar(false);
    salvarMudancaDoUsuario();
  });
  caneta.addEventListener('click', (e) => {
    e.stopPropagation();
    desenhando = !desenhando;
    win.classList.toggle('desenhando', desenhando);
  });
  // The erase button takes the pen's place while drawing: a click meant to
  // leave drawing mode lands on it, so it asks first.
  let perguntando = false;
  apagar.addEventListener('click', async (e) => {
    e.stopPropagation();
    if (perguntando || tinta.length === 0) return;
    perguntando = true;
    const sim = await confirmarBooleano('Apagar o desenho?', 'Todo o desenho desta nota será apagado.',
      { sim: 'Apagar', nao: 'Manter' });
    perguntando = false;
    if (!sim) return;
    tinta = [];
    uso = medidaVazia();
    mostrarCheia(false);
    drawInk();
    enviar(true);
    salvarMudancaDoUsuario();
  });

  // The body's size comes from its resize observer, never read here: a
  // read after the page changed lays the whole page out, once per note. A
  // note is observed only once it has ink to show (every observed element
  // costs every frame something), and its canvas is empty until then.
  let tamanho = null;
  let vigia = null;
  function vigiar() {
    if (vigia) return;
    if (typeof ResizeObserver === 'undefined') {
      tamanho = { w: corpo.clientWidth, h: corpo.clientHeight };
      return;
    }
    vigia = new ResizeObserver((entradas) => {
      const r = entradas[entradas.length - 1].contentRect;
      tamanho = { w: r.width, h: r.height };
      drawInk();
    });
    vigia.observe(corpo);
  }
  // Whether the canvas holds ink; a note without any needs no drawing context.
  let sujo = false;
  function drawInk() {
    const dpr = window.devicePixelRatio || 1;
    if (tamanho) {
      const largura = Math.round(tamanho.w * dpr);
      const altura = Math.round(tamanho.h * dpr);
      // A new size empties the canvas.
      if (tela.width !== largura) {
        tela.width = largura;
        sujo = false;
      }
      if (tela.height !== altura) {
        tela.height = altura;
        sujo = false;
      }
    }
    if (tinta.length === 0 && !sujo) return;
    const ctx = tela.getContext('2d');
    if (!ctx) return;
    sujo = tinta.length > 0;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, tela.width, tela.height);
    ctx.scale(dpr, dpr);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    for (const s of tinta) {
      const p = s.p;
      if (!Array.isArray(p) || p.length < 2) continue;
      ctx.strokeStyle = s.c || '#222';
      ctx.lineWidth = s.w || 3;
      ctx.beginPath();
      ctx.moveTo(p[0], p[1]);
      if (p.length === 2) ctx.lineTo(p[0] + 0.1, p[1] + 0.1);
      for (let i = 2; i + 1 < p.length; i += 2) ctx.lineTo(p[i], p[i + 1]);
      ctx.stroke();
    }
  }

  // The point under the pointer in the note's own units. The body's real
  // scale on screen is used, so ink lands under the pen at any zoom, in
  // focus mode and in window mode alike.
  function pontoDe(e) {
    const caixa = corpo.getBoundingClientRect();
    const escala = corpo.offsetWidth > 0 ? caixa.width / corpo.offsetWidth : estado.VIEW_ZOOM;
    return [Math.round((e.clientX - caixa.left) / escala), Math.round((e.clientY - caixa.top) / escala)];
  }

  corpo.addEventListener('pointerdown', (e) => {
    if (!desenhando && e.pointerType !== 'pen') return;
    e.preventDefault();
    e.stopPropagation();
    try {
      corpo.setPointerCapture(e.pointerId);
    } catch (erro) {
      // the pointer is already gone
    }
    const [x, y] = pontoDe(e);
    if (!cabeTraco(uso, TRACO.c, x, y)) {
      mostrarCheia(true);
      return;
    }
    traco = { c: TRACO.c, w: TRACO.w, p: [x, y] };
    tinta.push(traco);
    // The pen is down: the body's size is needed now, not at the next frame.
    if (!tamanho) tamanho = { w: corpo.clientWidth, h: corpo.clientHeight };
    vigiar();
    drawInk();
  }, true);
  corpo.addEventListener('pointermove', (e) => {
    if (!traco) return;
    const [x, y] = pontoDe(e);
    const p = traco.p;
    if (Math.abs(x - p[p.length - 2]) + Math.abs(y - p[p.length - 1]) < 2) return;
    if (!cabePonto(uso, x, y)) {
      mostrarCheia(true);
      return;
    }
    p.push(x, y);
    drawInk();
  }, true);
  const fim = () => {
    if (!traco) return;
    traco = null;
    enviar(true);
    salvarMudancaDoUsuario();
  };
  corpo.addEventListener('pointerup', fim, true);
  corpo.addEventListener('pointercancel', fim, true);

  tela.width = 0;
  tela.height = 0;
  if (tinta.length > 0) vigiar();

  // Changes from other devices: saved, never sent back; `salvar` false when
  // the caller saves (what was read from the hub's own copy).
  const salvarSe = (o) => {
    if (!(o && o.salvar === false)) scheduleSave();
  };
  win._setColor = (c, o) => {
    const v = comoTexto(c);
    if (v === '' || v === cor || v.length > MAX_COR) return;
    cor = v;
    pintar();
    salvarSe(o);
  };
  win._setInk = (strokes, o) => {
    if (traco || !Array.isArray(strokes)) return;
    const l = limitarTinta(strokes);
    if (l.cortado) log('nota ' + g.id + ': tinta de outro aparelho cortada (' + l.cortado + ')');
    tinta = l.tinta;
    uso = l.medida;
    mostrarCheia(false);
    if (tinta.length > 0) vigiar();
    drawInk();
    salvarSe(o);
  };
  // A text from another device, cut to what a note holds.
  win._setText = (t) => {
    const l = limitarTexto(t);
    if (l.cortado) log('nota ' + g.id + ': texto de outro aparelho cortado');
    texto.value = l.texto;
  };

  g.serializarConteudo = (o) => {
    o.kind = 'note';
    o.text = texto.value;
    o.color = cor;
    o.ink = tinta;
  };
}

export function newNote() {
  if (!estado.pages) return null;
  const { x, y } = nextPos();
  const g = makeWin({ kind: 'note', x, y, w: 280, h: 220 });
  applyCam();
  g.raise();
  salvarMudancaDoUsuario();
  ev('nota', { win: g.id, acao: 'nova' });
  // Other panels and devices showing this viewport make it too.
  const page = nomeAtivo();
  relatar('nova:' + g.id, '/note-add', () => (mortasAqui().has(g.id)
    ? null : doPainel({ page, wid: g.id, x: Math.round(g.bx), y: Math.round(g.by) })));
  return g;
}
