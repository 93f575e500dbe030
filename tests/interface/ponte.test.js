'use strict';
// The interface bridge, run in a bare context with a fake host: what each
// member sends to the backend, what it gives when the command fails, and the
// bridge's own local behaviour (bus, shortcuts, error logging, file reads).

const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const vm = require('node:vm');

const FONTE = fs.readFileSync(path.join(__dirname, '..', '..', 'dist', 'ponte.js'), 'utf8');
const FALHA = 'porta 7334 recusou';

// Arguments cross to the backend as JSON text: compare what would arrive there
// (this also brings objects of the script's realm into ours).
const plano = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
const fmt = (v) => util.inspect(v, { breakLength: Infinity });
const tique = () => new Promise((r) => setImmediate(r));

// Replies that inspectAt reads; any other call answers an object naming itself.
function respostaPadrao(cmd, args) {
  if (args.metodo === 'DOM.getNodeForLocation') return { backendNodeId: 42 };
  if (args.metodo === 'DOM.pushNodesByBackendIdsToFrontend') return { nodeIds: [7, 8] };
  return { de: cmd, metodo: args.metodo };
}

// arquivos: relative URL -> {status, body} | 'erro' (network failure) | 'lança' (open throws);
// a URL not listed answers 404.
// falhar: null, an error text for every call, or (cmd, args) -> error text or null.
function carregar({ falhar = null, responder = respostaPadrao, ua = 'Mozilla/5.0 (X11; Linux x86_64)',
  arquivos = {}, semHost = false, paginas } = {}) {
  const chamadas = [];
  const ouvintes = new Map();
  const handlers = [];
  const xhr = { urls: [], ativos: 0, maxAtivos: 0 };

  class FakeXHR {
    open(metodo, url) {
      this.url = url;
      xhr.urls.push(url);
      if (arquivos[url] === 'lança') throw new Error('open recusado');
    }
    send() {
      xhr.ativos++;
      xhr.maxAtivos = Math.max(xhr.maxAtivos, xhr.ativos);
      setImmediate(() => {
        xhr.ativos--;
        const a = arquivos[this.url] || { status: 404, body: 'não há' };
        if (a === 'erro') return this.onerror && this.onerror();
        this.status = a.status;
        this.responseText = a.body;
        this.onload && this.onload();
      });
    }
  }

  const host = {
    invoke(cmd, args) {
      const a = plano(args);
      chamadas.push([cmd, a]);
      const erro = typeof falhar === 'function' ? falhar(cmd, a) : falhar;
      return erro == null ? Promise.resolve(responder(cmd, a)) : Promise.reject(erro);
    },
    listen(evento, cb) {
      if (!ouvintes.has(evento)) ouvintes.set(evento, []);
      ouvintes.get(evento).push(cb);
      return Promise.resolve(100 + ouvintes.size);
    },
  };

  const janela = {
    navigator: { userAgent: ua },
    document: {},
    XMLHttpRequest: FakeXHR,
    addEventListener(tipo, fn, captura) {
      handlers.push({ tipo, fn, captura: captura === true });
    },
  };
  janela.window = janela;
  if (!semHost) janela.__lumerideHost = host;
  if (paginas) janela.__lumeridePaginas = paginas;
  vm.createContext(janela);
  vm.runInContext(FONTE, janela, { filename: 'ponte.js' });

  return {
    janela, l: janela.lumeride, chamadas, ouvintes, handlers, xhr,
    emitir(evento, ...args) {
      for (const cb of ouvintes.get(evento) || []) cb(...args);
    },
    despachar(tipo, evento) {
      for (const h of handlers) if (h.tipo === tipo) h.fn(evento);
    },
  };
}

// Any rejection that escapes the bridge is a fault (save, log, ev and the error logging drop theirs).
const soltas = [];
const aoSoltar = (e) => soltas.push(e);
process.on('unhandledRejection', aoSoltar);
after(() => process.off('unhandledRejection', aoSoltar));

async function semSoltas() {
  await tique();
  await tique();
  assert.deepEqual(soltas.splice(0), []);
}

// ---------------------------------------------------------------------------
// Every member that calls a command.

const REJEITA = 'rejeita com o texto do erro';
const RESPOSTA = 'a resposta do último comando';
const NADA = 'nada, na hora';

