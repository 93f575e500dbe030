// Notes and the image viewer in the real program, driven by real input:
// typing reaches the hub once the typing pauses, the colour dot cycles, ink
// lands where the pen went whatever the zoom or focus mode, and an image
// viewer moves with the mouse and closes with its mark. The hub is the
// tests' own and records what the panel sends it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { iniciarXvfb } from './programa.mjs';
import {
  arrastar, arrastarDedo, ate, caixa, camera, clicar, clicarEm, digitar, encerrar, esperarTela, grupo, hubGravador,
  programaComLayout, selecionarTudo, seletorJanela as sel, semOrigem, ACEITA,
} from './janelas_comum.mjs';
import { responderJson } from './servidor_http.mjs';
import { hashDoTexto } from '../../dist/app/notas/juntar.js';

const LAYOUT = {
  pages: [{
    name: 'Casa', cam: { x: 640, y: 382 },
    windows: [
      { id: 'w-nota', kind: 'note', x: 40, y: 40, w: 420, h: 300, t: 'Compras' },
      { id: 'w-cor', kind: 'note', x: 520, y: 40, w: 280, h: 220, color: '#123456', text: 'fora da lista' },
    ],
  }],
  active: 0,
  t: 1000,
};

let x, hub, p;
before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
  p = await programaComLayout(x.display, LAYOUT, hub);
});
after(() => encerrar({ p, hub, x }));

// What the hub got on /note for one note, with arrival times.
const notas = (wid) => hub.recebidos.filter((r) => r.url === '/note' && r.corpo.wid === wid);
const salvo = (wid) => p.avaliar(`${grupo(wid)}.serialize()`);
// Pixels of a note's ink canvas that hold ink.
const naTela = (wid) => p.avaliar(`(() => { const c = document.querySelector('${sel(wid)} .noteink');
  if (!c.width || !c.height) return 0;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i]) n++; return n; })()`);
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;

