// Reports of this panel's changes to the hub (envios.js), on a fake bridge
// whose requests the test answers by hand, in any order: reports of one thing
// reach the hub one at a time and in the order made, the newest replacing
// one still waiting; those the hub did not get go again once, when it is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const pedidos = [];  // {body, responder(r)}
const linhas = [];
globalThis.window = { lumeride: { log: (t) => linhas.push(t), hubReq: ({ body }) => new Promise((responder) => pedidos.push({ body, responder })) } };
globalThis.document = { getElementById: () => null };
const { relatar, aoMudarConexao, pendentesNoHub } = await import('../../dist/app/sincronia/envios.js');

const vez = () => new Promise((r) => setTimeout(r, 0));
const ate = async (cond) => { for (let i = 0; i < 100 && !cond(); i++) await vez(); assert.ok(cond()); };

test('texts of one note typed quickly: one request at a time, in order, the newest waiting; other things go beside', async () => {
  pedidos.length = 0;
  let texto = 'um';
  const chegaram = [];
  const nota = () => relatar('nota:n1', '/note', () => ({ text: texto }), (b) => chegaram.push(b.text));
  nota();
  texto = 'um d'; nota();
  texto = 'um de'; nota();
  relatar('nota:n2', '/note', () => ({ text: 'outra' }));
  await ate(() => pedidos.length === 2);
  assert.deepEqual(pedidos.map((p) => p.body.text), ['um', 'outra']);
  // The first answered: only the newest text waiting goes, as it is now.
  texto = 'um de B';
  pedidos[0].responder({ code: 200 });
  await ate(() => pedidos.length === 3);
  assert.equal(pedidos[2].body.text, 'um de B');
  pedidos[2].responder({ code: 200 });
  pedidos[1].responder({ code: 200 });
  await ate(() => chegaram.length === 2);
  assert.deepEqual(chegaram, ['um', 'um de B']);
  await vez();
  assert.equal(pedidos.length, 3);
});

test('the hub away: one report per thing kept, sent again once when the stream opens, in order', async () => {
  pedidos.length = 0;
  let texto = 'a';
  const nota = () => relatar('nota:n3', '/note', (deNovo) => ({ text: texto, deNovo }));
  nota();
  texto = 'ab'; nota();
  await ate(() => pedidos.length === 1);
  pedidos[0].responder({ code: 0 });
  await ate(() => pedidos.length === 2);
  pedidos[1].responder({ code: 0 });
  await ate(() => pendentesNoHub() === 1);
  texto = 'abc';
  aoMudarConexao(true);
  await ate(() => pedidos.length === 3);
  assert.deepEqual(pedidos[2].body, { text: 'abc', deNovo: true });
  // Typing while it is on its way waits for it.
  texto = 'abcd'; nota();
  await vez();
  assert.equal(pedidos.length, 3);
  pedidos[2].responder({ code: 200 });
  await ate(() => pedidos.length === 4);
  assert.equal(pedidos[3].body.text, 'abcd');
  pedidos[3].responder({ code: 200 });
  await ate(() => pendentesNoHub() === 0);
});