const VAZIOS = [undefined, null, 0, '', NaN, false];

const cdp = (id, metodo, params = {}) => ['pagina_cdp', { id, metodo, params }];
const LIGAR = (id) => ['DOM.enable', 'CSS.enable', 'Overlay.enable'].map((m) => cdp(id, m));
const erroInspetor = { error: FALHA };

// [call, member, argument, commands sent [[cmd, args]...], value when the command fails, value on success]
const CASOS = [
  ...[
    ['config', 'layout_ler'], ['quit', 'sair'], ['restart', 'reiniciar'], ['restartReason', 'reinicio_motivo'],
    ['max', 'tela_cheia'],
    ['clipboardInfo', 'clipboard_info'], ['clipboardList', 'clipboard_listar'],
    ['clipboardClear', 'clipboard_limpar'], ['hubUrl', 'hub_url'], ['hubInfo', 'hub_info'],
    ['workerLocalRestart', 'worker_local_reiniciar'], ['conectorInfo', 'conector_info'],
    ['tailscale', 'tailscale_peers'], ['pickImage', 'imagem_escolher'],
    ['launcherThemeInstall', 'tema_instalar'],
  ].map(([m, cmd]) => [m, [], [[cmd, {}]], REJEITA]),

  ['clipboardRestore', ['c1'], [['clipboard_restaurar', { id: 'c1' }]], REJEITA],
  ['clipboardRestore', [42], [['clipboard_restaurar', { id: '42' }]], REJEITA],
  ...VAZIOS.map((v) => ['clipboardRestore', [v], [['clipboard_restaurar', { id: '' }]], REJEITA]),
  ['clipboardWrite', ['olá'], [['clipboard_escrever', { texto: 'olá' }]], REJEITA],
  ...VAZIOS.map((v) => ['clipboardWrite', [v], [['clipboard_escrever', { texto: '' }]], REJEITA]),
  ['hubReq', [{ p: '/api/x', method: 'POST', body: { a: 1 }, timeout: 5000 }],
    [['hub_pedir', { caminho: '/api/x', metodo: 'POST', corpo: { a: 1 }, timeoutMs: 5000 }]], REJEITA],
  ...[{}, undefined, { p: '', method: null, timeout: 0 }, { p: null, method: '', timeout: NaN }].map((o) =>
    ['hubReq', [o], [['hub_pedir', { caminho: '/', metodo: 'GET', corpo: null, timeoutMs: null }]], REJEITA]),
  // the body is passed as it is unless undefined
  ...[0, '', false, null].map((b) =>
    ['hubReq', [{ body: b }], [['hub_pedir', { caminho: '/', metodo: 'GET', corpo: b, timeoutMs: null }]], REJEITA]),
  ['hubParear', ['lumeride://par/abc'], [['hub_parear', { link: 'lumeride://par/abc' }]], REJEITA],
  ...VAZIOS.map((v) => ['hubParear', [v], [['hub_parear', { link: '' }]], REJEITA]),
  ['hubAlvos', [['n1', 'j2'], 7], [['hub_alvos', { ids: ['n1', 'j2'], aplicados: 7 }]], REJEITA],
  // anything but a list is "none known"
  ...VAZIOS.map((v) => ['hubAlvos', [v, v], [['hub_alvos', { ids: null, aplicados: 0 }]], REJEITA]),
  ['conectorAtivar', [1], [['conector_ativar', { ativo: true }]], REJEITA],
  ['conectorAtivar', ['sim'], [['conector_ativar', { ativo: true }]], REJEITA],
  ...VAZIOS.map((v) => ['conectorAtivar', [v], [['conector_ativar', { ativo: false }]], REJEITA]),
  ['http', [{ body: { q: 'oi' }, url: 'http://evil', token: 't' }], [['brain_agir', { corpo: { q: 'oi' } }]], REJEITA],
  ...[undefined, {}, { body: null }, { body: 0 }, { body: '' }].map((o) =>
    ['http', [o], [['brain_agir', { corpo: {} }]], REJEITA]),
  ['shotRegion', [{ x: 10.5, y: 20, w: 300, h: 200 }], [['print_regiao', { x: 10.5, y: 20, w: 300, h: 200 }]], REJEITA],
  ...[undefined, {}, { x: NaN, y: null, w: 0, h: '' }].map((r) =>
    ['shotRegion', [r], [['print_regiao', { x: 0, y: 0, w: 1, h: 1 }]], REJEITA]),
  ['launcherSave', [{ tiles: [], theme: 'metro' }], [['launcher_salvar', { prefs: { tiles: [], theme: 'metro' } }]], REJEITA],
  ['bootProbe', [8080], [['porta_responde', { porta: 8080 }]], REJEITA],
  ['bootProbe', ['3000'], [['porta_responde', { porta: 3000 }]], REJEITA],
  ...['abc', ...VAZIOS].map((v) => ['bootProbe', [v], [['porta_responde', { porta: 0 }]], REJEITA]),
  ['bootStop', ['app1'], [['app_parar', { id: 'app1' }]], REJEITA],
  ...VAZIOS.map((v) => ['bootStop', [v], [['app_parar', { id: '' }]], REJEITA]),
  ['showNotification', [{ id: 'n1', title: 'Título', body: 'Corpo', extra: 1 }],
    [['notificacao_mostrar', { id: 'n1', titulo: 'Título', texto: 'Corpo' }]], REJEITA],
  ['showNotification', [{ id: 7 }], [['notificacao_mostrar', { id: '7', titulo: '', texto: '' }]], REJEITA],
  ...[undefined, {}].map((o) =>
    ['showNotification', [o], [['notificacao_mostrar', { id: '', titulo: '', texto: '' }]], REJEITA]),

  ['save', [{ windows: [] }], [['layout_salvar', { dados: { windows: [] } }]], NADA, NADA],
  ['log', ['olá'], [['log_ui', { ev: 'msg', dados: 'olá' }]], NADA, NADA],
  ['log', [42], [['log_ui', { ev: 'msg', dados: '42' }]], NADA, NADA],
  ['ev', [{ ev: 'abriu', id: 3, u: 'x' }], [['log_ui', { ev: 'abriu', dados: { id: 3, u: 'x' } }]], NADA, NADA],
  ['ev', [{ ev: 5 }], [['log_ui', { ev: '5', dados: {} }]], NADA, NADA],
  ...[{ x: 1 }, { ev: '', x: 1 }, { ev: null, x: 1 }].map((o) =>
    ['ev', [o], [['log_ui', { ev: '?', dados: { x: 1 } }]], NADA, NADA]),
  ...['texto', null, undefined, 7].map((v) => ['ev', [v], [], NADA, NADA]),
  ['spawn', [{ app: 'calc' }], [['app_executar', { id: 'calc' }]], { code: -1, out: FALHA }],
  ...[undefined, ...VAZIOS.map((v) => ({ app: v }))].map((o) =>
    ['spawn', [o], [['app_executar', { id: '' }]], { code: -1, out: FALHA }]),
  ['bootFetch', [{ app: 'svc' }], [['app_preparar', { id: 'svc' }]], { ok: false, out: FALHA }],
  ['bootFetch', [{ app: 0 }], [['app_preparar', { id: '' }]], { ok: false, out: FALHA }],
  ['bootRun', [{ app: 'svc' }], [['app_subir', { id: 'svc' }]], { id: null, err: FALHA }],
  ['bootRun', [{ app: null }], [['app_subir', { id: '' }]], { id: null, err: FALHA }],
  ['appIcon', ['calc', 3], [['app_icone', { id: 'calc', bloco: 3 }]], null],
  ...[[undefined, -1], [null, 1.5], ['', '2']].map(([id, b]) => ['appIcon', [id, b], [['app_icone', { id: '', bloco: null }]], null]),
  ['appLogo', ['calc'], [['app_logo', { id: 'calc' }]], null],
  ...VAZIOS.map((v) => ['appLogo', [v], [['app_logo', { id: '' }]], null]),
  ['bootWait', [{ app: 'svc' }], [['app_esperar', { id: 'svc', registro: null }]], { up: false }],
  ['bootWait', [{ app: 'svc', registro: 'boot3' }], [['app_esperar', { id: 'svc', registro: 'boot3' }]], { up: false }],
  ['bootWait', [{ app: '' }], [['app_esperar', { id: '', registro: null }]], { up: false }],
  ['updateApply', [], [['atualizar', {}]], { ok: false, msg: FALHA }],
  ['chromeInspectorOpen', [{ targetId: '7' }], [['pagina_devtools', { id: 7, abrir: true }]],
    { ok: false, err: FALHA }, { ok: true }],
  ['chromeInspectorClose', [7], [['pagina_devtools', { id: 7, abrir: false }]], false, true],
  ['chromeInspectorClose', ['3'], [['pagina_devtools', { id: 3, abrir: false }]], false, true],
  ['inspectClose', [5], [cdp(5, 'Overlay.hideHighlight')], false, true],
  ['inspectDocument', [5], [...LIGAR(5), cdp(5, 'DOM.getDocument', { depth: 3, pierce: true })], erroInspetor],
  ['inspectDocument', ['5'], [...LIGAR(5), cdp(5, 'DOM.getDocument', { depth: 3, pierce: true })], erroInspetor],
  ['inspectChildren', [{ targetId: 5, nodeId: 9 }],
    [...LIGAR(5), cdp(5, 'DOM.describeNode', { nodeId: 9, depth: 2, pierce: true })], erroInspetor],
  ['inspectAt', [{ targetId: 5, x: 10.4, y: 20.5 }], [
    ...LIGAR(5),
    cdp(5, 'DOM.getNodeForLocation', { x: 10, y: 21, includeUserAgentShadowDOM: true }),
    cdp(5, 'DOM.pushNodesByBackendIdsToFrontend', { backendNodeIds: [42] }),
    cdp(5, 'DOM.describeNode', { nodeId: 7, depth: 1, pierce: true }),
  ], erroInspetor],
  ['inspectStyles', [{ targetId: 5, nodeId: 9 }],
    [...LIGAR(5), cdp(5, 'CSS.getComputedStyleForNode', { nodeId: 9 })], erroInspetor],
  ['inspectHighlight', [{ targetId: 5, nodeId: 9 }], [...LIGAR(5), cdp(5, 'Overlay.highlightNode', {
    nodeId: 9,
    highlightConfig: {
      showInfo: true,
      contentColor: { r: 110, g: 168, b: 255, a: 0.22 },
      borderColor: { r: 110, g: 168, b: 255, a: 0.9 },
    },
  })], erroInspetor],
  ['inspectHighlight', [{ targetId: 5, nodeId: 9, hide: true }],
    [...LIGAR(5), cdp(5, 'Overlay.hideHighlight')], erroInspetor],
  ['apps', [], [['apps_listar', {}]], REJEITA, { files: [], themes: [] }],
];

