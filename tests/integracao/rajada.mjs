// A burst of page placements as a zoom of the interface sends them: ten pages
// of solid colours, each moved and widened by a pixel on every animation frame
// for 120 frames, one unawaited `pagina_bounds` per page per frame. Measures,
// on the X screen, how long after the last call the last rectangles show, and
// whether anything older shows after them. Shared by the integration test and
// bench/posicionar.mjs.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { setTimeout as esperar } from 'node:timers/promises';
import { BUILD, agora, diferencaDeRelogio } from './programa.mjs';

export const QUADROS = 120;
export const CORES = ['ff0000', '00ff00', '0000ff', 'ffff00', 'ff00ff', '00ffff', 'ff8000', '8000ff', '00ff80', '808080'];

// Page i's rectangle at frame f: ten strips down the window, each sliding
// right by one pixel and growing by one, so the right edge gains two a frame.
export const retangulo = (i, f) => ({ x: 10 + f, y: 40 + i * 76, w: 900 + f, h: 70 });

// Where only page i's last rectangle reaches (the column left of its right
// edge), and where every earlier one reached but the last does not (the
// column left of its left edge).
function pontos(i) {
  const r = retangulo(i, QUADROS - 1);
  const meio = r.y + r.h / 2;
  return { so_a_ultima: [r.x + r.w - 2, meio], antes_dela: [r.x - 1, meio] };
}

// Between two looks at the screen: about a frame, finer than what is
// measured and light on the X server the panel draws to.
const ENTRE_OLHARES_MS = 16;

const RGB = (hex) => [0, 2, 4].map((k) => parseInt(hex.slice(k, k + 2), 16));
const perto = (rgb, hex) => rgb.every((v, k) => Math.abs(v - RGB(hex)[k]) <= 40);

