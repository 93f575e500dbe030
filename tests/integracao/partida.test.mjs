// Starting apps in the real program: an app of the settings whose server the
// window starts (its stages in the log and on the splash, its page, its
// server stopped when the window closes, also mid-stages), one whose port
// already answers, starts that fail, an app without a port, and the shell and
// unknown modes. The servers are real processes on local ports; the hub is
// the tests' own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { iniciarXvfb, portaLivre, Programa, vivo } from './programa.mjs';
import { servidorHttp } from './servidor_http.mjs';
import {
  TOKEN, ate, caixa, clicarEm, encerrar, esperarTela, grupo, hubGravador, registros, seletorJanela as sel,
} from './janelas_comum.mjs';

let x, hub, web, p, ocupante;
const porta = {};

// An app server: writes its pid beside itself once listening, and serves a
// page titled with its port.
const SERVIDOR = `const [porta, pids] = process.argv.slice(2);
require('http').createServer((q, s) => {
  s.setHeader('content-type', 'text/html');
  s.end('<title>app-' + porta + '</title><body style="background:#0a0">ok</body>');
}).listen(Number(porta), '127.0.0.1', () => require('fs').writeFileSync(pids, String(process.pid)));
`;
// A terminal emulator that runs the console's command without a window.
const TERMINAL = '#!/bin/sh\nshift 3\nexec "$@" </dev/null\n';

const pidDe = (app) => path.join(p.casa, app + '.pid');
const servidor = (app) => `node '${path.join(p.casa, 'servidor.js')}' ${porta[app]} '${pidDe(app)}'`;

// Whether something accepts a TCP connection on the port.
const responde = (n) => new Promise((resolve) => {
  const s = net.connect({ port: n, host: '127.0.0.1' });
  const fim = (v) => { s.destroy(); resolve(v); };
  s.once('connect', () => fim(true));
  s.once('error', () => fim(false));
  s.setTimeout(2000, () => fim(false));
});

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
  web = await servidorHttp((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<title>fora</title>');
  });
  for (const app of ['vivo', 'repo', 'remoto', 'pronto', 'falso', 'ausente', 'semcmd', 'lento', 'guardado']) {
    porta[app] = await portaLivre();
  }
  ocupante = await servidorHttp((req, res) => res.end('ja estava'), { porta: porta.pronto });

  p = new Programa({ display: x.display, env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: TOKEN } });
  p.envExtra.TERMINAL = path.join(p.casa, 'terminal');
  fs.writeFileSync(p.envExtra.TERMINAL, TERMINAL, { mode: 0o755 });
  fs.writeFileSync(path.join(p.casa, 'servidor.js'), SERVIDOR);
  // A clone already in place: the preparing stage has nothing to fetch.
  fs.mkdirSync(path.join(p.dados, 'store', 'repo', '.git'), { recursive: true });
  const http = (app, start, extra = {}) => ({ name: app, mode: 'http', port: porta[app], start: { cmd: start }, ...extra });
  const apps = {
    vivo: http('vivo', servidor('vivo')),
    repo: http('repo', servidor('repo'), { repo: 'https://git.invalid/repo.git' }),
    remoto: http('remoto', servidor('remoto')),
    guardado: http('guardado', servidor('guardado')),
    pronto: http('pronto', `touch '${path.join(p.casa, 'pronto.ligado')}'`),
    falso: http('falso', 'false'),
    ausente: http('ausente', 'comando-que-nao-existe-aqui'),
    semcmd: { name: 'semcmd', mode: 'http', port: porta.semcmd, start: { cwd: '/' } },
    // Listens only once the test lets it, so the window can close first.
    lento: http('lento', `until [ -e '${path.join(p.casa, 'lento.vai')}' ]; do sleep 0.05; done; exec ${servidor('lento')}`),
    semporta: {
      name: 'semporta', mode: 'http', url: web.url + '/direto',
      start: { cmd: `touch '${path.join(p.casa, 'semporta.ligado')}'` },
    },
    concha: { name: 'concha', mode: 'shell', cmd: `echo feito > '${path.join(p.casa, 'concha.feito')}'` },
    maiuscula: { name: 'maiuscula', mode: 'Http', port: porta.vivo, start: { cmd: 'false' } },
  };
  fs.writeFileSync(path.join(p.dados, 'apps.yml'), JSON.stringify({
    apps, tiles: [{ app: 'vivo', label: 'Vivo', col: 0, row: 0 }],
  }));
  // "Guardada": this panel's own app window, saved with its start-up, between two site windows.
  const boot = { app: 'guardado', target: { kind: 'local' }, start: { cmd: servidor('guardado') }, port: porta.guardado };
  fs.writeFileSync(path.join(p.dados, 'layout.json'), JSON.stringify({
    pages: [
      { name: 'Casa', cam: { x: 640, y: 382 }, windows: [] },
      {
        name: 'Guardada', cam: { x: 640, y: 382 },
        windows: [
          { id: 'w-s1', x: 40, y: 60, w: 360, h: 300, t: 'S1', u: web.url + '/s1' },
          { id: 'w-boot', x: 460, y: 60, w: 360, h: 300, t: 'Guardado', u: 'http://localhost:' + porta.guardado, splash: true, boot },
          { id: 'w-s2', x: 880, y: 60, w: 360, h: 300, t: 'S2', u: web.url + '/s2' },
        ],
      },
    ],
    active: 0, t: 1000,
  }));
  await p.iniciar();
  await p.fimDoBoot();
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__p', 'partida/partida.js');
  await p.importar('__l', 'lancador/lancador.js');
  // What the interface asks of the backend about app servers, with the
  // answers; and every text a splash stage showed, by window.
  await p.avaliar(`(() => {
    const ponte = window.lumeride;
    window.__pedidos = [];
    for (const [nome, cmd] of [['bootRun', 'app_subir'], ['bootStop', 'app_parar']]) {
      const original = ponte[nome];
      ponte[nome] = (arg) => {
        const pedido = { cmd, args: { id: typeof arg === 'string' ? arg : arg.app } };
        __pedidos.push(pedido);
        const r = original(arg);
        r.then((v) => { pedido.valor = v; }, (e) => { pedido.erro = String(e); });
        return r;
      };
    }
    window.__palco = {};
    new MutationObserver(() => {
      for (const s of document.querySelectorAll('.win .sstage')) {
        const wid = s.closest('.win').dataset.wid;
        const vistos = (__palco[wid] = __palco[wid] || []);
        if (s.textContent && vistos.at(-1) !== s.textContent) vistos.push(s.textContent);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;
  })()`);
});
// A test that failed leaves no window behind, nor the server it started.
afterEach(() => p.avaliar(`__e.estado.GROUPS.filter((g) => g.win.isConnected)
  .forEach((g) => g.op({ op: 'close' })), true`));
