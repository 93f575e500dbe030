// What devices write into the canvas the local hub keeps (servidor/worker/hub.js
// as a child process): every write counts in the writer's share by what it
// adds, the canvas stays within what a panel publishes with the user's room
// kept, a viewport's screenshots answer stays within what a panel reads, the
// journals are read back whole, and the hub answers its owner while a device
// does its worst.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  jpeg, dataUrlDe, raiz, iniciarHub, pedir, ouvir, parearAparelho, semSegredosNoLog,
} from './comum.mjs';

const MiB = 1 << 20;
const SEM_LIMITE = { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' };
// A note at the text bound in a two-byte character: about 400 kB of the
// canvas, five of them a device's whole share.
const TEXTO_CHEIO = 'ç'.repeat(200000);
const nota = (id, text = TEXTO_CHEIO, extra = {}) => ({ id, kind: 'note', x: 0, y: 0, w: 300, h: 200, text, m: 1000, ...extra });
const V = (name, windows) => ({ name, cam: { x: 0, y: 0 }, windows });
const salvar = (hub, pages, token, t = Date.now()) => pedir(hub, '/layout', { metodo: 'POST', corpo: { dev: 'x', pages, active: 0, t }, token });
const idsNoHub = async (hub) => (await pedir(hub, '/layout')).data.pages.flatMap((p) => p.windows.map((w) => w.id));

describe('what a device writes into the canvas counts in its share', () => {
  it('a device\'s whole layout: past its share refused whole, nothing kept or announced; within it kept, announced and counted; the user\'s saves go on', async () => {
    const hub = await iniciarHub(path.join(raiz, 'layout-de-aparelho'), SEM_LIMITE);
    const dono = [V('Casa', [nota('u1', 'minha nota')])];
    assert.equal((await salvar(hub, dono, undefined, 1000)).status, 200);
    const telefone = await parearAparelho(hub, 'telefone', undefined, 'telefone');
    const ouvinte = await ouvir(hub);
    // Six notes at the bound in a viewport the user does not show: past 2 MiB.
    const grande = await salvar(hub, [...dono, V('Deles', Array.from({ length: 6 }, (_, i) => nota('d' + i)))], telefone.token);
    assert.equal(grande.status, 413);
    assert.match(grande.data.err, /cota deste aparelho/);
    assert.deepEqual(await idsNoHub(hub), ['u1']);
    // Four fit, and are the device's: the share then holds one more note, not two.
    const cabe = await salvar(hub, [...dono, V('Deles', Array.from({ length: 4 }, (_, i) => nota('d' + i)))], telefone.token);
    assert.equal(cabe.status, 200, JSON.stringify(cabe.data));
    await ouvinte.esperar((e) => e.t === 'win-add' && e.id === 'd3');
    assert.equal(ouvinte.eventos.some((e) => e.t === 'viewport' && e.novo === 'Deles' && e.id === undefined && e.de === telefone.id), true);
    assert.equal(ouvinte.eventos.some((e) => e.t === 'win-add' && (e.id === 'd4' || e.id === 'd5')), false);
    const mais = (id) => pedir(hub, '/win-add', { metodo: 'POST', corpo: { page: 'Deles', window: nota(id) }, token: telefone.token });
    assert.equal((await mais('d4')).status, 200);
    assert.equal((await mais('d5')).status, 413);
    // The user's next save is taken, and the device's notes stay.
    const doDono = await salvar(hub, [V('Casa', [nota('u1', 'minha nota mudada', { m: Date.now() })])]);
    assert.equal(doDono.status, 200);
    assert.equal((await pedir(hub, '/layout')).data.pages[0].windows[0].text, 'minha nota mudada');
    assert.deepEqual(await idsNoHub(hub), ['u1', 'd0', 'd1', 'd2', 'd3']);
    ouvinte.fechar();
    await hub.parar();
  });

  it('a device\'s note counts by the window it writes, not the viewport it names, and a text past the bound as a panel keeps it', async () => {
    const hub = await iniciarHub(path.join(raiz, 'nota-por-janela'), SEM_LIMITE);
    const { hashDoTexto } = await import('../../dist/app/sincronia/fundir.js');
    const notas = Array.from({ length: 8 }, (_, i) => nota('u' + i, 'curta'));
    assert.equal((await salvar(hub, [V('Casa', notas)], undefined, 1000)).status, 200);
    const telefone = await parearAparelho(hub, 'telefone', undefined, 'telefone');
    // One character past the bound, naming a viewport that does not exist.
    const escrever = (wid) => pedir(hub, '/note', {
      metodo: 'POST', corpo: { wid, page: 'Fantasma', text: TEXTO_CHEIO + 'ç', pai: hashDoTexto('curta') }, token: telefone.token,
    });
    const status = [];
    for (let i = 0; i < 6; i++) status.push((await escrever('u' + i)).status);
    assert.deepEqual(status, [200, 200, 200, 200, 200, 413]);
    // Deleting the viewport it named frees nothing: the notes are in "Casa".
    assert.equal((await pedir(hub, '/viewport', { metodo: 'POST', corpo: { op: 'apagar', nome: 'Fantasma' }, token: telefone.token })).status, 200);
    assert.equal((await escrever('u6')).status, 413);
    // The hub's copy keeps the text as the panels do, cut at the bound.
    const guardadas = (await pedir(hub, '/layout')).data.pages[0].windows;
    assert.deepEqual(guardadas.slice(0, 6).map((w) => w.text.length), [200000, 200000, 200000, 200000, 200000, 5]);
    await hub.parar();
  });

  it('the canvas stays within what a panel publishes: devices within their shares are refused once it is full, and the user\'s room is kept', async () => {
    const hub = await iniciarHub(path.join(raiz, 'canvas-cheio'), SEM_LIMITE);
    // The user's 12.4 MiB: 31 notes at the bound.
    const doUsuario = Array.from({ length: 31 }, (_, i) => nota('u' + i));
    assert.equal((await salvar(hub, [V('Casa', doUsuario)], undefined, 1000)).status, 200);
    const aparelhos = [];
    for (const nome of ['telefone', 'tablet', 'relogio']) aparelhos.push(await parearAparelho(hub, nome, undefined, 'telefone'));
    const aceitas = [];
    let recusa;
    for (const [k, a] of aparelhos.entries()) {
      for (let i = 0; i < 5; i++) {
        const id = `a${k}-${i}`;
        const r = await pedir(hub, '/win-add', { metodo: 'POST', corpo: { page: 'Casa', window: nota(id) }, token: a.token });
        if (r.status === 200) aceitas.push(nota(id));
        else recusa = r;
      }
    }
    assert.ok(recusa, `${aceitas.length} notes of devices taken, none refused`);
    assert.match(recusa.data.err, /canvas do hub esta cheio|cota dos aparelhos/);
    // A panel that shows them all saves the user's notes with the devices': taken, and a panel reads it.
    const todas = [V('Casa', [...doUsuario, ...aceitas])];
    const r = await salvar(hub, todas, undefined, 2000);
    assert.equal(r.status, 200, JSON.stringify(r.data));
    const lido = await pedir(hub, '/layout');
    assert.ok(lido.bytes.length <= 15 * MiB, `${lido.bytes.length} bytes`);
    assert.deepEqual(lido.data.pages[0].windows.map((w) => w.id), todas[0].windows.map((w) => w.id));
    // The user's own next note still fits.
    const seguinte = [V('Casa', [...todas[0].windows, nota('u-mais', 'x'.repeat(10000))])];
    assert.equal((await salvar(hub, seguinte, undefined, 3000)).status, 200);
    await hub.parar();
  });
});

describe('viewports through the hub', () => {
  it('a rename to a name in use and the deletion of the only viewport are refused, reach no one and delete nothing; creations and moves give the hub\'s order', async () => {
    const hub = await iniciarHub(path.join(raiz, 'viewports-hub'));
    assert.equal((await salvar(hub, [V('Casa', [nota('u1', 'minha')]), V('Trabalho', [])], undefined, 1000)).status, 200);
    const telefone = await parearAparelho(hub, 'telefone', undefined, 'telefone');
    const ouvinte = await ouvir(hub);
    const viewport = (corpo) => pedir(hub, '/viewport', { metodo: 'POST', corpo: { dev: 'telefone', ...corpo }, token: telefone.token });
    const nomes = async () => (await pedir(hub, '/layout')).data.pages.map((p) => p.name);
    for (const [corpo, erro] of [
      [{ op: 'renomear', nome: 'Casa', novo: 'Trabalho' }, /ja existe/],
      [{ op: 'criar', novo: 'Casa' }, /ja existe/],
    ]) {
      const r = await viewport(corpo);
      assert.equal(r.status, 409, JSON.stringify(corpo));
      assert.match(r.data.err, erro);
    }
    assert.equal((await viewport({ op: 'apagar', nome: 'Trabalho' })).status, 200);
    const ultimo = await viewport({ op: 'apagar', nome: 'Casa' });
    assert.deepEqual([ultimo.status, ultimo.data.err], [409, 'o unico viewport nao se apaga']);
    // A save after them keeps "Casa" and its note.
    assert.equal((await salvar(hub, [V('Casa', [nota('u1', 'minha', { m: 2000 })])], undefined, 2000)).status, 200);
    assert.deepEqual(await nomes(), ['Casa']);
    assert.deepEqual((await pedir(hub, '/layout')).data.pages[0].windows.map((w) => w.id), ['u1']);
    // Made and moved through the hub: its copy holds them, in that order.
    for (const corpo of [{ op: 'criar', novo: 'Estudos' }, { op: 'criar', novo: 'Viagem' }, { op: 'mover', nome: 'Viagem', para: 0 }]) {
      assert.equal((await viewport(corpo)).status, 200, JSON.stringify(corpo));
    }
    assert.deepEqual(await nomes(), ['Viagem', 'Casa', 'Estudos']);
    // Only what was taken reached the others.
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'marca', x: 1 } });
    await ouvinte.esperar((e) => e.t === 'cur' && e.dev === 'marca');
    assert.deepEqual(ouvinte.eventos.filter((e) => e.t === 'viewport').map((e) => [e.op, e.nome, e.novo]),
      [['apagar', 'Trabalho', undefined], ['criar', undefined, 'Estudos'], ['criar', undefined, 'Viagem'], ['mover', 'Viagem', undefined]]);
    ouvinte.fechar();
    await hub.parar();
  });
});

