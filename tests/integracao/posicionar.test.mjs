// Placements of native pages as a zoom of the interface sends them: a burst
// of unawaited pagina_bounds, one per page per animation frame. What counts
// is the screen: the last rectangles shortly after the last call, and nothing
// older coming back after them (tests/integracao/rajada.mjs).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { servidorWeb } from './fixture_web.mjs';
import { Programa, iniciarXvfb } from './programa.mjs';
import { QUADROS, prepararPaginas, rajada, voltarAoInicio } from './rajada.mjs';

// One frame is 17 ms; slow, loaded machines get room, a backlog does not.
const UM_QUADRO_SOB_CARGA_MS = 250;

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
  web?.parar();
  x?.parar();
});

describe('rajada de posicionamentos', () => {
  test(`10 paginas x ${QUADROS} posicionamentos assentam um quadro depois da ultima chamada`, async () => {
    const r = await rajada(p, paginas, 30000);
    assert.deepEqual(r.erros, []);
    assert.notEqual(r.ms, null, `os ultimos retangulos nao ficaram na tela; onde cada pagina ficou: ${r.paginas.join(' ')}`);
    assert.ok(r.ms <= UM_QUADRO_SOB_CARGA_MS, `ultimos retangulos na tela ${r.ms.toFixed(0)} ms depois da ultima chamada`);
    assert.ok(r.depois.length > 0 && r.depois.every(Boolean),
      `um retangulo anterior voltou depois dos ultimos: ${r.depois.map((v) => (v ? '.' : 'x')).join('')}`);
  });
});
