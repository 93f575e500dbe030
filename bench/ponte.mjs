// Benchmarks of the running panel: (a) the round trip of a synchronous
// command from `ui` and back, (b) cold start to the interface's first script
// running, beside a bare engine window loading a static page.
// Run: node bench/ponte.mjs  (after building)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BUILD, Programa, ambienteIsolado, iniciarXvfb, pastaTemporaria } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const percentil = (v, p) => v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];
const mediana = (v) => percentil([...v].sort((a, b) => a - b), 50);
const x = await iniciarXvfb();

// (a) 10,000 calls of hub_url, timed in the page one by one.
const p = await new Programa({ display: x.display }).iniciar();
const a = await p.avaliar(`(async () => {
  const t = [];
  for (let i = 0; i < ${rodadas(200, 20)}; i++) await __lumerideHost.invoke('hub_url');
  const inicio = performance.now();
  for (let i = 0; i < ${rodadas(10000, 200)}; i++) {
    const a = performance.now();
    await __lumerideHost.invoke('hub_url');
    t.push(performance.now() - a);
  }
  return { t, total: performance.now() - inicio };
})()`);
// The page's clock moves in steps of 0.1 ms: the mean, from the total, is finer.
const tempos = a.t.sort((x, y) => x - y);
console.log(`(a) ida e volta de comando sincrono: mediana ${percentil(tempos, 50).toFixed(3)} ms, p99 ${percentil(tempos, 99).toFixed(3)} ms, ` +
  `media ${(a.total / tempos.length).toFixed(3)} ms (10000 chamadas)`);
figuras({ mediana: percentil(tempos, 50), p99: percentil(tempos, 99), media: a.total / tempos.length });
await p.sair();
await p.terminar();
await p.encerrar();

// (b) cold start, five runs of each, median.
async function partidaPainel() {
  const inicio = Date.now();
  const q = await new Programa({ display: x.display }).iniciar();
  // The engine keeps no timing of custom-scheme loads: the first script runs
  // between the page's arrival and the end of its blocking scripts.
  const t = await q.avaliar(`(() => { const n = performance.getEntriesByType('navigation')[0];
    return [performance.timeOrigin + n.responseEnd, performance.timeOrigin + n.domInteractive]; })()`);
  await q.sair();
  await q.terminar();
  await q.encerrar();
  return t.map((v) => v - inicio);
}
async function partidaNua() {
  const casa = pastaTemporaria();
  const inicio = Date.now();
  // The panel's own environment: a fresh XDG_CACHE_HOME alone costs the
  // engine some 60 ms before its first script.
  const proc = spawn(path.join(BUILD, 'bench', 'janela_nua'), [], { env: ambienteIsolado(casa, x.display) });
  let saida = '';
  proc.stdout.on('data', (d) => (saida += d));
  // Bounded: a window that never ends would hold the whole run.
  let prazo;
  const fim = await Promise.race([new Promise((r) => proc.on('exit', () => r(true))),
    new Promise((r) => (prazo = setTimeout(r, 120000, false)))]);
  clearTimeout(prazo);
  if (!fim) proc.kill('SIGKILL');
  fs.rmSync(casa, { recursive: true, force: true });
  const linha = saida.trim().split('\n')[0];
  const t = linha ? Number(linha) : NaN;
  if (!fim || !Number.isFinite(t)) throw new Error(`janela nua: ${fim ? 'terminou sem o tempo' : 'nao terminou em 120 s'} (${JSON.stringify(saida.slice(0, 200))})`);
  return t - inicio;
}
const painel = [], todos = [], nua = [];
for (let i = 0; i < rodadas(7, 1); i++) {
  nua.push(await partidaNua());
  const [chegou, scripts] = await partidaPainel();
  painel.push(chegou);
  todos.push(scripts);
}
const mp = mediana(painel), mt = mediana(todos), mn = mediana(nua);
console.log(`(b) partida a frio ate o primeiro script: painel ${mp.toFixed(0)} ms (pagina chegou) a ${mt.toFixed(0)} ms (os cinco scripts rodaram), janela nua ${mn.toFixed(0)} ms; razao ${(mp / mn).toFixed(2)} a ${(mt / mn).toFixed(2)} (mediana de 7)`);
figuras({ painel: mp, scripts: mt, nua: mn, razao: mp / mn });
x.parar();
