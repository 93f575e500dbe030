'use strict';
// The interface scripts in a bare context: one small fake DOM, a clock the
// test moves by hand, and fake backends whose commands answer from a table.
// Real layout and real input are tested on the running program
// (tests/integracao/interface.test.mjs); this is for logic.
// - carregarPagina: the bridge (ponte.js, a classic script) and the interface
//   (the ES modules from app/main.js, through vm.SourceTextModule: node needs
//   --experimental-vm-modules) on a fake host.
// - carregarElementoPagina: the page element (paginas.js) on a fake page
//   layer whose pages are little script worlds, so the scripts the element
//   sends into a page really run.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DIST = path.join(__dirname, '..', '..', 'dist');

// A document with html, head and body, and the node class its elements are
// made of. Custom elements are built through `customElements`; layout
// rectangles and sizes are whatever the test sets. Text from outside must
// never be parsed as HTML: the fake refuses it.
function criarDom() {
  const doc = { hidden: false, activeElement: null };
  let tagPendente = null;  // the tag of the custom element being built
  const definidos = new Map();
  const ouvintesDoDoc = [];

  // A style: its properties as plain fields (so a test compares it as an
  // object), custom properties through the methods, which do not show.
  function estilo() {
    const s = {};
    Object.defineProperties(s, {
      setProperty: { value: (k, v) => { s[k] = String(v); } },
      removeProperty: { value: (k) => { const v = s[k]; delete s[k]; return v === undefined ? '' : v; } },
      getPropertyValue: { value: (k) => (s[k] === undefined ? '' : s[k]) },
    });
    return s;
  }

  // dataset as the engine has it: the data-* attributes, camelCase names,
  // values always text, undefined when missing.
  function conjuntoDeDados(atributos) {
    const nome = (k) => 'data-' + String(k).replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
    const campo = (a) => a.slice(5).replace(/-([a-z])/g, (_, c) => c.toUpperCase());
    return new Proxy({}, {
      get: (_, k) => (typeof k === 'string' && atributos.has(nome(k)) ? atributos.get(nome(k)) : undefined),
      set: (_, k, v) => { atributos.set(nome(k), String(v)); return true; },
      has: (_, k) => atributos.has(nome(k)),
      deleteProperty: (_, k) => { atributos.delete(nome(k)); return true; },
      ownKeys: () => [...atributos.keys()].filter((a) => a.startsWith('data-')).map(campo),
      getOwnPropertyDescriptor: (_, k) => (atributos.has(nome(k))
        ? { value: atributos.get(nome(k)), enumerable: true, configurable: true, writable: true } : undefined),
    });
  }

  // Selector lists of simple selectors: tag, .class, #id, [attr] and
  // [attr="value"], compounded ("button.cl").
  function casa(n, seletor) {
    return seletor.split(',').some((parte) => {
      const s = parte.trim();
      const pedacos = s.match(/\[[^\]]*\]|[.#]?[^.#[]+/g) || [];
      return pedacos.length > 0 && pedacos.every((p) => {
        if (p[0] === '.') return n.classList.contains(p.slice(1));
        if (p[0] === '#') return n.id === p.slice(1);
        if (p[0] === '[') {
          const m = /^\[\s*([^=\s\]]+)\s*(?:=\s*"?([^"\]]*)"?)?\s*\]$/.exec(p);
          if (!m) throw new Error('seletor que o DOM falso não conhece: ' + seletor);
          const v = n.getAttribute(m[1]);
          return m[2] === undefined ? v !== null : v === m[2];
        }
        if (/^[a-z][a-z0-9-]*$/i.test(p)) return n.tagName === p.toUpperCase();
        throw new Error('seletor que o DOM falso não conhece: ' + seletor);
      });
    });
  }

  class No {
    constructor(tag) {
      this.ownerDocument = doc;
      this.tagName = String(tag || tagPendente).toUpperCase();
      this.nodeType = 1;
      this.children = [];
      this.parentNode = null;
      this.style = estilo();
      this.atributos = new Map();
      this.dataset = conjuntoDeDados(this.atributos);
      this.ouvintes = [];
      this.texto = '';
      this.className = '';
      this.value = '';
      this.rect = { x: 0, y: 0, width: 0, height: 0 };
      this.clientWidth = 0;
      this.clientHeight = 0;
      this.offsetWidth = 0;
    }

    get parentElement() {
      return this.parentNode;
    }

    get lastElementChild() {
      return this.children[this.children.length - 1] || null;
    }

    get isConnected() {
      let n = this;
      while (n.parentNode) n = n.parentNode;
      return n === doc.documentElement;
    }

    get classList() {
      const lista = () => this.className.split(/\s+/).filter(Boolean);
      return {
        contains: (c) => lista().includes(c),
        add: (...cs) => { this.className = [...new Set([...lista(), ...cs])].join(' '); },
        remove: (...cs) => { this.className = lista().filter((c) => !cs.includes(c)).join(' '); },
        toggle: (c, forca) => {
          const sim = forca === undefined ? !lista().includes(c) : !!forca;
          if (sim) this.classList.add(c);
          else this.classList.remove(c);
          return sim;
        },
      };
    }

    get textContent() {
      return this.texto + this.children.map((c) => c.textContent).join('');
    }

    // Its own text first, as one text node.
    get childNodes() {
      return [...(this.texto ? [{ nodeType: 3, data: this.texto }] : []), ...this.children];
    }

    set textContent(v) {
      for (const c of this.children) c.parentNode = null;
      this.children = [];
      this.texto = String(v);
    }

    set innerHTML(v) {
      throw new Error('innerHTML usado com: ' + v);
    }

    set outerHTML(v) {
      throw new Error('outerHTML usado com: ' + v);
    }

    insertAdjacentHTML() {
      throw new Error('insertAdjacentHTML usado');
    }

    // This node and every descendant, in document order.
    *arvore() {
      yield this;
      for (const c of this.children) yield* c.arvore();
    }

    // Every descendant, in document order.
    *todos() {
      for (const c of this.children) yield* c.arvore();
    }

    porClasse(cls) {
      return [...this.todos()].filter((n) => n.classList.contains(cls));
    }

    // A copy, not a live list: enough for code that reads it at once.
    getElementsByClassName(cls) {
      return this.porClasse(cls);
    }

    // Custom elements hear when they enter or leave the document.
    appendChild(c) {
      return this.insertBefore(c, null);
    }

    insertBefore(c, antes) {
      if (antes && antes.parentNode !== this) throw new Error('insertBefore: a referência não é filha');
      c.remove();
      c.parentNode = this;
      if (antes) this.children.splice(this.children.indexOf(antes), 0, c);
      else this.children.push(c);
      if (c.isConnected) for (const n of c.arvore()) if (n.connectedCallback) n.connectedCallback();
      return c;
    }

    remove() {
      if (!this.parentNode) return;
      const estava = this.isConnected;
      const irmaos = this.parentNode.children;
      irmaos.splice(irmaos.indexOf(this), 1);
      this.parentNode = null;
      if (estava) for (const n of this.arvore()) if (n.disconnectedCallback) n.disconnectedCallback();
    }

    replaceChildren(...nos) {
      for (const c of this.children.slice()) c.remove();
      this.texto = '';
      for (const n of nos) this.appendChild(n);
    }

    replaceWith(n) {
      const pai = this.parentNode;
      if (!pai) return;
      pai.insertBefore(n, this);
      this.remove();
    }

    contains(n) {
      for (; n; n = n.parentNode) if (n === this) return true;
      return false;
    }

    matches(seletor) {
      return casa(this, seletor);
    }

    closest(seletor) {
      for (let n = this; n; n = n.parentNode) if (casa(n, seletor)) return n;
      return null;
    }

    querySelectorAll(seletor) {
      return [...this.todos()].filter((n) => casa(n, seletor));
    }

    querySelector(seletor) {
      return this.querySelectorAll(seletor)[0] || null;
    }

    compareDocumentPosition(outro) {
      const ordem = [...doc.documentElement.arvore()];
      return ordem.indexOf(outro) > ordem.indexOf(this) ? 4 : 2;
    }

    getBoundingClientRect() {
      const { x, y, width, height } = this.rect;
      return { x, y, width, height, left: x, top: y, right: x + width, bottom: y + height };
    }

    setAttribute(k, v) {
      if (k === 'class') this.className = String(v);
      else this.atributos.set(k, String(v));
    }

    getAttribute(k) {
      if (k === 'class') return this.className || null;
      return this.atributos.has(k) ? this.atributos.get(k) : null;
    }

    addEventListener(tipo, fn) {
      this.ouvintes.push({ tipo, fn });
    }

    removeEventListener(tipo, fn) {
      this.ouvintes = this.ouvintes.filter((o) => o.tipo !== tipo || o.fn !== fn);
    }

    // Here, then up the tree and on to the document, unless stopped.
    entregar(evento, sobe) {
      let parado = false;
      const parar = evento.stopPropagation;
      evento.stopPropagation = function () {
        parado = true;
        if (typeof parar === 'function') parar.call(this);
      };
      for (let n = this; n; n = sobe ? n.parentNode : null) {
        for (const o of n.ouvintes.slice()) if (o.tipo === evento.type) o.fn(evento);
        if (parado) return;
      }
      if (!sobe || !this.isConnected) return;
      for (const o of ouvintesDoDoc.slice()) if (o.tipo === evento.type) o.fn(evento);
    }

    dispatchEvent(e) {
      this.entregar(e, e.bubbles);
      return true;
    }

    // Delivers an event here and up the tree, as a bubbling event would.
    disparar(tipo, campos = {}) {
      const evento = { type: tipo, target: this, defaultPrevented: false, ...campos };
      evento.preventDefault = () => { evento.defaultPrevented = true; };
      this.entregar(evento, true);
      return evento;
    }

    click() {
      return this.disparar('click');
    }

    focus() {
      doc.activeElement = this;
    }

    setPointerCapture() {}

    releasePointerCapture() {}

    // No drawing here: a canvas gives no context, as when it cannot.
    getContext() {
      return null;
    }
  }

  class HTMLElement extends No {}

  doc.documentElement = new No('html');
  doc.head = doc.documentElement.appendChild(new No('head'));
  doc.body = doc.documentElement.appendChild(new No('body'));
  doc.addEventListener = (tipo, fn) => ouvintesDoDoc.push({ tipo, fn });
  doc.removeEventListener = (tipo, fn) => {
    const i = ouvintesDoDoc.findIndex((o) => o.tipo === tipo && o.fn === fn);
    if (i >= 0) ouvintesDoDoc.splice(i, 1);
  };
  doc.createElement = (tag) => {
    const Classe = definidos.get(tag);
    if (!Classe) return new No(tag);
    tagPendente = tag;
    try {
      return new Classe();
    } finally {
      tagPendente = null;
    }
  };
  const todos = () => [...doc.documentElement.arvore()];
  doc.getElementById = (id) => todos().find((n) => n.id === id) || null;
  doc.getElementsByTagName = (tag) => todos().filter((n) => n.tagName === String(tag).toUpperCase());
  doc.getElementsByClassName = (cls) => todos().filter((n) => n.classList.contains(cls));
  doc.querySelectorAll = (seletor) => doc.documentElement.querySelectorAll(seletor);
  doc.querySelector = (seletor) => doc.documentElement.querySelector(seletor);
  // What lies on top at a point: of the displayed elements whose rectangle
  // holds it, the one of the highest z-index (its own or its nearest
  // ancestor's), the latest in document order among equals.
  const zDe = (n) => {
    for (let m = n; m; m = m.parentNode) if (m.style.zIndex) return parseInt(m.style.zIndex, 10);
    return 0;
  };
  const exibido = (n) => {
    for (let m = n; m; m = m.parentNode) if (m.style.display === 'none') return false;
    return true;
  };
  doc.elementFromPoint = (x, y) => {
    let topo = null;
    for (const n of doc.body.arvore()) {
      const r = n.getBoundingClientRect();
      if (!(x >= r.left && x < r.right && y >= r.top && y < r.bottom) || !exibido(n)) continue;
      if (!topo || zDe(n) >= zDe(topo)) topo = n;
    }
    return topo;
  };

  // visibility inherits; display and opacity are the element's own.
  function getComputedStyle(n) {
    let visibility = 'visible';
    for (let m = n; m; m = m.parentNode) {
      if (m.style.visibility) {
        visibility = m.style.visibility;
        break;
      }
    }
    // What the cover test reads, with the engine's defaults for what a test leaves unset.
    const st = n.style;
    return {
      display: st.display || 'block', visibility, opacity: st.opacity ?? '1',
      position: st.position || 'static', zIndex: st.zIndex || 'auto',
      backgroundImage: st.backgroundImage || 'none', boxShadow: st.boxShadow || 'none',
      backgroundColor: st.background || st.backgroundColor || 'rgba(0, 0, 0, 0)',
      borderTopWidth: st.borderTopWidth || '0px', borderLeftWidth: st.borderLeftWidth || '0px',
    };
  }

  const customElements = { define: (nome, Classe) => definidos.set(nome, Classe) };
  return { doc, No, HTMLElement, customElements, getComputedStyle };
}

