// Spoken sentences from other devices in the real program under Xvfb: the
// hub of the tests pushes "voice" events and records the answers the panel
// posts back to "/voice-res"; the person at the computer answers the
// system's question with the keyboard; sentences act on real pages of a web
// server of the tests, on another device's worker (the hub of the tests
// plays its part) or, as an agent, on what a brain of the tests decides.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import {
  ACEITA, anotarAvisos, ate, camera, dialogosX, digitar, encerrar, grupo, hubGravador, programaComLayout, registros,
  seletorJanela as sel, tecla,
} from './janelas_comum.mjs';
import { responderJson, servidorHttp } from './servidor_http.mjs';

let x, hub, web, brain, p, dialogos, principais;

// The pages: a start page with a link, buttons (one whose text reads like
// script), a search field and room to scroll; every click and input is
// written down on the body, so anything else that ran would show there.
const INICIO = `<title>Início</title></head>
<body style="margin:0;height:4000px" data-feito="">
<a id="ir" href="/destino">Ir ao destino</a>
<button id="um" onclick="feito('um')">Botão Um</button>
<button id="aspas" onclick="feito('aspas')">Aviso "); document.title = 'invadido'; (" fim</button>
<input id="busca" placeholder="Buscar" oninput="feito('digitou')">
<script>function feito(x) { document.body.dataset.feito += x + ';'; }</script>
</body></html>`;
const DESTINO = '<title>Destino</title></head><body>destino</body></html>';

function servidorDePaginas() {
  return servidorHttp((req, res) => {
    const pagina = { '/inicio': INICIO, '/destino': DESTINO }[new URL(req.url, 'http://x').pathname];
    if (!pagina) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><html><head><meta charset="utf-8">' + pagina);
  });
}

// The brain: records each request and answers with `brain.decidir(body)`.
async function brainDeTeste() {
  const b = {
    pedidos: [],
    decidir: () => ({}),
    corpos() { return this.pedidos.map((q) => q.corpo); },
  };
  b.servidor = await servidorHttp((req, res, corpo) => {
    if (req.method !== 'POST' || req.url !== '/api/agent/act') return responderJson(res, 404, { err: 'nao ha' });
    const c = JSON.parse(corpo);
    b.pedidos.push({ corpo: c, auth: req.headers.authorization });
    responderJson(res, 200, b.decidir(c));
  });
  return b;
}

const LAYOUT = (paginas) => ({
  pages: [{
    name: 'Casa', cam: { x: 640, y: 382 },
    windows: [
      { id: 'n-1', kind: 'note', text: 'lista:  ', color: '#ffe66d', x: 720, y: 40, w: 280, h: 200 },
      { id: 'w-mod', module: 'painel', x: 720, y: 280, w: 300, h: 160 },
      { id: 'w-abas', app: 'abas', t: 'Abas', u: paginas + '/destino?worker=pc-sala', x: 3000, y: 3000, w: 400, h: 300 },
      { id: 'w-site', t: 'Início', u: paginas + '/inicio', x: 20, y: 40, w: 660, h: 430 },
    ],
  }],
  active: 0,
  t: 1000,
});

before(async () => {
  x = await iniciarXvfb();
  hub = await hubGravador();
  web = await servidorDePaginas();
  brain = await brainDeTeste();
  p = await programaComLayout(x.display, LAYOUT(web.url), hub, {
    arquivos: { 'apps.yml': { brain: { url: ' ' + brain.servidor.url + '///', token: 'tok-brain' } } },
  });
  await p.importar('__c', 'carga/carga.js');
  await p.importar('__v', 'servicos/voz.js');
  await camera(p, 1, [0, 0], [0, 0]);
  // The questions put to the user, as asked.
  await p.avaliar(`(() => { const pergunta = window.confirm; window.__perguntas = [];
    window.confirm = (m) => { __perguntas.push(m); return pergunta(m); }; return true; })()`);
  await ate(() => hub.servidor.conectados() > 0, 30000, 'o fluxo de eventos do hub');
  // The transient messages, as shown.
  await anotarAvisos(p);
  await ate(async () => (await naPagina('w-site', 'document.title').catch(() => '')) === 'Início', 30000, 'a pagina inicial');
  dialogos = dialogosX(x.display);
  principais = dialogos.visiveis();
});
after(async () => {
  await encerrar({ p, hub, web, x });
  await brain?.servidor.fechar();
});