after(async () => {
  await ocupante?.fechar();
  await encerrar({ p, hub, web, x });
});

// The requests about app servers since the n-th.
const pedidos = (desde = 0) => p.avaliar(`__pedidos.slice(${desde})`);
const etapas = (desde) => registros(p, 'msg', desde).map((r) => String(r.msg))
  .filter((m) => m.startsWith('boot: ')).map((m) => m.slice('boot: '.length));
// Once the window's page has loaded an address that starts with `prefixo`.
const carregou = (desde, wid, prefixo) => ate(
  () => registros(p, 'wv-carregou', desde).some((r) => r.win === wid && String(r.url).startsWith(prefixo)),
  30000, () => 'pagina ' + prefixo + ' em ' + wid + ': ' + JSON.stringify(p.log().slice(desde)));
const existe = (wid) => p.avaliar(`!!document.querySelector(${JSON.stringify(sel(wid))})`);

// Launches an app as a launcher tile does, or by a real click on the
// launcher's first tile; the new window's id (null: none), and where the log
// and the requests stood before.
async function lancar(app, { bloco = false } = {}) {
  const desde = p.log().length;
  const pedido = await p.avaliar('__pedidos.length');
  const antes = await p.avaliar('__e.estado.GROUPS.length');
  if (bloco) {
    await p.avaliar('__l.showLauncher(), true');
    await clicarEm(p, '#tilegrid .tile[data-tile-index="0"]');
    await p.esperarQue(`__e.estado.GROUPS.length > ${antes}`, 10000);
  } else {
    await p.avaliar(`__p.launchApp({ app: ${JSON.stringify(app)}, label: ${JSON.stringify(app)} }), true`);
  }
  const wid = await p.avaliar(`__e.estado.GROUPS.length > ${antes} ? __e.estado.GROUPS.at(-1).id : null`);
  return { wid, desde, pedido };
}

// Closes a window: by a real click on its close button, or as another
// device does, closing it or its only tab.
async function fechar(wid, como = 'botao') {
  if (como === 'botao') {
    await clicarEm(p, `${sel(wid)} .btns .cl[title="Fechar janela"]`);
  } else {
    const op = como === 'aba' ? { op: 'closetab', i: 0 } : { op: 'close' };
    await p.avaliar(`${grupo(wid)}.op(${JSON.stringify(op)}), true`);
  }
  await ate(async () => !(await existe(wid)), 10000, 'janela fechada ' + wid);
}

