// Benchmarks of the page layer in the running panel: pagina_criar to the
// page's "fim" event for a local page, the cost of pagina_print for a
// 1280x800 page, and the memory of the whole program with 1, 5 and 10 pages.
// Run: node bench/paginas.mjs  (after building)
import fs from 'node:fs';
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { Programa, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const mediana = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

// Resident memory of a process and all its descendants, in MiB.
function memoria(pid) {
  const filhos = new Map();
  for (const d of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = Number(fs.readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!filhos.has(ppid)) filhos.set(ppid, []);
      filhos.get(ppid).push(Number(d));
    } catch {}
  }
  let total = 0;
  const fila = [pid];
  while (fila.length) {
    const p = fila.pop();
    try {
      const m = fs.readFileSync(`/proc/${p}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (m) total += Number(m[1]);
    } catch {}
    fila.push(...(filhos.get(p) || []));
  }
  return total / 1024;
}

const x = await iniciarXvfb();
const web = await servidorWeb();
const p = await new Programa({ display: x.display }).iniciar();
await p.avaliar(`window.__ev = []; __lumerideHost.listen('pagina', (e) => window.__ev.push([performance.now(), e])); true`);

async function abrir(cor) {
  const t0 = await p.avaliar('performance.now()');
  const url = `http://127.0.0.1:${web.porta}/cor/${cor}`;
  const id = (await p.chamar('pagina_criar', { url, x: 0, y: 36, w: 1280, h: 764 })).valor;
  for (;;) {
    const fim = await p.avaliar(`(window.__ev.find(([, e]) => e.id === ${id} && e.tipo === 'fim' && e.url === ${JSON.stringify(url)}) || [])[0]`);
    if (fim) return { id, ms: fim - t0 };
    await new Promise((r) => setTimeout(r, 2));
  }
}

const tempos = [];
const ids = [];
for (let i = 0; i < rodadas(10, 2); i++) {
  const { id, ms } = await abrir(['ff0000', '00ff00', '0000ff'][i % 3]);
  tempos.push(ms);
  ids.push(id);
  if ([1, 5, 10].includes(i + 1)) {
    const mib = memoria(p.proc.pid);
    console.log(`memoria com ${i + 1} pagina(s): ${mib.toFixed(0)} MiB`);
    figuras({ memoria: mib });
  }
}
console.log(`pagina_criar ate "fim" (pagina local): mediana ${mediana(tempos).toFixed(0)} ms em 10`);
figuras({ pagina_criar: mediana(tempos) });

await p.chamar('pagina_bounds', { id: ids[0], x: 0, y: 0, w: 1280, h: 800, zoom: 1, visivel: true });
const prints = [];
for (let i = 0; i < rodadas(20, 3); i++) {
  const t = await p.avaliar(`(async () => { const a = performance.now(); await __lumerideHost.invoke('pagina_print', {id: ${ids[0]}}); return performance.now() - a; })()`);
  prints.push(t);
}
console.log(`pagina_print de uma pagina de 1280x800: mediana ${mediana(prints).toFixed(1)} ms em 20`);
figuras({ pagina_print: mediana(prints) });
await p.sair();
await p.terminar();
await p.encerrar();
await web.fechar();
x.parar();
