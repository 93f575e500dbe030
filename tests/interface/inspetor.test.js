'use strict';
// The inspector of a tab (app/inspetor/registro.js, and the panel
// app/inspetor/inspetor.js it loads on first use), on the real bridge and a
// fake backend (see pagina.js, whose DOM refuses HTML): the registry of
// types, the Elements view built from what a page's DevTools protocol
// answers, the Chrome DevTools type, failures, the inspector key.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { carregarPagina, assentar, semRejeicoesSoltas } = require('./pagina');

semRejeicoesSoltas();

const MARCACAO = '<img src=x onerror=alert(1)>';

// What DOM.getDocument answers, 3 levels deep: the body's children came with
// it, the div's must be fetched, the last node says nothing of its children.
const DOCUMENTO = {
  root: {
    nodeId: 1, nodeType: 9, nodeName: '#document', localName: '', nodeValue: '', childNodeCount: 1,
    children: [{
      nodeId: 2, nodeType: 1, nodeName: 'HTML', localName: 'html', nodeValue: '', childNodeCount: 2, attributes: [],
      children: [
        { nodeId: 3, nodeType: 1, nodeName: 'HEAD', localName: 'head', childNodeCount: 1, attributes: [],
          children: [{ nodeId: 6, nodeType: 8, nodeName: '#comment', nodeValue: '  nota <b>  ' }] },
        { nodeId: 4, nodeType: 1, nodeName: 'BODY', localName: 'body', childNodeCount: 3,
          attributes: ['data-x', MARCACAO, 'solto'],
          children: [
            { nodeId: 5, nodeType: 3, nodeName: '#text', nodeValue: '  <script>x</script> ' },
            { nodeId: 7, nodeType: 1, nodeName: 'DIV', localName: 'div', attributes: ['id', 'a'], childNodeCount: 4 },
            { nodeId: 8, nodeType: 1, nodeName: 'X-COISA', localName: '' },
          ] },
      ],
    }],
  },
};

const ESTILOS = { computedStyle: [{ name: 'display', value: 'block' }, { name: '', value: 'x' }, { name: 'color', value: '<i>red</i>' }] };

// cdp: method -> answer | (args) -> answer; not listed: {}.
// A window of one tab whose page has id 7, given its inspector by the
// registry; its mount only records why it was asked.
async function cena({ cdp = {}, devtools = null } = {}) {
  const p = await carregarPagina({
    comandos: {
      layout_ler: () => new Promise(() => {}),
      log_ui: null,
      pagina_cdp: (a) => {
        const r = { 'DOM.getDocument': DOCUMENTO, 'CSS.getComputedStyleForNode': ESTILOS, ...cdp }[a.metodo];
        return typeof r === 'function' ? r(a.params) : r || {};
      },
      pagina_devtools: devtools,
    },
  });
  const { el } = await p.modulo('nucleo/util.js');
  const registro = await p.modulo('inspetor/registro.js');
  const doc = p.doc;
  const montagens = [];
  const view = el('view', 'on', doc.body);
  const tab = { view, wv: { getWebContentsId: () => 7, style: { width: '300px' }, clientWidth: 0 } };
  const g = registro.inspetorDaJanela({ id: 'w-1', win: el('div', 'win', doc.body), tabs: [tab], cur: 0,
    mount: (t, motivo) => montagens.push(motivo) });
  return {
    ...p,
    registro,
    g,
    tab,
    montagens,
    aberta: () => view.classList.contains('inspector-open'),
    abrir: async (tipo) => {
      g.openInspector(tab, null, tipo);
      await assentar(12);
    },
    fechar: async () => {
      g.closeInspector(tab);
      await assentar(12);
    },
    cdps: () => p.de('pagina_cdp').map((a) => [a.metodo, a.params]),
    classe: (c) => doc.body.porClasse(c),
    textos: (c) => doc.body.porClasse(c).map((n) => n.textContent),
    // The tree node whose label reads so.
    no: (rotulo) => doc.body.porClasse('inspector-node')
      .find((n) => n.children[0].children[1].textContent === rotulo),
    aviso: () => doc.body.children.at(-1).textContent,
  };
}

