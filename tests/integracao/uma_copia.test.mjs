// Where a copy of the hub's layout meets a panel's, nothing the user made is
// lost: two real panels and a phone on our hub.js, under Xvfb, with real keys
// and clicks. A panel that joins keeps what it held; what one panel opens
// shows on the other; a note typed on both keeps both texts; what a panel
// changed while the hub was away survives a restart and whatever another
// device saved meanwhile; stamps from clocks ahead win nothing; a viewport
// deleted through the hub stays deleted; a layout of many megabytes is read.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarHub, pedirHub } from './hub_js.mjs';
import { Programa, ate, iniciarXvfb, pastaTemporaria } from './programa.mjs';
import { servidorWeb } from './servidor_http.mjs';
import { acionarCentral, arrastar, caixa, clicarEm, digitar, encerrarPaineis, seletorJanela as sel, tecla } from './janelas_comum.mjs';
import { doHub, escrever, mostrar, noArquivo, noHub, nomes, nota, preparar, registro, texto } from './canvas_comum.mjs';

const LAYOUT_A = {
  pages: [
    { name: 'Casa', cam: { x: 640, y: 382 }, windows: [nota('n-1', 40, 340, 'um'), nota('n-2', 340, 340, 'dois')] },
    { name: 'Outro', cam: { x: 0, y: 0 }, windows: [nota('n-o', 0, 0, 'outro')] },
  ],
  active: 0,
  t: 1000,
};
// A panel used for a day before it joins: its note made yesterday.
const ONTEM = Date.now() - 86400000;
const LAYOUT_B = { pages: [{ name: 'Minha', cam: { x: 0, y: 0 }, windows: [nota('n-b', 40, 40, 'feita ontem em B')] }], active: 0, t: ONTEM };

let x, pasta, pastaHub, hub, web, a, b, telefone;
const paineis = () => [a, b];
const inicios = (p) => p.log().filter((r) => r.ev === 'inicio').length;

async function pararHub() {
  await hub.parar();
}
async function voltarHub() {
  hub = await iniciarHub(pastaHub, Number(new URL(hub.url).port));
}
const envA = () => ({ LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: hub.token });
// Panel A started again on its data folder, its viewport "Casa" shown (`a`
// names it from the start, so that the end of the run stops it whatever happens).
async function iniciarA(casa) {
  a = new Programa({ display: x.display, casa, env: envA() });
  await a.iniciar();
  await a.fimDoBoot();
  await preparar(a);
  await mostrar(a, 'Casa');
}
// The phone saves the hub's copy as it read it a moment ago, changed as `mudar` says.
async function telefoneSalva(mudar = (l) => l) {
  const l = mudar(structuredClone(await doHub(hub)));
  const r = await telefone.postar('/layout', { ...l, dev: 'telefone', t: Date.now() });
  assert.equal(r.code, 200, JSON.stringify(r.data));
}

before(async () => {
  x = await iniciarXvfb();
  pasta = pastaTemporaria('lumeride-copia-');
  pastaHub = path.join(pasta, 'hub');
  hub = await iniciarHub(pastaHub);
  web = await servidorWeb();
  a = new Programa({ display: x.display, layout: LAYOUT_A, env: envA() });
  await a.iniciar();
  await a.fimDoBoot();
  await preparar(a);
  // The hub's copy is saved later than the second panel's file.
  await ate(async () => (await doHub(hub)).t > ONTEM, 30000, 'o layout do primeiro painel no hub');

  // The second panel, on its own local hub, joins with the link typed into "Conectar a um hub".
  b = new Programa({ display: x.display, layout: LAYOUT_B });
  await b.iniciar();
  await b.fimDoBoot();
  const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
  await acionarCentral(b, 'hub');
  await b.esperarQue('document.activeElement?.className === "iinp"');
  await digitar(b, `${hub.url}/parear?c=${code}`);
  await tecla(b, 'Enter');
  await b.reiniciado(2);
  await preparar(b);

  const { data: { code: outro } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
  const par = (await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: outro, nome: 'telefone', tipo: 'telefone' } })).data;
  telefone = { postar: (caminho, corpo) => pedirHub(hub.url, caminho, { metodo: 'POST', corpo, token: par.token }) };
});

