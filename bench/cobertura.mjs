// The page layer's cover check in a full world: 6 site windows in view,
// their pages live, above 1,500 notes out of view (1,500 markers on the
// stage's edges), and a slow pan by mouse drag for 3 s. Per run: the frames
// the interface drew in those 3 s, the longest gap between two, and its
// longest task (long-task entries, over 50 ms). Targets: no task over 100 ms,
// 50 frames or more. The same pans over an empty viewport of the same
// program come first, so the figures read as ratios on any machine.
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
  pages: [
    { name: 'Vazio', cam: { x: 0, y: 0 }, windows: [] },
    { name: 'Bench', cam: { x: 0, y: 0 }, windows: janelasDoMundoCheio(web.url, { sites: SITES, fora: FORA }) },
  ],
  active: 0,
  t: 1000,
};
const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const faixa = (v, f = (n) => n) => `${f(Math.min(...v))}-${f(Math.max(...v))}`;
const ms = (n) => (n ? n.toFixed(0) : '<50');
const p = new Programa({ display: x.display, layout });
try {
  await p.iniciar();
  await p.fimDoBoot(120000);
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__c', 'carga/carga.js');
  await p.importar('__v', 'viewports/viewports.js');
  const centroLivre = async () => {
    const c = await p.avaliar(`(() => { const r = document.getElementById('stage').getBoundingClientRect();
      const c = [r.left + r.width / 2, r.top + r.height / 2];
      return document.elementFromPoint(...c).id === 'world' ? c : null; })()`);
    if (!c) throw new Error('o centro do palco nao esta livre');
    return c;
  };
  const pans = async (nome) => {
    const centro = await centroLivre();
    const marcas = await p.avaliar('document.querySelectorAll("#dots .mdot").length');
    const rs = [];
    for (let i = 0; i < VEZES; i++) {
      const r = await medirPan(p, centro);
      rs.push(r);
      console.log(`pan de 3 s, ${nome} (${marcas} marcas): ${r.quadros} quadros, maior intervalo ` +
        `${r.maiorIntervalo.toFixed(0)} ms, maior tarefa ${r.maiorTarefa ? r.maiorTarefa.toFixed(0) + ' ms' : 'nenhuma acima de 50 ms'}`);
    }
    return rs;
  };
  const vazio = await pans('mundo vazio');
  await p.avaliar('(() => { __v.switchPage(1); return true; })()');
  await esperarSitesAoVivo(p, SITES);
  const cheio = await pans(`${SITES} paginas ao vivo, ${FORA} janelas fora de vista`);
  const q = (rs) => rs.map((r) => r.quadros);
  const t = (rs) => rs.map((r) => r.maiorTarefa);
  const pior = Math.max(...t(cheio));
  console.log(`quadros: cheio ${faixa(q(cheio))}, vazio ${faixa(q(vazio))} ` +
    `(medianas ${(mediana(q(cheio)) / mediana(q(vazio))).toFixed(2)}x; meta >= 50: ${Math.min(...q(cheio)) >= 50 ? 'ok' : 'NAO'})`);
  console.log(`maior tarefa: cheio ${faixa(t(cheio), ms)} ms, vazio ${faixa(t(vazio), ms)} ms ` +
    `(meta < 100 ms: ${pior < 100 ? 'ok' : 'NAO'})`);
  figuras({ pior, quadros: Math.min(...q(cheio)), intervalo: Math.max(...cheio.map((r) => r.maiorIntervalo)),
    vazio: Math.min(...q(vazio)) });
  await p.sair();
  await p.terminar();
} finally {
  await p.encerrar();
  await web.fechar();
  x.parar();
}
