// The launcher in the real program under Xvfb, against a recording hub of the
// tests: the hub's mosaic adopted, pushed or migrated (edits made while the
// hub was away survive the next start; another hub's is taken whatever its
// version), damaged tiles left out, one tile rule for launcher.json and the
// hub (a shared table), a hub tile that names an app of the settings shown
// and opened as the settings give it (the user's own tiles as the user set
// them), a failed write told once, only the latest build drawn, themes
// from files (installed after the question, a throwing one falling back to
// the built-in grid), a module's tile opening its window, the Super key and
// Escape, edit mode's dialogs, and drops on the cells the page draws at two
// window widths.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Programa, RAIZ, ate, errosDaInterface, iniciarXvfb, pastaTemporaria, portaLivre } from './programa.mjs';
import { servidorHttp } from './servidor_http.mjs';
import { TOKEN, anotarAvisos, caixa, clicarEm, dialogosX, encerrar, hubGravador, tecla } from './janelas_comum.mjs';

const LAYOUT = { pages: [{ name: 'A', cam: { x: 0, y: 0 }, windows: [] }], active: 0, t: 1 };
const CATALOGO = [
  { id: 'navegador', nome: 'Navegador do hub', imagem: '/launcher-icons/browser.svg' },
  { id: 'sessao:s1', nome: 'Sessão do celular', tipo: 'sessao' },
  { id: 'loja', nome: 'Loja' },
];

let x;
let hub;
const programas = [];

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
});
after(async () => {
  for (const p of programas.slice(0, -1)) await p.encerrar();
  await encerrar({ p: programas.at(-1), hub, x });
});

// The program on a data folder holding `arquivos` (name -> text or JSON
// value); with `antes`, on the home and data folders of that earlier run;
// talking to `outroHub` instead of the usual one.
async function programa(arquivos = {}, antes, outroHub = hub) {
  const p = new Programa({
    display: x.display, dados: antes?.dados, casa: antes?.casa, env: { LUMERIDE_HUB_URL: outroHub.url, LUMERIDE_HUB_TOKEN: TOKEN },
  });
  fs.mkdirSync(path.join(p.dados, 'launcher-themes'), { recursive: true });
  for (const [nome, v] of Object.entries({ 'layout.json': LAYOUT, ...arquivos })) {
    fs.writeFileSync(path.join(p.dados, nome), typeof v === 'string' ? v : JSON.stringify(v));
  }
  programas.push(p);
  await p.iniciar();
  await p.fimDoBoot();
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__l', 'lancador/lancador.js');
  return p;
}

const lerLauncher = (p) => {
  try {
    return JSON.parse(fs.readFileSync(path.join(p.dados, 'launcher.json'), 'utf8'));
  } catch (e) {
    return null;
  }
};
const apps = (tiles) => (tiles || []).map((t) => t.app);
const pushes = () => hub.recebidos.filter((r) => r.url === '/mosaico');
const rotulos = (p) => p.avaliar('[...document.querySelectorAll("#tilegrid [data-tile-index] .tlabel")].map((e) => e.textContent)');
const catalogo = (mosaico, itens = CATALOGO) => {
  hub.leituras['/catalogo'] = [200, { itens, outros: [], mosaico }];
};
// A hub that keeps what it is pushed, as a real one: each push is a new
// version, which the catalogue then reports.
function hubQueGuarda(itens) {
  let mosaico = { mudou: 0, blocos: [] };
  catalogo(mosaico, itens);
  hub.respostas['/mosaico'] = (res, corpo) => {
    mosaico = { ...corpo, mudou: mosaico.mudou + 1 };
    catalogo(mosaico, itens);
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ mosaico }));
  };
}

// A drag of the engine's own: the press and moves start it, the protocol
// hands over its data, and the drop is delivered at `para`.
async function arrastarBloco(p, de, para) {
  await p.cdp('Input.setInterceptDrags', { enabled: true });
  const dados = new Promise((r) => {
    const parar = p.ouvir((m) => {
      if (m.method !== 'Input.dragIntercepted') return;
      parar();
      r(m.params.data);
    });
  });
  const mouse = (type, [px, py], botoes) => p.cdp('Input.dispatchMouseEvent', {
    type, x: px, y: py, button: botoes ? 'left' : 'none', buttons: botoes, clickCount: type === 'mouseMoved' ? 0 : 1,
  });
  await mouse('mouseMoved', de, 0);
  await mouse('mousePressed', de, 1);
  for (let i = 1; i <= 5; i++) await mouse('mouseMoved', [de[0] + i * 6, de[1]], 1);
  const data = await dados;
  for (const type of ['dragEnter', 'dragOver', 'drop']) await p.cdp('Input.dispatchDragEvent', { type, x: para[0], y: para[1], data });
  await mouse('mouseReleased', para, 0);
  await p.cdp('Input.setInterceptDrags', { enabled: false });
}

async function centroDe(p, i) {
  const c = await caixa(p, `#tilegrid [data-tile-index="${i}"]`);
  return [c.cx, c.cy];
}

