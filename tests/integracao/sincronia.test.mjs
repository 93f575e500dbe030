// Real-time sharing with the hub in the real program under Xvfb. Events are
// pushed down the hub's stream as other devices cause them: windows moved,
// pointers, notes, windows added, focused and operated, apps opened,
// viewports made and rearranged. What the panel reports as it happens (a
// window dragged, the pointer over the stage) is what the tests' hub records.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { iniciarXvfb, pastaTemporaria } from './programa.mjs';
import {
  ate, caixa, camera, clicarEm, dialogosX, digitar, encerrar, hubGravador, programaComLayout, registros, segurarMarca,
  seletorJanela as sel, tecla,
} from './janelas_comum.mjs';
import { hashDoTexto } from '../../dist/app/notas/juntar.js';

let x, hub, p, pasta, origem;

const modulo = (id, bx, by) => ({ id, module: 'painel-' + id, x: bx, y: by, w: 320, h: 200 });
const LAYOUT = {
  pages: [
    {
      name: 'Casa', cam: { x: 640, y: 382 },
      windows: [modulo('w-a', 60, 80), modulo('w-b', 760, 80),
        { id: 'n-1', kind: 'note', text: 'original', color: '#ffe66d', x: 60, y: 360, w: 280, h: 220 }],
    },
    { name: 'Escritorio', cam: { x: 0, y: 0 }, windows: [{ ...modulo('w-longe', 2000, 1500), w: 300 }] },
  ],
  active: 0,
  t: 1000,
};

// A terminal emulator that runs the console's command without a window.
const TERMINAL = '#!/bin/sh\nshift 3\nexec "$@" </dev/null\n';
const feitos = () => {
  try {
    return fs.readFileSync(path.join(pasta, 'concha.txt'), 'utf8').split('\n').filter(Boolean);
  } catch (e) {
    return [];
  }
};

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
  pasta = pastaTemporaria('lumeride-sincronia-');
  fs.writeFileSync(path.join(pasta, 'terminal'), TERMINAL, { mode: 0o755 });
  const apps = {
    apps: {
      sitio: { name: 'Sítio', mode: 'http', url: hub.url + '/sitio' },
      concha: { name: 'Concha', mode: 'shell', cmd: `echo ligou >> '${path.join(pasta, 'concha.txt')}'` },
    },
    tiles: [{ app: 'sitio', col: 0, row: 0 }, { app: 'concha', col: 1, row: 0 }],
  };
  p = await programaComLayout(x.display, LAYOUT, hub, {
    arquivos: { 'apps.yml': apps }, env: { TERMINAL: path.join(pasta, 'terminal') },
  });
  // World (0, 0) at the stage's top-left corner, at zoom 1.
  await camera(p, 1, [0, 0], [0, 0]);
  // This run's mark on what it sends, which its own echoes carry back.
  await p.importar('__id', 'sincronia/identidade.js');
  origem = await p.avaliar('__id.ORIGEM');
  // The questions put to the user, as asked.
  await p.avaliar(`(() => { const pergunta = window.confirm; window.__perguntas = [];
    window.confirm = (m) => { __perguntas.push(m); return pergunta(m); }; return true; })()`);
  await ate(() => hub.servidor.conectados() > 0, 30000, 'o fluxo de eventos do hub');
});
after(async () => {
  await encerrar({ p, hub, x });
  fs.rmSync(pasta, { recursive: true, force: true });
});

// An event of the hub's stream, as another device's action brings it.
const enviar = (ev) => hub.servidor.anunciar('data: ' + JSON.stringify(ev) + '\n\n');

// The name of the active viewport, as the selector shows it.
const ATIVO = 'document.querySelector("#pages .pg.on")?.title';
const ativo = () => p.avaliar(ATIVO);
const nomes = () => p.avaliar('Array.from(document.querySelectorAll("#pages .pg:not(.pgadd)"), (e) => e.title)');

const rotulo = (dev) =>
  `Array.from(document.querySelectorAll('.remote-cursor')).find((e) => e.textContent === ${JSON.stringify('▲ ' + dev)})`;

// Events are applied in arrival order: once a pointer sent after them shows,
// the events before it have had their effect. `pagina`: the viewport active
// by then, when they may change it.
let marcos = 0;
async function marco(pagina) {
  const dev = 'marco-' + ++marcos;
  enviar({ t: 'cur', dev, page: pagina || await ativo(), x: 5, y: 5 });
  await p.esperarQue(`!!${rotulo(dev)}`);
}

// [left, top, width, height] of a window as drawn, in world units; null when it is not there.
const retangulo = (wid) => p.avaliar(`(() => { const w = document.querySelector(${JSON.stringify(sel(wid))});
  return w && [w.style.left, w.style.top, w.style.width, w.style.height].map(parseFloat); })()`);
