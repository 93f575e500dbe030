// The central's action list (worker/central-ui.js) as the hub's scripts see
// it: loaded by node's CommonJS loader, it exports the list and its filter
// by device and builds no interface.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import Module from 'node:module';
import path from 'node:path';

const ARQUIVO = path.resolve(new URL('../../dist/worker/central-ui.js', import.meta.url).pathname);

// The package around it is of ES modules, so require() would refuse the
// file: it is compiled as the CommonJS loader compiles a .cjs file.
function carregar() {
  const m = new Module(ARQUIVO, null);
  m.filename = ARQUIVO;
  m.paths = Module._nodeModulePaths(path.dirname(ARQUIVO));
  m._compile(fs.readFileSync(ARQUIVO, 'utf8'), ARQUIVO);
  return m.exports;
}

const central = carregar();
const ids = (grupos) => grupos.map((g) => [g.id, g.acoes.map((a) => a.id)]);

describe('under a module system', () => {
  it('exports only the version, the list and its filter, and defines no global', () => {
    assert.deepEqual(Object.keys(central).sort(), ['GRUPOS', 'para', 'versao']);
    assert.equal(central.versao, 1);
    assert.equal(globalThis.LumerideCentral, undefined);
  });
});

describe('para: the groups one device sees', () => {
  const CASOS = [
    ['painel', [
      ['criar', ['navegador', 'nota', 'terminal', 'foto', 'nativo']],
      ['apps', ['aplicacoes', 'loja', 'tarefas', 'ajustes', 'copias']],
      ['aparelhos', ['parear', 'hub', 'armazenamento']],
      ['sistema', ['debug', 'bloquear', 'reiniciar', 'fechar']],
    ]],
    ['web', [
      ['criar', ['navegador', 'nota', 'terminal', 'foto', 'nativo']],
      ['apps', ['aplicacoes', 'loja', 'tarefas', 'ajustes']],
      ['aparelhos', ['parear']],
      ['sistema', ['debug']],
    ]],
    ['android', [
      ['criar', ['navegador', 'nota', 'terminal', 'foto', 'nativo']],
      ['apps', ['aplicacoes', 'loja', 'tarefas', 'ajustes', 'navegador-celular']],
      ['aparelhos', ['parear', 'hub']],
      ['sistema', ['debug']],
    ]],
    // No action is of an unknown device: every group is dropped.
    ['relogio', []],
    [undefined, []],
    ['all', []],
  ];
  for (const [aparelho, esperado] of CASOS) {
    it(`${aparelho}`, () => assert.deepEqual(ids(central.para(aparelho)), esperado));
  }

  it('the panel sees 17 actions', () => {
    assert.equal(central.para('painel').flatMap((g) => g.acoes).length, 17);
  });

  it('gives a copy: changing it leaves the list as it was', () => {
    const antes = JSON.stringify(central.GRUPOS);
    const copia = central.para('painel');
    copia[0].acoes[0].nome = 'x';
    copia[0].acoes[0].onde.push('x');
    copia[0].acoes.pop();
    copia.pop();
    assert.equal(JSON.stringify(central.GRUPOS), antes);
    assert.deepEqual(ids(central.para('painel')).length, 4);
  });
});