after(async () => {
  await web?.fechar();
  await encerrarPaineis(paineis(), { hub, x, pasta });
});

describe('a panel that joins', () => {
  test('a note made before it joins a hub saved later: on it, at the hub and on the other panel, which does not restart', async () => {
    await ate(async () => (await registro(b, 'n-b'))?.text === 'feita ontem em B', 10000, 'a nota no segundo painel');
    for (const n of ['Minha', 'Casa', 'Outro']) assert.ok((await nomes(b)).includes(n), n);
    await ate(async () => (await noHub(hub, 'n-b'))?.text === 'feita ontem em B', 10000, 'a nota no hub');
    await ate(async () => (await registro(a, 'n-b'))?.text === 'feita ontem em B', 10000, 'a nota no primeiro painel');
    assert.ok((await nomes(a)).includes('Minha'));
    assert.equal(inicios(a), 1);
    await mostrar(b, 'Casa');
  });
});

describe('what one panel opens', () => {
  test('a window opened with "Abrir URL em nova janela" shows on the other panel without it doing anything', async () => {
    const u = `${web.url}/cor/00aa00`;
    await a.importar('__f', 'janelas/fabrica.js');
    await a.importar('__m', 'mundo/mundo.js');
    await a.avaliar(`(() => { const g = __f.makeWin({ id: 'w-site', x: 640, y: 40, w: 400, h: 260, t: 'Site', u: ${JSON.stringify(u)} });
      __m.applyCam(); g.raise(); return true; })()`);
    await a.esperarQue(`(() => { const t = __c.curTab(${`__e.estado.GROUPS.find((g) => g.id === 'w-site')`}); return !!t && !!t.wv && !t.loading; })()`, 30000);
    const antes = await a.avaliar('__e.estado.GROUPS.map((g) => g.id)');
    await clicarEm(a, `${sel('w-site')} .morebtn`);
    const i = await a.avaliar(`Array.from(document.querySelectorAll('${sel('w-site')} .browser-menu button'), (b) => b.textContent)
      .indexOf('Abrir URL em nova janela') + 1`);
    await clicarEm(a, `${sel('w-site')} .browser-menu button:nth-child(${i})`);
    const novo = await ate(async () => (await a.avaliar('__e.estado.GROUPS.map((g) => g.id)')).find((id) => !antes.includes(id)),
      10000, 'a janela nova');
    await b.esperarQue(`document.querySelector('${sel(novo)}')?.dataset.u === ${JSON.stringify(u)}`, 10000);
    // Both closed through the hub, on both panels: they would lie over the notes.
    for (const id of ['w-site', novo]) {
      await clicarEm(a, `${sel(id)} .btns .cl[title="Fechar janela"]`);
      for (const p of paineis()) await p.esperarQue(`!document.querySelector('${sel(id)}')`, 10000);
    }
  });
});