describe('a note', () => {
  test('three keys typed less than 350 ms apart reach the hub once, with the whole text, 350 ms after the last', async () => {
    await clicarEm(p, `${sel('w-nota')} .notetxt`);
    await p.esperarQue('document.activeElement.className === "notetxt"');
    const antes = notas('w-nota').length;
    // The page's own times of the keys: they are what its timer counts from.
    await p.avaliar(`(() => { window.__teclas = []; document.querySelector('${sel('w-nota')} .notetxt')
      .addEventListener('input', () => __teclas.push(Date.now())); return true; })()`);
    await digitar(p, 'abc', { deUmaVez: true });
    const teclas = await p.avaliar('__teclas');
    assert.equal(teclas.length, 3);
    // Each key puts the send off anew: only a gap of 350 ms between two
    // (the machine too busy to type) would let an earlier text go.
    assert.ok(teclas[1] - teclas[0] < 350 && teclas[2] - teclas[1] < 350, 'typed too slowly for this test: ' + teclas.join(', '));
    const antesDaUltima = teclas[2];

    const primeira = await ate(() => notas('w-nota')[antes], 5000, '/note');
    // It names the text it started from (empty).
    assert.deepEqual(semOrigem(primeira.corpo), { dev: 'local', page: 'Casa', wid: 'w-nota', text: 'abc', pai: hashDoTexto(''), color: '#ffe66d' });
    const atraso = primeira.quando - antesDaUltima;
    assert.ok(atraso >= 349 && atraso < 2000, 'sent ' + atraso + ' ms after the last key');
    // The note's timer saves the layout 300 ms after sending: by then any
    // other send of this typing would have arrived.
    await ate(() => hub.recebidos.find((r) => r.url === '/layout' && r.quando >= primeira.quando &&
      r.corpo.pages[0].windows.find((w) => w.id === 'w-nota').text === 'abc'), 5000, 'layout');
    assert.equal(notas('w-nota').length, antes + 1);
    assert.equal((await salvo('w-nota')).text, 'abc');
  });

  const CORES = [
    // note, its colour, what each click of the dot gives
    ['w-nota', '#ffe66d', ['#a8e6cf', '#ffd3b6', '#c7ceea', '#f9d5e5', '#e2f0d9', '#ffe66d']],
    ['w-cor', '#123456', ['#ffe66d']],
  ];
  for (const [wid, inicial, seguintes] of CORES) {
    test(`the colour dot from ${inicial}: ${seguintes.join(' → ')}`, async () => {
      assert.equal((await salvo(wid)).color, inicial);
      const texto = await p.avaliar(`document.querySelector('${sel(wid)} .notetxt').value`);
      for (const corNova of seguintes) {
        const n = notas(wid).length;
        await clicarEm(p, `${sel(wid)} .notecolor`);
        const r = await ate(() => notas(wid)[n], 5000, '/note ' + corNova);
        assert.deepEqual(semOrigem(r.corpo), { dev: 'local', page: 'Casa', wid, text: texto, pai: hashDoTexto(texto), color: corNova });
        assert.deepEqual(await p.avaliar(`['.notetxt', '.notecolor'].map((s) =>
          getComputedStyle(document.querySelector('${sel(wid)} ' + s)).backgroundColor)`), [rgb(corNova), rgb(corNova)]);
        assert.equal((await salvo(wid)).color, corNova);
      }
    });
  }

  const TRACOS = [
    // name, pointer, drawing mode, zoom, focus mode, world units of a 100 x 40 px drag (null: no ink)
    ['a pen, outside drawing mode, at zoom 2', 'pen', false, 2, false, [50, 20]],
    ['the mouse in drawing mode at zoom 2', 'mouse', true, 2, false, [50, 20]],
    ['the mouse in drawing mode at zoom 0.5', 'mouse', true, 0.5, false, [200, 80]],
    ['a finger in drawing mode at zoom 2', 'touch', true, 2, false, [50, 20]],
    ['the mouse in drawing mode, in focus mode at zoom 2', 'mouse', true, 2, true, [100, 40]],
    ['the mouse outside drawing mode', 'mouse', false, 1, false, null],
  ];
  for (const [nome, ponteiro, desenhando, zoom, foco, unidades] of TRACOS) {
    test(`ink: ${nome} ${unidades ? `is stored ${unidades.join(' x ')} units wide where it went` : 'draws nothing'}`, async () => {
      const w = sel('w-nota');
      await camera(p, zoom, [40, 40], [60, 60]);
      try {
        if (foco) {
          await clicarEm(p, `${w} .cl[title="Focar"]`);
          await p.esperarQue(`${grupo('w-nota')}.focused`);
        }
        if (await p.avaliar(`document.querySelector('${w}').classList.contains('desenhando')`) !== desenhando) {
          await clicarEm(p, `${w} .notepen:not(.noteclr)`);
        }
        assert.equal(await p.avaliar(`document.querySelector('${w}').classList.contains('desenhando')`), desenhando);
        // What is under the pointer says so while drawing: the text area too.
        if (desenhando) assert.equal(await p.avaliar(`getComputedStyle(document.querySelector('${w} .notetxt')).cursor`), 'crosshair');
        const b = await caixa(p, `${w} .notebody`);
        const escala = b.w / await p.avaliar(`document.querySelector('${w} .notebody').offsetWidth`);
        assert.ok(Math.abs(escala - (foco ? 1 : zoom)) < 0.01, 'escala ' + escala);
        const antes = (await salvo('w-nota')).ink.length;
        const n = notas('w-nota').length;
        const de = [Math.round(b.l) + 30, Math.round(b.t) + 30];
        const para = [de[0] + 100, de[1] + 40];
        if (ponteiro === 'touch') await arrastarDedo(p, de, para);
        else await arrastar(p, de, para, { extra: { pointerType: ponteiro } });

        if (!unidades) {
          assert.equal((await salvo('w-nota')).ink.length, antes);
          assert.equal(await p.avaliar('document.activeElement.className'), 'notetxt', 'the press went to the text');
          return;
        }
        const r = await ate(() => notas('w-nota').slice(n).find((c) => c.corpo.ink), 5000, '/note com tinta');
        const tinta = r.corpo.ink;
        assert.equal(tinta.length, antes + 1);
        const traco = tinta.at(-1);
        assert.deepEqual([traco.c, traco.w], ['#222222', 3]);
        const inicio = [Math.round((de[0] - b.l) / escala), Math.round((de[1] - b.t) / escala)];
        assert.deepEqual(traco.p.slice(0, 2), inicio);
        assert.deepEqual(traco.p.slice(-2), [inicio[0] + unidades[0], inicio[1] + unidades[1]]);
        assert.deepEqual((await salvo('w-nota')).ink, tinta);
      } finally {
        if (await p.avaliar(`document.querySelector('${w}').classList.contains('desenhando')`)) {
          await clicarEm(p, `${w} .notepen:not(.noteclr)`);
        }
        if (foco) {
          await clicarEm(p, `${w} .cl[title="Restaurar (Esc)"]`);
          await p.esperarQue(`!${grupo('w-nota')}.focused`);
        }
      }
    });
  }

  test('the erase button, shown in drawing mode where the pen was, asks first: declined the ink stays, accepted it goes', async () => {
    const w = sel('w-nota');
    await camera(p, 1, [0, 0], [0, 0]);
    const tinta = (await salvo('w-nota')).ink;
    assert.ok(tinta.length > 0);
    const desenho = await naTela('w-nota');
    assert.ok(desenho > 0);
    assert.equal(await p.avaliar(`getComputedStyle(document.querySelector('${w} .noteclr')).display`), 'none');
    const caneta = await caixa(p, `${w} .notepen:not(.noteclr)`);
    await clicar(p, caneta.cx, caneta.cy);
    await p.esperarQue(`getComputedStyle(document.querySelector('${w} .noteclr')).display !== 'none'`);
    // A second click on the same spot, to leave drawing mode, lands on the erase button.
    const n = notas('w-nota').length;
    const perguntar = async () => {
      await clicar(p, caneta.cx, caneta.cy);
      await p.esperarQue('!!document.querySelector(".bool-dialog")', 10000);
      assert.deepEqual(await p.avaliar(`[...document.querySelectorAll('.bool-dialog .bool-title, .bool-dialog .ibtn')]
        .map((e) => e.textContent)`), ['Apagar o desenho?', 'Manter', 'Apagar']);
    };
    await perguntar();
    await clicarEm(p, '.bool-dialog .ibtn:not(.bool-yes)');
    await p.esperarQue('!document.querySelector(".bool-dialog")', 10000);
    assert.deepEqual((await salvo('w-nota')).ink, tinta);
    assert.equal(await naTela('w-nota'), desenho);
    assert.equal(notas('w-nota').length, n, 'nothing sent');

    await perguntar();
    await clicarEm(p, '.bool-dialog .bool-yes');
    const r = await ate(() => notas('w-nota')[n], 5000, '/note');
    assert.deepEqual(r.corpo.ink, []);
    assert.deepEqual((await salvo('w-nota')).ink, []);
    await ate(async () => (await naTela('w-nota')) === 0, 5000, 'a tela limpa');
    await clicarEm(p, `${w} .notepen:not(.noteclr)`);
    await p.esperarQue(`!document.querySelector('${w}').classList.contains('desenhando')`);
  });
});