// ---------------------------------------------------------------- helpers

const falar = (ev) => hub.servidor.anunciar('data: ' + JSON.stringify({ t: 'voice', ...ev }) + '\n\n');
const perguntas = () => p.avaliar('__perguntas');

// Script in the page of a window, through its page element.
const naPagina = (wid, js) => p.avaliar(`__c.curTab(${grupo(wid)}).wv.executeJavaScript(${JSON.stringify(js)})`);
const titulo = (wid = 'w-site') => naPagina(wid, 'document.title');
const esperarTitulo = (t, wid = 'w-site') => ate(async () => (await titulo(wid).catch(() => '')) === t, 20000, 'o titulo ' + t);
const feito = () => naPagina('w-site', 'document.body.dataset.feito');

// The answers a device has got so far.
const respostas = (dev) => hub.corpos('/voice-res').filter((c) => c.dev === dev).map((c) => c.text);
// Speaks and waits until `n` more answers came for the device; they are returned.
async function dizer(ev, n = 1) {
  const antes = respostas(ev.dev).length;
  falar(ev);
  await ate(() => respostas(ev.dev).length >= antes + n, 30000, () => `${n} resposta(s) a ${JSON.stringify(ev)}: ` +
    JSON.stringify(respostas(ev.dev).slice(antes)));
  return respostas(ev.dev).slice(antes);
}
// Waits until the answers since `desde` hold `texto`.
const esperarResposta = (dev, desde, texto, limite = 30000) => ate(() => respostas(dev).slice(desde).includes(texto), limite,
  () => `"${texto}" em ${JSON.stringify(respostas(dev).slice(desde))}`);

// Answers the next system dialog, once `acao` has run: Return says yes,
// Escape no. A dialog is a window other than the program's own with the
// focus; it is gone before this returns, so the next one is a new one.
async function responderDialogo(tecla, acao) {
  await acao();
  const focada = () => {
    try {
      return dialogos.xdotool('getwindowfocus');
    } catch (e) {
      return null;
    }
  };
  const janela = await ate(() => {
    const f = focada();
    return f && !principais.includes(f) && dialogos.visiveis().includes(f) && f;
  }, 30000, 'o dialogo com o foco');
  assert.equal(dialogos.xdotool('getwindowname', janela), 'Lumeride');
  dialogos.xdotool('key', tecla);
  await ate(() => !dialogos.visiveis().includes(janela), 20000, 'o dialogo fechado');
}

// The interface's own one-line prompt: its text, then typed and sent.
async function responderPrompt(texto) {
  await p.esperarQue('document.activeElement?.className === "iinp"', 20000);
  const pedido = await p.avaliar('document.activeElement.placeholder');
  await digitar(p, texto);
  await tecla(p, 'Enter');
  await p.esperarQue('!document.querySelector(".iover")');
  return pedido;
}

const PERGUNTA = (nome, frase) => `O aparelho "${nome}" quer controlar as janelas deste computador por voz:\n\n"${frase}"\n\n` +
  'Permitir até fechar o painel?';
const ALVO = (nome, worker, frase) => `O aparelho "${nome}" quer comandar o aparelho "${worker}" por voz, através deste ` +
  `computador:\n\n"${frase}"\n\nPermitir até fechar o painel?`;
const CELULAR = { dev: 'celular', de: 'a1', deNome: 'Celular da Ana' };

// ---------------------------------------------------------------- permission

