// Requests hub.js refuses before their body, and a pusher of such bodies:
// shared by the hub's tests and bench/hub_recusas.mjs.
import { once } from 'node:events';
import http from 'node:http';
import { Worker } from 'node:worker_threads';

// The requests, their headers up to the body's length: the status the hub
// gives and the start of the request. `token`: the owner's.
export const recusadas = (token) => [
  [401, 'POST /delta HTTP/1.1\r\nHost: x\r\nx-lumeride-token: errado\r\n'],
  [403, `POST /pair-code HTTP/1.1\r\nHost: x\r\ncookie: lumeride_token=${token}\r\norigin: http://mau.exemplo\r\n`],
  [404, `POST /nada HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${token}\r\n`],
  [405, `DELETE /layout HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${token}\r\n`],
];

// `n` connections to the hub on `porta` pushing refused bodies, a declared
// one and a chunked one in turn (both far past any limit).
export const iniciosRecusados = (token, n) => Array.from({ length: n }, (_, i) => recusadas(token)[i % 4][1]
  + (i % 2 ? 'transfer-encoding: chunked\r\n\r\n' : 'content-length: 1000000000000\r\n\r\n'));

// Pushes the body of each of `inicios` (the start of a request, its
// headers ended) as fast as the connection takes it: a declared one as
// plain bytes, a chunked one as chunks of a byte each (the costliest body
// for a hub that reads it); when the hub closes a connection, opens
// another in its place. Says "prontas" once all have begun, and stops when
// told.
const EMPURRAR = `
  const { parentPort, workerData } = require('node:worker_threads');
  const net = require('node:net');
  const bruto = Buffer.alloc(256 * 1024, 'x');
  const emPedacos = Buffer.from('1\\r\\nx\\r\\n'.repeat(40000));
  const abertas = new Set();
  let parar = false;
  let prontas = 0;
  function empurrar(inicio, primeira) {
    if (parar) return;
    const pedaco = /transfer-encoding: chunked/.test(inicio) ? emPedacos : bruto;
    const s = net.connect({ port: workerData.porta, host: '127.0.0.1', allowHalfOpen: true });
    abertas.add(s);
    s.on('error', () => {});
    s.resume();
    s.once('connect', () => {
      s.write(inicio);
      const mais = () => { while (!parar && s.writable && s.write(pedaco)); };
      s.on('drain', mais);
      mais();
      if (primeira && ++prontas === workerData.inicios.length) parentPort.postMessage('prontas');
    });
    s.once('close', () => { abertas.delete(s); empurrar(inicio, false); });
  }
  for (const inicio of workerData.inicios) empurrar(inicio, true);
  parentPort.once('message', () => {
    parar = true;
    for (const s of abertas) s.destroy();
    parentPort.close();
  });`;

// Starts pushing from another thread (so that its writing does not delay
// the requests measured here); resolves once every connection has begun,
// with parar() that ends them all.
export async function empurrarRecusados(porta, inicios) {
  const w = new Worker(EMPURRAR, { eval: true, workerData: { porta, inicios } });
  await once(w, 'message');
  return {
    parar: async () => {
      w.postMessage('parar');
      await once(w, 'exit');
    },
  };
}

// Sends `corpo` with its length declared, a piece at a time as the socket
// takes it, as an uploader does. Resolves at the answer, with the ms since
// the connection was made (the request goes out then) and how much of the
// body had been handed to the socket by then; then stops sending. A reset
// before the answer fails it.
export function enviarCorpo(porta, caminho, corpo, token) {
  return new Promise((resolver, rejeitar) => {
    let inicio = performance.now();
    const req = http.request({ host: '127.0.0.1', port: porta, path: caminho, method: 'POST', agent: false,
      headers: { 'x-lumeride-token': token, 'content-type': 'application/json', 'content-length': corpo.length } });
    req.once('socket', (s) => s.once('connect', () => { inicio = performance.now(); }));
    let enviados = 0;
    req.on('error', rejeitar);
    req.on('response', (res) => {
      const ms = performance.now() - inicio;
      const ate = enviados;
      const partes = [];
      res.on('data', (p) => partes.push(p));
      res.on('end', () => {
        resolver({ status: res.statusCode, ms, enviados: ate, fecha: res.headers.connection, data: JSON.parse(Buffer.concat(partes)) });
        req.destroy();
      });
    });
    const mais = () => {
      while (enviados < corpo.length) {
        const pedaco = corpo.subarray(enviados, enviados + 256 * 1024);
        enviados += pedaco.length;
        if (!req.write(pedaco)) { req.once('drain', mais); return; }
      }
      req.end();
    };
    mais();
  });
}