describe('members that call commands', () => {
  for (const [membro, args, esperadas, naFalha, noSucesso = RESPOSTA] of CASOS) {
    it(`${membro}(${args.map(fmt).join(', ')})`, async () => {
      const ok = carregar();
      const r = ok.l[membro](...args);
      if (noSucesso === NADA) assert.equal(r, undefined);
      const valor = plano(await r);
      assert.deepEqual(ok.chamadas, esperadas);
      if (noSucesso === RESPOSTA) {
        const [cmd, a] = esperadas[esperadas.length - 1];
        assert.deepEqual(valor, plano(respostaPadrao(cmd, a)));
      } else if (noSucesso !== NADA) {
        assert.deepEqual(valor, noSucesso);
      }

      const ruim = carregar({ falhar: FALHA });
      const p = ruim.l[membro](...args);
      if (naFalha === NADA) {
        assert.equal(p, undefined);
      } else if (naFalha === REJEITA) {
        await assert.rejects(p, (e) => e === FALHA);
      } else {
        assert.deepEqual(plano(await p), naFalha);
      }
      await semSoltas();
    });
  }
});

// ---------------------------------------------------------------------------

describe('members without a command of their own', () => {
  it('the object has exactly the 63 members: those of the table above and these', () => {
    const outros = ['hubRecursos', 'workerReq', 'readB64', 'launcherThemeSkill',
      'onClipboardOpen', 'onLauncher', 'onLauncherHide', 'onWebviewInspect', 'onBrowserInspect',
      'onNotificationClick', 'onUpdate', 'onUpdateProgress', 'onHubEvento', 'onWebviewNewWindow',
      'onInspectDetached', 'onChromeInspectorClosed', 'chromeInspectorBounds'];
    const nomes = new Set([...CASOS.map((c) => c[0]), ...outros]);
    const { l } = carregar();
    assert.deepEqual(Object.keys(l).sort(), [...nomes].sort());
    assert.equal(Object.keys(l).length, 63);
  });

  it('hubRecursos follows the user agent', async () => {
    for (const [ua, origem] of [
      ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0.5005.177', 'hub://localhost'],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'http://hub.localhost'],
    ]) {
      const b = carregar({ ua });
      assert.equal(await b.l.hubRecursos(), origem);
      assert.deepEqual(b.chamadas, []);
    }
  });

  it('readB64 strips a leading data-URL prefix, keeps other texts, and gives null for non-texts', async () => {
    const { l } = carregar();
    for (const [d, esperado] of [
      ['data:image/png;base64,iVBOR', 'iVBOR'],
      ['data:a,b,c', 'b,c'],
      ['iVBOR', 'iVBOR'],
      ['data:sem-virgula', 'data:sem-virgula'],
      ['x data:a,b', 'x data:a,b'],
      ['', ''],
      [null, null], [undefined, null], [5, null], [{}, null],
    ]) assert.equal(await l.readB64(d), esperado, fmt(d));
  });

  it('workerReq and the no-ops answer without reaching the backend', async () => {
    const b = carregar();
    assert.deepEqual(plano(await b.l.workerReq()), { code: 0, data: null, err: 'use hubReq' });
    assert.equal(b.l.onInspectDetached(() => assert.fail()), undefined);
    assert.equal(b.l.onChromeInspectorClosed(() => assert.fail()), undefined);
    assert.equal(b.l.chromeInspectorBounds({ x: 1 }), undefined);
    assert.deepEqual(b.chamadas, []);
  });

  it('onWebviewNewWindow hands the callback to the page layer, found when called', () => {
    const recebidos = [];
    const paginas = { aoAbrirJanela: (cb) => recebidos.push(cb) };
    const cb = () => {};
    assert.equal(carregar({ paginas }).l.onWebviewNewWindow(cb), undefined);
    assert.deepEqual(recebidos, [cb]);
    assert.doesNotThrow(() => carregar().l.onWebviewNewWindow(cb));
  });
});