// The screen's colours at fixed points of the panel's window, read as fast as
// asked by one running cor_na_tela.
export class Tela {
  constructor(display, pontos) {
    const args = pontos.flatMap(([x, y]) => [String(Math.round(x)), String(Math.round(y))]);
    this.proc = spawn(path.join(BUILD, 'tests', 'cor_na_tela'), ['-c', 'Lumeride', ...args],
      { env: { DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
    this.linhas = readline.createInterface({ input: this.proc.stdout })[Symbol.asyncIterator]();
  }

  async cores() {
    this.proc.stdin.write('\n');
    const { value, done } = await this.linhas.next();
    if (done) throw new Error('cor_na_tela saiu: a janela do painel nao esta na tela');
    const n = value.trim().split(' ').map(Number);
    return Array.from({ length: n.length / 3 }, (_, k) => n.slice(3 * k, 3 * k + 3));
  }

  parar() {
    this.proc.stdin.end();
  }
}

// Ten pages at their first rectangles, loaded and shown; their ids and a
// Tela on their telling points.
export async function prepararPaginas(p, web) {
  await p.avaliar(`window.__ev = window.__ev || []; __lumerideHost.listen('pagina', (e) => window.__ev.push(e)); true`);
  const ids = [];
  for (let i = 0; i < CORES.length; i++) {
    const url = `http://127.0.0.1:${web.porta}/cor/${CORES[i]}`;
    const r = await p.chamar('pagina_criar', { url, ...retangulo(i, 0) });
    if (!r.ok) throw new Error('pagina_criar: ' + JSON.stringify(r.valor));
    ids.push(r.valor);
  }
  const fim = Date.now() + 60000;
  while (!(await p.avaliar(`${JSON.stringify(ids)}.every((id) => window.__ev.some((e) => e.id === id && e.tipo === 'fim'))`))) {
    if (Date.now() > fim) throw new Error('as paginas nao carregaram');
    await esperar(50);
  }
  const tela = new Tela(p.display, CORES.flatMap((_, i) => Object.values(pontos(i))));
  return { ids, tela };
}

// Where each page shows: 'ultimo' at its last rectangle, 'anterior' at an
// earlier one, '?' neither (not painted there yet).
function estado(cores) {
  return CORES.map((cor, i) => {
    const [so_a_ultima, antes_dela] = [cores[2 * i], cores[2 * i + 1]];
    if (perto(so_a_ultima, cor) && !perto(antes_dela, cor)) return 'ultimo';
    if (!perto(so_a_ultima, cor) && perto(antes_dela, cor)) return 'anterior';
    return '?';
  });
}
const todas = (e, onde) => e.every((s) => s === onde);

// Sets every page at its first rectangle and waits until the screen shows it.
export async function voltarAoInicio(p, { ids, tela }, limite = 120000) {
  const r = await p.avaliar(`Promise.all(${JSON.stringify(ids)}.map((id, i) => __lumerideHost.invoke('pagina_bounds',
    { id, ...(${retangulo})(i, 0), zoom: 1, visivel: true })))`);
  if (r.length !== ids.length) throw new Error('pagina_bounds: ' + JSON.stringify(r));
  const fim = Date.now() + limite;
  let e;
  while (!todas((e = estado(await tela.cores())), 'anterior')) {
    if (Date.now() > fim) throw new Error('as paginas nao voltaram aos primeiros retangulos: ' + e.join(' '));
    await esperar(ENTRE_OLHARES_MS);
  }
}

// The floor under any burst: every page sent from its first rectangle to its
// last in one call each; ms from the calls to the last rectangles on screen.
export async function umaColocacao(p, { ids, tela }, limite = 30000) {
  const relogio = await diferencaDeRelogio(p);
  const enviada = await p.avaliar(`(() => {
    const ids = ${JSON.stringify(ids)};
    const retangulo = ${retangulo};
    ids.forEach((id, i) => __lumerideHost.invoke('pagina_bounds', { id, ...retangulo(i, ${QUADROS - 1}), zoom: 1, visivel: true }));
    return performance.timeOrigin + performance.now();
  })()`);
  const fim = Date.now() + limite;
  while (!todas(estado(await tela.cores()), 'ultimo')) {
    if (Date.now() > fim) return null;
    await esperar(ENTRE_OLHARES_MS);
  }
  return agora() - (enviada - relogio.dif);
}

// One burst from the first rectangles. Returns `ms`, from the last call to the
// last rectangles all on screen, or null when they were not all seen within
// `limite`; `paginas`, where each page showed at the end; `depois`, whether no
// page showed an older rectangle at each look after the last ones were first
// seen, until every call was answered and two more frames went by; and the
// answers' errors.
export async function rajada(p, { ids, tela }, limite = 120000) {
  const relogio = await diferencaDeRelogio(p);
  await p.avaliar(`(() => {
    const ids = ${JSON.stringify(ids)};
    const retangulo = ${retangulo};
    const R = window.__rajada = { ultima: 0, respondidas: 0, erros: [] };
    const total = ids.length * ${QUADROS};
    R.assentou = new Promise((pronto) => {
      const respondida = () => {
        if (++R.respondidas === total) requestAnimationFrame(() => requestAnimationFrame(() => pronto(true)));
      };
      let f = 0;
      const quadro = () => {
        ids.forEach((id, i) => {
          __lumerideHost.invoke('pagina_bounds', { id, ...retangulo(i, f), zoom: 1, visivel: true })
            .catch((e) => R.erros.push(String(e))).then(respondida);
        });
        if (++f < ${QUADROS}) requestAnimationFrame(quadro);
        else R.ultima = performance.timeOrigin + performance.now();
      };
      requestAnimationFrame(quadro);
    });
    return true;
  })()`);
  const quando = (expressao) => {
    const r = { pronto: false };
    r.espera = p.avaliar(expressao).then(() => (r.pronto = true));
    return r;
  };
  const respondidas = quando('window.__rajada.assentou');
  let doisQuadros = null;
  const fim = Date.now() + limite;
  let visto = null, e;
  const depois = [];
  for (;;) {
    e = estado(await tela.cores());
    if (visto === null && todas(e, 'ultimo')) {
      visto = agora();
      doisQuadros = quando('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    } else if (visto !== null) {
      // An older rectangle back on screen is the fault looked for; a page
      // caught between two paints (neither) is not.
      depois.push(!e.includes('anterior'));
    }
    if (visto !== null && respondidas.pronto && doisQuadros.pronto) break;
    if (Date.now() > fim) break;
    await esperar(ENTRE_OLHARES_MS);
  }
  await respondidas.espera;
  const { ultima, erros } = await p.avaliar('({ ultima: window.__rajada.ultima, erros: window.__rajada.erros })');
  return { ms: visto === null ? null : visto - (ultima - relogio.dif), paginas: e, depois, erros, relogio: relogio.erro };
}
