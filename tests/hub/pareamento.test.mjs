// Pairing at the local hub (servidor/worker/hub.js): who becomes a panel,
// whose line a device belongs to (its share, its closes, its relay bucket),
// what each token may revoke, as the hub answers and announces it.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { raiz, segredos, iniciarHub, pedir, ouvir, parearAparelho, semSegredosNoLog } from './comum.mjs';

const SEM_LIMITE = { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' };
const MIB = 1 << 20;

// A code asked by `por` (the owner when undefined) with `corpo`, then /pair
// with no token, writing `tipo`.
async function parearCom(hub, nome, { por, corpo = {}, tipo } = {}) {
  const r = await pedir(hub, '/pair-code', { metodo: 'POST', corpo, token: por });
  assert.equal(r.status, 200, `${nome}: /pair-code ${JSON.stringify(r.data)}`);
  segredos.add(r.data.code);
  const par = await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: r.data.code, nome, tipo }, token: null });
  assert.equal(par.status, 200, `${nome}: /pair ${JSON.stringify(par.data)}`);
  segredos.add(par.data.token);
  return par.data;
}

const frota = async (hub, token) => {
  const r = await pedir(hub, '/fleet', { token });
  assert.equal(r.status, 200);
  return new Map(r.data.rows.map((l) => [l.id, l]));
};

// The `painel` of the /delta and /cursor events each token in `tokens` (id -> token) causes.
async function painelNosEventos(hub, tokens) {
  const s = await ouvir(hub);
  try {
    const vistos = {};
    for (const [id, token] of Object.entries(tokens)) {
      const origem = 'painel?' + id;
      for (const caminho of ['/delta', '/cursor']) {
        const corpo = { page: 'P1', wid: 'w-1', x: 1, y: 2, origem, painel: true };
        assert.equal((await pedir(hub, caminho, { metodo: 'POST', corpo, token })).status, 200, `${caminho} ${id}`);
      }
      const [layout, cur] = await Promise.all(['layout', 'cur'].map((t) => s.esperar((e) => e.t === t && e.origem === origem)));
      assert.equal(layout.de, id);
      assert.equal(layout.painel, cur.painel, id);
      vistos[id] = layout.painel;
    }
    return vistos;
  } finally {
    s.fechar();
  }
}

describe('who is a panel', () => {
  it('is the owner\'s word given with the code: the kind the new token writes only narrows it; kept across a restart', async () => {
    let hub = await iniciarHub(path.join(raiz, 'quem-e-painel'), SEM_LIMITE);
    const painel = await parearCom(hub, 'painel', { tipo: 'painel-linux' });
    const telefone = await parearCom(hub, 'telefone', { tipo: 'telefone' });
    // name, who asks the code, its body, the kind written -> a panel
    const casos = [
      ['do-dono', undefined, {}, 'painel-linux', true],
      ['do-dono-sem-painel', undefined, { painel: false }, 'painel-linux', false],
      ['do-dono-telefone', undefined, {}, 'telefone', false],
      ['do-dono-painel-pedido', undefined, { painel: true }, 'telefone', false],
      ['do-painel', painel.token, {}, 'painel-linux', true],
      ['do-telefone', telefone.token, {}, 'painel-linux', false],
      ['do-telefone-pedindo', telefone.token, { painel: true }, 'painel-linux', false],
    ];
    const tokens = {};
    const esperado = { [painel.id]: true, [telefone.id]: false };
    for (const [nome, por, corpo, tipo, ehPainel] of casos) {
      const a = await parearCom(hub, nome, { por, corpo, tipo });
      tokens[a.id] = a.token;
      esperado[a.id] = ehPainel;
    }
    const comoEvento = Object.fromEntries(Object.entries(esperado).map(([id, p]) => [id, p ? true : undefined]));
    assert.deepEqual(await painelNosEventos(hub, { [painel.id]: painel.token, [telefone.id]: telefone.token, ...tokens }), comoEvento);
    const naFrota = async () => Object.fromEntries([...await frota(hub)].filter(([id]) => id !== 'local').map(([id, l]) => [id, l.painel]));
    assert.deepEqual(await naFrota(), esperado);

    // A word other than a boolean is refused.
    const r = await pedir(hub, '/pair-code', { metodo: 'POST', corpo: { painel: 'sim' } });
    assert.deepEqual([r.status, typeof r.data.err, r.data.code], [400, 'string', undefined]);

    await hub.parar();
    hub = await iniciarHub(hub.pasta, SEM_LIMITE);
    assert.deepEqual(await naFrota(), esperado);
    assert.deepEqual(await painelNosEventos(hub, tokens), Object.fromEntries(Object.keys(tokens).map((id) => [id, comoEvento[id]])));
    await hub.parar();
  });

  it('devices stored before the hub kept the word: a panel\'s kind paired by the owner or by a panel, up the whole chain', async () => {
    const pasta = path.join(raiz, 'paineis-antigos');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    // id, kind, pairer (none: the owner, as the oldest files) -> a panel
    const antigos = [
      ['painel-velho', 'painel-linux', 'local', true],
      ['painel-sem-dono', 'painel-linux', undefined, true],
      ['painel-do-painel', 'painel-linux', 'painel-velho', true],
      ['telefone-velho', 'telefone', 'local', false],
      ['do-telefone', 'painel-linux', 'telefone-velho', false],
      ['do-do-telefone', 'painel-linux', 'do-telefone', false],
      ['orfao', 'painel-linux', 'sumido', false],
      ['laco-a', 'painel-linux', 'laco-b', false],
      ['laco-b', 'painel-linux', 'laco-a', false],
    ].map(([id, tipo, dono, painel]) => ({ id, tipo, dono, painel, token: crypto.randomBytes(32).toString('hex') }));
    for (const a of antigos) segredos.add(a.token);
    fs.writeFileSync(path.join(pasta, 'aparelhos.json'), JSON.stringify(antigos.map(({ id, tipo, dono, token }) =>
      ({ id, nome: id, tipo, em: 1, dono, hash: crypto.createHash('sha256').update(token).digest('hex') }))));
    const hub = await iniciarHub(pasta, SEM_LIMITE);
    const esperado = Object.fromEntries(antigos.map((a) => [a.id, a.painel]));
    const linhas = await frota(hub);
    assert.deepEqual(Object.fromEntries(antigos.map((a) => [a.id, linhas.get(a.id).painel])), esperado);
    assert.deepEqual(await painelNosEventos(hub, Object.fromEntries(antigos.map((a) => [a.id, a.token]))),
      Object.fromEntries(antigos.map((a) => [a.id, a.painel ? true : undefined])));
    // The next write of the file keeps the word decided for each.
    await parearCom(hub, 'novo', { tipo: 'telefone' });
    const gravados = JSON.parse(fs.readFileSync(path.join(pasta, 'aparelhos.json'), 'utf8'));
    assert.deepEqual(Object.fromEntries(gravados.filter((a) => a.id !== 'novo').map((a) => [a.id, a.painel])), esperado);
    await hub.parar();
  });
});