describe('one note typed on two panels', () => {
  test('a caret left in a note while the other panel types into it, and this one goes on saving: the other\'s text stays everywhere', async () => {
    await escrever(a, 'n-1', '', { ficar: true });
    await escrever(b, 'n-1', ' de B');
    await a.esperarQue(`document.querySelector('${sel('n-1')} .notetxt').value === 'um de B'`, 10000);
    assert.equal(await a.avaliar(`document.activeElement === document.querySelector('${sel('n-1')} .notetxt')`), true);
    // A saves: a note of its own moved.
    const t0 = (await doHub(hub)).t;
    const c = await caixa(a, `${sel('n-2')} .btitle`);
    await arrastar(a, [c.cx, c.cy], [c.cx + 6, c.cy + 4]);
    await ate(async () => (await doHub(hub)).t > t0, 10000, 'o save de A');
    await ate(async () => (await noHub(hub, 'n-1'))?.text === 'um de B', 10000, () => 'no hub: ' + JSON.stringify(noHub(hub, 'n-1')));
    for (const p of paineis()) assert.equal(await texto(p, 'n-1'), 'um de B');
    await clicarEm(a, '#clock');
  });

  test('both typing into one note at once: both texts kept, the same on both panels and at the hub', async () => {
    for (const p of paineis()) await escrever(p, 'n-1', '', { ficar: true });
    await Promise.all([digitar(a, ' A', { deUmaVez: true }), digitar(b, ' B', { deUmaVez: true })]);
    for (const p of paineis()) await clicarEm(p, '#clock');
    // Typed at one place at once: both words, each once, where the text
    // both started from is known; both lines where a copy of the hub
    // brought the other's first.
    const JUNTOS = ['um de B A B', 'um de B A\num de B B'];
    let juntos = null;
    await ate(async () => {
      const t = await Promise.all(paineis().map((q) => texto(q, 'n-1')));
      if (t[0] !== t[1] || !JUNTOS.includes(t[0])) return false;
      juntos = t[0];
      return true;
    }, 15000, async () => JSON.stringify(await Promise.all(paineis().map((q) => texto(q, 'n-1')))));
    await ate(async () => (await noHub(hub, 'n-1'))?.text === juntos, 15000,
      async () => 'os dois textos no hub: ' + JSON.stringify((await noHub(hub, 'n-1'))?.text));
    for (const p of paineis()) assert.equal(await texto(p, 'n-1'), juntos);
  });
});

describe('stamps from clocks ahead', () => {
  test('a device posting the user\'s note back stamped hours ahead: the user\'s next edit of it stays', async () => {
    await telefoneSalva((l) => {
      l.pages.flatMap((v) => v.windows).find((w) => w.id === 'n-2').m = Date.now() + 5 * 3600e3;
      return l;
    });
    await escrever(a, 'n-2', ' e de A');
    const meu = (await texto(a, 'n-2'));
    assert.match(meu, / e de A$/);
    await ate(async () => (await noHub(hub, 'n-2'))?.text === meu, 10000, 'a edicao no hub');
    // The panel reads the hub again (its next save is answered with what the hub kept), and saves again.
    const t0 = (await doHub(hub)).t;
    const c = await caixa(a, `${sel('n-1')} .btitle`);
    await arrastar(a, [c.cx, c.cy], [c.cx + 6, c.cy + 4]);
    await ate(async () => (await doHub(hub)).t > t0, 10000, 'o save de A');
    assert.equal(await texto(a, 'n-2'), meu);
    assert.equal((await noHub(hub, 'n-2')).text, meu);
    await ate(async () => (await texto(b, 'n-2')) === meu, 10000, 'a edicao no segundo painel');
  });

  test('a layout.json stamped two days ahead: the next change still reaches the hub', async () => {
    const dados = a.dados;
    await a.sair();
    await a.terminar();
    const arquivo = path.join(dados, 'layout.json');
    const l = JSON.parse(fs.readFileSync(arquivo, 'utf8'));
    const adiante = Date.now() + 2 * 86400000;
    l.t = adiante;
    for (const v of l.pages) for (const w of v.windows) w.m = adiante;
    fs.writeFileSync(arquivo, JSON.stringify(l));
    await iniciarA(a.casa);
    const antes = (await noHub(hub, 'n-1')).x;
    const c = await caixa(a, `${sel('n-1')} .btitle`);
    await arrastar(a, [c.cx, c.cy], [c.cx + 30, c.cy]);
    await ate(async () => (await noHub(hub, 'n-1')).x === antes + 30, 10000, () => 'n-1 no hub');
    assert.ok((await doHub(hub)).t <= Date.now());
  });
});

