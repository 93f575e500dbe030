// The put-off call that the save and the load budget's pump share: the
// user's requests put it off as they come; an outsider's (asked within
// `deFora`) never do.
import assert from 'node:assert/strict';
import { describe, it, mock } from 'node:test';
import { adiador } from '../../dist/app/nucleo/adiar.js';
import { deFora, tarefaDeFora, vemDeFora } from '../../dist/app/nucleo/quem.js';

describe('adiador', () => {
  // [requests as [at ms, from outside], when the call ran]
  const CASOS = [
    ['one request', [[0, false]], [300]],
    ['the user\'s requests put it off', [[0, false], [200, false], [400, false]], [700]],
    // a flood from outside does not: the call runs every 300 ms while it lasts
    ['a flood from outside does not', [[0, false], ...Array.from({ length: 20 }, (_, i) => [50 * (i + 1), true])],
      [300, 600, 900, 1200]],
    ['an outside request with none waiting waits its time', [[0, true], [100, false]], [400]],
  ];
  for (const [nome, pedidos, esperado] of CASOS) {
    it(nome, () => {
      mock.timers.enable({ apis: ['setTimeout'] });
      try {
        const rodou = [];
        let agora = 0;
        const pedir = adiador(() => rodou.push(agora));
        const fim = Math.max(...pedidos.map(([t]) => t)) + 1000;
        for (; agora <= fim; agora += 50) {
          for (const [t, fora] of pedidos) if (t === agora) (fora ? deFora(() => pedir(300)) : pedir(300));
          mock.timers.tick(50);
        }
        // tick runs what is due at the end of each step
        assert.deepEqual(rodou.map((t) => t + 50), esperado);
      } finally {
        mock.timers.reset();
      }
    });
  }
  it('cancelled, it does not run', () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      let n = 0;
      const pedir = adiador(() => n++);
      pedir(300);
      pedir.cancelar();
      mock.timers.tick(1000);
      assert.equal(n, 0);
    } finally {
      mock.timers.reset();
    }
  });
  it('runs on behalf of whoever asked last: an outsider, until the user asks', () => {
    mock.timers.enable({ apis: ['setTimeout'] });
    try {
      const quem = [];
      const pedir = adiador(() => quem.push(vemDeFora() ? 'fora' : 'usuario'));
      // [requests in order (true: an outsider's), who the call ran for]
      const CASOS = [[[true], 'fora'], [[true, false], 'usuario'], [[false, true], 'usuario'], [[false], 'usuario']];
      for (const [pedidos, esperado] of CASOS) {
        quem.length = 0;
        for (const fora of pedidos) (fora ? deFora(() => pedir(300)) : pedir(300));
        mock.timers.tick(300);
        assert.deepEqual(quem, [esperado], JSON.stringify(pedidos));
      }
    } finally {
      mock.timers.reset();
    }
  });
});

// An outsider's work that waits: every step after a wait is still the
// outsider's; an error waited for is thrown where it was waited for.
describe('tarefaDeFora', () => {
  it('keeps the outsider across waits, hands back values and errors', async () => {
    const vistos = [];
    const sub = function* () {
      vistos.push(vemDeFora());
      yield new Promise((r) => setTimeout(r, 1));
      vistos.push(vemDeFora());
      return 'sub';
    };
    const r = await tarefaDeFora(function* (a) {
      const v = yield Promise.resolve(a + 1);
      vistos.push(vemDeFora());
      let erro = null;
      try {
        yield Promise.reject(new Error('falhou'));
      } catch (e) {
        erro = e.message;
      }
      return [v, erro, yield* sub()];
    }, 1);
    assert.deepEqual(r, [2, 'falhou', 'sub']);
    assert.deepEqual(vistos, [true, true, true]);
    assert.equal(vemDeFora(), false);
    await assert.rejects(tarefaDeFora(function* () { yield 0; throw new Error('x'); }), /x/);
  });
});