describe('low-level pair and start-up', () => {
  it('without the host object nothing is defined or registered', () => {
    const b = carregar({ semHost: true });
    assert.equal(b.janela.lumeride, undefined);
    assert.equal(b.janela.__lumerideIpc, undefined);
    assert.deepEqual(b.handlers, []);
  });

  it('__lumerideIpc passes commands and events through untouched', async () => {
    const b = carregar();
    const ipc = b.janela.__lumerideIpc;
    const args = { url: 'https://exemplo.com', x: 1, y: 2, w: 3, h: 4 };
    assert.deepEqual(plano(await ipc.invoke('pagina_criar', args)), { de: 'pagina_criar' });
    assert.deepEqual(b.chamadas, [['pagina_criar', args]]);
    await assert.rejects(carregar({ falhar: FALHA }).janela.__lumerideIpc.invoke('pagina_foco', {}), (e) => e === FALHA);

    const vistos = [];
    assert.equal(typeof await ipc.ouvir('pagina', (p) => vistos.push(p)), 'number');
    b.emitir('pagina', { tipo: 'nova-janela', id: 3 });
    assert.deepEqual(vistos, [{ tipo: 'nova-janela', id: 3 }]);
  });

  it('subscribes once to the four forwarded backend events and to nothing else', () => {
    assert.deepEqual([...carregar().ouvintes.keys()].sort(),
      ['launcher', 'notification-click', 'update', 'update-progress']);
  });
});

