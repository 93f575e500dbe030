// What the tests of the local hub (servidor/worker/hub.js) share: the hub
// run as a child process on a free port with a throwaway data folder,
// requests and event streams as the panel makes them, pictures of a given
// size, and the secrets a hub's log must never hold.

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const AQUI = path.dirname(fileURLToPath(import.meta.url));
export const HUB_JS = path.join(AQUI, '..', '..', 'servidor', 'worker', 'hub.js');
// The headers of pictures of a given size, as latin1 text (no pixels: the
// hub reads the size from the header).
export const be = (n, bytes) => Buffer.from(Array.from({ length: bytes }, (_, i) => (n >>> (8 * (bytes - 1 - i))) & 0xff)).toString('latin1');
export const le = (n, bytes) => be(n, bytes).split('').reverse().join('');
export const png = (w, h) => '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' + be(w, 4) + be(h, 4) + '\x08\x06\0\0\0';
export const jpeg = (w, h) => '\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0' +
  '\xff\xc0\0\x11\x08' + be(h, 2) + be(w, 2) + '\x03\x01\x22\0\x02\x11\x01\x03\x11\x01\xff\xd9';
export const webp = (w, h) => 'RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f' + le((w - 1) | ((h - 1) << 14), 4) + '\0'.repeat(8);
export const webpX = (w, h) => 'RIFF\x1a\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0' + le(w - 1, 3) + le(h - 1, 3) + '\0'.repeat(4);
// An animated picture whose own size says w x h and one of whose frames
// needs fw x fh: a GIF (an image descriptor) and a PNG (an fcTL chunk).
export const gifComQuadro = (w, h, fw, fh) => 'GIF89a' + le(w, 2) + le(h, 2) + '\0\0\0' +
  '\x2c\0\0\0\0' + le(fw, 2) + le(fh, 2) + '\0\x02\x02\x4c\x01\0\x3b';
export const pngComQuadro = (w, h, fw, fh) => png(w, h) + '\0\0\0\0' +
  '\0\0\0\x1afcTL' + be(0, 4) + be(fw, 4) + be(fh, 4) + be(0, 4) + be(0, 4) + '\0\x01\0\x01\0\0' + '\0\0\0\0';
export const dataUrlDe = (tipo, bytes) => `data:${tipo};base64,` + Buffer.from(bytes, 'latin1').toString('base64');
export const IMG = dataUrlDe('image/jpeg', jpeg(640, 480) + ' foto de teste');

export const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'hubjs-'));
export const logs = []; // stderr of every hub started, checked for secrets at the end
export const segredos = new Set();
const filhos = new Set(); // every hub started, so a failed test leaves none running
after(() => {
  for (const f of filhos) if (f.exitCode === null) f.kill('SIGKILL');
  fs.rmSync(raiz, { recursive: true, force: true });
});

