// The world in the real program, driven by real input: zoom by Ctrl+wheel,
// keys, the zoom panel and pinch; pan by mouse, wheel and one finger; the
// markers of windows out of view and of minimised ones. What the world shows
// is read back from its modules and from the page's boxes.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { Programa, ate, errosDaInterface, iniciarXvfb } from './programa.mjs';
import { servidorWeb } from './servidor_http.mjs';
import { esperarSitesAoVivo, janelasDoMundoCheio, medirPan } from './mundo_cheio.mjs';

const CHAVE = 'lumeride.viewportZoom';
const BORDA = 14;   // a marker's distance from the stage's edge
const MARCA = 11;   // a marker's size
const VAO = 8;      // between the markers of minimised windows

// World units; the layout's camera (0, 0) is the world point at the stage's
// centre, so at zoom 1 on the 1280 x 764 stage the note shows at (80, 82).
const LAYOUT = {
  pages: [{
    name: 'Mundo', cam: { x: 0, y: 0 },
    windows: [
      { id: 'w-nota', kind: 'note', x: -560, y: -300, w: 300, h: 200, t: 'Nota A', text: 'ola' },
      { id: 'w-relogio', type: 'Clock', x: 200, y: -300, w: 300, h: 200, t: 'Relogio' },
      { id: 'w-borda', type: 'Clock', x: -200, y: 100, w: 280, h: 180, t: 'Borda' },
      { id: 'w-longe', kind: 'note', x: 3000, y: 1000, w: 300, h: 200, t: 'Longe' },
    ],
  }],
  active: 0,
  t: 1000,
};

// CDP modifier bits.
const CTRL = 2;
const META = 4;
const SHIFT = 8;

let x;
let p;
let palco;   // the stage's client box

// Modules as the page has them, and a count of the input events that have
// run through every handler of the interface (these listeners come last).
async function preparar() {
  await p.importar('__m', 'mundo/mundo.js');
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__v', 'viewports/viewports.js');
  await p.avaliar(`window.__vistos = {};
    for (const t of ['wheel', 'mouseup', 'keydown', 'pointerup'])
      window.addEventListener(t, () => { __vistos[t] = (__vistos[t] || 0) + 1; });
    true`);
  palco = await p.avaliar(`(() => { const r = __m.stage.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: r.width, h: r.height }; })()`);
}

before(async () => {
  x = await iniciarXvfb();
  p = new Programa({ display: x.display, layout: LAYOUT });
  await p.iniciar();
  await p.fimDoBoot();
  await p.esperarQue('document.querySelector(\'.win[data-wid="w-nota"] textarea\')');
  await preparar();
});
after(async () => {
  try {
    assert.deepEqual(errosDaInterface(p.log()), []);
  } finally {
    await p.encerrar();
    x.parar();
  }
});

// Every test starts from the layout's camera at the given zoom, nothing
// minimised, the zoom panel hidden.
async function inicio(zoom = 1) {
  await p.avaliar(`(() => {
    for (const g of __e.estado.MIN.slice()) __m.restore(g);
    __e.estado.VIEW_ZOOM = ${zoom};
    __v.camParaCentro({ x: 0, y: 0 });
    __m.applyCam();
    document.getElementById('zoomhud').classList.remove('on');
    if (document.activeElement) document.activeElement.blur();
    return true; })()`);
}
beforeEach(() => inicio());

const estadoDoMundo = () => p.avaliar(`({ cam: { ...__e.estado.CAM }, zoom: __e.estado.VIEW_ZOOM,
  guardado: localStorage.getItem(${JSON.stringify(CHAVE)}), rotulo: document.getElementById('zoomlabel').textContent,
  reset: document.getElementById('zoomreset').textContent, transform: __m.world.style.transform })`);

// The world point under a client point (clamped to the stage as the world does).
const mundoEm = (cx, cy) => p.avaliar(`__m.viewportPoint(${cx} - ${palco.left}, ${cy} - ${palco.top})`);

