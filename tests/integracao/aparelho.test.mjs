// Another of the user's devices, paired on the real hub.js, sending what the
// hub relays to the panel: windows whose app starts its server here (from an
// event, and in a layout the panel adopts at its next start), a burst of
// windows against the load budget, ink far beyond what a hand draws, a
// script address as a tab's icon, and a sentence spoken in another device's
// name.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { iniciarHub, ouvirHub, pedirHub } from './hub_js.mjs';
import { Programa, ate, iniciarXvfb, pastaTemporaria, portaLivre } from './programa.mjs';
import { servidorHttp } from './servidor_http.mjs';
import { arrastar, caixa, camera, clicarEm, dialogosX, digitar, grupo, seletorJanela as sel, tecla } from './janelas_comum.mjs';

// A terminal emulator that runs the console's command without a window.
const TERMINAL = '#!/bin/sh\nshift 3\nexec "$@" </dev/null\n';
const nota = { id: 'n-1', kind: 'note', text: '', color: '#ffe66d', x: 40, y: 40, w: 280, h: 220 };
const LAYOUT = { pages: [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [nota] }], active: 0, t: 1000 };

let x, hub, web, p, pasta, portaApp, marca, marcaOutro, dispositivo, tokenDoTablet;

const lerLayout = () => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8'));
const janelasSalvas = () => lerLayout().pages.flatMap((vp) => vp.windows);
const salva = (id) => janelasSalvas().find((w) => w.id === id);
const bootDoApp = () => ({ app: 'web', port: portaApp, start: { cmd: 'true' }, target: { kind: 'local' }, repo: null });
const janelaComBoot = (id, x0, app = 'web') => ({
  id, t: 'Web', u: `http://localhost:${portaApp}`, app, splash: true, boot: { ...bootDoApp(), app }, x: x0, y: 300, w: 400, h: 300,
});
const etapa = (wid) => `(document.querySelector(${JSON.stringify(sel(wid) + ' .sstage')}) || {}).textContent`;

// Every renderer process under the program.
function renderizadores(pid) {
  const filhos = new Map();
  for (const nome of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(nome)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${nome}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const cmd = fs.readFileSync(`/proc/${nome}/cmdline`, 'utf8');
      if (!filhos.has(ppid)) filhos.set(ppid, []);
      filhos.get(ppid).push({ pid: Number(nome), renderizador: cmd.includes('--type=renderer') });
    } catch {
      // ended meanwhile
    }
  }
  let n = 0;
  const fila = [pid];
  while (fila.length) {
    for (const f of filhos.get(fila.pop()) || []) {
      if (f.renderizador) n++;
      fila.push(f.pid);
    }
  }
  return n;
}

// A click on a viewport's dot in the top bar: the dot is drawn at a frame
// after the viewport arrives, so it is waited for by its name.
async function irPara(nome) {
  const i = await p.avaliar(`__e.estado.pages.findIndex((v) => v.name === ${JSON.stringify(nome)})`);
  const ponto = `#pages .pg:not(.pgadd):nth-child(${i + 1})`;
  await p.esperarQue(`document.querySelector(${JSON.stringify(ponto)})?.title === ${JSON.stringify(nome)}`);
  await clicarEm(p, ponto);
  await ate(async () => (await p.avaliar('__e.estado.pages[__e.estado.activeIdx].name')) === nome, 10000, nome);
}

async function iniciarPainel(opcoes = {}) {
  p = new Programa({
    display: x.display, layout: opcoes.layout, casa: opcoes.casa,
    env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: hub.token, TERMINAL: path.join(pasta, 'terminal') },
  });
  fs.mkdirSync(p.dados, { recursive: true });
  fs.writeFileSync(path.join(p.dados, 'apps.yml'), JSON.stringify({
    apps: {
      web: { name: 'Web', mode: 'http', port: portaApp, start: { cmd: `touch '${marca}'` } },
      outro: { name: 'Outro', mode: 'http', port: portaApp, start: { cmd: `touch '${marcaOutro}'` } },
    },
  }));
  await p.iniciar();
}

// At a start: waits for the question, the system's dialog (smaller than the
// panel, with the keyboard focus), and declines it.
async function recusarPerguntaDoInicio() {
  const { xdotool, visiveis } = dialogosX(x.display);
  await ate(() => p.log().some((r) => r.msg === 'boot: esperando permissao para ligar...'), 30000, 'a pergunta');
  await ate(() => {
    try {
      const foco = xdotool('getwindowfocus');
      if (!visiveis().includes(foco) || xdotool('getwindowname', foco) !== 'Lumeride') return false;
      return Number(/WIDTH=(\d+)/.exec(xdotool('getwindowgeometry', '--shell', foco))[1]) < 1000;
    } catch {
      return false;  // no window has the focus yet
    }
  }, 30000, 'o dialogo com o foco');
  xdotool('key', 'Escape');
}

// From now on the interface's questions are recorded and answered by `respostas`, in turn.
const responderPerguntas = (respostas) => p.avaliar(`(() => {
  window.__perguntas = [];
  const respostas = ${JSON.stringify(respostas)};
  window.confirm = (m) => { __perguntas.push(m); return Promise.resolve(respostas.shift() === true); };
  return true;
})()`);

