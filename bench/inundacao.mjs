// Floods from another device, and a boot on many windows.
//
// cursor, nota, viewport: the panel in local mode (our hub.js, relay limits
// set high) and a device paired through /pair-code and /pair posting, 16
// requests at a time: 5,000 /cursor from 5,000 devices, 2,000 /note-add,
// 2,000 /viewport "criar"; 500 /note of 199 kB each to one note (textos);
// 10,000 /cursor from 20 devices paired by the owner, 500 each (apontadores);
// /note of 7.9 MB for a note this panel does not have, 1.5 a second for 20 s
// (ausentes), measured until a pointer posted after the last is shown.
// For each flood, until the interface has applied its
// last event: the longest gap between animation frames and the longest task
// in the page (long-task entries), and for a probe evaluated every 10 ms from
// here, the longest it waited to run in the page and the longest round trip;
// then how many pointer labels are left once they have faded.
//
// partida: the program started on a saved layout of 250, 1,000 and 3,000
// notes (NOTAS=1,1000 chooses others); from the spawn to the first click
// that is answered with every note built (the focus in the text area of the
// note under the pointer), clicked again and again from the moment the
// DevTools port answers; then, the page reloaded on the same layout, the
// interface's own part: from the first window it makes to every note built
// and to the first answered click.
//
// Run: unshare -rn sh -c 'ip link set lo up && node bench/inundacao.mjs [cursor] [nota] [viewport] [textos] [apontadores] [ausentes] [partida]'
// (after building; with no argument, all of them)
import { performance } from 'node:perf_hooks';
import { setTimeout as esperar } from 'node:timers/promises';
import { SEM_LIMITE_DE_REPASSE, inundar, parear } from '../tests/integracao/aparelho.mjs';
import { Programa, diferencaDeRelogio, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { CURTO, figuras, rodadas } from './curto.mjs';

const pedidos = process.argv.slice(2);
const quer = (nome) => pedidos.length === 0 || pedidos.includes(nome);
const LIMITE_MS = 600000;

// Frame gaps and long tasks, kept by the page from now on (from naught again
// at each call).
const MONITOR = `(() => {
  if (window.__q) { Object.assign(window.__q, { quadro: 0, longa: 0 }); return true; }
  const q = window.__q = { quadro: 0, longa: 0, ult: performance.now() };
  (function f(t) { if (t - q.ult > q.quadro) q.quadro = t - q.ult; q.ult = t; requestAnimationFrame(f); })(performance.now());
  new PerformanceObserver((l) => { for (const e of l.getEntries()) q.longa = Math.max(q.longa, e.duration); })
    .observe({ entryTypes: ['longtask'] });
  return true; })()`;

// The system's clock, to the fraction, as the page reads it.
const agora = () => performance.timeOrigin + performance.now();

// `postar` posts the flood; `aplicado`, an expression, holds once the
// interface has applied it.
async function medirInundacao(p, nome, postar, aplicado) {
  await p.avaliar(MONITOR, LIMITE_MS);
  const { dif } = await diferencaDeRelogio(p);
  let parar = false;
  let volta = 0;
  let ate = 0;
  const sondar = (async () => {
    while (!parar) {
      const t = agora();
      const naPagina = await p.avaliar('performance.timeOrigin + performance.now()', LIMITE_MS);
      volta = Math.max(volta, agora() - t);
      ate = Math.max(ate, naPagina - dif - t);
      await esperar(10);
    }
  })();
  const t0 = performance.now();
  await postar();
  const postado = performance.now() - t0;
  await p.esperarQue(aplicado, LIMITE_MS);
  const aplicadoMs = performance.now() - t0;
  parar = true;
  await sondar;
  const q = await p.avaliar('window.__q', LIMITE_MS);
  console.log(`${nome}: postados em ${(postado / 1000).toFixed(1)} s, aplicados em ${(aplicadoMs / 1000).toFixed(1)} s; ` +
    `maior intervalo entre quadros ${q.quadro.toFixed(0)} ms, maior tarefa ${q.longa.toFixed(0)} ms, ` +
    `maior sonda ${ate.toFixed(0)} ms ate rodar na pagina, ${volta.toFixed(0)} ms ida e volta`);
  figuras({ postado, aplicadoMs, quadro: q.quadro, longa: q.longa, ate, volta });
}

async function inundacoes(x) {
  const layout = {
    pages: [{ name: 'Casa', cam: { x: 640, y: 382 }, windows: [{ id: 'n-0', kind: 'note', x: 500, y: 300, w: 280, h: 220 }] }],
    active: 0,
    t: Date.now(),
  };
  const p = new Programa({ display: x.display, layout, env: SEM_LIMITE_DE_REPASSE });
  await p.iniciar();
  await p.fimDoBoot();
  await p.importar('__e', 'nucleo/estado.js');
  const aparelho = await parear(p);
  // The stream is open once an event of the device's comes back.
  await p.avaliar(`window.__chegou = false; __lumerideHost.listen('hub-evento', () => { window.__chegou = true; }); true`);
  while (!(await p.avaliar('window.__chegou'))) {
    await aparelho.postar('/cursor', { dev: 'sonda', page: 'Casa', x: 0, y: 0 });
    await esperar(100);
  }
  const N_CURSORES = rodadas(5000, 50);
  const rotuloFim = `Array.from(document.querySelectorAll('.remote-cursor')).some((e) => e.textContent === '▲ fim')`;
  const rotulos = 'document.querySelectorAll(".remote-cursor").length';
  if (quer('cursor')) {
    await medirInundacao(p, `${N_CURSORES} /cursor de ${N_CURSORES} aparelhos`, () => inundar(aparelho, '/cursor', N_CURSORES + 1,
      (i) => ({ dev: i < N_CURSORES ? 'aparelho-' + i : 'fim', page: 'Casa', x: (i * 37) % 1200, y: (i * 53) % 700 })),
      rotuloFim);
    const t = performance.now();
    console.log(`  rotulos logo depois: ${await p.avaliar(rotulos, LIMITE_MS)}`);
    await p.esperarQue(`${rotulos} === 0`, 20000).catch(() => {});
    console.log(`  rotulos ${((performance.now() - t) / 1000).toFixed(1)} s depois: ${await p.avaliar(rotulos, LIMITE_MS)}`);
  }

  const N_NOTAS = rodadas(2000, 50);
  if (quer('nota')) {
    await medirInundacao(p, `${N_NOTAS} /note-add`, () => inundar(aparelho, '/note-add', N_NOTAS,
      (i) => ({ dev: 'telefone', page: 'Casa', wid: 'n-f-' + i, x: (i % 50) * 300 - 6000, y: Math.floor(i / 50) * 240 - 4000 })),
      `document.querySelectorAll('.notetxt').length === ${N_NOTAS + 1}`);
  }

  const N_VIEWPORTS = rodadas(2000, 20);
  if (quer('viewport')) {
    await medirInundacao(p, `${N_VIEWPORTS} /viewport criar`, () => inundar(aparelho, '/viewport', N_VIEWPORTS,
      (i) => ({ dev: 'telefone', op: 'criar', novo: 'V' + i })),
      `document.querySelectorAll('#pages .pg:not(.pgadd)').length === ${N_VIEWPORTS + 1}`);
  }

  // One note's text, again and again, from one device: each text 199 kB of
  // words and lines, a different one each time.
  const N_TEXTOS = rodadas(500, 20);
  if (quer('textos')) {
    const texto = (i) => `${i} ` + 'palavra '.repeat(10).concat('\n').repeat(Math.floor(199000 / 81)).slice(0, 199000 - String(i).length - 1);
    // The last text goes once the others are answered: requests in flight
    // together may be relayed in any order.
    const corpo = (i) => ({ dev: 'telefone', wid: 'n-0', text: texto(i) });
    await medirInundacao(p, `${N_TEXTOS} /note de 199 kB a uma nota`, async () => {
      await inundar(aparelho, '/note', N_TEXTOS - 1, corpo);
      await aparelho.postar('/note', corpo(N_TEXTOS - 1));
    },
      `document.querySelector('.win[data-wid="n-0"] .notetxt').value.startsWith('${N_TEXTOS - 1} palavra')`);
  }

  // Pointers from 20 devices paired by the owner, each posting its share at
  // once (within its relay burst), then one last pointer.
  const N_APARELHOS = 20;
  const POR_APARELHO = rodadas(500, 10);
  if (quer('apontadores')) {
    const aparelhos = [];
    for (let k = 0; k < N_APARELHOS; k++) aparelhos.push(await parear(p, 'aparelho-' + k));
    await p.esperarQue(`${rotulos} === 0`, 20000).catch(() => {});
    await medirInundacao(p, `${N_APARELHOS * POR_APARELHO} /cursor de ${N_APARELHOS} aparelhos pareados`, async () => {
      await Promise.all(aparelhos.map((a, k) => inundar(a, '/cursor', POR_APARELHO,
        (i) => ({ dev: 'aparelho-' + k, page: 'Casa', x: (i * 37 + k * 11) % 1200, y: (i * 53 + k * 7) % 700 }), 2)));
      await aparelho.postar('/cursor', { dev: 'fim', page: 'Casa', x: 0, y: 0 });
    }, rotuloFim);
  }

  // Large texts for a note that is not here, at a pace far inside the
  // device's relay limit: a request every 667 ms, one at a time (the next
  // waits for the answer when that takes longer).
  const N_AUSENTES = rodadas(30, 4);
  if (quer('ausentes')) {
    const texto = 'palavra '.repeat(10).concat('\n').repeat(Math.floor(7800000 / 81));
    let ritmo = 0;
    await medirInundacao(p, `${N_AUSENTES} /note de 7,9 MB a uma nota ausente, 1,5 por segundo`, async () => {
      const t0 = performance.now();
      for (let i = 0; i < N_AUSENTES; i++) {
        const r = await aparelho.postar('/note', { dev: 'telefone', wid: 'n-ausente', text: i + ' ' + texto });
        if (r.code !== 200) throw new Error(`/note ${i}: ${r.code} ${JSON.stringify(r.data)}`);
        await esperar(Math.max(0, t0 + (i + 1) * 667 - performance.now()));
      }
      ritmo = N_AUSENTES / ((performance.now() - t0) / 1000);
      await aparelho.postar('/cursor', { dev: 'fim-ausentes', page: 'Casa', x: 0, y: 0 });
    }, `Array.from(document.querySelectorAll('.remote-cursor')).some((e) => e.textContent === '▲ fim-ausentes')`);
    console.log(`  ${ritmo.toFixed(2)} /note por segundo`);
  }
  await p.encerrar();
}

// A layout of n notes: n - 1 in a grid around the view, the last one under
// the stage's centre, over the others.
function layoutDeNotas(n) {
  const windows = [];
  for (let i = 1; i < n; i++) {
    windows.push({ id: 'n-' + i, kind: 'note', text: 'nota ' + i, x: (i % 40) * 300 - 6000, y: Math.floor(i / 40) * 240 - 4000, w: 280, h: 220 });
  }
  windows.push({ id: 'n-0', kind: 'note', text: 'a do meio', x: 500, y: 300, w: 280, h: 220 });
  return { pages: [{ name: 'Casa', cam: { x: 640, y: 382 }, windows }], active: 0, t: Date.now() };
}

// What the page notes from its very start: when the first window is made
// (the boot has the layout and begins building) and when the n-th note has
// its text area.
const CRONOMETRO = (n) => `(() => {
  const t = window.__partida = { primeira: 0, todas: 0, notas: 0 };
  new MutationObserver((registros) => {
    for (const r of registros) for (const e of r.addedNodes) {
      if (e.nodeType !== 1) continue;
      if (!t.primeira && e.classList.contains('win')) t.primeira = performance.now();
      const novas = e.classList.contains('notetxt') ? 1 : e.querySelectorAll ? e.querySelectorAll('.notetxt').length : 0;
      t.notas += novas;
      if (novas && !t.todas && t.notas >= ${n}) t.todas = performance.now();
    }
  }).observe(document, { childList: true, subtree: true });
})()`;

// Clicks in the middle of the stage (world 640, 430: the text area of n-0)
// until one is answered with every note built; the page's time then.
async function primeiroClique(p, n) {
  const pronto = `(() => { const t = document.querySelector('.win[data-wid="n-0"] .notetxt');
    return t && document.activeElement === t && document.querySelectorAll('.notetxt').length === ${n} ? performance.now() : 0; })()`;
  for (;;) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await p.cdp('Input.dispatchMouseEvent', {
        type, x: 640, y: 36 + 430, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1,
      }, LIMITE_MS);
    }
    const naPagina = await p.avaliar(pronto, LIMITE_MS);
    if (naPagina) return naPagina;
    await esperar(10);
  }
}

