// Benchmarks of the load budget in the running panel:
//   (1) memory: 30 site windows of a local site in one viewport with maxLive 6,
//       the view panned across all of them so each one has loaded and those
//       left behind hibernated, against the same program with only 6 such
//       windows, all live. Memory is the proportional set size (PSS, from
//       /proc/<pid>/smaps_rollup) summed over the program and all its
//       descendants, so pages shared between processes count once. Also the
//       size of one hibernated window (its screenshot's data URL) against one
//       live page (the growth of the 6-window program from no page to six,
//       over six). Each figure is taken after 20 s without activity.
//   (2) switching between two viewports of 10 windows each, all captured
//       before: from the click on the other viewport's dot (the event's own
//       time) to the first animation frame in which every window shows its
//       screenshot or a live page.
// The panel points at a hub of the tests' own (tests/integracao/janelas_comum.mjs).
// Run: unshare -rn sh -c 'ip link set lo up && node bench/carga.mjs'  (after building)
import fs from 'node:fs';
import { setTimeout as esperar } from 'node:timers/promises';
import { servidorHttp } from '../tests/integracao/servidor_http.mjs';
import { iniciarXvfb } from '../tests/integracao/programa.mjs';
import { ate, caixa, clicar, hubGravador, programaComLayout } from '../tests/integracao/janelas_comum.mjs';
import { figuras, rodadas } from './curto.mjs';

const mediana = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
const mib = (kb) => (kb / 1024).toFixed(0) + ' MiB';

// PSS in kB of a process and all its descendants, and how many they are.
function memoria(pid) {
  const filhos = new Map();
  for (const d of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const t = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(t.slice(t.lastIndexOf(')') + 2).split(' ')[1]);
      if (!filhos.has(ppid)) filhos.set(ppid, []);
      filhos.get(ppid).push(Number(d));
    } catch {}
  }
  let pss = 0;
  let processos = 0;
  const fila = [pid];
  while (fila.length) {
    const p = fila.pop();
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m);
      if (m) {
        pss += Number(m[1]);
        processos++;
      }
    } catch {}
    fila.push(...(filhos.get(p) || []));
  }
  return { pss, processos };
}

// The memory once the program has been idle for a while (the engine collects
// its garbage and the freed heap goes back to the system only then) and stops
// moving: two samples a second apart within 1 %.
const QUIETO_MS = rodadas(20000, 1000);
async function memoriaAssentada(pid) {
  await esperar(QUIETO_MS);
  let antes = memoria(pid);
  for (let i = 0; i < 60; i++) {
    await esperar(1000);
    const agora = memoria(pid);
    if (agora.processos === antes.processos && Math.abs(agora.pss - antes.pss) < agora.pss * 0.01) return agora;
    antes = agora;
  }
  return antes;
}

