// Viewports in the real program: the boot from each stored form of the
// layout and from the hub's copy when it is newer, a burst of changes saved
// once to the file and the hub with one stamp, a restart that brings back
// viewports, cameras and windows, the selector's dots and "+" under real
// clicks, and the hub's photos of the active viewport, dragged with the
// mouse. The hub is the tests' own and records what the panel sends it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarHub } from './hub_js.mjs';
import { Programa, errosDaInterface, iniciarXvfb, pastaTemporaria, portaLivre } from './programa.mjs';
import { responderJson, servidorWeb } from './servidor_http.mjs';
import {
  TOKEN, abrirCentral, acionarCentral, anotarAvisos, arrastar, ate, caixa, camera, clicarEm, digitar, encerrar, esperarTela, grupo, hubGravador,
  programaComLayout, registros, seletorJanela as sel, tecla,
} from './janelas_comum.mjs';

let x, hub;
// The program still running, stopped at the end.
let p = null;

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
});
after(() => encerrar({ p, hub, x }));

async function iniciar(layout) {
  const q = await programaComLayout(x.display, layout, hub);
  await q.importar('__v', 'viewports/viewports.js');
  return q;
}

// A program done with: no error in its interface.
async function fechar(q) {
  try {
    assert.deepEqual(errosDaInterface(q.log()), []);
  } finally {
    await q.encerrar();
  }
}

const nota = (id, x = 0, y = 0) => ({ id, kind: 'note', x, y, w: 220, h: 160, t: id, text: id, color: '#ffd966' });
const A = () => ({ name: 'A', cam: { x: 100, y: 50 }, windows: [nota('n-a')] });
const B = () => ({ name: 'B', cam: { x: -300, y: 200 }, windows: [nota('n-b1', -400, 150), nota('n-b2', -150, 150)] });
const salvo = (p) => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
const postsLayout = (desde = 0) => hub.recebidos.filter((r) => r.url === '/layout' && r.quando >= desde).map((r) => r.corpo);

// What the running interface shows: the viewports' names, the active one
// (in the state and on the dots), its windows in the document and the world
// point at the centre of the stage.
const vista = (p) => p.avaliar(`(() => ({
  nomes: __e.estado.pages.map((v) => v.name),
  ativo: __e.estado.activeIdx,
  pontos: Array.from(document.querySelectorAll('#pages .pg:not(.pgadd)'), (d) => d.className === 'pg on'),
  janelas: Array.from(document.querySelectorAll('.win'), (w) => w.dataset.wid),
  centro: __v.serializePage().cam,
}))()`);

describe('boot', () => {
  const HUB_VAZIO = { pages: [], active: 0, t: 0 };
  const CASOS = [
    // what, layout.json, the hub's copy, names, active, its windows, its camera
    ['forma atual', { pages: [A(), B()], active: 1, t: 1000 }, HUB_VAZIO, ['A', 'B'], 1, ['n-b1', 'n-b2'], B().cam],
    ['windows com pages', { windows: { pages: [A(), B()], active: 1 } }, HUB_VAZIO, ['A', 'B'], 1, ['n-b1', 'n-b2'], B().cam],
    ['lista de janelas', { windows: [nota('n-1'), nota('n-2', 300)] }, HUB_VAZIO, ['P1'], 0, ['n-1', 'n-2'], { x: 0, y: 0 }],
    ['[]', [], HUB_VAZIO, ['P1'], 0, [], { x: 0, y: 0 }],
    ['null', null, HUB_VAZIO, ['P1'], 0, [], { x: 0, y: 0 }],
    ['active negativo', { pages: [A(), B()], active: -1, t: 1000 }, HUB_VAZIO, ['A', 'B'], 0, ['n-a'], A().cam],
    ['active fracionario', { pages: [A(), B()], active: 0.5, t: 1000 }, HUB_VAZIO, ['A', 'B'], 0, ['n-a'], A().cam],
    ['active alem do ultimo', { pages: [A(), B()], active: 7, t: 1000 }, HUB_VAZIO, ['A', 'B'], 1, ['n-b1', 'n-b2'], B().cam],
    // The hub's copy meets the file record by record: what either holds
    // stays, in the file's order; the file's viewport shows.
    ['hub mais novo', { pages: [A()], active: 0, t: 1000 }, { pages: [A(), B()], active: 1, t: 2000 }, ['A', 'B'], 0, ['n-a'], A().cam],
    ['hub mais velho', { pages: [A(), B()], active: 1, t: 2000 }, { pages: [B()], active: 0, t: 1000 }, ['A', 'B'], 1, ['n-b1', 'n-b2'], B().cam],
    ['hub mais novo, noutra ordem', { pages: [A()], active: 0, t: 1000 }, { pages: [B(), A()], active: 1.5, t: 2000 }, ['A', 'B'], 0, ['n-a'], A().cam],
    // A file never saved by a user here gives way to the hub's copy.
    ['arquivo nunca salvo aqui', { pages: [A()], active: 0 }, { pages: [B(), A()], active: 1, t: 2000 }, ['B', 'A'], 1, ['n-a'], A().cam],
  ];
  for (const [oque, arquivo, doHub, nomes, ativo, janelas, centro] of CASOS) {
    test(oque, async () => {
      hub.leituras['/layout'] = [200, doHub];
      const desde = Date.now();
      const q = await iniciar(arquivo);
      try {
        assert.deepEqual(await vista(q), { nomes, ativo, pontos: nomes.map((_, i) => i === ativo), janelas, centro });
        assert.equal(q.log().some((r) => r.msg === 'boot: layout do hub adotado, o arquivo nunca foi salvo aqui'),
          doHub.pages.length > 0 && !(arquivo?.t > 0));
        // The boot saves what it runs on, a usable viewport to the file and the hub alike.
        const gravado = await ate(() => { const l = salvo(q); return l.t > 0 && l; }, 10000, 'layout.json salvo');
        assert.deepEqual([gravado.pages.map((v) => v.name), gravado.active], [nomes, ativo]);
        const enviado = await ate(() => postsLayout(desde).find((c) => c.t === gravado.t), 10000, 'POST /layout');
        assert.deepEqual(enviado.pages, gravado.pages);
      } finally {
        delete hub.leituras['/layout'];
        await fechar(q);
      }
    });
  }
});

