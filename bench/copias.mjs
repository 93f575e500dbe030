// Benchmark of the clipboard panel's filter in the running program: 500
// history entries (short lines, paragraphs, a few long texts), typed into the
// filter field with real key events (words typed letter by letter and erased
// again with Backspace). For each keystroke, from the field's input event
// (its own time) to
//   (a) the list redrawn and laid out: the panel's handler has run and the
//       list's layout is forced, in an input listener that runs after it;
//   (b) the first frame drawn after it: the next animation frame, then a task
//       posted from it (which runs once that frame is painted).
// The backend keeps at most 80 entries, so the 500 come from the page's bridge
// answering clipboard_info and clipboard_listar itself; everything after the
// list arrives is the panel as it runs.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/copias.mjs'  (after building)
import { Programa, errosDaInterface, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { figuras, rodadas } from './curto.mjs';

const ENTRADAS = rodadas(500, 50);
const PALAVRAS = ['relatorio', 'senha', 'endereco', 'reuniao', 'contrato', 'Lisboa', 'pagamento', 'fatura', 'projeto',
  'codigo', 'cliente', 'entrega', 'agenda', 'orcamento', 'servidor', 'painel', 'janela', 'viewport', 'nota', 'lista'];
// What is typed, letter by letter, each erased again before the next.
const BUSCAS = ['relatorio', 'Fatura 2', 'servidor', 'agenda', '  LISBOA', 'contrato x', 'pag', 'painel', 'nada disso',
  'cliente', 'orcamento', 'entrega', 'nota', 'senha', 'projeto', 'codigo'];

// Deterministic texts: entry i mixes words and numbers; every 50th is long.
function texto(i) {
  let s = 1 + i * 7919;
  const r = (n) => ((s = (s * 48271) % 2147483647) % n);
  const palavras = i % 50 === 7 ? 900 : i % 5 === 0 ? 60 : 4 + r(12);
  const partes = [];
  for (let k = 0; k < palavras; k++) {
    partes.push(r(4) === 0 ? String(r(3000)) : PALAVRAS[r(PALAVRAS.length)]);
    if (k % 12 === 11) partes.push('\n');
  }
  return partes.join(' ');
}
const agora = Date.now();
const entradas = Array.from({ length: ENTRADAS }, (_, i) => ({ id: `${(agora - i * 60000).toString(16)}-${i.toString(16)}`,
  at: agora - i * 60000, text: texto(i) }));

const x = await iniciarXvfb();
const p = await new Programa({ display: x.display }).iniciar();
await p.fimDoBoot();
await p.avaliar(`(() => {
  const entradas = ${JSON.stringify(entradas)};
  window.lumeride.clipboardInfo = () => Promise.resolve({ available: true, backend: 'bench' });
  window.lumeride.clipboardList = () => Promise.resolve(entradas.map((e) => ({ ...e })));
  window.__medidas = [];
  const campo = document.getElementById('clip-search');
  const lista = document.getElementById('clip-rows');
  campo.addEventListener('input', (e) => {
    const t0 = e.timeStamp;
    lista.getBoundingClientRect();
    const m = { lista: performance.now() - t0, quadro: null, contador: document.getElementById('clip-count').textContent };
    __medidas.push(m);
    requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => { m.quadro = performance.now() - t0; };
      c.port2.postMessage(0);
    });
  });
  return true;
})()`);

const tecla = (t) => p.cdp('Input.dispatchKeyEvent', t);
await tecla({ type: 'rawKeyDown', key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, modifiers: 3 });
await tecla({ type: 'keyUp', key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, modifiers: 3 });
await p.esperarQue(`document.querySelectorAll('#clip-rows > .clip-item').length === ${ENTRADAS}`, 30000);

// The counter each keystroke must leave, computed here.
const esperado = (consulta) => {
  const q = consulta.trim().toLowerCase();
  return `${q ? entradas.filter((e) => e.text.toLowerCase().includes(q)).length : ENTRADAS} de ${ENTRADAS}`;
};
const contadores = [];
let n = 0;
const medida = () => p.esperarQue(`__medidas.length === ${n} && __medidas[${n - 1}].quadro !== null`, 10000);
for (const busca of BUSCAS.slice(0, rodadas(BUSCAS.length, 2))) {
  for (let k = 1; k <= busca.length; k++) {
    const c = busca[k - 1];
    await tecla({ type: 'keyDown', key: c, text: c, unmodifiedText: c });
    await tecla({ type: 'keyUp', key: c });
    n++;
    contadores.push(esperado(busca.slice(0, k)));
    await medida();
  }
  for (let k = busca.length - 1; k >= 0; k--) {
    await tecla({ type: 'rawKeyDown', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
    await tecla({ type: 'keyUp', key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
    n++;
    contadores.push(esperado(busca.slice(0, k)));
    await medida();
  }
}
const medidas = await p.avaliar('__medidas');
const errados = medidas.filter((m, i) => m.contador !== contadores[i]).length;
const ordenar = (v) => [...v].sort((a, b) => a - b);
const q = (v, f) => v[Math.min(v.length - 1, Math.floor(f * v.length))];
const linha = (nome, v) => `${nome}: mediana ${q(v, 0.5).toFixed(1)} ms, p99 ${q(v, 0.99).toFixed(1)} ms, pior ${v.at(-1).toFixed(1)} ms`;
const lista = ordenar(medidas.map((m) => m.lista));
const quadro = ordenar(medidas.map((m) => m.quadro));
console.log(`${medidas.length} teclas no filtro com ${ENTRADAS} entradas (contador errado em ${errados})`);
console.log('  (a) ' + linha('do evento input a lista redesenhada e disposta', lista) + ' (alvo: mediana < 16 ms)');
console.log('  (b) ' + linha('do evento input ao primeiro quadro pintado depois', quadro));
figuras({ lista: q(lista, 0.5), listaPior: lista.at(-1), quadro: q(quadro, 0.5), quadroPior: quadro.at(-1) });
console.log(`erros da interface no registro: ${errosDaInterface(p.log()).length}`);
await p.encerrar();
x.parar();