const esperarRetangulo = (wid, r) => ate(async () => JSON.stringify(await retangulo(wid)) === JSON.stringify(r), 10000,
  () => `${wid} em ${JSON.stringify(r)}`);
const quantas = (seletor) => p.avaliar(`document.querySelectorAll(${JSON.stringify(seletor)}).length`);

// The window in the last layout the hub got since `desde` (ms), in its active viewport.
const salvaNoHub = (wid, desde) => {
  const l = hub.recebidos.filter((r) => r.url === '/layout' && r.quando >= desde).at(-1);
  return l && l.corpo.pages[l.corpo.active].windows.find((w) => w.id === wid);
};
const salvamentos = () =>
  [registros(p, 'msg').filter((r) => r.msg.startsWith('layout salvo')).length, hub.corpos('/layout').length];

// The mouse, with the left button held or not.
const mouse = (type, [px, py], botao) => p.cdp('Input.dispatchMouseEvent', {
  type, x: px, y: py, button: botao ? 'left' : 'none', buttons: botao ? 1 : 0, clickCount: botao ? 1 : 0,
});
// A point of a window's title, in whole page pixels.
const titulo = async (wid) => {
  const c = await caixa(p, `${sel(wid)} .btitle`);
  return [Math.round(c.cx), Math.round(c.cy)];
};