// Starts hub.js; resolves once it prints the port it listens on. With
// `descritores` the hub runs under that open-file limit.
export function iniciarHub(pasta, env = {}, { descritores } = {}) {
  return new Promise((resolver, rejeitar) => {
    const [programa, args] = descritores === undefined ? [process.execPath, [HUB_JS]]
      : ['/bin/sh', ['-c', `ulimit -n ${descritores} && exec "$0" "$@"`, process.execPath, HUB_JS]];
    const filho = spawn(programa, args, {
      env: { ...process.env, LUMERIDE_HUB_PORT: '0', LUMERIDE_HUB_DATA: pasta, LUMERIDE_HUB_PING_MS: '150', ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    filhos.add(filho);
    const saida = { texto: '' };
    saida.fim = new Promise((r) => filho.stderr.once('close', r)); // all of the log is in
    logs.push(saida);
    const prazo = setTimeout(() => rejeitar(new Error('hub nao subiu: ' + saida.texto)), 30000);
    filho.stderr.setEncoding('utf8');
    filho.stderr.on('data', (d) => {
      saida.texto += d;
      const m = /ouvindo em 127\.0\.0\.1:(\d+)/.exec(saida.texto);
      if (m && !filho.porta) {
        clearTimeout(prazo);
        filho.porta = Number(m[1]);
        const token = fs.readFileSync(path.join(pasta, 'token'), 'utf8').trim();
        segredos.add(token);
        resolver({
          porta: filho.porta, pid: filho.pid, pasta, token, saida,
          parar: (sinal = 'SIGTERM') => new Promise((r) => {
            if (filho.exitCode !== null) return r();
            filho.once('exit', r);
            filho.kill(sinal);
          }),
        });
      }
    });
    filho.once('exit', (code) => { clearTimeout(prazo); if (!filho.porta) rejeitar(new Error(`hub saiu (${code}): ${saida.texto}`)); });
  });
}

// One request; `token` undefined sends the hub's own token, null sends none.
export function pedir(hub, caminho, { metodo = 'GET', corpo, token, cabecalhos = {} } = {}) {
  return new Promise((resolver, rejeitar) => {
    const headers = { ...cabecalhos };
    const tk = token === undefined ? hub.token : token;
    if (tk !== null) headers['x-lumeride-token'] = tk;
    let dados;
    if (corpo !== undefined) {
      dados = Buffer.from(typeof corpo === 'string' ? corpo : JSON.stringify(corpo));
      headers['content-type'] = 'application/json';
      headers['content-length'] = dados.length;
    }
    const req = http.request({ host: '127.0.0.1', port: hub.porta, path: caminho, method: metodo, headers }, (res) => {
      const partes = [];
      res.on('data', (p) => partes.push(p));
      res.on('end', () => {
        const bytes = Buffer.concat(partes);
        let data = null;
        try { data = JSON.parse(bytes.toString('utf8')); } catch { /* not JSON */ }
        resolver({ status: res.statusCode, tipo: res.headers['content-type'], cabecalhos: res.headers, bytes, data });
      });
    });
    req.on('error', rejeitar);
    req.end(dados);
  });
}

// A client of /events that parses frames the way the panel does, and keeps
// the last event id as a browser does; `ultimo` is sent as Last-Event-ID.
// `fechada` turns true once the stream has ended, by either side.
export function ouvir(hub, token = hub.token, ultimo) {
  return new Promise((resolver, rejeitar) => {
    const headers = { 'x-lumeride-token': token };
    if (ultimo !== undefined) headers['last-event-id'] = ultimo;
    const req = http.get({ host: '127.0.0.1', port: hub.porta, path: '/events', headers }, (res) => {
      const s = { status: res.statusCode, tipo: res.headers['content-type'], cabecalhos: res.headers, eventos: [], ids: [], comentarios: 0, fechada: false };
      res.once('close', () => { s.fechada = true; });
      let resto = '';
      let dados = '';
      res.setEncoding('utf8');
      // Only the new piece is searched: a long line costs its length once.
      res.on('data', (d) => {
        let inicio = 0;
        let i;
        while ((i = d.indexOf('\n', inicio)) >= 0) {
          const linha = (resto + d.slice(inicio, i)).replace(/\r$/, '');
          resto = '';
          inicio = i + 1;
          if (linha === '') {
            if (dados) { s.eventos.push(JSON.parse(dados)); s.ids.push(s.ultimo); }
            dados = '';
          } else if (linha.startsWith('data:')) dados += linha.slice(5).trimStart();
          else if (linha.startsWith('id:')) s.ultimo = linha.slice(3).trimStart();
          else if (linha.startsWith(':')) s.comentarios++;
        }
        resto += d.slice(inicio);
      });
      s.res = res;
      s.fechar = () => req.destroy();
      s.esperar = async (pred, ms = 15000) => {
        const fim = Date.now() + ms;
        for (;;) {
          const e = s.eventos.find(pred);
          if (e) return e;
          if (Date.now() > fim) throw new Error('evento nao chegou; recebidos: ' + JSON.stringify(s.eventos));
          await new Promise((r) => setTimeout(r, 10));
        }
      };
      resolver(s);
    });
    req.on('error', rejeitar);
  });
}

export const modo = (p) => fs.statSync(p).mode & 0o777;

// Resolves once `condicao()` holds; fails after `ms`.
export async function esperarQue(condicao, ms = 20000, oque = 'condicao') {
  const fim = Date.now() + ms;
  while (!condicao()) {
    if (Date.now() > fim) throw new Error(`${oque}: nao aconteceu em ${ms} ms`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// A raw connection that sends `inicio` and then, with `gotejar`, one byte of
// it every 20 ms (a client that never finishes); `recebido` holds what the
// hub sent, and `fechada` turns true once the hub has closed it.
export function conectarLento(hub, inicio, gotejar = '') {
  const s = net.connect(hub.porta, '127.0.0.1');
  s.fechada = false;
  s.recebido = '';
  s.setEncoding('latin1');
  s.on('data', (d) => { s.recebido += d; });
  s.on('error', () => {});
  s.on('close', () => { s.fechada = true; clearInterval(s.gota); });
  s.pronta = new Promise((r) => {
    s.once('connect', () => {
      if (inicio) s.write(inicio);
      if (gotejar) s.gota = setInterval(() => s.write(gotejar), 20);
      r();
    });
    s.once('close', r);
  });
  return s;
}

// What the log says the hub refused, by kind, and how many error lines it
// wrote and left out: "recusado: <kind> ..." counts one, "resumo: N recusas
// (<kind>: n, ...), M linhas de erro omitidas" counts n of each kind and M.
export function contarNoLog(texto) {
  const recusas = {};
  let linhasErro = 0;
  let omitidas = 0;
  const somar = (tipo, n) => { recusas[tipo] = (recusas[tipo] || 0) + n; };
  for (const linha of texto.split('\n')) {
    let m = / hub: recusado: (\S+)/.exec(linha);
    if (m) somar(m[1], 1);
    m = / hub: resumo: \d+ recusas \(([^)]*)\), (\d+) linhas de erro omitidas$/.exec(linha);
    if (m) {
      for (const [, tipo, n] of m[1].matchAll(/(\S+): (\d+)/g)) somar(tipo, Number(n));
      omitidas += Number(m[2]);
    }
    if (/ hub: [A-Z]+ \S* [45]\d\d \d+ms$/.test(linha)) linhasErro++;
  }
  return { recusas, linhasErro, omitidas };
}

// Pairs a device as the panel and the pairing page do: a code from
// /pair-code asked with `por` (a token; the owner's when undefined), then
// /pair with no token. Resolves with the new device's token and id.
export async function parearAparelho(hub, nome, por, tipo) {
  const r = await pedir(hub, '/pair-code', { metodo: 'POST', corpo: {}, token: por });
  assert.equal(r.status, 200, `${nome}: /pair-code ${JSON.stringify(r.data)}`);
  segredos.add(r.data.code);
  const par = (await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: r.data.code, nome, tipo }, token: null })).data;
  segredos.add(par.token);
  return par;
}

// The hub's layout without the number of its last change (`v`), which every read carries.
export const semVersao = ({ v, ...resto }) => resto;

// Whether any hub started by this file wrote a token or a pairing code to its log.
export function semSegredosNoLog() {
  const tudo = logs.map((l) => l.texto).join('');
  assert.ok(tudo.includes('ouvindo em'));
  for (const s of segredos) assert.equal(tudo.includes(s), false);
}
