// The panel at rest: CPU of its whole process tree (the program, the engine's
// processes, the local hub) over 30 s in which nothing moves, beside a bare
// engine window showing a static page (bench/janela_nua --ficar), for
//   (1) the default layout (no layout file), and
//   (2) six site windows in view, each a live static page of a local server.
// With the six pages it also counts, over the same 30 s, the commands the
// interface sends (the periodic tasks: probes, theme colour, screenshots),
// the animation frames it draws, and the time its main thread was busy; and
// then times a burst of each such command at rest, so that what each periodic
// task costs shows as its calls per second times its cost per call.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/repouso.mjs'  (after building)
import { spawn } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { BUILD, Programa, ambienteIsolado, ate, filhos, iniciarXvfb, pastaTemporaria } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const JANELA_MS = rodadas(30000, 1500);   // the measured rest
// Start-up work ends first: with the default layout the program's first
// seconds past the boot (its first page's load, that page's first renders and
// screenshots, the engine's first paints) cost 17, 12 and 5 % of a core in
// three 5 s windows, and at most 0.8 % from 15 s on.
const ASSENTAR_MS = rodadas(20000, 1000);
const RAJADA = rodadas(40, 3);           // calls per command when timing one call
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

// CPU ticks (user + system) of a process, null once it is gone.
function ticks(pid) {
  try {
    const t = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const c = t.slice(t.lastIndexOf(')') + 2).split(' ');
    return Number(c[11]) + Number(c[12]);
  } catch (e) {
    return null;
  }
}
function nomeDe(pid) {
  try {
    const a = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    // The engine rewrites its processes' command lines as one text.
    const partes = a.join(' ').split(' ');
    const tipo = partes.find((x) => x.startsWith('--type='));
    return path.basename(partes[0]) + (tipo ? ' ' + tipo.slice(7) : '');
  } catch (e) {
    return '?';
  }
}
function arvore(pid) {
  const todos = [pid];
  for (let i = 0; i < todos.length; i++) todos.push(...filhos(todos[i]));
  return todos;
}
// Share of one core the tree used while `durante` ran (processes that lived
// through it; the tree does not change at rest).
async function cpu(pid, durante) {
  const pids = arvore(pid);
  const antes = new Map(pids.map((p) => [p, ticks(p)]));
  const t0 = performance.now();
  const valor = await durante();
  const ms = performance.now() - t0;
  let soma = 0;
  const porProcesso = {};
  for (const [p, a] of antes) {
    const d = ticks(p);
    if (a === null || d === null) continue;
    soma += d - a;
    const n = nomeDe(p);
    porProcesso[n] = (porProcesso[n] || 0) + ((d - a) / TICKS) * 1000 / ms;
  }
  return { nucleo: (soma / TICKS) * 1000 / ms, ms, valor, processos: pids.length, porProcesso };
}
const pct = (v) => (100 * v).toFixed(2) + ' %';

const x = await iniciarXvfb();
const web = await servidorWeb();

async function janelaNua() {
  const casa = pastaTemporaria();
  const proc = spawn(path.join(BUILD, 'bench', 'janela_nua'), ['--ficar'], { env: ambienteIsolado(casa, x.display) });
  let saida = '';
  proc.stdout.on('data', (d) => (saida += d));
  try {
    await ate(() => saida.includes('\n'), 60000, 'o script da janela nua');
    await esperar(ASSENTAR_MS);
    return await cpu(proc.pid, () => esperar(JANELA_MS));
  } finally {
    proc.kill('SIGKILL');
    await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.on('exit', r)));
    fs.rmSync(casa, { recursive: true, force: true });
  }
}

// Counts, from now on, the commands the interface sends (by command, a
// probe's script told apart by what it reads) and the animation frames asked for.
const CONTADOR = `(() => {
  const ipc = window.__lumerideIpc;
  if (!window.__contagem) {
    const invoke = ipc.invoke;
    ipc.invoke = function (cmd, args) {
      let k = cmd;
      if (cmd === 'pagina_eval') k += String(args && args.js).includes('theme-color') ? ' (cor do tema)' : ' (sonda)';
      if (cmd === 'hub_pedir') k += ' ' + String(args && args.path);
      __contagem.cmds[k] = (__contagem.cmds[k] || 0) + 1;
      return invoke.apply(this, arguments);
    };
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = function (f) {
      __contagem.quadros++;
      return raf.call(window, f);
    };
  }
  window.__contagem = { cmds: {}, quadros: 0 };
  return true;
})()`;