// Timers and animation frames that run only when the test moves the clock.
function relogio() {
  let agora = 0;
  let seq = 0;
  let fila = [];
  let quadros = [];
  const agendar = (fn, ms, cada) => {
    fila.push({ id: ++seq, quando: agora + (Number(ms) || 0), fn, cada });
    return seq;
  };
  const r = {
    agora: () => agora,
    setTimeout: (fn, ms) => agendar(fn, ms, null),
    setInterval: (fn, ms) => agendar(fn, ms, Number(ms) || 0),
    clearTimeout: (id) => { fila = fila.filter((t) => t.id !== id); },
    requestAnimationFrame: (fn) => {
      quadros.push({ id: ++seq, fn });
      return seq;
    },
    cancelAnimationFrame: (id) => { quadros = quadros.filter((q) => q.id !== id); },
    // Time that passes inside a task (what a call costs), no timer run.
    gastar(ms) {
      agora += ms;
    },
    // One animation frame at the current time.
    quadro() {
      const q = quadros;
      quadros = [];
      for (const { fn } of q) fn(agora);
      return q.length;
    },
    avancar(ms) {
      const fim = agora + ms;
      for (;;) {
        const prox = fila.filter((t) => t.quando <= fim).sort((a, b) => a.quando - b.quando || a.id - b.id)[0];
        if (!prox) break;
        agora = prox.quando;
        if (prox.cada === null) fila = fila.filter((t) => t !== prox);
        else prox.quando += Math.max(prox.cada, 1);
        prox.fn();
      }
      agora = fim;
    },
  };
  r.clearInterval = r.clearTimeout;
  return r;
}