const alternar = (no) => no.children[0].children[0];
const rotulo = (no) => no.children[0].children[1];
const BODY = `body data-x="${MARCACAO}"`;

describe('registry of inspector types', () => {
  const CASOS = [
    ['an id beginning with a hyphen', { id: '-x', label: 'X' }, false],
    ['an id with a space', { id: 'a b', label: 'X' }, false],
    ['no id', { label: 'X' }, false],
    ['a label of spaces', { id: 'x', label: '   ' }, false],
    ['no label', { id: 'x' }, false],
    ['a mount that is not a function', { id: 'x', label: 'X', mount: 'nao' }, false],
    ['nothing', null, false],
    ['a valid type, upper case and digits in its id', { id: 'Meu-Tipo2', label: '  Meu tipo  ' }, true],
  ];
  for (const [nome, tipo, esperado] of CASOS) {
    it(nome, async () => {
      const p = await cena();
      assert.equal(p.janela.LumerideInspectors.register(tipo && { mount: () => {}, ...tipo }), esperado);
      assert.equal(p.registro.INSPECTOR_TYPES.size, esperado ? 3 : 2);
    });
  }

  it('a type registered later joins the panel list; registering "elements" again replaces it', async () => {
    const p = await cena();
    await p.abrir('elements');
    const aberto = [];
    const { register } = p.janela.LumerideInspectors;
    register({ id: 'elements', label: 'Novo', mount: (ctx) => { aberto.push(ctx.tabId, ctx.inspectAt); } });
    register({ id: 'meu', label: ' Meu ', mount: () => {} });
    await p.abrir('meu');
    assert.deepEqual(p.classe('inspector-type-select')[0].children.map((o) => [o.value, o.textContent]),
      [['elements', 'Elements'], ['chrome', 'Chrome DevTools'], ['meu', 'Meu']]);
    await p.abrir('elements');
    assert.deepEqual(aberto, [7, null]);
  });
});

