// Window mode in the real program under Xvfb, with real mouse input: where
// new windows go, a drop at the top edge maximising and a double click
// restoring, the taskbar's click cycle, one scene published per drag, stored
// arrangements of viewports that are gone pruned, and back to the plane.
// Then a start in window mode: a maximised window with no size to go back
// to dragged out, F11 and the full-screen button, the update offer on the
// taskbar.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { ate, BUILD, iniciarXvfb } from './programa.mjs';
import { responderJson, servidorHttp } from './servidor_http.mjs';
import {
  arrastar, arrastarDedo, caixa, clicar, clicarEm, dialogosX, encerrar, grupo, hubGravador, programaComLayout, registros, tecla,
} from './janelas_comum.mjs';

let x;
let hub;
let web;
let p;
const LAYOUT = { pages: [{ name: 'A', cam: { x: 500, y: 300 }, windows: [] }], active: 0, t: 1 };
const NOTAS = [1, 2, 3].map((i) => ({ id: 'n' + i, kind: 'note', x: i * 50, y: i * 40, w: 660, h: 430, text: '<b>nota</b> ' + i }));

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
  // Two pages of a site, titled by their path.
  web = await servidorHttp((req, res) => {
    if (!['/a', '/b'].includes(req.url)) return responderJson(res, 404, {});
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>${req.url.slice(1)}</title><body>${req.url}</body>`);
  });
  LAYOUT.pages[0].windows = NOTAS;
  p = await programaComLayout(x.display, LAYOUT, hub);
  await p.importar('__j', 'modo/janelas.js');
  await p.importar('__l', 'lancador/lancador.js');
  // An arrangement left from a viewport that no longer exists.
  await p.avaliar(`(localStorage.setItem('lumeride.janelas', JSON.stringify({ Velho: { w9: { x: 1, y: 1, w: 300, h: 200 } } })), true)`);
});
after(() => encerrar({ p, hub, web, x }));

const cenas = () => hub.recebidos.filter((r) => r.url === '/cena');
const arrumacao = (wid) => p.avaliar(`(() => { const w = document.querySelector('.win[data-wid="${wid}"]');
  return ['--jx', '--jy', '--jw', '--jh'].map((k) => w.style.getPropertyValue(k)).concat(w.className); })()`);
const classes = (wid) => p.avaliar(`document.querySelector('.win[data-wid="${wid}"]').className.split(' ')`);

describe('window mode', () => {
  test("the launcher's mode button turns it on; windows cascade from (24, 16), the third at (84, 76)", async () => {
    await p.avaliar('__l.showLauncher(), true');
    await p.esperarQue('!document.getElementById("launcher").hidden');
    await clicarEm(p, 'button[data-modo="janelas"]');
    await p.esperarQue('document.body.classList.contains("janelas") && document.getElementById("launcher").hidden');
    assert.deepEqual((await arrumacao('n1')).slice(0, 4), ['24px', '16px', '660px', '430px']);
    assert.deepEqual((await arrumacao('n3')).slice(0, 4), ['84px', '76px', '660px', '430px']);
    // The last to come to the front is the active one; titles are text.
    assert.deepEqual(await p.avaliar('[...document.querySelectorAll("#tapps .tb")].map((b) => [b.className, b.title])'),
      [['tb', '<b>nota</b> 1'], ['tb', '<b>nota</b> 2'], ['tb on', '<b>nota</b> 3']]);
    assert.equal(await p.avaliar('document.querySelector("#tapps b")'), null);
    assert.equal(await p.avaliar('JSON.parse(localStorage.getItem("lumeride.modo"))'), 'janelas');
  });

  test('a drop at the top edge maximises; a double click restores it 40 px below where it was dropped; one scene per drag', async () => {
    const t = await caixa(p, '.win[data-wid="n2"] .btitle');
    const antes = cenas().length;
    await arrastar(p, [t.cx, t.cy], [t.cx + 40, 3]);
    await p.esperarQue('document.querySelector(\'.win[data-wid="n2"]\').classList.contains("jmax")');
    await ate(() => cenas().length > antes, 10000, 'a cena publicada');
    // A later publication shows that the drag published once.
    await p.avaliar('__j.JANELAS.aplicar(), true');
    await ate(() => cenas().length >= antes + 2, 10000, 'a cena seguinte');
    assert.equal(cenas().length, antes + 2);
    const cena = cenas()[antes].corpo;
    assert.equal(cena.modo, 'janelas');
    assert.deepEqual(cena.janelas.find((j) => j.id === 'n2'), {
      id: 'n2', tipo: 'nota', titulo: '<b>nota</b> 2', x: 0, y: 0, w: cena.tela.w, h: cena.tela.h, z: cena.janelas[1].z,
      estado: 'max', ativa: true, cor: '#ffe66d',
    });

    const b = await caixa(p, '.win[data-wid="n2"] .btitle');
    await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: b.cx, y: b.cy });
    for (const clickCount of [1, 2]) {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await p.cdp('Input.dispatchMouseEvent', { type, x: b.cx, y: b.cy, button: 'left', clickCount });
      }
    }
    await p.esperarQue('!document.querySelector(\'.win[data-wid="n2"]\').classList.contains("jmax")');
    const [jx, jy] = await arrumacao('n2');
    assert.equal(jy, '40px');
    assert.equal(jx, Math.round(54 + 40) + 'px');
  });

  test('the taskbar: a click raises, on the active window minimises, then restores and raises', async () => {
    const botao = async () => {
      const c = await caixa(p, '#tapps .tb:nth-child(1)');
      await clicar(p, c.cx, c.cy);
    };
    await botao();
    await p.esperarQue('document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jativa")');
    await botao();
    await p.esperarQue('document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jmin")');
    assert.deepEqual(await p.avaliar('document.querySelector("#tapps .tb:nth-child(1)").className'), 'tb min');
    assert.ok(!(await classes('n1')).includes('jativa'));
    await botao();
    await p.esperarQue('document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jativa")');
    assert.ok(!(await classes('n1')).includes('jmin'));
  });

  test('a press on the outer half of the active window\'s east handle, over the window under it, resizes the active one', async () => {
    await p.esperarQue('document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jativa")');
    const antes = await caixa(p, '.win[data-wid="n1"]');
    const baixo = await caixa(p, '.win[data-wid="n2"]');
    const de = [antes.r + 1.5, antes.cy];
    assert.ok(de[0] > baixo.l && de[0] < baixo.r && de[1] > baixo.t && de[1] < baixo.b, 'n2 lies under the point');
    await arrastar(p, de, [de[0] + 40, de[1]]);
    const depois = await caixa(p, '.win[data-wid="n1"]');
    assert.deepEqual([depois.l, depois.t, depois.w, depois.h], [antes.l, antes.t, antes.w + 40, antes.h]);
    assert.deepEqual(await caixa(p, '.win[data-wid="n2"]'), baixo);
  });

  test("arrangements are stored per viewport, and a gone viewport's are pruned", async () => {
    await ate(async () => {
      const guardado = await p.avaliar('JSON.parse(localStorage.getItem("lumeride.janelas"))');
      return guardado && !guardado.Velho && guardado.A && guardado.A.n1 && guardado.A.n1.min === false;
    }, 10000, 'as arrumacoes guardadas');
    const guardado = await p.avaliar('JSON.parse(localStorage.getItem("lumeride.janelas"))');
    assert.deepEqual(Object.keys(guardado), ['A']);
    assert.deepEqual(Object.keys(guardado.A).sort(), ['n1', 'n2', 'n3']);
  });

  test('the plane button brings the plane back, windows where they were on the world', async () => {
    await clicarEm(p, '#tplano');
    await p.esperarQue('!document.body.classList.contains("janelas")');
    assert.deepEqual(await p.avaliar('__e.estado.GROUPS.map((g) => [g.id, g.bx, g.by])'), [['n1', 50, 40], ['n2', 100, 80], ['n3', 150, 120]]);
    assert.ok(!(await classes('n1')).some((c) => ['jmin', 'jmax', 'jativa'].includes(c)));
  });
});

describe('window mode keeps the plane and the page apart', () => {
  before(async () => {
    await p.importar('__v', 'viewports/viewports.js');
    await p.importar('__c', 'carga/carga.js');
    await p.avaliar('__j.JANELAS.aplicar("janelas"), true');
    await p.esperarQue('document.body.classList.contains("janelas")');
  });
  // Back on the plane once the arrangements of the windows made here are
  // stored, so that no late store overwrites what the next start is given.
  after(async () => {
    await p.esperarQue('(JSON.parse(localStorage.getItem("lumeride.janelas")).A || {}).m2 !== undefined');
    await p.avaliar('__j.JANELAS.aplicar("plano"), true');
  });

  test('a one-finger drag on the bare stage neither pans the plane nor reaches the saved camera', async () => {
    const palco = await caixa(p, '#stage');
    const de = [Math.round(palco.r - 60), Math.round(palco.b - 40)];
    assert.ok(await p.avaliar(`['stage', 'world'].includes(document.elementFromPoint(${de[0]}, ${de[1]}).id)`));
    const cam = await p.avaliar('({ ...__e.estado.CAM })');
    const salvo = await p.avaliar('__v.serializePage().cam');
    await arrastarDedo(p, de, [de[0] - 300, de[1] - 200]);
    assert.deepEqual(await p.avaliar('({ ...__e.estado.CAM })'), cam);
    // What a save now sends is the camera as it was.
    const n = hub.corpos('/layout').length;
    await p.avaliar('(__v.saveAll(), true)');
    await ate(() => hub.corpos('/layout').length > n, 10000, 'o layout salvo');
    assert.deepEqual(hub.corpos('/layout').at(-1).pages[0].cam, salvo);
  });

  test('the back mark of a bar goes back: a drag from it moves nothing, a double click does not maximise', async () => {
    await p.avaliar(`(__f.makeWin({ id: 's1', t: 'Site', u: '${web.url}/a', x: 10, y: 10, w: 660, h: 430 }), true)`);
    const aba = `__c.curTab(${grupo('s1')})`;
    await p.esperarQue(`${aba}.wv && !${aba}.loading && ${aba}.url.endsWith('/a')`, 20000);
    // Loaded as it was made, before the world had seen it: not visible, said so.
    assert.equal(registros(p, 'wv-mount').find((r) => r.win === 's1').visivel, false);
    await p.avaliar(`(${aba}.wv.loadURL('${web.url}/b'), true)`);
    await p.esperarQue(`${aba}.url.endsWith('/b') && !document.querySelector('.win[data-wid="s1"] .navb').classList.contains('off')`, 20000);

    const onde = () => p.avaliar(`${aba}.wv.executeJavaScript('location.pathname')`).catch(() => null);
    const lugar = () => p.avaliar(`(() => { const w = document.querySelector('.win[data-wid="s1"]');
      return ['--jx', '--jy'].map((k) => w.style.getPropertyValue(k)).concat(w.classList.contains('jmax')); })()`);
    const antes = await lugar();
    const v = await caixa(p, '.win[data-wid="s1"] .navb');
    await arrastar(p, [v.cx, v.cy], [v.cx + 150, v.cy + 90]);
    assert.deepEqual(await lugar(), antes);
    assert.equal(await onde(), '/b');

    await p.cdp('Input.dispatchMouseEvent', { type: 'mouseMoved', x: v.cx, y: v.cy });
    for (const clickCount of [1, 2]) {
      for (const type of ['mousePressed', 'mouseReleased']) {
        await p.cdp('Input.dispatchMouseEvent', { type, x: v.cx, y: v.cy, button: 'left', clickCount });
      }
    }
    await ate(async () => (await onde()) === '/a', 20000, 'a pagina anterior');
    assert.deepEqual(await lugar(), antes);
  });

  test('the active window\'s taskbar button, for a page without an icon of its own, shows a picture that loaded', async () => {
    const aba = `__c.curTab(${grupo('s1')})`;
    // The page names no icon: the site's /favicon.ico stands for it, and this site has none.
    await p.esperarQue(`(${aba}.favicon || '').endsWith('/favicon.ico')`, 20000);
    // Its button, in the order of the windows on the taskbar.
    const n = await p.avaliar(`__e.estado.GROUPS.filter((g) => g.win.isConnected).findIndex((g) => g.id === 's1') + 1`);
    const botao = `document.querySelector('#tapps .tb:nth-child(${n})')`;
    const janela = 'document.querySelector(\'.win[data-wid="s1"]\')';
    // Brought to the front by its button (a click on the active one
    // minimises it, and the next restores it).
    for (let i = 0; i < 2; i++) {
      const c = await caixa(p, `#tapps .tb:nth-child(${n})`);
      await clicar(p, c.cx, c.cy);
      await p.esperarQue(`${janela}.classList.contains('jativa') || ${janela}.classList.contains('jmin')`);
      if (await p.avaliar(`${janela}.classList.contains('jativa')`)) break;
    }
    await p.esperarQue(`${botao}.classList.contains('on')`);
    const img = `${botao}.querySelector('.tbico img')`;
    let visto;
    await ate(async () => {
      visto = await p.avaliar(`(() => { const i = ${img}; return i && [i.src, i.complete, i.naturalWidth]; })()`);
      return visto && visto[1] && visto[2] > 0;
    }, 10000, () => 'a imagem do botao: ' + JSON.stringify(visto));
  });

  test('a module window with a title shows it in its bar, on the taskbar and in the scene; without one, its type', async () => {
    const n = hub.corpos('/cena').length;
    for (const r of [{ id: 'm1', type: 'Relogio', t: 'Relógio da sala' }, { id: 'm2', type: 'Clock' }]) {
      await p.avaliar(`(__f.makeWin(${JSON.stringify({ ...r, x: 0, y: 0, w: 300, h: 200 })}), true)`);
    }
    const titulos = { m1: 'Relógio da sala', m2: 'Clock' };
    for (const [wid, t] of Object.entries(titulos)) {
      assert.equal(await p.avaliar(`document.querySelector('.win[data-wid="${wid}"] .btitle').textContent`), t);
    }
    assert.deepEqual(await p.avaliar('[...document.querySelectorAll("#tapps .tb")].map((b) => b.title).slice(-2)'),
      Object.values(titulos));
    const cena = await ate(() => hub.corpos('/cena').slice(n).find((c) => c.janelas.some((j) => j.id === 'm2')), 10000, 'a cena');
    assert.deepEqual(cena.janelas.filter((j) => j.tipo === 'modulo').map((j) => [j.id, j.titulo]), Object.entries(titulos));
  });

  test("the program's window resized here leaves the plane's camera; back on the plane, the world point at its centre stays", async () => {
    const { xdotool } = dialogosX(x.display);
    const [janela] = xdotool('search', '--name', '^Lumeride$').split('\n');
    const tamanho = () => p.avaliar('[innerWidth, innerHeight]');
    const [w, h] = await tamanho();
    const cam = await p.avaliar('({ ...__e.estado.CAM })');
    // The world point at the plane's centre (its stage as last measured).
    const centro = 'JSON.stringify([__e.estado.CAM.x + __e.estado.PALCO.w / 2 / __e.estado.VIEW_ZOOM, ' +
      '__e.estado.CAM.y + __e.estado.PALCO.h / 2 / __e.estado.VIEW_ZOOM])';
    const antes = await p.avaliar(centro);
    try {
      xdotool('windowsize', janela, String(w - 120), String(h - 80));
      await p.esperarQue(`innerWidth === ${w - 120} && innerHeight === ${h - 80}`);
      assert.deepEqual(await p.avaliar('({ ...__e.estado.CAM })'), cam);
      await clicarEm(p, '#tplano');
      await p.esperarQue('!document.body.classList.contains("janelas")');
      assert.deepEqual(await p.avaliar('[__e.estado.PALCO.w, __e.estado.PALCO.h]'),
        await p.avaliar('[__m.stage.clientWidth, __m.stage.clientHeight]'));
      const depois = JSON.parse(await p.avaliar(centro));
      assert.ok(JSON.parse(antes).every((v, i) => Math.abs(v - depois[i]) < 1e-6), `${antes} -> ${depois}`);
    } finally {
      xdotool('windowsize', janela, String(w), String(h));
      await p.esperarQue(`innerWidth === ${w} && innerHeight === ${h}`);
      await p.avaliar('__j.JANELAS.aplicar("janelas"), true');
      await p.esperarQue('document.body.classList.contains("janelas")');
    }
  });
});