// Casa's camera puts world (0, 0) near the stage's top-left corner at zoom 1.
const CASA = () => ({
  name: 'Casa', cam: { x: 640, y: 382 },
  windows: [nota('n-1', 40, 40), nota('n-2', 340, 40), nota('n-3', 640, 40)],
});
const OUTRA = () => ({ name: 'Outra', cam: { x: 2000, y: -1000 }, windows: [nota('n-4', 1900, -1050)] });
const layoutCasa = () => ({ pages: [CASA(), OUTRA()], active: 0, t: 1000 });
// A free spot of a note's title bar, right of its buttons.
const barra = async (q, wid) => { const c = await caixa(q, `${sel(wid)} .bar`); return [c.r - 20, c.cy]; };
const mais = ([a, b], [dx, dy]) => [a + dx, b + dy];
const salvos = (q, desde = 0) => q.log().slice(desde).filter((r) => r.ev === 'msg' && /^layout salvo: /.test(r.msg));
const clicarNoViewport = (q, i) => clicarEm(q, `#pages .pg:not(.pgadd):nth-child(${i + 1})`);

describe('salvar e reabrir', () => {
  test('uma rajada de movimentos: um so layout salvo no arquivo e no hub, com o mesmo carimbo', async () => {
    const desde = Date.now();
    p = await iniciar(layoutCasa());
    // The boot saves twice: the layout as read, then once the launcher is built.
    await ate(() => salvos(p).length === 2 && postsLayout(desde).length === 2, 10000,
      () => `os salvamentos do boot: ${salvos(p).length} salvos, ${postsLayout(desde).length} POST`);
    const n0 = p.log().length;
    const h0 = hub.recebidos.length;

    // Three windows moved by their bars, one right after the other (their
    // places read before, so nothing but the drags is between them). Each
    // release asks for a save 300 ms later; the page notes when the releases
    // came, since a loaded machine may space them out further than that.
    await p.avaliar(`(() => { window.__soltas = [];
      window.addEventListener('mouseup', () => __soltas.push(performance.now()), true); return true; })()`);
    const arrastos = [];
    for (const [wid, d] of [['n-1', [30, 200]], ['n-2', [-20, 260]], ['n-3', [45, 220]]]) arrastos.push([await barra(p, wid), d]);
    for (const [de, d] of arrastos) await arrastar(p, de, mais(de, d), { passos: 6 });
    const FINAL = [['n-1', 70, 240], ['n-2', 320, 300], ['n-3', 685, 260]];
    const posicoes = (l) => l.pages[0].windows.map((w) => [w.id, Math.round(w.x), Math.round(w.y)]);
    const rajada = (await ate(() => hub.recebidos.slice(h0).find((r) => r.url === '/layout' &&
      JSON.stringify(posicoes(r.corpo)) === JSON.stringify(FINAL)), 10000, 'POST /layout com os tres movimentos')).corpo;
    // Releases less than 300 ms apart make one save: one in all unless the
    // machine held a pair of releases further apart.
    const soltas = await p.avaliar('__soltas');
    const folgas = soltas.slice(1).filter((t, i) => t - soltas[i] >= 300).length;
    const naRajada = hub.recebidos.slice(h0).filter((r) => r.url === '/layout').length;
    assert.ok(naRajada >= 1 && naRajada <= 1 + folgas, JSON.stringify({ naRajada, soltas }));
    // The file has the same layout with the same stamp.
    await ate(() => salvo(p).t === rajada.t, 10000, 'layout.json com o carimbo do hub');
    assert.deepEqual(salvo(p).pages, rajada.pages);

    // One change more, saved in its turn: the burst before it was saved once.
    const n1 = p.log().length;
    const h1 = hub.recebidos.length;
    const de = await barra(p, 'n-1');
    await arrastar(p, de, mais(de, [10, 10]), { passos: 2 });
    await ate(() => hub.recebidos.slice(h1).some((r) => r.url === '/layout'), 10000, 'POST /layout');
    assert.equal(salvos(p, n0).length - salvos(p, n1).length, naRajada);
    assert.equal(hub.recebidos.slice(h0, h1).filter((r) => r.url === '/layout').length, naRajada);
  });

  test('reiniciado na mesma pasta: viewports, cameras e janelas de volta', async () => {
    // Outra becomes the active one, its camera moved, before the program ends.
    await clicarNoViewport(p, 1);
    await p.esperarQue('__e.estado.activeIdx === 1');
    await camera(p, 1, [2100, -900], [640, 382]);
    await p.avaliar('(__v.saveAll(), true)');
    const final = await ate(() => { const l = salvo(p); return l.pages[1].cam.x === 2100 && l; }, 10000, 'salvo');
    assert.deepEqual(final.pages[1].cam, { x: 2100, y: -900 });
    await p.sair();
    await p.terminar();
    assert.deepEqual(errosDaInterface(p.log()), []);

    const antigo = p;
    p = new Programa({ display: x.display, dados: antigo.dados, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: TOKEN } });
    try {
      await p.iniciar();
      await p.fimDoBoot();
      for (const [nome, modulo] of [['__e', 'nucleo/estado.js'], ['__m', 'mundo/mundo.js'], ['__v', 'viewports/viewports.js']]) {
        await p.importar(nome, modulo);
      }
      assert.deepEqual(await vista(p), {
        nomes: ['Casa', 'Outra'], ativo: 1, pontos: [false, true], janelas: ['n-4'], centro: { x: 2100, y: -900 },
      });
      await clicarNoViewport(p, 0);
      await p.esperarQue('__e.estado.activeIdx === 0');
      const v = await vista(p);
      assert.deepEqual([v.janelas, v.centro], [['n-1', 'n-2', 'n-3'], final.pages[0].cam]);
      assert.deepEqual(await p.avaliar(`__e.estado.GROUPS.map((g) => [g.id, Math.round(g.bx), Math.round(g.by)])`),
        [['n-1', 80, 250], ['n-2', 320, 300], ['n-3', 685, 260]]);
    } finally {
      // The data folder lives in the first program's home.
      await p.encerrar();
      p = null;
      await antigo.encerrar();
    }
  });
});

