// Benchmarks of page placement in the running panel:
//   (a) the program's threads before and at the peak of 10,000 parallel calls
//       of a task command (porta_responde on a closed port, hub_pedir to the
//       local hub);
//   (b) a burst of 10 pages x 120 frames of pagina_bounds, as a zoom sends it:
//       from the last call to the last rectangles on the X screen, over
//       several bursts (tests/integracao/rajada.mjs);
//   (c) 600 unawaited pagina_bounds that change nothing, until all answered;
//   (d) one placement of every page from rest, to the screen: the floor of (b).
// Run: node bench/posicionar.mjs  (after building)
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { Programa, iniciarXvfb, linhasDe, portaLivre } from '../tests/integracao/programa.mjs';
import { QUADROS, prepararPaginas, rajada, retangulo, umaColocacao, voltarAoInicio } from '../tests/integracao/rajada.mjs';
import { figuras, rodadas } from './curto.mjs';

const RAJADAS = rodadas(7, 1);
const mediana = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

const x = await iniciarXvfb();
const web = await servidorWeb();
async function iniciar() {
  const p = await new Programa({ display: x.display }).iniciar();
  await p.fimDoBoot();
  return p;
}
async function sair(p) {
  await p.sair();
  await p.terminar();
  await p.encerrar();
}

// (a) in a program of its own: the pool keeps idle threads for a minute.
let p = await iniciar();
async function linhasNoPico(cmd, args) {
  const antes = linhasDe(p.proc.pid);
  let pico = antes, respondidas = false;
  const t0 = Date.now();
  const chamadas = p.avaliar(`Promise.all(Array.from({ length: ${rodadas(10000, 500)} },
    () => __lumerideHost.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).catch(() => 0))).then((r) => r.length)`)
    .finally(() => (respondidas = true));
  while (!respondidas) {
    pico = Math.max(pico, linhasDe(p.proc.pid));
    await new Promise((r) => setImmediate(r));
  }
  await chamadas;
  console.log(`(a) linhas do programa: ${antes} antes, ${pico} no pico de 10000 chamadas paralelas de ${cmd} ` +
    `(todas respondidas em ${Date.now() - t0} ms)`);
  figuras({ antes, pico });
}
await linhasNoPico('porta_responde', { porta: await portaLivre() });
await linhasNoPico('hub_pedir', { caminho: '/' });
await sair(p);

p = await iniciar();
// (b)
const paginas = await prepararPaginas(p, web);
const tempos = [];
let nunca = 0, velhos = 0, erros = 0, picoNaRajada = 0;
for (let i = 0; i < RAJADAS; i++) {
  await voltarAoInicio(p, paginas);
  const antes = linhasDe(p.proc.pid);
  const amostra = setInterval(() => (picoNaRajada = Math.max(picoNaRajada, linhasDe(p.proc.pid) - antes)), 5);
  const r = await rajada(p, paginas, 60000);
  clearInterval(amostra);
  if (r.ms === null) nunca++;
  else tempos.push(r.ms);
  velhos += r.depois.filter((v) => !v).length;
  erros += r.erros.length;
}
console.log(`(b) rajada de 10 paginas x ${QUADROS} quadros, ${RAJADAS} vezes: da ultima chamada aos ultimos retangulos ` +
  `na tela mediana ${tempos.length ? mediana(tempos).toFixed(0) : '-'} ms (${tempos.map((t) => t.toFixed(0)).join(', ')}); ` +
  `ultimos retangulos nunca vistos (um anterior ficou por ultimo) em ${nunca}; ` +
  `olhares com um retangulo anterior depois dos ultimos: ${velhos}; erros: ${erros}; linhas do programa a mais no pico: ${picoNaRajada}`);
figuras({ rajada: tempos.length ? mediana(tempos) : 0, picoNaRajada });

// (c)
const iguais = [];
for (let i = 0; i < rodadas(5, 1); i++) {
  iguais.push(await p.avaliar(`(async () => {
    const ids = ${JSON.stringify(paginas.ids)};
    const retangulo = ${retangulo};
    const a = performance.now();
    await Promise.all(Array.from({ length: 600 }, (_, k) => __lumerideHost.invoke('pagina_bounds',
      { id: ids[k % 10], ...retangulo(k % 10, ${QUADROS - 1}), zoom: 1, visivel: true })));
    return performance.now() - a;
  })()`));
}
console.log(`(c) 600 pagina_bounds sem mudanca, sem esperar cada uma: todas respondidas em mediana ` +
  `${mediana(iguais).toFixed(0)} ms (${iguais.map((t) => t.toFixed(0)).join(', ')})`);
figuras({ iguais: mediana(iguais) });

// (d)
const unicas = [];
for (let i = 0; i < RAJADAS; i++) {
  await voltarAoInicio(p, paginas);
  unicas.push(await umaColocacao(p, paginas));
}
console.log(`(d) uma colocacao de cada pagina, do repouso a tela: mediana ${mediana(unicas).toFixed(0)} ms ` +
  `(${unicas.map((t) => (t === null ? '-' : t.toFixed(0))).join(', ')})`);
figuras({ colocacao: mediana(unicas.filter((t) => t !== null)) });

paginas.tela.parar();
await sair(p);
await web.fechar();
x.parar();