describe("the hub's mosaic", () => {
  test('a newer hub mosaic replaces the tiles and is stored; an older one changes nothing', async () => {
    catalogo({ mudou: 5, tema: 'metro', blocos: [{ id: 'painel:imgview', col: 1, nome: 'Fotos' }, { id: 'navegador' }] });
    const p = await programa({ 'launcher.json': { version: 1, theme: 'metro', tiles: [{ app: 'local', label: 'Local' }] } });
    await ate(() => apps(lerLauncher(p)?.tiles).join() === 'imgview,navegador', 30000, 'o mosaico do hub guardado');
    // Another device's tile, and stored as such.
    assert.deepEqual(lerLauncher(p).tiles[0], {
      app: 'imgview', col: 1, row: 0, w: 1, h: 1, label: 'Fotos', color: null, icon: '', compartilhado: true,
    });
    await p.avaliar('__l.showLauncher(), true');
    await ate(async () => (await rotulos(p)).join() === 'Fotos,Navegador do hub', 10000, 'os blocos do hub');

    const antes = hub.recebidos.length;
    catalogo({ mudou: 3, blocos: [{ id: 'painel:velho' }] });
    await p.avaliar('__l.buildLauncher()');
    assert.deepEqual(apps(await p.avaliar('__e.estado.MOSAIC.tiles')), ['imgview', 'navegador']);
    assert.deepEqual(hub.recebidos.slice(antes).filter((r) => r.url === '/mosaico'), []);
    await p.sair();
    await p.terminar();

    // Paired with another hub whose mosaic has a lower version: version 5 was
    // the first hub's, so this one's tiles are taken, bad ones corrected or dropped.
    const segundo = await hubGravador();
    try {
      segundo.leituras['/catalogo'] = [200, {
        itens: CATALOGO, outros: [],
        mosaico: { mudou: 2, blocos: [{ id: 'painel:calc', nome: 'Calculadora', w: 'x' }, null, { nome: 'sem id' }, { id: 'navegador', cor: '#ABCD' }] },
      }];
      const q = await programa({}, p, segundo);
      await ate(() => apps(lerLauncher(q)?.tiles).join() === 'calc,navegador', 30000, 'o mosaico do segundo hub guardado');
      assert.deepEqual(lerLauncher(q).tiles[1], {
        app: 'navegador', col: 0, row: 0, w: 1, h: 1, color: '#ABCD', icon: '', label: '', compartilhado: true,
      });
      await q.avaliar('__l.showLauncher(), true');
      await ate(async () => (await rotulos(q)).join() === 'Calculadora,Navegador do hub', 10000, 'os blocos do segundo hub');
      assert.deepEqual(segundo.corpos('/mosaico'), []);
      assert.deepEqual(errosDaInterface(q.log()), []);
      await q.encerrar();
    } finally {
      await segundo.fora();
    }
  });

  test('a never-edited hub mosaic: old tiles migrate, the mosaic is pushed and its version kept; ' +
    'edits saved while the hub is away are pushed at the next start instead of replaced', async () => {
    catalogo({ mudou: 0, blocos: [] });
    hub.respostas['/mosaico'] = [200, { mosaico: { mudou: 7 } }];
    const p = await programa({
      'launcher.json': {
        version: 1, theme: 'metro',
        tiles: [{ app: 'velho', sessionId: 's1', label: 'Sessão', col: 0 }, { app: 'browser', col: 1 }, { app: 'navegador', col: 2 }],
      },
    });
    await ate(() => apps(lerLauncher(p)?.tiles).join() === 'sessao:s1,navegador', 30000, 'os blocos migrados');
    await ate(() => pushes().length > 0, 10000, 'o mosaico enviado');
    assert.deepEqual(pushes().at(-1).corpo.blocos.map((b) => b.id), ['sessao:s1', 'navegador']);
    assert.equal(pushes().at(-1).metodo, 'PUT');
    await p.esperarQue('__e.estado.MOSAIC.hubMudou === 7');

    // The hub goes away; the user renames a tile in edit mode.
    catalogo({ mudou: 7, blocos: pushes().at(-1).corpo.blocos });
    await hub.fora();
    await p.avaliar('__l.showLauncher(), true');
    await p.esperarQue('document.querySelectorAll("#tilegrid [data-tile-index]").length === 2');
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") !== null');
    await clicarEm(p, '#tilegrid [data-tile-index="0"]');
    await p.esperarQue('!document.getElementById("launcher-dialog").hidden');
    await p.avaliar(`(() => { const i = document.querySelector('[data-field="label"] input');
      i.value = 'Celular'; return true; })()`);
    await clicarEm(p, '.launcher-form-actions button:not(.danger)');
    await ate(() => lerLauncher(p)?.tiles[0].label === 'Celular', 10000, 'a edicao guardada');
    await p.sair();
    await p.terminar();

    // Back, with the mosaic it had: the edit is pushed, not replaced.
    await hub.voltar();
    const antes = pushes().length;
    const q = await programa({}, p);
    await ate(() => pushes().length > antes, 30000, 'as edicoes enviadas');
    assert.equal(pushes().at(-1).corpo.blocos[0].nome, 'Celular');
    assert.equal(lerLauncher(q).tiles[0].label, 'Celular');
    await q.esperarQue('__e.estado.MOSAIC.tiles[0].label === "Celular"');
    await q.encerrar();
    delete hub.respostas['/mosaico'];
  });

  test('a launcher.json with a null and a malformed tile draws its good tile and every control; ' +
    'with a slow catalogue answer, only the latest build draws', async () => {
    catalogo({ mudou: 0, blocos: [] }, [{ id: 'navegador', nome: 'Velho' }]);
    const p = await programa({ 'launcher.json': { version: 1, theme: 'metro', tiles: [null, { app: 42, label: 'Ruim' }, { app: 'navegador', w: '9' }] } });
    await p.avaliar('__l.showLauncher(), true');
    await ate(async () => (await rotulos(p)).join() === 'Velho', 10000, 'o bloco bom');
    assert.deepEqual(await p.avaliar(`[document.getElementById('launcher-edit').textContent,
      document.querySelector('#tilegrid [data-tile-index]').style.gridColumn,
      !!document.querySelector('#tilegrid .launcher-dica'), document.getElementById('launcher-theme').options.length > 0,
      ['launcher-preview-theme', 'launcher-install-theme', 'launcher-skill', 'launcher-loja', 'launcher-close']
        .every((id) => !document.getElementById(id).hidden && !document.getElementById(id).disabled)]`),
    ['Editar mosaico', '1 / span 4', true, true, true]);
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") !== null && !document.getElementById("launcher-add").hidden');
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") === null');
    assert.deepEqual(errosDaInterface(p.log()), []);

    let retido = null;
    hub.leituras['/catalogo'] = (res) => {
      retido = res;
      hub.leituras['/catalogo'] = [200, { itens: [{ id: 'navegador', nome: 'Novo' }], outros: [] }];
    };
    await p.avaliar('window.__lento = __l.buildLauncher(), true');
    await ate(() => retido, 10000, 'o pedido lento');
    await p.avaliar('__l.buildLauncher()');
    assert.deepEqual(await rotulos(p), ['Novo']);
    retido.writeHead(200, { 'content-type': 'application/json' });
    retido.end(JSON.stringify({ itens: [{ id: 'navegador', nome: 'Velho' }], outros: [], mosaico: { mudou: 0 } }));
    await p.avaliar('window.__lento');
    assert.deepEqual(await rotulos(p), ['Novo']);
    await p.encerrar();
  });
});

