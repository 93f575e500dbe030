// Benchmark of real-time sync between two panels on one hub: a window moved
// in the first panel (which runs our hub, servidor/worker/hub.js, in local
// mode) and the time until the window stands at its new place in the second
// panel's page (pointed at that hub with its token, booted from the hub's
// layout). From the moment the first panel hands its "/delta" report to the
// bridge to the moment the second panel's window element takes the new
// position, both read on the machine's clock (each page's clock corrected by
// its measured offset). 500 moves, 30 ms apart.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/sincronia.mjs'  (after building)
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { Programa, ate, diferencaDeRelogio, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const MOVIMENTOS = rodadas(500, 30);
const x = await iniciarXvfb();
const layout = {
  pages: [{ name: 'Casa', cam: { x: 500, y: 300 }, windows: [{ id: 'n-1', kind: 'note', x: 100, y: 100, w: 280, h: 220 }] }],
  active: 0,
  t: Date.now(),
};

const a = new Programa({ display: x.display, layout });
await a.iniciar();
await a.fimDoBoot();
const arquivoToken = path.join(a.dados, 'hub-data', 'token');
await ate(() => fs.existsSync(arquivoToken), 30000, 'o token do hub local');
const token = fs.readFileSync(arquivoToken, 'utf8').trim();

const b = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: 'http://127.0.0.1:7334', LUMERIDE_HUB_TOKEN: token } });
await b.iniciar();
await b.fimDoBoot();
for (const p of [a, b]) {
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__m', 'mundo/mundo.js');
  await p.importar('__s', 'sincronia/envios.js');
}
const grupo = `__e.estado.GROUPS.find((g) => g.id === 'n-1')`;
await b.esperarQue(`!!${grupo}`, 30000);
// The second panel notes when each x first stands in the element's style.
await b.avaliar(`(() => { const g = ${grupo}; window.__chegadas = {};
  new MutationObserver(() => { const x = parseFloat(g.win.style.left);
    if (!(x in __chegadas)) __chegadas[x] = performance.timeOrigin + performance.now(); })
    .observe(g.win, { attributes: true, attributeFilter: ['style'] });
  return true; })()`);
await a.avaliar('window.__saidas = {}, true');

const difA = await diferencaDeRelogio(a);
const difB = await diferencaDeRelogio(b);
for (let i = 1; i <= MOVIMENTOS; i++) {
  const px = 100 + i;
  await a.avaliar(`(() => { const g = ${grupo}; g.bx = ${px}; g.by = 100; __m.positionWin(g);
    __saidas[${px}] = performance.timeOrigin + performance.now(); __s.sendDelta(g, true); return true; })()`);
  await esperar(30);
}
await b.esperarQue(`Object.keys(__chegadas).length >= ${MOVIMENTOS}`, 30000).catch(() => {});
const saidas = await a.avaliar('__saidas');
const chegadas = await b.avaliar('__chegadas');
const atrasos = Object.keys(saidas).filter((k) => k in chegadas)
  .map((k) => (chegadas[k] - difB.dif) - (saidas[k] - difA.dif)).sort((p, q) => p - q);
const q = (f) => atrasos[Math.min(atrasos.length - 1, Math.floor(f * atrasos.length))];
console.log(`movimentos vistos no segundo painel: ${atrasos.length} de ${MOVIMENTOS}`);
console.log(`do /delta no primeiro painel a janela no lugar no segundo: mediana ${q(0.5).toFixed(1)} ms, ` +
  `p99 ${q(0.99).toFixed(1)} ms, pior ${atrasos.at(-1).toFixed(1)} ms (alvo: mediana < 20 ms, p99 < 60 ms; ` +
  `erro dos relogios ate ${(difA.erro + difB.erro).toFixed(2)} ms)`);
figuras({ vistos: atrasos.length, mediana: q(0.5), p99: q(0.99), pior: atrasos.at(-1) });
await b.encerrar();
await a.encerrar();
x.parar();