// Arguments and answers cross to the backend as JSON text.
const plano = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

// The answer of a table entry: a value, (args) -> value, or a promise; a value
// {rejeita: text} rejects.
function responder(entrada, args) {
  const r = typeof entrada === 'function' ? entrada(args) : entrada;
  if (r && typeof r.then === 'function') return r;
  if (r && typeof r === 'object' && 'rejeita' in r) return Promise.reject(r.rejeita);
  return Promise.resolve(r === undefined ? null : plano(r));
}

// A window on the document and the clock: timers, window events (capture
// handlers first, as the engine delivers them), and the given scripts run in
// it once `extra` is in place.
function abrirJanela({ doc, relogioFalso, extra, scripts }) {
  const handlers = [];
  const observadores = new Set();
  const captura = (o) => o === true || (!!o && typeof o === 'object' && o.capture === true);
  const janela = {
    document: doc,
    URL,
    crypto: globalThis.crypto,
    performance: { now: relogioFalso.agora },
    setTimeout: relogioFalso.setTimeout,
    clearTimeout: relogioFalso.clearTimeout,
    setInterval: relogioFalso.setInterval,
    clearInterval: relogioFalso.clearInterval,
    requestAnimationFrame: relogioFalso.requestAnimationFrame,
    cancelAnimationFrame: relogioFalso.cancelAnimationFrame,
    // The next task and the idle time both come from the clock: at once
    // when the test moves it, with a whole slice of idle time.
    MessageChannel: class {
      constructor() {
        this.port1 = { onmessage: null };
        this.port2 = { postMessage: (dados) => relogioFalso.setTimeout(() => this.port1.onmessage({ data: dados }), 0) };
      }
    },
    requestIdleCallback: (fn) => relogioFalso.setTimeout(() => fn({ didTimeout: false, timeRemaining: () => 8 }), 0),
    // Reported errors are kept for the test to read.
    errosRelatados: [],
    reportError: (e) => janela.errosRelatados.push(e),
    // The fake document reports no changes by itself: the test says when it
    // changed something (observadores.avisar); what observes a real document
    // is tested in the real program.
    MutationObserver: class {
      constructor(cb) { this.cb = cb; }
      observe() { observadores.add(this); }
      disconnect() { observadores.delete(this); }
      takeRecords() { return []; }
    },
    addEventListener(tipo, fn, opcoes) { handlers.push({ tipo, fn, captura: captura(opcoes) }); },
    removeEventListener(tipo, fn, opcoes) {
      const i = handlers.findIndex((h) => h.tipo === tipo && h.fn === fn && h.captura === captura(opcoes));
      if (i >= 0) handlers.splice(i, 1);
    },
    ...extra,
  };
  janela.window = janela;
  vm.createContext(janela);
  for (const s of scripts) {
    vm.runInContext(fs.readFileSync(path.join(DIST, s), 'utf8'), janela, { filename: s });
  }
  const evento = (tipo, campos = {}) => {
    const e = { type: tipo, defaultPrevented: false, ...campos };
    e.preventDefault = () => { e.defaultPrevented = true; };
    e.stopPropagation = () => {};
    const lista = handlers.filter((h) => h.tipo === tipo);
    for (const h of [...lista.filter((x) => x.captura), ...lista.filter((x) => !x.captura)]) h.fn(e);
    return e;
  };
  // Tells the document's observers of a change: an attribute, or only text;
  // or a given attribute of a given element ({ alvo, atributo }).
  const mudanca = (soTexto = false) => {
    const registro = typeof soTexto === 'object'
      ? { type: 'attributes', target: soTexto.alvo, attributeName: soTexto.atributo, addedNodes: [], removedNodes: [] }
      : soTexto
        ? { type: 'childList', addedNodes: [{ nodeType: 3 }], removedNodes: [{ nodeType: 3 }] }
        : { type: 'attributes', addedNodes: [], removedNodes: [] };
    for (const o of [...observadores]) o.cb([registro], o);
  };
  return { janela, handlers, evento, mudanca };
}

