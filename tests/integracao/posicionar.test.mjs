// Placements of native pages as a zoom of the interface sends them: a burst
// of unawaited pagina_bounds, one per page per animation frame. What counts
// is the screen: the last rectangles shortly after the last call, and nothing
// older coming back after them (tests/integracao/rajada.mjs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { servidorWeb } from './servidor_http.mjs';
import { Programa, iniciarXvfb } from './programa.mjs';
import { QUADROS, prepararPaginas, rajada, umaColocacao, voltarAoInicio } from './rajada.mjs';

// Even one placement takes about 30 ms to reach the screen here (software
// rendering under Xvfb), and a backlog of out-of-date rectangles took 40 to
// 400 times that; a machine with every core busy slows both. The bound is the
// larger of a fixed room and a multiple of one placement of every page measured
// just before, on the machine as it is. bench/posicionar.mjs gives the real figure.
const LOGO_SOB_CARGA_MS = 2500;
const VEZES_UMA_COLOCACAO = 15;

let x, web, p, paginas;
before(async () => {
  x = await iniciarXvfb();
  web = await servidorWeb();
  p = await new Programa({ display: x.display }).iniciar();
  paginas = await prepararPaginas(p, web);
  await voltarAoInicio(p, paginas);
});
after(async () => {
  paginas?.tela.parar();
  await p?.encerrar();
  await web?.fechar();
  x?.parar();
});

describe('rajada de posicionamentos', () => {
  test(`10 paginas x ${QUADROS} posicionamentos assentam logo depois da ultima chamada, sem nada mais velho depois`, async () => {
    const piso = await umaColocacao(p, paginas);
    assert.notEqual(piso, null, 'uma colocacao de cada pagina nao chegou a tela');
    await voltarAoInicio(p, paginas);
    const r = await rajada(p, paginas, 60000);
    assert.deepEqual(r.erros, []);
    assert.notEqual(r.ms, null, `os ultimos retangulos nao ficaram na tela; onde cada pagina ficou: ${r.paginas.join(' ')}`);
    const limite = Math.max(LOGO_SOB_CARGA_MS, VEZES_UMA_COLOCACAO * piso);
    assert.ok(r.ms <= limite, `ultimos retangulos na tela ${r.ms.toFixed(0)} ms depois da ultima chamada ` +
      `(uma colocacao de cada pagina: ${piso.toFixed(0)} ms; limite ${limite.toFixed(0)} ms)`);
    assert.ok(r.depois.length > 0 && r.depois.every(Boolean),
      `um retangulo anterior voltou depois dos ultimos: ${r.depois.map((v) => (v ? '.' : 'x')).join('')}`);
  });
});
