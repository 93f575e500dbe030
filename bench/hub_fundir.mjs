// What merging a save with the stored copy costs our hub.js, for a 14 MiB
// layout (notes of long texts, every record stamped as a panel stamps them,
// the same save again: every record met with its stored twin). In the hub's
// own steps, with the hub's own merge (dist/app/sincronia/fundir.js) and
// bounds: the body read (JSON.parse) and the result written (JSON.stringify,
// the file written and synced) alone, against the same with the merge
// between them; then the whole POST /layout answered by a running hub.js.
// Medians, and their ratio.
// Run: node bench/hub_fundir.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fundirLayouts } from '../dist/app/sincronia/fundir.js';
import { iniciarHub } from '../tests/integracao/hub_js.mjs';
import { figuras, rodadas } from './curto.mjs';

const N = rodadas(9, 3);
const MIB = 1 << 20;
const mediana = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Notes of 4 kB each up to 14 MiB, in 10 viewports.
function layout(t) {
  const pages = Array.from({ length: 10 }, (_, i) => ({ name: 'V' + i, cam: { x: 0, y: 0 }, windows: [] }));
  let bytes = 0;
  for (let i = 0; bytes < 14 * MIB - 8192; i++) {
    const w = { id: 'n' + i, kind: 'note', x: i % 4000, y: 20, w: 280, h: 220, t: 'Nota', u: '', s: 'comum',
      text: `nota ${i} ` + 'palavra '.repeat(500), color: '#ffe66d', ink: [], m: 1700000000000 + i };
    pages[i % 10].windows.push(w);
    bytes += JSON.stringify(w).length + 1;
  }
  return { dev: 'local', pages, active: 0, tools: [], apps: {}, viewport: {}, t };
}

function gravar(arquivo, valor) {
  const fd = fs.openSync(arquivo, 'w');
  fs.writeSync(fd, JSON.stringify(valor));
  fs.fsyncSync(fd);
  fs.closeSync(fd);
}

const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'lumeride-fundir-'));
try {
  const texto = JSON.stringify(layout(Date.now()));
  const bytes = Buffer.byteLength(texto);
  const guardado = JSON.parse(texto);
  const arquivo = path.join(raiz, 'layout.json');
  const op = {
    agora: Date.now() + 1000, janelaFechada: () => false, viewportFechado: () => false,
    maxViewports: 4096, maxTrazidas: 4096, limite: 16 * MIB, bytes: (v) => Buffer.byteLength(JSON.stringify(v)), bytesIniciais: bytes,
  };
  const sozinho = [];
  const fundido = [];
  for (let i = 0; i < N; i++) {
    let t0 = performance.now();
    gravar(arquivo, JSON.parse(texto));
    sozinho.push(performance.now() - t0);
    t0 = performance.now();
    const novo = JSON.parse(texto);
    const f = fundirLayouts(novo, guardado, op);
    gravar(arquivo, { ...novo, pages: f.pages });
    fundido.push(performance.now() - t0);
  }
  const [a, b] = [mediana(sozinho), mediana(fundido)];

  // The whole request, on the running hub, onto its stored copy of the same.
  const hub = await iniciarHub(path.join(raiz, 'hub'));
  const pedidos = [];
  try {
    const corpo = JSON.parse(texto);
    await hub.pedir('/layout', { metodo: 'POST', corpo });
    for (let i = 0; i < N; i++) {
      const t0 = performance.now();
      const r = await hub.pedir('/layout', { metodo: 'POST', corpo: { ...corpo, t: Date.now() } });
      if (r.code !== 200) throw new Error(`POST /layout: ${r.code} ${JSON.stringify(r.data)}`);
      pedidos.push(performance.now() - t0);
    }
  } finally {
    await hub.parar();
  }
  const c = mediana(pedidos);
  console.log(`layout de ${(bytes / MIB).toFixed(1)} MiB: lido e gravado sozinho ${a.toFixed(0)} ms, com a fusao ` +
    `${b.toFixed(0)} ms: ${(b / a).toFixed(2)}x (medianas de ${N}); POST /layout no hub.js: ${c.toFixed(0)} ms`);
  figuras({ sozinho: a, fundido: b, razao: b / a, pedido: c });
} finally {
  fs.rmSync(raiz, { recursive: true, force: true });
}