// The module graph of a page, as the engine builds it from
// <script type="module">: specifiers relative to the importing module's file,
// one module per file per page, import() inside modules. Resolves a file to
// its module once linked and evaluated.
const FONTES = new Map();
function fonte(arquivo) {
  if (!FONTES.has(arquivo)) FONTES.set(arquivo, fs.readFileSync(arquivo, 'utf8'));
  return FONTES.get(arquivo);
}

function grafoDeModulos(contexto) {
  if (typeof vm.SourceTextModule !== 'function') {
    throw new Error('os módulos da interface pedem node --experimental-vm-modules');
  }
  const modulos = new Map();  // file -> SourceTextModule
  const prontos = new Map();  // file -> promise of the evaluated module

  // Relative paths only: the page's policy blocks import maps.
  function resolver(especificador, de) {
    if (!/^\.\.?\//.test(especificador)) {
      throw new TypeError(`especificador "${especificador}" em ${de}: só caminhos relativos`);
    }
    const arquivo = path.resolve(path.dirname(de), especificador);
    if (!arquivo.startsWith(DIST + path.sep)) throw new TypeError(`"${especificador}" em ${de} sai de dist/`);
    return arquivo;
  }

  function modulo(arquivo) {
    let m = modulos.get(arquivo);
    if (!m) {
      m = new vm.SourceTextModule(fonte(arquivo), {
        context: contexto,
        identifier: arquivo,
        importModuleDynamically: (especificador) => pronto(resolver(especificador, arquivo)),
      });
      modulos.set(arquivo, m);
    }
    return m;
  }

  function pronto(arquivo) {
    if (!prontos.has(arquivo)) {
      prontos.set(arquivo, (async () => {
        const m = modulo(arquivo);
        if (m.status === 'unlinked') await m.link((esp, quem) => modulo(resolver(esp, quem.identifier)));
        await m.evaluate();
        return m;
      })());
    }
    return prontos.get(arquivo);
  }
  return pronto;
}