describe('a viewport\'s screenshots answer', () => {
  it('never passes what a panel reads, the user\'s own first', async () => {
    const hub = await iniciarHub(path.join(raiz, 'capturas-resposta'), SEM_LIMITE);
    const telefone = await parearAparelho(hub, 'telefone', undefined, 'telefone');
    // A JPEG's header, padded to `bytes`.
    const imagem = (bytes) => dataUrlDe('image/jpeg', jpeg(640, 480) + 'x'.repeat(Math.floor(bytes * 3 / 4)));
    const postar = (wid, bytes, token) => pedir(hub, '/frame', { metodo: 'POST', corpo: { page: 'Casa', wid, img: imagem(bytes) }, token });
    for (const wid of ['d1', 'd2']) assert.equal((await postar(wid, 7 * MiB, telefone.token)).status, 200);
    for (const wid of ['u1', 'u2', 'u3']) assert.equal((await postar(wid, 1 * MiB)).status, 200);
    const r = await pedir(hub, '/frames/Casa?dev=local');
    assert.equal(r.status, 200);
    assert.ok(r.bytes.length <= 16 * MiB, `${r.bytes.length} bytes`);
    const ids = Object.keys(r.data).sort();
    assert.ok(['u1', 'u2', 'u3'].every((id) => ids.includes(id)), ids.join());
    assert.equal(ids.filter((id) => id.startsWith('d')).length, 1);
    await hub.parar();
  });
});