function perto(a, b, tol = 1e-6) {
  assert.ok(Math.abs(a.x - b.x) <= tol && Math.abs(a.y - b.y) <= tol, `${JSON.stringify(a)} != ${JSON.stringify(b)}`);
}

// Runs an input and waits until the given event type has gone through
// every handler as many more times.
async function depois(tipo, acao, vezes = 1) {
  const antes = await p.avaliar(`__vistos[${JSON.stringify(tipo)}] || 0`);
  await acao();
  await p.esperarQue(`(__vistos[${JSON.stringify(tipo)}] || 0) >= ${antes + vezes}`);
}

const roda = (cx, cy, dx, dy, modifiers = 0) =>
  p.cdp('Input.dispatchMouseEvent', { type: 'mouseWheel', x: cx, y: cy, deltaX: dx, deltaY: dy, modifiers });

// A click runs in the task of its release: once the release has gone
// through, so has the click (which buttons may keep to themselves).
function clicar(cx, cy) {
  return depois('mouseup', async () => {
    await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
    for (const type of ['mousePressed', 'mouseReleased']) {
      await p.cdp('Input.dispatchMouseEvent', { type, x: cx, y: cy, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount: 1 });
    }
  });
}

async function arrastar(cx, cy, dx, dy, passos = 6) {
  await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
  await p.cdp('Input.dispatchMouseEvent', { type: 'mousePressed', x: cx, y: cy, button: 'left', buttons: 1, clickCount: 1 });
  for (let i = 1; i <= passos; i++) {
    await p.cdp('Input.dispatchMouseEvent',
      { type: 'mouseMoved', x: cx + dx * i / passos, y: cy + dy * i / passos, button: 'left', buttons: 1 });
  }
  await p.cdp('Input.dispatchMouseEvent', { type: 'mouseReleased', x: cx + dx, y: cy + dy, button: 'left', buttons: 0, clickCount: 1 });
}

const TECLAS = {
  '+': { key: '+', code: 'Equal', windowsVirtualKeyCode: 187, extra: SHIFT },
  '=': { key: '=', code: 'Equal', windowsVirtualKeyCode: 187 },
  '-': { key: '-', code: 'Minus', windowsVirtualKeyCode: 189 },
  '0': { key: '0', code: 'Digit0', windowsVirtualKeyCode: 48 },
};

async function tecla(nome, mod = CTRL) {
  const { extra = 0, ...t } = TECLAS[nome];
  await p.cdp('Input.dispatchKeyEvent', { type: 'rawKeyDown', modifiers: mod | extra, ...t });
  await p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', modifiers: mod | extra, ...t });
}

// Centre of an element, and what the page has at a point.
const centro = (seletor) => p.avaliar(`(() => { const r = document.querySelector(${JSON.stringify(seletor)}).getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2]; })()`);
const alvoEm = (cx, cy) => p.avaliar(`(() => { const e = document.elementFromPoint(${cx}, ${cy});
  return e.id || (e.closest('.win') ? 'win:' + e.closest('.win').dataset.wid : e.className); })()`);
const janela = (wid) => `.win[data-wid="${wid}"]`;

// Bare stage: no window at any zoom these tests use.
const NU = [640, 336];

