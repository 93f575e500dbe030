// The hub's notices without the page: cutting texts, a notice made into an
// item, the list of the 50 most recent, the bell's texts and the start-up rows.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  AVISO_CORES, corDoNivel, cortar, duracaoDoCartao, ehNovidade, guardar, itemDoAviso, linhasDoHub, quando, resumo,
  tituloDoSino,
} from '../../dist/app/servicos/regras_avisos.js';

const AGORA = 1_700_000_000_000;
const bemFormado = (s) => !/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(s);

describe('cutting texts', () => {
  for (const [nome, texto, max, esperado] of [
    ['short text unchanged', 'olá', 5, 'olá'],
    ['cut at the limit', 'abcdef', 4, 'abcd'],
    ['a pair across the limit goes whole', 'abc😀d', 4, 'abc'],
    ['a pair just inside stays', 'ab😀d', 4, 'ab😀'],
    ['a lone first half is replaced', 'a\ud83dz', 5, 'a\ufffdz'],
    ['a lone second half is replaced', 'a\ude00z', 5, 'a\ufffdz'],
    ['null and undefined are empty', undefined, 5, ''],
    ['numbers as text', 12345678, 4, '1234'],
  ]) {
    it(nome, () => {
      const r = cortar(texto, max);
      assert.equal(r, esperado);
      assert.ok(bemFormado(r));
    });
  }
  it('every cut of a text of emoji is whole characters', () => {
    const s = '😀a'.repeat(100);
    for (let max = 0; max < 300; max++) {
      const r = cortar(s, max);
      assert.ok(r.length <= max && bemFormado(r) && s.startsWith(r), String(max));
    }
  });
});

describe('a notice made into an item', () => {
  it('a full notice keeps its fields; not an object gives nothing', () => {
    assert.deepEqual(
      itemDoAviso({ id: 7, t: '1500', titulo: 'T', texto: 'x', nivel: 'erro', pedido: 'p-1', abrir: 'visor' }, AGORA, false),
      { id: '7', t: 1500, titulo: 'T', texto: 'x', nivel: 'erro', pedido: 'p-1', abrir: 'visor', lida: false });
    for (const v of [null, undefined, 'texto', 3, [{ id: 'a' }]]) assert.equal(itemDoAviso(v, AGORA, false), null);
  });

  it('defaults and limits', () => {
    const i = itemDoAviso({ titulo: '', nivel: 'constructor', pedido: 5 }, AGORA, true);
    assert.deepEqual([i.t, i.titulo, i.texto, i.nivel, i.pedido, i.abrir, i.lida],
      [AGORA, 'Lumeride', '', 'info', null, null, true]);
    const longo = itemDoAviso({ id: 'i'.repeat(200), titulo: 't'.repeat(200), texto: 'x'.repeat(500), pedido: 'p'.repeat(200) }, AGORA);
    assert.deepEqual([longo.id.length, longo.titulo.length, longo.texto.length, longo.pedido.length], [120, 120, 400, 120]);
    // 119 units and an emoji: the emoji does not fit and is not split.
    const par = itemDoAviso({ id: 'i'.repeat(119) + '😀', titulo: 't'.repeat(119) + '😀', texto: 'x'.repeat(399) + '😀' }, AGORA);
    assert.deepEqual([par.id, par.titulo, par.texto], ['i'.repeat(119), 't'.repeat(119), 'x'.repeat(399)]);
  });

  it('the time: 0, not a number or no date at all take the current time', () => {
    for (const [t, esperado] of [[0, AGORA], ['x', AGORA], [undefined, AGORA], [null, AGORA], [Infinity, AGORA],
      ['1e3', 1000], [-5, -5], [AGORA + 1, AGORA + 1]]) {
      assert.equal(itemDoAviso({ id: 'a', t }, AGORA).t, esperado, String(t));
    }
  });

  it('only a lower-case name of 2 to 31 characters is something to open', () => {
    for (const [abrir, esperado] of [
      ['visor', 'visor'], ['a1', 'a1'], ['app-2', 'app-2'], ['a'.repeat(31), 'a'.repeat(31)],
      ['v', null], ['Visor', null], ['vIsor', null], ['1abc', null], ['-ab', null], ['a'.repeat(32), null],
      ['ab_c', null], ['ab c', null], ['ab\n', null], [42, null],
    ]) {
      assert.equal(itemDoAviso({ id: 'a', abrir }, AGORA).abrir, esperado, JSON.stringify(abrir));
    }
  });

  it('every level has its colour; an unknown one is info and blue', () => {
    for (const [nivel, cor] of Object.entries(AVISO_CORES)) {
      assert.equal(itemDoAviso({ nivel }, AGORA).nivel, nivel);
      assert.equal(corDoNivel(nivel), cor);
    }
    for (const nivel of ['urgente', 'toString', '__proto__', undefined]) {
      assert.equal(itemDoAviso({ nivel }, AGORA).nivel, 'info');
      assert.equal(corDoNivel(nivel), '#1e6dff');
    }
  });

  it('notices without an id, even in the same millisecond, get ids of their own', () => {
    const a = itemDoAviso({ titulo: 'a' }, AGORA);
    const b = itemDoAviso({ titulo: 'b', id: '' }, AGORA);
    assert.notEqual(a.id, b.id);
    assert.ok(a.id.startsWith('local-' + AGORA) && b.id.startsWith('local-' + AGORA));
  });
});