describe('o layout do usuario entre aparelhos', () => {
  // The same data folder started again; the hub's copy is `hub.leituras`.
  async function reiniciar(q) {
    await q.sair();
    await q.terminar();
    assert.deepEqual(errosDaInterface(q.log()), []);
    const novo = new Programa({ display: x.display, dados: q.dados, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: TOKEN } });
    novo.antigo = q;
    await novo.iniciar();
    await novo.fimDoBoot();
    await novo.importar('__e', 'nucleo/estado.js');
    return novo;
  }
  const encerrarComAntigo = async (q) => {
    await q.encerrar();
    // The data folder lives in the first program's home.
    if (q.antigo) await q.antigo.encerrar();
  };
  const janelas = (q) => q.avaliar('__e.estado.GROUPS.map((g) => [g.id, Math.round(g.bx), Math.round(g.by)])');

  test('comecado com o hub fora e um layout sem carimbo: o que o usuario muda vai ao hub quando ele volta, e fica', async () => {
    if (p) await fechar(p);
    p = null;
    await hub.fora();
    let q = null;
    let fora = true;
    try {
      q = await iniciar({ windows: [nota('n-1', 100, 200)] });
      const h0 = hub.recebidos.length;
      const de = await barra(q, 'n-1');
      await arrastar(q, de, mais(de, [50, 40]), { passos: 4 });
      const movida = (l) => l.pages[0].windows[0].x === 150 && l.pages[0].windows[0].y === 240;
      await ate(() => salvo(q).t > 0 && movida(salvo(q)), 10000, 'a mudanca no arquivo, com carimbo');
      await hub.voltar();
      fora = false;
      // The last save that reached the hub is the file's (a save more may follow the first once the hub is back).
      await ate(() => {
        const posts = hub.recebidos.slice(h0).filter((r) => r.url === '/layout' && movida(r.corpo));
        return posts.length > 0 && posts.at(-1).corpo.t === salvo(q).t;
      }, 20000, 'a mudanca no hub, quando ele volta, com o carimbo do arquivo');

      // An older copy on the hub does not take the session's change back;
      // what it holds that this panel lacks comes beside it.
      hub.leituras['/layout'] = [200, { pages: [{ name: 'P1', cam: { x: 0, y: 0 }, windows: [{ ...nota('n-1'), m: 1000 }, nota('n-velha')] }], active: 0, t: 1000 }];
      q = await reiniciar(q);
      assert.deepEqual(await janelas(q), [['n-1', 150, 240], ['n-velha', 0, 0]]);
    } finally {
      if (fora) await hub.voltar();
      delete hub.leituras['/layout'];
      if (q) await encerrarComAntigo(q);
    }
  });

  // Our hub.js holds another device's canvas and is away when the panel
  // starts on a layout without a stamp; the hub comes back after what the
  // user (or only the page) did. `acao` returns how to tell, from the file,
  // that its save was made.
  const DO_TELEFONE = { dev: 'telefone', pages: [{ name: 'P1', cam: { x: 0, y: 0 }, windows: [nota('n-do-telefone')] }], active: 0 };
  const naPagina = (q, js) => q.avaliar(`__c.curTab(__e.estado.GROUPS[0]).wv.executeJavaScript(${JSON.stringify(js)})`);
  const CASOS_GUARDA = [
    ['um clique no relogio e a pagina mudando de titulo: o hub fica com o canvas do outro aparelho', false, async (q) => {
      await clicarEm(q, '#clock');
      await naPagina(q, 'document.title = "titulo novo"');
      return (l) => l.pages[0].windows[0].tabs?.[0]?.t === 'titulo novo';
    }],
    ['um arrasto da janela: o layout do usuario vai ao hub', true, async (q) => {
      const c = await caixa(q, `${sel('w-site')} .btitle`);
      await arrastar(q, [c.cx, c.cy], [c.cx + 60, c.cy + 40], { passos: 4 });
      return (l) => l.pages[0].windows[0].x === 160 && l.pages[0].windows[0].y === 160;
    }],
  ];
  for (const [oque, publica, acao] of CASOS_GUARDA) {
    test(`sem carimbo e com o hub fora no inicio, ${oque}`, async () => {
      if (p) await fechar(p);
      p = null;
      const pasta = pastaTemporaria('lumeride-hub-guarda-');
      const web = await servidorWeb();
      const porta = await portaLivre();
      fs.writeFileSync(path.join(pasta, 'token'), 'tok-guarda');
      const canvas = { ...DO_TELEFONE, t: Date.now() - 60000 };
      fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify(canvas));
      const q = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: `http://127.0.0.1:${porta}`, LUMERIDE_HUB_TOKEN: 'tok-guarda' } });
      let hubJs = null;
      try {
        fs.mkdirSync(q.dados, { recursive: true });
        const pagina = web.url + '/cor/203040';
        fs.writeFileSync(path.join(q.dados, 'layout.json'), JSON.stringify({
          windows: [{ id: 'w-site', x: 100, y: 120, w: 500, h: 300, t: 'site', u: pagina, s: 'comum' }],
        }));
        await q.iniciar();
        await q.fimDoBoot();
        await q.importar('__e', 'nucleo/estado.js');
        await q.importar('__c', 'carga/carga.js');
        await ate(async () => (await naPagina(q, 'document.title').catch(() => '')) === 'cor-203040', 30000, 'a pagina');
        // The layout requests the interface makes, and how many are under way.
        await q.avaliar(`(() => { const pedir = window.lumeride.hubReq; window.__layouts = []; window.__emCurso = 0;
          window.lumeride.hubReq = (o) => { if (o && o.p === '/layout') __layouts.push(o.method || 'GET'); __emCurso++;
            const r = pedir(o); r.finally(() => __emCurso--).catch(() => {}); return r; }; return true; })()`);

        const feito = await acao(q);
        const arquivo = () => salvo(q);
        await ate(() => feito(arquivo()), 10000, () => 'salvo no arquivo: ' + JSON.stringify(arquivo()));
        assert.equal(arquivo().t > 0, publica, 'o carimbo do arquivo');

        await q.avaliar(`(window.__ev = [], __lumerideHost.listen('hub-evento', (d) => window.__ev.push(d)), true)`);
        hubJs = await iniciarHub(pasta, porta);
        // Back: its stream reaches the panel (a pointer's event comes in).
        await ate(async () => {
          await hubJs.pedir('/cursor', { metodo: 'POST', corpo: { dev: 'telefone', page: 'P1', x: 0, y: 0 } });
          return (await q.avaliar('window.__ev')).some((e) => JSON.parse(e).t === 'cur');
        }, 30000, 'o fluxo do hub de volta');
        const doHub = async () => (await hubJs.pedir('/layout')).data;
        if (publica) {
          await ate(async () => feito(await doHub()), 10000, async () => 'no hub: ' + JSON.stringify(await doHub()));
          assert.equal((await doHub()).t, arquivo().t);
          return;
        }
        // The page retitles itself again with the hub back: saved, still only to the file.
        await naPagina(q, 'document.title = "outro titulo"');
        await ate(() => arquivo().pages[0].windows[0].tabs?.[0]?.t === 'outro titulo', 10000, 'o segundo titulo no arquivo');
        await q.esperarQue('__emCurso === 0', 10000);
        assert.deepEqual(await q.avaliar('__layouts'), []);
        assert.equal(arquivo().t, 0);
        // (every read carries the number of the hub's last change)
        const { v: _numero, ...guardado } = await doHub();
        assert.deepEqual(guardado, canvas);
      } finally {
        await q.encerrar();
        await hubJs?.parar();
        await web.fechar();
        fs.rmSync(pasta, { recursive: true, force: true });
      }
    });
  }

  test('o hub recusa o layout (413) duas vezes: o usuario e avisado uma vez, e o layout vai de novo ate passar', async () => {
    let q = null;
    try {
      q = await iniciar({ pages: [A()], active: 0, t: 1000 });
      await anotarAvisos(q);
      // The next two saves are refused, those after them taken.
      let recusas = 0;
      const aceitos = [];
      hub.respostas['/layout'] = (res, corpo) => {
        if (recusas++ < 2) return responderJson(res, 413, { err: 'corpo grande demais' });
        aceitos.push(corpo);
        responderJson(res, 200, { ok: true });
      };
      await clicarEm(q, `${sel('n-a')} .notetxt`);
      await q.esperarQue('document.activeElement.className === "notetxt"');
      await digitar(q, 'z');
      await ate(() => aceitos.some((c) => c.pages[0].windows.find((w) => w.id === 'n-a').text === 'n-az'), 20000,
        'o layout com a nota aceito depois das recusas');
      const recusados = (await q.avaliar('__avisos')).filter((t) => t.includes('413'));
      assert.equal(recusados.length, 1, JSON.stringify(await q.avaliar('__avisos')));
      assert.ok(q.log().filter((r) => r.msg === 'layout: o hub recusou (413)').length >= 2);
    } finally {
      delete hub.respostas['/layout'];
      if (q) await fechar(q);
    }
  });

  test('a recusa tardia (500) de um save mais antigo, depois de um mais novo aceito: nenhum aviso, nada mandado de novo', async () => {
    let q = null;
    try {
      q = await iniciar({ pages: [A()], active: 0, t: 1000 });
      await anotarAvisos(q);
      // The first save is held; the next one is taken; then the first is refused.
      let segurado = null;
      const aceitos = [];
      hub.respostas['/layout'] = (res, corpo) => {
        if (!segurado) {
          segurado = res;
          return;
        }
        aceitos.push(corpo);
        responderJson(res, 200, { ok: true, t: corpo.t });
      };
      // The hub requests under way, as the interface makes them.
      await q.avaliar(`(() => { const pedir = window.lumeride.hubReq; window.__emCurso = 0;
        window.lumeride.hubReq = (o) => { __emCurso++; const r = pedir(o); r.finally(() => __emCurso--).catch(() => {}); return r; };
        return true; })()`);
      await clicarEm(q, `${sel('n-a')} .notetxt`);
      await q.esperarQue('document.activeElement.className === "notetxt"');
      await digitar(q, 'x');
      await clicarEm(q, '#clock');
      await ate(() => segurado, 10000, 'o primeiro save');
      // The next save at once, while the first still waits for its answer.
      await q.avaliar('(__v.saveAll(), true)');
      await ate(() => aceitos.some((c) => c.pages[0].windows.find((w) => w.id === 'n-a').text.endsWith('x')), 10000,
        'o segundo save aceito');
      // Its answer taken by the interface, the first one's comes.
      await q.esperarQue('__emCurso === 1', 10000);
      responderJson(segurado, 500, { err: 'falha interna' });
      await ate(() => q.log().some((r) => r.msg === 'layout: recusa (500) de um save anterior ao ultimo aceito, nada a fazer'),
        10000, 'a recusa tardia');
      assert.deepEqual((await q.avaliar('__avisos')).filter((t) => t.startsWith('O layout não foi salvo')), []);
      assert.deepEqual(q.log().filter((r) => r.msg === 'layout: o hub recusou (500)'), []);
    } finally {
      delete hub.respostas['/layout'];
      if (q) await fechar(q);
    }
  });

  test('com um layout de um relogio 12 h adiante no hub: a nota que o usuario junta depois fica no proximo inicio', async () => {
    const adiante = Date.now() + 12 * 3600 * 1000;
    const doHub = { pages: [{ ...B(), windows: B().windows.map((w) => ({ ...w, m: adiante })) }, A()], active: 0, t: adiante };
    hub.leituras['/layout'] = [200, doHub];
    let q = null;
    try {
      q = await iniciar({ pages: [B()], active: 0, t: 1000 });
      assert.deepEqual((await janelas(q)).map(([id]) => id), ['n-b1', 'n-b2']);
      const h0 = hub.recebidos.length;
      await q.importar('__n', 'notas/nota.js');
      const id = await q.avaliar('__n.newNote().id');
      await ate(() => hub.recebidos.slice(h0).some((r) => r.url === '/layout' && r.corpo.pages[0].windows.some((w) => w.id === id)),
        10000, 'a nota no hub');
      // The hub keeps the copy with the latest stamp it was given.
      const guardado = hub.recebidos.slice(h0).filter((r) => r.url === '/layout').map((r) => r.corpo)
        .reduce((a, b) => (b.t > a.t ? b : a), doHub);
      hub.leituras['/layout'] = [200, guardado];
      q = await reiniciar(q);
      assert.deepEqual((await janelas(q)).map(([w]) => w), ['n-b1', 'n-b2', id]);
    } finally {
      delete hub.leituras['/layout'];
      if (q) await encerrarComAntigo(q);
    }
  });
});

