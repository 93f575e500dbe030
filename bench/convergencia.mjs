// A long seeded convergence run (tests/integracao/convergencia.mjs): two
// panels and a phone editing one canvas at random, the hub restarting or
// away, a panel cut off alone, a panel restarting; how long the run took and
// what it held.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/convergencia.mjs [seed]'
import { iniciarXvfb } from '../tests/integracao/programa.mjs';
import { rodarConvergencia } from '../tests/integracao/convergencia.mjs';
import { CURTO, figuras, rodadas } from './curto.mjs';

// A new seed each full run; the suite's short run keeps one.
const semente = Number(process.argv[2]) || (CURTO ? 4242 : Date.now() % 1000000);
const x = await iniciarXvfb();
try {
  const inicio = performance.now();
  const r = await rodarConvergencia({ x, semente, passos: rodadas(300, 20), log: () => {} });
  const s = (performance.now() - inicio) / 1000;
  console.log(`semente ${semente}: ${rodadas(300, 20)} passos em ${s.toFixed(0)} s; ${r.notas} notas, ${r.viewports} viewports, ${r.palavras} palavras, todas no fim`);
  figuras({ segundos: s, notas: r.notas, viewports: r.viewports, palavras: r.palavras });
} finally {
  x.parar();
}
