// A full world and a pan across it, shared by the world's tests and
// bench/cobertura.mjs: site windows in view (live pages of a local web
// server) above thousands of notes out of view, whose markers line the
// stage's edges; then a slow pan from the bare stage, timed in the page.
import { setTimeout as esperar } from 'node:timers/promises';

const CORES = ['ff0000', '00ff00', '0000ff', 'ffff00', 'ff00ff', '00ffff', 'ff8000', '8000ff'];

// World units about the viewport's centre (the layout's camera): the sites in
// rows of four (up to 12), a column left bare down the middle for the drag;
// the notes on a ring far beyond the stage, all around it, made after the
// sites (so above them).
export function janelasDoMundoCheio(urlWeb, { sites = 6, fora = 1500 } = {}) {
  const janelas = [];
  for (let i = 0; i < sites; i++) {
    janelas.push({
      id: `w-s${i}`, x: [-600, -330, 130, 400][i % 4], y: [-340, -100, 140][Math.floor(i / 4) % 3], w: 200, h: 160,
      t: `Site ${i}`, u: `${urlWeb}/cor/${CORES[i % CORES.length]}`,
    });
  }
  for (let i = 0; i < fora; i++) {
    const a = (2 * Math.PI * i) / fora;
    janelas.push({
      id: `w-n${i}`, kind: 'note', x: Math.round(3000 * Math.cos(a)), y: Math.round(2000 * Math.sin(a)),
      w: 280, h: 220, t: `Nota ${i}`, text: 'nota ' + i,
    });
  }
  return janelas;
}

// Every site window's page live and loaded, the budget holding them all.
// Needs the modules __e (estado) and __c (carga).
export async function esperarSitesAoVivo(p, sites, limite = 60000) {
  const orcamento = `if (((__e.estado.MOSAIC = __e.estado.MOSAIC || {}).viewport || {}).maxLive !== ${Math.max(6, sites)}) {
    __e.estado.MOSAIC.viewport = { maxLive: ${Math.max(6, sites)}, maxLoading: 2, dwellMs: 250 };
    __c.schedulePump();
  }`;
  await p.esperarQue(`(() => {
    ${orcamento}
    const abas = __e.estado.GROUPS.filter((g) => g.tipo === 'site').map((g) => g.tabs[g.cur]);
    return abas.length === ${sites} && abas.every((t) => t && t.wv && t.wv._id != null && !t.loading);
  })()`, limite);
}

// From now on the page keeps its frames and its long tasks (over 50 ms).
const MONITOR = `(() => {
  const q = window.__pan = { quadros: 0, maiorIntervalo: 0, maiorTarefa: 0, ult: performance.now(), ativo: true };
  requestAnimationFrame(function f(t) {
    if (!q.ativo) return;
    q.quadros++;
    q.maiorIntervalo = Math.max(q.maiorIntervalo, t - q.ult);
    q.ult = t;
    requestAnimationFrame(f);
  });
  q.obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) q.maiorTarefa = Math.max(q.maiorTarefa, e.duration); });
  q.obs.observe({ entryTypes: ['longtask'] });
  return true; })()`;

// A slow pan from the bare point (cx, cy) for `ms`, an input every 16 ms along
// a circle of `raio` pixels: by mouse drag (pressed, moved, released; the
// pages hide while it drags), or with `roda` by plain wheel deltas over the
// stage (the pages stay live and follow). Returns the frames drawn
// meanwhile, the longest gap between two and the longest task of the
// interface (0 when none passed 50 ms).
export async function medirPan(p, [cx, cy], { ms = 3000, raio = 40, roda = false } = {}) {
  await p.avaliar('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await p.avaliar(MONITOR);
  await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
  if (!roda) await p.cdp('Input.dispatchMouseEvent', { type: 'mousePressed', x: cx, y: cy, button: 'left', buttons: 1, clickCount: 1 });
  const inicio = performance.now();
  const enviados = [];
  let antes = [0, 0];
  for (let i = 1; performance.now() - inicio < ms; i++) {
    const falta = inicio + i * 16 - performance.now();
    if (falta > 0) await esperar(falta);
    const a = (2 * Math.PI * (performance.now() - inicio)) / ms;
    const ponto = [raio * Math.sin(a), raio * (1 - Math.cos(a))];
    enviados.push(p.cdp('Input.dispatchMouseEvent', roda
      ? { type: 'mouseWheel', x: cx, y: cy, deltaX: ponto[0] - antes[0], deltaY: ponto[1] - antes[1] }
      : { type: 'mouseMoved', x: cx + ponto[0], y: cy + ponto[1], button: 'left', buttons: 1 }));
    antes = ponto;
  }
  await Promise.all(enviados);
  const { quadros, maiorIntervalo } = await p.avaliar('(() => { __pan.ativo = false; return { quadros: __pan.quadros, maiorIntervalo: __pan.maiorIntervalo }; })()');
  if (!roda) await p.cdp('Input.dispatchMouseEvent', { type: 'mouseReleased', x: cx, y: cy, button: 'left', buttons: 0, clickCount: 1 });
  // The long tasks of the last moments are reported after them.
  await p.avaliar('new Promise((r) => setTimeout(r, 100))');
  const maiorTarefa = await p.avaliar(`(() => { const q = window.__pan; q.obs.takeRecords().forEach((e) => {
    q.maiorTarefa = Math.max(q.maiorTarefa, e.duration); }); q.obs.disconnect(); return q.maiorTarefa; })()`);
  return { quadros, maiorIntervalo, maiorTarefa };
}
