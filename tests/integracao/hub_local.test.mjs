// The real program with our hub.js: pairing with a second hub on another
// port (hub.json, the restart into remote mode), and the local hub's events
// reaching `ui`, through a hub that dies and comes back; a picture the hub
// keeps, opened in a panel window with the hub's cookie, runs no script; the
// hub's pairing page, opened the same way, pairs and revokes as the hub lets
// the panel's token; a new notice beside stored ones stamped years ahead is
// listed.
// The panel's local hub binds the fixed port 7334: no other program may run
// beside these tests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';
import { iniciarHub, pedirHub } from './hub_js.mjs';
import { Notificacoes } from './notificacoes.mjs';
import { ate, Programa, diferencaDeRelogio, filhos, iniciarXvfb, pastaTemporaria, respondeu, sondar } from './programa.mjs';
import { pngPreto } from './png.mjs';
import { clicarEm, digitar, tecla } from './janelas_comum.mjs';
import { servidorHttp } from './servidor_http.mjs';

const PORTA_LOCAL = 7334;

function portaAberta(porta) {
  return new Promise((resolve) => {
    const s = net.connect(porta, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}


// The pid of the program's hub.js child.
function pidDoHubLocal(pai) {
  for (const nome of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(nome)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${nome}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const cmd = fs.readFileSync(`/proc/${nome}/cmdline`, 'utf8').split('\0');
      if (ppid === pai && cmd.some((a) => a.endsWith('/hub.js'))) return Number(nome);
    } catch {
      // ended meanwhile
    }
  }
  return null;
}

// A program of the test's own on the local hub's port, keeping whatever it is sent.
async function estranhoNaPorta() {
  let recebido = '';
  const conexoes = new Set();
  const servidor = net.createServer((s) => {
    conexoes.add(s);
    s.on('data', (d) => { recebido += d.toString('latin1'); });
    s.on('close', () => conexoes.delete(s));
  });
  await new Promise((ok, falha) => { servidor.once('error', falha); servidor.listen(PORTA_LOCAL, '127.0.0.1', ok); });
  return {
    bytes: () => recebido,
    fechar: () => new Promise((ok) => { for (const c of conexoes) c.destroy(); servidor.close(() => ok()); }),
  };
}

// Pages the program opens in windows of its own (pagina_criar): `abrir`
// resolves once the page has loaded, `avaliarEm` gives what a script there
// evaluates to. Pages of the hub's origin carry the panel's token as a cookie.
async function paginasDoPrograma(p) {
  await p.avaliar(`window.__pg = []; __lumerideHost.listen('pagina', (e) => window.__pg.push(e)); true`);
  const eventos = async (id) => (await p.avaliar('window.__pg')).filter((e) => e.id === id);
  return {
    titulos: async (id) => (await eventos(id)).filter((e) => e.tipo === 'titulo').map((e) => e.titulo),
    abrir: async (url) => {
      const r = await p.chamar('pagina_criar', { url, x: 0, y: 40, w: 300, h: 200 });
      assert.equal(r.ok, true, JSON.stringify(r.valor));
      await ate(async () => (await eventos(r.valor)).some((e) => e.tipo === 'fim' && e.url === url), 30000, `fim de ${url}`);
      return r.valor;
    },
    avaliarEm: async (id, js) => {
      const r = await p.chamar('pagina_eval', { id, js });
      assert.equal(r.ok, true, JSON.stringify(r.valor));
      return JSON.parse(r.valor);
    },
  };
}

// The pairing page's list of devices: [id, whether it offers "Revogar", the
// refusal shown beside it].
const LINHAS_DE_PAREAR = `Array.from(document.querySelectorAll('#lista li[data-id]'), (li) =>
  [li.dataset.id, !!li.querySelector('button'), (li.querySelector('.erro') || { textContent: '' }).textContent])`;
const clicarRevogar = (id) => `document.querySelector('#lista li[data-id=${JSON.stringify(id)}] button').click(); true`;

// A device paired at the hub `url` from a code that `token` asks for with `corpo`.
async function parearNoHub(url, nome, token, { corpo = {}, tipo = 'telefone' } = {}) {
  const { data } = await pedirHub(url, '/pair-code', { metodo: 'POST', corpo, token });
  assert.equal(typeof data?.code, 'string', JSON.stringify(data));
  const par = (await pedirHub(url, '/pair', { metodo: 'POST', corpo: { c: data.code, nome, tipo } })).data;
  assert.equal(typeof par?.token, 'string', JSON.stringify(par));
  return par;
}

// `ui` records every hub-evento and hub-conexao from now on.
const OUVIR = `window.__ev = []; window.__con = [];
  __lumerideHost.listen('hub-evento', (d) => window.__ev.push(d));
  __lumerideHost.listen('hub-conexao', (v) => window.__con.push(v)); true`;

let x;
before(async () => {
  assert.equal(await portaAberta(PORTA_LOCAL), false, `port ${PORTA_LOCAL} is taken: the panel's local hub needs it`);
  x = await iniciarXvfb();
});
after(() => x?.parar());

// A folder for a second hub; when the group ends, the panel and the hub
// `partes` gives are stopped and the folder goes.
function segundoHub(partes) {
  const pasta = pastaTemporaria('lumeride-remoto-');
  after(async () => {
    const [p, remoto] = partes();
    await p?.encerrar();
    await remoto?.parar();
    fs.rmSync(pasta, { recursive: true, force: true });
  });
  return pasta;
}

describe('pareamento com um segundo hub', () => {
  let p, remoto;
  const pastaRemoto = segundoHub(() => [p, remoto]);

  test('hub_parear grava hub.json e o programa volta em modo remoto', async () => {
    remoto = await iniciarHub(pastaRemoto);
    const { data } = await remoto.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    assert.equal(typeof data.code, 'string');

    p = await new Programa({ display: x.display, env: { HOSTNAME: 'painel-teste' } }).iniciar();
    assert.deepEqual(await p.chamar('hub_info'),
      { ok: true, valor: { id: null, remoto: false, temToken: true, url: `http://127.0.0.1:${PORTA_LOCAL}` } });

    const r = await p.chamar('hub_parear', { link: `${remoto.url}/parear?c=${data.code}` });
    assert.deepEqual(r, { ok: true, valor: { msg: 'conectado como painel-teste, reiniciando', ok: true } });

    const arquivo = path.join(p.dados, 'hub.json');
    assert.equal(fs.statSync(arquivo).mode & 0o777, 0o600);
    const par = JSON.parse(fs.readFileSync(arquivo, 'utf8'));
    assert.deepEqual(Object.keys(par), ['em', 'id', 'token', 'url']);
    assert.equal(par.url, remoto.url);
    assert.equal(par.id, 'painel-teste');
    assert.ok(par.token.length > 0);

    // A second start, 800 ms after the pairing, on the remote hub.
    await p.inicio(2);
    const log = p.log();
    const pareado = log.find((l) => l.ev === 'hub-pareado');
    const [primeiro, segundo] = log.filter((l) => l.ev === 'inicio');
    assert.equal(primeiro.hub, `http://127.0.0.1:${PORTA_LOCAL}`);
    assert.equal(segundo.hub, remoto.url);
    assert.deepEqual([pareado.url, pareado.id], [remoto.url, 'painel-teste']);
    assert.ok(Date.parse(segundo.ts) - Date.parse(pareado.ts) >= 800, `${pareado.ts} -> ${segundo.ts}`);
    assert.ok(!JSON.stringify(log).includes(par.token), 'the token stays out of the log');

    await p.conectar();
    assert.deepEqual(await p.chamar('hub_info'),
      { ok: true, valor: { id: 'painel-teste', remoto: true, temToken: true, url: remoto.url } });
    // The local hub went with the first run (stopped, not waited for: on a
    // loaded machine it may still be closing) and did not come back.
    await ate(async () => !(await portaAberta(PORTA_LOCAL)), 15000, 'o hub local fechou a porta');

    // The restarted panel follows the remote hub's events with its new token.
    await p.avaliar(OUVIR);
    // (Its own first save there is announced to the others too: whatever it brought.)
    await ate(async () => {
      await remoto.pedir('/delta', { metodo: 'POST', corpo: { dev: 'celular', page: 'P1', wid: 'w-r', x: 1, y: 2 } });
      return (await p.avaliar('window.__ev')).some((e) => JSON.parse(e).wid === 'w-r');
    }, 30000, 'evento do hub remoto');
  });

  // With this panel's token, not the remote hub's own: it may revoke itself
  // and what it paired, not what the hub's owner paired.
  test('a pagina de parear do hub remoto oferece Revogar so ao que este painel pode revogar', async () => {
    const { token } = JSON.parse(fs.readFileSync(path.join(p.dados, 'hub.json'), 'utf8'));
    const tablet = await parearNoHub(remoto.url, 'tablet-do-dono', remoto.token);
    const relogio = await parearNoHub(remoto.url, 'relogio-do-painel', token);
    const { abrir, avaliarEm } = await paginasDoPrograma(p);
    const parear = await abrir(`${remoto.url}/parear`);
    const linhas = await ate(async () => {
      const l = await avaliarEm(parear, LINHAS_DE_PAREAR);
      return l.length >= 3 && l;
    }, 15000, 'a lista da pagina de parear');
    assert.deepEqual(Object.fromEntries(linhas.map(([id, revogar]) => [id, revogar])),
      { 'painel-teste': true, [relogio.id]: true, [tablet.id]: false });
    await p.chamar('pagina_fechar', { id: parear });
  });
});

describe('armazenamento num hub pelo token de um aparelho', () => {
  let p, remoto;
  const pastaRemoto = segundoHub(() => [p, remoto]);

  test('conector_ativar pareia este PC como aparelho do painel, dentro do limite do aparelho', async () => {
    remoto = await iniciarHub(pastaRemoto);
    const { data: { code } } = await remoto.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    const painel = (await pedirHub(remoto.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'painel', tipo: 'painel-linux' } })).data;
    const comoPainel = (caminho, corpo) => pedirHub(remoto.url, caminho, { metodo: 'POST', corpo, token: painel.token });
    // Every place of the panel's device taken by codes it left open.
    const abertos = [];
    for (let i = 0; i < 4; i++) abertos.push((await comoPainel('/pair-code', {})).data.code);

    p = await new Programa({
      display: x.display,
      env: { HOSTNAME: 'pc-armazem', LUMERIDE_HUB_URL: remoto.url, LUMERIDE_HUB_TOKEN: painel.token },
    }).iniciar();
    const recusado = await p.chamar('conector_ativar', { ativo: true });
    assert.equal(recusado.valor.ok, false);
    assert.match(recusado.valor.msg, /^o hub não deu código: este aparelho ja tem 4 aparelhos pareados/);

    // Three of them paired and revoked again by the panel's device: room for this PC.
    for (const [i, c] of abertos.slice(0, 3).entries()) {
      const { data } = await pedirHub(remoto.url, '/pair', { metodo: 'POST', corpo: { c, nome: `tmp-${i}` } });
      assert.equal((await comoPainel('/revogar', { id: data.id })).data.ok, true);
    }
    const r = await p.chamar('conector_ativar', { ativo: true });
    assert.deepEqual(r.valor, { msg: 'este PC vira armazenamento do hub como "pc-armazem", reiniciando', ok: true });
    const linha = (await remoto.pedir('/fleet')).data.rows.find((l) => l.id === 'pc-armazem');
    assert.equal(linha?.tipo, 'worker');
    // The PC belongs to the panel's device, which may revoke it.
    assert.deepEqual((await comoPainel('/revogar', { id: 'pc-armazem' })).data, { ok: true, revogados: ['pc-armazem'] });
  });
});

