// Frame intervals of the world in the running panel while it follows real
// input: (1) Ctrl+wheel zoom steps about the stage's centre and (2) a mouse
// drag that pans, each on an empty world and on a world of 40 windows (8 of
// them site windows showing live pages of a local web server, the rest notes
// and module windows). The panel's own requestAnimationFrame times its frames
// while the input runs, and notes the camera each one shows: the intervals
// between frames, and between frames that showed a new camera (a frame with
// nothing new to show is no update for the user). Per case: median and p95,
// and the ratio of the loaded world's median to the empty one's; the loaded
// world should stay within 1.25x of the empty one and under 50 ms at p95.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/mundo.mjs'  (after building)
import { setTimeout as esperar } from 'node:timers/promises';
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { Programa, ate, diferencaDeRelogio, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const VEZES = rodadas(5, 1);          // runs of each sequence per world
const PASSO_MS = 16;      // one input event per display frame, as a wheel or mouse sends them
const CORES = ['ff0000', '00ff00', '0000ff', 'ffff00', 'ff00ff', '00ffff', 'ff8000', '8000ff'];

const quantil = (v, q) => {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// 32 notes and module windows over the stage (none over the world's centre,
// where the drag starts), then 8 site windows above them.
function mundoCheio(web) {
  const janelas = [];
  for (let r = 0; r < 4; r++) {
    for (let c = 0; c < 8; c++) {
      let x = -640 + c * 165;
      let y = -382 + r * 195;
      if ((c === 3 || c === 4) && (r === 1 || r === 2)) {
        x += 900;   // off the centre: to the right, out of view
        y += 400;
      }
      const n = janelas.length;
      janelas.push(n % 2
        ? { id: `w-m${n}`, type: 'Clock', x, y, w: 260, h: 160, t: `Modulo ${n}` }
        : { id: `w-n${n}`, kind: 'note', x, y, w: 260, h: 160, t: `Nota ${n}`, text: 'texto '.repeat(20) });
    }
  }
  CORES.forEach((cor, i) => {
    janelas.push({
      id: `w-s${i}`, x: [-620, -320, 60, 360][i % 4], y: i < 4 ? -360 : 100, w: 280, h: 200,
      t: `Site ${i}`, u: `${web.url}/cor/${cor}`,
    });
  });
  return janelas;
}

async function iniciar(x, janelas) {
  const p = new Programa({ display: x.display,
    layout: { pages: [{ name: 'Bench', cam: { x: 0, y: 0 }, windows: janelas }], active: 0, t: 1000 } });
  await p.iniciar();
  await p.fimDoBoot();
  await p.importar('__m', 'mundo/mundo.js');
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__v', 'viewports/viewports.js');
  await p.importar('__c', 'carga/carga.js');
  const sites = janelas.filter((j) => j.u).length;
  // A load budget with room for every site window (the default keeps 6 live).
  // Set again while waiting: the launcher's settings, when they come after
  // this, bring the default budget back.
  const orcamento = `if (((__e.estado.MOSAIC = __e.estado.MOSAIC || {}).viewport || {}).maxLive !== ${Math.max(6, sites)}) {
    __e.estado.MOSAIC.viewport = { maxLive: ${Math.max(6, sites)}, maxLoading: 2, dwellMs: 250 };
    __c.schedulePump();
  }`;
  await p.avaliar(`(() => { ${orcamento} return true; })()`);
  // Every site window's page is live and loaded.
  await ate(() => p.avaliar(`(() => {
    ${orcamento}
    const abas = __e.estado.GROUPS.filter((g) => g.tipo === 'site').map((g) => g.tabs[g.cur]);
    // Live and loaded; one an edge marker lies over shows its screenshot instead.
    return abas.length === ${sites} && abas.every((t) => t && t.wv && t.wv._id != null && !t.loading);
  })()`), 60000, 'paginas ao vivo');
  return p;
}

// Every frame the panel draws from now on: its time and the camera it shows
// (input runs before the frame's callbacks, so what they read is what the
// frame shows). Beside it, the wheel's deltas and the releases of the mouse
// that have run through every handler, to know when a sequence is done.
const GRAVADOR = `if (!window.__feitos) {
    window.__feitos = { roda: 0, soltou: 0 };
    window.addEventListener('wheel', (e) => { __feitos.roda += e.deltaY; });
    window.addEventListener('mouseup', () => { __feitos.soltou++; });
  }
  window.__quadros = []; window.__gravando = true;
  requestAnimationFrame(function q(t) {
    const { CAM, VIEW_ZOOM } = __e.estado;
    __quadros.push([t, CAM.x + ',' + CAM.y + ',' + VIEW_ZOOM]);
    if (__gravando) requestAnimationFrame(q);
  });
  ({ t0: performance.now(), ...__feitos })`;

// The interface's main thread: its busy time so far, in ms.
async function tempoDeTarefas(p) {
  const { metrics } = await p.cdp('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

// Runs one input sequence (CDP events), one event every PASSO_MS without
// waiting for the panel, as a device sends them, until the panel shows the
// camera the last one leads to. Returns the intervals between the frames
// drawn meanwhile, those between the frames that showed a new camera, and
// how long after the last event its camera showed.
async function medir(p, { zoom, eventos, feito }, relogio) {
  await p.avaliar(`__e.estado.VIEW_ZOOM = ${zoom}; __v.camParaCentro({ x: 0, y: 0 }); __m.applyCam(); true`);
  // Let the pages settle where they are shown.
  await p.avaliar('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  const tarefas = await tempoDeTarefas(p);
  const antes = await p.avaliar(GRAVADOR);
  const inicio = performance.now();
  const enviados = [];
  let ultimo = 0;
  for (let i = 0; i < eventos.length; i++) {
    const falta = inicio + i * PASSO_MS - performance.now();
    if (falta > 0) await esperar(falta);
    ultimo = performance.timeOrigin + performance.now() + relogio.dif;
    enviados.push(p.cdp('Input.dispatchMouseEvent', eventos[i]));
  }
  await Promise.all(enviados);
  // The events coalesced on the way still count in full.
  await p.esperarQue(feito(antes));
  const tUltimo = ultimo - await p.avaliar('performance.timeOrigin');
  const final = await p.avaliar('(({ CAM, VIEW_ZOOM }) => CAM.x + "," + CAM.y + "," + VIEW_ZOOM)(__e.estado)');
  const mostrou = `__quadros.findIndex(([t, c]) => t >= ${tUltimo} && c === ${JSON.stringify(final)})`;
  await p.esperarQue(`${mostrou} >= 0`);
  const ate = await p.avaliar(mostrou);
  const quadros = await p.avaliar('__gravando = false; __quadros');
  const ocupado = (await tempoDeTarefas(p)) - tarefas;
  const dentro = quadros.slice(0, ate + 1).filter(([t]) => t >= antes.t0);
  const intervalos = dentro.slice(1).map(([t], i) => t - dentro[i][0]);
  const novos = dentro.filter(([, c], i) => i === 0 || c !== dentro[i - 1][1]);
  const atualizacoes = novos.slice(1).map(([t], i) => t - novos[i][0]);
  return { intervalos, atualizacoes, atraso: dentro[dentro.length - 1][0] - tUltimo, ocupado: ocupado / eventos.length };
}

// Ctrl+wheel about the stage's centre, 24 steps of 0.05: from 0.5 to 1.7, or
// back. One way a run, so the deltas the page sees add up to a known sum.
function zoomPorRoda(palco, i) {
  const dy = i % 2 ? 25 : -25;
  const cx = palco.left + palco.w / 2;
  const cy = palco.top + palco.h / 2;
  return {
    zoom: i % 2 ? 1.7 : 0.5,
    eventos: Array.from({ length: 24 }, () => ({ type: 'mouseWheel', x: cx, y: cy, deltaX: 0, deltaY: dy, modifiers: 2 })),
    feito: (antes) => `__feitos.roda === ${antes.roda + 24 * dy}`,
  };
}

// A press at the stage's centre, two loops of an ellipse through it, a release.
function arrastoNoPalco(palco) {
  const cx = palco.left + palco.w / 2;
  const cy = palco.top + palco.h / 2;
  const N = 120;
  const eventos = [{ type: 'mouseMoved', x: cx, y: cy }, { type: 'mousePressed', x: cx, y: cy, button: 'left', buttons: 1, clickCount: 1 }];
  for (let i = 1; i <= N; i++) {
    const a = (4 * Math.PI * i) / N;
    eventos.push({ type: 'mouseMoved', x: cx + 300 * Math.sin(a), y: cy + 150 * (1 - Math.cos(a)), button: 'left', buttons: 1 });
  }
  eventos.push({ type: 'mouseReleased', x: cx, y: cy, button: 'left', buttons: 0, clickCount: 1 });
  return { zoom: 1, eventos, feito: (antes) => `__feitos.soltou === ${antes.soltou + 1}` };
}

const x = await iniciarXvfb();
const web = await servidorWeb();
const resultados = {};
try {
  for (const [mundo, janelas] of [['vazio', []], ['40 janelas, 8 sites', mundoCheio(web)]]) {
    const p = await iniciar(x, janelas);
    try {
      const palco = await p.avaliar(`(() => { const r = __m.stage.getBoundingClientRect();
        return { left: r.left, top: r.top, w: r.width, h: r.height }; })()`);
      const meio = await p.avaliar(`(() => { const r = __m.stage.getBoundingClientRect();
        const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2); return e.id; })()`);
      if (meio !== 'stage' && meio !== 'world') throw new Error('o centro do palco nao esta livre: ' + meio);
      const relogio = await diferencaDeRelogio(p);
      await p.cdp('Performance.enable');
      for (const [caso, sequencia, vezes] of [['zoom por Ctrl+roda', zoomPorRoda, 2 * VEZES], ['arrasto do mouse', arrastoNoPalco, VEZES]]) {
        const r = { intervalos: [], atualizacoes: [], atrasos: [], ocupado: [] };
        for (let i = 0; i < vezes; i++) {
          const m = await medir(p, sequencia(palco, i), relogio);
          r.intervalos.push(...m.intervalos);
          r.atualizacoes.push(...m.atualizacoes);
          r.atrasos.push(m.atraso);
          r.ocupado.push(m.ocupado);
        }
        resultados[`${caso}|${mundo}`] = r;
        console.log(`${caso}, ${mundo}: ${vezes} vezes; ` +
          `quadros: ${r.intervalos.length}, mediana ${quantil(r.intervalos, 0.5).toFixed(1)} ms, p95 ${quantil(r.intervalos, 0.95).toFixed(1)} ms; ` +
          `quadros com camera nova: ${r.atualizacoes.length + vezes}, intervalo mediano ${quantil(r.atualizacoes, 0.5).toFixed(1)} ms, ` +
          `p95 ${quantil(r.atualizacoes, 0.95).toFixed(1)} ms; do ultimo evento ao quadro que o mostra: mediana ${quantil(r.atrasos, 0.5).toFixed(0)} ms, ` +
          `max ${Math.max(...r.atrasos).toFixed(0)} ms; fio principal da interface ocupado ` +
          `${quantil(r.ocupado, 0.5).toFixed(2)} ms por evento (mediana das vezes)`);
        figuras({ quadros: quantil(r.intervalos, 0.5), p95: quantil(r.intervalos, 0.95), atraso: quantil(r.atrasos, 0.5), ocupado: quantil(r.ocupado, 0.5) });
      }
    } finally {
      await p.sair();
      await p.terminar();
      await p.encerrar();
    }
  }
} finally {
  await web.fechar();
  x.parar();
}

for (const caso of ['zoom por Ctrl+roda', 'arrasto do mouse']) {
  const vazio = resultados[`${caso}|vazio`];
  const cheio = resultados[`${caso}|40 janelas, 8 sites`];
  for (const [nome, k] of [['quadros', 'intervalos'], ['quadros com camera nova', 'atualizacoes']]) {
    const razao = quantil(cheio[k], 0.5) / quantil(vazio[k], 0.5);
    const p95 = quantil(cheio[k], 0.95);
    console.log(`${caso}, ${nome}: mediana cheio/vazio ${razao.toFixed(2)}x (meta <= 1.25x: ${razao <= 1.25 ? 'ok' : 'NAO'}), ` +
      `p95 cheio ${p95.toFixed(1)} ms (meta < 50 ms: ${Math.round(p95) < 50 ? 'ok' : 'NAO'})`);
    figuras({ razao, p95 });
  }
}
