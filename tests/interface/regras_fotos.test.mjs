// The hub's photo list read without the page: rows of the viewport only, ids
// as text whatever their JSON type.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fotosDoViewport } from '../../dist/app/fotos/regras_fotos.js';

describe('photo rows', () => {
  for (const [nome, id, esperado] of [
    ['a text id', 'f1', 'f1'],
    ['a number id', 7, '7'],
    ['a zero id', 0, '0'],
    ['a fractional id', 1.5, '1.5'],
    ['a boolean id', false, 'false'],
    ['an empty text id', '', ''],
    ['a null id', null, undefined],
    ['no id', undefined, undefined],
    ['an object id', { a: 1 }, undefined],
  ]) {
    it(nome, () => {
      const [linha] = fotosDoViewport({ data: { rows: [{ id, page: 'A', x: 1 }] } }, 'A');
      assert.equal(linha && linha.id, esperado);
      if (linha) assert.equal(linha.x, 1);
    });
  }

  it("another viewport's rows, non-objects and a missing list give nothing", () => {
    assert.deepEqual(fotosDoViewport({ data: { rows: [{ id: 1, page: 'B' }, null, 3, 'x'] } }, 'A'), []);
    for (const r of [null, {}, { data: null }, { data: { rows: {} } }]) assert.deepEqual(fotosDoViewport(r, 'A'), []);
  });
});
