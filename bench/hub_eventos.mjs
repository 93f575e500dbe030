// Latency from a hub broadcast to the `hub-evento` that reaches the interface:
// median and 99th percentile over 500 events, one every 10 ms.
//   (1) a hub of this script's own: from the moment it writes the event to
//       the stream (the program's part alone: stream thread, parser, bridge);
//   (2) our hub.js: from the moment the report is sent to its POST /delta
//       (adds the hub's own handling of the request).
// Both clocks read the system's; the page's offset is measured through the
// DevTools port (the evaluation with the shortest round trip) and taken out.
// Run: node bench/hub_eventos.mjs  (after building)
import fs from 'node:fs';
import { setTimeout as esperar } from 'node:timers/promises';
import { iniciarHub } from '../tests/integracao/hub_js.mjs';
import { Programa, agora, diferencaDeRelogio, iniciarXvfb, pastaTemporaria } from '../tests/integracao/programa.mjs';
import { servidorHttp } from '../tests/integracao/servidor_http.mjs';
import { figuras, rodadas } from './curto.mjs';

const N = rodadas(500, 50);
const AQUECIMENTO = rodadas(50, 5);
const INTERVALO_MS = 10;
const percentil = (v, p) => v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];


// Sends AQUECIMENTO + N events with `anunciar(n)`, which returns when it was
// sent; the latencies in ms of the last N as `ui` saw them.
async function medir(p, anunciar) {
  await p.avaliar(`window.__lat = [];
    __lumerideHost.listen('hub-evento', (d) => window.__lat.push([d, performance.timeOrigin + performance.now()])); true`);
  const relogio = await diferencaDeRelogio(p);
  const enviados = new Map();
  for (let n = 0; n < AQUECIMENTO + N; n++) {
    enviados.set(n, await anunciar(n));
    await esperar(INTERVALO_MS);
  }
  const fim = Date.now() + 10000;
  while ((await p.avaliar('window.__lat.length')) < AQUECIMENTO + N && Date.now() < fim) await esperar(100);
  const chegadas = await p.avaliar('window.__lat');
  const lat = [];
  for (const [d, t] of chegadas) {
    const { n } = JSON.parse(d);
    if (n >= AQUECIMENTO && enviados.has(n)) lat.push(t - relogio.dif - enviados.get(n));
  }
  lat.sort((a, b) => a - b);
  return { lat, perdidos: N - lat.length, erro: relogio.erro };
}

function relatar(nome, { lat, perdidos, erro }) {
  console.log(`${nome}: mediana ${percentil(lat, 50).toFixed(2)} ms, p99 ${percentil(lat, 99).toFixed(2)} ms, ` +
    `max ${lat[lat.length - 1].toFixed(2)} ms (${lat.length} eventos, ${perdidos} perdidos; relogio +-${erro.toFixed(2)} ms)`);
  figuras({ mediana: percentil(lat, 50), p99: percentil(lat, 99), max: lat[lat.length - 1], perdidos });
}

const x = await iniciarXvfb();
try {
  // (1) A hub of our own that only streams.
  const proprio = await servidorHttp((req, res, corpo, hub) => {
    if (req.url !== '/events') { res.writeHead(404).end(); return; }
    hub.fluxo(res);
  });
  const p1 = await new Programa({
    display: x.display,
    env: { LUMERIDE_HUB_URL: proprio.url, LUMERIDE_HUB_TOKEN: 'bench' },
  }).iniciar();
  while (proprio.conectados() === 0) await esperar(50);
  relatar('(1) difusao do hub -> hub-evento em ui', await medir(p1, async (n) => {
    const texto = `data: {"t":"bench","n":${n}}\n\n`;
    const t = agora();
    proprio.anunciar(texto);
    return t;
  }));
  await p1.encerrar();
  await proprio.fechar();

  // (2) hub.js, on a free port, as the panel's hub.
  const pasta = pastaTemporaria('lumeride-bench-hub-');
  const hub = await iniciarHub(pasta);
  const p2 = await new Programa({
    display: x.display,
    env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: hub.token },
  }).iniciar();
  // Wait until the stream is open: a report that comes back.
  await p2.avaliar(`window.__pronto = false; __lumerideHost.listen('hub-evento', () => { window.__pronto = true; }); true`);
  while (!(await p2.avaliar('window.__pronto'))) {
    await hub.pedir('/delta', { metodo: 'POST', corpo: { dev: 'bench', n: -1 } });
    await esperar(200);
  }
  relatar('(2) POST /delta ao hub.js -> hub-evento em ui', await medir(p2, async (n) => {
    const t = agora();
    await hub.pedir('/delta', { metodo: 'POST', corpo: { dev: 'bench', page: 'P1', wid: 'w', n } });
    return t;
  }));
  await p2.encerrar();
  await hub.parar();
  fs.rmSync(pasta, { recursive: true, force: true });
} finally {
  x.parar();
}