describe('zoom', () => {
  // First of the file: no zoom has changed yet.
  test('the reset button shows "↺" until the first zoom, then the zoom it resets', async () => {
    assert.equal((await estadoDoMundo()).reset, '↺');
    await depois('wheel', () => roda(...NU, 0, -100, CTRL));
    assert.equal((await estadoDoMundo()).reset, '120%');
  });

  const AO_PONTEIRO = [
    // name, pointer, wheel deltaY, zoom after, stage point that keeps its world point
    ['in, over the bare stage', NU, -100, 1.2, null],
    ['out, over a note', [230, 218], 150, 0.7, null],
    ['in, over the top bar: the stage\'s top edge keeps its point', [400, 10], -50, 1.1, [400, 36]],
  ];
  for (const [nome, [cx, cy], dy, zoom, ancora] of AO_PONTEIRO) {
    test(`Ctrl+wheel ${nome}`, async () => {
      const [ax, ay] = ancora || [cx, cy];
      const antes = await mundoEm(ax, ay);
      await depois('wheel', () => roda(cx, cy, 0, dy, CTRL));
      const e = await estadoDoMundo();
      assert.equal(e.zoom, zoom);
      perto(await mundoEm(ax, ay), antes);
      assert.equal(e.guardado, String(zoom));
      assert.equal(e.rotulo, Math.round(zoom * 100) + '%');
      assert.equal(e.reset, e.rotulo, 'the reset button shows the zoom');
      assert.ok(await p.avaliar('document.getElementById("zoomhud").classList.contains("on")'), 'the zoom panel shows');
    });
  }

  const MIUDOS = [
    // wheel deltaY of each of 10 events (a touchpad's), zoom after
    [-2, 1.04],
    [3, 0.94],
  ];
  for (const [dy, zoom] of MIUDOS) {
    test(`ten Ctrl+wheel deltas of ${dy} add up to a zoom of ${zoom}`, async () => {
      const [cx, cy] = [500, 400];
      const antes = await mundoEm(cx, cy);
      await depois('wheel', async () => { for (let i = 0; i < 10; i++) await roda(cx, cy, 0, dy, CTRL); }, 10);
      const e = await estadoDoMundo();
      assert.deepEqual([e.zoom, e.guardado], [zoom, String(zoom)]);
      perto(await mundoEm(cx, cy), antes, 1e-5);
    });
  }

  for (const [dy, limite] of [[-100, 4], [100, 0.15]]) {
    test(`Ctrl+wheel steps stop at ${limite}, the point under the pointer still in place`, async () => {
      const [cx, cy] = [300, 500];
      const antes = await mundoEm(cx, cy);
      await depois('wheel', async () => { for (let i = 0; i < 25; i++) await roda(cx, cy, 0, dy, CTRL); }, 25);
      const e = await estadoDoMundo();
      assert.equal(e.zoom, limite);
      assert.equal(e.guardado, String(limite));
      perto(await mundoEm(cx, cy), antes, 1e-5);
      // One more step past the limit moves nothing.
      await depois('wheel', () => roda(cx, cy, 0, dy, CTRL));
      assert.deepEqual((await estadoDoMundo()).cam, e.cam);
    });
  }

  const PASSOS = [
    // name, action, zoom after (from 1.5)
    ['Ctrl "+"', () => depois('keydown', () => tecla('+')), 1.6],
    ['Ctrl "="', () => depois('keydown', () => tecla('=')), 1.6],
    ['Ctrl "-"', () => depois('keydown', () => tecla('-')), 1.4],
    ['Ctrl "0"', () => depois('keydown', () => tecla('0')), 1],
    ['Meta "+"', () => depois('keydown', () => tecla('+', META)), 1.6],
    ['the panel\'s "+"', () => botao('#zoomin'), 1.6],
    ['the panel\'s "−"', () => botao('#zoomout'), 1.4],
    ['the panel\'s reset', () => botao('#zoomreset'), 1],
  ];
  // The panel shows after a zoom step; its buttons take real clicks then.
  async function botao(seletor) {
    await p.avaliar('__m.showZoomHud(); true');
    const [cx, cy] = await centro(seletor);
    assert.equal(await alvoEm(cx, cy), seletor.slice(1));
    await clicar(cx, cy);
  }
  for (const [nome, acao, zoom] of PASSOS) {
    test(`${nome} zooms about the stage's centre`, async () => {
      await inicio(1.5);
      const meio = [palco.left + palco.w / 2, palco.top + palco.h / 2];
      const antes = await mundoEm(...meio);
      await acao();
      const e = await estadoDoMundo();
      assert.equal(e.zoom, zoom);
      perto(await mundoEm(...meio), antes);
      assert.equal(e.guardado, String(zoom));
      assert.deepEqual([e.rotulo, e.reset], [Math.round(zoom * 100) + '%', Math.round(zoom * 100) + '%']);
    });
  }

  test('Ctrl "+" typed in a note\'s text does not zoom', async () => {
    await p.avaliar(`localStorage.setItem(${JSON.stringify(CHAVE)}, 'antes'); true`);
    await clicar(...await centro(`${janela('w-nota')} textarea`));
    await p.esperarQue('document.activeElement.classList.contains("notetxt")');
    await depois('keydown', () => tecla('+'));
    await depois('keydown', () => tecla('0'));
    const e = await estadoDoMundo();
    assert.deepEqual([e.zoom, e.guardado], [1, 'antes']);
  });
});