// The program started on n notes: from the spawn to the first answered click
// (engine and page start included); then the interface alone, reloaded on
// the same layout: from the first window made to every note built, and to
// the first answered click.
async function partida(x, n) {
  const p = new Programa({ display: x.display, layout: layoutDeNotas(n), env: SEM_LIMITE_DE_REPASSE });
  const conectar = p.conectar.bind(p);
  p.conectar = () => conectar(LIMITE_MS);
  const t0 = performance.now();
  await p.iniciar();
  await primeiroClique(p, n);
  const frio = performance.now() - t0;
  await p.cdp('Page.enable', {}, LIMITE_MS);
  await p.cdp('Page.addScriptToEvaluateOnNewDocument', { source: CRONOMETRO(n) }, LIMITE_MS);
  await p.avaliar('window.__recarregada = false; true', LIMITE_MS);
  await p.cdp('Page.reload', {}, LIMITE_MS);
  await p.esperarQue('window.__recarregada === undefined && !!window.__partida && window.__partida.primeira > 0', LIMITE_MS);
  const clique = await primeiroClique(p, n);
  const t = await p.avaliar('window.__partida', LIMITE_MS);
  console.log(`${n} notas: do inicio do programa ao primeiro clique respondido ${(frio / 1000).toFixed(2)} s; ` +
    `recarregada, da primeira janela feita a todas as notas ${(t.todas - t.primeira).toFixed(0)} ms, ` +
    `ao primeiro clique respondido ${(clique - t.primeira).toFixed(0)} ms`);
  figuras({ frio, todas: t.todas - t.primeira, clique: clique - t.primeira });
  await p.encerrar();
}

const x = await iniciarXvfb();
try {
  if (['cursor', 'nota', 'viewport', 'textos', 'apontadores', 'ausentes'].some(quer)) await inundacoes(x);
  if (quer('partida')) for (const n of (process.env.NOTAS ? process.env.NOTAS.split(',').map(Number) : CURTO ? [20] : [250, 1000, 3000])) await partida(x, n);
} finally {
  x.parar();
}