describe('the Elements view', () => {
  it('opens beside the page, enables the domains first, and shows the tree as text', async () => {
    const p = await cena();
    await p.abrir('elements');
    assert.deepEqual(p.cdps(), [
      ['DOM.enable', {}], ['CSS.enable', {}], ['Overlay.enable', {}],
      ['DOM.getDocument', { depth: 3, pierce: true }],
    ]);
    assert.deepEqual([p.tab.inspectorOpen, p.tab.inspectorType, p.tab.wv.style.width], [true, 'elements', '']);
    assert.equal(p.aberta(), true);
    const painel = p.classe('inspector-panel')[0];
    assert.equal(painel.hidden, false);
    assert.equal(p.classe('inspector-type-select')[0].getAttribute('aria-label'), 'Tipo de inspetor');
    assert.deepEqual(p.textos('inspector-section-title'), ['DOM', 'Computed styles']);
    // The document and html expand by themselves; head and body wait.
    assert.deepEqual(p.textos('inspector-node-label'), ['#document', 'html', 'head', BODY]);
    assert.deepEqual(p.classe('inspector-node-toggle').map((b) => b.textContent), ['⌄', '⌄', '›', '›']);
    assert.deepEqual(p.classe('inspector-node-row').map((r) => r.style.paddingLeft), ['0px', '12px', '24px', '24px']);
    assert.deepEqual(p.classe('inspector-node-label').map((b) => b.getAttribute('data-node-id')), ['1', '2', '3', '4']);
    assert.deepEqual(p.textos('inspector-value'), [`="${MARCACAO}"`]);
    const registros = p.registros();
    assert.deepEqual(registros.find(([ev]) => ev === 'inspector-dom-carregado'), ['inspector-dom-carregado', { win: 'w-1', root: '#document', filhos: 1 }]);
    assert.deepEqual(registros.filter(([ev]) => ev.startsWith('devtools-')).map(([ev, d]) => [ev, d.mode || d.modo]),
      [['devtools-layout', 'elements'], ['devtools-aberto', 'elements']]);
  });

  it('expands with the children that came, and fetches the others again after a failure', async () => {
    let vez = 0;
    const p = await cena({ cdp: { 'DOM.describeNode': () => (++vez === 1 ? { rejeita: 'no 7 sumiu' } : { node: { children: [] } }) } });
    await p.abrir('elements');
    alternar(p.no(BODY)).click();
    alternar(p.no('head')).click();
    assert.deepEqual(p.textos('inspector-node-label').slice(3),
      ['<!-- nota <b> -->', BODY, '"<script>x</script>"', 'div id="a"', 'x-coisa']);
    const coisa = alternar(p.no('x-coisa'));
    assert.deepEqual([coisa.textContent, coisa.disabled], ['·', true]);

    const div = p.no('div id="a"');
    const PASSOS = [
      ['first expansion fails', 'no 7 sumiu'],
      ['collapsed', null],
      ['expanded again, fetched again', 'Sem nós filhos.'],
      ['collapsed', null],
      ['expanded: not fetched a third time', 'Sem nós filhos.'],
    ];
    for (const [nome, esperado] of PASSOS) {
      alternar(div).click();
      await assentar();
      const aberto = div.classList.contains('expanded');
      assert.deepEqual([aberto, aberto ? div.children[1].textContent : null], [esperado !== null, esperado], nome);
    }
    assert.deepEqual(p.cdps().filter(([m]) => m === 'DOM.describeNode'),
      [['DOM.describeNode', { nodeId: 7, depth: 2, pierce: true }], ['DOM.describeNode', { nodeId: 7, depth: 2, pierce: true }]]);
  });

  it('selecting a node shows its computed styles in order, then highlights it', async () => {
    const p = await cena();
    await p.abrir('elements');
    rotulo(p.no(BODY)).click();
    await assentar();
    assert.deepEqual(p.classe('inspector-style-row').map((r) => r.children.map((c) => c.textContent)),
      [['display', 'block'], ['color', '<i>red</i>']]);
    assert.deepEqual(p.classe('selected').map((n) => n.textContent), [BODY]);
    assert.deepEqual(p.cdps().slice(-2), [
      ['CSS.getComputedStyleForNode', { nodeId: 4 }],
      ['Overlay.highlightNode', { nodeId: 4, highlightConfig: { showInfo: true,
        contentColor: { r: 110, g: 168, b: 255, a: 0.22 }, borderColor: { r: 110, g: 168, b: 255, a: 0.9 } } }],
    ]);
  });

  const ESTILOS_CASOS = [
    ['no styles', { computedStyle: [] }, 'Sem estilos calculados para este nó.'],
    ['a failure', { rejeita: 'no 4 sumiu' }, 'no 4 sumiu'],
  ];
  for (const [nome, resposta, texto] of ESTILOS_CASOS) {
    it(`styles: ${nome}`, async () => {
      const p = await cena({ cdp: { 'CSS.getComputedStyleForNode': resposta } });
      await p.abrir('elements');
      rotulo(p.no('html')).click();
      await assentar();
      assert.deepEqual(p.textos('inspector-empty'), [texto]);
      assert.deepEqual(p.classe('inspector-style-row'), []);
    });
  }

  it('of two quick selections, only the last one\'s styles are shown', async () => {
    const pendentes = [];
    const p = await cena({ cdp: { 'CSS.getComputedStyleForNode': (a) => new Promise((r) => pendentes.push(() => r({ computedStyle: [{ name: 'no', value: String(a.nodeId) }] }))) } });
    await p.abrir('elements');
    rotulo(p.no('html')).click();
    rotulo(p.no(BODY)).click();
    await assentar();
    pendentes[1]();
    await assentar();
    pendentes[0]();
    await assentar();
    assert.deepEqual(p.textos('inspector-style-row'), ['no4']);
  });
});