// ---------------------------------------------------------------------------

describe('local bus', () => {
  it('forwards the four backend events to their subscribers (launcher without a value)', () => {
    const b = carregar();
    const vistos = [];
    const membros = { onLauncher: 'launcher', onUpdate: 'update', onUpdateProgress: 'update-progress',
      onNotificationClick: 'notification-click' };
    for (const [m, nome] of Object.entries(membros)) b.l[m]((v) => vistos.push([nome, v]));
    b.emitir('launcher', { ignorado: true });
    b.emitir('update', { version: '1.11.0' });
    b.emitir('update-progress', { pct: 40 });
    b.emitir('notification-click', 'n7');
    assert.deepEqual(plano(vistos), [
      ['launcher', null], ['update', { version: '1.11.0' }], ['update-progress', { pct: 40 }],
      ['notification-click', 'n7'],
    ]);
    assert.equal(vistos[0][1], undefined);
  });

  it('a throwing subscriber does not stop the ones after it', () => {
    const b = carregar();
    const ordem = [];
    b.l.onUpdate(() => { ordem.push('a'); throw new Error('x'); });
    b.l.onUpdate((v) => ordem.push('b' + v));
    b.l.onUpdate((v) => ordem.push('c' + v));
    assert.doesNotThrow(() => b.emitir('update', 1));
    assert.deepEqual(ordem, ['a', 'b1', 'c1']);
  });

  it('unsubscribing removes the first occurrence, one at a time, and is harmless when repeated', () => {
    const b = carregar();
    const ordem = [];
    const a = () => ordem.push('a');
    const bb = () => ordem.push('b');
    const fora1 = b.l.onNotificationClick(a);
    b.l.onNotificationClick(bb);
    const fora2 = b.l.onNotificationClick(a);
    const disparar = () => { ordem.length = 0; b.emitir('notification-click', 'n'); return ordem.join(''); };
    assert.equal(disparar(), 'aba');
    fora2();                          // takes the first "a", not the one it added
    assert.equal(disparar(), 'ba');
    fora1();
    assert.equal(disparar(), 'b');
    fora1();
    fora2();
    assert.equal(disparar(), 'b');
  });

  it('onHubEvento subscribes straight to the backend event', async () => {
    const b = carregar();
    const vistos = [];
    assert.equal(typeof await b.l.onHubEvento((p, n) => vistos.push([p, n])), 'number');
    b.emitir('hub-evento', '{"tipo":"nota"}', 12);
    assert.deepEqual(vistos, [['{"tipo":"nota"}', 12]]);
  });
});