// A photo as a hub before the raster check kept it, in the hub's own storage:
// an SVG whose script renames its page.
const FOTO_ANTIGA = 'f-antiga';
const SVG_COM_SCRIPT = '<svg xmlns="http://www.w3.org/2000/svg"><title>foto</title>'
  + '<script>document.title = "rodou"</script></svg>';
function plantarAvisosAdiantados(pastaHub) {
  fs.mkdirSync(pastaHub, { recursive: true, mode: 0o700 });
  const anos = Date.now() + 5 * 365 * 86400000;
  fs.writeFileSync(path.join(pastaHub, 'notificacoes.json'), JSON.stringify(Array.from({ length: 50 },
    (_, i) => ({ id: `adiantado-${i}`, t: anos + i, titulo: `Adiantado ${i}`, texto: '', nivel: 'info' }))));
}

function plantarFotoAntiga(pastaHub) {
  fs.mkdirSync(path.join(pastaHub, 'fotos'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(pastaHub, 'fotos', FOTO_ANTIGA), SVG_COM_SCRIPT);
  fs.writeFileSync(path.join(pastaHub, 'fotos.json'), JSON.stringify([
    { id: FOTO_ANTIGA, page: 'Antiga', x: 0, y: 0, w: 320, h: 240, em: 1, tipo: 'image/svg+xml' },
  ]));
}

// Memory (PSS, MiB) of a process and all its descendants.
function memoriaMiB(pid) {
  let kb = 0;
  const fila = [pid];
  while (fila.length) {
    const q = fila.pop();
    try {
      kb += Number(fs.readFileSync(`/proc/${q}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
    } catch { /* gone meanwhile */ }
    fila.push(...filhos(q));
  }
  return kb / 1024;
}

describe('fotos que o painel nao pode mostrar, guardadas por um hub de antes', () => {
  let p;
  after(async () => {
    await p?.encerrar();
  });

  test('tres fotos de 20000 x 20000 pixels (arquivos pequenos) na tela: um aviso no lugar de cada uma, nunca decodificadas; a interface responde, a memoria fica baixa, o proximo inicio e tao rapido quanto sem elas', async () => {
    p = new Programa({ display: x.display, layout: { pages: [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [] }], active: 0, t: 1000 } });
    const iniciar = async () => {
      const t0 = performance.now();
      await p.iniciar();
      await p.fimDoBoot(90000);
      return performance.now() - t0;
    };
    const sem = await iniciar();
    await p.sair();
    await p.terminar();
    const pastaHub = path.join(p.dados, 'hub-data');
    fs.mkdirSync(path.join(pastaHub, 'fotos'), { recursive: true, mode: 0o700 });
    const png = pngPreto(20000, 20000);
    const ids = ['f-grande-0', 'f-grande-1', 'f-grande-2'];
    for (const id of ids) fs.writeFileSync(path.join(pastaHub, 'fotos', id), png);
    fs.writeFileSync(path.join(pastaHub, 'fotos.json'), JSON.stringify(ids.map((id, i) =>
      ({ id, page: 'Casa', x: 40 + i * 360, y: 300, w: 320, h: 240, em: 1, tipo: 'image/png' }))));

    const avisos = 'Array.from(document.querySelectorAll(".photow.photogrande .photoaviso"), (e) => e.textContent)';
    for (let vez = 0; vez < 2; vez++) {
      const com = await iniciar();
      await p.esperarQue(`${avisos}.length === 3`, 30000);
      assert.deepEqual(await p.avaliar(avisos), Array(3).fill('foto grande demais para mostrar (20000 x 20000 pixels)'));
      assert.equal(await p.avaliar('document.querySelectorAll(".photow img").length'), 0);
      const relogio = await diferencaDeRelogio(p);
      respondeu(await sondar(p, relogio, 150), `vez ${vez}: com as tres fotos na tela`);
      // One of them decoded would take 1.5 GiB.
      const mib = memoriaMiB(p.proc.pid);
      assert.ok(mib < 1200, `memoria do programa: ${mib.toFixed(0)} MiB`);
      assert.ok(p.log().some((r) => r.ev === 'msg' && r.msg === 'foto f-grande-1 nao mostrada: 20000 x 20000 pixels'));
      // A slow start misses by many seconds (it decoded all three).
      assert.ok(com < 2 * sem + 3000, `inicio com as fotos ${com.toFixed(0)} ms, sem elas ${sem.toFixed(0)} ms`);
      await p.sair();
      await p.terminar();
    }
  });
});

describe('hub local: eventos e reconexao', () => {
  let p;
  before(async () => {
    p = new Programa({ display: x.display });
    plantarFotoAntiga(path.join(p.dados, 'hub-data'));
    plantarAvisosAdiantados(path.join(p.dados, 'hub-data'));
    await p.iniciar();
    await ate(() => fs.existsSync(path.join(p.dados, 'hub-data', 'token')), 30000, 'token do hub local');
  });
  after(async () => {
    await p?.encerrar();
  });

  test('com o hub local, "Nova janela" pede um endereco e abre o sitio; a seguinte nao cobre a primeira; o que o hub nao oferece fica apagado', async () => {
    const web = await servidorHttp((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<title>sitio</title>');
    });
    const janela = (u) => `[...document.querySelectorAll('.win')].find((w) => w.dataset.u === ${JSON.stringify(web.url + u)})`;
    const abrirCentral = () => ate(async () => {
      if (!(await p.avaliar('!!document.getElementById("lr-central")'))) await clicarEm(p, '#logo');
      return p.avaliar('!!document.querySelector("#lr-central:not(.sai) [data-acao=terminal]")');
    }, 15000, 'a central aberta');
    async function novaJanela(u) {
      await p.esperarQue('getComputedStyle(document.querySelector("#lr-central [data-acao=navegador]")).opacity === "1"');
      await clicarEm(p, '#lr-central [data-acao="navegador"]');
      await p.esperarQue('document.activeElement && document.activeElement.className === "iinp"');
      await digitar(p, web.url + u);
      await tecla(p, 'Enter');
      await p.esperarQue(`!!${janela(u)}`, 15000);
      // The user's own window, though it comes back from the hub like another
      // device's: its page loads at once, whatever the budget's pump waits for.
      await ate(() => web.pedidos.some((q) => q.url === u), 15000, 'a pagina de ' + u);
    }
    try {
      await p.fimDoBoot();
      await p.importar('__e', 'nucleo/estado.js');
      await p.avaliar('(__e.estado.MOSAIC.viewport = { maxLive: 6, maxLoading: 2, dwellMs: 600000 }, true)');
      await p.esperarQue('!!document.getElementById("logo")');
      await abrirCentral();
      // Shown as the hub's catalogue says, once read.
      await p.esperarQue('document.querySelector("#lr-central [data-acao=terminal]").disabled');
      assert.deepEqual(await p.avaliar(`['terminal', 'loja', 'navegador'].map((id) => {
        const b = document.querySelector('#lr-central [data-acao="' + id + '"]');
        return [id, b.disabled, b.title];
      })`), [['terminal', true, 'O hub não oferece este item'], ['loja', true, 'O hub não oferece este item'], ['navegador', false, '']]);
      await novaJanela('/nova');
      await p.esperarQue('!document.getElementById("lr-central")', 10000);
      await abrirCentral();
      await novaJanela('/outra');
      // The second lies one step of the panel's cascade further on, in
      // front: the first one's bar still shows, and takes the pointer.
      const [a, b] = await p.avaliar(`[${janela('/nova')}, ${janela('/outra')}].map((w) => {
        const r = w.getBoundingClientRect();
        return { l: r.left, t: r.top };
      })`);
      assert.deepEqual([b.l - a.l, b.t - a.t], [30, 30]);
      await p.esperarQue(`document.elementFromPoint(${a.l + 10}, ${a.t + 10}).closest('.win') === ${janela('/nova')}`);
    } finally {
      await web.fechar();
    }
  });

  // Stamps years ahead, stored by a hub that took any: a new notice still
  // comes first, in the hub's list and in the notification centre.
  test('um aviso novo ao lado de 50 com carimbo adiantado aparece na lista do hub e na central', async () => {
    const linhas = () => p.avaliar('[...document.querySelectorAll("#notification-list [data-id]")].map((b) => b.dataset.id)');
    await ate(async () => (await linhas()).length === 50, 30000, 'a lista do hub na central');
    const local = `http://127.0.0.1:${PORTA_LOCAL}`;
    const token = fs.readFileSync(path.join(p.dados, 'hub-data', 'token'), 'utf8').trim();
    const r = await pedirHub(local, '/notificacoes', { metodo: 'POST', token, corpo: { titulo: 'Agora', texto: 'novo' } });
    assert.equal(r.data.ok, true);
    const lista = (await pedirHub(local, '/notificacoes', { token })).data.rows;
    assert.deepEqual([lista.length, lista[0].id], [50, r.data.id]);
    await ate(async () => (await linhas()).includes(r.data.id), 15000, 'o aviso novo na central');
    assert.equal((await linhas()).length, 50);
  });

  // Pages of the hub's origin carry the owner's cookie: a picture the hub
  // serves must not run there, while the hub's own pairing page still does:
  // its codes pair a panel or, unticked, a device; it revokes, and shows the
  // hub's reason where the hub refuses.
  test('uma foto SVG guardada no hub nao roda script numa janela do painel; a pagina de parear roda o seu', async () => {
    const { titulos, abrir, avaliarEm } = await paginasDoPrograma(p);

    // Served as SVG with no policy, the same picture runs its script in a panel window.
    const web = await servidorHttp((req, res) => {
      res.writeHead(200, { 'content-type': 'image/svg+xml' });
      res.end(SVG_COM_SCRIPT);
    });
    try {
      const solta = await abrir(`${web.url}/foto.svg`);
      await ate(async () => (await titulos(solta)).includes('rodou'), 15000, 'o script do SVG servido sem politica');
      await p.chamar('pagina_fechar', { id: solta });
    } finally {
      await web.fechar();
    }

    const hub = `http://127.0.0.1:${PORTA_LOCAL}`;
    const dono = fs.readFileSync(path.join(p.dados, 'hub-data', 'token'), 'utf8').trim();
    const celular = await parearNoHub(hub, 'celular-da-pagina', dono);
    const tablet = await parearNoHub(hub, 'tablet-da-pagina', dono);
    const foto = await abrir(`${hub}/photo/${FOTO_ANTIGA}`);
    const parear = await abrir(`${hub}/parear`);
    // The owner's page may revoke every device.
    const linhas = () => avaliarEm(parear, LINHAS_DE_PAREAR);
    const antes = await ate(async () => {
      const l = await linhas();
      return l.some(([id]) => id === tablet.id) && l;
    }, 15000, 'a lista da pagina de parear');
    assert.deepEqual(antes.filter(([, revogar]) => !revogar), []);

    // The pairing page's script, with the cookie, asks the hub for a code:
    // ticked for a panel, unticked for a device, whatever kind the one that
    // pairs writes.
    const pareados = [];
    let anterior = '';
    for (const [marcado, painel] of [[true, true], [false, false]]) {
      const caixa = await avaliarEm(parear, 'document.getElementById("paraPainel").checked');
      if (caixa !== marcado) await avaliarEm(parear, 'document.getElementById("paraPainel").click(); true');
      await avaliarEm(parear, 'document.getElementById("gerar").click(); true');
      // The code and the link that takes it; on a loopback address, a word
      // that no other device reaches it.
      const [codigo, link, nota] = await ate(async () => {
        const r = await avaliarEm(parear, '["codigo", "link", "nota"].map((id) => { const e = document.getElementById(id); return e.value ?? e.textContent; })');
        return r[0] && r[0] !== anterior && r;
      }, 15000, 'o codigo da pagina de parear');
      anterior = codigo;
      assert.match(codigo, /^[A-Z2-9]{8}$/);
      assert.equal(link, `${hub}/parear?c=${codigo}`);
      assert.match(nota, /^Este hub só escuta neste computador \(127\.0\.0\.1:\d+\): o link serve a um painel deste computador; outro aparelho não chega a ele\./);
      const par = (await pedirHub(hub, '/pair', { metodo: 'POST', corpo: { c: codigo, nome: `painel-da-pagina-${marcado}`, tipo: 'painel-linux' } })).data;
      pareados.push(par.id);
      const linha = (await pedirHub(hub, '/fleet', { token: dono })).data.rows.find((l) => l.id === par.id);
      assert.equal(linha?.painel, painel, `marcado: ${marcado}`);
    }

    // Revoked through the hub meanwhile: the page shows the hub's refusal beside it.
    assert.equal((await pedirHub(hub, '/revogar', { metodo: 'POST', corpo: { id: celular.id }, token: dono })).code, 200);
    await avaliarEm(parear, clicarRevogar(celular.id));
    await ate(async () => (await linhas()).some(([id, , erro]) => id === celular.id && erro === 'aparelho nao existe'),
      15000, 'a recusa do hub na pagina');
    // One the hub revokes: the list is read again, without it.
    await avaliarEm(parear, clicarRevogar(tablet.id));
    const depois = await ate(async () => {
      const l = await linhas();
      return !l.some(([id]) => id === tablet.id) && l;
    }, 15000, 'a lista sem o tablet');
    assert.deepEqual(depois.map(([id]) => id).filter((id) => [celular.id, ...pareados].includes(id)), pareados);
    assert.equal((await pedirHub(hub, '/', { token: tablet.token })).code, 401);
    for (const id of pareados) await pedirHub(hub, '/revogar', { metodo: 'POST', corpo: { id }, token: dono });

    // Loaded before the pairing page's script ran, the picture's never did.
    assert.equal((await titulos(foto)).includes('rodou'), false, JSON.stringify(await titulos(foto)));
    for (const id of [foto, parear]) await p.chamar('pagina_fechar', { id });
  });

  // The hub reads and drops the rest of an over-limit body before it answers,
  // so the relay always gets the 413, never a broken connection.
  test('hub_pedir com corpo acima do limite do hub: 413 com o err do hub, sempre', async () => {
    const corpo = { dev: 'local', a: 'x'.repeat(2 * 1024 * 1024) };
    for (let i = 0; i < 5; i++) {
      const r = await p.chamar('hub_pedir', { caminho: '/delta', metodo: 'POST', corpo, timeoutMs: 30000 });
      assert.deepEqual(r, { ok: true, valor: { code: 413, data: { err: 'corpo grande demais' } } }, `tentativa ${i + 1}`);
    }
    const r = await p.chamar('hub_pedir', { caminho: '/' });
    assert.equal(r.valor.code, 200);
  });

  test('eventos do hub local chegam a ui, e voltam depois que o hub reinicia', async () => {
    const pastaHub = path.join(p.dados, 'hub-data');
    const arquivoToken = path.join(pastaHub, 'token');
    const token = fs.readFileSync(arquivoToken, 'utf8').trim();
    const local = `http://127.0.0.1:${PORTA_LOCAL}`;
    const delta = (wid) => pedirHub(local, '/delta', {
      metodo: 'POST', token, corpo: { dev: 'local', page: 'P1', idx: 0, wid, x: 5, y: 6, w: 0, h: 0 },
    });
    const recebidos = async () => (await p.avaliar('window.__ev')).map((d) => JSON.parse(d));

    await p.avaliar(OUVIR);
    // The stream may still be connecting: report until one arrives.
    await ate(async () => {
      await delta('w-1').catch(() => null);
      return (await p.avaliar('window.__ev.length')) > 0;
    }, 30000, 'primeiro evento');
    // The hub says who sent it: its own token, a panel's.
    assert.deepEqual((await recebidos())[0], { dev: 'local', page: 'P1', idx: 0, wid: 'w-1', x: 5, y: 6, w: 0, h: 0, t: 'layout', de: 'local', painel: true });

    // The hub dies: the panel notices the stream ended.
    const pid = pidDoHubLocal(p.proc.pid);
    assert.ok(pid, 'the program runs hub.js');
    const conAntes = (await p.avaliar('window.__con')).length;
    process.kill(pid, 'SIGKILL');
    await ate(async () => (await p.avaliar('window.__con')).slice(conAntes).includes(false), 30000, 'hub-conexao false');

    // Another program takes the port: the panel sends it nothing, and says so.
    const estranho = await estranhoNaPorta();
    try {
      assert.deepEqual(await p.chamar('hub_pedir', { caminho: '/layout' }),
        { ok: true, valor: { code: 0, data: null, err: 'o hub local terminou' } });
      assert.equal((await p.chamar('hub_info')).valor.temToken, false);
      // Longer than the stream's pause between attempts: none reaches the stranger.
      await ate(() => p.log().some((l) => l.ev === 'hub-local-fora'), 30000, 'hub-local-fora');
      await esperar(2500);
      assert.equal(estranho.bytes(), '');
    } finally {
      await estranho.fechar();
    }

    // A restart of the local processes starts our hub again, same folder and token.
    assert.deepEqual(await p.chamar('worker_local_reiniciar'), { ok: true, valor: true });
    await ate(async () => (await p.avaliar('window.__con')).slice(conAntes).includes(true), 30000, 'hub-conexao true');
    assert.deepEqual((await p.avaliar('window.__con')).slice(conAntes), [false, true]);
    assert.equal(fs.readFileSync(arquivoToken, 'utf8').trim(), token);
    assert.equal((await p.chamar('hub_info')).valor.temToken, true);

    const antes = (await recebidos()).length;
    await ate(async () => {
      await delta('w-2');
      return (await recebidos()).slice(antes).some((e) => e.wid === 'w-2');
    }, 30000, 'evento depois da volta');
  });
});

describe('porta do hub local ocupada ao iniciar', () => {
  let p, estranho, avisos;
  after(async () => {
    await p?.encerrar();
    await estranho?.fechar();
    await avisos?.parar();
  });

  test('nenhum pedido nem token vai a quem ocupa a porta; o aviso, o log e hub_info dizem a verdade', async () => {
    estranho = await estranhoNaPorta();
    avisos = await new Notificacoes().iniciar('actions,body');
    p = await new Programa({ display: x.display, env: { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS } })
      .iniciar();
    const fora = await ate(() => p.log().find((l) => l.ev === 'hub-local-fora'), 30000, 'hub-local-fora');
    const motivo = 'o hub local nao abriu: a porta 7334 esta ocupada por outro programa';
    assert.equal(fora.motivo, motivo);
    await avisos.ate(() => avisos.recebidas.length > 0);
    assert.deepEqual([avisos.recebidas[0].titulo, avisos.recebidas[0].texto], ['Lumeride', motivo]);
    assert.deepEqual(await p.chamar('hub_pedir', { caminho: '/layout' }),
      { ok: true, valor: { code: 0, data: null, err: motivo } });
    assert.deepEqual((await p.chamar('hub_info')).valor,
      { id: null, remoto: false, temToken: false, url: `http://127.0.0.1:${PORTA_LOCAL}` });
    await p.fimDoBoot();
    // Longer than the stream's pause between attempts: nothing reached the port.
    await esperar(2500);
    assert.equal(estranho.bytes(), '');

    // Once the port is free, a restart of the local processes brings our hub up.
    await estranho.fechar();
    estranho = null;
    assert.deepEqual(await p.chamar('worker_local_reiniciar'), { ok: true, valor: true });
    await ate(() => p.log().some((l) => l.ev === 'hub-local-no-ar'), 30000, 'hub-local-no-ar');
    assert.equal((await p.chamar('hub_info')).valor.temToken, true);
    assert.equal((await p.chamar('hub_pedir', { caminho: '/' })).valor.code, 200);
  });
});
