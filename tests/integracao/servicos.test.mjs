// The desktop services in the running program, on the private session bus of
// ferramentas/com_cofre.sh (an unlocked keyring) with a notification server of
// the tests' own: the clipboard history with its file decrypted here, and
// desktop notifications with their clicks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';
import { Notificacoes } from './notificacoes.mjs';
import { ate, Programa, iniciarXvfb } from './programa.mjs';

const BARRAMENTO = process.env.DBUS_SESSION_BUS_ADDRESS;

let x, p, avisos;
before(async () => {
  assert.ok(BARRAMENTO, 'run under ferramentas/com_cofre.sh');
  x = await iniciarXvfb();
  avisos = await new Notificacoes().iniciar('actions,body');
  p = await new Programa({ display: x.display, env: { DBUS_SESSION_BUS_ADDRESS: BARRAMENTO } }).iniciar();
});
after(async () => {
  await p?.encerrar();
  await avisos?.parar();
  x?.parar();
});

const valor = async (cmd, args) => {
  const r = await p.chamar(cmd, args);
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.valor;
};

describe('historico do clipboard', () => {
  test('grava o que e copiado, cifrado com a chave do cofre', async () => {
    await ate(async () => (await valor('clipboard_info')).available);
    assert.deepEqual(await valor('clipboard_info'), { available: true, backend: 'secret-service' });

    assert.equal(await valor('clipboard_escrever', { texto: 'olá <um>' }), true);
    const [um] = await ate(async () => {
      const l = await valor('clipboard_listar');
      return l.length === 1 && l;
    });
    assert.equal(um.text, 'olá <um>');
    assert.match(um.id, /^[0-9a-f]+-[0-9a-f]+$/);

    // The file, decrypted here with the key from the keyring.
    const chave = Buffer.from(
      execFileSync('secret-tool', ['lookup', 'service', 'org.halvex.lumeride', 'user', 'historico-clipboard'], {
        encoding: 'utf8',
      }).trim(),
      'base64'
    );
    assert.equal(chave.length, 32);
    const arquivo = path.join(p.dados, 'historico-clipboard.json');
    assert.equal(fs.statSync(arquivo).mode & 0o777, 0o600);
    const { version, encryption, entries } = JSON.parse(fs.readFileSync(arquivo, 'utf8'));
    assert.deepEqual([version, encryption, entries.length], [1, 'aes-256-gcm', 1]);
    const bytes = Buffer.from(entries[0].data, 'base64');
    const d = crypto.createDecipheriv('aes-256-gcm', chave, bytes.subarray(0, 12));
    d.setAuthTag(bytes.subarray(bytes.length - 16));
    assert.equal(Buffer.concat([d.update(bytes.subarray(12, bytes.length - 16)), d.final()]).toString('utf8'), 'olá <um>');
    assert.ok(!fs.readFileSync(arquivo, 'utf8').includes('olá'));

    // A second text goes in front; putting the first back records nothing.
    assert.equal(await valor('clipboard_escrever', { texto: 'dois' }), true);
    await ate(async () => (await valor('clipboard_listar')).length === 2);
    assert.equal(await valor('clipboard_restaurar', { id: um.id }), true);
    await esperar(1200);
    assert.deepEqual((await valor('clipboard_listar')).map((e) => e.text), ['dois', 'olá <um>']);

    // Cleared: the text still on the clipboard is not recorded again.
    assert.equal(await valor('clipboard_limpar'), true);
    await esperar(1200);
    assert.deepEqual(await valor('clipboard_listar'), []);
  });
});