describe('a device\'s line', () => {
  it('what a phone pairs with a panel\'s kind is the phone\'s: its windows fill the phone\'s share, its closes the phone\'s list, ' +
    'and revoking it frees nothing', async () => {
    let hub = await iniciarHub(path.join(raiz, 'linha-do-telefone'), SEM_LIMITE);
    const telefone = await parearCom(hub, 'telefone', { tipo: 'telefone' });
    const filho = await parearCom(hub, 'filho', { por: telefone.token, tipo: 'painel-linux' });
    const tablet = await parearCom(hub, 'tablet', { tipo: 'tablet' });
    // About half a MiB each: four fit in a device's 2 MiB, the fifth does not.
    const janela = (id) => ({ id, kind: 'note', x: 0, y: 0, w: 300, h: 200, text: 'x'.repeat(MIB / 2 - 200) });
    const somar = (id, token) => pedir(hub, '/win-add', { metodo: 'POST', corpo: { page: 'P1', window: janela(id) }, token });
    const status = [];
    for (const [id, token] of [['t1', telefone.token], ['f1', filho.token], ['t2', telefone.token], ['f2', filho.token]]) {
      status.push((await somar(id, token)).status);
    }
    assert.deepEqual(status, [200, 200, 200, 200]);
    for (const [id, token] of [['t3', telefone.token], ['f3', filho.token]]) {
      const r = await somar(id, token);
      assert.equal(r.status, 413, id);
      assert.match(r.data.err, /cota deste aparelho/, id);
    }
    // Another device's share is its own.
    assert.equal((await somar('a1', tablet.token)).status, 200);

    const fechar = (wid, token) => pedir(hub, '/win-op', { metodo: 'POST', corpo: { page: 'P1', wid, op: 'close' }, token });
    assert.equal((await fechar('w-do-filho', filho.token)).status, 200);
    assert.deepEqual((await pedir(hub, '/revogar', { metodo: 'POST', corpo: { id: filho.id }, token: telefone.token })).data,
      { ok: true, revogados: [filho.id] });
    assert.equal((await somar('t3', telefone.token)).status, 413, 'the share stays as full after the revocation');

    await hub.parar();
    hub = await iniciarHub(hub.pasta, SEM_LIMITE);
    const f = JSON.parse(fs.readFileSync(path.join(hub.pasta, 'fechados.json'), 'utf8'));
    assert.deepEqual([f.janelas, f.aparelhos?.[telefone.id]?.janelas], [[], ['w-do-filho']]);
    assert.equal((await somar('t3', telefone.token)).status, 413, 'and after a restart');
    await hub.parar();
  });

  it('a device a panel paired is a root of its own: a relay bucket of its own, which what it pairs shares; ' +
    'the panel\'s bound of 4 counts its whole line', async () => {
    const hub = await iniciarHub(path.join(raiz, 'linha-do-painel'), { LUMERIDE_HUB_RELAY_RATE: '0.001', LUMERIDE_HUB_RELAY_BURST: '12' });
    const painel = await parearCom(hub, 'painel', { tipo: 'painel-linux' });
    const telefone = await parearCom(hub, 'telefone', { por: painel.token, tipo: 'telefone' });
    const relogio = await parearCom(hub, 'relogio', { por: telefone.token, tipo: 'relogio' });
    const codigo = async (token) => {
      const r = await pedir(hub, '/pair-code', { metodo: 'POST', corpo: {}, token });
      if (r.data.code) segredos.add(r.data.code);
      return r.status;
    };
    // The panel's line holds the phone and the watch: two codes more, from
    // any of them, and the panel is at its bound; the phone at its own.
    assert.deepEqual([await codigo(telefone.token), await codigo(painel.token)], [200, 200]);
    assert.deepEqual([await codigo(painel.token), await codigo(telefone.token)], [403, 200]);

    const cursor = (token) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'x' }, token }).then((r) => r.status);
    let passaram = 0;
    while (await cursor(painel.token) === 200) assert.ok(++passaram <= 12, 'the panel never refused');
    // The panel's bucket is empty; the phone's line draws on its own.
    const linha = [];
    for (let i = 0; i < 20; i++) linha.push(await cursor(i % 2 ? relogio.token : telefone.token));
    const aceitos = linha.indexOf(429);
    assert.ok(aceitos > 1, JSON.stringify(linha));
    assert.deepEqual(linha.slice(aceitos), Array(20 - aceitos).fill(429));
    await hub.parar();
  });
});

