// What one paired device, doing its worst within its relay rate, costs the
// owner of our hub.js. The owner (a canvas of ~1 MiB in 3 viewports) makes
// its requests one at a time as a panel does: GET /, GET /layout, POST
// /delta, POST /note, POST /layout (its whole canvas, one note changed), in
// turn; first alone, then while the device, on 16 connections of its own,
// saves layouts of ~15 MiB (27 notes at the text bound) and of 100,000
// small records, sends notes of ~7.9 MiB and at the bound to one of the
// owner's notes, reads /layout and /frames/Casa as fast as they come and
// uploads photos of ~40 MiB, its writes paced to the hub's relay rate.
// Median, p95 and worst of each, their ratios, and what the device was
// answered, by status.
// Run: node bench/hub_dono.mjs
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { iniciarHub, pedirHub } from '../tests/integracao/hub_js.mjs';
import { figuras, rodadas } from './curto.mjs';

const MIB = 1 << 20;
// The hub's defaults: what one device may write, sustained and at once.
const TAXA = 50;
const RAJADA = 500;
// A character of 3 bytes in UTF-8: texts of a given length weigh three times it.
const LARGO = '\u20ac';
const VIEWPORTS = ['Casa', 'Trabalho', 'Estudos'];

// ---- the device, on a thread of its own: its bodies built and its answers
// read there delay nothing measured on the main thread.
async function aparelho({ porta, token, nota, ate }) {
  const agora = () => Date.now();
  // Its saves: notes at the text bound, or many records of nothing.
  const layoutGrande = () => JSON.stringify({
    t: agora(), active: 0, dev: 'telefone',
    pages: [{ name: 'Deles', cam: { x: 0, y: 0 }, windows: Array.from({ length: 27 }, (_, i) => ({
      id: 'd' + i, kind: 'note', x: i * 300, y: 0, w: 280, h: 220, text: String(i % 10).repeat(10) + LARGO.repeat(200000 - 10), m: agora(),
    })) }],
  });
  const layoutMiudo = () => JSON.stringify({
    t: agora(), active: 0, dev: 'telefone',
    pages: [{ name: 'Deles', cam: { x: 0, y: 0 }, windows: Array.from({ length: 100000 }, (_, i) => ({ id: 'x' + i })) }],
  });
  const textos = [LARGO.repeat(Math.floor((7.9 * MIB) / 3)), 'y' + LARGO.repeat(200000), 'z' + LARGO.repeat(199999)];
  const notas = textos.map((text) => Buffer.from(JSON.stringify({ wid: nota, page: 'Casa', text, dev: 'telefone' })));
  // A JPEG header of 8000 x 8000 padded to ~30 MiB: ~40 MiB as a data URL.
  const be = (n) => String.fromCharCode(n >> 8, n & 0xff);
  const cabecalho = Buffer.from('\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xc0\0\x11\x08'
    + be(8000) + be(8000) + '\x03\x01\x22\0\x02\x11\x01\x03\x11\x01\xff\xd9', 'latin1');
  const jpeg = Buffer.concat([cabecalho, Buffer.alloc(30 * MIB, 0x20)]);
  const foto = Buffer.from(JSON.stringify({ page: 'Casa', x: 10, y: 10, w: 320, h: 240, img: 'data:image/jpeg;base64,' + jpeg.toString('base64') }));

  let parar = false;
  const abertos = new Set();
  const agentes = [];
  const contagem = {}; // route -> status -> n
  let enviados = 0;
  let recebidos = 0;
  const contar = (rota, status) => {
    const c = (contagem[rota] ||= {});
    c[status] = (c[status] || 0) + 1;
  };

  // The relay rate, kept on this side: every write waits for its share.
  let fichas = RAJADA;
  let em = performance.now();
  async function ficha() {
    for (;;) {
      const t = performance.now();
      fichas = Math.min(RAJADA, fichas + ((t - em) * TAXA) / 1000);
      em = t;
      if (fichas >= 1) { fichas -= 1; return; }
      await esperar(((1 - fichas) * 1000) / TAXA);
    }
  }

  // One request on the loop's own connection; its answer read and dropped.
  function pedir(agente, metodo, caminho, corpo) {
    return new Promise((resolver) => {
      const headers = { 'x-lumeride-token': token };
      if (corpo) Object.assign(headers, { 'content-type': 'application/json', 'content-length': corpo.length });
      const req = http.request({ host: '127.0.0.1', port: porta, method: metodo, path: caminho, headers, agent: agente }, (res) => {
        res.on('data', (p) => { recebidos += p.length; });
        res.on('end', () => {
          abertos.delete(req);
          // A refusal closes the connection: the rest of the body goes nowhere.
          if (res.statusCode !== 200) req.destroy();
          resolver(String(res.statusCode));
        });
        res.on('error', () => {});
      });
      abertos.add(req);
      req.on('error', () => { abertos.delete(req); resolver('falha'); });
      if (corpo) enviados += corpo.length;
      req.end(corpo);
    });
  }

  async function laco(rota, proximo) {
    const agente = new http.Agent({ keepAlive: true, maxSockets: 1 });
    agentes.push(agente);
    for (let i = 0; !parar && agora() < ate; i++) {
      const [metodo, caminho, corpo] = proximo(i);
      if (metodo === 'POST') await ficha();
      if (parar) break;
      const status = await pedir(agente, metodo, caminho, corpo);
      if (!parar) contar(rota, status);
    }
  }

  const lacos = [
    ...[0, 1].map((k) => laco('POST /layout', (i) => ['POST', '/layout', Buffer.from((i + k) % 2 ? layoutMiudo() : layoutGrande())])),
    ...[0, 1, 2].map((k) => laco('POST /note', (i) => ['POST', '/note', notas[(i + k) % notas.length]])),
    ...Array.from({ length: 10 }, (_, k) => laco('GET', (i) => ['GET', (i + k) % 2 ? '/frames/Casa' : '/layout'])),
    laco('POST /photo', () => ['POST', '/photo', foto]),
  ];
  parentPort.postMessage({ prontas: true });
  // Until told to stop, or its time is up.
  await Promise.race([Promise.all(lacos), new Promise((r) => parentPort.once('message', r))]);
  parar = true;
  const emCurso = abertos.size;
  for (const req of abertos) req.destroy();
  for (const a of agentes) a.destroy();
  parentPort.postMessage({ contagem, emCurso, enviados, recebidos });
}