describe('notificacoes', () => {
  test('o que chega ao servidor de notificacoes', async () => {
    const casos = [
      // [titulo, texto, titulo mostrado, texto mostrado]
      ['Aviso', 'corpo', 'Aviso', 'corpo'],
      ['   ', 'sem titulo', 'Lumeride', 'sem titulo'],
      ['t'.repeat(200), 'x', 't'.repeat(120), 'x'],
      ['T', 'ç'.repeat(500), 'T', 'ç'.repeat(400)],
      ['T', ' ', 'T', ' '],
      ['<b>A & B</b>', 'a & b <i>x</i> "q" \'p\'', '<b>A & B</b>', 'a & b <i>x</i> "q" \'p\''],
    ];
    for (const [titulo, texto, tMostrado, xMostrado] of casos) {
      const antes = avisos.recebidas.length;
      assert.deepEqual(await valor('notificacao_mostrar', { id: 'n', titulo, texto }), { ok: true });
      await avisos.ate(() => avisos.recebidas.length === antes + 1);
      const n = avisos.recebidas.at(-1);
      assert.deepEqual([n.titulo, n.texto], [tMostrado, xMostrado], titulo);
      assert.deepEqual([n.app, n.substitui, n.acoes[0], n.expira], ['Lumeride', 0, 'default', -1]);
    }
    const antes = avisos.recebidas.length;
    assert.deepEqual(await valor('notificacao_mostrar', { id: 'n', titulo: 'T', texto: '' }), {
      ok: false,
      err: 'body',
    });

    // A server that reads bodies as markup gets the body escaped, so it still
    // shows it literally; titles are plain text everywhere.
    await avisos.comando('capacidades actions,body,body-markup');
    assert.deepEqual(await valor('notificacao_mostrar', { id: 'n', titulo: '<b>&', texto: 'a & <i>b</i>' }), {
      ok: true,
    });
    await avisos.ate(() => avisos.recebidas.length === antes + 1);
    assert.deepEqual([avisos.recebidas.at(-1).titulo, avisos.recebidas.at(-1).texto], ['<b>&', 'a &amp; &lt;i&gt;b&lt;/i&gt;']);
  });

  test('um clique traz a janela para a frente e avisa a interface', async () => {
    await p.avaliar(`(window.__cliques = [], __lumerideHost.listen('notification-click', (id) => __cliques.push(id)), true)`);
    const antes = avisos.recebidas.length;
    assert.deepEqual(await valor('notificacao_mostrar', { id: 'aviso-7', titulo: 'T', texto: 'clique' }), { ok: true });
    // The notification server's record of it reaches this process on its own way.
    await avisos.ate(() => avisos.recebidas.length === antes + 1);
    const n = avisos.recebidas.at(-1);
    assert.equal(n.texto, 'clique');

    // Focus moves to the root window: the panel no longer has it.
    const xdotool = (...a) =>
      execFileSync('xdotool', a, { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' }).trim();
    xdotool('windowfocus', xdotool('search', '--maxdepth', '0', '--name', ''));
    await p.esperarQue('!document.hasFocus()');
    // The pointer passes over the window, as on the way to the notification:
    // without a window manager the X server only takes a focus request that
    // is newer than the last focus change, and the program's clock advances
    // with the events it receives.
    xdotool('mousemove', '640', '400');
    xdotool('mousemove', '650', '410');

    // Another action, or the click on a notification the panel never showed, does nothing.
    await avisos.comando(`acionar ${n.numero} outra`);
    await avisos.comando(`acionar 999 default`);
    await esperar(500);
    assert.equal(await p.avaliar('document.hasFocus()'), false);
    assert.deepEqual(await p.avaliar('window.__cliques'), []);

    await avisos.comando(`acionar ${n.numero} default`);
    await p.esperarQue('document.hasFocus()');
    assert.deepEqual(await p.avaliar('window.__cliques'), ['aviso-7']);
  });

  test('sem servidor de notificacoes: a falha volta como texto', async () => {
    await avisos.parar();
    const r = await valor('notificacao_mostrar', { id: 'n', titulo: 'T', texto: 'x' });
    assert.equal(r.ok, false);
    assert.match(r.err, /org\.freedesktop/);
    assert.ok([...r.err].length <= 160);
    avisos = await new Notificacoes().iniciar('actions,body');
  });
});
