// Our hub.js as a child of the test (or benchmark): on a given port or a free
// one, with its data in a given folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { RAIZ } from './programa.mjs';

const HUB_JS = path.join(RAIZ, 'servidor', 'worker', 'hub.js');

// A request to a hub with a token; the answer's status and JSON body (null when not JSON).
export async function pedirHub(url, caminho, { metodo = 'GET', corpo, token } = {}) {
  const r = await fetch(url + caminho, {
    method: metodo,
    headers: { 'x-lumeride-token': token, 'content-type': 'application/json' },
    body: corpo === undefined ? undefined : JSON.stringify(corpo),
  });
  return { code: r.status, data: await r.json().catch(() => null) };
}

// Starts hub.js on `porta` (0: a free one); resolves once it prints where it
// listens, with its URL, its owner token and a request helper that carries it.
export function iniciarHub(pasta, porta = 0, env = {}) {
  const filho = spawn(process.execPath, [HUB_JS], {
    env: { ...process.env, ...env, LUMERIDE_HUB_PORT: String(porta), LUMERIDE_HUB_DATA: pasta },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let saida = '';
  return new Promise((resolve, reject) => {
    filho.stderr.on('data', (d) => {
      saida += d;
      const m = /ouvindo em 127\.0\.0\.1:(\d+)/.exec(saida);
      if (!m || filho.porta) return;
      filho.porta = Number(m[1]);
      const url = `http://127.0.0.1:${filho.porta}`;
      const token = fs.readFileSync(path.join(pasta, 'token'), 'utf8').trim();
      resolve({
        url,
        token,
        saida: () => saida,
        pedir: (caminho, opcoes = {}) => pedirHub(url, caminho, { token, ...opcoes }),
        parar: () => new Promise((ok) => {
          if (filho.exitCode !== null || filho.signalCode !== null) return ok();
          filho.once('exit', () => ok());
          filho.kill('SIGKILL');
        }),
      });
    });
    filho.once('exit', (c) => { if (!filho.porta) reject(new Error(`hub.js saiu (${c}): ${saida}`)); });
  });
}

// Follows a hub's event stream as a device's agent does: `eventos` holds
// every event received so far, parsed; fechar() ends it.
export async function ouvirHub(url, token) {
  const controle = new AbortController();
  const r = await fetch(url + '/events', { headers: { 'x-lumeride-token': token }, signal: controle.signal });
  if (r.status !== 200) throw new Error('/events: ' + r.status);
  const s = { eventos: [], fechar: () => controle.abort() };
  (async () => {
    const leitor = r.body.pipeThrough(new TextDecoderStream()).getReader();
    let resto = '';
    let dados = '';
    for (;;) {
      const { value, done } = await leitor.read();
      if (done) return;
      resto += value;
      let i;
      while ((i = resto.indexOf('\n')) >= 0) {
        const linha = resto.slice(0, i).replace(/\r$/, '');
        resto = resto.slice(i + 1);
        if (linha === '') {
          if (dados) s.eventos.push(JSON.parse(dados));
          dados = '';
        } else if (linha.startsWith('data:')) {
          dados += linha.slice(5).trimStart();
        }
      }
    }
  })().catch(() => {});
  return s;
}