describe('keyboard shortcuts', () => {
  const TECLAS = [
    // key event, local events fired, default action prevented
    [{ key: 'Escape' }, [['launcher-hide', undefined]], false],
    [{ key: 'v', ctrlKey: true, altKey: true }, [['clipboard-open', undefined]], true],
    [{ key: 'V', ctrlKey: true, altKey: true, shiftKey: true }, [['clipboard-open', undefined]], true],
    [{ key: 'F12' }, [['browser-inspect', {}]], true],
    [{ key: 'F12', ctrlKey: true }, [['browser-inspect', {}]], true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, [['browser-inspect', {}]], true],
    [{ key: 'v', ctrlKey: true }, [], false],
    [{ key: 'v', altKey: true }, [], false],
    [{ key: 'i', ctrlKey: true }, [], false],
    [{ key: 'i', shiftKey: true, altKey: true }, [], false],
    [{ key: 'F11' }, [], false],
    [{}, [], false],
  ];

  it('are one capture-phase keydown handler on the window', () => {
    const { handlers } = carregar();
    assert.deepEqual(handlers.filter((h) => h.tipo.startsWith('key')).map((h) => [h.tipo, h.captura]),
      [['keydown', true]]);
  });

  for (const [tecla, disparos, impede] of TECLAS) {
    it(fmt(tecla), () => {
      const b = carregar();
      const vistos = [];
      b.l.onLauncherHide((v) => vistos.push(['launcher-hide', v]));
      b.l.onClipboardOpen((v) => vistos.push(['clipboard-open', v]));
      b.l.onBrowserInspect((v) => vistos.push(['browser-inspect', v]));
      const marcas = { impedido: false, parado: false };
      b.despachar('keydown', {
        ...tecla,
        preventDefault: () => { marcas.impedido = true; },
        stopPropagation: () => { marcas.parado = true; },
        stopImmediatePropagation: () => { marcas.parado = true; },
      });
      assert.deepEqual(plano(vistos), plano(disparos));
      assert.equal(marcas.impedido, impede);
      assert.equal(marcas.parado, false, 'the page\'s own handlers must still see the key');
    });
  }
});

