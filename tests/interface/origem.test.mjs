// Which windows of a layout adopted from the hub must ask before their
// start-up commands run (app/partida/origem.js), imported as it is.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { marcarBootsDeFora, nomeDoAparelho, perguntaDeLigar } from '../../dist/app/partida/origem.js';

const BOOT = { app: 'web', port: 8080, start: 'npm start', target: { kind: 'local' }, repo: null };
const janela = (id, extra) => Object.assign({ id, u: 'http://localhost:8080' }, extra);
const vp = (...windows) => [{ name: 'P1', windows }];

describe('marcarBootsDeFora', () => {
  // name, saved windows, adopted window, bootDe after (undefined: runs unasked)
  const CASOS = [
    ['as this panel saved it, keys in another order', [janela('a', { boot: BOOT })],
      janela('a', { boot: { repo: null, target: { kind: 'local' }, start: 'npm start', port: 8080, app: 'web' } }), undefined],
    ['another app under the same id', [janela('a', { boot: BOOT })], janela('a', { boot: { ...BOOT, app: 'outro' } }), 'tablet'],
    ['the same record under another id', [janela('a', { boot: BOOT })], janela('b', { boot: BOOT }), 'tablet'],
    ['a window this panel never had', [], janela('a', { boot: BOOT }), 'tablet'],
    ['saved here still waiting for a yes', [janela('a', { boot: BOOT, bootDe: 'fone' })], janela('a', { boot: BOOT }), 'tablet'],
    ['a name the record brings is kept, cut', [], janela('a', { boot: BOOT, bootDe: 'x'.repeat(50) }), 'x'.repeat(40)],
    ['no boot record: nothing to ask, a stray mark goes', [], janela('a', { bootDe: 'fone' }), undefined],
  ];
  for (const [nome, salvas, adotada, esperado] of CASOS) {
    it(nome, () => {
      const adotadas = vp(adotada);
      const n = marcarBootsDeFora(adotadas, vp(...salvas), 'tablet');
      assert.equal(adotadas[0].windows[0].bootDe, esperado);
      assert.equal(n, esperado === undefined ? 0 : 1);
    });
  }

  it('looks through every viewport and skips what is no window', () => {
    const adotadas = [{ name: 'A', windows: [null, janela('a', { boot: BOOT })] }, { name: 'B', windows: [janela('b', { boot: BOOT })] }, {}];
    const salvas = [{ name: 'Z', windows: [janela('b', { boot: BOOT })] }, null];
    assert.equal(marcarBootsDeFora(adotadas, salvas, 'hub'), 1);
    assert.deepEqual(adotadas.map((v) => (v.windows || []).filter(Boolean).map((w) => w.bootDe)), [['hub'], [undefined], []]);
  });
});

describe('the question', () => {
  it('names the device as it names itself, cut to 40 characters, and the app', () => {
    assert.equal(perguntaDeLigar('meu 📱 ' + 'a'.repeat(60), 'Web'),
      'Um aparelho remoto (diz ser "meu 📱 ' + 'a'.repeat(34) + '") quer ligar "Web" neste computador. Ligar?');
    assert.equal(nomeDoAparelho(undefined), '?');
    assert.equal(nomeDoAparelho(7), '7');
  });
});
