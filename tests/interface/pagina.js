'use strict';
// The interface scripts in a bare context: a small fake DOM holding the ids
// the scripts look up, a clock the test moves by hand, and a fake host whose
// commands answer from a table. Real layout and real input are tested on the
// running program (tests/integracao/interface.test.mjs); this is for logic.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DIST = path.join(__dirname, '..', '..', 'dist');

// Text from outside must never be parsed as HTML: the fake refuses it.
class No {
  constructor(doc, tag) {
    this.ownerDocument = doc;
    this.tagName = String(tag).toUpperCase();
    this.children = [];
    this.parentNode = null;
    this.style = {};
    this.dataset = {};
    this.atributos = new Map();
    this.ouvintes = [];
    this.texto = '';
    this.className = '';
    this.clientWidth = 0;
    this.clientHeight = 0;
    this.value = '';
  }

  get classList() {
    const no = this;
    const lista = () => no.className.split(/\s+/).filter(Boolean);
    return {
      contains: (c) => lista().includes(c),
      add: (...cs) => { no.className = [...new Set([...lista(), ...cs])].join(' '); },
      remove: (...cs) => { no.className = lista().filter((c) => !cs.includes(c)).join(' '); },
    };
  }

  get textContent() {
    return this.texto + this.children.map((c) => c.textContent).join('');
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

  appendChild(c) {
    c.remove();
    c.parentNode = this;
    this.children.push(c);
    return c;
  }

  remove() {
    if (!this.parentNode) return;
    const irmaos = this.parentNode.children;
    irmaos.splice(irmaos.indexOf(this), 1);
    this.parentNode = null;
  }

  contains(n) {
    for (; n; n = n.parentNode) if (n === this) return true;
    return false;
  }

  setAttribute(k, v) {
    this.atributos.set(k, String(v));
  }

  getAttribute(k) {
    return this.atributos.has(k) ? this.atributos.get(k) : null;
  }

  addEventListener(tipo, fn) {
    this.ouvintes.push({ tipo, fn });
  }

  removeEventListener(tipo, fn) {
    this.ouvintes = this.ouvintes.filter((o) => o.tipo !== tipo || o.fn !== fn);
  }

  // Delivers an event here and up the tree, as a bubbling event would.
  disparar(tipo, campos = {}) {
    const evento = { type: tipo, target: this, defaultPrevented: false, ...campos };
    evento.preventDefault = () => { evento.defaultPrevented = true; };
    for (let n = this; n; n = n.parentNode) {
      for (const o of n.ouvintes.slice()) if (o.tipo === tipo) o.fn(evento);
    }
    return evento;
  }

  click() {
    return this.disparar('click');
  }

  focus() {
    this.ownerDocument.activeElement = this;
  }

  // Every descendant, in document order.
  *todos() {
    for (const c of this.children) {
      yield c;
      yield* c.todos();
    }
  }

  porClasse(cls) {
    return [...this.todos()].filter((n) => n.classList.contains(cls));
  }
}

// The skeleton elements the scripts find by id, with the stage's size.
const IDS = ['topnav', 'logo', 'pages', 'tr', 'btnup', 'btnnotify', 'clock', 'btnmax', 'stage', 'world'];

function documento({ palco }) {
  const doc = { activeElement: null };
  doc.createElement = (tag) => new No(doc, tag);
  const raiz = new No(doc, 'html');
  doc.documentElement = raiz;
  doc.body = raiz.appendChild(new No(doc, 'body'));
  const porId = {};
  for (const id of IDS) {
    porId[id] = new No(doc, id === 'stage' ? 'main' : 'div');
    porId[id].id = id;
  }
  doc.body.appendChild(porId.topnav);
  porId.topnav.appendChild(porId.logo);
  porId.topnav.appendChild(porId.pages);
  porId.topnav.appendChild(porId.tr);
  for (const id of ['btnup', 'btnnotify', 'clock', 'btnmax']) porId.tr.appendChild(porId[id]);
  doc.body.appendChild(porId.stage).appendChild(porId.world);
  porId.stage.clientWidth = palco.w;
  porId.stage.clientHeight = palco.h;
  doc.getElementById = (id) => porId[id] || null;
  doc.getElementsByTagName = (tag) =>
    [...raiz.todos()].filter((n) => n.tagName === String(tag).toUpperCase());
  return doc;
}

// Timers that fire only when the test moves the clock.
function relogio() {
  let agora = 0;
  let seq = 0;
  let fila = [];
  const r = {
    setTimeout: (fn, ms) => {
      fila.push({ id: ++seq, quando: agora + (Number(ms) || 0), fn, intervalo: null });
      return seq;
    },
    setInterval: (fn, ms) => {
      fila.push({ id: ++seq, quando: agora + (Number(ms) || 0), fn, intervalo: Number(ms) || 0 });
      return seq;
    },
    clearTimeout: (id) => { fila = fila.filter((t) => t.id !== id); },
    avancar(ms) {
      const fim = agora + ms;
      for (;;) {
        const prox = fila.filter((t) => t.quando <= fim).sort((a, b) => a.quando - b.quando || a.id - b.id)[0];
        if (!prox) break;
        agora = prox.quando;
        if (prox.intervalo === null) fila = fila.filter((t) => t !== prox);
        else prox.quando += Math.max(prox.intervalo, 1);
        prox.fn();
      }
      agora = fim;
    },
  };
  r.clearInterval = r.clearTimeout;
  return r;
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

// comandos: name -> value, or (args) -> value; a value {rejeita: text} rejects,
// and a command not listed rejects as an unbuilt backend command does today.
function carregarPagina({ comandos = {}, palco = { w: 1000, h: 600 },
  scripts = ['ponte.js', 'renderer.js'] } = {}) {
  const chamadas = [];
  const relogioFalso = relogio();
  const doc = documento({ palco });
  const handlers = [];
  const ouvintes = {};  // backend event -> the bridge's callbacks

  const host = {
    invoke(cmd, args) {
      const a = args === undefined ? undefined : JSON.parse(JSON.stringify(args));
      chamadas.push([cmd, a]);
      if (!(cmd in comandos)) return Promise.reject('comando ainda nao disponivel: ' + cmd);
      const r = typeof comandos[cmd] === 'function' ? comandos[cmd](a) : comandos[cmd];
      if (r && typeof r.then === 'function') return r;
      if (r && typeof r === 'object' && 'rejeita' in r) return Promise.reject(r.rejeita);
      return Promise.resolve(r === undefined ? null : JSON.parse(JSON.stringify(r)));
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

  const janela = {
    __lumerideHost: host,
    navigator: { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' },
    document: doc,
    XMLHttpRequest: SemArquivos,
    URL,
    setTimeout: relogioFalso.setTimeout,
    clearTimeout: relogioFalso.clearTimeout,
    setInterval: relogioFalso.setInterval,
    clearInterval: relogioFalso.clearInterval,
    confirm: () => Promise.resolve(false),
    addEventListener(tipo, fn, captura) { handlers.push({ tipo, fn, captura: captura === true }); },
    removeEventListener(tipo, fn) {
      const i = handlers.findIndex((h) => h.tipo === tipo && h.fn === fn);
      if (i >= 0) handlers.splice(i, 1);
    },
  };
  janela.window = janela;
  vm.createContext(janela);
  for (const s of scripts) {
    vm.runInContext(fs.readFileSync(path.join(DIST, s), 'utf8'), janela, { filename: s });
  }

  const pagina = {
    PromessaDaPagina: vm.runInContext('Promise', janela),
    janela,
    doc,
    chamadas,
    relogio: relogioFalso,
    porId: (id) => doc.getElementById(id),
    // A value of the page's global scope, as plain data.
    valor: (expr) => {
      const t = vm.runInContext(`JSON.stringify(${expr})`, janela);
      return t === undefined ? undefined : JSON.parse(t);
    },
    rodar: (codigo) => vm.runInContext(codigo, janela),
    // A window event, as the engine would deliver it (capture handlers first).
    evento(tipo, campos = {}) {
      const e = { type: tipo, defaultPrevented: false, ...campos };
      e.preventDefault = () => { e.defaultPrevented = true; };
      const lista = handlers.filter((h) => h.tipo === tipo);
      for (const h of [...lista.filter((x) => x.captura), ...lista.filter((x) => !x.captura)]) h.fn(e);
      return e;
    },
    // What went to the event log: ["msg", text] or [ev, fields].
    registros: () => chamadas.filter(([c]) => c === 'log_ui').map(([, a]) => [a.ev, a.dados]),
    handlers,
    // A backend event, as the host delivers it to the bridge.
    emitir(nome, payload) {
      for (const cb of ouvintes[nome] || []) cb(JSON.parse(JSON.stringify(payload === undefined ? null : payload)));
    },
  };
  paginas.add(pagina);
  return pagina;
}

// Lets pending promise chains and setImmediate callbacks run.
async function assentar(vezes = 6) {
  for (let i = 0; i < vezes; i++) await new Promise((r) => setImmediate(r));
}

module.exports = { carregarPagina, assentar, entregarRejeicao };
