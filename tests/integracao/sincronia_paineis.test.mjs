// Two real panels on one hub, under Xvfb: the first in local mode, running
// our hub.js; the second pointed at that hub with its own data folder and the
// hub's token, booted from the layout the first one stored there. What is done
// on one shows on the other. Then a client of the test acting as another
// device (its own `dev`) posts to the same hub what a phone does: its pointer,
// its window moves, a window it opened, an app it asks to start.
// The first panel's hub binds the fixed port 7334: nothing else may start the
// program beside these tests.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pedirHub } from './hub_js.mjs';
import { parear } from './aparelho.mjs';
import { servidorWeb } from './servidor_http.mjs';
import { Programa, ate, iniciarXvfb, pastaTemporaria } from './programa.mjs';
import {
  arrastar, caixa, camera, clicar, dialogosX, digitar, encerrarPaineis, registros, segurarMarca, tecla,
} from './janelas_comum.mjs';

const HUB = 'http://127.0.0.1:7334';
const nota = (id, bx, by, text) => ({ id, kind: 'note', text, color: '#ffe66d', x: bx, y: by, w: 280, h: 220 });
const LAYOUT = {
  pages: [
    { name: 'Casa', cam: { x: 640, y: 382 }, windows: [nota('n-1', 60, 80, 'arrastada'), nota('n-2', 500, 80, '')] },
    { name: 'Escritorio', cam: { x: 0, y: 0 }, windows: [] },
  ],
  active: 0,
  t: 1000,
};
// A terminal emulator that runs the console's command without a window.
const TERMINAL = '#!/bin/sh\nshift 3\nexec "$@" </dev/null\n';

let x, a, b, token, pasta, telefone;
const paineis = () => [a, b];

before(async () => {
  x = await iniciarXvfb();
  pasta = pastaTemporaria('lumeride-paineis-');
  fs.writeFileSync(path.join(pasta, 'terminal'), TERMINAL, { mode: 0o755 });
  a = new Programa({ display: x.display, layout: LAYOUT, env: { TERMINAL: path.join(pasta, 'terminal') } });
  fs.writeFileSync(path.join(a.dados, 'apps.yml'), JSON.stringify({
    apps: { concha: { name: 'Concha', mode: 'shell', cmd: `echo ligou >> '${path.join(pasta, 'concha.txt')}'` } },
  }));
  await a.iniciar();
  await a.fimDoBoot();
  const arquivoToken = path.join(a.dados, 'hub-data', 'token');
  await ate(() => fs.existsSync(arquivoToken), 30000, 'o token do hub local');
  token = fs.readFileSync(arquivoToken, 'utf8').trim();
  // The second panel boots from what the first stored at the hub.
  await ate(async () => (await pedir('/layout')).data?.pages?.[0]?.windows?.length === 2, 30000, 'o layout no hub');
  b = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: HUB, LUMERIDE_HUB_TOKEN: token } });
  await b.iniciar();
  await b.fimDoBoot();
  for (const p of paineis()) {
    await p.importar('__e', 'nucleo/estado.js');
    await p.importar('__m', 'mundo/mundo.js');
    // World (0, 0) at the stage's top-left corner, at zoom 1.
    await camera(p, 1, [0, 0], [0, 0]);
    await p.avaliar(`(() => { const pergunta = window.confirm; window.__perguntas = [];
      window.confirm = (m) => { __perguntas.push(m); return pergunta(m); }; return true; })()`);
  }
  await b.esperarQue('__e.estado.GROUPS.map((g) => g.id).join() === "n-1,n-2"');
  // A phone paired as the user pairs one: whatever it calls itself, the hub
  // says it is no panel.
  telefone = await parear(a);
});
after(() => encerrarPaineis(paineis(), { x, pasta }));