describe('error logging', () => {
  const pilha = 'Error: caiu\n    at abrir (app://localhost/renderer.js:3:9)';
  const ERROS = [
    // window event, event fields, logged record
    ['error', { message: 'x is not defined', filename: 'app://localhost/renderer.js', lineno: 12 },
      { ev: 'ui-erro', dados: { msg: 'x is not defined', onde: 'app://localhost/renderer.js:12' } }],
    ['error', { message: 'm'.repeat(600), filename: 'f'.repeat(300), lineno: 9 },
      { ev: 'ui-erro', dados: { msg: 'm'.repeat(500), onde: 'f'.repeat(200) } }],
    // the cut counts UTF-16 units: 300 emoji are 600 units
    ['error', { message: '😀'.repeat(300), filename: '', lineno: 0 },
      { ev: 'ui-erro', dados: { msg: '😀'.repeat(250), onde: ':' } }],
    ['unhandledrejection', { reason: { stack: pilha, message: 'caiu' } },
      { ev: 'ui-promessa', dados: { msg: pilha, onde: '' } }],
    ['unhandledrejection', { reason: { stack: 's'.repeat(700), message: 'm' } },
      { ev: 'ui-promessa', dados: { msg: 's'.repeat(500), onde: '' } }],
    ['unhandledrejection', { reason: { message: 'sem pilha' } },
      { ev: 'ui-promessa', dados: { msg: 'sem pilha', onde: '' } }],
    ['unhandledrejection', { reason: 'só texto' }, { ev: 'ui-promessa', dados: { msg: 'só texto', onde: '' } }],
    ['unhandledrejection', { reason: 0 }, { ev: 'ui-promessa', dados: { msg: '0', onde: '' } }],
    ['unhandledrejection', { reason: undefined }, { ev: 'ui-promessa', dados: { msg: 'undefined', onde: '' } }],
  ];

  for (const [tipo, evento, registro] of ERROS) {
    it(`${tipo} ${fmt(evento).slice(0, 60)}`, async () => {
      const b = carregar();
      b.despachar(tipo, evento);
      assert.deepEqual(b.chamadas, [['log_ui', registro]]);

      const ruim = carregar({ falhar: FALHA });
      assert.doesNotThrow(() => ruim.despachar(tipo, evento));
      await semSoltas();
    });
  }
});

// ---------------------------------------------------------------------------

describe('interface files', () => {
  const SKILL = 'launcher-themes/SKILL.md';
  const LEITURAS = [
    // state of the file, launcherThemeSkill
    [{ status: 200, body: '# Como criar um tema\n' }, '# Como criar um tema\n'],
    [{ status: 204, body: '' }, ''],
    [{ status: 404, body: 'não há' }, ''],
    [{ status: 0, body: 'x' }, ''],
    ['erro', ''],
    ['lança', ''],
  ];
  for (const [estado, esperado] of LEITURAS) {
    it(`launcherThemeSkill with ${fmt(estado)}`, async () => {
      const b = carregar({ arquivos: { [SKILL]: estado } });
      assert.equal(await b.l.launcherThemeSkill(), esperado);
      assert.deepEqual(b.xhr.urls, [SKILL]);
    });
  }

  const listar = (cmd) => (cmd === 'apps_listar'
    ? { mosaic: { cols: 6 }, themes: [{ file: 'b.js', source: 'instalado b' }, { file: 'c.js', source: 'instalado c' }] }
    : null);

  it('apps merges built-in and installed themes, the installed one winning, sorted by file', async () => {
    const b = carregar({
      responder: listar,
      arquivos: {
        'lista.json': { status: 200, body: JSON.stringify({ apps: ['browser.js'], temas: ['d.js', 'b.js', 'a.js'] }) },
        'launcher-themes/a.js': { status: 200, body: 'embutido a' },
        'launcher-themes/b.js': { status: 200, body: 'embutido b' },
        'launcher-themes/d.js': 'erro',
      },
    });
    assert.deepEqual(plano(await b.l.apps()), {
      mosaic: { cols: 6 },
      files: ['browser.js'],
      themes: [
        { file: 'a.js', source: 'embutido a' },
        { file: 'b.js', source: 'instalado b' },
        { file: 'c.js', source: 'instalado c' },
        { file: 'd.js', source: '' },
      ],
    });
    assert.deepEqual(b.xhr.urls, ['lista.json', 'launcher-themes/d.js', 'launcher-themes/b.js', 'launcher-themes/a.js']);
    assert.equal(b.xhr.maxAtivos, 1, 'built-in themes are read one after another');
  });

  it('a theme installed keeps the built-in themes listed; a cancel or failure passes through', async () => {
    const instalado = { file: 'b.js', ok: true, themes: [{ file: 'b.js', source: 'instalado b' }] };
    const arquivos = {
      'lista.json': { status: 200, body: JSON.stringify({ temas: ['metro.js', 'b.js'] }) },
      'launcher-themes/metro.js': { status: 200, body: 'embutido metro' },
      'launcher-themes/b.js': { status: 200, body: 'embutido b' },
    };
    const b = carregar({ responder: () => instalado, arquivos });
    assert.deepEqual(plano(await b.l.launcherThemeInstall()), {
      file: 'b.js', ok: true,
      themes: [{ file: 'b.js', source: 'instalado b' }, { file: 'metro.js', source: 'embutido metro' }],
    });
    for (const r of [{ canceled: true, ok: false }, { err: 'nome de tema invalido', ok: false }]) {
      const c = carregar({ responder: () => r, arquivos });
      assert.deepEqual(plano(await c.l.launcherThemeInstall()), r);
      assert.deepEqual(c.xhr.urls, []);
    }
  });

  for (const estado of [{ status: 200, body: '{"apps": [' }, { status: 500, body: '{}' }, 'erro', 'lança',
    { status: 200, body: '{"temas": ["a.js"]}' }]) {
    it(`apps with lista.json ${fmt(estado)} keeps the command's part`, async () => {
      const b = carregar({ responder: listar, arquivos: { 'lista.json': estado } });
      const r = plano(await b.l.apps());
      assert.deepEqual(r.files, []);
      assert.deepEqual(r.themes.map((t) => t.file).filter((f) => f !== 'a.js'), ['b.js', 'c.js']);
    });
  }
});