describe('pan', () => {
  const LUGARES = [
    // where, zoom, pans
    ['on the bare stage', () => NU, 1, true],
    ['on the bare stage at zoom 2', () => NU, 2, true],
    ['on a window\'s body', () => centro(`${janela('w-relogio')} .modulebody`), 1, false],
  ];
  for (const [nome, onde, zoom, pana] of LUGARES) {
    test(`a mouse drag ${nome} ${pana ? 'pans by drag / zoom' : 'does not pan'}`, async () => {
      await inicio(zoom);
      const [cx, cy] = await onde();
      assert.equal((await alvoEm(cx, cy)).startsWith('win:'), !pana);
      const antes = await estadoDoMundo();
      const janelaAntes = await centro(janela('w-relogio'));
      await depois('mouseup', () => arrastar(cx, cy, 90, -60));
      const e = await estadoDoMundo();
      perto(e.cam, pana ? { x: antes.cam.x - 90 / zoom, y: antes.cam.y + 60 / zoom } : antes.cam);
      if (!pana) assert.deepEqual(await centro(janela('w-relogio')), janelaAntes, 'the window stays');
      assert.equal(await p.avaliar('document.body.classList.contains("dragging")'), false);
    });
  }

  for (const [nome, onde, zoom, pana] of LUGARES) {
    test(`a plain wheel ${nome.replace(/^on/, 'over')} ${pana ? 'pans by delta / zoom' : 'does not pan'}`, async () => {
      await inicio(zoom);
      const [cx, cy] = await onde();
      const antes = await estadoDoMundo();
      await depois('wheel', () => roda(cx, cy, 30, 120));
      const e = await estadoDoMundo();
      perto(e.cam, pana ? { x: antes.cam.x + 30 / zoom, y: antes.cam.y + 120 / zoom } : antes.cam);
      assert.equal(e.zoom, zoom);
    });
  }
});