const pedir = (caminho, corpo) => pedirHub(HUB, caminho, { metodo: corpo ? 'POST' : 'GET', corpo, token });
// [left, top] of a window as drawn, in world units.
const lugar = (p, wid) => p.avaliar(`(() => { const w = document.querySelector('.win[data-wid="${wid}"]');
  return w && [parseFloat(w.style.left), parseFloat(w.style.top)]; })()`);
const nomes = (p) => p.avaliar('Array.from(document.querySelectorAll("#pages .pg:not(.pgadd)"), (e) => e.title)');
const marca = (classe, dev) => `Array.from(document.querySelectorAll('.${classe}')).find((e) => e.textContent === ${JSON.stringify('▲ ' + dev)})`;

describe('two panels on one hub', () => {
  test('a window dragged on the first moves on the second, and stays where it was dropped on both', async () => {
    const t = await caixa(a, '.win[data-wid="n-1"] .btitle');
    await arrastar(a, [t.cx, t.cy], [t.cx + 180, t.cy + 120]);
    const fim = await lugar(a, 'n-1');
    assert.notDeepEqual(fim, [60, 80]);
    await ate(async () => JSON.stringify(await lugar(b, 'n-1')) === JSON.stringify(fim), 10000,
      () => 'n-1 no segundo painel em ' + JSON.stringify(fim));
    // The hub keeps it where it was dropped; the first was not pulled back by its own echoes.
    await ate(async () => {
      const l = (await pedir('/layout')).data;
      const w = l.pages[0].windows.find((j) => j.id === 'n-1');
      return w && w.x === fim[0] && w.y === fim[1];
    }, 10000, 'o lugar novo no hub');
    assert.deepEqual(await lugar(a, 'n-1'), fim);
  });

  test('the first\'s move, shown on the second while its saves miss the hub, stays the first\'s: no unsent change of the second, ' +
    'and at the hub under the first\'s stamp', async () => {
    // The second's saves miss the hub (its reads pass).
    await b.avaliar(`(() => { const pedir = window.__hubReq = window.lumeride.hubReq; window.__perdidos = 0;
      window.lumeride.hubReq = (o) => (o && o.p === '/layout' && o.method === 'POST'
        ? (__perdidos++, Promise.resolve({ code: 0, data: null, err: 'sem hub' })) : pedir(o)); return true; })()`);
    try {
      const t = await caixa(a, '.win[data-wid="n-1"] .btitle');
      await arrastar(a, [t.cx, t.cy], [t.cx + 20, t.cy + 10]);
      const fim = await lugar(a, 'n-1');
      const arquivo = (p) => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
      const n1 = (p) => arquivo(p).pages[0].windows.find((w) => w.id === 'n-1');
      await ate(() => n1(a).x === fim[0] && n1(a).y === fim[1], 10000, 'o lugar no arquivo do primeiro');
      const m = n1(a).m;
      await ate(async () => JSON.stringify(await lugar(b, 'n-1')) === JSON.stringify(fim), 10000, 'o lugar no segundo painel');
      await ate(() => n1(b).x === fim[0] && n1(b).y === fim[1], 10000, 'o lugar no arquivo do segundo');
      assert.ok(await b.avaliar('__perdidos') > 0);
      assert.equal(arquivo(b).pendentes?.['n-1'], undefined);
      await b.avaliar('(window.lumeride.hubReq = window.__hubReq, true)');
      // The second saves again, a note of its own moved: the hub keeps the first's move as the first made it.
      const noHub = async (id) => (await pedir('/layout')).data.pages[0].windows.find((w) => w.id === id);
      const antes = (await noHub('n-2')).x;
      const u = await caixa(b, '.win[data-wid="n-2"] .btitle');
      await arrastar(b, [u.cx, u.cy], [u.cx + 30, u.cy]);
      await ate(async () => (await noHub('n-2')).x === antes + 30, 10000, 'o save do segundo');
      const h = await noHub('n-1');
      assert.deepEqual([h.x, h.y, h.m], [...fim, m]);
    } finally {
      await b.avaliar('(window.lumeride.hubReq = window.__hubReq || window.lumeride.hubReq, true)');
    }
  });

  test('the second panel\'s clock two minutes behind: its move made after the first\'s wins at the hub and on both panels', async () => {
    await b.avaliar('(() => { window.__agoraReal = Date.now; Date.now = () => __agoraReal.call(Date) - 120000; return true; })()');
    try {
      const t = await caixa(a, '.win[data-wid="n-1"] .btitle');
      await arrastar(a, [t.cx, t.cy], [t.cx - 60, t.cy + 30]);
      const deA = await lugar(a, 'n-1');
      await ate(async () => JSON.stringify(await lugar(b, 'n-1')) === JSON.stringify(deA), 10000, 'o lugar de A no segundo painel');
      const noHub = async () => {
        const w = (await pedir('/layout')).data.pages[0].windows.find((j) => j.id === 'n-1');
        return w && [w.x, w.y];
      };
      await ate(async () => JSON.stringify(await noHub()) === JSON.stringify(deA), 10000, 'o lugar de A no hub');
      const u = await caixa(b, '.win[data-wid="n-1"] .btitle');
      await arrastar(b, [u.cx, u.cy], [u.cx + 90, u.cy + 40]);
      const deB = await lugar(b, 'n-1');
      assert.notDeepEqual(deB, deA);
      await ate(async () => JSON.stringify(await noHub()) === JSON.stringify(deB), 15000, async () => 'no hub: ' + JSON.stringify(await noHub()));
      await ate(async () => JSON.stringify(await lugar(a, 'n-1')) === JSON.stringify(deB), 10000, 'o lugar de B no primeiro painel');
      assert.deepEqual(await lugar(b, 'n-1'), deB);
    } finally {
      await b.avaliar('(() => { Date.now = window.__agoraReal; return true; })()').catch(() => {});
    }
  });

  test('a note typed on the second shows on the first', async () => {
    const c = await caixa(b, '.win[data-wid="n-2"] .notetxt');
    await clicar(b, c.cx, c.cy);
    await b.esperarQue('document.activeElement?.classList.contains("notetxt")');
    await digitar(b, 'de B para A');
    const texto = (p) => p.avaliar('document.querySelector(\'.win[data-wid="n-2"] .notetxt\').value');
    await ate(async () => (await texto(a)) === 'de B para A', 10000,
      async () => `no primeiro ${JSON.stringify(await texto(a))}, no segundo ${JSON.stringify(await texto(b))}, no hub ${JSON.stringify((await pedir('/layout')).data.pages[0].windows.find((j) => j.id === 'n-2')?.text)}`);
  });

  test('a viewport renamed from elsewhere is renamed on both', async () => {
    assert.equal((await pedir('/viewport', { dev: 'telefone', op: 'renomear', nome: 'Escritorio', novo: 'Oficina' })).code, 200);
    for (const p of paineis()) {
      await ate(async () => JSON.stringify(await nomes(p)) === '["Casa","Oficina"]', 10000, 'o nome novo');
    }
  });
});