// ---- the owner, measured here.
function canvasDoDono() {
  const tinta = (i) => [0, 1, 2].map((k) => ({ c: '#223344', w: 2, p: Array.from({ length: 440 }, (_, j) => (j % 2 ? 40 + k * 30 : 10) + ((i + j) % 97)) }));
  const pages = VIEWPORTS.map((name, v) => ({
    name, cam: { x: 0, y: 0 },
    windows: Array.from({ length: 100 }, (_, i) => {
      const id = `${name[0]}${v}-${i}`;
      const onde = { x: (i % 10) * 320, y: Math.floor(i / 10) * 260, w: 300, h: 240 };
      return i % 3 === 2
        ? { id, u: `https://exemplo.local/${name.toLowerCase()}/pagina-${i}?de=painel&v=${v}`, t: `Pagina ${i} de ${name}`, ...onde, m: 1700000000000 + i }
        : { id, kind: 'note', ...onde, text: `Nota ${i} de ${name}: ` + 'uma linha de texto anotada, '.repeat(15), ink: tinta(i), color: '#ffe66d', m: 1700000000000 + i };
    }),
  }));
  return { t: Date.now(), active: 0, dev: 'local', pages };
}

const percentil = (v, p) => v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];
const ordenar = (v) => v.slice().sort((a, b) => a - b);