describe('uma janela que liga o servidor do seu app', () => {
  const CASOS = [
    { app: 'vivo', pelo: 'bloco', como: 'botao', clone: false },
    { app: 'repo', pelo: 'launchApp', como: 'aba', clone: true },
    { app: 'remoto', pelo: 'launchApp', como: 'remoto', clone: false },
  ];
  for (const c of CASOS) {
    test(`${c.app} (${c.pelo}): etapas no log e no splash, a página; fechar (${c.como}) para o servidor uma vez`, async () => {
      const n = porta[c.app];
      const { wid, desde, pedido } = await lancar(c.app, { bloco: c.pelo === 'bloco' });
      const url = 'http://localhost:' + n;
      await carregou(desde, wid, url);
      const esperadas = ['verificando porta ' + n + '...', ...(c.clone ? ['clonando repositorio...'] : []),
        'ligando servidor...', 'esperando porta ' + n + '...', 'abrindo...'];
      assert.deepEqual(etapas(desde), esperadas);
      assert.deepEqual(await p.avaliar(`__palco[${JSON.stringify(wid)}]`), esperadas);
      // The page itself shows on screen once loaded: nothing is left over it.
      const v = await caixa(p, `${sel(wid)} view.on`);
      await esperarTela(x.display, [[[v.cx, v.cy], '00aa00', true], [[v.l + 10, v.b - 10], '00aa00', true]]);

      const pid = Number(fs.readFileSync(pidDe(c.app), 'utf8'));
      assert.ok(vivo(pid) && (await responde(n)));
      const [subida, ...outros] = await pedidos(pedido);
      assert.deepEqual(outros, []);
      assert.equal(subida.cmd + ' ' + subida.args.id, 'app_subir ' + c.app);
      const id = subida.valor.id;
      assert.equal(await p.avaliar(`${grupo(wid)}.win.dataset.bootId`), id);

      await fechar(wid, c.como);
      await ate(async () => !vivo(pid) && !(await responde(n)), 15000, 'servidor parado');
      assert.deepEqual((await pedidos(pedido)).slice(1), [{ cmd: 'app_parar', args: { id }, valor: true }]);
    });
  }

  test('uma janela fechada durante as etapas para o servidor que elas ligaram', async () => {
    const n = porta.lento;
    const { wid, desde, pedido } = await lancar('lento');
    const esperando = 'esperando porta ' + n + '...';
    await ate(() => etapas(desde).includes(esperando), 30000, () => esperando + ' em ' + JSON.stringify(etapas(desde)));
    await fechar(wid);
    fs.writeFileSync(path.join(p.casa, 'lento.vai'), '');
    const pid = await ate(() => fs.existsSync(pidDe('lento')) && Number(fs.readFileSync(pidDe('lento'), 'utf8')),
      15000, 'o servidor lento subiu');
    await ate(async () => !vivo(pid) && !(await responde(n)), 30000, 'servidor lento parado');
    const [subida, ...paradas] = await pedidos(pedido);
    assert.equal(subida.cmd + ' ' + subida.args.id, 'app_subir lento');
    assert.deepEqual(paradas, [{ cmd: 'app_parar', args: { id: subida.valor.id }, valor: true }]);
    assert.deepEqual(etapas(desde), ['verificando porta ' + n + '...', 'ligando servidor...', esperando]);
  });
});

describe('janelas de app que não ligam nada', () => {
  test('a porta que já responde abre a página sem ligar nada, e fechar não para nada', async () => {
    const n = porta.pronto;
    const { wid, desde, pedido } = await lancar('pronto');
    await carregou(desde, wid, 'http://localhost:' + n);
    assert.deepEqual(etapas(desde), ['verificando porta ' + n + '...', 'abrindo...']);
    assert.equal(await p.avaliar(`${grupo(wid)}.win.dataset.bootId`), undefined);
    await fechar(wid);
    assert.deepEqual(await pedidos(pedido), []);
    assert.ok(!fs.existsSync(path.join(p.casa, 'pronto.ligado')));
    assert.ok(await responde(n));
  });

  test('sem porta, a janela abre o endereço da entrada, sem etapas', async () => {
    const { wid, desde, pedido } = await lancar('semporta');
    const url = web.url + '/direto';
    await carregou(desde, wid, url);
    assert.ok(web.pedidos.some((q) => q.url === '/direto'));
    await fechar(wid);
    assert.deepEqual(etapas(desde), []);
    assert.deepEqual(await pedidos(pedido), []);
    assert.ok(!fs.existsSync(path.join(p.casa, 'semporta.ligado')));
  });

  test('modo shell roda o comando e registra o fim; um modo desconhecido só registra', async () => {
    for (const [app, linha] of [['concha', 'shell concha fim code=0'], ['maiuscula', 'modo desconhecido: Http']]) {
      const { wid, desde } = await lancar(app);
      assert.equal(wid, null, 'nenhuma janela para ' + app);
      await ate(() => registros(p, 'msg', desde).some((r) => r.msg === linha), 15000,
        () => linha + ' em ' + JSON.stringify(registros(p, 'msg', desde)));
    }
    await ate(() => fs.existsSync(path.join(p.casa, 'concha.feito')), 15000, 'comando do modo shell');
  });
});