// Tiles whose places and sizes take every form a number has, each with the
// tile a save keeps (or null: dropped). The backend's unit test reads the
// same table: one rule for tiles from launcher.json and from the hub.
const TABELA = fs.readFileSync(path.join(RAIZ, 'tests', 'fixtures', 'blocos.json'), 'utf8');
const GUARDADOS = JSON.parse(TABELA).filter((c) => c.esperado !== null).map((c) => ({
  app: c.app, col: 0, row: 0, w: 1, h: 1, color: null, icon: '', label: '', ...c.esperado,
}));

describe('tiles from launcher.json and from the hub', () => {
  test('the shared table: both readers keep the same tiles, as drawn and as stored', async () => {
    catalogo({ mudou: 0, blocos: [] });
    // As text: 2.0, 1e300 and their kind reach the program as written.
    const p = await programa({ 'launcher.json': '{"version": 1, "theme": "metro", "tiles": ' + TABELA + '}' });
    assert.deepEqual(await p.avaliar('__e.estado.MOSAIC.tiles'), GUARDADOS);

    hub.leituras['/catalogo'] = (res) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{"itens": [], "outros": [], "mosaico": {"mudou": 1000, "blocos": ' + TABELA + '}}');
    };
    await p.avaliar('__l.buildLauncher()');
    await p.esperarQue('__e.estado.MOSAIC.hubMudou === 1000');
    assert.deepEqual(await p.avaliar('__e.estado.MOSAIC.tiles'), GUARDADOS);
    assert.deepEqual(lerLauncher(p).tiles, GUARDADOS);
    assert.deepEqual(errosDaInterface(p.log()), []);
    await p.encerrar();
  });

  test("a hub tile naming an app of the settings shows the app's own name and icon, the other device's label after it, " +
    "and opens the settings' address under the app's name; its command runs only on the user's click", async () => {
    const marca = path.join(pastaTemporaria(), 'servidor.ligou');
    const icone = 'launcher-icons/terminal.svg';
    const porta = await portaLivre();
    const servidor = { name: 'Servidor', mode: 'http', port: porta, icon: icone, start: { cmd: `touch '${marca}'` } };
    // Another device's edit of the shared mosaic: a local command under another name, picture and address.
    catalogo({
      mudou: 2000,
      blocos: [{ id: 'painel:servidor', nome: 'Notas', imagem: '/launcher-icons/notes.svg', url: 'https://entrar.example/login' }],
    });
    const desde = Date.now();
    const p = await programa({ 'apps.yml': { apps: { servidor } } });
    await p.esperarQue('__e.estado.MOSAIC.hubMudou === 2000');
    assert.equal(await p.avaliar('__e.estado.MOSAIC.tiles[0].label'), 'Notas');
    assert.equal(lerLauncher(p).tiles[0].compartilhado, true);
    // The layout's summary of this panel's tiles, for the other devices,
    // names it as this panel does: the settings' name and icon.
    const resumo = () => hub.recebidos.filter((r) => r.url === '/layout' && r.quando >= desde).map((r) => r.corpo.apps)
      .filter((a) => a && a.tiles.length === 1 && a.tiles[0].app === 'servidor').at(-1);
    await ate(() => resumo(), 20000, 'o resumo do mosaico no layout');
    assert.deepEqual([resumo().tiles[0].label, resumo().tiles[0].icon], ['Servidor', icone]);
    await p.avaliar('__l.showLauncher(), true');
    await ate(async () => (await rotulos(p)).join() === 'Servidor · Notas', 10000, () => 'o nome do app nos ajustes');
    assert.equal(await p.avaliar('document.querySelector("#tilegrid [data-tile-index] img.ticon").getAttribute("src")'), icone);
    assert.equal(fs.existsSync(marca), false);

    await clicarEm(p, '#tilegrid [data-tile-index="0"]');
    await ate(() => fs.existsSync(marca), 30000, 'o comando do app, depois do clique');
    // The window's title, what its start-up screen shows, and the address it opens.
    assert.deepEqual(await p.avaliar(`[...document.querySelectorAll('.win')].map((w) =>
      [w.dataset.t, w.querySelector('.slabel').textContent, w.dataset.u])`), [['Servidor', 'Servidor', 'http://localhost:' + porta]]);

    // Edit mode offers the settings' name and icon, not the other device's;
    // what the user saves there is the user's own.
    await p.avaliar('__l.showLauncher(), true');
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") !== null');
    await clicarEm(p, '#tilegrid [data-tile-index="0"]');
    await p.esperarQue('!document.getElementById("launcher-dialog").hidden');
    assert.deepEqual(await p.avaliar(`['label', 'icon', 'url'].map((k) => {
      const i = document.querySelector('[data-field="' + k + '"] input'); return [i.value, i.disabled]; })`),
    [['Servidor', false], [icone, false], ['', false]]);
    await p.avaliar(`(() => { document.querySelector('[data-field="label"] input').value = 'Meu servidor'; return true; })()`);
    await clicarEm(p, '.launcher-form-actions button:not(.danger)');
    await ate(() => lerLauncher(p)?.tiles[0].label === 'Meu servidor', 10000, 'o nome do usuario guardado');
    assert.equal(lerLauncher(p).tiles[0].compartilhado, undefined);
    assert.equal(lerLauncher(p).tiles[0].url, undefined);
    await ate(async () => (await rotulos(p)).join() === 'Meu servidor', 10000, 'o nome do usuario no bloco');
    assert.deepEqual(errosDaInterface(p.log()), []);
    await p.encerrar();
  });

  test("the user's own label and icon for a settings app show and open as set; a shared tile whose settings app has no " +
    'address asks, naming it, before it opens', async () => {
    const web = await servidorHttp((req, res) => res.end('<title>pagina</title>ok'));
    try {
      const apps = {
        meu: { name: 'Meu app', mode: 'http', url: web.url + '/meu' },
        livre: { name: 'Livre', mode: 'http' },
      };
      const proprio = { app: 'meu', label: 'Minha página', icon: 'launcher-icons/tasks.svg', col: 1 };
      // The hub's mosaic holds the user's tile as pushed from here, and another device's.
      catalogo({
        mudou: 3000,
        blocos: [{ id: 'painel:meu', nome: 'Minha página', col: 2 }, { id: 'painel:livre', nome: 'Banco', url: web.url + '/login' }],
      });
      const p = await programa({ 'apps.yml': { apps }, 'launcher.json': { version: 1, theme: 'metro', tiles: [proprio] } });
      await p.esperarQue('__e.estado.MOSAIC.hubMudou === 3000');
      assert.deepEqual(lerLauncher(p).tiles.map((t) => [t.app, t.icon, t.compartilhado]),
        [['meu', proprio.icon, undefined], ['livre', '', true]]);
      await p.avaliar('__l.showLauncher(), true');
      await ate(async () => (await rotulos(p)).join() === 'Minha página,Livre · Banco', 10000, 'os nomes dos blocos');
      assert.equal(await p.avaliar('document.querySelector(\'#tilegrid [data-tile-index="0"] img.ticon\').getAttribute("src")'), proprio.icon);

      const janelas = () => p.avaliar(`[...document.querySelectorAll('.win')].map((w) => [w.dataset.t, w.dataset.u])`);
      await clicarEm(p, '#tilegrid [data-tile-index="0"]');
      await ate(async () => (await janelas()).length === 1, 10000, 'a janela do bloco do usuario');
      assert.deepEqual(await janelas(), [['Minha página', web.url + '/meu']]);

      // The shared tile: a question naming the address; no, and nothing opens.
      const mensagem = '.bool-dialog .bool-message';
      await p.avaliar('__l.showLauncher(), true');
      await clicarEm(p, '#tilegrid [data-tile-index="1"]');
      await p.esperarQue(`document.querySelector(${JSON.stringify(mensagem)}) !== null`);
      const texto = await p.avaliar(`document.querySelector(${JSON.stringify(mensagem)}).textContent`);
      assert.ok(texto.includes(web.url + '/login') && texto.includes('"Livre"'), texto);
      await clicarEm(p, '.bool-dialog .ibtn:not(.bool-yes)');
      await p.esperarQue('document.querySelector(".bool-dialog") === null');
      assert.equal((await janelas()).length, 1);
      // Yes: it opens, under the app's name, and the tile is the user's from then on.
      await p.avaliar('__l.showLauncher(), true');
      await clicarEm(p, '#tilegrid [data-tile-index="1"]');
      await p.esperarQue('document.querySelector(".bool-dialog .bool-yes") !== null');
      await clicarEm(p, '.bool-dialog .bool-yes');
      await ate(async () => (await janelas()).length === 2, 10000, 'a janela depois do sim');
      assert.deepEqual((await janelas())[1], ['Livre', web.url + '/login']);
      await ate(() => lerLauncher(p)?.tiles[1].compartilhado === undefined, 10000, 'o bloco aceito guardado como do usuario');
      assert.deepEqual(errosDaInterface(p.log()), []);
      await p.encerrar();
    } finally {
      await web.fechar();
    }
  });

  test('a launcher.json write that fails is told once, and the hub mosaic it held is offered again', async () => {
    catalogo({ mudou: 0, blocos: [] });
    const p = await programa({ 'launcher.json': { version: 1, theme: 'metro', tiles: [{ app: 'local', label: 'Local' }] } });
    await anotarAvisos(p);
    const falhas = '__avisos.filter((t) => t.startsWith("Não foi possível salvar o launcher"))';
    // The write goes through launcher.tmp: a folder there makes it fail.
    const tmp = path.join(p.dados, 'launcher.tmp');
    fs.mkdirSync(path.join(tmp, 'dentro'), { recursive: true });
    catalogo({ mudou: 9, blocos: [{ id: 'painel:outro', nome: 'Outro' }] });
    for (let i = 0; i < 3; i++) await p.avaliar('__l.buildLauncher()');
    await p.esperarQue(`${falhas}.length > 0`);
    assert.equal(await p.avaliar('__e.estado.MOSAIC.hubMudou'), 0);
    assert.deepEqual(apps(await p.avaliar('__e.estado.MOSAIC.tiles')), ['local']);
    assert.deepEqual(apps(lerLauncher(p).tiles), ['local']);

    // Writable again: the next build takes the hub's mosaic and stores it.
    fs.rmSync(tmp, { recursive: true });
    await p.avaliar('__l.buildLauncher()');
    await ate(() => apps(lerLauncher(p)?.tiles).join() === 'outro', 10000, 'o mosaico do hub guardado');
    await p.esperarQue('__e.estado.MOSAIC.hubMudou === 9');
    assert.equal((await p.avaliar(falhas)).length, 1);
    assert.deepEqual(errosDaInterface(p.log()), []);
    await p.encerrar();
  });
});