describe('o seletor de viewports', () => {
  const aviso = (q) => q.avaliar(`Array.from(document.body.children, (e) => e.textContent).filter((t) => /^já existe/.test(t))`);

  test('um clique num ponto troca de viewport; no ponto ativo, nada', async () => {
    p = await iniciar(layoutCasa());
    const n0 = p.log().length;
    await clicarNoViewport(p, 0);
    await clicarNoViewport(p, 1);
    const troca = await ate(() => registros(p, 'page-switch', n0).length > 0 && registros(p, 'page-switch', n0), 10000, 'page-switch');
    assert.deepEqual(troca.map((r) => [r.de, r.para, r.janelas]), [['Casa', 'Outra', 1]]);
    assert.deepEqual(await vista(p), {
      nomes: ['Casa', 'Outra'], ativo: 1, pontos: [false, true], janelas: ['n-4'], centro: OUTRA().cam,
    });
    // Saved at once, Casa as it was left.
    const l = await ate(() => { const v = salvo(p); return v.active === 1 && v; }, 10000, 'salvo');
    const geometria = (v) => [v.name, v.cam, v.windows.map((w) => [w.id, w.x, w.y, w.w, w.h, w.text])];
    assert.deepEqual(geometria(l.pages[0]), geometria(CASA()));
  });

  test('"+" e um nome criam e abrem um viewport; um nome em uso e recusado com um aviso', async () => {
    const n0 = p.log().length;
    await clicarEm(p, '#pages .pgadd');
    await p.esperarQue('document.activeElement && document.activeElement.className === "iinp"');
    await digitar(p, 'Nova');
    await tecla(p, 'Enter');
    await p.esperarQue('__e.estado.activeIdx === 2');
    assert.deepEqual(await vista(p), {
      nomes: ['Casa', 'Outra', 'Nova'], ativo: 2, pontos: [false, false, true], janelas: [], centro: { x: 0, y: 0 },
    });
    const l = await ate(() => { const v = salvo(p); return v.pages.length === 3 && v; }, 10000, 'salvo');
    assert.deepEqual(l.pages[2], { name: 'Nova', cam: { x: 0, y: 0 }, windows: [] });

    await clicarEm(p, '#pages .pgadd');
    await p.esperarQue('document.activeElement && document.activeElement.className === "iinp"');
    await digitar(p, 'Casa');
    await tecla(p, 'Enter');
    await ate(async () => (await aviso(p)).length > 0, 5000, 'aviso');
    assert.deepEqual(await aviso(p), ['já existe um viewport chamado Casa']);
    assert.deepEqual((await vista(p)).nomes, ['Casa', 'Outra', 'Nova']);
    assert.equal(await p.avaliar('__e.estado.activeIdx'), 2);

    // A name the other panels and devices would refuse is refused here too, not cut.
    const longo = () => p.avaliar(`Array.from(document.body.children, (e) => e.textContent).filter((t) => /^nome de viewport longo/.test(t))`);
    await clicarEm(p, '#pages .pgadd');
    await p.esperarQue('document.activeElement && document.activeElement.className === "iinp"');
    await digitar(p, 'v'.repeat(101));
    await tecla(p, 'Enter');
    await ate(async () => (await longo()).length > 0, 5000, 'aviso do nome longo');
    assert.deepEqual(await longo(), ['nome de viewport longo demais (o limite é 100 caracteres)']);
    assert.deepEqual((await vista(p)).nomes, ['Casa', 'Outra', 'Nova']);
    assert.deepEqual(registros(p, 'page-switch', n0).map((r) => r.para), ['Nova']);
  });
});