describe('windows moved through the hub', () => {
  test('"layout" from a panel (as the hub says) moves the window, by wid or else by idx, and saves it; ' +
    'repeating its rectangle saves nothing; another device\'s draws a fading outline and moves nothing, ' +
    'whatever name it writes', async () => {
    const CASOS = [
      // the event's fields, the window that moves, its rectangle then
      [{ wid: 'w-b', idx: 0, x: 700, y: 120, w: 340, h: 210 }, 'w-b', [700, 120, 340, 210]],
      [{ idx: 1, x: 720, y: 140 }, 'w-b', [720, 140, 340, 210]],
    ];
    for (const [campos, wid, r] of CASOS) {
      const desde = Date.now();
      enviar({ t: 'layout', dev: 'local', painel: true, page: 'Casa', ...campos });
      await esperarRetangulo(wid, r);
      await ate(() => { const s = salvaNoHub(wid, desde); return s && [s.x, s.y, s.w, s.h].join() === r.join(); },
        10000, () => 'salvo: ' + JSON.stringify(salvaNoHub(wid, desde)));
    }
    assert.deepEqual(await retangulo('w-a'), [60, 80, 320, 200]);

    // The outline fades 1.5 s after its event, and goes: a save of the event before it would have come by then.
    // Counted once the hub has taken the last move (the file then stops keeping it apart, in one save more).
    await ate(() => !JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8')).pendentes, 10000, 'o arquivo sem pendentes');
    const antes = salvamentos();
    enviar({ t: 'layout', dev: 'local', painel: true, page: 'Casa', wid: 'w-b', x: 720, y: 140, w: 340, h: 210 });
    // A device that calls itself "local": the hub names it, and does not say it is a panel.
    enviar({ t: 'layout', dev: 'local', de: 'tablet', page: 'Casa', wid: 'w-b', x: 100, y: 500, w: 200, h: 120 });
    const contorno = 'document.querySelector("#world > .ghost")';
    const sumiu = await segurarMarca(p, contorno);
    assert.deepEqual(await p.avaliar(`(() => { const s = ${contorno}.style;
      return [${contorno}.textContent, s.left, s.top, s.width, s.height]; })()`),
    ['▲ local', '100px', '500px', '200px', '120px']);
    assert.deepEqual(await retangulo('w-b'), [720, 140, 340, 210]);
    await sumiu();
    assert.equal(await quantas('.ghost'), 0);
    assert.deepEqual(salvamentos(), antes);
    assert.deepEqual(await retangulo('w-b'), [720, 140, 340, 210]);

    // A hub that names no sender at all (one that relays reports as they
    // came): "local" in a report says it is a panel's, and the window moves.
    enviar({ t: 'layout', dev: 'local', page: 'Casa', wid: 'w-b', x: 700, y: 120, w: 340, h: 210 });
    await esperarRetangulo('w-b', [700, 120, 340, 210]);
  });

  test('"layout" from this panel during a drag does nothing', async () => {
    const de = await titulo('w-a');
    await mouse('mouseMoved', de, false);
    await mouse('mousePressed', de, true);
    for (let i = 1; i <= 5; i++) await mouse('mouseMoved', [de[0] + 4 * i, de[1]], true);
    assert.equal(await p.avaliar('document.body.classList.contains("dragging")'), true);
    enviar({ t: 'layout', dev: 'local', painel: true, page: 'Casa', wid: 'w-a', x: 50, y: 620 });
    await marco();
    assert.deepEqual(await retangulo('w-a'), [80, 80, 320, 200]);
    await mouse('mouseReleased', [de[0] + 20, de[1]], true);
    await p.esperarQue('!document.body.classList.contains("dragging")');
    assert.deepEqual(await retangulo('w-a'), [80, 80, 320, 200]);
  });

  test('dragging by the bar reports the window at most every 90 ms and once more on release; ' +
    'the late echo of an earlier report leaves it where the drag ended', async () => {
    const [x0, y0] = await retangulo('w-a');
    const de = await titulo('w-a');
    const inicio = Date.now();
    const relatos = () => hub.recebidos.filter((r) => r.url === '/delta' && r.quando >= inicio && r.corpo.wid === 'w-a');
    await mouse('mouseMoved', de, false);
    await mouse('mousePressed', de, true);
    // Every move and the release as the page sees them, on its own clock:
    // read before the program's handlers (de) and after them (ate), which
    // bound the moment the program reads the clock for a report.
    await p.avaliar(`(() => { window.__movimentos = []; window.__soltura = {};
      const de = (e) => __movimentos.push({ x: e.clientX, de: Date.now() });
      const ate = (e) => { __movimentos[__movimentos.length - 1].ate = Date.now(); };
      window.addEventListener('mousemove', de, true);
      window.addEventListener('mousemove', ate);
      window.addEventListener('mouseup', () => { __soltura.de = Date.now(); }, { capture: true, once: true });
      window.addEventListener('mouseup', () => { __soltura.ate = Date.now();
        window.removeEventListener('mousemove', de, true); window.removeEventListener('mousemove', ate); }, { once: true });
      return true; })()`);
    // One pixel right per move (so each report tells which move it followed), for some 900 ms.
    let i = 0;
    const passo = () => mouse('mouseMoved', [de[0] + ++i, de[1]], true);
    while (Date.now() - inicio < 900 && i < 400) await passo();
    // Then on until a report of one of the later moves has reached the hub,
    // and let go at once, further on: mostly within 90 ms of that report.
    const limite = x0 + i;
    while (!relatos().some((r) => r.corpo.x > limite) && i < 800) await passo();
    await mouse('mouseReleased', [de[0] + i + 25, de[1]], true);
    const fim = [x0 + i + 25, y0, 320, 200];
    await esperarRetangulo('w-a', fim);
    await ate(() => relatos().some((r) => r.corpo.x === fim[0]), 10000, 'o relato da soltura');

    // The late echo of an early report pulls nothing back: it carries this run's mark.
    const eco = relatos().filter((r) => r.corpo.x < limite).sort((a, b) => a.corpo.x - b.corpo.x)[0];
    assert.ok(eco, 'an early report: ' + JSON.stringify(relatos().map((r) => r.corpo.x)));
    enviar({ t: 'layout', ...eco.corpo });
    await marco();
    assert.deepEqual(await retangulo('w-a'), fim);
    // The same rectangle from another panel on the hub (its own mark, or
    // none) does move it.
    enviar({ t: 'layout', ...eco.corpo, origem: 'outro-painel', painel: true });
    await esperarRetangulo('w-a', [eco.corpo.x, y0, 320, 200]);
    enviar({ t: 'layout', dev: 'local', painel: true, page: 'Casa', wid: 'w-a', x: eco.corpo.x, y: y0 + 7 });
    await esperarRetangulo('w-a', [eco.corpo.x, y0 + 7, 320, 200]);

    // The reports: the window's rectangle, in whole units, with the run's mark.
    const corpos = relatos().map((r) => r.corpo);
    for (const c of corpos) {
      assert.deepEqual(c, { dev: 'local', origem, page: 'Casa', idx: 0, wid: 'w-a', x: c.x, y: y0, w: 320, h: 200 });
      assert.ok(Number.isInteger(c.x), JSON.stringify(c));
    }
    const { movimentos, soltura } = await p.avaliar('({ movimentos: __movimentos, soltura: __soltura })');
    // Each report tells the move it followed; every move 90 ms or more after
    // the report before has one, none comes sooner.
    const indice = new Map(movimentos.map((m, j) => [x0 + m.x - de[0], j]));
    const relatados = new Set(corpos.filter((c) => c.x !== fim[0]).map((c) => {
      assert.ok(indice.has(c.x), 'a report of no move: ' + c.x);
      return indice.get(c.x);
    }));
    assert.ok(relatados.size >= 5, `${relatados.size} reports over ${movimentos.at(-1).de - movimentos[0].ate} ms`);
    let ultimo = null;
    movimentos.forEach((m, j) => {
      if (x0 + m.x - de[0] === fim[0]) return;
      if (relatados.has(j)) {
        if (ultimo) assert.ok(m.ate - ultimo.de >= 90, `reports at most ${m.ate - ultimo.de} ms apart`);
        ultimo = m;
      } else if (ultimo) {
        assert.ok(m.de - ultimo.ate < 90, `no report of a move at least ${m.de - ultimo.ate} ms after the one before`);
      }
    });
    // The release is reported, and so when it came within 90 ms of the report
    // before; later, the move to its place may be reported on its own as well.
    const depois = soltura.ate - ultimo.de;
    const naSoltura = corpos.filter((c) => c.x === fim[0]).length;
    assert.ok(depois < 90 ? naSoltura === 1 : naSoltura >= 1 && naSoltura <= 2,
      `${naSoltura} reports of the release, at most ${depois} ms on`);
  });
});

describe('pointers', () => {
  test('another device\'s pointer on this viewport shows as a label that fades and goes, a device that calls itself "local" too; ' +
    'a panel\'s (by the hub\'s word) or another viewport\'s draws none; ' +
    'the mouse over the stage is reported in whole world units', async () => {
    const palco = await caixa(p, '#stage');
    enviar({ t: 'cur', dev: 'tablet', page: 'Casa', x: 400, y: 300 });
    const sumiu = await segurarMarca(p, rotulo('tablet'));
    const r = await p.avaliar(`(() => { const b = ${rotulo('tablet')}.getBoundingClientRect();
      return [b.left, b.top]; })()`);
    assert.ok(Math.abs(r[0] - (palco.l + 400)) < 0.5 && Math.abs(r[1] - (palco.t + 300)) < 0.5,
      JSON.stringify({ r, palco }));
    enviar({ t: 'cur', dev: 'local', de: 'local', painel: true, page: 'Casa', x: 10, y: 10 });
    enviar({ t: 'cur', dev: 'celular', page: 'Escritorio', x: 10, y: 10 });
    enviar({ t: 'cur', dev: 'local', de: 'a1', page: 'Casa', x: 20, y: 20 });
    await marco();
    const textos = await p.avaliar('Array.from(document.querySelectorAll(".remote-cursor"), (e) => e.textContent)');
    assert.deepEqual(textos.filter((t) => !t.startsWith('▲ marco-')).sort(), ['▲ local', '▲ tablet']);

    // At zoom 2, world (100, 50) at the stage's corner: half units to round.
    await camera(p, 2, [100, 50], [0, 0]);
    const desde = Date.now();
    const relatos = () => hub.recebidos.filter((q) => q.url === '/cursor' && q.quando >= desde).map((q) => q.corpo);
    const pontos = [[203, 105], [207, 111]];
    // Reports are spaced out: the pointer goes to and fro until one comes.
    for (let k = 0; relatos().length === 0; k++) {
      assert.ok(k < 200, 'no pointer report');
      await mouse('mouseMoved', [palco.l + pontos[k % 2][0], palco.t + pontos[k % 2][1]], false);
    }
    for (const c of relatos()) {
      const perto = pontos.some(([sx, sy]) => Math.abs(c.x - (100 + sx / 2)) <= 0.5 && Math.abs(c.y - (50 + sy / 2)) <= 0.5);
      assert.ok(perto && Number.isInteger(c.x) && Number.isInteger(c.y), JSON.stringify(c));
      assert.deepEqual(Object.keys(c).sort(), ['dev', 'origem', 'page', 'x', 'y']);
      assert.deepEqual([c.dev, c.origem, c.page], ['local', origem, 'Casa']);
    }
    await camera(p, 1, [0, 0], [0, 0]);
    await sumiu();
  });
});

describe('notes', () => {
  const rgb = (hex) => `rgb(${[1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16)).join(', ')})`;
  const texto = `document.querySelector('${sel('n-1')} .notetxt')`;

  test('"note" replaces the text of a note where nothing was typed, focused or not; another device\'s or panel\'s colour ' +
    'is applied, also to a note being typed in; this panel\'s own echo changes nothing', async () => {
    await p.esperarQue(`!!${texto}`);
    const CASOS = [
      // from (the mark it carries), the text area focused, the event's text and colour, the note's text and colour then
      [{ dev: 'tablet' }, false, 'do tablet', '#a8e6cf', 'do tablet', '#a8e6cf'],
      // another panel calls itself "local" too
      [{ dev: 'local', origem: 'outro-painel' }, false, 'do painel', '#c7ceea', 'do painel', '#c7ceea'],
      [{ dev: 'local', origem: 'eu' }, false, 'eco velho', '#e2f0d9', 'do painel', '#c7ceea'],
      [{ dev: 'tablet' }, true, 'por cima', '#ffd3b6', 'por cima', '#ffd3b6'],
    ];
    for (const [de, focada, text, color, fica, cor] of CASOS) {
      await clicarEm(p, focada ? `${sel('n-1')} .notetxt` : '#clock');
      await p.esperarQue(`(document.activeElement === ${texto}) === ${focada}`);
      const desde = Date.now();
      const dev = de.dev;
      enviar({ t: 'note', ...de, origem: de.origem === 'eu' ? origem : de.origem, page: 'Casa', wid: 'n-1', text, color });
      if (de.origem === 'eu') await marco();
      const visto = `[${texto}.value, getComputedStyle(${texto}).backgroundColor]`;
      await p.esperarQue(`${visto}.join('|') === ${JSON.stringify(fica + '|' + rgb(cor))}`, 10000)
        .catch(async () => assert.fail(`${dev}: ${JSON.stringify(await p.avaliar(visto))}`));
      if (de.origem === 'eu') continue;
      await ate(() => { const s = salvaNoHub('n-1', desde); return s && s.text === fica && s.color === cor; },
        10000, () => 'salva: ' + JSON.stringify(salvaNoHub('n-1', desde)));
    }
    await clicarEm(p, '#clock');
  });

  test('a text from elsewhere while the user types there, from the text both started from: both stay, the caret where it ' +
    'was, and the text that keeps both goes to the hub', async () => {
    await clicarEm(p, `${sel('n-1')} .notetxt`);
    await p.esperarQue(`document.activeElement === ${texto}`);
    const base = await p.avaliar(`${texto}.value`);
    await p.avaliar(`(${texto}.setSelectionRange(${texto}.value.length, ${texto}.value.length), true)`);
    const desde = Date.now();
    // Typed and not yet sent (a note sends 350 ms after the last key).
    await digitar(p, ' aqui', { deUmaVez: true });
    enviar({ t: 'note', dev: 'tablet', page: 'Casa', wid: 'n-1', text: base + '\nali', pai: hashDoTexto(base) });
    // Both typed at the end: both words, in an order of their own.
    const juntos = base + '\nali aqui';
    await p.esperarQue(`${texto}.value === ${JSON.stringify(juntos)}`, 10000)
      .catch(async () => assert.fail(JSON.stringify(await p.avaliar(`${texto}.value`))));
    // The caret stays after what was typed.
    assert.equal(await p.avaliar(`${texto}.selectionStart`), juntos.indexOf(' aqui') + ' aqui'.length);
    const enviada = await ate(() => hub.recebidos.find((r) => r.url === '/note' && r.quando >= desde && r.corpo.text === juntos),
      10000, '/note com os dois textos');
    assert.equal(enviada.corpo.pai, hashDoTexto(base + '\nali'));
    await clicarEm(p, '#clock');
  });

  test('"note-add" makes a 280 x 220 note at x, y; "note-del" removes it and the panel asks the hub nothing', async () => {
    enviar({ t: 'note-add', dev: 'tablet', page: 'Casa', wid: 'n-nova', x: 420, y: 380 });
    await p.esperarQue(`!!document.querySelector('${sel('n-nova')}.notewin .notetxt')`);
    assert.deepEqual(await retangulo('n-nova'), [420, 380, 280, 220]);
    await ate(() => salvaNoHub('n-nova', 0), 10000, 'a nota salva');

    const desde = Date.now();
    enviar({ t: 'note-del', dev: 'tablet', page: 'Casa', wid: 'n-nova' });
    await p.esperarQue(`!document.querySelector('${sel('n-nova')}')`);
    await ate(() => { const l = hub.recebidos.filter((r) => r.url === '/layout' && r.quando >= desde).at(-1);
      return l && !l.corpo.pages[l.corpo.active].windows.some((w) => w.id === 'n-nova'); }, 10000, 'salvo sem a nota');
    assert.deepEqual(hub.recebidos.filter((r) => r.url === '/note-del'), []);
  });

  test('a note in focus mode (out of the world) is found too: its text replaced, no second one added, then removed', async () => {
    enviar({ t: 'note-add', dev: 'tablet', page: 'Casa', wid: 'n-foco', x: 60, y: 60 });
    await p.esperarQue(`!!document.querySelector('${sel('n-foco')} .notetxt')`);
    await clicarEm(p, `${sel('n-foco')} .fcbtn`);
    await p.esperarQue(`document.querySelector('${sel('n-foco')}').classList.contains('focused')`);
    enviar({ t: 'note', dev: 'tablet', page: 'Casa', wid: 'n-foco', text: 'em foco' });
    enviar({ t: 'note-add', dev: 'tablet', page: 'Casa', wid: 'n-foco', x: 90, y: 90 });
    await p.esperarQue(`document.querySelector('${sel('n-foco')} .notetxt').value === 'em foco'`);
    enviar({ t: 'note-del', dev: 'tablet', page: 'Casa', wid: 'n-foco' });
    await p.esperarQue(`!document.querySelector('${sel('n-foco')}')`);
    assert.equal(await p.avaliar(`__e.estado.GROUPS.filter((g) => g.id === 'n-foco' && g.win.isConnected).length`), 0);
  });

  test('"note-add" and "note" in one stream write: the new note shows and saves the text, colour and ink, ' +
    'with other notes on the canvas or none', async () => {
    const arquivo = () => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
    const CASOS = [
      // the viewport (Casa holds note n-1, Escritorio no note), the new note
      ['Casa', 'n-rajada-1'],
      ['Escritorio', 'n-rajada-2'],
    ];
    try {
      for (const [pagina, wid] of CASOS) {
        enviar({ t: 'focus', dev: 'tablet', page: pagina });
        await marco(pagina);
        const tinta = [{ c: '#222222', w: 3, p: [10, 10, 60, 40] }];
        const nota = { text: 'de ' + pagina, color: '#c7ceea', ink: tinta };
        hub.servidor.anunciar(['data: ' + JSON.stringify({ t: 'note-add', dev: 'tablet', page: pagina, wid, x: 120, y: 140 }),
          'data: ' + JSON.stringify({ t: 'note', dev: 'tablet', page: pagina, wid, ...nota }), ''].join('\n\n'));
        const area = `document.querySelector('${sel(wid)} .notetxt')`;
        const visto = `(() => { const a = ${area}; return a && [a.value, getComputedStyle(a).backgroundColor]; })()`;
        await p.esperarQue(`JSON.stringify(${visto}) === ${JSON.stringify(JSON.stringify([nota.text, rgb(nota.color)]))}`, 10000)
          .catch(async () => assert.fail(`${pagina}: ${JSON.stringify(await p.avaliar(visto))}`));
        const noArquivo = () => {
          const l = arquivo();
          const w = l.pages.find((v) => v.name === pagina)?.windows.find((j) => j.id === wid);
          return w && { text: w.text, color: w.color, ink: w.ink };
        };
        await ate(() => isDeepStrictEqual(noArquivo(), nota), 10000,
          () => `${pagina}: no arquivo ${JSON.stringify(noArquivo())}`);
      }
    } finally {
      enviar({ t: 'focus', dev: 'tablet', page: 'Casa' });
      await marco('Casa');
    }
  });
});

describe('the hub read again', () => {
  test('a newer copy of a note at the hub, after lost events: taken, saved to the file under the copy\'s stamp, ' +
    'and not sent back to the hub', async () => {
    await p.importar('__v', 'viewports/viewports.js');
    const copia = structuredClone(hub.corpos('/layout').at(-1));
    const n1 = copia.pages.find((v) => v.name === 'Casa').windows.find((w) => w.id === 'n-1');
    // Changed there after this panel's last save (a stamp from a clock ahead would count as now).
    Object.assign(n1, { text: 'da copia do hub', m: Date.now() });
    copia.t = Date.now();
    hub.leituras['/layout'] = [200, copia];
    try {
      // Nothing of the panel's own waits to be saved or is on its way.
      await p.avaliar(`(() => { const pedir = window.__hubReq = window.lumeride.hubReq; window.__layouts = []; window.__emCurso = 0;
        window.lumeride.hubReq = (o) => { if (o && o.p === '/layout') __layouts.push(o.method || 'GET'); __emCurso++;
          const r = pedir(o); r.finally(() => __emCurso--).catch(() => {}); return r; }; return true; })()`);
      await p.esperarQue('!__v.salvando() && __emCurso === 0', 10000);
      enviar({ t: 'resync' });
      await p.esperarQue(`document.querySelector('${sel('n-1')} .notetxt').value === 'da copia do hub'`, 10000);
      const arquivo = () => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
      await ate(() => arquivo().pages.find((v) => v.name === 'Casa').windows.find((w) => w.id === 'n-1').text === 'da copia do hub',
        10000, 'a copia no arquivo');
      assert.equal(arquivo().t, copia.t);
      assert.equal(arquivo().pages.find((v) => v.name === 'Casa').windows.find((w) => w.id === 'n-1').m, n1.m);
      await p.esperarQue('!__v.salvando() && __emCurso === 0', 10000);
      assert.deepEqual(await p.avaliar('__layouts'), ['GET']);
    } finally {
      delete hub.leituras['/layout'];
      await p.avaliar('(window.lumeride.hubReq = window.__hubReq || window.lumeride.hubReq, true)');
    }
  });
});

describe('windows added, focused and operated from elsewhere', () => {
  test('"win-add" makes the window with its title, the older form too; ' +
    'an id already here or another viewport adds nothing', async () => {
    const pagina = hub.url + '/pagina';
    // Far out of view, clear of what the later tests press.
    const longe = { x: 3000, w: 400, h: 300 };
    const CASOS = [
      // the event, the title of the window it makes
      [{ t: 'win-add', page: 'Casa', id: 'w-abas', ...longe, y: 3000,
        tabs: [{ t: 'Primeira', u: pagina + '/1' }, { t: 'Segunda', u: pagina + '/2' }], cur: 1 }, 'Segunda'],
      [{ t: 'win-add', page: 'Casa', id: 'w-host', ...longe, y: 3400, u: 'http://exemplo.test:8080/x' }, 'exemplo.test'],
      [{ t: 'win-add', page: 'Casa', id: 'w-mod',
        window: { t: 'Modulo', module: 'relogio', x: 420, y: 620, w: 300, h: 160 } }, 'Modulo'],
      [{ page: 'Casa', id: 'w-velha', ...longe, y: 3800, u: pagina + '/velha' }, ''],
    ];
    for (const [ev, t] of CASOS) {
      enviar(ev);
      await p.esperarQue(`!!document.querySelector('${sel(ev.id)}')`, 10000);
      assert.equal(await p.avaliar(`document.querySelector('${sel(ev.id)}').dataset.t`), t, ev.id);
    }
    assert.equal(await p.avaliar(`document.querySelector('${sel('w-velha')}').dataset.u`), pagina + '/velha');
    assert.deepEqual(await retangulo('w-mod'), [420, 620, 300, 160]);

    enviar({ t: 'win-add', page: 'Casa', id: 'w-mod', window: { t: 'Outra', module: 'outro' } });
    // Another viewport: its record holds it, for when it shows.
    enviar({ t: 'win-add', page: 'Escritorio', id: 'w-alheia', window: { t: 'Alheia', module: 'outro', x: 1e300, w: 1e7 } });
    await marco();
    assert.equal(await quantas(sel('w-mod')), 1);
    assert.equal(await p.avaliar(`document.querySelector('${sel('w-mod')}').dataset.t`), 'Modulo');
    assert.equal(await quantas(sel('w-alheia')), 0);
    assert.deepEqual(await p.avaliar(`(() => { const w = __e.estado.pages.find((v) => v.name === 'Escritorio').windows
      .find((j) => j.id === 'w-alheia'); return w && [w.t, w.module, w.x, w.w]; })()`), ['Alheia', 'outro', 1e6, 20000]);
  });

  test('"win-op" runs for another device or panel, not for this panel\'s own echo; ' +
    '"focus" shows the viewport and centres the window', async () => {
    enviar({ t: 'win-op', dev: 'local', origem, page: 'Casa', wid: 'w-mod', op: 'close' });
    await marco();
    assert.equal(await quantas(sel('w-mod')), 1);
    for (const [de, wid] of [[{ dev: 'local', origem: 'outro-painel' }, 'w-mod'], [{ dev: 'tablet' }, 'w-host']]) {
      enviar({ t: 'win-op', ...de, page: 'Casa', wid, op: 'close' });
      await p.esperarQue(`!document.querySelector('${sel(wid)}')`);
      assert.ok(registros(p, 'win-fechada').some((r) => r.win === wid));
    }
    assert.deepEqual(hub.recebidos.filter((r) => r.url === '/win-op'), []);

    enviar({ t: 'focus', dev: 'tablet', page: 'Escritorio', wid: 'w-longe' });
    await p.esperarQue(`${ATIVO} === "Escritorio" && !!document.querySelector('${sel('w-longe')}')`);
    const palco = await caixa(p, '#stage');
    const janela = await caixa(p, sel('w-longe'));
    assert.ok(Math.abs(janela.cx - palco.cx) < 1 && Math.abs(janela.cy - palco.cy) < 1, JSON.stringify({ janela, palco }));
    assert.equal(await quantas(sel('w-a')), 0);

    enviar({ t: 'focus', dev: 'tablet', page: 'Casa' });
    await p.esperarQue(`${ATIVO} === "Casa" && !!document.querySelector('${sel('w-a')}')`);
  });
});

describe('"app-open"', () => {
  const abertas = (u) =>
    p.avaliar(`Array.from(document.querySelectorAll('.win')).filter((w) => w.dataset.u === ${JSON.stringify(u)}).length`);

  test('an app without commands opens at once, in the event\'s viewport; ' +
    'the event\'s address counts only when it is http(s); a position holding another app opens nothing', async () => {
    const CASOS = [
      // the event's fields, the address of the window it opens
      [{ app: 'sitio', page: 'Escritorio' }, hub.url + '/sitio'],
      [{ app: 'avulso', url: hub.url + '/avulso', page: 'Escritorio' }, hub.url + '/avulso'],
    ];
    for (const [campos, u] of CASOS) {
      enviar({ t: 'app-open', dev: 'tablet', ...campos });
      await ate(async () => (await abertas(u)) === 1, 10000, 'a janela de ' + u);
      assert.equal(await ativo(), 'Escritorio');
    }

    // Not a web address: the panel asks for one instead.
    const janelas = await quantas('.win');
    enviar({ t: 'app-open', dev: 'tablet', app: 'avulso', url: 'file:///etc/passwd', page: 'Escritorio' });
    await p.esperarQue('document.activeElement?.className === "iinp"');
    await tecla(p, 'Escape');
    await p.esperarQue('!document.querySelector(".iover")');
    // The launcher's first tile is another app's.
    assert.equal(await p.avaliar('__e.estado.MOSAIC.tiles[0].app'), 'sitio');
    enviar({ t: 'app-open', dev: 'tablet', i: 0, app: 'concha', page: 'Escritorio' });
    await marco();
    assert.equal(await quantas('.win'), janelas);
    assert.deepEqual(await p.avaliar('__perguntas'), []);
  });

  test('an app that runs commands asks through the system dialog first: ' +
    'accepted, it runs; declined, nothing runs, and it is not asked about again', async () => {
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);
    const aparelho = 'tablet-da-sala-' + 'x'.repeat(40);
    const pergunta = `Um aparelho remoto (diz ser "${aparelho.slice(0, 40)}") quer ligar "Concha" neste computador. Ligar?`;
    const janelas = await quantas('.win');
    const fim = () => registros(p, 'msg').filter((r) => r.msg.startsWith('shell '));
    for (const [n, resposta] of [[1, 'Return'], [2, 'Escape']]) {
      const antes = visiveis();
      enviar({ t: 'app-open', dev: aparelho, app: 'concha', page: 'Escritorio' });
      assert.equal(await novaJanela(antes), 'Lumeride');
      assert.deepEqual(await p.avaliar('__perguntas'), Array(n).fill(pergunta));
      xdotool('key', resposta);
      if (n === 1) await ate(() => fim().length > 0, 15000, 'o fim do comando');
    }
    // The answer is in before the next request: one coming while the question
    // waits shares its answer, asked about or not.
    await ate(() => registros(p, 'msg').some((r) => r.msg === 'ligar "concha" pedido por outro aparelho: recusado, nada feito'),
      15000, 'a recusa');
    // Declined: under any name, that app is not asked about again in this run.
    enviar({ t: 'app-open', dev: 'outro', app: 'concha', page: 'Escritorio' });
    await ate(() => registros(p, 'msg').some((r) => r.msg === 'ligar "concha" pedido por outro aparelho: ja recusado nesta sessao, nada feito'),
      15000, 'o pedido recusado sem pergunta');
    assert.equal((await p.avaliar('__perguntas')).length, 2);
    assert.deepEqual(fim().map((r) => r.msg), ['shell concha fim code=0']);
    assert.deepEqual(feitos(), ['ligou']);
    assert.equal(await quantas('.win'), janelas);
  });
});