describe('who may speak', () => {
  test('one question for two sentences while it is open; allowed, both are carried out and no later one is asked', async () => {
    const antes = respostas('celular').length;
    const voz = registros(p, 'voz').length;
    await responderDialogo('Return', async () => {
      falar({ ...CELULAR, text: '  rolar para baixo ', wid: 'w-site' });
      await ate(() => perguntas().then((q) => q.length === 1), 20000, 'a pergunta');
      falar({ ...CELULAR, text: 'rolar para baixo', wid: 'w-site' });
      await ate(() => registros(p, 'voz', 0).length >= voz + 2, 20000, 'a segunda frase');
    });
    await ate(() => respostas('celular').length >= antes + 2, 20000, 'as duas respostas');
    assert.deepEqual(respostas('celular').slice(antes), ['rolou', 'rolou']);
    await ate(async () => (await naPagina('w-site', 'scrollY')) === 1200, 10000, 'a pagina rolada duas vezes');
    assert.deepEqual(await perguntas(), [PERGUNTA('Celular da Ana', 'rolar para baixo')]);
    assert.deepEqual(registros(p, 'voz-permissao').map((r) => [r.de, r.ok]), [['a1', true]]);
    assert.deepEqual(registros(p, 'voz').slice(-2).map((r) => [r.dev, r.de, r.texto]),
      [['celular', 'a1', 'rolar para baixo'], ['celular', 'a1', 'rolar para baixo']]);

    assert.deepEqual(await dizer({ ...CELULAR, text: 'rolar para cima', wid: 'w-site' }), ['rolou']);
    await ate(async () => (await naPagina('w-site', 'scrollY')) === 600, 10000, 'a pagina rolada para cima');
    assert.equal((await perguntas()).length, 1);
  });

  test('a refusal is answered "recusado no computador" and remembered; a claim of being pre-approved is still asked', async () => {
    const ruim = { dev: 'relogio', de: 'r9', deNome: 'Relógio' };
    const n = (await perguntas()).length;
    await responderDialogo('Escape', () => falar({ ...ruim, text: 'rolar para baixo', wid: 'w-site' }));
    await ate(() => respostas('relogio').length === 1, 20000, 'a recusa');
    // The device's own claims change nothing: no question, refused again.
    assert.deepEqual(await dizer({ ...ruim, text: 'rolar para baixo', operador: true, wid: 'w-site' }), ['recusado no computador']);
    assert.deepEqual(respostas('relogio'), ['recusado no computador', 'recusado no computador']);
    assert.equal((await perguntas()).length, n + 1);

    // A new device that says it was typed here, or approved, is asked all the same.
    const esperto = { dev: 'tablet', de: 't7', deNome: 'Tablet', operador: true, ok: true, permitido: true };
    await responderDialogo('Escape', () => falar({ ...esperto, text: 'clique em Botão Um', wid: 'w-site' }));
    await ate(() => respostas('tablet').length === 1, 20000, 'a recusa do tablet');
    assert.deepEqual(respostas('tablet'), ['recusado no computador']);
    assert.deepEqual((await perguntas()).slice(n), [PERGUNTA('Relógio', 'rolar para baixo'), PERGUNTA('Tablet', 'clique em Botão Um')]);
    assert.equal(await feito(), '');
    assert.equal(await naPagina('w-site', 'scrollY'), 600);
  });

  test('a device without an identity is asked every time; a sentence typed here after "nao entendi" is not asked about', async () => {
    const anonimo = { dev: 'sem-nome' };
    const n = (await perguntas()).length;
    // No brain: the person at the computer says what the sentence means.
    const brainAntes = await p.avaliar('JSON.stringify(__e.estado.MOSAIC.brain)');
    await p.avaliar('(__e.estado.MOSAIC.brain = null, true)');
    try {
      await responderDialogo('Return', () => falar({ ...anonimo, text: 'faça mágica', wid: 'w-site' }));
      await ate(() => respostas('sem-nome').length === 1, 20000, 'o nao entendi');
      assert.deepEqual(respostas('sem-nome'), ['nao entendi: "faça mágica" — perguntando ao operador']);
      assert.equal(await responderPrompt('rolar para cima'), 'voz de sem-nome: "faça mágica" — executar o que?');
      await ate(() => respostas('sem-nome').length === 2, 20000, 'a frase digitada');
      assert.deepEqual(respostas('sem-nome')[1], 'rolou');
    } finally {
      await p.avaliar(`(__e.estado.MOSAIC.brain = JSON.parse(${JSON.stringify(brainAntes)}), true)`);
    }
    assert.deepEqual((await perguntas()).slice(n), [PERGUNTA('aparelho sem pareamento', 'faça mágica')]);

    // Allowed once, asked again: refused this time.
    await responderDialogo('Escape', () => falar({ ...anonimo, text: 'rolar para baixo', wid: 'w-site' }));
    await ate(() => respostas('sem-nome').length === 3, 20000, 'a recusa');
    assert.equal(respostas('sem-nome')[2], 'recusado no computador');
    assert.equal((await perguntas()).length, n + 2);
    assert.deepEqual(registros(p, 'voz-permissao').slice(-2).map((r) => [r.de, r.ok]), [['sem-token', true], ['sem-token', false]]);
    await ate(async () => (await naPagina('w-site', 'scrollY')) === 0, 10000, 'a pagina no topo');
  });
});

// ---------------------------------------------------------------- the grammar

