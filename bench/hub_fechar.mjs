// What a close through the hub costs our hub.js with its lists of closed ids
// full (10,000 windows of the owner): the close is kept on disk before the
// answer. In the hub's own ways: the whole list written and synced (as every
// close did) against one line added to the log and synced; then the whole
// POST /win-op answered by a running hub.js. Medians.
// Run: node bench/hub_fechar.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { iniciarHub } from '../tests/integracao/hub_js.mjs';
import { figuras, rodadas } from './curto.mjs';

const N = rodadas(200, 20);
const mediana = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ids = Array.from({ length: 10000 }, (_, i) => 'janela-fechada-' + i + '-' + 'x'.repeat(20));

function sincronizado(arquivo, flags, texto) {
  const fd = fs.openSync(arquivo, flags);
  try {
    fs.writeSync(fd, texto);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'lumeride-fechar-'));
try {
  const lista = path.join(raiz, 'lista.json');
  const log = path.join(raiz, 'lista.log');
  const inteira = [];
  const linha = [];
  for (let i = 0; i < N; i++) {
    let t0 = performance.now();
    sincronizado(lista, 'w', JSON.stringify({ janelas: ids.slice(1).concat('nova-' + i), viewports: [] }));
    inteira.push(performance.now() - t0);
    t0 = performance.now();
    sincronizado(log, 'a', JSON.stringify({ q: '', j: 'nova-' + i }) + '\n');
    linha.push(performance.now() - t0);
  }
  const [a, b] = [mediana(inteira), mediana(linha)];

  // The whole request on a running hub whose list is full.
  const pasta = path.join(raiz, 'hub');
  fs.mkdirSync(pasta, { mode: 0o700 });
  fs.writeFileSync(path.join(pasta, 'fechados.json'), JSON.stringify({ janelas: ids, viewports: [] }));
  const hub = await iniciarHub(pasta);
  const pedidos = [];
  try {
    for (let i = 0; i < N; i++) {
      const t0 = performance.now();
      const r = await hub.pedir('/win-op', { metodo: 'POST', corpo: { page: 'P1', wid: 'fechada-agora-' + i, op: 'close' } });
      if (r.code !== 200) throw new Error(`POST /win-op: ${r.code} ${JSON.stringify(r.data)}`);
      pedidos.push(performance.now() - t0);
    }
  } finally {
    await hub.parar();
  }
  const c = mediana(pedidos);
  console.log(`um fechamento com 10000 ids guardados: a lista inteira gravada ${a.toFixed(2)} ms, uma linha ` +
    `${b.toFixed(2)} ms (medianas de ${N}); POST /win-op no hub.js: ${c.toFixed(2)} ms`);
  figuras({ inteira: a, linha: b, pedido: c });
} finally {
  fs.rmSync(raiz, { recursive: true, force: true });
}