// ---------------------------------------------------------------- the interface

// The skeleton elements the scripts find by id (index.html), with the stage's
// size; the stage's rectangle follows its client size.
function esqueleto(doc, palco) {
  const porId = {};
  const criar = (id, tag = 'div', pai = doc.body, texto = '') => {
    const n = doc.createElement(tag);
    n.id = id;
    if (texto) n.textContent = texto;
    pai.appendChild(n);
    porId[id] = n;
    return n;
  };
  const topo = criar('topnav', 'header');
  criar('logo', 'span', topo);
  criar('pages', 'span', topo);
  const tr = criar('tr', 'span', topo);
  criar('btnup', 'button', tr);
  criar('notify-badge', 'span', criar('btnnotify', 'button', tr)).hidden = true;
  criar('clock', 'span', tr);
  criar('btnmax', 'button', tr);
  const stage = criar('stage', 'main');
  criar('world', 'div', stage);
  criar('dots');
  const hud = criar('zoomhud');
  criar('zoomout', 'button', hud, '−');
  criar('zoomlabel', 'span', hud, '100%');
  criar('zoomreset', 'button', hud, '↺');
  criar('zoomin', 'button', hud, '+');
  const launcher = criar('launcher');
  launcher.hidden = true;
  criar('launcher-theme', 'select', launcher);
  for (const id of ['launcher-preview-theme', 'launcher-apply-theme', 'launcher-cancel-theme', 'launcher-skill',
    'launcher-install-theme', 'launcher-edit', 'launcher-add', 'launcher-loja', 'launcher-close']) {
    criar(id, 'button', launcher);
  }
  criar('launcher-hint', 'p', launcher);
  const modos = criar('lmodo', 'span', launcher);
  for (const m of ['plano', 'janelas']) modos.appendChild(doc.createElement('button')).setAttribute('data-modo', m);
  criar('tilegrid', 'div', launcher);
  const barra = criar('taskbar', 'nav');
  for (const [id, tag] of [['tlogo', 'span'], ['tapps', 'div'], ['tdesk', 'div'], ['tup', 'button'], ['tplano', 'button'],
    ['tnotif', 'button'], ['tclock', 'span'], ['tmax', 'button']]) criar(id, tag, barra);
  porId.tup.hidden = true;
  const dialogo = criar('launcher-dialog');
  dialogo.hidden = true;
  criar('launcher-dialog-title', 'strong', dialogo);
  criar('launcher-dialog-close', 'button', dialogo);
  criar('launcher-dialog-body', 'div', dialogo);
  const avisos = criar('notification-center', 'aside');
  avisos.hidden = true;
  criar('notification-summary', 'small', avisos);
  criar('notification-close', 'button', avisos);
  criar('notification-list', 'div', avisos);
  criar('notification-empty', 'p', avisos).hidden = true;
  const copias = criar('cliphist');
  copias.hidden = true;
  for (const [id, tag] of [['clip-close', 'button'], ['clip-search', 'input'], ['clip-status', 'div'], ['clip-rows', 'div'],
    ['clip-count', 'span'], ['clip-clear', 'button']]) criar(id, tag, copias);
  criar('lock').hidden = true;
  stage.clientWidth = palco.w;
  stage.clientHeight = palco.h;
  Object.defineProperty(stage, 'rect', {
    get: () => ({ x: 0, y: 0, width: stage.clientWidth, height: stage.clientHeight }),
  });
}