describe('a start in window mode', () => {
  let q;
  let estados;
  before(async () => {
    // What the interface keeps for the next start: window mode, and n1
    // maximised with no size of its own to go back to.
    await p.avaliar(`(localStorage.setItem('lumeride.modo', '"janelas"'), localStorage.setItem('lumeride.janelas',
      JSON.stringify({ A: { n1: { x: 30, y: 30, w: 500, h: 300, z: 1, min: false, max: true } } })), true)`);
    await p.sair();
    await p.terminar();
    hub.leituras['/latest.json'] = [200, {
      desktop: { versao: '99.0.0', linux: { tar: { url: hub.url + '/pacote.tar.gz', sha256: '0'.repeat(64) } } },
      notas: 'Notas da 99.0.0',
    }];
    q = await programaComLayout(x.display, LAYOUT, hub, { antes: p, env: { LUMERIDE_UPDATE_URL: hub.url + '/latest.json' } });
    p = q;
    // The window-state requests the program sends to the window manager (there is none on this display).
    estados = { linhas: [] };
    estados.proc = spawn(path.join(BUILD, 'tests', 'estados_janela'), [], { env: { DISPLAY: x.display }, stdio: ['ignore', 'pipe', 'ignore'] });
    let resto = '';
    estados.proc.stdout.on('data', (d) => {
      const partes = (resto + d).split('\n');
      resto = partes.pop();
      // Each request reaches the display twice; one line per request.
      for (const l of partes) if (l !== estados.linhas.at(-1)) estados.linhas.push(l);
    });
    await ate(() => estados.linhas[0] === 'pronto', 10000, 'o observador de estados');
  });
  after(() => estados?.proc.kill());

  test('a maximised window with no size to go back to, dragged by its bar, leaves maximised at 70% of the stage', async () => {
    await q.esperarQue('document.body.classList.contains("janelas") && ' +
      'document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jmax")');
    // A point of n1's bar that no other window covers.
    const barra = await caixa(q, '.win[data-wid="n1"] .bar');
    const de = [Math.round(barra.l + barra.w * 0.8), Math.round(barra.t + 6)];
    assert.equal(await q.avaliar(`document.elementFromPoint(${de[0]}, ${de[1]}).closest('.win')?.dataset.wid`), 'n1');
    const para = [de[0] - 200, de[1] + 150];
    await arrastar(q, de, para);
    await q.esperarQue('!document.querySelector(\'.win[data-wid="n1"]\').classList.contains("jmax")');
    const palco = await caixa(q, '#stage');
    const w = Math.min(900, Math.round(palco.w * 0.7));
    const h = Math.min(640, Math.round(palco.h * 0.7));
    // Centred on the pointer, its top 16 px above it, then carried along by the rest of the drag.
    assert.deepEqual((await arrumacao('n1')).slice(0, 4),
      [Math.round(para[0] - palco.l - w / 2), Math.round(para[1] - palco.t - 16), w, h].map((v) => v + 'px'));
  });

  test('F11 and the taskbar\'s full-screen button ask for full screen and back', async () => {
    const F11 = { key: 'F11', code: 'F11', windowsVirtualKeyCode: 122 };
    const f11 = async () => {
      for (const type of ['rawKeyDown', 'keyUp']) await q.cdp('Input.dispatchKeyEvent', { type, ...F11 });
    };
    await f11();
    await ate(() => estados.linhas.length >= 3, 10000, 'o pedido de tela cheia');
    await f11();
    await clicarEm(q, '#tmax');
    await ate(() => estados.linhas.length >= 7, 10000, 'os pedidos seguintes');
    // Out of full screen the window goes back to maximised, as it started.
    const MAX = '_NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT';
    // Into full screen from maximised: maximised is left first, each time.
    assert.deepEqual(estados.linhas.slice(1), [
      'Lumeride remove ' + MAX,
      'Lumeride add _NET_WM_STATE_FULLSCREEN',
      'Lumeride remove _NET_WM_STATE_FULLSCREEN',
      'Lumeride add ' + MAX,
      'Lumeride remove ' + MAX,
      'Lumeride add _NET_WM_STATE_FULLSCREEN',
    ]);
  });

  test('an update offer shows on the taskbar as on the top bar; a click there asks about it', async () => {
    await q.esperarQue('!document.getElementById("tup").hidden', 40000);
    assert.deepEqual(await q.avaliar('["tup", "btnup"].map((id) => { const b = document.getElementById(id); ' +
      'return [b.textContent, b.title]; })'), [['⬆ 99.0.0', 'Atualização disponível'], ['⬆ 99.0.0', 'Atualização disponível']]);
    await clicarEm(q, '#tup');
    await q.esperarQue('document.querySelector(".bool-overlay .bool-message")?.textContent === "Notas da 99.0.0"');
    await tecla(q, 'Escape');
    await q.esperarQue('!document.querySelector(".bool-overlay")');
  });
});