async function ocupado(p) {
  const { metrics } = await p.cdp('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

async function painel(layout, paginas) {
  const p = new Programa({ display: x.display, layout });
  await p.iniciar();
  try {
    await p.fimDoBoot(60000);
    await p.importar('__e', 'nucleo/estado.js');
    await p.importar('__c', 'carga/carga.js');
    if (paginas) {
      await ate(() => p.avaliar(`(() => { const s = __c.stats(); return s.live === ${paginas} && s.loading === 0 &&
        __e.estado.GROUPS.every((g) => { const t = __c.curTab(g); return t && t.wv && t.wv._visivel === true; }); })()`),
      120000, 'paginas ao vivo e mostradas');
    }
    await esperar(ASSENTAR_MS);
    await p.cdp('Performance.enable');
    await p.avaliar(CONTADOR);
    const t0 = await ocupado(p);
    const r = await cpu(p.proc.pid, () => esperar(JANELA_MS));
    r.interface = (await ocupado(p)) - t0;
    r.contagem = await p.avaliar('__contagem');
    r.p = p;
    return r;
  } catch (e) {
    await p.encerrar();
    throw e;
  }
}

async function fechar(p) {
  await p.sair();
  await p.terminar();
  await p.encerrar();
}

// CPU of the tree per call of a command at rest, from a burst of calls one
// after the other (a second of rest before, so nothing else is counted).
async function custoPorChamada(p, expr) {
  await esperar(1000);
  const r = await cpu(p.proc.pid, () => p.avaliar(`(async () => {
    for (let i = 0; i < ${RAJADA}; i++) await (${expr});
    return true; })()`));
  return (r.nucleo * r.ms) / RAJADA;   // ms of one core per call
}

const linha = (nome, r, nua) => {
  console.log(`${nome}: ${pct(r.nucleo)} de um nucleo em ${(r.ms / 1000).toFixed(1)} s ` +
    `(${r.processos} processos)${r.interface !== undefined ? `, fio da interface ocupado ${pct(r.interface / r.ms)}` : ''}` +
    `${r.contagem ? `, quadros pedidos ${r.contagem.quadros}` : ''}; janela nua ${pct(nua.nucleo)} (${nua.processos} processos)\n` +
    `    por processo: ${porProcesso(r)}; janela nua: ${porProcesso(nua)}`);
  figuras({ nucleo: r.nucleo, nua: nua.nucleo, ...(r.interface !== undefined ? { interface: r.interface } : {}) });
};
const porProcesso = (r) => Object.entries(r.porProcesso).sort((a, b) => b[1] - a[1]).map(([n, v]) => `${n} ${pct(v)}`).join(', ');

try {
  const nua1 = await janelaNua();
  const padrao = await painel(undefined, 0);
  await fechar(padrao.p);
  linha('(1) leiaute padrao, em repouso', padrao, nua1);

  const nua2 = await janelaNua();
  const janelas = Array.from({ length: 6 }, (_, i) => ({
    id: `w-r${i}`, x: -600 + (i % 3) * 420, y: i < 3 ? -330 : 20, w: 380, h: 300, t: `Site ${i}`, u: `${web.url}/cor/${['ff0000', '00ff00', '0000ff', 'ffff00', 'ff00ff', '00ffff'][i]}`,
  }));
  const seis = await painel({ pages: [{ name: 'Repouso', cam: { x: 0, y: 0 }, windows: janelas }], active: 0, t: 1000 }, 6);
  linha('(2) seis paginas estaticas ao vivo, em repouso', seis, nua2);
  try {
    const s = seis.ms / 1000;
    const id = await seis.p.avaliar('__c.curTab(__e.estado.GROUPS[0]).wv.getWebContentsId()');
    // One call of each, as its task sends it.
    const CUSTOS = {
      'pagina_eval (sonda)': `__lumerideIpc.invoke('pagina_eval', { id: ${id}, js: ${JSON.stringify('(' + '{ u: String(document.location.href), a: Array.from(document.querySelectorAll("video, audio")).some((m) => !m.paused), f: Array.from(document.querySelectorAll("link[rel]")).map((l) => l.href) }' + ')')} })`,
      'pagina_eval (cor do tema)': `__lumerideIpc.invoke('pagina_eval', { id: ${id}, js: 'String((document.querySelector(\\'meta[name="theme-color"]\\') || {}).content || "")' })`,
      pagina_print: `__lumerideIpc.invoke('pagina_print', { id: ${id} })`,
    };
    const custo = {};
    for (const [k, expr] of Object.entries(CUSTOS)) custo[k] = await custoPorChamada(seis.p, expr);
    console.log('    comandos da interface em repouso (por segundo; custo de uma chamada em ms de um nucleo; parte de um nucleo):');
    const vistos = { ...Object.fromEntries(Object.keys(custo).map((k) => [k, 0])), ...seis.contagem.cmds };
    for (const [k, n] of Object.entries(vistos).sort((a, b) => b[1] - a[1])) {
      const c = custo[k];
      console.log(`      ${k}: ${(n / s).toFixed(2)}/s` + (c === undefined ? '' : `, ${c.toFixed(1)} ms por chamada, ${pct((n / s) * c / 1000)}`));
    }
  } finally {
    await fechar(seis.p);
  }
} finally {
  await web.fechar();
  x.parar();
}