describe('the grammar on this panel', () => {
  test('open, back, forward, reload, scroll and click by text on a real page', async () => {
    const destino = web.url + '/destino';
    const cargas = (caminho) => web.pedidos.filter((q) => q.url === caminho).length;
    const CASOS = [
      // the sentence, the answer, then the page's title
      [`abra o site ${destino}.`, 'abrindo: ' + destino, 'Destino'],
      ['voltar', 'voltando', 'Início'],
      ['Avança', 'avançando', 'Destino'],
      ['volta', 'voltando', 'Início'],
      ['clique em ir ao DESTINO!', 'cliquei: Ir ao destino', 'Destino'],
      ['para trás', 'voltando', 'Início'],
    ];
    for (const [text, resposta, t] of CASOS) {
      assert.deepEqual(await dizer({ ...CELULAR, text, wid: 'w-site' }), [resposta], text);
      await esperarTitulo(t);
    }
    const recargas = cargas('/inicio');
    // A mark in the document before the reload: gone once the new one stands,
    // whose title is the one the page already had.
    await naPagina('w-site', 'window.__antesDeRecarregar = true');
    assert.deepEqual(await dizer({ ...CELULAR, text: 'recarregue', wid: 'w-site' }), ['recarregando']);
    await ate(() => cargas('/inicio') > recargas, 20000, 'a pagina pedida de novo');
    await ate(async () => (await naPagina('w-site', 'window.__antesDeRecarregar !== true && document.readyState === "complete"')
      .catch(() => false)) === true, 20000, 'a pagina carregada de novo');
    await esperarTitulo('Início');

    for (const [text, y] of [['role pra baixo', 600], ['rolar para cima', 0]]) {
      assert.deepEqual(await dizer({ ...CELULAR, text, wid: 'w-site' }), ['rolou'], text);
      await ate(async () => (await naPagina('w-site', 'scrollY')) === y, 10000, text);
    }
    assert.deepEqual(await dizer({ ...CELULAR, text: 'clique no botão um', wid: 'w-site' }), ['cliquei: Botão Um']);
    assert.equal(await feito(), 'um;');
    assert.deepEqual(await dizer({ ...CELULAR, text: 'clique em carrinho', wid: 'w-site' }), ['nada que case: carrinho']);
    assert.equal(await feito(), 'um;');
    // The replies show here as well.
    assert.ok((await p.avaliar('__avisos')).includes('voz (celular): nada que case: carrinho'));
  });

  test('search loads the web search in the page, or opens it in a new window; "abrir" without a page opens one too', async () => {
    assert.deepEqual(await dizer({ ...CELULAR, text: 'pesquise gatos & cães', wid: 'w-site' }), ['pesquisando: gatos & cães']);
    const busca = 'https://www.google.com/search?q=gatos%20%26%20c%C3%A3es';
    await ate(async () => (await p.avaliar(`__c.curTab(${grupo('w-site')}).wv.src`)) === busca, 20000, 'a busca na pagina');

    const novas = (t) => p.avaliar(`Array.from(document.querySelectorAll('.win')).filter((w) => w.dataset.t === ${JSON.stringify(t)})
      .map((w) => w.dataset.u)`);
    assert.deepEqual(await dizer({ ...CELULAR, text: 'procure previsão', wid: 'w-mod' }), ['nova janela pesquisando: previsão']);
    assert.deepEqual(await novas('Busca'), ['https://www.google.com/search?q=previs%C3%A3o']);
    assert.deepEqual(await dizer({ ...CELULAR, text: 'abra o site exemplo.test/a.', wid: 'w-mod' }), ['nova janela: https://exemplo.test/a']);
    assert.deepEqual(await novas('exemplo.test'), ['https://exemplo.test/a']);

    await p.avaliar(`(() => { for (const g of __e.estado.GROUPS) if (['Busca', 'exemplo.test'].includes(g.win.dataset.t)) g.fechar(true);
      return true; })()`);
    // Back to the start page for what follows.
    assert.deepEqual(await dizer({ ...CELULAR, text: 'ir para ' + web.url + '/inicio', wid: 'w-site' }), ['abrindo: ' + web.url + '/inicio']);
    await esperarTitulo('Início');
  });

  test('"onde estou" lists the page and clicks the choice; a sentence for a note is written in it', async () => {
    const [resumo] = await dizer({ ...CELULAR, text: 'onde estou?', wid: 'w-site' });
    assert.equal(resumo, 'onde estou: Início | opcoes: Ir ao destino · Botão Um · Aviso "); document.title = \'invadido\'; (" fim · Buscar');
    assert.equal(await responderPrompt('2'), 'onde estou: Início — abrir qual? (numero ou texto)');
    await ate(() => respostas('celular').at(-1) === 'cliquei: Botão Um', 20000, 'o clique escolhido');
    assert.equal(await feito(), 'um;');

    // Written as the device's, however long the question and the hub took
    // before: a layout not yet the user's stays so.
    await p.importar('__e', 'nucleo/estado.js');
    await p.avaliar('(__e.estado.layoutProvisorio = true, true)');
    const n0 = p.log().length;
    const nota = `document.querySelector('${sel('n-1')} .notetxt').value`;
    assert.deepEqual(await dizer({ ...CELULAR, text: 'comprar pão', wid: 'n-1' }), ['anotado']);
    assert.deepEqual(await dizer({ ...CELULAR, text: 'voltar', wid: 'n-1' }), ['anotado']);
    assert.equal(await p.avaliar(nota), 'lista:\ncomprar pão\nvoltar');
    // The note is shared as it is typed in, and saved.
    await ate(() => hub.corpos('/note').some((c) => c.wid === 'n-1' && c.text === 'lista:\ncomprar pão\nvoltar'), 10000, 'a nota no hub');
    await ate(() => registros(p, 'msg', n0).some((r) => r.msg.startsWith('layout salvo')), 10000, 'a nota salva');
    assert.equal(await p.avaliar('__e.estado.layoutProvisorio'), true);
    assert.deepEqual(registros(p, 'msg', n0).filter((r) => r.msg.startsWith('layout: mudado pelo usuario')), []);
    await p.avaliar('(__e.estado.layoutProvisorio = false, true)');
  });

  test('a click query holding quotes and script clicks only what its text names, and runs nothing', async () => {
    const bruto = 'Aviso "); document.title = \'invadido\'; (" fim';
    assert.deepEqual(await dizer({ ...CELULAR, text: 'clique em aviso "); document.title = \'invadido\'; ("', wid: 'w-site' }),
      ['cliquei: ' + bruto.slice(0, 40)]);
    assert.equal(await feito(), 'um;aspas;');
    const HOSTIS = [
      `'); feito('injetado'); ('`,
      `"); feito("injetado"); ("`,
      '`); feito(`injetado`); (`',
      '${feito("injetado")}',
      '\\"); feito("injetado"); //',
      '</script><img src=x onerror="feito(\'injetado\')">',
    ];
    for (const q of HOSTIS) {
      assert.deepEqual(await dizer({ ...CELULAR, text: 'clique em ' + q, wid: 'w-site' }), ['nada que case: ' + q], q);
    }
    assert.equal(await feito(), 'um;aspas;');
    assert.equal(await titulo(), 'Início');
    assert.equal(await naPagina('w-site', 'document.querySelectorAll("a,button,input").length'), 4);
  });
});

