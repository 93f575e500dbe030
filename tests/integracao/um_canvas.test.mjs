// One canvas for two panels and a phone on the real hub.js, under Xvfb. The
// first panel follows a hub that the test runs (so it can stop and start
// it); the second, a new user's panel on its own local hub, joins it as the
// user would: the link the first panel's "Parear dispositivo" page shows,
// copied there and pasted into "Conectar a um hub". What is made on one shows on the
// other and survives both panels' saves and restarts, a hub that goes away
// and comes back, and the hub's own copy read again.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarHub, pedirHub } from './hub_js.mjs';
import { SEM_LIMITE_DE_REPASSE, inundar } from './aparelho.mjs';
import { Programa, ate, iniciarXvfb, pastaTemporaria } from './programa.mjs';
import {
  abrirCentral, acionarCentral, arrastar, caixa, clicarEm, clicarNaTela, colar, digitar, encerrarPaineis, grupo,
  seletorJanela as sel, tecla,
} from './janelas_comum.mjs';
import {
  doHub as doHubDe, escrever, mostrar, noArquivo, noHub as noHubDe, nomes, nota, preparar, registro, texto,
} from './canvas_comum.mjs';

const LAYOUT = {
  pages: [
    // Below where the notes made in the tests land.
    { name: 'Casa', cam: { x: 640, y: 382 }, windows: [nota('n-1', 40, 340, 'um'), nota('n-2', 340, 340, 'dois'),
      nota('n-3', 640, 340, 'tres'), nota('n-4', 940, 340, 'quatro')] },
    { name: 'Escritorio', cam: { x: 0, y: 0 }, windows: [] },
  ],
  active: 0,
  t: 1000,
};

let x, pasta, pastaHub, hub, a, b, telefone;
const paineis = () => [a, b];

const doHub = () => doHubDe(hub);
const noHub = (id) => noHubDe(hub, id);

async function pararHub() {
  await hub.parar();
}
// On the port the panels know.
async function voltarHub(env) {
  hub = await iniciarHub(pastaHub, Number(new URL(hub.url).port), env);
}