describe('journals', () => {
  it('a start reads all of a closes\' log, however long: the owner\'s last close holds against a stale save', async () => {
    const pasta = path.join(raiz, 'diario-inteiro');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify({ pages: [V('A', [{ id: 'w-dono', m: 1000 }])], active: 0, t: 1000 }));
    // 17 MiB of devices' closes (80 devices within their shares), then the owner's.
    const linhas = [];
    for (let d = 0; d < 80; d++) for (let i = 0; i < 1000; i++) linhas.push(JSON.stringify({ q: `aparelho-${d}`, j: `${d}-${i}-`.padEnd(200, 'j') }));
    linhas.push(JSON.stringify({ q: '', j: 'w-dono' }));
    fs.writeFileSync(path.join(pasta, 'fechados.log'), linhas.join('\n') + '\n');
    assert.ok(fs.statSync(path.join(pasta, 'fechados.log')).size > 16 * MiB);
    const hub = await iniciarHub(pasta);
    assert.deepEqual(await idsNoHub(hub), []);
    const r = await salvar(hub, [V('A', [{ id: 'w-dono', m: 500 }])], undefined, 900);
    assert.deepEqual(r.data.removidos, ['w-dono']);
    assert.deepEqual(await idsNoHub(hub), []);
    // Folded in at the start, and no longer than the list it belongs to afterwards.
    assert.equal(fs.existsSync(path.join(pasta, 'fechados.log')), false);
    await hub.parar();
  });
});

