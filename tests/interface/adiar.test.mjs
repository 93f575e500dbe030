// The put-off call that the save and the load budget's pump share: the
// user's requests put it off as they come; an outsider's (asked within
// `deFora`) never do.
import assert from 'node:assert/strict';
import { describe, it, mock } from 'node:test';
import { adiador } from '../../dist/app/nucleo/adiar.js';
import { deFora } from '../../dist/app/nucleo/quem.js';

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
});