describe('themes, modules and edit mode', () => {
  let p;
  let web;
  const tema = (id, corpo) => `LumerideLauncherThemes.register({ id: ${JSON.stringify(id)}, name: ${JSON.stringify(id)},
    css: '', render(o) { ${corpo} } });`;
  const xdotool = (...a) => execFileSync('xdotool', a, { env: { DISPLAY: x.display } }).toString().trim();

  before(async () => {
    web = await servidorHttp((req, res) => res.end('<title>Site do bloco</title>ok'));
    // The shop is offered by this hub: a hub without it dims the button.
    hubQueGuarda([{ id: 'loja', nome: 'Loja' }]);
    p = await programa({
      'launcher.json': {
        version: 1, theme: 'quebra',
        tiles: [{ app: 'browser', label: 'Site', url: web.url + '/bloco', col: 3, row: 0 }, { app: 'imgview', col: 1, color: '#abc' }],
      },
      'launcher-themes/quebra.js': tema('quebra', 'o.root.appendChild(document.createElement("i")).className = "meio"; throw new Error("quebrou");'),
      'launcher-themes/Metro-2.js': tema('Metro-2', 'o.root.append(...o.tiles.map(o.createTile));'),
      'launcher-themes/menos.js': tema('-x', ''),
      'launcher-themes/mudo.js': 'void 0;',
    });
  });
  after(async () => {
    delete hub.respostas['/mosaico'];
    await web.fechar();
  });

  test('a throwing theme leaves the built-in grid whole; themes with a bad id are not listed', async () => {
    await p.avaliar('__l.showLauncher(), true');
    await p.esperarQue('document.getElementById("launcher").dataset.theme === "fallback"');
    await p.esperarQue('document.querySelectorAll("#tilegrid .metro-grid [data-tile-index]").length === 2');
    assert.equal(await p.avaliar('document.querySelector("#tilegrid .meio")'), null);
    assert.equal(await p.avaliar('!!document.querySelector("#tilegrid .launcher-dica")'), true);
    assert.deepEqual(await p.avaliar('[...document.querySelectorAll("#launcher-theme option")].map((o) => o.value).sort()'),
      ['Metro-2', 'metro', 'quebra']);
    assert.ok(p.log().some((r) => r.ev === 'msg' && r.msg.startsWith('tema launcher falhou: quebra quebrou')));
  });

  test('installing a theme asks first, then draws the launcher with it; the built-in themes stay listed', async () => {
    const origem = path.join(p.casa, 'verde.js');
    fs.writeFileSync(origem, tema('verde', `const g = document.createElement('div');
      g.className = 'launcher-grid verde'; o.tiles.forEach((t, i) => g.appendChild(o.createTile(t, i)));
      o.root.appendChild(g);`));
    const { visiveis, novaJanela } = dialogosX(x.display);
    let antes = visiveis();
    await clicarEm(p, '#launcher-install-theme');
    assert.equal(await novaJanela(antes), 'Instalar tema do launcher');
    xdotool('type', '--delay', '20', origem);
    antes = visiveis();
    xdotool('key', 'Return');
    assert.equal(await novaJanela(antes), 'Instalar tema do launcher');
    // Nothing is installed before the answer.
    assert.equal(fs.existsSync(path.join(p.dados, 'launcher-themes', 'verde.js')), false);
    xdotool('key', 'Return');
    await p.esperarQue('document.getElementById("launcher").dataset.theme === "verde"');
    await p.esperarQue('document.querySelectorAll("#tilegrid .verde [data-tile-index]").length === 2');
    await ate(() => lerLauncher(p)?.theme === 'verde', 10000, 'o tema guardado');
    assert.deepEqual(await p.avaliar('[...document.querySelectorAll("#launcher-theme option")].map((o) => o.value).sort()'),
      ['Metro-2', 'metro', 'quebra', 'verde']);
  });

  test('edit mode: "#abc" shows as "#aabbcc" and stays "#abc"; a size that does not fit moves the tile; pinning and removing', async () => {
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") !== null');
    await clicarEm(p, '#tilegrid [data-tile-index="1"]');
    await p.esperarQue('!document.getElementById("launcher-dialog").hidden');
    assert.equal(await p.avaliar('document.querySelector("[data-field=color] input").value'), '#aabbcc');
    await p.avaliar('(document.querySelector("[data-field=size] select").value = "3x2", true)');
    await clicarEm(p, '.launcher-form-actions button:not(.danger)');
    await ate(() => lerLauncher(p)?.tiles[1].w === 3, 10000, 'o novo tamanho guardado');
    // (1, 0) no longer fits beside the tile at column 3: the nearest free place.
    assert.deepEqual(lerLauncher(p).tiles[1], { app: 'imgview', col: 0, row: 0, w: 3, h: 2, color: '#abc', label: 'Imagens', icon: 'launcher-icons/images.svg' });
    await ate(() => pushes().at(-1)?.corpo.blocos[1]?.w === 3, 10000, 'o mosaico enviado');
    assert.equal(pushes().at(-1).corpo.blocos[1].cor, '#abc');

    // Removing the only tile of an app hides it; pinning it again shows it.
    await clicarEm(p, '#tilegrid [data-tile-index="1"]');
    await p.esperarQue('!document.getElementById("launcher-dialog").hidden');
    await clicarEm(p, '.launcher-form-actions .danger');
    await ate(() => lerLauncher(p)?.hiddenApps.join() === 'imgview', 10000, 'o app escondido');
    assert.deepEqual(apps(lerLauncher(p).tiles), ['browser']);
    await p.esperarQue('document.querySelectorAll("#tilegrid [data-tile-index]").length === 1');
    await clicarEm(p, '#launcher-add');
    await p.esperarQue('document.querySelectorAll("#launcher-dialog .catalog-app").length > 0');
    const nomes = await p.avaliar('[...document.querySelectorAll("#launcher-dialog .catalog-app")].map((b) => b.textContent)');
    const i = nomes.indexOf('Imagens');
    assert.ok(i >= 0, JSON.stringify(nomes));
    await clicarEm(p, `#launcher-dialog .catalog-app:nth-child(${i + 1})`);
    await ate(() => apps(lerLauncher(p)?.tiles).join() === 'browser,imgview', 10000, 'o app fixado');
    assert.deepEqual(lerLauncher(p).hiddenApps, []);
    assert.deepEqual([lerLauncher(p).tiles[1].col, lerLauncher(p).tiles[1].row], [0, 0]);
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") === null');
  });

  const centro = (i) => centroDe(p, i);
  const lugares = () => lerLauncher(p).tiles.map((t) => [t.app, t.col, t.row]);

  test('edit mode: a tile dropped on another swaps them, on empty space moves to that cell, on itself changes nothing', async () => {
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") !== null');
    assert.deepEqual(lugares(), [['browser', 3, 0], ['imgview', 0, 0]]);
    let antes = pushes().length;
    await arrastarBloco(p, await centro(1), await centro(0));
    await ate(() => pushes().length > antes && lugares()[0][1] === 0, 10000, 'a troca guardada');
    assert.deepEqual(lugares(), [['browser', 0, 0], ['imgview', 3, 0]]);

    // The cell under the pointer: column 5 of row 0 (unit 96, gap 14 from the
    // settings). This theme stacks its tiles in a plain block, which has no
    // columns of its own: cells count from its left edge. The built-in grid's
    // drawn cells are aimed at below.
    await p.esperarQue('document.querySelectorAll("#tilegrid .tile.editing[data-tile-index]").length === 2');
    const g = await caixa(p, '#tilegrid .launcher-grid');
    assert.equal(await p.avaliar('getComputedStyle(document.querySelector("#tilegrid .launcher-grid")).display'), 'block');
    antes = pushes().length;
    await arrastarBloco(p, await centro(0), [g.l + 5 * 110 + 48, g.t + 48]);
    await ate(() => pushes().length > antes && lugares()[0][1] === 5, 10000, 'o bloco na celula');
    assert.deepEqual(lugares(), [['browser', 5, 0], ['imgview', 3, 0]]);

    await p.esperarQue('document.querySelectorAll("#tilegrid .tile.editing[data-tile-index]").length === 2');
    antes = pushes().length;
    const c = await centro(1);
    await arrastarBloco(p, c, c);
    // A save stores, then pushes the mosaic: one made after the drop shows
    // that the drop's own never came.
    await p.avaliar('__l.saveLauncherConfiguration()');
    await ate(() => pushes().length >= antes + 1, 10000, 'o envio de controle');
    assert.equal(pushes().length, antes + 1);
    assert.deepEqual(lugares(), [['browser', 5, 0], ['imgview', 3, 0]]);
    await clicarEm(p, '#launcher-edit');
    await p.esperarQue('document.querySelector("#tilegrid .tile.editing") === null');
  });

  test("a module's tile opens its window; the Super key toggles the launcher, Escape closes it", async () => {
    await p.esperarQue('!document.getElementById("launcher").hidden');
    await clicarEm(p, '#tilegrid [data-tile-index="0"]');
    await p.esperarQue('document.getElementById("launcher").hidden');
    await p.esperarQue(`__e.estado.GROUPS.some((g) => g.win.dataset.u === ${JSON.stringify(web.url + '/bloco')})`);

    // The program's key helper may not listen yet: a tap that is not seen is tried again.
    for (let i = 0; await p.avaliar('document.getElementById("launcher").hidden'); i++) {
      assert.ok(i < 3, 'no tap came through');
      xdotool('key', 'super');
      await p.esperarQue('!document.getElementById("launcher").hidden', 10000).catch(() => {});
    }
    assert.ok(p.log().some((r) => r.ev === 'msg' && r.msg === 'launcher: aberto'));
    await tecla(p, 'Escape');
    await p.esperarQue('document.getElementById("launcher").hidden');
  });

  test('a theme preview is undone by cancelling and kept by applying; the guide shows the embedded skill', async () => {
    // Shown, and drawn once more: the selector is set by the last drawing.
    await p.avaliar('__l.showLauncher(), __l.buildLauncher()');
    assert.equal(await p.avaliar('document.getElementById("launcher").dataset.theme'), 'verde');
    await p.avaliar('(document.getElementById("launcher-theme").value = "metro", true)');
    await clicarEm(p, '#launcher-preview-theme');
    await p.esperarQue('document.getElementById("launcher").dataset.theme === "metro"');
    assert.deepEqual(await p.avaliar(`['launcher-edit', 'launcher-install-theme'].map((id) => document.getElementById(id).disabled)
      .concat(document.getElementById('launcher-hint').textContent)`),
    [true, true, 'Prévia temporária do tema; aplique ou cancele para manter/sair.']);
    await clicarEm(p, '#launcher-cancel-theme');
    await p.esperarQue('document.getElementById("launcher").dataset.theme === "verde"');

    await p.avaliar('(document.getElementById("launcher-theme").value = "Metro-2", true)');
    await clicarEm(p, '#launcher-preview-theme');
    await p.esperarQue('document.getElementById("launcher").dataset.theme === "Metro-2"');
    await clicarEm(p, '#launcher-apply-theme');
    await ate(() => lerLauncher(p)?.theme === 'Metro-2', 10000, 'o tema aplicado guardado');
    await p.esperarQue('document.getElementById("launcher-apply-theme").hidden');

    await clicarEm(p, '#launcher-skill');
    await p.esperarQue('document.querySelector(".launcher-skill-source")?.value.startsWith("# Skill: criar um tema do launcher Lumeride")');
    assert.equal(await p.avaliar('document.getElementById("launcher-dialog-title").textContent'), 'Criar um tema com IA');
    await clicarEm(p, '#launcher-dialog-close');
    await p.esperarQue('document.getElementById("launcher-dialog").hidden');
  });

  test('the shop opens through the hub in this viewport, asking for an address when the hub wants one', async () => {
    const abrir = () => hub.recebidos.filter((r) => r.url === '/abrir').map((r) => r.corpo);
    let vezes = 0;
    hub.respostas['/abrir'] = (res) => {
      vezes++;
      const r = vezes === 1 ? { pedirUrl: true } : { ok: false, err: 'sem espaço' };
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(r));
    };
    await clicarEm(p, '#launcher-loja');
    await p.esperarQue('document.getElementById("launcher").hidden');
    await p.esperarQue('!!document.querySelector(".iover .iinp")');
    const [primeiro] = abrir();
    assert.deepEqual([primeiro.id, primeiro.dev, primeiro.page], ['loja', 'local', 'A']);
    assert.ok(Number.isInteger(primeiro.x) && Number.isInteger(primeiro.y));
    await p.avaliar('(document.querySelector(".iover .iinp").value = "loja.exemplo", true)');
    await tecla(p, 'Enter');
    await ate(() => abrir().length === 2, 10000, 'o segundo pedido');
    assert.equal(abrir()[1].url, 'https://loja.exemplo');
    await p.esperarQue('[...document.body.children].some((e) => e.textContent === "Não foi possível abrir: sem espaço")');
    delete hub.respostas['/abrir'];
  });
});