describe('another device on the same hub', () => {
  test('its pointer shows on both panels as a label that fades and goes', async () => {
    assert.equal((await telefone.postar('/cursor', { dev: 'telefone', page: 'Casa', x: 300, y: 200 })).code, 200);
    const sumidos = [];
    for (const p of paineis()) {
      sumidos.push(await segurarMarca(p, marca('remote-cursor', 'telefone')));
      const palco = await caixa(p, '#stage');
      const r = await p.avaliar(`(() => { const b = ${marca('remote-cursor', 'telefone')}.getBoundingClientRect();
        return [b.left - ${palco.l}, b.top - ${palco.t}]; })()`);
      assert.deepEqual(r.map(Math.round), [300, 200]);
    }
    for (const sumiu of sumidos) await sumiu();
  });

  test('its window moves draw an outline and move nothing here, though it calls itself "local"', async () => {
    const antes = await Promise.all(paineis().map((p) => lugar(p, 'n-1')));
    assert.equal((await telefone.postar('/delta', { dev: 'local', page: 'Casa', wid: 'n-1', x: 900, y: 450, w: 280, h: 220 })).code, 200);
    for (const p of paineis()) {
      await p.esperarQue(`${marca('ghost', 'local')}?.style.left === '900px'`, 10000);
      assert.equal(await p.avaliar(`${marca('ghost', 'local')}.style.top`), '450px');
    }
    assert.deepEqual(await Promise.all(paineis().map((p) => lugar(p, 'n-1'))), antes);
  });

  test('a window it opened opens on both panels', async () => {
    const janela = { id: 'n-tel', kind: 'note', text: 'do telefone', x: 700, y: 420, w: 280, h: 220 };
    assert.equal((await pedir('/win-add', { dev: 'telefone', page: 'Casa', window: janela })).code, 200);
    for (const p of paineis()) {
      await p.esperarQue('document.querySelector(\'.win[data-wid="n-tel"] .notetxt\')?.value === "do telefone"', 10000);
      assert.deepEqual(await lugar(p, 'n-tel'), [700, 420]);
    }
  });

  test('a note it makes and writes in one burst of requests shows and is saved with its text and colour on both panels', async () => {
    // Both requests in one write on one connection: the hub relays the two
    // events back to back.
    const corpos = [['/note-add', { dev: 'telefone', page: 'Casa', wid: 'n-rajada', x: 300, y: 460 }],
      ['/note', { dev: 'telefone', page: 'Casa', wid: 'n-rajada', text: 'escrita na hora', color: '#a8e6cf' }]];
    const u = new URL(HUB);
    const sock = net.connect(Number(u.port), u.hostname);
    await once(sock, 'connect');
    let respostas = '';
    sock.on('data', (d) => { respostas += d; });
    sock.write(corpos.map(([caminho, corpo]) => {
      const b = JSON.stringify(corpo);
      return `POST ${caminho} HTTP/1.1\r\nhost: ${u.host}\r\nx-lumeride-token: ${token}\r\n` +
        `content-type: application/json\r\ncontent-length: ${Buffer.byteLength(b)}\r\n\r\n${b}`;
    }).join(''));
    try {
      await ate(() => (respostas.match(/HTTP\/1\.1 200 /g) || []).length === 2, 10000, () => 'as respostas: ' + respostas);
    } finally {
      sock.destroy();
    }
    const area = '.win[data-wid="n-rajada"] .notetxt';
    for (const p of paineis()) {
      const visto = `(() => { const t = document.querySelector('${area}'); return t && [t.value, getComputedStyle(t).backgroundColor].join('|'); })()`;
      await p.esperarQue(`${visto} === 'escrita na hora|rgb(168, 230, 207)'`, 10000)
        .catch(async () => assert.fail(JSON.stringify(await p.avaliar(visto))));
      await ate(() => {
        const l = JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
        const w = l.pages.find((v) => v.name === 'Casa').windows.find((j) => j.id === 'n-rajada');
        return w && w.text === 'escrita na hora' && w.color === '#a8e6cf';
      }, 10000, 'a nota salva no arquivo');
    }
  });

  test('an app that runs commands is started only after the question: declined, nothing runs', async () => {
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);
    const antes = visiveis();
    assert.equal((await pedir('/app-open', { dev: 'telefone', app: 'concha', page: 'Casa' })).code, 200);
    assert.equal(await novaJanela(antes), 'Lumeride');
    assert.deepEqual(await a.avaliar('__perguntas'),
      ['Um aparelho remoto (diz ser "telefone") quer ligar "Concha" neste computador. Ligar?']);
    xdotool('key', 'Escape');
    await a.esperarQue('__perguntas.length === 1 && !document.querySelector(".iover")');
    // The second panel has no such app: it asks for an address instead, and starts nothing.
    await b.esperarQue('document.activeElement?.className === "iinp"');
    await tecla(b, 'Escape');
    await b.esperarQue('!document.querySelector(".iover")');
    assert.deepEqual(await b.avaliar('__perguntas'), []);
    assert.equal(fs.existsSync(path.join(pasta, 'concha.txt')), false);
    assert.deepEqual(registros(a, 'msg').filter((r) => r.msg.startsWith('shell ')), []);
  });

  test('its pointer and its window outline passing over a live page leave the page live; a thing of the panel over it still hides it', async () => {
    const web = await servidorWeb();
    await a.importar('__f', 'janelas/fabrica.js');
    await a.importar('__c', 'carga/carga.js');
    try {
      await a.avaliar(`(__f.makeWin({ id: 'w-site', x: 820, y: 100, w: 320, h: 240, t: 'Site', u: '${web.url}/cor/ff0000' }),
        __m.applyCam(), true)`);
      const pagina = `__c.curTab(__e.estado.GROUPS.find((g) => g.id === 'w-site')).wv`;
      await a.esperarQue(`${pagina}._visivel === true`, 20000);
      const id = await a.avaliar(`${pagina}.getWebContentsId()`);
      const escondida = (desde) => registros(a, 'pagina-visivel', desde).filter((r) => r.id === id && !r.visivel);
      const n0 = a.log().length;
      const p = await caixa(a, `.win[data-wid="w-site"] lr-pagina`);
      const palco = await caixa(a, '#stage');
      const sobre = (b) => b.l < p.r && b.r > p.l && b.t < p.b && b.b > p.t;
      // For a second the device's pointer goes to and fro over the page's
      // middle and its outline over the window: marks shown over the page
      // all along, the page live all along.
      const inicio = Date.now();
      for (let k = 0; Date.now() - inicio < 1000; k++) {
        const [px, py] = [p.cx - palco.l + (k % 2 ? 30 : -30), p.cy - palco.t];
        assert.equal((await telefone.postar('/cursor', { dev: 'vizinho', page: 'Casa', x: Math.round(px), y: Math.round(py) })).code, 200);
        assert.equal((await telefone.postar('/delta', { dev: 'vizinho', page: 'Casa', wid: 'w-site', x: 820 + (k % 2), y: 100, w: 320, h: 240 })).code, 200);
        if (k === 0) {
          await a.esperarQue(`${marca('remote-cursor', 'vizinho')}?.style.opacity === '1' && ${marca('ghost', 'vizinho')}?.style.opacity === '1'`, 10000);
          for (const c of ['remote-cursor', 'ghost']) {
            const b = await a.avaliar(`(() => { const r = ${marca(c, 'vizinho')}.getBoundingClientRect();
              return { l: r.left, t: r.top, r: r.right, b: r.bottom }; })()`);
            assert.ok(sobre(b), c + ' ' + JSON.stringify({ b, p }));
          }
        }
        assert.deepEqual(escondida(n0), []);
        // A device's pace (20 moves a second), within the hub's relay limit.
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.equal(await a.avaliar(`${pagina}._visivel`), true);

      // The same label made by the panel itself, over the page: hidden, and live again once it goes.
      await a.avaliar(`(() => { const c = ${marca('remote-cursor', 'vizinho')}.cloneNode(true); c.removeAttribute('data-sob-paginas');
        c.style.opacity = '1'; c.className = 'rotulo-proprio'; document.body.appendChild(c); return true; })()`);
      await ate(() => escondida(n0).length > 0, 10000, 'a pagina escondida pelo rotulo proprio');
      assert.equal(escondida(n0)[0].motivo, 'coberta:rotulo-proprio');
      await a.avaliar('document.querySelector(".rotulo-proprio").remove(), true');
      await a.esperarQue(`${pagina}._visivel === true`, 10000);
    } finally {
      await a.avaliar(`(__e.estado.GROUPS.find((g) => g.id === 'w-site')?.fechar(), true)`);
      await a.esperarQue('!document.querySelector(\'.win[data-wid="w-site"]\')', 10000);
      await web.fechar();
    }
  });
});