describe('the hub answers its owner while a device does its worst', () => {
  it('saves of 100,000 records, of 15 MiB and notes of 8 MiB from a device: the owner\'s requests wait no seconds, the saves past the bounds are refused', async () => {
    const hub = await iniciarHub(path.join(raiz, 'dono-atendido'), SEM_LIMITE);
    assert.equal((await salvar(hub, [V('Casa', [nota('u1', 'minha')])], undefined, 1000)).status, 200);
    const telefone = await parearAparelho(hub, 'telefone', undefined, 'telefone');
    const miudos = [V('Deles', Array.from({ length: 100000 }, (_, i) => ({ id: 'x' + i })))];
    const grandes = [V('Deles', Array.from({ length: 37 }, (_, i) => nota('g' + i)))];
    const trabalho = [
      ...Array.from({ length: 4 }, () => salvar(hub, miudos, telefone.token)),
      ...Array.from({ length: 2 }, () => salvar(hub, grandes, telefone.token)),
      ...Array.from({ length: 2 }, () => pedir(hub, '/note', { metodo: 'POST', corpo: { wid: 'u1', text: 'y'.repeat(8 * MiB - 100) }, token: telefone.token })),
    ];
    const esperas = [];
    let fim = false;
    Promise.allSettled(trabalho).then(() => { fim = true; });
    while (!fim) {
      const inicio = performance.now();
      assert.equal((await pedir(hub, '/')).status, 200);
      esperas.push(performance.now() - inicio);
    }
    const status = (await Promise.all(trabalho)).map((r) => r.status);
    assert.deepEqual(status.slice(0, 6), [413, 413, 413, 413, 413, 413]);
    // A stall of seconds, not a busy machine's milliseconds.
    assert.ok(Math.max(...esperas) < 2000, `o dono esperou ${Math.max(...esperas).toFixed(0)} ms`);
    assert.deepEqual(await idsNoHub(hub), ['u1']);
    await hub.parar();
  });
});

describe('log', () => {
  it('never holds a token or a pairing code', semSegredosNoLog);
});