// The page's local storage, over a plain object of texts the test can read.
function armazenamentoLocal(itens) {
  return {
    getItem: (k) => (Object.prototype.hasOwnProperty.call(itens, k) ? itens[k] : null),
    setItem: (k, v) => { itens[k] = String(v); },
    removeItem: (k) => { delete itens[k]; },
  };
}

// The engine hands a page's unhandled rejections to the page itself (its
// "unhandledrejection" listeners); here node sees them, and a test that wants
// the page to see them passes them on with this. True when a page owned it.
const paginas = new Set();
function entregarRejeicao(motivo, promessa) {
  for (const p of paginas) {
    if (promessa instanceof p.PromessaDaPagina) {
      p.evento('unhandledrejection', { reason: motivo, promise: promessa });
      return true;
    }
  }
  return false;
}

// Resolves to the page once the bridge ran and the module graph from
// app/main.js was evaluated (the boot then waits on its first command).
// comandos: name -> value, or (args) -> value; a value {rejeita: text} rejects,
// and a command not listed rejects as an unbuilt backend command does today.
// armazenamento: the local storage's items as an object of texts (the page
// writes into it), or undefined for a page without local storage.
async function carregarPagina({ comandos = {}, palco = { w: 1000, h: 600 }, armazenamento,
  scripts = ['ponte.js'], inicio = 'main.js' } = {}) {
  // The restart's reason, asked at every start, is none unless a test says.
  comandos = { reinicio_motivo: null, ...comandos };
  const chamadas = [];
  const relogioFalso = relogio();
  const { doc } = criarDom();
  esqueleto(doc, palco);
  const ouvintes = {};  // backend event -> the bridge's callbacks

  const host = {
    invoke(cmd, args) {
      const a = plano(args);
      chamadas.push([cmd, a]);
      if (!(cmd in comandos)) return Promise.reject('comando ainda nao disponivel: ' + cmd);
      return responder(comandos[cmd], a);
    },
    listen: (nome, cb) => {
      (ouvintes[nome] = ouvintes[nome] || []).push(cb);
      return Promise.resolve(1);
    },
  };

  class SemArquivos {
    open() {}
    send() { setImmediate(() => { this.status = 404; this.responseText = ''; this.onload && this.onload(); }); }
  }

  const extra = {
    __lumerideHost: host,
    navigator: { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' },
    XMLHttpRequest: SemArquivos,
    confirm: () => Promise.resolve(false),
  };
  if (armazenamento) extra.localStorage = armazenamentoLocal(armazenamento);
  const { janela, handlers, evento } = abrirJanela({ doc, relogioFalso, scripts, extra });
  const pronto = grafoDeModulos(janela);
  const APP = path.join(DIST, 'app');

  const pagina = {
    PromessaDaPagina: vm.runInContext('Promise', janela),
    janela,
    doc,
    chamadas,
    relogio: relogioFalso,
    porId: (id) => doc.getElementById(id),
    // The namespace of a module of this page (path under app/), loading it
    // first if the page has not yet.
    modulo: async (caminho) => (await pronto(path.join(APP, caminho))).namespace,
    // Code in the page's global scope (its Date, Math, window).
    rodar: (codigo) => vm.runInContext(codigo, janela),
    // A window event, as the engine would deliver it.
    evento,
    // What went to the event log: ["msg", text] or [ev, fields].
    registros: () => chamadas.filter(([c]) => c === 'log_ui').map(([, a]) => [a.ev, a.dados]),
    // Calls of one command, arguments only.
    de: (cmd) => chamadas.filter(([c]) => c === cmd).map(([, a]) => a),
    handlers,
    // A backend event, as the host delivers it to the bridge.
    emitir(nome, payload) {
      for (const cb of ouvintes[nome] || []) cb(plano(payload === undefined ? null : payload));
    },
  };
  paginas.add(pagina);
  if (inicio) await pronto(path.join(APP, inicio));
  // The shared state (nucleo/estado.js): the same object the modules use.
  pagina.estado = (await pagina.modulo('nucleo/estado.js')).estado;
  return pagina;
}

// ---------------------------------------------------------------- the page element

// A page of the fake backend: its address, media and icon links, and a
// record of the history steps scripts asked for.
function mundoDaPagina(estado) {
  const doc = {
    get location() {
      return { href: estado.url };
    },
    querySelectorAll(sel) {
      if (sel.includes('video')) return estado.midia || [];
      if (sel.includes('link')) return (estado.icones || []).map(([rel, href]) => ({ rel, href }));
      return [];
    },
  };
  const history = { back: () => estado.passos.push('back'), forward: () => estado.passos.push('forward') };
  return vm.createContext({ document: doc, history });
}

// respostas: command -> value | (args) -> value | promise; {rejeita: text} rejects;
// a command neither listed nor known to the page layer answers null.
// Pages come from pagina_criar in order, with ids from 7 on.
function carregarElementoPagina({ respostas = {} } = {}) {
  const { doc, No, HTMLElement, customElements, getComputedStyle } = criarDom();
  const r = relogio();
  const chamadas = [];
  const registros = [];
  let ouvinte = null;
  const paginasAbertas = new Map();
  let proximo = 7;

  const padrao = {
    pagina_criar: (a) => {
      const id = proximo++;
      paginasAbertas.set(id, { url: a.url, passos: [], midia: [], icones: [] });
      return id;
    },
    // The engine's JSON text of the script's completion value.
    pagina_eval: (a) => {
      const pagina = paginasAbertas.get(a.id);
      if (!pagina) return { rejeita: `pagina ${a.id} nao existe` };
      return JSON.stringify(vm.runInContext(a.js, mundoDaPagina(pagina)));
    },
    pagina_print: { rejeita: 'print demorou' },
  };

  const ipc = {
    invoke(cmd, args) {
      const a = plano(args);
      chamadas.push([cmd, a]);
      const tabela = cmd in respostas ? respostas : padrao;
      return cmd in tabela ? responder(tabela[cmd], a) : Promise.resolve(null);
    },
    ouvir(nome, cb) {
      if (nome === 'pagina') ouvinte = cb;
      return Promise.resolve(1);
    },
  };

  class MouseEvent extends Event {}

  const { janela, evento, mudanca } = abrirJanela({
    doc,
    relogioFalso: r,
    scripts: ['paginas.js'],
    extra: {
      __lumerideIpc: ipc,
      lumeride: { ev: (o) => registros.push(plano(o)) },
      customElements,
      HTMLElement,
      Event,
      MouseEvent,
      Node: { DOCUMENT_POSITION_FOLLOWING: 4 },
      atob,
      getComputedStyle,
      innerWidth: 1280,
      innerHeight: 800,
    },
  });

  const novo = (tag, pai = doc.body) => pai.appendChild(new No(tag));
  // What one hit-test of the document costs (ms): a full world on a busy machine.
  const controle = { custoDoPonto: 0 };
  const ponto = doc.elementFromPoint;
  doc.elementFromPoint = (x, y) => {
    r.gastar(controle.custoDoPonto);
    return ponto(x, y);
  };

  return {
    controle,
    janela,
    doc,
    relogio: r,
    chamadas,
    registros,
    paginas: paginasAbertas,
    novo,
    // Calls of one command, arguments only.
    de: (cmd) => chamadas.filter(([c]) => c === cmd).map(([, a]) => a),
    // A backend page event; a finished load leaves the page at its address.
    evento: (p) => {
      if (p.tipo === 'fim' && paginasAbertas.has(p.id)) paginasAbertas.get(p.id).url = p.url;
      ouvinte(p);
    },
    // A pointer or focus event on the interface window.
    ponteiro: (tipo, x = 0, y = 0) => evento(tipo, { clientX: x, clientY: y }),
    // The test changed the document (what the frames then see), as the
    // interface changes it when something moves.
    mudanca,
    // Frames at the current time, then the clock moved on; the first after
    // a change of the document (`parado`: none). Returns how many frame
    // callbacks ran.
    quadros(n = 1, passoMs = 16, { parado = false } = {}) {
      if (!parado) mudanca();
      let chamados = 0;
      for (let i = 0; i < n; i++) {
        chamados += r.quadro();
        r.avancar(passoMs);
      }
      return chamados;
    },
  };
}

// Lets pending promise chains and setImmediate callbacks run.
async function assentar(vezes = 8) {
  for (let i = 0; i < vezes; i++) await new Promise((res) => setImmediate(res));
}

// Fails the test file, at its end, if any promise rejection was left unhandled.
function semRejeicoesSoltas() {
  const { after } = require('node:test');
  const assert = require('node:assert/strict');
  const soltas = [];
  const aoSoltar = (e) => soltas.push(e);
  process.on('unhandledRejection', aoSoltar);
  after(() => {
    process.off('unhandledRejection', aoSoltar);
    assert.deepEqual(soltas, [], 'rejeicoes soltas');
  });
}

module.exports = { carregarPagina, carregarElementoPagina, assentar, entregarRejeicao, semRejeicoesSoltas, plano };