describe('a hub 300 ms away that echoes each text', () => {
  test('a key typed after the pause and a click away at once: the late echo of the text before it changes nothing, ' +
    'here or at the hub', async () => {
    const w = sel('w-cor');
    hub.respostas['/note'] = (res, corpo) => {
      responderJson(res, ...ACEITA);
      setTimeout(() => hub.servidor.anunciar('data: ' + JSON.stringify({ ...corpo, t: 'note' }) + '\n\n'), 300);
    };
    try {
      await clicarEm(p, `${w} .notetxt`);
      await p.esperarQue('document.activeElement.className === "notetxt"');
      await selecionarTudo(p);
      const n = notas('w-cor').length;
      await digitar(p, 'abc');
      await ate(() => notas('w-cor').slice(n).some((r) => r.corpo.text === 'abc'), 5000, '"abc" no hub');
      await digitar(p, 'd');
      await clicarEm(p, '#clock');
      const ultima = await ate(() => notas('w-cor').slice(n).find((r) => r.corpo.text !== 'abc'), 5000, 'o envio seguinte');
      assert.equal(ultima.corpo.text, 'abcd');
      assert.equal(await p.avaliar(`document.querySelector('${w} .notetxt').value`), 'abcd');
      await ate(async () => (await salvo('w-cor')).text === 'abcd' &&
        hub.corpos('/layout').at(-1).pages[0].windows.find((j) => j.id === 'w-cor').text === 'abcd', 5000, 'salvo "abcd"');
    } finally {
      delete hub.respostas['/note'];
    }
  });
});

