// What this panel closed is kept apart from what other devices close: a
// re-read leaves the user's closes out however many ids the others close.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const { fechadaAqui, lembrarSoAqui, marcarMorta, paraOArquivo, reviver } = await import('../../dist/app/sincronia/replica.js');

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