describe('markers', () => {
  // The markers of one window: their top-left corners.
  const marcasDe = (titulo) => p.avaliar(`[...document.querySelectorAll('#dots .mdot')]
    .filter((d) => d.title === ${JSON.stringify(titulo)}).map((d) => { const r = d.getBoundingClientRect(); return [r.left, r.top]; })`);

  // The window "Borda" (world -200, 100, 280 x 180) just past one edge of the
  // stage (dentro = 0), or a pixel inside it: the camera that does it, and
  // where its marker goes (null: along that axis, facing its centre).
  const BORDAS = [
    ['right', (d) => ({ x: -200 - palco.w + d }), () => [palco.right - BORDA - MARCA, null]],
    ['left', (d) => ({ x: -200 + 280 - d }), () => [palco.left + BORDA, null]],
    ['bottom', (d) => ({ y: 100 - palco.h + d }), () => [null, palco.bottom - BORDA - MARCA]],
    ['top', (d) => ({ y: 100 + 180 - d }), () => [null, palco.top + BORDA]],
  ];
  for (const [borda, camera, lugar] of BORDAS) {
    test(`a window just past the stage's ${borda} edge has one marker there; a pixel inside, none`, async () => {
      for (const dentro of [0, 1]) {
        await p.avaliar(`Object.assign(__e.estado.CAM, ${JSON.stringify(camera(dentro))}); __m.applyCam(); true`);
        const marcas = await marcasDe('Borda');
        if (dentro) {
          assert.deepEqual(marcas, []);
          continue;
        }
        assert.equal(marcas.length, 1);
        const [l, t] = lugar();
        if (l !== null) assert.equal(marcas[0][0], l);
        if (t !== null) assert.equal(marcas[0][1], t);
      }
    });
  }

  for (const zoom of [1, 0.5]) {
    test(`clicking a marker centres its window (zoom ${zoom})`, async () => {
      await inicio(zoom);
      const [marca] = await marcasDe('Longe');
      assert.ok(marca, 'the far window has a marker');
      await clicar(marca[0] + MARCA / 2, marca[1] + MARCA / 2);
      const [cx, cy] = await centro(janela('w-longe'));
      assert.ok(Math.abs(cx - (palco.left + palco.w / 2)) < 0.5 && Math.abs(cy - (palco.top + palco.h / 2)) < 0.5, `${cx},${cy}`);
      assert.deepEqual(await marcasDe('Longe'), []);
      assert.equal((await estadoDoMundo()).zoom, zoom);
    });
  }

  test('minimised windows wait in a centred row at the bottom; clicking one restores it', async () => {
    for (const wid of ['w-nota', 'w-relogio']) {
      await clicar(...await centro(`${janela(wid)} .btns .cl[title="Minimizar"]`));
    }
    const visivel = (wid) => p.avaliar(`getComputedStyle(document.querySelector(${JSON.stringify(janela(wid))})).display !== 'none'`);
    assert.deepEqual([await visivel('w-nota'), await visivel('w-relogio')], [false, false]);
    const fundo = palco.bottom - BORDA - MARCA;
    const largura = 2 * MARCA + VAO;
    const primeira = palco.left + (palco.w - largura) / 2;
    assert.deepEqual(await marcasDe('Nota A'), [[primeira, fundo]]);
    assert.deepEqual(await marcasDe('Relogio'), [[primeira + MARCA + VAO, fundo]]);

    await clicar(primeira + MARCA / 2, fundo + MARCA / 2);
    assert.deepEqual([await visivel('w-nota'), await visivel('w-relogio')], [true, false]);
    assert.deepEqual(await marcasDe('Nota A'), []);
    assert.deepEqual(await marcasDe('Relogio'), [[palco.left + (palco.w - MARCA) / 2, fundo]]);
    assert.equal(await alvoEm(...await centro(janela('w-nota'))), 'win:w-nota');

    await clicar(palco.left + palco.w / 2, fundo + MARCA / 2);
    assert.equal(await visivel('w-relogio'), true);
    assert.deepEqual(await p.avaliar('__e.estado.MIN.length'), 0);
  });
});