describe('inspector domains', () => {
  const ligar = (chamadas) => chamadas.filter(([, a]) => a.metodo.endsWith('.enable')).map(([, a]) => a.metodo);

  it('are enabled once per page, and again after inspectClose', async () => {
    const b = carregar();
    await b.l.inspectDocument(5);
    await b.l.inspectStyles({ targetId: 5, nodeId: 1 });
    await b.l.inspectDocument(6);
    assert.equal(ligar(b.chamadas).length, 6);
    assert.equal(await b.l.inspectClose(5), true);
    b.chamadas.length = 0;
    await b.l.inspectDocument(5);
    assert.deepEqual(ligar(b.chamadas), ['DOM.enable', 'CSS.enable', 'Overlay.enable']);
  });

  it('a failure while enabling stops there and the next call starts over', async () => {
    let falhas = 1;
    const b = carregar({ falhar: (cmd, a) => (a.metodo === 'CSS.enable' && falhas-- > 0 ? 'sem CSS' : null) });
    assert.deepEqual(plano(await b.l.inspectDocument(5)), { error: 'sem CSS' });
    assert.deepEqual(b.chamadas.map(([, a]) => a.metodo), ['DOM.enable', 'CSS.enable']);
    b.chamadas.length = 0;
    await b.l.inspectDocument(5);
    assert.deepEqual(b.chamadas.map(([, a]) => a.metodo), ['DOM.enable', 'CSS.enable', 'Overlay.enable', 'DOM.getDocument']);
  });

  it('inspectAt at a point without a node gives the error, and errors are cut to 300 units', async () => {
    for (const nodeIds of [[], [0], undefined]) {
      const b = carregar({ responder: (cmd, a) => (a.metodo === 'DOM.pushNodesByBackendIdsToFrontend' ? { nodeIds } : {}) });
      assert.deepEqual(plano(await b.l.inspectAt({ targetId: 1, x: 0, y: 0 })), { error: 'Error: nó não encontrado' });
      assert.equal(b.chamadas.at(-1)[1].metodo, 'DOM.pushNodesByBackendIdsToFrontend');
    }
    const longo = carregar({ falhar: 'e'.repeat(400) });
    assert.deepEqual(plano(await longo.l.inspectStyles({ targetId: 1, nodeId: 2 })), { error: 'e'.repeat(300) });
  });
});