describe('an image viewer', () => {
  const MAGENTA = 'ff00ff';
  const IMAGEM = 'data:image/svg+xml,' + encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" width="52" height="40"><rect width="52" height="40" fill="#${MAGENTA}"/></svg>`);

  before(async () => {
    await camera(p, 1, [0, 0], [0, 0]);
    await p.importar('__h', 'lancador/host.js');
    await p.avaliar(`__h.HOST_API.openImage(${JSON.stringify(IMAGEM)}, 'foto').then((v) => { window.__v = v; return true; })`);
    await p.esperarQue('__v.querySelector("img.imgfull").naturalWidth > 0');
  });

  const lugar = () => p.avaliar('[Number(__v.dataset.bx), Number(__v.dataset.by)]');

  const ARRASTOS = [
    // zoom, drag in screen px, world units it moves
    [1, [120, 60], [120, 60]],
    [0.5, [120, 60], [240, 120]],
  ];
  for (const [zoom, [dx, dy], [ux, uy]] of ARRASTOS) {
    test(`is dragged with the mouse at zoom ${zoom}`, async () => {
      const [bx, by] = await lugar();
      await camera(p, zoom, [bx, by], [100, 60]);
      const antes = await caixa(p, '.win.imgwin');
      assert.deepEqual([Math.round(antes.w), Math.round(antes.h)], [520 * zoom, 400 * zoom].map(Math.round));
      await esperarTela(x.display, [[[antes.cx, antes.cy], MAGENTA, true]]);
      const cam = await p.avaliar('({ ...__e.estado.CAM })');
      const z = await p.avaliar('Number(__v.style.zIndex)');

      await arrastar(p, [antes.cx, antes.cy], [antes.cx + dx, antes.cy + dy]);
      assert.deepEqual(await lugar(), [bx + ux, by + uy]);
      const depois = await caixa(p, '.win.imgwin');
      assert.deepEqual([depois.l - antes.l, depois.t - antes.t], [dx, dy]);
      assert.deepEqual(await p.avaliar('({ ...__e.estado.CAM })'), cam, 'the world did not pan');
      assert.ok(await p.avaliar('Number(__v.style.zIndex)') > z, 'brought to the front');
      // Where only the old place was, the stage shows again.
      await esperarTela(x.display, [[[depois.cx, depois.cy], MAGENTA, true], [[antes.l + 4, antes.t + 4], MAGENTA, false]]);
    });
  }

  test('closes with its ✕, shown while the pointer is over it', async () => {
    await camera(p, 1, [0, 0], [0, 0]);
    const b = await caixa(p, '.win.imgwin');
    await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: b.cx, y: b.cy });
    await p.esperarQue('getComputedStyle(document.querySelector(".imgwin .imgx")).opacity === "1"');
    const fechar = await caixa(p, '.imgwin .imgx');
    await clicar(p, fechar.cx, fechar.cy);
    await p.esperarQue('!document.querySelector(".imgwin")');
    await esperarTela(x.display, [[[b.cx, b.cy], MAGENTA, false]]);
  });
});

// The camera a new viewport has: world (0, 0) at the stage's centre. There
// another device put a note, which what opens here must not fall under.
describe('at the camera a viewport starts with', () => {
  const VERMELHO = 'ff0000';
  const GIF = 'R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=';
  const enviar = (ev) => hub.servidor.anunciar('data: ' + JSON.stringify(ev) + '\n\n');

  before(async () => {
    await p.importar('__v', 'viewports/viewports.js');
    await p.importar('__fo', 'fotos/fotos.js');
    enviar({ t: 'note-add', dev: 'tablet', page: 'Casa', wid: 'w-baixo', x: -140, y: -110 });
    await p.esperarQue(`document.querySelector('${sel('w-baixo')}')`);
  });
  after(async () => {
    delete hub.respostas['/photo'];
    hub.leituras['/photos'] = [200, { rows: [] }];
    enviar({ t: 'photo-del' });
    enviar({ t: 'note-del', wid: 'w-baixo' });
    await p.esperarQue(`!document.querySelector('.photow, ${sel('w-baixo')}')`);
  });

  const inicio = (zoom) => p.avaliar(`(__m.setViewZoom(${zoom}), __v.camParaCentro({ x: 0, y: 0 }), __m.applyCam(), true)`);
  async function dentroDoPalco(seletor) {
    const [palco, b] = [await caixa(p, '#stage'), await caixa(p, seletor)];
    assert.ok(b.l >= palco.l && b.t >= palco.t && b.r <= palco.r && b.b <= palco.b, JSON.stringify({ palco, b }));
    return b;
  }

  // At zoom 2 the viewer's 800 px would not fit the stage's height.
  for (const zoom of [1, 2]) {
    test(`an image viewer opens wholly inside the stage and closes with its ✕ (zoom ${zoom})`, async () => {
      await inicio(zoom);
      await p.avaliar(`__h.HOST_API.openImage('data:image/gif;base64,${GIF}', 'foto').then((v) => { window.__v2 = v; return true; })`);
      const b = await dentroDoPalco('.win.imgwin');
      await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: b.cx, y: b.cy });
      await p.esperarQue('getComputedStyle(document.querySelector(".imgwin .imgx")).opacity === "1"');
      await clicarEm(p, '.imgwin .imgx');
      await p.esperarQue('!document.querySelector(".imgwin")');
    });

    test(`a photo added here lands wholly inside the stage, in front of the note under it (zoom ${zoom})`, async () => {
      await inicio(zoom);
      const id = 'f-' + zoom;
      hub.leituras['/photo/' + id] = (res) => { res.writeHead(200, { 'content-type': 'image/gif' }); res.end(Buffer.from(GIF, 'base64')); };
      // The hub keeps it, announces it and answers with its id.
      hub.respostas['/photo'] = (res, corpo) => {
        hub.leituras['/photos'] = [200, { rows: [{ id, page: corpo.page, x: corpo.x, y: corpo.y, w: corpo.w, h: corpo.h }] }];
        enviar({ t: 'photo', id, page: corpo.page });
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ ok: true, id }));
      };
      await p.avaliar(`__fo.newPhoto('${GIF}'); true`);
      const foto = `.photow[data-pid="${id}"]`;
      await p.esperarQue(`document.querySelector('${foto} img')?.naturalWidth === 1`);
      const b = await dentroDoPalco(foto);
      // Over the note: the photo is what the pointer finds there, and what shows.
      const nota = await caixa(p, sel('w-baixo'));
      assert.ok(b.cx > nota.l && b.cx < nota.r && b.cy > nota.t && b.cy < nota.b, 'the note lies under the centre');
      await p.esperarQue(`document.elementFromPoint(${b.cx}, ${b.cy}).closest('.photow') === document.querySelector('${foto}')`);
      await esperarTela(x.display, [[[b.cx, b.cy], VERMELHO, true]]);
    });
  }
});