before(async () => {
  x = await iniciarXvfb();
  pasta = pastaTemporaria('lumeride-aparelho-');
  fs.writeFileSync(path.join(pasta, 'terminal'), TERMINAL, { mode: 0o755 });
  marca = path.join(pasta, 'ligou');
  marcaOutro = path.join(pasta, 'ligou-outro');
  portaApp = await portaLivre();
  hub = await iniciarHub(path.join(pasta, 'hub'));
  web = await servidorHttp((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<title>${req.url.slice(1)}</title><body style="background:#08f">${req.url}</body>`);
  });
  // A device paired as the user pairs a phone.
  const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
  const par = await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'tablet', tipo: 'tablet' } });
  assert.equal(typeof par.data.token, 'string');
  tokenDoTablet = par.data.token;
  dispositivo = async (caminho, corpo, metodo = 'POST') => {
    const r = await pedirHub(hub.url, caminho, { metodo, corpo, token: par.data.token });
    assert.equal(r.code, 200, `${caminho}: ${JSON.stringify(r.data)}`);
    return r.data;
  };
  await iniciarPainel({ layout: LAYOUT });
  await p.fimDoBoot();
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__m', 'mundo/mundo.js');
  await p.importar('__c', 'carga/carga.js');
  await p.importar('__p', 'partida/partida.js');
  await ate(async () => (await hub.pedir('/layout')).data?.t > 1000, 30000, 'o layout do painel no hub');
});

after(async () => {
  await p?.encerrar();
  await hub?.parar();
  await web?.fechar();
  x?.parar();
  fs.rmSync(pasta, { recursive: true, force: true });
});

describe('o que outro aparelho manda', () => {
  test('a window whose app starts here waits for the yes, naming the device; declined, nothing runs, and that app is not asked about again', async () => {
    const PERGUNTA = 'Um aparelho remoto (diz ser "tablet") quer ligar "Web" neste computador. Ligar?';
    await responderPerguntas([true, false]);
    // Allowed: the app's command runs, and the window is this panel's own from then on.
    await dispositivo('/win-add', { dev: 'tablet', page: 'Casa', window: janelaComBoot('w-sim', 1000) });
    await ate(() => fs.existsSync(marca), 30000, 'o comando do app');
    await ate(() => salva('w-sim') && salva('w-sim').bootDe === undefined, 15000, 'a janela permitida salva');
    fs.rmSync(marca);

    // Declined: nothing runs; saved still waiting, so the next start asks again.
    await dispositivo('/win-add', { dev: 'tablet', page: 'Casa', window: janelaComBoot('w-nao', 500) });
    await p.esperarQue(`${etapa('w-nao')} === 'falhou - ligar "Web" foi recusado neste computador'`);
    await ate(() => salva('w-nao')?.bootDe === 'tablet', 15000, 'a janela salva');
    // Asked for again, under any name, in this run: no question, nothing runs.
    await dispositivo('/win-add', { dev: 'outro-nome', page: 'Casa', window: janelaComBoot('w-de-novo', 1500) });
    await p.esperarQue(`${etapa('w-de-novo')} === 'falhou - ligar "Web" foi recusado neste computador'`);
    // An app id the settings do not hold: nothing asked, nothing run, the window says so.
    await dispositivo('/win-add', { dev: 'tablet', page: 'Casa', window: janelaComBoot('w-nenhum', 2000, 'Web') });
    await p.esperarQue(`${etapa('w-nenhum')} === 'falhou - o app "Web" nao existe neste computador'`);
    assert.deepEqual(await p.avaliar('__perguntas'), [PERGUNTA, PERGUNTA]);
    assert.equal(fs.existsSync(marca), false);

    // Opened by the user here: no question.
    await p.avaliar('(__p.launchApp({ app: "web" }), true)');
    await ate(() => fs.existsSync(marca), 30000, 'o comando do app aberto aqui');
    assert.equal((await p.avaliar('__perguntas')).length, 2);
    fs.rmSync(marca);
    // Out of the way of what follows.
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS.slice()) if (g.tipo === 'site') g.fechar(true); return true; })()`);
  });

  test('40 windows at once: no more pages live than the budget, and a script icon is not kept', async () => {
    await p.avaliar('(__e.estado.MOSAIC.viewport = { maxLive: 6, maxLoading: 2, dwellMs: 100 }, true)');
    await camera(p, 0.5, [0, 0], [0, 0]);
    await p.esperarQue('__c.stats().live === 0');
    const antes = renderizadores(p.proc.pid);
    for (let i = 0; i < 40; i++) {
      const janela = { id: 'r-' + i, t: 'R' + i, u: `${web.url}/r${i}`, x: (i % 8) * 270, y: 300 + Math.floor(i / 8) * 170, w: 260, h: 160 };
      if (i === 0) {
        janela.tabs = [{ t: 'a', u: `${web.url}/a`, f: 'javascript:alert(1)' }, { t: 'b', u: `${web.url}/b`, f: `${web.url}/b.ico` }];
        janela.cur = 1;
      }
      await dispositivo('/win-add', { dev: 'tablet', page: 'Casa', window: janela });
    }
    await p.esperarQue('__e.estado.GROUPS.filter((g) => g.id.startsWith("r-")).length === 40');
    // The budget fills and stays full: every window is in view.
    await p.esperarQue('__c.stats().live === 6 && __c.stats().loading === 0', 60000);
    const criadas = renderizadores(p.proc.pid) - antes;
    assert.ok(criadas <= 6, `${criadas} renderer processes for 6 live pages`);
    assert.equal(await p.avaliar('__c.stats().live'), 6);

    // New tabs asked for by the device wait for the budget too.
    for (let i = 0; i < 10; i++) await dispositivo('/win-op', { dev: 'tablet', page: 'Casa', wid: 'r-0', op: 'newtab', u: `${web.url}/t${i}` });
    await p.esperarQue(`${grupo('r-0')}.tabs.length === 12`);
    await p.esperarQue('__c.stats().loading === 0', 30000);
    assert.ok(await p.avaliar('__c.stats().live') <= 6);
    // A closed page's process may take a moment to end.
    await ate(() => renderizadores(p.proc.pid) - antes <= 6, 15000, 'os processos das paginas fechadas');
    // None past the 64 tabs a window's record keeps: of 72, eight refused.
    for (let i = 10; i < 70; i++) await dispositivo('/win-op', { dev: 'tablet', page: 'Casa', wid: 'r-0', op: 'newtab', u: `${web.url}/t${i}` });
    const recusadas = () => p.log().filter((r) => r.msg === 'janela r-0: guia de outro aparelho recusada, ja tem 64').length;
    await ate(() => recusadas() === 8, 60000, () => `as guias recusadas: ${recusadas()}`);
    assert.equal(await p.avaliar(`${grupo('r-0')}.tabs.length`), 64);

    await ate(() => salva('r-39'), 15000, 'as janelas salvas');
    // The tab shown may have loaded and found its page's own icon meanwhile.
    const [a, b] = salva('r-0').tabs.map((t) => t.f);
    assert.equal(a, '');
    assert.ok(b.startsWith(web.url + '/'), b);
  });

  test('ink far beyond a hand\'s is cut, and the saved layout stays small', async () => {
    // About 6 MB: 100 strokes of 8,000 numbers.
    const ink = Array.from({ length: 100 }, () => ({ c: '#222222', w: 3, p: Array(8000).fill(1234.5) }));
    await dispositivo('/note', { dev: 'tablet', page: 'Casa', wid: 'n-1', ink });
    await ate(() => p.log().some((r) => typeof r.msg === 'string' && r.msg.startsWith('nota n-1: tinta de outro aparelho cortada')),
      15000, () => 'a tinta cortada ' + JSON.stringify(p.log().slice(-30)) + hub.saida().slice(-2000));
    await ate(() => (salva('n-1')?.ink || []).length > 0, 15000, 'a nota salva');
    const tamanho = fs.statSync(path.join(p.dados, 'layout.json')).size;
    assert.ok(tamanho < 4 * 1024 * 1024, `layout.json has ${tamanho} bytes`);
  });

  test('20 windows carrying 900 kB more each: past its share at the hub the device is refused, the saved layout stays small, and the note typed next reaches the hub', async () => {
    const extra = 'x'.repeat(900 * 1024);
    const codigos = [];
    for (let i = 0; i < 20; i++) {
      const r = await pedirHub(hub.url, '/win-add', { metodo: 'POST', token: tokenDoTablet, corpo: {
        dev: 'tablet', page: 'Casa', window: { id: 'g-' + i, t: 'G' + i, u: `${web.url}/g${i}`, x: 6000 + i * 300, y: 6000, w: 260, h: 160, extra },
      } });
      codigos.push(r.code);
    }
    // The device's share of the layout (2 MiB, the ink it sent before counted) holds one or two of them.
    const aceitas = codigos.indexOf(413);
    assert.ok(aceitas >= 1 && aceitas <= 2 && codigos.every((c, i) => c === (i < aceitas ? 200 : 413)), JSON.stringify(codigos));
    await p.esperarQue(`__e.estado.GROUPS.filter((g) => g.id.startsWith("g-")).length === ${aceitas}`, 30000);
    await ate(() => salva('g-0'), 15000, 'as janelas salvas');
    const tamanho = () => fs.statSync(path.join(p.dados, 'layout.json')).size;
    assert.ok(tamanho() < 1024 * 1024, `layout.json has ${tamanho()} bytes`);
    assert.deepEqual(Object.keys(salva('g-0')).sort(), ['cur', 'h', 'id', 'm', 's', 't', 'tabs', 'u', 'w', 'x', 'y']);

    await clicarEm(p, `${sel('n-1')} .notetxt`);
    await p.esperarQue('document.activeElement.className === "notetxt"');
    await digitar(p, 'depois');
    const doHub = async () => (await hub.pedir('/layout')).data.pages[0].windows.find((w) => w.id === 'n-1');
    await ate(async () => (await doHub())?.text.endsWith('depois'), 15000, 'a nota no layout do hub');
    assert.ok((await hub.pedir('/layout')).data.pages[0].windows.some((w) => w.id === 'g-0'));
    assert.ok(tamanho() < 1024 * 1024, `layout.json has ${tamanho()} bytes`);
  });

  test('30 notes at the text bound from another device into a viewport not shown: past its share it is refused, and the user\'s next edit reaches the hub', async () => {
    const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    const { data: { token } } = await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'celular', tipo: 'telefone' } });
    const celular = (caminho, corpo) => pedirHub(hub.url, caminho, { metodo: 'POST', corpo, token });
    assert.equal((await celular('/viewport', { dev: 'celular', op: 'criar', novo: 'Escondido' })).code, 200);
    await p.esperarQue('__e.estado.pages.some((v) => v.name === "Escondido")');
    const codigos = [];
    for (let i = 0; i < 30; i++) {
      const janela = { id: 'grande-' + i, kind: 'note', color: '#ffe66d', x: i * 300, y: 0, w: 280, h: 220, text: 'ç'.repeat(199000) };
      codigos.push((await celular('/win-add', { dev: 'celular', page: 'Escondido', window: janela })).code);
    }
    // 398 kB each: five fit in the device's share.
    assert.deepEqual(codigos, [...Array(5).fill(200), ...Array(25).fill(413)]);
    const recusa = await celular('/win-add', { dev: 'celular', page: 'Escondido', window: { id: 'mais', kind: 'note', text: 'x'.repeat(150000) } });
    assert.equal(recusa.code, 413);
    assert.match(recusa.data.err, /cota deste aparelho/);
    await ate(() => janelasSalvas().filter((w) => w.id.startsWith('grande-')).length === 5, 15000, 'as cinco notas salvas');

    await clicarEm(p, `${sel('n-1')} .notetxt`);
    await p.esperarQue('document.activeElement.className === "notetxt"');
    await digitar(p, ' e do usuario');
    const doHub = async () => (await hub.pedir('/layout')).data.pages.flatMap((v) => v.windows).find((w) => w.id === 'n-1');
    await ate(async () => (await doHub())?.text.endsWith(' e do usuario'), 15000, 'a nota do usuario no layout do hub');
    assert.ok(!p.log().some((r) => typeof r.msg === 'string' && r.msg.includes('grande demais para o hub')));
  });

  test('a device\'s own small fields on its window stay, in layout.json and in the hub\'s copy, also after the user\'s next change; one past the bound goes, said once in the log', async () => {
    const proprio = { cor: '#123456', grupo: ['a', 1, null], fixa: true };
    await dispositivo('/win-add', {
      dev: 'tablet', page: 'Casa',
      window: { id: 'p-1', t: 'P', u: `${web.url}/p1`, x: 9000, y: 6000, w: 260, h: 160, proprio, grande: 'y'.repeat(8 * 1024) },
    });
    const doHub = async () => (await hub.pedir('/layout')).data.pages.flatMap((v) => v.windows).find((w) => w.id === 'p-1');
    await ate(() => salva('p-1'), 15000, 'a janela salva');
    await ate(doHub, 15000, 'a janela no layout do hub');
    for (const w of [salva('p-1'), await doHub()]) {
      assert.deepEqual(w.proprio, proprio);
      assert.equal('grande' in w, false);
    }
    const avisos = () => p.log().filter((r) => /^sincronia: registro "p-1": 1 campo\(s\) .*"grande"$/.test(r.msg));
    assert.equal(avisos().length, 1);

    // The user types in a note: the save that follows keeps them too.
    const antes = lerLayout().t;
    await clicarEm(p, `${sel('n-1')} .notetxt`);
    await p.esperarQue('document.activeElement.className === "notetxt"');
    await digitar(p, '+');
    await ate(async () => lerLayout().t > antes && (await hub.pedir('/layout')).data.t >= lerLayout().t, 15000, 'o save seguinte');
    for (const w of [salva('p-1'), await doHub()]) assert.deepEqual([w.proprio, 'grande' in w], [proprio, false]);
    assert.equal(avisos().length, 1);
  });

  test('the browser module opened by the device: its pages wait for the budget; without an address, one box at a time', async () => {
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS.slice()) if (g.tipo === 'site') g.fechar(true); return true; })()`);
    await p.esperarQue('__c.stats().live === 0');
    await p.avaliar('(__e.estado.MOSAIC.viewport = { maxLive: 6, maxLoading: 2, dwellMs: 100 }, true)');
    await camera(p, 0.25, [0, 0], [0, 0]);
    for (let i = 0; i < 30; i++) await dispositivo('/app-open', { dev: 'tablet', page: 'Casa', app: 'browser', url: `${web.url}/m${i}` });
    const doModulo = `__e.estado.GROUPS.filter((g) => g.win.isConnected && g.win.dataset.u.startsWith(${JSON.stringify(web.url + '/m')}))`;
    await p.esperarQue(`${doModulo}.length === 30`, 30000);
    await p.esperarQue('__c.stats().live > 0 && __c.stats().loading === 0', 60000);
    assert.ok(await p.avaliar('__c.stats().live') <= 6);
    assert.ok(web.pedidos.filter((q) => /^\/m\d+$/.test(q.url)).length <= 6);

    // Without an address: one box, however many ask; a note sent after them shows they were all applied.
    for (let i = 0; i < 40; i++) await dispositivo('/app-open', { dev: 'tablet', page: 'Casa', app: 'browser' });
    await dispositivo('/note-add', { dev: 'tablet', page: 'Casa', wid: 'n-depois', x: 0, y: 0 });
    await p.esperarQue(`!!document.querySelector(${JSON.stringify(sel('n-depois'))})`, 30000);
    assert.equal(await p.avaliar('document.querySelectorAll(".iover").length'), 1);
    // The user's own request takes that box's place, and what the user types
    // there opens at once, the budget full.
    await p.avaliar(`(__p.launchApp({ app: 'browser' }), true)`);
    await p.esperarQue('document.activeElement.classList.contains("iinp") && document.querySelectorAll(".iover").length === 1');
    await digitar(p, `${web.url}/do-usuario`);
    await tecla(p, 'Enter');
    await ate(() => web.pedidos.some((q) => q.url === '/do-usuario'), 30000, 'a pagina pedida pelo usuario');
    assert.equal(await p.avaliar('document.querySelectorAll(".iover").length'), 0);
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS.slice()) if (g.tipo === 'site') g.fechar(true); return true; })()`);
  });

  test('the image viewer opened by the device eight times: one file dialog, which the user\'s own ask takes over', async () => {
    const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');
    const arquivo = path.join(p.casa, 'imagem.png');
    fs.writeFileSync(arquivo, PNG);
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);
    const dialogos = () => visiveis().filter((w) => {
      try {
        return xdotool('getwindowname', w) === 'Abrir imagem';
      } catch {
        return false; // closed meanwhile
      }
    });
    const visores = 'document.querySelectorAll(".imgwin").length';
    const n = await p.avaliar(visores);
    const antes = visiveis();
    for (let i = 0; i < 8; i++) await dispositivo('/app-open', { dev: 'tablet', page: 'Casa', app: 'imgview' });
    // A note sent after them shows they were all applied; a command after
    // that has passed through the backend behind their dialogs.
    await dispositivo('/note-add', { dev: 'tablet', page: 'Casa', wid: 'n-imagens', x: 0, y: 0 });
    await p.esperarQue(`!!document.querySelector(${JSON.stringify(sel('n-imagens'))})`, 30000);
    assert.equal(await novaJanela(antes), 'Abrir imagem');
    await p.chamar('hub_info');
    assert.equal(dialogos().length, 1);

    // The user asks for an image here: the same dialog answers the user, and
    // the device's asks get nothing.
    await p.importar('__h', 'lancador/host.js');
    await p.avaliar('(window.__minha = "pendente", __h.pickImage().then((v) => { window.__minha = v; }), true)');
    await p.chamar('hub_info');
    assert.equal(dialogos().length, 1);
    xdotool('type', '--delay', '20', arquivo);
    xdotool('key', 'Return');
    await p.esperarQue('typeof window.__minha === "string" && window.__minha.startsWith("data:image/")', 20000);
    await ate(() => dialogos().length === 0, 10000, 'o dialogo fechado');
    assert.equal(await p.avaliar(visores), n);

    // Closed, it opens again for the next ask; cancelled, nothing opens.
    const depois = visiveis();
    await dispositivo('/app-open', { dev: 'tablet', page: 'Casa', app: 'imgview' });
    assert.equal(await novaJanela(depois), 'Abrir imagem');
    xdotool('key', 'Escape');
    await ate(() => dialogos().length === 0, 10000, 'o dialogo cancelado');
    await dispositivo('/note-add', { dev: 'tablet', page: 'Casa', wid: 'n-imagens-2', x: 0, y: 0 });
    await p.esperarQue(`!!document.querySelector(${JSON.stringify(sel('n-imagens-2'))})`, 30000);
    assert.equal(await p.avaliar(visores), n);
  });

  test('a sentence naming another device as its target is asked about that device; refused, no command goes out; the name a device writes for itself picks nothing', async () => {
    // A second device, on the fleet; the test follows the hub's stream as the devices' agents do.
    const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    const sala = await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'pc-sala', tipo: 'pc' } });
    assert.equal(sala.data.id, 'pc-sala');
    const fluxo = await ouvirHub(hub.url, sala.data.token);
    const comandos = () => fluxo.eventos.filter((e) => e.t === 'cmd');
    const respostas = (dev) => fluxo.eventos.filter((e) => e.t === 'voice-res' && e.dev === dev).map((e) => e.text);
    const pergunta = (frase) => `O aparelho "tablet" quer controlar as janelas deste computador por voz:\n\n"${frase}"\n\n` +
      'Permitir até fechar o painel?';
    const outro = (frase) => `O aparelho "tablet" quer comandar o aparelho "pc-sala" por voz, através deste computador:\n\n"${frase}"\n\n` +
      'Permitir até fechar o painel?';
    try {
      await responderPerguntas([true, false]);
      // Its own sentence, for itself as the hub knows it: one question, then its worker gets the command.
      await dispositivo('/voice', { dev: 'tablet', text: 'recarregar' });
      const cmd = await ate(() => comandos()[0], 20000, 'o comando ao tablet');
      assert.deepEqual([cmd.id, cmd.cmd.do], ['tablet', 'eval']);
      await hub.pedir('/result/' + cmd.cid, { metodo: 'POST', corpo: { out: 'recarregou' } });
      await ate(() => respostas('tablet').length === 2, 20000, () => 'as respostas ' + JSON.stringify(fluxo.eventos));
      assert.deepEqual(respostas('tablet'), ['agindo em tablet...', 'recarregou']);
      assert.deepEqual(await p.avaliar('__perguntas'), [pergunta('recarregar')]);

      // The same device calling itself "pc-sala", with pc-sala as the target: asked about pc-sala, refused.
      await dispositivo('/voice', { dev: 'pc-sala', alvo: 'pc-sala', text: 'voltar' });
      await ate(() => respostas('pc-sala').length === 1, 20000, () => 'a recusa ' + JSON.stringify(fluxo.eventos));
      assert.deepEqual(respostas('pc-sala'), ['recusado no computador']);
      assert.deepEqual(await p.avaliar('__perguntas'), [pergunta('recarregar'), outro('voltar')]);
      // Again without a target, pc-sala on the fleet by the name it writes: the hub says the tablet spoke, so
      // its sentence is carried out where it came from, as its own, without a new question; pc-sala gets nothing.
      await dispositivo('/voice', { dev: 'pc-sala', text: 'recarregar' });
      const segundo = await ate(() => comandos()[1], 20000, () => 'o comando ' + JSON.stringify(fluxo.eventos));
      assert.deepEqual([segundo.id, segundo.cmd.do], ['tablet', 'eval']);
      await hub.pedir('/result/' + segundo.cid, { metodo: 'POST', corpo: { out: 'recarregou' } });
      await ate(() => respostas('pc-sala').length === 3, 20000, () => 'as respostas ' + JSON.stringify(fluxo.eventos));
      assert.deepEqual(respostas('pc-sala'), ['recusado no computador', 'agindo em tablet...', 'recarregou']);
      assert.equal((await p.avaliar('__perguntas')).length, 2);
      assert.deepEqual(comandos().map((c) => c.id), ['tablet', 'tablet']);
    } finally {
      fluxo.fechar();
    }
  });

  test('ink and window operations from the device every 150 ms: the user\'s drag is saved, and a window the user brings ' +
    'into view loads, each in its usual time', async () => {
    await dispositivo('/viewport', { dev: 'tablet', op: 'criar', novo: 'Fluxo' });
    await ate(async () => (await p.avaliar('__e.estado.pages.map((v) => v.name)')).includes('Fluxo'), 10000, 'o viewport novo');
    await irPara('Fluxo');
    await camera(p, 1, [0, 0], [0, 0]);
    await dispositivo('/note-add', { dev: 'tablet', page: 'Fluxo', wid: 'n-fluxo', x: 40, y: 40 });
    for (const [id, x0] of [['w-ops', 400], ['w-longe', 9000]]) {
      await dispositivo('/win-add', { dev: 'tablet', page: 'Fluxo', window: { id, t: id, u: `${web.url}/${id}`, x: x0, y: 40, w: 300, h: 200 } });
    }
    await p.esperarQue(`!!${grupo('n-fluxo')} && !!${grupo('w-ops')} && !!${grupo('w-longe')}`);
    const montada = (wid) => `!!__c.curTab(${grupo(wid)}).wv`;
    assert.equal(await p.avaliar(montada('w-longe')), false);

    // The device's stream, until the test ends: each kind every 150 ms.
    let parar = false;
    let enviados = 0;
    const fluxo = (async () => {
      for (let k = 0; !parar; k++) {
        await dispositivo('/note', { dev: 'tablet', page: 'Fluxo', wid: 'n-fluxo', ink: [{ c: '#000', w: 2, p: [[0, 0], [k % 50, 10]] }] });
        await dispositivo('/win-op', { dev: 'tablet', page: 'Fluxo', wid: 'w-ops', op: 'tab', i: 0 });
        enviados++;
        await new Promise((r) => setTimeout(r, 150));
      }
    })();
    try {
      await ate(() => enviados >= 3, 10000, 'o fluxo do aparelho');
      const barra = await caixa(p, `${sel('n-fluxo')} .btitle`);
      await arrastar(p, [barra.cx, barra.cy], [barra.cx + 100, barra.cy + 150]);
      const solta = performance.now();
      const [bx, by] = await p.avaliar(`[${grupo('n-fluxo')}.bx, ${grupo('n-fluxo')}.by]`);
      assert.notEqual(bx, 40);
      // Saved 300 ms after the release; held back, it would wait for the stream's end.
      await ate(() => salva('n-fluxo')?.x === bx && salva('n-fluxo')?.y === by, 15000,
        () => 'salva: ' + JSON.stringify(salva('n-fluxo')));
      const salvaEm = performance.now() - solta;
      assert.ok(salvaEm < 3000, `saved ${Math.round(salvaEm)} ms after the release`);

      // The user brings the far window into view: its page loads after the budget's dwell.
      await camera(p, 1, [9000, 40], [100, 100]);
      const vista = performance.now();
      await p.esperarQue(montada('w-longe'), 15000);
      const carregouEm = performance.now() - vista;
      assert.ok(carregouEm < 3000, `loaded ${Math.round(carregouEm)} ms after coming into view`);
    } finally {
      parar = true;
      await fluxo;
    }
    await irPara('Casa');
  });

  test('events lost while the hub started again: its newer layout brings the windows missing here and its notes\' texts', async () => {
    await p.avaliar('(document.activeElement.blur(), true)');
    const atual = (await hub.pedir('/layout')).data;
    const casa = atual.pages.find((v) => v.name === 'Casa');
    const windows = casa.windows.map((w) => (w.id === 'n-1' ? { ...w, text: 'relido do hub' } : w))
      .concat([{ id: 'n-relida', kind: 'note', text: 'nova do hub', x: 400, y: 40, w: 280, h: 220 }]);
    // Stored without an event: only reading the hub again finds it.
    await dispositivo('/layout', { dev: 'tablet', pages: [{ ...casa, windows }], active: 0, t: Date.now() + 1000 });
    const porta = Number(new URL(hub.url).port);
    await hub.parar();
    hub = await iniciarHub(path.join(pasta, 'hub'), porta);
    const texto = (wid) => `document.querySelector(${JSON.stringify(sel(wid) + ' .notetxt')})?.value`;
    await p.esperarQue(`${texto('n-relida')} === 'nova do hub'`, 30000);
    await p.esperarQue(`${texto('n-1')} === 'relido do hub'`);
    assert.ok(p.log().some((r) => String(r.msg).startsWith('sincronia: layout do hub relido')));
  });

  test('a newer layout on the hub holding such a window asks at the next start; declined, nothing runs', async () => {
    const casa = p.casa;
    await p.sair();
    await p.terminar();
    const atual = (await hub.pedir('/layout')).data;
    // (with a member of the tablet's own, and one past the bound)
    const wHub = Object.assign(janelaComBoot('w-hub', 40), { x: 400, y: 40, doTablet: { v: 1 }, grande: 'g'.repeat(8 * 1024) });
    const pages = [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [nota, wHub] }];
    await dispositivo('/layout', { dev: 'tablet', pages, active: 0, t: atual.t + 1 });

    await iniciarPainel({ casa });
    await recusarPerguntaDoInicio();
    await p.esperarQue(`${etapa('w-hub')} === 'falhou - ligar "Web" foi recusado neste computador'`);
    assert.equal(fs.existsSync(marca), false);
    await ate(() => salva('w-hub')?.doTablet, 15000, 'a janela do hub salva');
    assert.deepEqual([salva('w-hub').doTablet, 'grande' in salva('w-hub')], [{ v: 1 }, false]);
    // (with it, windows of the earlier tests the hub kept, that the tablet's save lacked)
    assert.ok(p.log().some((r) => /^boot: \d+ janela\(s\) do hub pedem licenca para ligar apps$/.test(r.msg)));
  });

  test('100 windows from 100 names for one app: one question, also at the next start', async () => {
    // After a restart, the page is a new one.
    await p.importar('__e', 'nucleo/estado.js');
    // The questions are held until the test answers, to see how many are shown at once.
    await p.avaliar(`(() => {
      window.__perguntas = [];
      window.__abertas = 0;
      window.__maxAbertas = 0;
      window.confirm = (m) => { __perguntas.push(m); __maxAbertas = Math.max(__maxAbertas, ++__abertas);
        return new Promise((r) => { window.__responder = (v) => { __abertas--; r(v); }; }); };
      return true;
    })()`);
    for (let i = 0; i < 100; i++) {
      await dispositivo('/win-add', { dev: 'nome-' + i, page: 'Casa', window: janelaComBoot('b-' + i, 3000 + i * 10, 'outro') });
    }
    const todas = (texto) => `(() => { const e = Array.from(document.querySelectorAll('.win[data-wid^="b-"] .sstage'));
      return e.length === 100 && e.every((s) => s.textContent === ${JSON.stringify(texto)}); })()`;
    await p.esperarQue(todas('esperando permissao para ligar...'), 30000);
    assert.deepEqual(await p.avaliar('[__perguntas, __maxAbertas]'),
      [['Um aparelho remoto (diz ser "nome-0") quer ligar "Outro" neste computador. Ligar?'], 1]);
    await p.avaliar('(__responder(false), true)');
    const recusadas = todas('falhou - ligar "Outro" foi recusado neste computador');
    await p.esperarQue(recusadas, 30000);
    assert.equal(await p.avaliar('__perguntas.length'), 1);
    // Only these wait for a yes at the next start: the others go.
    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS.slice()) if (!g.id.startsWith('b-') && g.tipo === 'site') g.fechar(true); return true; })()`);
    await ate(() => janelasSalvas().filter((w) => w.bootDe).map((w) => w.id.slice(0, 2)).join() === Array(100).fill('b-').join(),
      15000, 'as janelas salvas');

    // At the next start: one question for the app, whose answer every window takes.
    const casa = p.casa;
    await p.sair();
    await p.terminar();
    await iniciarPainel({ casa });
    await recusarPerguntaDoInicio();
    await p.esperarQue(recusadas, 30000);
    assert.equal(fs.existsSync(marcaOutro), false);
  });
});

describe('o que nenhum registro pode fazer', () => {
  // Up, answering, and without the engine's complaint of a page too large to draw.
  const vivo = async () => {
    assert.deepEqual([p.proc.exitCode, p.proc.signalCode], [null, null]);
    assert.equal((await p.chamar('hub_info')).ok, true);
    assert.ok(!p.saida.includes('Framebuffer incomplete'), p.saida.slice(-2000));
  };
  const carregada = (wid) => `(() => { const g = ${grupo(wid)}; const t = g && __c.curTab(g); return !!t && !!t.wv && !t.loading; })()`;
  const largura = (wid) => p.avaliar(`parseFloat(document.querySelector(${JSON.stringify(sel(wid))}).style.width)`);
  const modulos = async () => {
    for (const [nome, m] of [['__e', 'nucleo/estado.js'], ['__c', 'carga/carga.js'], ['__f', 'janelas/fabrica.js'], ['__m', 'mundo/mundo.js']]) {
      await p.importar(nome, m);
    }
  };
  const ativo = () => p.avaliar('__e.estado.pages[__e.estado.activeIdx].name');

  test('a device\'s move that says "local" moves nothing; a note sent far out by another panel\'s stands at the world\'s edge, ' +
    'where its marker leads and a drag brings it back', async () => {
    await modulos();
    await camera(p, 1, [0, 0], [0, 0]);
    const antes = await p.avaliar(`[${grupo('n-1')}.bx, ${grupo('n-1')}.by]`);
    // The device's own name for itself does not make it a panel: an outline only.
    await dispositivo('/delta', { dev: 'local', page: 'Casa', wid: 'n-1', x: 1e300, y: -1e300 });
    await p.esperarQue('!!document.querySelector("#world > .ghost")', 10000);
    assert.deepEqual(await p.avaliar(`[${grupo('n-1')}.bx, ${grupo('n-1')}.by]`), antes);
    // Another panel on the hub's own token.
    await hub.pedir('/delta', { metodo: 'POST', corpo: { dev: 'local', origem: 'outro-painel', page: 'Casa', wid: 'n-1', x: 1e300, y: -1e300 } });
    await p.esperarQue(`${grupo('n-1')}.bx === 1e6 && ${grupo('n-1')}.by === -1e6`);
    // Its marker is drawn at a frame.
    const achar = `Array.from(document.querySelectorAll('#dots .mdot')).find((d) => d.__janela && d.__janela.id === 'n-1')`;
    await p.esperarQue(`!!${achar}`, 10000);
    await p.avaliar(`(${achar}).id = 'marca-n-1'; true`);
    await clicarEm(p, '#marca-n-1');
    await p.esperarQue(`${grupo('n-1')}.visible === true`);
    const barra = await caixa(p, `${sel('n-1')} .btitle`);
    await arrastar(p, [barra.cx, barra.cy], [barra.cx - 200, barra.cy + 100]);
    await p.esperarQue(`${grupo('n-1')}.bx === 1e6 - 200 && ${grupo('n-1')}.by === -1e6 + 100`);
    await ate(() => salva('n-1')?.x === 1e6 - 200 && salva('n-1')?.y === -1e6 + 100, 10000, () => 'salva: ' + JSON.stringify(salva('n-1')));
  });

  test('a device the tablet paired itself, naming itself a panel, is a device: its move draws an outline and moves nothing, ' +
    'and its whole layout past the tablet\'s share is refused and reaches no panel', async () => {
    await modulos();
    const { code } = await dispositivo('/pair-code', {});
    const par = await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'filho', tipo: 'painel-linux' } });
    const filho = (caminho, corpo) => pedirHub(hub.url, caminho, { metodo: 'POST', corpo, token: par.data.token });
    const onde = `[${grupo('n-1')}.bx, ${grupo('n-1')}.by, ${grupo('n-1')}.bw]`;
    const antes = await p.avaliar(onde);
    assert.equal((await filho('/delta', { dev: 'filho-painel', page: 'Casa', wid: 'n-1', x: antes[0] + 700, y: antes[1] + 500, w: 3000 })).code, 200);
    await p.esperarQue('[...document.querySelectorAll("#world > .ghost")].some((g) => g.textContent === "▲ filho-painel")', 10000);
    assert.deepEqual(await p.avaliar(onde), antes);
    // 27 notes at the text bound in a viewport of its own, with the user's.
    const notas = Array.from({ length: 27 }, (_, i) => ({ id: 'deles-' + i, kind: 'note', x: i * 300, y: 0, w: 280, h: 220, text: 'ç'.repeat(200000) }));
    const salvo = await filho('/layout', { dev: 'filho-painel', pages: [...lerLayout().pages, { name: 'Deles', windows: notas }], active: 0, t: Date.now() });
    assert.equal(salvo.code, 413);
    assert.match(salvo.data.err, /cota deste aparelho/);
    // What comes after it shows; what it held never did.
    assert.equal((await filho('/viewport', { dev: 'filho-painel', op: 'criar', novo: 'Depois' })).code, 200);
    await p.esperarQue('__e.estado.pages.some((v) => v.name === "Depois")', 10000);
    assert.equal(await p.avaliar('__e.estado.pages.some((v) => v.name === "Deles") || __e.estado.GROUPS.some((g) => g.id.startsWith("deles-"))'), false);
    assert.equal((await hub.pedir('/layout')).data.pages.some((v) => v.name === 'Deles'), false);
  });

  test('windows far larger than any screen, from the device, another panel\'s "/delta", and the hub\'s copy: ' +
    'the program stays up and starts again on them', async () => {
    // A viewport of their own, made by the device.
    await dispositivo('/viewport', { dev: 'tablet', op: 'criar', novo: 'Grande' });
    await ate(async () => (await p.avaliar('__e.estado.pages.map((v) => v.name)')).includes('Grande'), 10000, 'o viewport novo');
    await irPara('Grande');
    await camera(p, 1, [0, 0], [0, 0]);
    // A page live here, made 100,000 px wide by another panel's move.
    await p.avaliar(`(() => { const g = __f.makeWin({ id: 'w-viva', t: 'Viva', u: '${web.url}/viva', x: 40, y: 300, w: 400, h: 300 });
      __m.applyCam(); g.raise(); return true; })()`);
    await p.esperarQue(carregada('w-viva'), 30000);
    await hub.pedir('/delta', { metodo: 'POST', corpo: { dev: 'local', origem: 'outro-painel', page: 'Grande', wid: 'w-viva', x: 40, y: 300, w: 100000 } });
    await ate(async () => (await largura('w-viva')) === 20000, 10000, 'a janela viva larga');
    // The device's windows of 100,000 px and of 1e7 px, in view: their pages load when the budget lets them.
    for (const [id, w] of [['w-larga', 100000], ['w-imensa', 1e7]]) {
      await dispositivo('/win-add', { dev: 'tablet', page: 'Grande', window: { id, t: id, u: `${web.url}/${id}`, x: 20, y: 20, w, h: 600 } });
      await p.esperarQue(carregada(id), 30000);
      assert.equal(await largura(id), 20000);
    }
    await vivo();

    // The hub's copy gets one more, newer than what this panel saved: adopted at the next start.
    await ate(() => lerLayout().pages.find((v) => v.name === 'Grande')?.windows.length === 3, 10000, 'as tres salvas');
    const atual = (await hub.pedir('/layout')).data;
    atual.pages.find((v) => v.name === 'Grande').windows
      .push({ id: 'w-do-hub', t: 'Do hub', u: `${web.url}/do-hub`, x: 700, y: 20, w: 1e7, h: 600 });
    await dispositivo('/layout', { ...atual, dev: 'tablet', t: Date.now() + 1000 });
    const pastaCasa = p.casa;
    await p.sair();
    await p.terminar();
    await iniciarPainel({ casa: pastaCasa });
    await p.fimDoBoot();
    await modulos();
    assert.equal(await ativo(), 'Grande');
    await camera(p, 1, [0, 0], [0, 0]);
    for (const id of ['w-viva', 'w-larga', 'w-imensa', 'w-do-hub']) await p.esperarQue(carregada(id), 30000);
    assert.equal(await largura('w-do-hub'), 20000);
    await vivo();
    // What the file keeps is within the world.
    for (const w of janelasSalvas()) {
      for (const k of ['x', 'y']) assert.ok(Math.abs(w[k]) <= 1e6, `${w.id}.${k} = ${w[k]}`);
      for (const k of ['w', 'h']) assert.ok(w[k] === undefined || w[k] <= 20000, `${w.id}.${k} = ${w[k]}`);
    }
  });
});