// ---------------------------------------------------------------- workers

describe('another device\'s worker', () => {
  // The worker on the hub: each command gets an id, and its answer shows up
  // at "/result/<id>" after the first look.
  function workerNoHub(responder) {
    let n = 0;
    hub.respostas['/cmd'] = (res, corpo) => {
      const cid = 'c' + ++n;
      let olhou = false;
      hub.leituras['/result/' + cid] = (r) => {
        const out = olhou ? responder(corpo.cmd) : undefined;
        olhou = true;
        responderJson(r, 200, out === undefined ? { cid } : { cid, out });
      };
      responderJson(res, 200, { ok: true, cid });
    };
  }
  const comandos = (desde) => hub.corpos('/cmd').slice(desde);

  test('a sentence for another device is asked about again, naming it; its commands and answers go through the hub', async () => {
    workerNoHub((cmd) => JSON.stringify({ out: 'feito: ' + cmd.do }));
    const n = (await perguntas()).length;
    const desde = hub.corpos('/cmd').length;
    const antes = respostas('celular').length;
    await responderDialogo('Return', () => falar({ ...CELULAR, text: 'clique em Entrar.', alvo: 'pc-sala' }));
    await esperarResposta('celular', antes, 'feito: click');
    assert.deepEqual(respostas('celular').slice(antes), ['agindo em pc-sala...', 'feito: click']);
    assert.deepEqual((await perguntas()).slice(n), [ALVO('Celular da Ana', 'pc-sala', 'clique em Entrar.')]);
    assert.deepEqual(comandos(desde), [{ id: 'pc-sala', cmd: { type: 'webact', do: 'click', arg: 'Entrar' } }]);

    // Allowed now, for this device; the window of the sessions app names the same worker.
    const CASOS = [
      ['voltar', { do: 'eval', js: '(() => { history.back(); return "voltou"; })()' }],
      ['pesquisar gatos', { do: 'search', arg: 'gatos' }],
      ['abrir exemplo.test', { do: 'navigate', arg: 'https://exemplo.test' }],
      ['rolar para cima', { do: 'eval', js: '(() => { window.scrollBy({ top: -600, behavior: "smooth" }); return "rolou"; })()' }],
      ['listar', { do: 'inspect' }],
    ];
    for (const [text, cmd] of CASOS) {
      const d = hub.corpos('/cmd').length;
      assert.deepEqual(await dizer({ ...CELULAR, text, wid: 'w-abas' }, 2), ['agindo em pc-sala...', 'feito: ' + cmd.do], text);
      assert.deepEqual(comandos(d), [{ id: 'pc-sala', cmd: { type: 'webact', ...cmd } }], text);
    }
    assert.equal((await perguntas()).length, n + 1);

    // Another device, allowed to speak here, is asked about the same worker on its own: refused, nothing is sent.
    const outro = { dev: 'fone', de: 'f3', deNome: 'Fone' };
    const desdeCmd = hub.corpos('/cmd').length;
    await responderDialogo('Return', () => falar({ ...outro, text: 'voltar', alvo: 'pc-sala' }));
    await responderDialogo('Escape', async () => {});
    await ate(() => respostas('fone').length === 1, 20000, 'a recusa');
    assert.deepEqual(respostas('fone'), ['recusado no computador']);
    assert.deepEqual((await perguntas()).slice(-2), [PERGUNTA('Fone', 'voltar'), ALVO('Fone', 'pc-sala', 'voltar')]);
    assert.deepEqual(comandos(desdeCmd), []);
  });

  test('a device that is on the fleet carries out its own sentences there, once allowed, not asked about itself', async () => {
    hub.leituras['/fleet'] = [200, { rows: [{ id: 'local', stale: false }, { id: 'notebook', stale: false }, { id: 'velho', stale: true }]}];
    try {
      const nb = { dev: 'notebook', de: 'notebook', deNome: 'Notebook' };
      const desde = hub.corpos('/cmd').length;
      await responderDialogo('Return', () => falar({ ...nb, text: 'recarregar' }));
      await ate(() => respostas('notebook').length === 2, 20000, 'as respostas');
      assert.deepEqual(respostas('notebook'), ['agindo em notebook...', 'feito: eval']);
      assert.deepEqual(comandos(desde), [{ id: 'notebook', cmd: { type: 'webact', do: 'eval', js: '(() => { location.reload(); return "recarregou"; })()' } }]);
      assert.equal((await perguntas()).at(-1), PERGUNTA('Notebook', 'recarregar'));
      assert.ok(!(await perguntas()).includes(ALVO('Notebook', 'notebook', 'recarregar')));
      // A stale row is no executor: this panel acts, in its last window.
      const d = hub.corpos('/cmd').length;
      assert.deepEqual(await dizer({ ...CELULAR, dev: 'velho', text: 'rolar para baixo' }), ['rolou']);
      await ate(async () => (await naPagina('w-site', 'scrollY')) === 600, 10000, 'rolada aqui');
      assert.deepEqual(await dizer({ ...CELULAR, dev: 'velho', text: 'rolar para cima' }), ['rolou']);
      // A device that writes the notebook's name is not the notebook (the hub's `de` says who spoke): it acts here.
      assert.deepEqual(await dizer({ ...CELULAR, dev: 'notebook', text: 'rolar para baixo' }), ['rolou']);
      await ate(async () => (await naPagina('w-site', 'scrollY')) === 600, 10000, 'rolada aqui');
      assert.deepEqual(await dizer({ ...CELULAR, dev: 'notebook', text: 'rolar para cima' }), ['rolou']);
      assert.deepEqual(comandos(d), []);
    } finally {
      delete hub.leituras['/fleet'];
    }
  });

  test('workerRun: the output unwrapped, an error without a command id, an error at its time limit', async () => {
    const run = (cmd, ms) => p.avaliar(`__v.workerRun('pc-sala', ${JSON.stringify(cmd)}${ms ? ', ' + ms : ''})`);
    workerNoHub(() => JSON.stringify(JSON.stringify({ out: 'duas vezes' })));
    assert.deepEqual(await run({ type: 'webact', do: 'inspect' }), { out: 'duas vezes' });
    workerNoHub(() => JSON.stringify({ err: 'sem pagina' }));
    assert.deepEqual(await run({ type: 'webact', do: 'inspect' }), { out: 'erro: sem pagina' });

    hub.respostas['/cmd'] = ACEITA;
    assert.deepEqual(await run({ type: 'webact', do: 'inspect' }),
      { err: 'worker pc-sala nao recebeu comando (sem token? atualize o worker)' });

    workerNoHub(() => undefined);
    const consultas = () => hub.servidor.pedidos.filter((q) => q.url.startsWith('/result/')).length;
    const c0 = consultas();
    const t0 = Date.now();
    assert.deepEqual(await run({ type: 'webact', do: 'inspect' }, 2500), { err: 'worker pc-sala nao respondeu a tempo' });
    const ms = Date.now() - t0;
    assert.ok(ms >= 2400 && ms < 8000, ms + ' ms');
    assert.ok(consultas() - c0 >= 2 && consultas() - c0 <= 4, (consultas() - c0) + ' consultas');
    delete hub.respostas['/cmd'];
  });
});