describe('the list of the 50 most recent', () => {
  const item = (id, t) => itemDoAviso({ id, t }, AGORA);

  it('newest first; an id already there is not added again', () => {
    const lista = [];
    const ids = new Set();
    assert.equal(guardar(lista, ids, item('a', 10)), true);
    assert.equal(guardar(lista, ids, item('b', 30)), true);
    assert.equal(guardar(lista, ids, item('c', 20)), true);
    assert.equal(guardar(lista, ids, item('a', 40)), false);
    assert.deepEqual(lista.map((i) => [i.id, i.t]), [['b', 30], ['c', 20], ['a', 10]]);
  });

  it('the 51st drops the oldest by time, not the first received, and forgets its id', () => {
    const lista = [];
    const ids = new Set();
    // received newest first: the first received is the newest
    for (let k = 50; k >= 1; k--) guardar(lista, ids, item('n' + k, 1000 + k));
    assert.equal(lista.length, 50);
    assert.equal(guardar(lista, ids, item('novo', 5000)), true);
    assert.equal(lista.length, 50);
    assert.equal(lista[0].id, 'novo');
    assert.ok(!ids.has('n1') && ids.has('n50'));
    assert.equal(ids.size, 50);
    // Older than all kept: taken, then dropped at once; its id may come again.
    assert.equal(guardar(lista, ids, item('velho', 1)), true);
    assert.ok(!lista.some((i) => i.id === 'velho') && !ids.has('velho'));
    assert.equal(guardar(lista, ids, item('velho', 1)), true);
  });
});

describe('texts and times', () => {
  it('the bell and the summary', () => {
    assert.equal(tituloDoSino(0), 'Notificações');
    assert.equal(tituloDoSino(3), 'Notificações (3 não lidas)');
    assert.equal(resumo(3, 12), '3 não lidas · 12 recentes');
    assert.equal(resumo(0, 0), '0 não lidas · 0 recentes');
  });

  it('how long a card stays', () => {
    for (const [nivel, ms] of [['autorizar', 90000], ['atualizar', 90000], ['pendente', 30000], ['pronto', 12000],
      ['erro', 12000], ['info', 12000]]) {
      assert.equal(duracaoDoCartao(nivel), ms, nivel);
    }
  });

  it('a row time: ISO form, or empty for no valid date', () => {
    assert.equal(quando(0).iso, '1970-01-01T00:00:00.000Z');
    assert.match(quando(AGORA).texto, /^\d{2}\/\d{2}\/\d{4}/);
    assert.deepEqual(quando(9e15), { iso: '', texto: '' });
  });
});

describe("the hub's list at start", () => {
  it('only a 200 with a list of rows; at most 50, oldest first', () => {
    for (const r of [null, { code: 500, data: { rows: [] } }, { code: 200, data: {} }, { code: 200, data: { rows: {} } },
      { code: 200 }]) {
      assert.equal(linhasDoHub(r), null, JSON.stringify(r));
    }
    const rows = Array.from({ length: 60 }, (_, k) => ({ id: 'r' + k }));
    const l = linhasDoHub({ code: 200, data: { rows } });
    assert.equal(l.length, 50);
    assert.deepEqual([l[0].id, l[49].id], ['r49', 'r0']);
    assert.equal(rows[0].id, 'r0');
  });

  it('news is a row later than the start', () => {
    assert.deepEqual([{ t: 101 }, { t: 100 }, { t: '200' }, {}, null].map((l) => ehNovidade(l, 100)),
      [true, false, true, false, false]);
  });
});
