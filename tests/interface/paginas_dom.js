'use strict';
// dist/paginas.js in a bare context: a small DOM with custom elements, layout
// rectangles the test sets by hand, animation frames and timers that run
// only when the test says so, and a fake backend whose pages are little
// script worlds (so the scripts the element sends into a page really run).

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const FONTE = fs.readFileSync(path.join(__dirname, '..', '..', 'dist', 'paginas.js'), 'utf8');

function criarDom() {
  const doc = { hidden: false };
  let tagPendente = null;
  const definidos = new Map();

  class No {
    constructor(tag) {
      this.tagName = String(tag || tagPendente).toUpperCase();
      this.nodeType = 1;
      this.children = [];
      this.parentNode = null;
      this.style = {};
      this.className = '';
      this.ouvintes = [];
      this.rect = { x: 0, y: 0, width: 0, height: 0 };
      this.offsetWidth = 0;
      this.textContent = '';
    }

    get parentElement() {
      return this.parentNode;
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
        add: (c) => { if (!lista().includes(c)) this.className = [...lista(), c].join(' '); },
        remove: (c) => { this.className = lista().filter((x) => x !== c).join(' '); },
      };
    }

    getAttribute(k) {
      return k === 'class' ? this.className || null : null;
    }

    *arvore() {
      yield this;
      for (const c of this.children) yield* c.arvore();
    }

    appendChild(c) {
      if (c.parentNode) c.remove();
      c.parentNode = this;
      this.children.push(c);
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

    contains(n) {
      for (; n; n = n.parentNode) if (n === this) return true;
      return false;
    }

    closest(seletor) {
      const cls = seletor.replace(/^\./, '');
      for (let n = this; n; n = n.parentNode) if (n.classList.contains(cls)) return n;
      return null;
    }

    compareDocumentPosition(outro) {
      const ordem = [...doc.documentElement.arvore()];
      return ordem.indexOf(outro) > ordem.indexOf(this) ? 4 : 2;
    }

    getBoundingClientRect() {
      const { x, y, width, height } = this.rect;
      return { x, y, width, height, left: x, top: y, right: x + width, bottom: y + height };
    }

    addEventListener(tipo, fn) {
      this.ouvintes.push({ tipo, fn });
    }

    dispatchEvent(e) {
      for (let n = this; n; n = e.bubbles ? n.parentNode : null) {
        for (const o of n.ouvintes.slice()) if (o.tipo === e.type) o.fn(e);
      }
      return true;
    }
  }

  class HTMLElement extends No {}

  doc.documentElement = new No('html');
  doc.head = doc.documentElement.appendChild(new No('head'));
  doc.body = doc.documentElement.appendChild(new No('body'));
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
  doc.getElementsByClassName = (cls) => [...doc.documentElement.arvore()].filter((n) => n.classList.contains(cls));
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
    return { display: n.style.display || 'block', visibility, opacity: n.style.opacity ?? '1' };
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
  return {
    agora: () => agora,
    setTimeout: (fn, ms) => (fila.push({ id: ++seq, quando: agora + (Number(ms) || 0), fn, cada: null }), seq),
    setInterval: (fn, ms) => (fila.push({ id: ++seq, quando: agora + Number(ms), fn, cada: Number(ms) }), seq),
    clearTimeout: (id) => { fila = fila.filter((t) => t.id !== id); },
    requestAnimationFrame: (fn) => quadros.push(fn),
    // One animation frame at the current time.
    quadro() {
      const q = quadros;
      quadros = [];
      for (const fn of q) fn(agora);
      return q.length;
    },
    avancar(ms) {
      const fim = agora + ms;
      for (;;) {
        const prox = fila.filter((t) => t.quando <= fim).sort((a, b) => a.quando - b.quando || a.id - b.id)[0];
        if (!prox) break;
        agora = prox.quando;
        if (prox.cada === null) fila = fila.filter((t) => t !== prox);
        else prox.quando += prox.cada;
        prox.fn();
      }
      agora = fim;
    },
  };
}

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