describe('viewports from elsewhere', () => {
  test('made, renamed, moved and deleted, never onto a name in use; the last one stays', async () => {
    enviar({ t: 'focus', dev: 'tablet', page: 'Casa' });
    await ate(async () => (await ativo()) === 'Casa', 10000, 'Casa ativa');
    assert.deepEqual(await nomes(), ['Casa', 'Escritorio']);
    const CASOS = [
      // the event's fields, the viewports then, the active one
      [{ op: 'criar', novo: 'Sala' }, ['Casa', 'Escritorio', 'Sala'], 'Casa'],
      [{ op: 'criar', novo: 'Escritorio' }, ['Casa', 'Escritorio', 'Sala'], 'Casa'],
      [{ op: 'renomear', nome: 'Sala', novo: 'Quarto' }, ['Casa', 'Escritorio', 'Quarto'], 'Casa'],
      [{ op: 'renomear', nome: 'Quarto', novo: 'Casa' }, ['Casa', 'Escritorio', 'Quarto'], 'Casa'],
      [{ op: 'mover', nome: 'Casa', para: 99 }, ['Escritorio', 'Quarto', 'Casa'], 'Casa'],
      [{ op: 'mover', nome: 'Casa', para: -1 }, ['Casa', 'Escritorio', 'Quarto'], 'Casa'],
      // The active first one: the second is shown, then the first goes.
      [{ op: 'apagar', nome: 'Casa' }, ['Escritorio', 'Quarto'], 'Escritorio'],
      [{ op: 'apagar', nome: 'Quarto' }, ['Escritorio'], 'Escritorio'],
      [{ op: 'apagar', nome: 'Escritorio' }, ['Escritorio'], 'Escritorio'],
    ];
    for (const [campos, lista, ativa] of CASOS) {
      enviar({ t: 'viewport', dev: 'tablet', ...campos });
      await marco(ativa);
      assert.deepEqual([await nomes(), await ativo()], [lista, ativa], JSON.stringify(campos));
    }
    assert.equal(await quantas(sel('w-longe')), 1);
    assert.equal(await quantas(sel('w-a')), 0);
    await ate(() => { const l = hub.corpos('/layout').at(-1); return l.pages.map((v) => v.name).join() === 'Escritorio'; },
      10000, 'o layout salvo com um viewport');
  });
});
