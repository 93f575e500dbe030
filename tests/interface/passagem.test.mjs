// When other devices' passing marks fade and go (app/sincronia/passagem.js),
// imported as it is: 3000 ms visible after the last event of a key, then
// 400 ms fading, then gone.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Passagem } from '../../dist/app/sincronia/passagem.js';

const nada = { apagar: [], remover: [] };

describe('Passagem', () => {
  const CASOS = [
    // name, steps: ['tocar', key, t] or ['vencer', t, what is due] or ['proximo', deadline]
    ['visible for the whole time, then fading, then gone', [
      ['tocar', 'a', 0], ['proximo', 3000],
      ['vencer', 2999, nada], ['vencer', 3000, { apagar: ['a'], remover: [] }], ['proximo', 3400],
      ['vencer', 3399, nada], ['vencer', 3400, { apagar: [], remover: ['a'] }], ['proximo', null],
    ]],
    ['each event starts the time again', [
      ['tocar', 'a', 0], ['tocar', 'a', 2000], ['vencer', 4999, nada], ['vencer', 5000, { apagar: ['a'], remover: [] }],
    ]],
    ['an event while fading brings it back for the whole time', [
      ['tocar', 'a', 0], ['vencer', 3000, { apagar: ['a'], remover: [] }], ['tocar', 'a', 3200],
      ['vencer', 3400, nada], ['vencer', 6199, nada], ['vencer', 6200, { apagar: ['a'], remover: [] }],
    ]],
    ['a sweep late past the fading takes it away without fading it', [
      ['tocar', 'a', 0], ['vencer', 10000, { apagar: [], remover: ['a'] }],
    ]],
    ['only what is due, in the order of the deadlines, whatever the order of the first events', [
      ['tocar', 'a', 0], ['tocar', 'b', 100], ['tocar', 'c', 200], ['tocar', 'a', 300],
      ['proximo', 3100], ['vencer', 3250, { apagar: ['b', 'c'], remover: [] }], ['proximo', 3300],
      ['vencer', 3600, { apagar: ['a'], remover: ['b', 'c'] }], ['vencer', 3700, { apagar: [], remover: ['a'] }],
    ]],
  ];
  for (const [nome, passos] of CASOS) {
    it(nome, () => {
      const p = new Passagem(3000, 400);
      for (const [op, a, b] of passos) {
        if (op === 'tocar') p.tocar(a, b);
        else if (op === 'vencer') assert.deepEqual(p.vencer(a), b, `vencer(${a})`);
        else assert.equal(p.proximo(), a, 'proximo');
      }
    });
  }

  it('bounded: past the bound, those fading go first, then those silent the longest', () => {
    const p = new Passagem(3000, 400);
    for (const [chave, t] of [['a', 0], ['b', 100], ['c', 200], ['d', 3050], ['b', 3100]]) p.tocar(chave, t);
    p.vencer(3050);   // a fades; b was touched again, c and d show
    assert.deepEqual(p.limitar(4), []);
    assert.deepEqual(p.limitar(2), ['a', 'c']);
    assert.deepEqual([p.tem('b'), p.tem('d'), p.tamanho], [true, true, 2]);
    assert.deepEqual(p.limitar(0), ['d', 'b']);
    assert.equal(p.proximo(), null);
  });

  it('devices that fell silent leave nothing behind', () => {
    const p = new Passagem(3000, 400);
    for (let i = 0; i < 5000; i++) p.tocar('aparelho-' + i, i);
    p.tocar('ativo', 7000);
    assert.equal(p.tamanho, 5001);
    const { remover } = p.vencer(8400);
    assert.equal(remover.length, 5000);
    assert.equal(p.tamanho, 1);
    assert.ok(p.tem('ativo') && !p.tem('aparelho-0'));
  });
});
