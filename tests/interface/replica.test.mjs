// What this panel closed is kept apart from what other devices close: a
// re-read leaves the user's closes out however many ids the others close.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const {
  baseDaJanela, camposPendentesDe, carimbar, fechadaAqui, lembrarPendentes, lembrarSoAqui, levadasAoHub, marcarMorta, paraOArquivo, pendente,
  reviver, textoPaiPendente,
} = await import('../../dist/app/sincronia/replica.js');

test('a flood of other devices\' closes pushes none of the user\'s out', () => {
  lembrarSoAqui(['w-guardada']);
  marcarMorta('w-so-aqui', { doUsuario: true, soNeste: true });
  marcarMorta('w-fechada', { doUsuario: true });
  marcarMorta('w-de-fora');
  for (let i = 0; i < 25000; i++) marcarMorta('inventada-' + i);
  const CASOS = [
    // id, left out of a copy read from elsewhere
    ['w-guardada', true], ['w-so-aqui', true], ['w-fechada', true],
    ['w-de-fora', false], ['inventada-0', false], ['inventada-24999', true], ['w-aberta', false],
  ];
  for (const [id, fechada] of CASOS) assert.equal(fechadaAqui(id), fechada, id);
  // The ids closed here only go to the file, whatever the others closed.
  const arquivo = {};
  paraOArquivo(arquivo);
  assert.deepEqual(arquivo.soAqui, ['w-guardada', 'w-so-aqui']);
  // Another device's new window under a closed id is open again.
  reviver('w-fechada');
  assert.equal(fechadaAqui('w-fechada'), false);
});

test('an unsent change keeps what it changed and the text it started from, through the file, until the hub takes it', () => {
  const nota = { id: 'n-p', kind: 'note', x: 10, y: 20, w: 200, h: 100, color: '#fff', text: 'alpha beta gamma' };
  baseDaJanela('n-p', { ...nota }, 5);
  carimbar({ ...nota, x: 40, text: 'alpha gamma' }, 'nome-do-pai', 'alpha beta gamma');
  // Typed further: the text it started from stays the first one.
  carimbar({ ...nota, x: 40, y: 30, text: 'alpha gamma!' }, 'outro', 'alpha gamma');
  const arquivo = {};
  const levadas = paraOArquivo(arquivo);
  assert.deepEqual(arquivo.camposPendentes['n-p'].sort(), ['text', 'x', 'y']);
  assert.equal(arquivo.basesPendentes['n-p'], 'alpha beta gamma');
  assert.equal(arquivo.textosPendentes['n-p'], 'nome-do-pai');

  // Read back at a start, each part bounded as it enters.
  const lido = JSON.parse(JSON.stringify(arquivo));
  lido.pendentes['n-novo'] = 7;
  lido.pendentes['n-mau'] = 8;
  lido.camposPendentes['n-mau'] = Array.from({ length: 100 }, (_, i) => 'c' + i);
  lido.basesPendentes['n-mau'] = 'x'.repeat(200001);
  lembrarPendentes(lido.pendentes, lido.textosPendentes, lido.camposPendentes, lido.basesPendentes);
  const CASOS = [
    // id, fields changed here (null: the whole record), the text it started from
    ['n-p', ['text', 'x', 'y'], 'alpha beta gamma'],
    ['n-novo', null, undefined],
    ['n-mau', null, undefined],
  ];
  for (const [id, campos, texto] of CASOS) {
    const c = camposPendentesDe(id);
    assert.deepEqual(c === null ? null : [...c].sort(), campos, id);
    assert.equal(textoPaiPendente(id), texto, id);
  }
  // The hub took the save: nothing of it is kept.
  lembrarPendentes(arquivo.pendentes, arquivo.textosPendentes, arquivo.camposPendentes, arquivo.basesPendentes);
  assert.ok(levadasAoHub(levadas));
  assert.equal(pendente('n-p'), false);
  const depois = {};
  paraOArquivo(depois);
  assert.equal(depois.camposPendentes, undefined);
  assert.equal(depois.basesPendentes, undefined);
});

test('typed further while a save is on its way: once the hub takes it, the change left starts from what went', () => {
  const nota = { id: 'n-q', kind: 'note', x: 10, y: 20, w: 200, h: 100, color: '#fff', text: 'alpha beta gamma' };
  baseDaJanela('n-q', { ...nota }, 5);
  const foi = carimbar({ ...nota, x: 40, text: 'alpha gamma' }, 'nome-do-pai', 'alpha beta gamma');
  const levadas = paraOArquivo({ pages: [{ name: 'Casa', windows: [foi] }] });
  carimbar({ ...nota, x: 40, color: '#000', text: 'alpha gamma delta' }, 'outro', 'alpha gamma');
  assert.ok(levadasAoHub(levadas));
  assert.equal(pendente('n-q'), true);
  assert.deepEqual([...camposPendentesDe('n-q')].sort(), ['color', 'text']);
  assert.equal(textoPaiPendente('n-q'), 'alpha gamma');
  const arquivo = {};
  paraOArquivo(arquivo);
  assert.equal(arquivo.basesPendentes['n-q'], 'alpha gamma');
  assert.notEqual(arquivo.textosPendentes['n-q'], 'nome-do-pai');
});