describe('um início que falha', () => {
  const CASOS = [
    { app: 'falso', oque: 'comando que sai com erro' },
    { app: 'ausente', oque: 'comando que não existe' },
    { app: 'semcmd', oque: 'start sem cmd' },
  ];
  for (const c of CASOS) {
    test(`${c.oque}: falha logo, muito antes da espera pela porta, e mostra por quê`, async () => {
      const { wid, desde } = await lancar(c.app);
      // The port is waited for up to 60 s: a third of that is already late.
      const falha = await ate(() => etapas(desde).find((e) => e.startsWith('falhou - ')), 20000,
        () => 'falha de ' + c.app + ': ' + JSON.stringify(etapas(desde)));
      assert.deepEqual(etapas(desde).slice(0, 2), ['verificando porta ' + porta[c.app] + '...', 'ligando servidor...']);
      assert.ok(!etapas(desde).includes('abrindo...'));
      // The reason stays on the window, also when its blank page loads
      // after the failure (here the user reloads it through the menu, once
      // the splash is old enough to go at once).
      const motivo = `Array.from(${grupo(wid)}.win.querySelectorAll('.sstage'), (s) => s.textContent)
        .includes(${JSON.stringify(falha)})`;
      await p.esperarQue(motivo, 10000);
      const t0 = Date.now();
      await ate(() => Date.now() - t0 > 1000, 2000, 'o splash com mais de um segundo');
      await clicarEm(p, `${sel(wid)} .morebtn`);
      const i = await p.avaliar(`Array.from(document.querySelectorAll('${sel(wid)} .browser-menu button'), (b) => b.textContent)
        .indexOf('Recarregar página') + 1`);
      const antes = p.log().length;
      await clicarEm(p, `${sel(wid)} .browser-menu button:nth-child(${i})`);
      await ate(() => registros(p, 'wv-carregou', antes).some((r) => r.win === wid), 15000, 'a pagina em branco de novo');
      assert.equal(await p.avaliar(motivo), true);
      await fechar(wid);
    });
  }
});

describe('uma janela de app guardada neste painel', () => {
  test('restaurada com o orcamento cheio: as etapas correm e a sua pagina carrega', async () => {
    await p.avaliar(`(__e.estado.MOSAIC.viewport = { maxLive: 2, maxLoading: 2, dwellMs: 100 }, true)`);
    const desde = p.log().length;
    await clicarEm(p, '#pages .pg:not(.pgadd):nth-child(2)');
    const n = porta.guardado;
    await carregou(desde, 'w-boot', 'http://localhost:' + n);
    const esperadas = ['verificando porta ' + n + '...', 'ligando servidor...', 'esperando porta ' + n + '...', 'abrindo...'];
    assert.deepEqual(etapas(desde), esperadas);
    assert.deepEqual(await p.avaliar(`__palco['w-boot']`), esperadas);
    const v = await caixa(p, `${sel('w-boot')} view.on`);
    await esperarTela(x.display, [[[v.cx, v.cy], '00aa00', true]]);
    // The budget holds for the rest: one site window waits, and says so.
    await ate(() => registros(p, 'orcamento-cheio', desde).length > 0, 10000, 'orcamento-cheio');
    assert.equal(await p.avaliar(`__e.estado.GROUPS.filter((g) => g.id !== 'w-boot' && !!g.tabs[0].wv).length`), 1);
    assert.match(await p.avaliar(`Array.from(document.querySelectorAll('view .espera')).filter((e) => !e.hidden)
      .map((e) => e.closest('.win').dataset.wid + ': ' + e.textContent).join()`), /^w-s[12]: esperando vez de carregar/);

    const pid = Number(fs.readFileSync(pidDe('guardado'), 'utf8'));
    await fechar('w-boot');
    await ate(async () => !vivo(pid), 15000, 'servidor parado');
    await p.avaliar(`(__e.estado.MOSAIC.viewport = {}, true)`);
    await clicarEm(p, '#pages .pg:not(.pgadd):nth-child(1)');
    await p.esperarQue(`__e.estado.activeIdx === 0`);
  });
});