// ---------------------------------------------------------------- the agent

describe('the agent', () => {
  const indiceDe = (estado, txt) => estado.els.find((e) => e.txt === txt).i;

  test('each step shows the brain the page and the steps so far, then does what it says', async () => {
    const pedidos = brain.pedidos.length;
    const antesFeito = await feito();
    brain.decidir = (c) => {
      const passo = c.passos.length;
      if (passo === 0) return { acao: { do: 'type', el: indiceDe(c.estado, 'Buscar'), text: 'gatos "pretos"\'); feito(\'x' } };
      if (passo === 1) return { acao: { do: 'click', el: indiceDe(c.estado, 'Botão Um') } };
      return { acao: { do: 'pronto', arg: 'cheguei' } };
    };
    const antes = respostas('celular').length;
    falar({ ...CELULAR, text: 'agir: buscar e confirmar', wid: 'w-site' });
    await esperarResposta('celular', antes, 'pronto: cheguei | passos: type -> click');
    assert.deepEqual(respostas('celular').slice(antes), [
      'modo agente: "buscar e confirmar"', 'passo 1/6: digitado', 'passo 2/6: cliquei: Botão Um',
      'pronto: cheguei | passos: type -> click',
    ]);
    const corpos = brain.corpos().slice(pedidos);
    assert.deepEqual(corpos.map((c) => [c.objetivo, c.estado.title, c.passos]), [
      ['buscar e confirmar', 'Início', []], ['buscar e confirmar', 'Início', ['type']],
      ['buscar e confirmar', 'Início', ['type', 'click']],
    ]);
    assert.equal(corpos[0].estado.url, web.url + '/inicio');
    assert.deepEqual(corpos[0].estado.els.map((e) => [e.tag, e.txt, e.id, e.href]), [
      ['a', 'Ir ao destino', 'ir', '/destino'], ['button', 'Botão Um', 'um', null],
      ['button', 'Aviso "); document.title = \'invadido\'; (" fim', 'aspas', null], ['input', 'Buscar', 'busca', null],
    ]);
    assert.ok(corpos[0].estado.els.every((e) => Number.isInteger(e.x) && Number.isInteger(e.y)));
    assert.deepEqual(brain.pedidos.slice(pedidos).map((q) => q.auth), Array(3).fill('Bearer tok-brain'));

    // The text was typed as text, the field's own input event fired; nothing else ran.
    assert.equal(await naPagina('w-site', 'document.getElementById("busca").value'), 'gatos "pretos"\'); feito(\'x');
    assert.equal(await feito(), antesFeito + 'digitou;um;');
  });

  test('no action from the brain stops the run; a sentence of no rule goes to the agent', async () => {
    brain.decidir = () => ({ motivo: 'nada a fazer' });
    assert.deepEqual(await dizer({ ...CELULAR, text: 'me conte uma piada', wid: 'w-site' }), ['brain: sem acao — estado: Início']);
    assert.deepEqual(brain.corpos().at(-1).objetivo, 'me conte uma piada');
    brain.decidir = () => ({ acao: null, erro: 'cansado' });
    assert.deepEqual(await dizer({ ...CELULAR, text: 'agir faça algo', wid: 'w-site' }, 2),
      ['modo agente: "faça algo"', 'brain: cansado — estado: Início']);
  });

  test('a run that never ends stops after six steps', async () => {
    const pedidos = brain.pedidos.length;
    brain.decidir = () => ({ acao: { do: 'scroll', arg: 'baixo' } });
    const antes = respostas('celular').length;
    falar({ ...CELULAR, text: 'agir: rolar sem fim', wid: 'w-site' });
    await esperarResposta('celular', antes, 'limite de passos - parei', 60000);
    assert.deepEqual(respostas('celular').slice(antes), [
      'modo agente: "rolar sem fim"', ...[1, 2, 3, 4, 5, 6].map((k) => `passo ${k}/6: rolou`), 'limite de passos - parei',
    ]);
    assert.deepEqual(brain.corpos().slice(pedidos).map((c) => c.passos.length), [0, 1, 2, 3, 4, 5]);
    assert.deepEqual(brain.corpos().at(-1).passos, Array(5).fill('scroll:baixo'));
    await ate(async () => (await naPagina('w-site', 'scrollY')) > 0, 10000, 'a pagina rolada');
    await naPagina('w-site', 'scrollTo(0, 0)');
  });

  test('on a worker: the page is read through the worker, and an eval action is refused', async () => {
    hub.respostas['/cmd'] = (res, corpo) => {
      hub.leituras['/result/w1'] = [200, { cid: 'w1', out: JSON.stringify({ out: JSON.stringify({ title: 'Remota', url: 'x', els: [] }) }) }];
      responderJson(res, 200, { ok: true, cid: 'w1' });
    };
    brain.decidir = () => ({ acao: { do: 'eval', arg: 'document.cookie' } });
    const desde = hub.corpos('/cmd').length;
    try {
      assert.deepEqual(await dizer({ ...CELULAR, text: 'agir: ler cookies', alvo: 'pc-sala' }, 3),
        ['agindo em pc-sala...', 'modo agente: "ler cookies"', 'acao eval recusada']);
      assert.deepEqual(brain.corpos().at(-1), { objetivo: 'ler cookies', estado: { title: 'Remota', url: 'x', els: [] }, passos: [] });
      assert.deepEqual(hub.corpos('/cmd').slice(desde), [{ id: 'pc-sala', cmd: { type: 'webact', do: 'inspect' } }]);
    } finally {
      delete hub.respostas['/cmd'];
      delete hub.leituras['/result/w1'];
    }
  });

  test('without a brain the person at the computer gives each action', async () => {
    const brainAntes = await p.avaliar('JSON.stringify(__e.estado.MOSAIC.brain)');
    await p.avaliar('(__e.estado.MOSAIC.brain = {}, true)');
    const pedidos = brain.pedidos.length;
    try {
      const antes = respostas('celular').length;
      const destino = web.url + '/destino';
      falar({ ...CELULAR, text: 'agir: ir ao destino', wid: 'w-site' });
      const pedido = await responderPrompt('click:botão um');
      assert.equal(pedido.replace(/\n/g, ''),
        'agente em "ir ao destino" — pagina: Início(navigate:url | click:idx:txt | type:idx:txt | scroll | pronto)');
      await responderPrompt('navigate:' + destino);
      await esperarTitulo('Destino');
      await responderPrompt('pronto:feito');
      await esperarResposta('celular', antes, 'pronto: feito | passos: click:botão um -> navigate:' + destino.slice(0, 24));
      const r = respostas('celular').slice(antes);
      assert.deepEqual(r.slice(0, 5), [
        'modo agente: "ir ao destino"', 'passo 1: Início — me diga a acao', 'passo 1/6: cliquei: Botão Um',
        'passo 2: Início — me diga a acao', 'passo 2/6: navegou: ' + destino,
      ]);
      assert.match(r[5], /^passo 3: (Início|Destino) — me diga a acao$/);
      assert.equal(r.length, 7);
      assert.equal(brain.pedidos.length, pedidos);
    } finally {
      await p.avaliar(`(__e.estado.MOSAIC.brain = JSON.parse(${JSON.stringify(brainAntes)}), true)`);
    }
  });
});