const x = await iniciarXvfb();
// A local site whose pages look like an article: headings, text, a table
// and coloured boxes, different on every page.
const web = await servidorHttp((req, res) => {
  const m = req.url.match(/^\/artigo\/(\d+)$/);
  if (!m) {
    res.writeHead(404);
    return res.end();
  }
  const n = Number(m[1]);
  const texto = (k) => Array.from({ length: 60 }, (_, i) => ['lorem', 'ipsum', 'dolor', 'sit', 'amet', 'painel', 'janela',
    'viewport', 'carga', 'pagina'][(i * 7 + k * 3 + n) % 10]).join(' ');
  const corpo = Array.from({ length: 12 }, (_, k) => `<h2>Secao ${k + 1} do artigo ${n}</h2><p>${texto(k)}</p>
    <div style="display:flex;gap:6px">${Array.from({ length: 8 }, (_, j) =>
      `<div style="width:40px;height:40px;background:hsl(${(n * 37 + k * 29 + j * 11) % 360},70%,55%)"></div>`).join('')}</div>
    <table border="1">${Array.from({ length: 4 }, (_, r) => `<tr>${Array.from({ length: 5 }, (_, c) => `<td>${n}.${k}.${r}.${c}</td>`).join('')}</tr>`).join('')}</table>`).join('');
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><html><head><meta charset="utf-8"><title>Artigo ${n}</title>
    <style>body{font:15px sans-serif;margin:16px;background:linear-gradient(#fff,hsl(${n * 37 % 360},60%,90%))}</style></head><body>${corpo}</body></html>`);
});
const hub = await hubGravador();
const LONGE = { x: -20000, y: -20000 };

// A screen of the world holds 3 x 2 windows of 400 x 300; screen k starts at x = k * 1300.
const janela = (i, prefixo = 'w') => {
  const tela = Math.floor(i / 6);
  const k = i % 6;
  return {
    id: `${prefixo}-${i}`, x: tela * 1300 + (k % 3) * 420 + 10, y: Math.floor(k / 3) * 320 + 10, w: 400, h: 300,
    t: 'J' + i, u: `${web.url}/artigo/${i}`,
  };
};

async function programa(layout, orcamento) {
  const p = await programaComLayout(x.display, layout, hub);
  await p.importar('__c', 'carga/carga.js');
  await p.importar('__v', 'viewports/viewports.js');
  // The budget as the settings would give it (the launcher's command, which
  // brings the settings to the interface, is not there yet).
  await p.avaliar(`(__e.estado.MOSAIC.viewport = ${JSON.stringify(orcamento)}, true)`);
  return p;
}

const palco = (p) => p.avaliar('({ w: stage.clientWidth, h: stage.clientHeight })');
// The camera with the centre of world screen k at the centre of the stage.
async function olharTela(p, k) {
  const { w, h } = await palco(p);
  await p.avaliar(`(() => { __m.setViewZoom(1); __e.estado.CAM.x = ${k * 1300 + 640} - ${w / 2};
    __e.estado.CAM.y = ${325} - ${h / 2}; __m.applyCam(); return true; })()`);
}
// No page is loading, and every window in view has its page, or the budget
// is full of pages in view.
const assentado = (p) => p.esperarQue(`(() => {
  const s = __c.stats();
  if (s.loading !== 0) return false;
  const janelas = __e.estado.GROUPS.filter((g) => g.win.isConnected);
  if (janelas.filter((g) => g.visible === true).every((g) => !!__c.curTab(g).wv)) return true;
  return s.live >= __e.estado.MOSAIC.viewport.maxLive && janelas.every((g) => !__c.curTab(g).wv || g.visible === true);
})()`, 60000);

// ------------------------------------------------------------------ (1) memory
const ORCAMENTO = { maxLive: 6, maxLoading: 2, dwellMs: 250 };
let p = await programa({ pages: [{ name: 'Trinta', cam: LONGE, windows: Array.from({ length: 30 }, (_, i) => janela(i)) }], active: 0, t: 1000 }, ORCAMENTO);
for (let k = 0; k < 5; k++) {
  await olharTela(p, k);
  await assentado(p);
}
// Those left behind have hibernated behind their screenshots.
await p.esperarQue(`__e.estado.GROUPS.filter((g) => !__c.curTab(g).wv).every((g) => __c.SHOTS.has(g.id))`, 60000);
const trinta = await memoriaAssentada(p.proc.pid);
const estado30 = await p.avaliar(`(() => ({ ...__c.stats(), prints: __e.estado.GROUPS.filter((g) => !__c.curTab(g).wv)
  .map((g) => __c.SHOTS.get(g.id).length) }))()`);
await p.sair();
await p.terminar();
await p.encerrar();

p = await programa({ pages: [{ name: 'Seis', cam: LONGE, windows: Array.from({ length: 6 }, (_, i) => janela(i)) }], active: 0, t: 1000 }, ORCAMENTO);
const semPaginas = await memoriaAssentada(p.proc.pid);
await olharTela(p, 0);
await assentado(p);
const seis = await memoriaAssentada(p.proc.pid);
await p.sair();
await p.terminar();
await p.encerrar();

const porPagina = (seis.pss - semPaginas.pss) / 6;
const porPrint = mediana(estado30.prints) / 1024;
console.log(`(1) memoria (PSS somado sobre o programa e seus descendentes):`);
console.log(`    30 janelas, maxLive 6: ${mib(trinta.pss)} em ${trinta.processos} processos ` +
  `(${estado30.live} paginas vivas, ${estado30.prints.length} hibernadas)`);
console.log(`    6 janelas, todas vivas: ${mib(seis.pss)} em ${seis.processos} processos ` +
  `(sem nenhuma pagina: ${mib(semPaginas.pss)})`);
console.log(`    razao 30/6: ${(trinta.pss / seis.pss).toFixed(3)}x (alvo: ate 1.15x)`);
console.log(`    uma janela hibernada: print de ${porPrint.toFixed(0)} kB (mediana da URL data:); ` +
  `uma pagina viva: ${mib(porPagina)} (crescimento de 0 a 6 paginas, dividido por 6)`);
figuras({ trinta: trinta.pss, seis: seis.pss, semPaginas: semPaginas.pss, porPrint, porPagina });

// ------------------------------------------------------------------ (2) switching
// Ten windows of 240 x 180 in view in each viewport.
const dez = (prefixo) => Array.from({ length: 10 }, (_, i) => ({
  ...janela(i, prefixo), x: (i % 5) * 250 + 10, y: Math.floor(i / 5) * 200 + 10, w: 240, h: 180,
}));
const centro = { x: 640, y: 210 };
p = await programa({
  pages: [{ name: 'Um', cam: centro, windows: dez('a') }, { name: 'Dois', cam: centro, windows: dez('b') }], active: 0, t: 1000,
}, { maxLive: 10, maxLoading: 2, dwellMs: 250 });
// Each viewport once with every page loaded and captured.
for (const i of [0, 1]) {
  if (i === 1) await p.avaliar('(__v.switchPage(1), true)');
  await assentado(p);
  await p.esperarQue('__e.estado.GROUPS.every((g) => __c.SHOTS.has(g.id))', 60000);
}
await p.avaliar(`(__e.estado.MOSAIC.viewport = ${JSON.stringify(ORCAMENTO)}, true)`);
await p.avaliar(`(() => {
  window.__troca = null;
  window.addEventListener('click', (e) => {
    if (!e.target.classList || !e.target.classList.contains('pg')) return;
    const t0 = e.timeStamp;
    window.__troca = { t0, ms: null };
    const desenhada = (g) => {
      const t = __c.curTab(g);
      if (!t) return false;
      if (t.wv && !t.loading) return true;
      const s = t.shot;
      return !!s && s.style.display !== 'none' && s.complete && s.naturalWidth > 0;
    };
    const quadro = (agora) => {
      if (__e.estado.GROUPS.length === 10 && __e.estado.GROUPS.every(desenhada)) __troca.ms = agora - t0;
      else requestAnimationFrame(quadro);
    };
    requestAnimationFrame(quadro);
  }, true);
  return true;
})()`);
const trocas = [];
for (let i = 0; i < rodadas(20, 2); i++) {
  const alvo = (await p.avaliar('__e.estado.activeIdx')) === 0 ? 1 : 0;
  const c = await caixa(p, `#pages .pg:not(.pgadd):nth-child(${alvo + 1})`);
  await clicar(p, c.cx, c.cy);
  trocas.push(await ate(() => p.avaliar('__troca && __troca.ms'), 10000, 'janelas desenhadas'));
  // The next switch starts from a settled viewport.
  await assentado(p);
}
console.log(`(2) troca entre dois viewports de 10 janelas: do clique ao primeiro quadro com todas desenhadas ` +
  `mediana ${mediana(trocas).toFixed(1)} ms, pior ${Math.max(...trocas).toFixed(1)} ms em ${trocas.length} (alvo: 100 ms)`);
figuras({ troca: mediana(trocas), pior: Math.max(...trocas) });
await p.sair();
await p.terminar();
await p.encerrar();
await web.fechar();
await hub.fora();
x.parar();