describe('touch', () => {
  const toque = (type, pontos) => p.cdp('Input.dispatchTouchEvent',
    { type, touchPoints: pontos.map(([cx, cy], id) => ({ x: cx, y: cy, id })) });

  // Fingers from `de` to `para` in steps, then lifted.
  async function gesto(de, para, passos = 8) {
    await depois('pointerup', async () => {
      await toque('touchStart', de);
      for (let i = 1; i <= passos; i++) {
        await toque('touchMove', de.map(([ax, ay], k) => [ax + (para[k][0] - ax) * i / passos, ay + (para[k][1] - ay) * i / passos]));
      }
      await toque('touchEnd', []);
    }, de.length);
  }

  test('a one-finger drag on the bare stage pans', async () => {
    await inicio(2);
    const antes = await estadoDoMundo();
    await gesto([NU], [[NU[0] - 80, NU[1] + 40]]);
    perto((await estadoDoMundo()).cam, { x: antes.cam.x + 80 / 2, y: antes.cam.y - 40 / 2 });
  });

  const PINCAS = [
    // name, zoom before, fingers from, fingers to, zoom after
    ['spread to twice the distance', 1, [[540, 400], [740, 400]], [[470, 420], [870, 420]], 2],
    ['squeezed to a third', 1.5, [[490, 300], [790, 300]], [[600, 340], [700, 340]], 0.5],
  ];
  for (const [nome, z0, de, para, zoom] of PINCAS) {
    test(`a pinch ${nome} zooms about the fingers' midpoint, which follows them`, async () => {
      await inicio(z0);
      const meio = (pts) => [(pts[0][0] + pts[1][0]) / 2, (pts[0][1] + pts[1][1]) / 2];
      const antes = await mundoEm(...meio(de));
      await gesto(de, para);
      const e = await estadoDoMundo();
      assert.equal(e.zoom, zoom);
      perto(await mundoEm(...meio(para)), antes, 1e-5);
      assert.equal(e.guardado, String(zoom));
      assert.equal(e.rotulo, Math.round(zoom * 100) + '%');
    });
  }

  test('a pinch whose fingers start on one point changes and stores nothing', async () => {
    await p.avaliar(`localStorage.setItem(${JSON.stringify(CHAVE)}, '1.0'); true`);
    const antes = await estadoDoMundo();
    await gesto([NU, NU], [[NU[0] - 100, NU[1]], [NU[0] + 100, NU[1]]]);
    const e = await estadoDoMundo();
    assert.deepEqual(e, antes);
    assert.equal(e.guardado, '1.0');
    assert.ok(Number.isFinite(e.cam.x) && Number.isFinite(e.cam.y) && Number.isFinite(e.zoom), JSON.stringify(e));
    assert.doesNotMatch(e.transform, /NaN|Infinity/);
  });
});

// A drag pan across a row of windows, with hundreds more out of view: the
// camera's redraw comes at the frame, and what it skips (windows that stay
// out of view) must leave nothing stale. After every step of the drag, the
// button still down, each window stands where the camera puts it, and it is
// in view with no marker or out of view with one.
describe('a drag pan across many windows out of view', () => {
  test('windows coming into view stand in their place from the next frame; every other one has its marker', async () => {
    const fileira = Array.from({ length: 10 }, (_, i) => ({
      id: `w-f${i}`, kind: 'note', x: 660 + 150 * i, y: 100, w: 120, h: 100, t: `Fileira ${i}`, text: String(i),
    }));
    const janelas = [...fileira, ...janelasDoMundoCheio('', { sites: 0, fora: 300 })];
    await p.avaliar(`(() => { __e.estado.pages.push({ name: 'Fileira', cam: { x: 0, y: 0 }, windows: ${JSON.stringify(janelas)} });
      __v.switchPage(__e.estado.pages.length - 1); return true; })()`);
    try {
      await p.esperarQue(`__e.estado.GROUPS.length === ${janelas.length}`);
      const conferir = `new Promise((fim) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const { CAM, VIEW_ZOOM: z, GROUPS } = __e.estado;
        const s = __m.stage.getBoundingClientRect();
        const marcas = new Set(Array.from(document.querySelectorAll('#dots .mdot'), (d) => d.__janela));
        const erros = [];
        let vistas = 0;
        for (const g of GROUPS) {
          const r = g.win.getBoundingClientRect();
          const l = s.left + (g.bx - CAM.x) * z;
          const t = s.top + (g.by - CAM.y) * z;
          if (Math.abs(r.left - l) > 0.5 || Math.abs(r.top - t) > 0.5) erros.push(g.id + ' em ' + r.left + ',' + r.top + ', nao ' + l + ',' + t);
          const dentro = r.left < s.right && r.right > s.left && r.top < s.bottom && r.bottom > s.top;
          if (dentro) vistas++;
          if (dentro !== (g.visible === true) || dentro === marcas.has(g)) erros.push(g.id + ': visivel ' + g.visible + ', marca ' + marcas.has(g));
        }
        fim({ erros, vistas, cam: CAM.x });
      })))`;
      const [cx, cy] = [palco.right - 40, palco.top + 264];
      assert.ok(['stage', 'world'].includes(await alvoEm(cx, cy)), 'the drag starts on the bare stage');
      const antes = await p.avaliar(conferir);
      assert.deepEqual([antes.erros, antes.vistas], [[], 0]);
      await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx, y: cy });
      await p.cdp('Input.dispatchMouseEvent', { type: 'mousePressed', x: cx, y: cy, button: 'left', buttons: 1, clickCount: 1 });
      const vistas = [];
      for (let i = 1; i <= 12; i++) {
        await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: cx - 100 * i, y: cy, button: 'left', buttons: 1 });
        await p.esperarQue(`Math.abs(__e.estado.CAM.x - ${antes.cam + 100 * i}) < 1e-6`);
        const r = await p.avaliar(conferir);
        assert.deepEqual(r.erros, [], `passo ${i}`);
        vistas.push(r.vistas);
      }
      await p.cdp('Input.dispatchMouseEvent', { type: 'mouseReleased', x: cx - 1200, y: cy, button: 'left', buttons: 0, clickCount: 1 });
      // The row came into view one window after another.
      assert.deepEqual(vistas, [1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8]);
    } finally {
      await p.avaliar('(() => { __v.switchPage(0); __e.estado.pages.pop(); __v.renderPages(); return true; })()');
    }
  });
});

