// Notes: a coloured text area with freehand ink over it, shared through the
// hub as they change.
import { estado } from '../nucleo/estado.js';
import { adiador } from '../nucleo/adiar.js';
import { comoTexto, el, ev, log } from '../nucleo/util.js';
import { confirmarBooleano } from '../nucleo/dialogos.js';
import { applyCam } from '../mundo/mundo.js';
import { nomeAtivo, salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';
import { fechadaAqui } from '../sincronia/replica.js';
import { doPainel } from '../sincronia/identidade.js';
import { relatar } from '../sincronia/envios.js';
import { nextPos } from '../lancador/host.js';
import { makeWin } from '../janelas/fabrica.js';
import { cabePonto, cabeTraco, limitarTinta, limitarTexto, medidaVazia } from './tinta.js';
import { caretDepois, hashDaTinta, hashDoTexto, juntarTextos, juntarTintas } from './juntar.js';
import { MAX_COR } from '../sincronia/registros.js';

export const NOTE_COLORS = ['#ffe66d', '#a8e6cf', '#ffd3b6', '#c7ceea', '#f9d5e5', '#e2f0d9'];
const TRACO = { c: '#222222', w: 3 };
const DIGITACAO_MS = 350;

export const proximaCor = (c) => NOTE_COLORS[(NOTE_COLORS.indexOf(c) + 1) % NOTE_COLORS.length];

// The last versions of a note's text or ink, by their name, at most MAX_VERSOES.
const MAX_VERSOES = 16;
function versoesPor(nomear) {
  const m = new Map();
  return {
    get: (h) => m.get(h),
    has: (h) => m.has(h),
    lembrar(v) {
      const h = nomear(v);
      m.delete(h);
      m.set(h, v);
      if (m.size > MAX_VERSOES) m.delete(m.keys().next().value);
    },
  };
}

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

  // The texts this note had, as it sent or took them, by name (hashDoTexto):
  // a text from elsewhere names the one it started from (`pai`), and is met
  // with what was typed here since against it. `versao`: the last one the
  // others have (taken from them, or sent and taken by the hub), which what
  // is typed here starts from; `tomadas` counts the texts taken, so that a
  // send answered after one does not stand for it.
  let versao = texto.value;
  // `enviado`: the last text sent from here (or taken). The others get this
  // note's texts in the order they were sent, so the next one names it as
  // the one it started from, even while the hub's answer for it is on its
  // way; a send that goes again (the hub was away) names `versao`, since
  // what it would name may never have reached them.
  let enviado = versao;
  let tomadas = 0;
  const versoes = versoesPor(hashDoTexto);
  versoes.lembrar(versao);
  // The texts this note gave to a save of the layout: a save may carry a
  // text typed halfway that no report of the note carried (the report went
  // later, with the whole word); the hub's copy may bring it back after the
  // whole one, and another device that read it there names it as the text
  // it started from. Kept apart, so that they never push out the versions
  // reports named.
  const salvos = versoesPor(hashDoTexto);
  let ultimoSalvo = versao;
  // The same for the ink, its strokes the units.
  let versaoTinta = tinta;
  let tintasTomadas = 0;
  const versoesTinta = versoesPor(hashDaTinta);
  versoesTinta.lembrar(versaoTinta);

  // What the hub did not get goes again when it is back, with the note's
  // state of that moment (ink too, which a text alone leaves out).
  const pagina = nomeAtivo();
  function enviar(comTinta) {
    let vez = tomadas;
    let vezTinta = tintasTomadas;
    relatar('nota:' + g.id, '/note', (deNovo) => {
      if (deNovo && fechadaAqui(g.id)) return null;
      const body = doPainel({ page: pagina, wid: g.id, text: texto.value, pai: hashDoTexto(deNovo ? versao : enviado), color: cor });
      enviado = body.text;
      if (comTinta || deNovo) {
        body.ink = tinta;
        body.paiTinta = hashDaTinta(versaoTinta);
        versoesTinta.lembrar(tinta);
      }
      versoes.lembrar(body.text);
      vez = tomadas;
      vezTinta = tintasTomadas;
      return body;
    }, (body) => {
      if (vez === tomadas) versao = body.text;
      if (body.ink && vezTinta === tintasTomadas) versaoTinta = body.ink;
    });
  }

  // Text written by another device (a spoken sentence) does not put off the
  // user's typing, and is reported and saved as that device's.
  const digitado = adiador(() => {
    enviar(false);
    salvarMudancaDoUsuario();
  });
  texto.addEventListener('input', () => digitado(DIGITACAO_MS));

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
    if (tintaEsperando) {
      const esperando = tintaEsperando;
      tintaEsperando = null;
      win._setInk(...esperando);
    }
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
  // Another device's ink, met with what was drawn here as a text is (the
  // strokes the units; `paiTinta` names the ink it started from; `copia`, a
  // copy of the record). While a stroke is being drawn it waits for its end.
  let tintaEsperando = null;
  win._setInk = (strokes, o, paiTinta, copia) => {
    if (!Array.isArray(strokes)) return;
    if (traco) {
      tintaEsperando = [strokes, o, paiTinta, copia];
      return;
    }
    const l = limitarTinta(strokes);
    if (l.cortado) log('nota ' + g.id + ': tinta de outro aparelho cortada (' + l.cortado + ')');
    const remota = l.tinta;
    if (copia && versoesTinta.has(hashDaTinta(remota))) return;
    const base = copia ? null : typeof paiTinta === 'string' ? versoesTinta.get(paiTinta) : versaoTinta;
    const junta = juntarTintas(tinta, base === undefined ? null : base, remota);
    versoesTinta.lembrar(remota);
    versaoTinta = remota;
    tintasTomadas++;
    const lida = junta === remota ? l : limitarTinta(junta);
    tinta = lida.tinta;
    uso = lida.medida;
    mostrarCheia(false);
    if (tinta.length > 0) vigiar();
    drawInk();
    salvarSe(o);
    // What was drawn here stays beside it, and goes on to the others.
    if (junta !== remota) enviar(true);
  };
  // A text from another device (cut to what a note holds), with the name of
  // the text it started from when it gave one (else this note's last
  // version stands for it). Met with what was typed here since: nothing
  // typed, it is taken as it is; else both stay, and the text that keeps
  // both is sent on. `copia`: the text of a copy of the record (the hub's,
  // read again), which may be older than what this note had: one this note
  // already had came along with another change and changes nothing; any
  // other is met line by line, what both hold once and the rest of each kept.
  // The caret stays where it was in the text. Returns whether the note
  // shows the other's text as it came (null: a copy older than its text).
  win._setText = (t, pai, copia) => {
    const l = limitarTexto(t);
    if (l.cortado) log('nota ' + g.id + ': texto de outro aparelho cortado');
    const remoto = l.texto;
    const local = texto.value;
    if (copia && remoto !== local) {
      const nome = hashDoTexto(remoto);
      if (versoes.has(nome) || salvos.has(nome)) return null;
    }
    // Nothing typed here since its last version: theirs is taken (an
    // unknown name, or a copy, included). Else, met against the text both
    // started from when it is known; a copy names none, and an unknown name
    // none this note had: then the lines both hold stay once and the rest
    // of each beside the other's.
    const base = copia ? null : typeof pai === 'string' ? versoes.get(pai) ?? salvos.get(pai) : versao;
    const novo = local === remoto ? local
      : local === versao && (copia || base === undefined) ? remoto
        : juntarTextos(local, base === undefined ? null : base, remoto);
    versoes.lembrar(remoto);
    versao = remoto;
    enviado = remoto;
    tomadas++;
    if (novo !== local) colocarTexto(novo);
    if (novo === remoto) return true;
    log('nota ' + g.id + ': textos de dois aparelhos juntados');
    enviar(false);
    scheduleSave();
    return false;
  };
  // The text area's text replaced, its selection kept where it was in the text.
  function colocarTexto(novo) {
    const antes = texto.value;
    const focado = document.activeElement === texto;
    const [ini, fim] = [texto.selectionStart, texto.selectionEnd];
    texto.value = novo;
    if (focado) texto.setSelectionRange(caretDepois(antes, novo, ini), caretDepois(antes, novo, fim));
  }

  g.serializarConteudo = (o) => {
    o.kind = 'note';
    o.text = texto.value;
    if (o.text !== ultimoSalvo) {
      ultimoSalvo = o.text;
      salvos.lembrar(o.text);
    }
    o.color = cor;
    o.ink = tinta;
  };
  g.paiDoTexto = () => hashDoTexto(versao);
  g.textoDoPai = () => versao;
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
  relatar('nova:' + g.id, '/note-add', () => (fechadaAqui(g.id)
    ? null : doPainel({ page, wid: g.id, x: Math.round(g.bx), y: Math.round(g.by) })));
  return g;
}
