// The page layer's cover check in a full world: 6 site windows in view,
// their pages live, above 1,500 notes out of view (1,500 markers on the
// stage's edges), and a slow pan by mouse drag for 3 s. Per run: the frames
// the interface drew in those 3 s, the longest gap between two, and its
// longest task (long-task entries, over 50 ms). Target: no task over 100 ms.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/cobertura.mjs'  (after building)
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { Programa, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { esperarSitesAoVivo, janelasDoMundoCheio, medirPan } from '../tests/integracao/mundo_cheio.mjs';
import { figuras, rodadas } from './curto.mjs';

const SITES = 6;
const FORA = rodadas(1500, 300);
const VEZES = rodadas(5, 1);

const x = await iniciarXvfb();
const web = await servidorWeb();
const layout = {
  pages: [{ name: 'Bench', cam: { x: 0, y: 0 }, windows: janelasDoMundoCheio(web.url, { sites: SITES, fora: FORA }) }],
  active: 0,
  t: 1000,
};
const p = new Programa({ display: x.display, layout });
try {
  await p.iniciar();
  await p.fimDoBoot(120000);
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__c', 'carga/carga.js');
  await esperarSitesAoVivo(p, SITES);
  const centro = await p.avaliar(`(() => { const r = document.getElementById('stage').getBoundingClientRect();
    const c = [r.left + r.width / 2, r.top + r.height / 2];
    return document.elementFromPoint(...c).id === 'world' ? c : null; })()`);
  if (!centro) throw new Error('o centro do palco nao esta livre');
  const marcas = await p.avaliar('document.querySelectorAll("#dots .mdot").length');
  const resultados = [];
  for (let i = 0; i < VEZES; i++) {
    const r = await medirPan(p, centro);
    resultados.push(r);
    console.log(`pan de 3 s, ${SITES} paginas ao vivo, ${FORA} janelas fora de vista (${marcas} marcas): ` +
      `${r.quadros} quadros, maior intervalo ${r.maiorIntervalo.toFixed(0)} ms, ` +
      `maior tarefa ${r.maiorTarefa ? r.maiorTarefa.toFixed(0) + ' ms' : 'nenhuma acima de 50 ms'}`);
  }
  const pior = Math.max(...resultados.map((r) => r.maiorTarefa));
  console.log(`quadros: ${Math.min(...resultados.map((r) => r.quadros))}-${Math.max(...resultados.map((r) => r.quadros))}; ` +
    `maior tarefa de todas: ${pior.toFixed(0)} ms (meta < 100 ms: ${pior < 100 ? 'ok' : 'NAO'})`);
  figuras({ pior, quadros: Math.min(...resultados.map((r) => r.quadros)), intervalo: Math.max(...resultados.map((r) => r.maiorIntervalo)) });
  await p.sair();
  await p.terminar();
} finally {
  await p.encerrar();
  await web.fechar();
  x.parar();
}