// Live pages above many windows out of view, whose markers line the stage's
// edges: what checks whether anything covers the pages while the world moves
// must not hold the interface. Hit-testing is what grows with the windows (it
// reaches every marker): a page found free is not hit-tested again while only
// the camera moves. How long the pan's tasks take is a figure of
// bench/cobertura.mjs; here only a stall of seconds fails.
describe('a full world', () => {
  test('slow wheel pans over 12 live pages and 600 windows out of view: no page hit-tested again while only ' +
    'the camera moves, the pages live throughout, no stall', async () => {
    const web = await servidorWeb();
    try {
      await p.importar('__c', 'carga/carga.js');
      const janelas = janelasDoMundoCheio(web.url, { sites: 12, fora: 600 });
      await p.avaliar(`(() => { __e.estado.pages.push({ name: 'Cheio', cam: { x: 0, y: 0 }, windows: ${JSON.stringify(janelas)} });
        __v.switchPage(__e.estado.pages.length - 1); return true; })()`);
      await esperarSitesAoVivo(p, 12);
      assert.equal(await p.avaliar('document.querySelectorAll("#dots .mdot").length'), 600);
      // Every hit-test of the document from now on, counted by the page whose box holds the point.
      await p.avaliar(`(() => {
        const paginas = __e.estado.GROUPS.filter((g) => g.tipo === 'site').map((g) => g.tabs[g.cur].wv);
        window.__testes = {};
        // And every box of a window read.
        window.__caixas = 0;
        const caixa = window.__caixaOriginal = Element.prototype.getBoundingClientRect;
        Element.prototype.getBoundingClientRect = function () {
          if (this.classList.contains('win')) __caixas++;
          return caixa.call(this);
        };
        const f = Document.prototype.elementFromPoint;
        document.elementFromPoint = function (x, y) {
          for (const e of paginas) {
            const r = e.getBoundingClientRect();
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) __testes[e._id] = (__testes[e._id] || 0) + 1;
          }
          return f.call(this, x, y);
        };
        return true; })()`);
      // The pages found free (those on the right reach under the markers
      // of the stage's edge, and show their screenshots).
      const livres = `__e.estado.GROUPS.filter((g) => g.tipo === 'site').map((g) => g.tabs[g.cur].wv)
        .filter((e) => e._livre === true).map((e) => e._id).sort((a, b) => a - b)`;
      // Taken once every page's cover is decided and nothing is pending.
      const emRepouso = '__lumeridePaginas.emRepouso()';
      await p.esperarQue(emRepouso, 60000);
      const antes = await p.avaliar(livres);
      assert.ok(antes.length >= 6, 'pages free: ' + JSON.stringify(antes));
      // Three pans by the wheel, on a circle of 10 px (no page reaches the
      // markers on the stage's edges): the pages stay live and follow; the
      // cover checks run at every 120 ms of it, some 12 of them a pan. A page
      // hit-tested at each would take 9 points a check; one check's worth is
      // all a pan may take (a page last checked while something still moved
      // is tested once more).
      const pans = [];
      for (let i = 0; i < 3; i++) {
        await p.avaliar('(__testes = {}, __caixas = 0, true)');
        const r = await medirPan(p, [palco.left + palco.w / 2, palco.top + palco.h / 2], { ms: 1500, raio: 10, roda: true });
        const testes = await p.avaliar('__testes');
        const caixas = await p.avaliar('__caixas');
        await p.esperarQue(emRepouso, 60000);
        pans.push({ ...r, testes, caixas, livres: await p.avaliar(livres) });
      }
      for (const r of pans) {
        assert.deepEqual(r.livres, antes, 'pages shown live after a pan: ' + JSON.stringify(pans));
        for (const id of antes) assert.ok((r.testes[id] || 0) <= 9, `page ${id} hit-tested again: ` + JSON.stringify(pans));
        // Nor the windows' boxes read again at every check (612 a check):
        // twice over at most.
        assert.ok(r.caixas <= 2 * janelas.length, 'the windows\' boxes read again: ' + JSON.stringify(pans));
        assert.ok(r.quadros > 0 && r.maiorIntervalo < 2000 && r.maiorTarefa < 2000, 'a stall: ' + JSON.stringify(pans));
      }
    } finally {
      await p.avaliar('(() => { delete document.elementFromPoint; if (window.__caixaOriginal) Element.prototype.getBoundingClientRect = __caixaOriginal; __v.switchPage(0); __e.estado.pages.pop(); __v.renderPages(); return true; })()');
      await web.fechar();
    }
  });
});