describe('changes made while the hub is away', () => {
  test('a new note and typed words, the panel quits, another device saves, the panel starts: all there, on screen, ' +
    'in the file, at the hub', async () => {
    await pararHub();
    await a.esperarQue('!document.getElementById("hubfora").hidden', 30000);
    await acionarCentral(a, 'nota');
    const nova = await a.avaliar('__e.estado.GROUPS.at(-1).id');
    await escrever(a, nova, 'feita sem hub');
    await escrever(a, 'n-2', ' longe');
    const n2 = await texto(a, 'n-2');
    await ate(() => noArquivo(a, nova)?.text === 'feita sem hub' && noArquivo(a, 'n-2')?.text === n2, 10000, 'no arquivo');
    const casa = a.casa;
    await a.sair();
    await a.terminar();
    await voltarHub();
    // Another device saves the copy it had, which lacks both.
    await telefoneSalva();
    await iniciarA(casa);
    assert.equal(await texto(a, nova), 'feita sem hub');
    assert.equal(await texto(a, 'n-2'), n2);
    await ate(() => noArquivo(a, nova)?.text === 'feita sem hub' && noArquivo(a, 'n-2')?.text === n2, 10000, 'no arquivo');
    await ate(async () => (await noHub(hub, nova))?.text === 'feita sem hub' && (await noHub(hub, 'n-2'))?.text === n2, 10000, 'no hub');
    await ate(async () => (await texto(b, nova)) === 'feita sem hub' && (await texto(b, 'n-2')) === n2, 15000, 'no outro painel');
  });

  test('words typed a moment before quitting (their save still put off) are in the file, on screen at the next start, and reach the hub', async () => {
    await pararHub();
    await a.esperarQue('!document.getElementById("hubfora").hidden', 30000);
    await escrever(a, 'n-2', ' ao sair', { ficar: true });
    const meu = await texto(a, 'n-2');
    const casa = a.casa;
    await a.sair();
    await a.terminar();
    assert.equal(noArquivo({ dados: a.dados }, 'n-2').text, meu);
    await voltarHub();
    await iniciarA(casa);
    assert.equal(await texto(a, 'n-2'), meu);
    await ate(async () => (await noHub(hub, 'n-2'))?.text === meu, 15000, 'n-2 no hub');
  });

  test('a word deleted while the hub is away, the panel quits, another device moves the note and adds a word to it: ' +
    'at the start the word stays deleted, the added word and the move stand, on screen, in the file, at the hub', async () => {
    await escrever(a, 'n-2', ' beta gamma');
    const antes = await texto(a, 'n-2');
    await ate(async () => (await noHub(hub, 'n-2'))?.text === antes, 10000,
      async () => 'n-2 no hub: ' + JSON.stringify([antes, (await noHub(hub, 'n-2'))?.text]));
    await pararHub();
    await a.esperarQue('!document.getElementById("hubfora").hidden', 30000);
    // The caret after "beta ", and five Backspaces.
    await clicarEm(a, `${sel('n-2')} .notetxt`);
    await a.avaliar(`(() => { const t = document.querySelector('${sel('n-2')} .notetxt');
      const i = t.value.lastIndexOf('beta ') + 5; t.setSelectionRange(i, i); return true; })()`);
    for (let i = 0; i < 5; i++) await tecla(a, 'Backspace');
    await clicarEm(a, '#clock');
    const meu = antes.slice(0, -'beta gamma'.length) + 'gamma';
    assert.equal(await texto(a, 'n-2'), meu);
    await ate(() => noArquivo(a, 'n-2')?.text === meu, 10000, 'no arquivo');
    const casa = a.casa;
    await a.sair();
    await a.terminar();
    await voltarHub();
    const x0 = (await noHub(hub, 'n-2')).x;
    await telefoneSalva((l) => ({
      ...l, pages: l.pages.map((v) => ({ ...v, windows: v.windows.map((w) => (w.id === 'n-2' ? { ...w, text: w.text + ' delta', x: w.x + 60 } : w)) })),
    }));
    await iniciarA(casa);
    const esperado = meu + ' delta';
    await ate(async () => (await texto(a, 'n-2')) === esperado, 10000, async () => 'na tela: ' + (await texto(a, 'n-2')));
    await ate(async () => {
      const h = await noHub(hub, 'n-2');
      return h.text === esperado && h.x === x0 + 60;
    }, 15000, async () => 'no hub: ' + JSON.stringify(await noHub(hub, 'n-2')) + ', de antes em x ' + x0 + ', no outro painel ' + JSON.stringify(await registro(b, 'n-2')));
    await ate(() => noArquivo(a, 'n-2')?.text === esperado && noArquivo(a, 'n-2').x === x0 + 60, 10000, 'no arquivo');
    assert.equal((await registro(a, 'n-2')).x, x0 + 60);
    await ate(async () => (await texto(b, 'n-2')) === esperado, 15000, 'no outro painel');
  });

  test('the hub back with a layout stored by a writer that does not stamp: the text typed here meanwhile stays everywhere', async () => {
    await pararHub();
    await a.esperarQue('!document.getElementById("hubfora").hidden', 30000);
    await escrever(a, 'n-1', ' sem hub');
    const meu = await texto(a, 'n-1');
    await voltarHub();
    // At once, before the panel is back: the copy without any stamp, a field fewer on each note.
    await telefoneSalva((l) => ({ ...l, pages: l.pages.map((v) => ({ ...v, windows: v.windows.map(({ m, ink, ...w }) => w) })) }));
    for (const p of paineis()) await ate(async () => (await texto(p, 'n-1')) === meu, 30000, () => 'n-1 em um painel');
    await ate(async () => (await noHub(hub, 'n-1'))?.text === meu, 15000, 'n-1 no hub');
    // And after both save again.
    for (const p of paineis()) {
      const t0 = (await doHub(hub)).t;
      const c = await caixa(p, `${sel('n-2')} .btitle`);
      await arrastar(p, [c.cx, c.cy], [c.cx + 4, c.cy + 2]);
      await ate(async () => (await doHub(hub)).t > t0, 10000, 'o save');
    }
    assert.equal((await noHub(hub, 'n-1')).text, meu);
    for (const p of paineis()) assert.equal(await texto(p, 'n-1'), meu);
  });
});