describe('revoking', () => {
  it('each /fleet row says whether the asking token may revoke it, and /revogar does as it says', async () => {
    const hub = await iniciarHub(path.join(raiz, 'revogavel'), SEM_LIMITE);
    const tablet = await parearCom(hub, 'tablet', { tipo: 'tablet' });
    const painel = await parearCom(hub, 'painel', { tipo: 'painel-linux' });
    const telefone = await parearCom(hub, 'telefone', { tipo: 'telefone' });
    const relogio = await parearCom(hub, 'relogio', { por: telefone.token, tipo: 'relogio' });
    const fone = await parearCom(hub, 'fone', { por: relogio.token, tipo: 'fone' });
    const doPainel = await parearCom(hub, 'do-painel', { por: painel.token, tipo: 'telefone' });
    const todos = [tablet, painel, telefone, relogio, fone, doPainel];
    // who asks -> the ids it may revoke
    const casos = [
      ['the owner', undefined, todos.map((a) => a.id)],
      ['a phone', telefone.token, [telefone.id, relogio.id, fone.id]],
      ['what it paired', relogio.token, [relogio.id, fone.id]],
      ['a panel', painel.token, [painel.id, doPainel.id]],
      ['what a panel paired', doPainel.token, [doPainel.id]],
    ];
    for (const [nome, token, podem] of casos) {
      const linhas = await frota(hub, token);
      assert.deepEqual([...linhas.keys()].sort(), ['local', ...todos.map((a) => a.id)].sort(), nome);
      assert.deepEqual([linhas.get('local').tipo, linhas.get('local').revogavel], ['dono', false], nome);
      assert.deepEqual([...linhas.values()].filter((l) => l.revogavel).map((l) => l.id).sort(), podem.slice().sort(), nome);
      for (const l of linhas.values()) assert.deepEqual([typeof l.revogavel, typeof l.painel], ['boolean', 'boolean'], `${nome}: ${l.id}`);
      // What it may not revoke, it is refused.
      for (const a of todos.filter((x) => !podem.includes(x.id))) {
        const r = await pedir(hub, '/revogar', { metodo: 'POST', corpo: { id: a.id }, token });
        assert.equal(r.status, 403, `${nome}: ${a.id}`);
      }
    }
    for (const a of todos) assert.deepEqual((await pedir(hub, '/', { token: a.token })).data?.eu, a.id, 'still paired');
    await hub.parar();
  });
});

describe('log', () => {
  it('never holds a token or a pairing code', semSegredosNoLog);
});
