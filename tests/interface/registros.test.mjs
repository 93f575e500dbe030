// What a record from another device keeps (app/sincronia/registros.js),
// imported as it is: the members of the panel's own records, each bounded,
// and the other device's own members, as they came, within a bound for all.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { TOLERANCIA_CARIMBO_MS } from '../../dist/app/sincronia/fundir.js';
import { inspect } from 'node:util';
import {
  MAX_ABAS, MAX_ALHEIOS, MAX_BOOT, MAX_JANELAS, MAX_TITULO, MAX_URL, MAX_VIEWPORTS, bytesDoTexto, janelaDeFora,
  layoutDeFora, nomeDeViewport, urlDeOperacao,
} from '../../dist/app/sincronia/registros.js';
import { MAX_TEXTO } from '../../dist/app/notas/tinta.js';

const fmt = (v) => inspect(v, { breakLength: Infinity, maxStringLength: 40 });
const GRANDE = 'x'.repeat(900 * 1024);
const URL_LONGA = 'https://h/' + 'a'.repeat(MAX_URL);

describe('janelaDeFora: the window record kept', () => {
  const CASOS = [
    // a site window as this panel saves it stays as it is
    [{ id: 'w-1', x: 1.5, y: -2, w: 660, h: 430, t: 'Vídeos', u: 'https://v/', s: 'comum', splash: true, boot: null,
      tabs: [{ t: 'a', u: 'https://a/', f: 'https://a/f.ico', c: '#123' }], cur: 0 },
    { id: 'w-1', x: 1.5, y: -2, w: 660, h: 430, t: 'Vídeos', u: 'https://v/', s: 'comum', splash: true, boot: null,
      tabs: [{ t: 'a', u: 'https://a/', f: 'https://a/f.ico', c: '#123' }], cur: 0 }],
    // an app window with its boot record, and a module window
    [{ id: 'w-2', app: 'tarefas', boot: { app: 'tarefas', porta: 5000 }, bootDe: 'tablet', sessao: 's1', term: true },
      { id: 'w-2', app: 'tarefas', boot: { app: 'tarefas', porta: 5000 }, bootDe: 'tablet', sessao: 's1', term: true }],
    [{ module: 'Clock', type: 'relogio', tipo: 'x', widget: 'w', modulo: 'm' },
      { module: 'Clock', type: 'relogio', tipo: 'x', widget: 'w', modulo: 'm' }],
    // a note keeps its text, colour and ink
    [{ kind: 'note', id: 'n-1', text: 'oi', color: '#fde68a', ink: [{ c: '#000', w: 2, p: [1, 2, 3.4, 4] }] },
      { kind: 'note', id: 'n-1', text: 'oi', color: '#fde68a', ink: [{ c: '#000', w: 2, p: [1, 2, 3, 4] }] }],
    // note members on a window that is no note go: they are the panel's, not the device's own
    [{ text: 'oi', ink: [{ p: [1, 2] }], color: 'red' }, {}],
    // an address past the bound is dropped, not cut; the title is cut
    [{ u: URL_LONGA, t: 'T'.repeat(MAX_TITULO + 5) }, { t: 'T'.repeat(MAX_TITULO) }],
    // the splash's logo, as an address: kept within the bound, dropped past it
    [{ splash: true, logo: 'https://a/logo.png' }, { splash: true, logo: 'https://a/logo.png' }],
    [{ logo: URL_LONGA }, {}],
    // ids and names are kept whole or not at all; numbers as text
    [{ id: 'w'.repeat(200), app: 'a'.repeat(200), s: 7 }, { s: '7' }],
    [{ id: 12 }, { id: '12' }],
    // wrong types go
    [{ x: '1', w: Infinity, splash: 'sim', boot: 'rm -rf', bootDe: 3, cur: 0 }, {}],
    // places and sizes within the world; a change stamp only when it could be one
    [{ x: 1e300, y: -5e6, w: 1e7, h: 0.5, m: 5 }, { x: 1e6, y: -1e6, w: 20000, h: 40, m: 5 }],
    [{ w: 0, h: -3 }, {}],
    [{ m: -1 }, {}],
    // a boot record past its bound goes; the device's name is cut as a question shows it
    [{ boot: { a: 'b'.repeat(MAX_BOOT) }, bootDe: 'd'.repeat(100) }, { bootDe: 'd'.repeat(40) }],
  ];
  for (const [dado, esperado] of CASOS) {
    it(fmt(dado), () => assert.deepEqual(janelaDeFora(dado), esperado));
  }

  it('a change stamp ahead of the clock is taken as a few minutes ahead at most, not as days; one minutes ahead (another clock) as it is', () => {
    const antes = Date.now();
    const { m } = janelaDeFora({ m: Date.now() + 2 * 86400000 });
    assert.ok(m >= antes + TOLERANCIA_CARIMBO_MS && m <= Date.now() + TOLERANCIA_CARIMBO_MS, String(m));
    const minutos = Date.now() + 2 * 60000;
    assert.equal(janelaDeFora({ m: minutos }).m, minutos);
  });

  it('tabs: at most MAX_ABAS, each {t, u, f, c} as text; favicons by the page rule; cur within them', () => {
    const tabs = Array.from({ length: MAX_ABAS + 10 }, (_, i) => ({ t: 'a' + i, u: 'https://a/' + i, extra: GRANDE }));
    tabs[0] = { t: 3, u: URL_LONGA, f: 'data:image/png;base64,AAAA', c: GRANDE };
    tabs[1] = { icon: 'https://a/i.png', themeColor: '#fff' };
    tabs[2] = { f: 'file:///etc/passwd' };
    tabs[3] = { f: 'https://a/' + 'f'.repeat(MAX_URL) };
    tabs[4] = null;
    const r = janelaDeFora({ tabs, cur: 500 });
    assert.equal(r.tabs.length, MAX_ABAS);
    assert.equal(r.cur, MAX_ABAS - 1);
    assert.deepEqual(r.tabs.slice(0, 6), [
      { t: '', u: '', f: '', c: 'x'.repeat(64) },
      { t: '', u: '', f: 'https://a/i.png', c: '#fff' },
      { t: '', u: '', f: '', c: '' },
      { t: '', u: '', f: '', c: '' },
      { t: '', u: '', f: '', c: '' },
      { t: 'a5', u: 'https://a/5', f: '', c: '' },
    ]);
  });

  it('a note: text at the note bound, ink by the ink rules', () => {
    const r = janelaDeFora({ kind: 'note', text: 'y'.repeat(MAX_TEXTO + 10), color: 'c'.repeat(100),
      ink: Array.from({ length: 5000 }, () => ({ p: [1, 2, 3, 4] })) });
    assert.equal(r.text.length, MAX_TEXTO);
    assert.equal(r.color.length, 64);
    assert.ok(r.ink.length < 5000);
  });

  it('no object, no record', () => {
    for (const v of [null, undefined, 'x', [1], 3]) assert.equal(janelaDeFora(v), null);
  });
});