describe('fotos do hub', () => {
  const LINHAS = [
    { id: 'f1', page: 'Casa', x: 100, y: 400, w: 200, h: 150 },
    { id: 'f 2/b', page: 'Casa', x: 400, y: 400, w: 160, h: 120 },
    { id: 'f3', page: 'Outra', x: 1900, y: -800, w: 200, h: 150 },
  ];
  const fotos = (q) => q.avaliar(`Array.from(document.querySelectorAll('.photow'), (d) => [d.dataset.pid, Number(d.dataset.bx), Number(d.dataset.by)])`);
  const GIF = Buffer.from('R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=', 'base64');

  test('as fotos do viewport ativo; a de outro so depois de trocar para ele', async () => {
    hub.leituras['/photos'] = [200, { rows: LINHAS }];
    for (const l of LINHAS) {
      hub.leituras['/photo/' + encodeURIComponent(l.id)] = (res) => { res.writeHead(200, { 'content-type': 'image/gif' }); res.end(GIF); };
    }
    if (p) await fechar(p);
    p = await iniciar(layoutCasa());
    await ate(async () => (await fotos(p)).length === 2, 10000, 'fotos de Casa');
    assert.deepEqual(await fotos(p), [['f1', 100, 400], ['f 2/b', 400, 400]]);
    // The pictures come from the hub, by their ids.
    await p.esperarQue(`Array.from(document.querySelectorAll('.photow img')).every((i) => i.complete && i.naturalWidth === 1)`);

    await clicarNoViewport(p, 1);
    await ate(async () => JSON.stringify(await fotos(p)) === JSON.stringify([['f3', 1900, -800]]), 10000, 'foto de Outra');
    await clicarNoViewport(p, 0);
    await ate(async () => (await fotos(p)).length === 2, 10000, 'fotos de Casa');
  });

  test('arrastada com o mouse no zoom 2: anda metade no mundo e vai ao hub em numeros inteiros', async () => {
    await camera(p, 2, [200, 475], [640, 382]);
    const c = await caixa(p, '.photow[data-pid="f1"]');
    const h0 = hub.recebidos.length;
    await arrastar(p, [c.cx, c.cy], [c.cx + 101, c.cy - 61], { passos: 8 });
    const movida = await ate(() => hub.recebidos.slice(h0).find((r) => r.url === '/photo-move'), 10000, '/photo-move');
    const [, bx, by] = (await fotos(p)).find(([id]) => id === 'f1');
    assert.deepEqual([bx, by], [100 + 101 / 2, 400 - 61 / 2]);
    assert.deepEqual(movida.corpo, { id: 'f1', x: Math.round(bx), y: Math.round(by) });
    assert.equal(hub.recebidos.slice(h0).filter((r) => r.url === '/photo-move').length, 1);
    // The camera stayed where it was: the drag moved the photo only.
    assert.deepEqual(await p.avaliar('__v.serializePage().cam'), { x: 200, y: 475 });
  });

  test('uma troca com o hub lento: nenhuma foto do viewport anterior fica no novo enquanto espera', async () => {
    assert.equal((await fotos(p)).length, 2);
    const presas = [];
    hub.leituras['/photos'] = (res) => presas.push(res);
    try {
      await clicarNoViewport(p, 1);
      await ate(() => presas.length === 1, 10000, 'GET /photos');
      await p.esperarQue('__e.estado.activeIdx === 1');
      assert.deepEqual(await fotos(p), []);
    } finally {
      hub.leituras['/photos'] = [200, { rows: LINHAS }];
      for (const res of presas) responderJson(res, 200, { rows: LINHAS });
    }
    await ate(async () => JSON.stringify(await fotos(p)) === JSON.stringify([['f3', 1900, -800]]), 10000, 'foto de Outra');
  });

  // A live page is a native view over the interface: a photo in front of it
  // shows only if the page gives way where it lies.
  test('uma foto posta aqui sobre uma pagina viva fica na frente dela depois de trocar de viewport, do modo janelas e de reiniciar', async () => {
    if (p) await fechar(p);
    p = null;
    const web = await servidorWeb();
    const VERMELHO = 'ff0000';
    const GIF_VERMELHO = 'R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=';
    const id = 'f-frente';
    hub.leituras['/photos'] = [200, { rows: [] }];
    hub.leituras['/photo/' + id] = (res) => { res.writeHead(200, { 'content-type': 'image/gif' }); res.end(Buffer.from(GIF_VERMELHO, 'base64')); };
    // The hub keeps it, announces it and answers with its id.
    hub.respostas['/photo'] = (res, corpo) => {
      hub.leituras['/photos'] = [200, { rows: [{ id, page: corpo.page, x: corpo.x, y: corpo.y, w: corpo.w, h: corpo.h }] }];
      hub.servidor.anunciar('data: ' + JSON.stringify({ t: 'photo', id, page: corpo.page }) + '\n\n');
      responderJson(res, 200, { ok: true, id });
    };
    // A green page under the middle of the stage, where a new photo lands.
    const site = { id: 'w-site', x: 400, y: 200, w: 500, h: 380, t: 'site', u: web.url + '/cor/00ff00' };
    const preparar = async () => {
      await p.importar('__c', 'carga/carga.js');
      await p.importar('__fo', 'fotos/fotos.js');
    };
    const foto = `.photow[data-pid="${id}"]`;
    // The page loaded and the photo's picture shown; at the photo's middle,
    // over the page, the photo is what the pointer finds and what the screen shows.
    const naFrente = async (quando) => {
      await p.esperarQue(`(() => { const t = __c.curTab(${grupo('w-site')}); return t && t.wv && !t.loading; })()`, 30000);
      await p.esperarQue(`document.querySelector('${foto} img')?.naturalWidth === 1`, 10000);
      const [f, pg] = [await caixa(p, foto), await caixa(p, `${sel('w-site')} lr-pagina`)];
      assert.ok(f.cx > pg.l && f.cx < pg.r && f.cy > pg.t && f.cy < pg.b, quando + ': the page lies under the photo ' + JSON.stringify({ f, pg }));
      await p.esperarQue(`document.elementFromPoint(${f.cx}, ${f.cy})?.closest('.photow') === document.querySelector('${foto}')`, 10000);
      await esperarTela(x.display, [[[f.cx, f.cy], VERMELHO, true]]);
    };
    try {
      p = await iniciar({ pages: [{ ...CASA(), windows: [site] }, OUTRA()], active: 0, t: 1000 });
      await preparar();
      await p.esperarQue(`(() => { const t = __c.curTab(${grupo('w-site')}); return t && t.wv && t.wv._visivel === true; })()`, 30000);
      await p.avaliar(`__fo.newPhoto('${GIF_VERMELHO}'); true`);
      await naFrente('added');

      await clicarNoViewport(p, 1);
      await p.esperarQue(`!document.querySelector('${foto}')`, 10000);
      await clicarNoViewport(p, 0);
      await naFrente('after a viewport switch');

      // The launcher's "Janelas", then the taskbar's "Plano".
      await acionarCentral(p, 'aplicacoes');
      await p.esperarQue('!document.getElementById("launcher").hidden', 10000);
      await clicarEm(p, 'button[data-modo="janelas"]');
      await p.esperarQue('document.body.classList.contains("janelas")', 10000);
      await clicarEm(p, '#tplano');
      await p.esperarQue('!document.body.classList.contains("janelas")', 10000);
      await naFrente('after window mode');

      await abrirCentral(p);
      await clicarEm(p, '#lr-central [data-acao="reiniciar"]');
      await p.reiniciado(2);
      await p.importar('__e', 'nucleo/estado.js');
      await preparar();
      await naFrente('after a restart');
    } finally {
      delete hub.respostas['/photo'];
      hub.leituras['/photos'] = [200, { rows: [] }];
      await web.fechar();
    }
  });
});