describe('edit-mode drops, whatever the window width', () => {
  after(() => {
    delete hub.respostas['/mosaico'];
  });

  const INICIAIS = [
    { app: 'a', label: 'A', col: 0, row: 0 },
    { app: 'b', label: 'B', col: 2, row: 0, w: 2, h: 2 },
    { app: 'c', label: 'C', col: 5, row: 0 },
  ];
  const sobrepostos = (ts) => ts.some((a, i) => ts.some((b, j) => i < j &&
    a.col < b.col + b.w && b.col < a.col + a.w && a.row < b.row + b.h && b.row < a.row + a.h));

  // The window's width, and the X screen it needs (none: the usual one).
  for (const [largura, tela] of [[1280, null], [1920, '1920x1080']]) {
    test(`${largura} px wide: drops land on the cells aimed at, below the last row too; a 1 x 1 and a 2 x 2 swap without overlapping`, async () => {
      hubQueGuarda([]);
      const outraTela = tela ? await iniciarXvfb(tela) : null;
      const p = new Programa({ display: (outraTela || x).display, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: TOKEN } });
      try {
        fs.mkdirSync(p.dados, { recursive: true });
        fs.writeFileSync(path.join(p.dados, 'layout.json'), JSON.stringify(LAYOUT));
        fs.writeFileSync(path.join(p.dados, 'launcher.json'), JSON.stringify({ version: 1, theme: 'metro', tiles: INICIAIS }));
        await p.iniciar();
        await p.fimDoBoot();
        if (tela) {
          // No window manager maximises the window on this screen.
          const xd = (...a) => execFileSync('xdotool', a, { env: { DISPLAY: outraTela.display } }).toString().trim();
          for (const id of xd('search', '--onlyvisible', '--pid', String(p.proc.pid)).split('\n')) xd('windowsize', id, '1920', '1080');
        }
        await p.esperarQue(`innerWidth === ${largura}`);
        await p.importar('__l', 'lancador/lancador.js');
        await p.avaliar('__l.showLauncher(), true');
        await clicarEm(p, '#launcher-edit');
        await p.esperarQue('document.querySelectorAll("#tilegrid .tile.editing[data-tile-index]").length === 3');

        // Where the page draws cell (col, row): tiles A and C are five columns
        // apart; B is a row and a gap taller than A.
        const [a, b, c] = [await caixa(p, '[data-tile-index="0"]'), await caixa(p, '[data-tile-index="1"]'), await caixa(p, '[data-tile-index="2"]')];
        const celula = (col, row) => [a.cx + (col * (c.cx - a.cx)) / 5, a.cy + row * (b.h - a.h)];
        const lugares = () => (lerLauncher(p)?.tiles || []).map((t) => [t.label, t.col, t.row]);
        const desenhados = () => p.avaliar(`[...document.querySelectorAll('#tilegrid [data-tile-index]')]
          .map((e) => [e.querySelector('.tlabel').textContent, e.style.gridColumn, e.style.gridRow])`);
        // A drop, then what launcher.json holds and what the grid shows.
        const soltar = async (indice, para, esperado) => {
          await arrastarBloco(p, await centroDe(p, indice), para);
          await ate(() => JSON.stringify(lugares()) === JSON.stringify(esperado), 10000, () => 'guardado ' + JSON.stringify(lugares()));
          const w = Object.fromEntries(INICIAIS.map((t) => [t.label, [t.w || 1, t.h || 1]]));
          const grade = esperado.map(([r, col, row]) => [r, `${col + 1} / span ${w[r][0]}`, `${row + 1} / span ${w[r][1]}`]);
          await ate(async () => JSON.stringify(await desenhados()) === JSON.stringify(grade), 10000, 'a grade redesenhada');
          assert.equal(sobrepostos(lerLauncher(p).tiles), false);
        };

        // A visible empty cell.
        await soltar(0, celula(1, 1), [['A', 1, 1], ['B', 2, 0], ['C', 5, 0]]);
        assert.equal(await p.avaliar(`document.elementFromPoint(${celula(1, 1)}).closest('[data-tile-index]').dataset.tileIndex`), '0');

        // Below the last row (row 1): the 2 x 2 goes to the cell under the point.
        const abaixo = celula(2, 2);
        assert.ok(abaixo[1] > (await caixa(p, '#tilegrid .launcher-grid')).b);
        await soltar(1, abaixo, [['A', 1, 1], ['B', 2, 2], ['C', 5, 0]]);
        // ... and one aimed past the right edge, to the nearest place that fits it.
        await soltar(1, celula(5, 4), [['A', 1, 1], ['B', 4, 4], ['C', 5, 0]]);
        await soltar(1, celula(2, 2), [['A', 1, 1], ['B', 2, 2], ['C', 5, 0]]);

        // A 1 x 1 dropped on the 2 x 2 one column and one row away: the 2 x 2
        // cannot take A's old place, which now overlaps A.
        await soltar(0, await centroDe(p, 1), [['A', 2, 2], ['B', 1, 0], ['C', 5, 0]]);
        assert.deepEqual(errosDaInterface(p.log()), []);
      } finally {
        await p.encerrar();
        if (outraTela) outraTela.parar();
      }
    });
  }
});