describe('janelaDeFora: members the panel does not read', () => {
  // `k` with a text value of n bytes costs, alone, {"k":"..."}: n + 8 bytes.
  const justo = MAX_ALHEIOS - 8;
  const CASOS = [
    // kept as they came, whatever their shape
    [{ id: 'w', u: 'https://a/', corDoTel: '#abc', pos: { a: [1, 2, { b: null }] }, n: 0, f: false, z: null },
      { id: 'w', u: 'https://a/', corDoTel: '#abc', pos: { a: [1, 2, { b: null }] }, n: 0, f: false, z: null }, []],
    // the bound is in bytes of JSON for all of them: up to it exactly, kept
    [{ id: 'w', k: 'x'.repeat(justo) }, { id: 'w', k: 'x'.repeat(justo) }, []],
    [{ id: 'w', k: 'é'.repeat(justo / 2) }, { id: 'w', k: 'é'.repeat(justo / 2) }, []],
    [{ id: 'w', k: 'x'.repeat(justo + 1) }, { id: 'w' }, ['k']],
    [{ id: 'w', k: 'é'.repeat(justo / 2 + 1) }, { id: 'w' }, ['k']],
    // past it, only what does not fit goes: the small ones before and after stay
    [{ id: 'w', a: 1, grande: GRANDE, b: 'dois' }, { id: 'w', a: 1, b: 'dois' }, ['grande']],
    [{ a: 'x'.repeat(3000), b: 'y'.repeat(3000), c: 3 }, { a: 'x'.repeat(3000), c: 3 }, ['b']],
    // the panel's own members keep their bounds, and never pass as another's
    [{ id: 'w', x: '1', text: 'nota?', kind: { note: 1 }, tabs: 'x', meu: 'sim' }, { id: 'w', meu: 'sim' }, []],
    // a name an object answers to is never copied onto the record
    [JSON.parse('{"id":"w","__proto__":{"kind":"note","text":"t"},"constructor":{"a":1},"toString":"x","ok":1}'),
      { id: 'w', ok: 1 }, ['__proto__', 'constructor', 'toString']],
    // members only inherited (a copy made with Object.assign takes "__proto__" as its prototype) are none
    [Object.assign({}, JSON.parse('{"id":"w","__proto__":{"kind":"note","text":"t","meu":1}}')), { id: 'w' }, []],
  ];
  for (const [dado, esperado, descartados] of CASOS) {
    it(fmt(dado), () => {
      const avisos = [];
      const r = janelaDeFora(dado, (t) => avisos.push(t));
      assert.deepEqual(r, esperado);
      assert.equal(Object.getPrototypeOf(r), Object.prototype);
      assert.equal(r.kind, esperado.kind);
      // one line for the record, naming what went
      assert.equal(avisos.length, descartados.length > 0 ? 1 : 0);
      for (const k of descartados) assert.ok(avisos[0].includes(JSON.stringify(k)), avisos[0]);
    });
  }

  it('a record of many members past the bound: one line, and the record stays within it', () => {
    const dado = { id: 'w' };
    for (let i = 0; i < 1000; i++) dado['k' + i] = 'x'.repeat(100);
    const avisos = [];
    const r = janelaDeFora(dado, (t) => avisos.push(t));
    assert.equal(avisos.length, 1);
    assert.ok(bytesDoTexto(JSON.stringify(r)) <= MAX_ALHEIOS + 20);
    assert.ok(Object.keys(r).length > 30);
  });

  it('what is kept is a copy: the record a device sent does not change it', () => {
    const dado = { id: 'w', pos: { a: [1] } };
    const r = janelaDeFora(dado);
    dado.pos.a.push(2);
    assert.deepEqual(r.pos, { a: [1] });
  });
});