describe('a note at the most ink it holds', () => {
  test('2,100 dots drawn: the pen stops at the 2,000 a read keeps, says so, and a restart brings back what was shown', async () => {
    const w = sel('w-nota');
    await camera(p, 1, [0, 0], [0, 0]);
    assert.deepEqual((await salvo('w-nota')).ink, []);
    await clicarEm(p, `${w} .notepen:not(.noteclr)`);
    await p.esperarQue(`document.querySelector('${w}').classList.contains('desenhando')`);
    assert.equal(await p.avaliar(`getComputedStyle(document.querySelector('${w} .notecheia')).display`), 'none');
    const b = await caixa(p, `${w} .notebody`);
    // 70 dots a row, 5 px apart; each a press and a release of the mouse.
    const ponto = (i) => [Math.round(b.l) + 20 + (i % 70) * 5, Math.round(b.t) + 20 + Math.floor(i / 70) * 5];
    for (let i = 0; i < 2100; i++) {
      const [px, py] = ponto(i);
      for (const type of ['mousePressed', 'mouseReleased']) {
        await p.cdp('Input.dispatchMouseEvent', { type, x: px, y: py, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
      }
      // The hub of the tests keeps every body, each with all the ink: only the last note is of use here.
      if (i % 100 === 99) {
        const ultima = notas('w-nota').at(-1);
        hub.recebidos = hub.recebidos.filter((r) => (r.url !== '/note' && r.url !== '/layout') || r === ultima);
      }
    }
    // The first 2,000 dots, where they went; none of the 100 after them.
    const tinta = (await salvo('w-nota')).ink;
    assert.equal(tinta.length, 2000);
    assert.deepEqual(tinta, Array.from({ length: 2000 }, (_, i) => ({ c: '#222222', w: 3, p: [ponto(i)[0] - b.l, ponto(i)[1] - b.t].map(Math.round) })));
    assert.deepEqual(await p.avaliar(`(() => { const e = document.querySelector('${w} .notecheia');
      return [getComputedStyle(e).display, e.textContent]; })()`), ['block', 'desenho no limite']);
    const enviada = await ate(() => notas('w-nota').at(-1)?.corpo.ink?.length === 2000 && notas('w-nota').at(-1), 10000, '/note');
    assert.deepEqual(enviada.corpo.ink, tinta);
    const mostrado = await p.avaliar(`document.querySelector('${w} .noteink').toDataURL()`);
    const arquivo = path.join(p.dados, 'layout.json');
    const salvaNoArquivo = () => JSON.parse(fs.readFileSync(arquivo, 'utf8')).pages[0].windows.find((j) => j.id === 'w-nota').ink;
    await ate(() => salvaNoArquivo().length === 2000, 10000, 'o layout gravado');

    await p.sair();
    await p.terminar();
    p = await programaComLayout(x.display, undefined, hub, { antes: p });
    await camera(p, 1, [0, 0], [0, 0]);
    assert.deepEqual((await salvo('w-nota')).ink, tinta);
    await ate(async () => (await p.avaliar(`document.querySelector('${w} .noteink').toDataURL()`)) === mostrado, 10000,
      'o desenho mostrado antes');
  });
});