before(async () => {
  x = await iniciarXvfb();
  pasta = pastaTemporaria('lumeride-canvas-');
  pastaHub = path.join(pasta, 'hub');
  hub = await iniciarHub(pastaHub);
  a = new Programa({ display: x.display, layout: LAYOUT, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: hub.token } });
  await a.iniciar();
  await a.fimDoBoot();
  await preparar(a);

  // "Parear dispositivo" on the first panel: the hub's page in a window, its
  // buttons pressed by the X pointer, the link it shows copied by its own button.
  await acionarCentral(a, 'parear');
  const parear = await a.avaliar(`__e.estado.GROUPS.find((g) => g.win.dataset.u === ${JSON.stringify(hub.url + '/parear')})?.id`);
  assert.ok(parear, 'a janela de parear');
  await a.esperarQue(`(() => { const t = __c.curTab(${grupo(parear)}); return t && t.wv && !t.loading && t.wv._visivel === true; })()`, 30000);
  const id = await a.avaliar(`__c.curTab(${grupo(parear)}).wv.getWebContentsId()`);
  const naPagina = async (js) => JSON.parse((await a.chamar('pagina_eval', { id, js })).valor);
  const v = await caixa(a, `${sel(parear)} view.on`);
  const clicarNaPagina = async (elemento) => {
    const [cx, cy] = await naPagina(`(() => { const r = document.getElementById('${elemento}').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
    clicarNaTela(x.display, v.l + cx, v.t + cy);
  };
  await clicarNaPagina('gerar');
  const [codigo, link] = await ate(async () => {
    const [c, l] = await naPagina('[document.getElementById("codigo").textContent, document.getElementById("link").value]');
    return /^[A-Z0-9]{8}$/.test(c) && l && [c, l];
  }, 15000, 'o codigo e o link na pagina de parear');
  // The whole link "Conectar a um hub" takes, beside the code.
  assert.equal(link, `${hub.url}/parear?c=${codigo}`);
  await clicarNaPagina('copiar');
  await ate(async () => (await naPagina('document.getElementById("copiar").textContent')) === 'Copiado', 10000, 'o link copiado');
  await clicarEm(a, `${sel(parear)} .btns .cl[title="Fechar janela"]`);
  await a.esperarQue(`!document.querySelector('${sel(parear)}')`);

  // A new user's panel, on its own local hub, joins through "Conectar a um
  // hub": the link pasted there from the system clipboard.
  b = new Programa({ display: x.display });
  await b.iniciar();
  await b.fimDoBoot();
  await acionarCentral(b, 'hub');
  await b.esperarQue('document.activeElement?.className === "iinp"');
  await colar(b);
  await b.esperarQue(`document.activeElement.value === ${JSON.stringify(link)}`, 10000);
  await tecla(b, 'Enter');
  await b.reiniciado(2);
  await preparar(b);
  // What it had before stays; the shared canvas comes to it.
  await ate(async () => { const n = await nomes(b); return n.includes('Casa') && n.includes('Escritorio') && n.includes('P1'); },
    30000, 'os viewports do hub no segundo painel');
  await mostrar(b, 'Casa');

  // A phone paired from the owner's code.
  const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
  const par = (await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'telefone', tipo: 'telefone' } })).data;
  telefone = { postar: (caminho, corpo) => pedirHub(hub.url, caminho, { metodo: 'POST', corpo, token: par.token }) };
});

after(() => encerrarPaineis(paineis(), { hub, x, pasta }));

describe('two panels on one canvas', () => {
  let nova;
  test('a new note with its text, its colour, ink, a closed window and a new viewport made on one show on the other', async () => {
    // A new note on the first, written there.
    await acionarCentral(a, 'nota');
    nova = await a.avaliar('__e.estado.GROUPS.at(-1).id');
    await b.esperarQue(`!!document.querySelector('${sel(nova)} .notetxt')`, 10000);
    await escrever(a, nova, 'feita em A');
    await b.esperarQue(`document.querySelector('${sel(nova)} .notetxt').value === 'feita em A'`, 10000);
    // Its colour from the second.
    await clicarEm(b, `${sel(nova)} .notecolor`);
    await a.esperarQue(`getComputedStyle(document.querySelector('${sel(nova)} .notetxt')).backgroundColor === 'rgb(168, 230, 207)'`, 10000);
    // Ink from the first.
    await clicarEm(a, `${sel(nova)} .notepen:not(.noteclr)`);
    const c = await caixa(a, `${sel(nova)} .notebody`);
    await arrastar(a, [c.l + 30, c.t + 30], [c.l + 130, c.t + 70]);
    await clicarEm(a, `${sel(nova)} .notepen:not(.noteclr)`);
    await ate(async () => (await registro(b, nova))?.ink?.length === 1, 10000, 'a tinta no segundo painel');
    // A window closed on the second, through the hub.
    await clicarEm(b, `${sel('n-3')} .btns .cl[title="Fechar janela"]`);
    await a.esperarQue(`!document.querySelector('${sel('n-3')}')`, 10000);
    // A viewport made on the first.
    await clicarEm(a, '#pages .pgadd');
    await a.esperarQue('document.activeElement?.className === "iinp"');
    await digitar(a, 'Sala');
    await tecla(a, 'Enter');
    await ate(async () => (await nomes(b)).includes('Sala'), 10000, 'Sala no segundo painel');
    await mostrar(a, 'Casa');
  });

  test('after both save and both restart, nothing made on either is gone', async () => {
    const esperado = (r) => r && r.text === 'feita em A' && r.color === '#a8e6cf' && r.ink?.length === 1;
    for (const [p, n] of [[a, 2], [b, 3]]) {
      // The page goes with the program: nothing more is asked of it.
      await abrirCentral(p);
      await clicarEm(p, '#lr-central [data-acao="reiniciar"]');
      await p.reiniciado(n);
      await preparar(p);
    }
    for (const p of paineis()) {
      await mostrar(p, 'Casa');
      assert.ok(esperado(await registro(p, nova)), JSON.stringify(await registro(p, nova)));
      assert.equal(await registro(p, 'n-3'), null);
      for (const n of ['Casa', 'Escritorio', 'Sala', 'P1']) assert.ok((await nomes(p)).includes(n), n);
    }
    assert.ok(esperado(await noHub(nova)));
    assert.equal(await noHub('n-3'), undefined);
  });

  test('a save of one panel keeps what it never saw: a note of the other and a phone\'s window in a viewport it does not show', async () => {
    await mostrar(a, 'Escritorio');
    try {
      await acionarCentral(b, 'nota');
      const deB = await b.avaliar('__e.estado.GROUPS.at(-1).id');
      await escrever(b, deB, 'de B');
      assert.equal((await telefone.postar('/win-add', { dev: 'telefone', page: 'Sala',
        window: { id: 'w-tel', t: 'Do telefone', u: 'https://exemplo.test/', x: 10, y: 10, w: 400, h: 300 } })).code, 200);
      let visto = null;
      await ate(async () => (visto = await noHub(deB))?.text === 'de B', 10000,
        () => `a nota de B no hub: ${JSON.stringify(visto)}; ` + JSON.stringify(b.log().slice(-15)));
      // The first panel saves (a viewport switch saves at once).
      const antes = (await doHub()).t;
      await mostrar(a, 'Casa');
      await ate(async () => (await doHub()).t > antes, 10000, 'o layout salvo pelo primeiro painel');
      assert.equal((await noHub(deB))?.text, 'de B');
      assert.equal((await noHub('w-tel'))?.t, 'Do telefone');
    } finally {
      await mostrar(a, 'Casa');
    }
  });
});

describe('the hub away and back', () => {
  test('a newer copy stored at the hub is read again after lost events: each panel takes its record as the hub\'s, ' +
    'and their saves after it leave it as it is', async () => {
    // A phone stores a newer layout without any event: note n-2 changed there.
    const h = await doHub();
    const n2 = h.pages.flatMap((v) => v.windows).find((w) => w.id === 'n-2');
    n2.text = 'da copia';
    n2.m = Date.now();
    assert.equal((await telefone.postar('/layout', { ...h, dev: 'telefone', t: Date.now() })).code, 200);
    await pararHub();
    await voltarHub();
    // Both are told events were lost and read the copy: its record, with its stamp, in their files.
    for (const p of paineis()) {
      await p.esperarQue(`document.querySelector('${sel('n-2')} .notetxt').value === 'da copia'`, 30000);
      await ate(() => noArquivo(p, 'n-2')?.text === 'da copia' && noArquivo(p, 'n-2')?.m === n2.m, 10000,
        () => 'no arquivo: ' + JSON.stringify(noArquivo(p, 'n-2')));
    }
    // Each saves a change of its own: the copy's record stays at the hub as the phone stored it.
    for (const p of paineis()) {
      const t0 = (await doHub()).t;
      const c = await caixa(p, `${sel('n-1')} .btitle`);
      await arrastar(p, [c.cx, c.cy], [c.cx + 4, c.cy + 2]);
      await ate(async () => (await doHub()).t > t0, 10000, 'o save');
    }
    const r = await noHub('n-2');
    assert.deepEqual([r.text, r.m], ['da copia', n2.m]);
  });

  test('text typed while the hub is away reaches it and the other panel when it is back, and survives both panels\' saves; ' +
    'a note closed here only stays closed here; a newer text from elsewhere is not undone by the copy read again', async () => {
    await pararHub();
    await a.esperarQue('!document.getElementById("hubfora").hidden', 30000);
    await escrever(a, 'n-1', ' longe');
    // Closed here only: the hub does not answer.
    await clicarEm(a, `${sel('n-4')} .btns .cl[title="Fechar janela"]`);
    await a.esperarQue('document.querySelector(".bool-dialog")', 10000);
    const fechar = await a.avaliar(`Array.from(document.querySelectorAll('.bool-dialog .ibtn')).findIndex((b) => b.textContent === 'Fechar só aqui') + 1`);
    await clicarEm(a, `.bool-dialog .ibtn:nth-child(${fechar})`);
    await a.esperarQue(`!document.querySelector('${sel('n-4')}')`);

    const marca = a.log().length;
    await voltarHub();
    // A phone's text for n-2 right away: replayed to the panels beside the notice of lost events.
    assert.equal((await telefone.postar('/note', { dev: 'telefone', page: 'Casa', wid: 'n-2', text: 'do telefone' })).code, 200);
    await a.esperarQue('document.getElementById("hubfora").hidden', 30000)
      .catch((e) => assert.fail(e.message + '\n' + JSON.stringify(a.log().slice(-40))));
    await ate(() => a.log().slice(marca).some((r) => /^sincronia: layout do hub relido/.test(r.msg)), 30000, 'a releitura');
    for (const p of paineis()) {
      await p.esperarQue(`document.querySelector('${sel('n-1')} .notetxt').value === 'um longe'`, 10000);
      await p.esperarQue(`document.querySelector('${sel('n-2')} .notetxt').value === 'do telefone'`, 10000);
    }
    // Closed here only: the other devices still have it, this panel does not get it back.
    assert.ok(await b.avaliar(`!!document.querySelector('${sel('n-4')}')`));
    assert.equal(await a.avaliar(`!!document.querySelector('${sel('n-4')}')`), false);
    assert.equal(await noArquivo(a, 'n-4'), undefined);

    // Both save (a move each); the text stays everywhere.
    for (const p of paineis()) {
      const t0 = (await doHub()).t;
      const c = await caixa(p, `${sel('n-2')} .btitle`);
      await arrastar(p, [c.cx, c.cy], [c.cx + 10, c.cy + 5]);
      await ate(async () => (await doHub()).t > t0, 10000, 'o save');
    }
    assert.equal((await noHub('n-1')).text, 'um longe');
    assert.equal((await noHub('n-2')).text, 'do telefone');
    for (const p of paineis()) {
      await ate(() => noArquivo(p, 'n-1')?.text === 'um longe' && noArquivo(p, 'n-2')?.text === 'do telefone', 10000,
        () => 'no arquivo: ' + JSON.stringify([noArquivo(p, 'n-1'), noArquivo(p, 'n-2')]));
      assert.equal(await texto(p, 'n-2'), 'do telefone');
    }
  });

  test('a phone that makes, fills and deletes viewports five times (10,500 notes) does not bring back the note closed here only ' +
    'at the next read of the hub', async () => {
    // The phone's whole flood comes through at once.
    await pararHub();
    await voltarHub(SEM_LIMITE_DE_REPASSE);
    await ate(async () => (await telefone.postar('/cursor', { dev: 'telefone', page: 'Escritorio', x: 0, y: 0 })).code === 200,
      30000, 'o hub de volta');
    for (let k = 0; k < 5; k++) {
      const nome = 'Lixo ' + k;
      assert.equal((await telefone.postar('/viewport', { dev: 'telefone', op: 'criar', novo: nome })).code, 200);
      await inundar(telefone, '/note-add', 2100, (i) => ({ dev: 'telefone', page: nome, wid: `lixo-${k}-${i}`, x: i, y: 0 }));
      // Both panels hold the last of them before the viewport goes.
      for (const p of paineis()) {
        await p.esperarQue(`__e.estado.pages.some((v) => v.name === ${JSON.stringify(nome)} &&
          v.windows.some((w) => w.id === 'lixo-${k}-2099'))`, 60000);
      }
      assert.equal((await telefone.postar('/viewport', { dev: 'telefone', op: 'apagar', nome })).code, 200);
    }
    for (const p of paineis()) await p.esperarQue('!__e.estado.pages.some((v) => v.name.startsWith("Lixo"))', 60000);
    // The hub back again: each panel reads its copy, which still holds n-4.
    assert.ok((await noHub('n-4')), 'n-4 no hub');
    const marca = a.log().length;
    await pararHub();
    await voltarHub();
    await ate(() => a.log().slice(marca).some((r) => /^sincronia: layout do hub relido/.test(r.msg)), 60000, 'a releitura');
    assert.equal(await a.avaliar(`!!document.querySelector('${sel('n-4')}')`), false);
    assert.equal(noArquivo(a, 'n-4'), undefined);
    assert.ok(await b.avaliar(`!!document.querySelector('${sel('n-4')}')`));
  });
});