describe('layoutDeFora: an adopted layout', () => {
  it('bounds the counts of viewports and windows, and keeps each window as janelaDeFora does', () => {
    const vps = Array.from({ length: MAX_VIEWPORTS + 3 }, (_, i) => ({ name: 'V' + i, cam: { x: 0, y: 0 }, windows: [] }));
    vps[0].windows = Array.from({ length: MAX_JANELAS + 2 }, (_, i) => ({ id: 'w' + i, extra: GRANDE, proprio: i }));
    layoutDeFora(vps);
    assert.equal(vps.length, MAX_VIEWPORTS);
    assert.equal(vps[0].windows.length, MAX_JANELAS);
    assert.deepEqual(vps[0].windows[7], { id: 'w7', proprio: 7 });
    assert.ok(bytesDoTexto(JSON.stringify(vps)) < 1024 * 1024);
  });

  // Names as given, the index of the one to show; the names kept, the index after.
  const LONGO = 'n'.repeat(100);
  const NOMES = [
    // two names that share their first 100 characters: both refused, not made one
    [['A', LONGO + 'x', LONGO + 'y', 'B'], 0, ['A', 'B'], 0],
    [['A', LONGO + 'x', LONGO + 'y', 'B'], 3, ['A', 'B'], 1],
    // the one to show refused: the next kept is shown
    [['A', LONGO + 'x', 'B'], 1, ['A', 'B'], 1],
    [['A', LONGO + 'x'], 1, ['A'], 0],
    [['', LONGO, 'C'], 2, [LONGO, 'C'], 1],
    [[LONGO + 'x', 5], 0, [], 0],
  ];
  for (const [nomes, inicio, ficam, depois] of NOMES) {
    it('viewports ' + fmt(nomes.map((n) => (typeof n === 'string' ? n.length : n))) + ', showing ' + inicio, () => {
      const vps = nomes.map((name) => ({ name, cam: { x: 0, y: 0 }, windows: [{ id: 'w-' + name }] }));
      const avisos = [];
      assert.equal(layoutDeFora(vps, inicio, (t) => avisos.push(t)), depois);
      assert.deepEqual(vps.map((v) => v.name), ficam);
      assert.deepEqual(vps.map((v) => v.windows[0].id), ficam.map((n) => 'w-' + n));
      assert.equal(avisos.length, ficam.length < nomes.length ? 1 : 0);
    });
  }
});

describe('names, operation addresses, sizes', () => {
  const NOMES = [['V1', true], ['', false], ['v'.repeat(100), true], ['v'.repeat(101), false], [3, false], [null, false]];
  for (const [v, ok] of NOMES) it('viewport name ' + fmt(v), () => assert.equal(nomeDeViewport(v), ok));
  const URLS = [[undefined, true], [null, true], ['https://a/', true], [URL_LONGA, false], [{}, false]];
  for (const [v, ok] of URLS) it('operation address ' + fmt(v), () => assert.equal(urlDeOperacao(v), ok));
  const TEXTOS = [['', 0], ['abc', 3], ['é', 2], ['€', 3], ['😀', 4], ['a😀é', 7]];
  for (const [s, n] of TEXTOS) it('bytes of ' + fmt(s), () => assert.equal(bytesDoTexto(s), n));
  it('bytes: as the encoder counts them', () => {
    const s = JSON.stringify({ a: 'ação 😀 €'.repeat(1000) });
    assert.equal(bytesDoTexto(s), new TextEncoder().encode(s).length);
  });
});