// Last: each case reloads the interface.
describe('the zoom kept between runs', () => {
  const GUARDADOS = [['abc', 1], ['0', 1], ['9', 4], ['0.5', 0.5]];
  for (const [texto, zoom] of GUARDADOS) {
    test(`${JSON.stringify(texto)} in storage starts at zoom ${zoom}`, async () => {
      const boots = p.log().filter((r) => r.ev === 'boot').length;
      await p.avaliar(`localStorage.setItem(${JSON.stringify(CHAVE)}, ${JSON.stringify(texto)}); window.__antes = 1; true`);
      await p.cdp('Page.reload');
      await p.esperarQue('window.__antes === undefined && document.readyState === "complete" && !!window.__lumerideHost');
      await ate(() => p.log().filter((r) => r.ev === 'boot').length > boots, 30000, 'boot after the reload');
      await preparar();
      const e = await estadoDoMundo();
      assert.equal(e.zoom, zoom);
      assert.equal(e.rotulo, Math.round(zoom * 100) + '%');
      assert.match(e.transform, new RegExp(`scale\\(${zoom}\\)$`));
      // The windows drawn at that zoom.
      const largura = await p.avaliar(`document.querySelector(${JSON.stringify(janela('w-nota'))}).getBoundingClientRect().width`);
      assert.ok(Math.abs(largura - 300 * zoom) < 0.5, `${largura}`);
    });
  }
});