// respostas: command -> value | (args) -> value | promise; {rejeita: text} rejects.
// Pages come from pagina_criar in order, with ids from 7 on.
function carregar({ respostas = {} } = {}) {
  const { doc, No, HTMLElement, customElements, getComputedStyle } = criarDom();
  const r = relogio();
  const chamadas = [];
  const registros = [];
  const handlers = [];
  let ouvinte = null;
  const paginas = new Map();
  let proximo = 7;

  const padrao = {
    pagina_criar: (a) => {
      const id = proximo++;
      paginas.set(id, { url: a.url, passos: [], midia: [], icones: [] });
      return id;
    },
    // The engine's JSON text of the script's completion value.
    pagina_eval: (a) => {
      const pagina = paginas.get(a.id);
      if (!pagina) return { rejeita: `pagina ${a.id} nao existe` };
      return JSON.stringify(vm.runInContext(a.js, mundoDaPagina(pagina)));
    },
    pagina_print: { rejeita: 'print demorou' },
  };

  const ipc = {
    invoke(cmd, args) {
      chamadas.push([cmd, JSON.parse(JSON.stringify(args))]);
      const tabela = cmd in respostas ? respostas : padrao;
      if (!(cmd in tabela)) return Promise.resolve(null);
      let v = tabela[cmd];
      if (typeof v === 'function') v = v(args);
      if (v && typeof v.then === 'function') return v;
      if (v && typeof v === 'object' && 'rejeita' in v) return Promise.reject(v.rejeita);
      return Promise.resolve(v === undefined ? null : v);
    },
    ouvir(nome, cb) {
      if (nome === 'pagina') ouvinte = cb;
      return Promise.resolve(1);
    },
  };

  class MouseEvent extends Event {}

  const janela = {
    __lumerideIpc: ipc,
    lumeride: { ev: (o) => registros.push(JSON.parse(JSON.stringify(o))) },
    document: doc,
    customElements,
    HTMLElement,
    Event,
    MouseEvent,
    Node: { DOCUMENT_POSITION_FOLLOWING: 4 },
    URL,
    atob,
    getComputedStyle,
    innerWidth: 1280,
    innerHeight: 800,
    setTimeout: r.setTimeout,
    clearTimeout: r.clearTimeout,
    setInterval: r.setInterval,
    clearInterval: r.clearTimeout,
    requestAnimationFrame: r.requestAnimationFrame,
    addEventListener(tipo, fn) { handlers.push({ tipo, fn }); },
  };
  janela.window = janela;
  vm.createContext(janela);
  vm.runInContext(FONTE, janela, { filename: 'paginas.js' });

  const novo = (tag, pai = doc.body) => pai.appendChild(new No(tag));

  return {
    janela,
    doc,
    relogio: r,
    chamadas,
    registros,
    paginas,
    novo,
    // Calls of one command, arguments only.
    de: (cmd) => chamadas.filter(([c]) => c === cmd).map(([, a]) => a),
    // A backend page event; a finished load leaves the page at its address.
    evento: (p) => {
      if (p.tipo === 'fim' && paginas.has(p.id)) paginas.get(p.id).url = p.url;
      ouvinte(p);
    },
    // A pointer or focus event on the interface window.
    ponteiro: (tipo, x = 0, y = 0) => {
      for (const h of handlers) if (h.tipo === tipo) h.fn({ clientX: x, clientY: y });
    },
    // Frames at the current time, then the clock moved on.
    quadros(n = 1, passoMs = 16) {
      for (let i = 0; i < n; i++) {
        r.quadro();
        r.avancar(passoMs);
      }
    },
  };
}

// Lets pending promise chains run.
async function assentar(vezes = 8) {
  for (let i = 0; i < vezes; i++) await new Promise((res) => setImmediate(res));
}

module.exports = { carregar, assentar };