describe('a viewport deleted through the hub', () => {
  test('while a panel is off: it stays deleted at its start, there and at the hub', async () => {
    const casa = b.casa;
    await b.sair();
    await b.terminar();
    assert.equal((await telefone.postar('/viewport', { dev: 'telefone', op: 'apagar', nome: 'Outro' })).code, 200);
    await ate(async () => !(await nomes(a)).includes('Outro'), 10000, 'Outro fora do primeiro painel');
    b = new Programa({ display: x.display, casa });
    await b.iniciar();
    await b.fimDoBoot();
    await preparar(b);
    // Its start saved what it holds: the hub took the viewport out again and said so.
    await ate(async () => !(await nomes(b)).includes('Outro'), 15000, () => 'Outro no segundo painel');
    assert.equal((await doHub(hub)).pages.some((v) => v.name === 'Outro'), false);
    await mostrar(b, 'Casa');
  });
});

describe('a layout of many megabytes', () => {
  test('a panel joined to a hub holding 10.4 MiB of the user\'s notes (past what a relayed answer carried) shows them all', async () => {
    const outroHub = await iniciarHub(path.join(pasta, 'hub-grande'));
    let c = null;
    try {
      const notas = Array.from({ length: 55 }, (_, i) => ({ ...nota('g' + i, (i % 10) * 300, Math.floor(i / 10) * 240, `${i}:` + 'x'.repeat(199000)) }));
      const r = await outroHub.pedir('/layout', { metodo: 'POST', corpo: { pages: [{ name: 'Grande', cam: { x: 0, y: 0 }, windows: notas }], active: 0, t: Date.now() } });
      assert.equal(r.code, 200);
      c = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: outroHub.url, LUMERIDE_HUB_TOKEN: outroHub.token } });
      await c.iniciar();
      await c.fimDoBoot();
      await preparar(c);
      await c.esperarQue('__e.estado.pages.some((v) => v.name === "Grande")', 30000);
      const n = await c.avaliar(`(() => { const v = __e.estado.pages.find((p) => p.name === 'Grande');
        return v === __e.estado.pages[__e.estado.activeIdx] ? __e.estado.GROUPS.length : v.windows.length; })()`);
      assert.equal(n, 55);
    } finally {
      await c?.encerrar();
      await outroHub.parar();
    }
  });
});