describe('switching, closing and failing', () => {
  it('Elements to Chrome DevTools: the highlight goes first, and closing asks the window to close', async () => {
    const p = await cena();
    await p.abrir('elements');
    const antes = p.chamadas.length;
    const lista = p.classe('inspector-type-select')[0];
    lista.value = 'chrome';
    lista.disparar('change');
    await assentar(12);
    assert.deepEqual(p.chamadas.slice(antes).filter(([c]) => c.startsWith('pagina_')),
      [['pagina_cdp', { id: 7, metodo: 'Overlay.hideHighlight', params: {} }], ['pagina_devtools', { id: 7, abrir: true }]]);
    const raizes = p.classe('inspector-type-root');
    assert.deepEqual(raizes.map((r) => [r.hidden, r.classList.contains('chrome-inspector-active')]), [[true, false], [false, true]]);
    assert.equal(p.tab.chromeInspectorTarget, 7);

    await p.fechar();
    assert.deepEqual(p.chamadas.at(-3), ['pagina_devtools', { id: 7, abrir: false }]);
    assert.deepEqual([p.tab.inspectorOpen, p.tab.chromeInspectorTarget, p.classe('inspector-panel')[0].hidden, p.aberta()],
      [false, null, true, false]);
    assert.deepEqual(p.registros().slice(-2).map(([ev, d]) => [ev, d.aberto]), [['devtools-layout', false], ['devtools-fechado', undefined]]);
  });

  const FALHAS = [
    ['an unknown type', 'nada', {}, null, 'Não consegui abrir nada: tipo de inspetor desconhecido: nada'],
    ['a page that is gone', 'elements', { 'DOM.enable': { rejeita: 'pagina 7 nao existe' } }, null,
      'Não consegui abrir elements: pagina 7 nao existe'],
    ['a document without a root', 'elements', { 'DOM.getDocument': { nodeId: 1 } }, null, 'Não consegui abrir elements: DOM indisponível'],
    ['no DevTools window', 'chrome', {}, { rejeita: 'pagina 7 nao existe' }, 'Não consegui abrir chrome: pagina 7 nao existe'],
  ];
  for (const [nome, tipo, cdp, devtools, aviso] of FALHAS) {
    it(`fails closed with a notice: ${nome}`, async () => {
      const p = await cena({ cdp, devtools });
      await p.abrir(tipo);
      assert.equal(p.aviso(), aviso);
      assert.deepEqual([p.tab.inspectorOpen, p.tab.inspectorPending, p.aberta(), p.tab.chromeInspectorTarget],
        [false, false, false, undefined]);
      for (const painel of p.classe('inspector-panel')) assert.equal(painel.hidden, true);
      assert.equal(p.classe('chrome-inspector-active').length, 0);
    });
  }

  it('a second request while one mounts is dropped; the same type open again does nothing', async () => {
    const p = await cena();
    p.g.openInspector(p.tab);
    p.g.openInspector(p.tab);
    await assentar(12);
    await p.abrir();
    assert.equal(p.cdps().filter(([m]) => m === 'DOM.getDocument').length, 1);
  });

  it('a tab without its page is loaded first, remembering what was asked', async () => {
    const p = await cena();
    p.tab.wv = null;
    await p.abrir('chrome');
    assert.deepEqual([p.montagens, p.tab.openInspectorOnLoad, p.tab.inspectElementAt, p.tab.inspectorType],
      [['inspector'], true, null, 'chrome']);
    assert.deepEqual(p.chamadas.filter(([c]) => c.startsWith('pagina_')), []);
  });

  it('a page element that goes away takes the panel with it, cleaning up without waiting', async () => {
    const p = await cena();
    await p.abrir('elements');
    p.registro.descartarInspetor(p.tab);
    assert.deepEqual([p.classe('inspector-panel').length, p.tab.inspectorOpen, p.aberta()], [0, false, false]);
    await assentar();
    assert.deepEqual(p.cdps().at(-1), ['Overlay.hideHighlight', {}]);
  });
});

describe('the inspector key', () => {
  it('opens the inspector of the active window\'s current tab, with its last type', async () => {
    const p = await cena();
    p.estado.GROUPS.push(p.g);
    p.tab.inspectorType = 'chrome';
    p.tab.wv.getWebContentsId = () => 9;
    p.evento('keydown', { key: 'F12' });
    await assentar(12);
    assert.deepEqual(p.chamadas.filter(([c]) => c.startsWith('pagina_')), [], 'no active window');
    p.estado.activeWin = p.g.win;
    p.evento('keydown', { key: 'I', ctrlKey: true, shiftKey: true });
    await assentar(12);
    assert.deepEqual(p.chamadas.filter(([c]) => c.startsWith('pagina_')), [['pagina_devtools', { id: 9, abrir: true }]]);
  });
});