async function principal() {
  const N = rodadas(300, 10);
  const PRAZO_MS = rodadas(60000, 5000);
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'lumeride-dono-'));
  let hub;
  try {
    hub = await iniciarHub(pasta);
    const codigo = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    if (codigo.code !== 200) throw new Error(`/pair-code: ${codigo.code}`);
    const par = await pedirHub(hub.url, '/pair', { metodo: 'POST', token: '', corpo: { c: codigo.data.code, nome: 'telefone', tipo: 'telefone' } });
    if (par.code !== 200) throw new Error(`/pair: ${par.code}`);

    const canvas = canvasDoDono();
    const bytesCanvas = Buffer.byteLength(JSON.stringify(canvas));
    const semeado = await hub.pedir('/layout', { metodo: 'POST', corpo: canvas });
    if (semeado.code !== 200) throw new Error(`semear /layout: ${semeado.code}`);
    const janelas = canvas.pages.flatMap((p) => p.windows);
    const notas = janelas.filter((w) => w.kind === 'note');

    // The owner's turn `i`: its request, as a panel makes it.
    const pedidoDoDono = (i) => {
      const w = janelas[i % janelas.length];
      const n = notas[i % notas.length];
      switch (i % 5) {
        case 0: return ['/', {}];
        case 1: return ['/layout', {}];
        case 2: return ['/delta', { metodo: 'POST', corpo: { dev: 'local', wid: w.id, x: w.x + (i % 7), y: w.y } }];
        case 3: return ['/note', { metodo: 'POST', corpo: { wid: n.id, text: n.text + ` (${i})`, dev: 'local' } }];
        default:
          n.text = `Nota editada ${i}: ` + 'uma linha de texto anotada, '.repeat(15);
          n.m = Date.now();
          canvas.t = Date.now();
          return ['/layout', { metodo: 'POST', corpo: canvas }];
      }
    };
    // N turns, or as many as fit in `prazo` ms; the latencies and any answer other than 200.
    const medir = async (prazo = Infinity) => {
      const tempos = [];
      const outros = {};
      const piores = {}; // request -> its worst latency
      const fim = performance.now() + prazo;
      for (let i = 0; i < N && performance.now() < fim; i++) {
        const [caminho, op] = pedidoDoDono(i);
        const t0 = performance.now();
        let code;
        try {
          ({ code } = await hub.pedir(caminho, op));
        } catch {
          code = 'falha';
        }
        const ms = performance.now() - t0;
        tempos.push(ms);
        const nome = `${op.metodo || 'GET'} ${caminho}`;
        piores[nome] = Math.max(piores[nome] || 0, ms);
        if (code !== 200) outros[`${caminho} ${code}`] = (outros[`${caminho} ${code}`] || 0) + 1;
      }
      return { tempos: ordenar(tempos), outros, piores };
    };

    await medir(); // warm-up
    const livre = await medir();
    if (Object.keys(livre.outros).length) throw new Error('dono sozinho: ' + JSON.stringify(livre.outros));

    // The device stops when told; its own bound, past the owner's, only
    // ends it should this thread never tell it.
    const inicio = Date.now();
    const w = new Worker(new URL(import.meta.url), {
      workerData: { porta: Number(new URL(hub.url).port), token: par.data.token, nota: notas[0].id, ate: inicio + PRAZO_MS + 10000 },
    });
    const respostas = [];
    const erroDoAparelho = new Promise((_, rejeitar) => w.once('error', rejeitar));
    w.on('message', (m) => respostas.push(m));
    await Promise.race([erroDoAparelho, new Promise((r) => w.once('message', r))]);
    const sob = await medir(PRAZO_MS);
    const duracao = (Date.now() - inicio) / 1000;
    w.postMessage('parar');
    await Promise.race([erroDoAparelho, new Promise((r) => w.once('exit', r))]);
    const aparelhoFez = respostas.find((m) => m.contagem);
    if (!aparelhoFez) throw new Error('o aparelho nao disse o que fez');

    const f = (v) => v.toFixed(1);
    const [a, b] = [livre.tempos, sob.tempos];
    const m = (v) => percentil(v, 50);
    const p = (v) => percentil(v, 95);
    console.log(`canvas do dono: ${(bytesCanvas / MIB).toFixed(2)} MiB, ${janelas.length} janelas em ${VIEWPORTS.length} viewports`);
    console.log(`dono sozinho (${a.length} pedidos): mediana ${f(m(a))} ms, p95 ${f(p(a))} ms, pior ${f(a.at(-1))} ms`);
    console.log(`dono com o aparelho trabalhando (${b.length} pedidos em ${duracao.toFixed(1)} s): mediana ${f(m(b))} ms ` +
      `(${(m(b) / m(a)).toFixed(1)}x), p95 ${f(p(b))} ms (${(p(b) / p(a)).toFixed(1)}x), pior ${f(b.at(-1))} ms (${(b.at(-1) / a.at(-1)).toFixed(1)}x)`);
    if (Object.keys(sob.outros).length) console.log('dono respondido com outro status:', JSON.stringify(sob.outros));
    console.log('pior de cada pedido do dono com o aparelho: ' + Object.entries(sob.piores).map(([k, v]) => `${k} ${f(v)} ms`).join(', '));
    const { contagem, emCurso, enviados, recebidos } = aparelhoFez;
    const linhas = Object.entries(contagem).map(([rota, c]) => `${rota}: ` + Object.entries(c).map(([s, n]) => `${s} x${n}`).join(', '));
    console.log(`aparelho (16 conexoes): ${linhas.join('; ')}; ${emCurso} em curso ao parar; corpos de ${(enviados / MIB).toFixed(0)} MiB no total, respostas de ${(recebidos / MIB).toFixed(0)} MiB`);
    const alvo = (v, limite) => `${f(v)} ms (alvo ${limite} ms: ${v < limite ? 'atingido' : 'nao atingido'})`;
    console.log(`com o aparelho: mediana ${alvo(m(b), 100)}, pior ${alvo(b.at(-1), 500)}`);
    const status = (s) => Object.values(contagem).reduce((t, c) => t + (c[s] || 0), 0);
    const todos = Object.values(contagem).reduce((t, c) => t + Object.values(c).reduce((x, y) => x + y, 0), 0);
    figuras({
      livre: m(a), livreP95: p(a), livrePior: a.at(-1),
      sob: m(b), sobP95: p(b), sobPior: b.at(-1), razao: m(b) / m(a), razaoP95: p(b) / p(a),
      aparelho200: status('200'), aparelho413: status('413'), aparelho429: status('429'),
      aparelhoOutros: todos - status('200') - status('413') - status('429'),
    });
  } finally {
    await hub?.parar();
    fs.rmSync(pasta, { recursive: true, force: true });
  }
}

if (isMainThread) await principal();
else await aparelho(workerData);
