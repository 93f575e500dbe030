// What refused uploads cost the owner of our hub.js: the owner's requests
// (GET / and GET /layout in turn, one at a time) with no other traffic, and
// while 20 connections push refused bodies as fast as they are taken;
// median and p95 of each, and their ratio. Then how long an upload past the
// route's size (a 49 MiB photo) waits for its refusal.
// Run: node bench/hub_recusas.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { iniciarHub } from '../tests/integracao/hub_js.mjs';
import { empurrarRecusados, enviarCorpo, iniciosRecusados } from '../tests/hub/recusas.mjs';
import { figuras, rodadas } from './curto.mjs';

const N = rodadas(200, 20);
const percentil = (v, p) => v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];

async function medir(hub) {
  const tempos = [];
  for (let i = 0; i < N; i++) {
    const inicio = performance.now();
    const r = await hub.pedir(i % 2 ? '/layout' : '/');
    if (r.code !== 200) throw new Error(`pedido do dono: ${r.code}`);
    tempos.push(performance.now() - inicio);
  }
  return tempos.sort((a, b) => a - b);
}

const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'lumeride-recusas-'));
const hub = await iniciarHub(pasta);
try {
  await medir(hub); // warm-up
  const livre = await medir(hub);
  const empurrando = await empurrarRecusados(Number(new URL(hub.url).port), iniciosRecusados(hub.token, 20));
  let sob;
  try {
    sob = await medir(hub);
  } finally {
    await empurrando.parar();
  }
  const foto = Buffer.alloc(49 * 1024 * 1024, 'A');
  foto.write('{"page":"P1","img":"data:image/jpeg;base64,/9j/');
  foto.write('"}', foto.length - 2);
  const recusas = [];
  for (let i = 0; i < rodadas(5, 2); i++) {
    const r = await enviarCorpo(Number(new URL(hub.url).port), '/photo', foto, hub.token);
    if (r.status !== 413) throw new Error(`foto grande demais: ${r.status}`);
    recusas.push(r.ms);
  }
  recusas.sort((a, b) => a - b);
  const f = (v) => v.toFixed(1);
  console.log(`dono sem outro trafego: mediana ${f(percentil(livre, 50))} ms, p95 ${f(percentil(livre, 95))} ms`);
  console.log(`dono com 20 conexoes empurrando corpos recusados: mediana ${f(percentil(sob, 50))} ms, ` +
    `p95 ${f(percentil(sob, 95))} ms (${(percentil(sob, 50) / percentil(livre, 50)).toFixed(2)}x a mediana livre)`);
  console.log(`foto de 49 MiB recusada (413) em: mediana ${f(percentil(recusas, 50))} ms, pior ${f(recusas.at(-1))} ms`);
  figuras({
    livre: percentil(livre, 50), sob: percentil(sob, 50), sobP95: percentil(sob, 95),
    recusa: percentil(recusas, 50), recusaPior: recusas.at(-1),
  });
} finally {
  await hub.parar();
  fs.rmSync(pasta, { recursive: true, force: true });
}
