// The voice harness's rules that need no page (app/servicos/voz_regras.js):
// the spoken grammar, the questions, the agent's actions, a worker's output,
// and the scripts run in a page, here against a small stand-in document,
// where nothing the speaker or the page says may run as code.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { inspect } from 'node:util';
import {
  acaoDigitada, alvoEhQuemFala, casarFrase, chaveDoAparelho, corpoDoBrain, enderecoDe, escolhaOndeEstou, passoTexto,
  perguntaDeAlvo, perguntaDeVoz, resumoOndeEstou, scriptAcaoClique, scriptAcaoDigitar, scriptClicarEscolha,
  scriptClicarVoz, scriptRolar, scriptSnapshot, unwrapOut, urlDeBusca, workerDaJanela,
} from '../../dist/app/servicos/voz_regras.js';

const fmt = (v) => inspect(v, { breakLength: Infinity });
const BUSCA = 'https://www.google.com/search?q=';

describe('the grammar: the first rule that matches acts', () => {
  const CASOS = [
    ['agir: comprar pão e leite', { tipo: 'agir', objetivo: 'comprar pão e leite' }],
    ['Agir - ver e-mails', { tipo: 'agir', objetivo: 'ver e-mails' }],
    ['agirdepressa', { tipo: 'agir', objetivo: 'depressa' }],
    ['pesquise  gatos pretos ', { tipo: 'pesquisar', q: 'gatos pretos' }],
    ['Busca previsão do tempo', { tipo: 'pesquisar', q: 'previsão do tempo' }],
    ['googlar lumeride', { tipo: 'pesquisar', q: 'lumeride' }],
    // Articles one after another, and the full stop, go.
    ['abra o site exemplo.com.', { tipo: 'abrir', raw: 'exemplo.com' }],
    ['Abrir a página!', { tipo: 'abrir', raw: 'página' }],
    ['vá para http://127.0.0.1:8080/x', { tipo: 'abrir', raw: 'http://127.0.0.1:8080/x' }],
    ['ir para o sistema financeiro', { tipo: 'abrir', raw: 'financeiro' }],
    ['abrir a.com', { tipo: 'abrir', raw: 'a.com' }],
    ['voltar', { tipo: 'voltar' }],
    ['então volta', { tipo: 'voltar' }],
    ['vai para trás', { tipo: 'abrir', raw: 'trás' }],
    ['rolar para trás', { tipo: 'voltar' }],
    ['voltando', null],
    ['Avança', { tipo: 'avancar' }],
    ['adiante', { tipo: 'avancar' }],
    ['recarregue', { tipo: 'recarregar' }],
    ['rolar para cima', { tipo: 'rolar', cima: true }],
    ['role pra baixo', { tipo: 'rolar', cima: false }],
    ['ROLAR CIMA', { tipo: 'rolar', cima: true }],
    ['rolar', null],
    ['clique em Entrar!', { tipo: 'clicar', q: 'Entrar' }],
    ['aperta no botão "ok"', { tipo: 'clicar', q: 'botão "ok"' }],
    ['Onde estou', { tipo: 'inspecionar' }],
    ['onde eu estou agora?', { tipo: 'inspecionar' }],
    ['título', { tipo: 'inspecionar' }],
    ['o que está aberto', { tipo: 'inspecionar' }],
    ['me conte uma piada', null],
    ['', null],
  ];
  for (const [frase, esperado] of CASOS) {
    it(fmt(frase), () => assert.deepEqual(casarFrase(frase), esperado));
  }

  it('what "abrir" loads: the address normUrl makes, else a web search for the text', () => {
    for (const [raw, esperado] of [
      ['exemplo.com', { url: 'https://exemplo.com', host: 'exemplo.com' }],
      ['HTTP://a.b/c', { url: 'HTTP://a.b/c', host: 'a.b' }],
      ['site sem ponto', { url: BUSCA + 'site%20sem%20ponto', host: null }],
      ['javascript:alert(1)', { url: BUSCA + 'javascript%3Aalert(1)', host: null }],
    ]) assert.deepEqual(enderecoDe(raw), esperado, raw);
    assert.equal(urlDeBusca('a&b=c d'), BUSCA + 'a%26b%3Dc%20d');
  });
});

describe('the worker of a sessions window', () => {
  const CASOS = [
    [{ app: 'abas', u: 'https://hub/a/abas/?worker=tel-1.a_b' }, 'tel-1.a_b'],
    [{ u: 'https://hub/a/abas/?x=1&worker=pc' }, 'pc'],
    [{ app: 'abas', u: 'https://hub/a/abas/?worker=a%20b' }, null],
    [{ app: 'abas', u: 'https://hub/a/abas/?worker=' }, null],
    [{ app: 'abas', u: 'https://hub/a/abas/' }, null],
    [{ app: 'notas', u: 'https://hub/a/notas/?worker=pc' }, null],
    [{ app: 'abas', u: 'nada' }, null],
    [null, null],
  ];
  for (const [rec, esperado] of CASOS) it(fmt(rec), () => assert.equal(workerDaJanela(rec), esperado));
});

describe('the questions put to the person at the computer', () => {
  it('names the device by its display name, else its identity, else as unpaired; quotes the sentence', () => {
    const longa = 'x'.repeat(130);
    assert.equal(perguntaDeVoz({ de: 'a1', deNome: 'Celular da Ana' }, 'abra o jornal'),
      'O aparelho "Celular da Ana" quer controlar as janelas deste computador por voz:\n\n"abra o jornal"\n\n' +
      'Permitir até fechar o painel?');
    assert.ok(perguntaDeVoz({ de: 'a1' }, longa).startsWith('O aparelho "a1" quer'));
    assert.ok(perguntaDeVoz({ de: 'a1' }, longa).includes('"' + 'x'.repeat(120) + '"\n\n'));
    assert.ok(perguntaDeVoz({}, 'x').startsWith('O aparelho "aparelho sem pareamento" quer'));
    assert.ok(perguntaDeVoz({ deNome: '😀'.repeat(50) }, 'x').startsWith('O aparelho "' + '😀'.repeat(40) + '" quer'));
    assert.equal(perguntaDeAlvo({ de: 'a1', deNome: 'Ana' }, 'tablet', 'voltar'),
      'O aparelho "Ana" quer comandar o aparelho "tablet" por voz, através deste computador:\n\n"voltar"\n\n' +
      'Permitir até fechar o painel?');
  });

  it('a paired device acting on itself, by the identity the hub gives it, is not asked about "another" device; its own name counts for nothing', () => {
    for (const [e, worker, proprio] of [
      [{ dev: 'notebook', de: 'nb1' }, 'nb1', true],
      [{ dev: 'notebook', de: 'notebook' }, 'notebook', true],
      // A device naming another one as itself.
      [{ dev: 'notebook', de: 'nb1' }, 'notebook', false],
      [{ dev: 'pc-sala', de: 'tablet' }, 'pc-sala', false],
      [{ dev: 'notebook', de: 'nb1' }, 'pc-sala', false],
      [{ dev: 'notebook' }, 'notebook', false],
      [{ dev: 'notebook', de: '' }, 'notebook', false],
      [{ dev: '', de: 'nb1' }, '', false],
      [{ dev: 'x', de: 7 }, '7', true],
    ]) {
      assert.equal(alvoEhQuemFala(e, worker), proprio, fmt([e, worker]));
    }
  });

  it('the key of a device: its identity from the hub, else "sem-token"', () => {
    for (const [e, k] of [[{ de: 'a1' }, 'a1'], [{ de: '' }, 'sem-token'], [{ de: null, dev: 'a1' }, 'sem-token'], [{}, 'sem-token']]) {
      assert.equal(chaveDoAparelho(e), k, fmt(e));
    }
  });
});

describe('the agent\'s actions', () => {
  it('as the brain sees them: do, ":" and the first 24 characters of arg', () => {
    const feitos = [{ do: 'navigate', arg: 'https://exemplo.com/uma/pagina/longa' }, { do: 'scroll' }, { arg: 'x' }, { do: 'click', el: 3, arg: '' }];
    assert.deepEqual(feitos.map(passoTexto), ['navigate:https://exemplo.com/uma/', 'scroll', '?:x', 'click']);
    assert.deepEqual(corpoDoBrain('meta', { title: 't' }, feitos.slice(0, 2)),
      { objetivo: 'meta', estado: { title: 't' }, passos: ['navigate:https://exemplo.com/uma/', 'scroll'] });
  });

  it('typed by the person at the computer', () => {
    const CASOS = [
      ['navigate:https://exemplo.com/a?b=c', { do: 'navigate', arg: 'https://exemplo.com/a?b=c' }],
      ['click:3:Entrar', { do: 'click', el: 3, arg: 'Entrar' }],
      ['click:7', { do: 'click', el: 7, arg: '' }],
      ['click:Entrar agora', { do: 'click', arg: 'Entrar agora' }],
      ['type:2:olá: mundo', { do: 'type', el: 2, text: 'olá: mundo' }],
      ['type:busca:gatos', { do: 'type', arg: 'busca', text: 'gatos' }],
      ['type:gatos', { do: 'type', arg: '', text: 'gatos' }],
      ['scroll', { do: 'scroll', arg: '' }],
      [' Pronto : achei ', { do: 'pronto', arg: 'achei' }],
      ['eval:alert(1)', { do: 'eval', arg: 'alert(1)' }],
      ['   ', null],
    ];
    for (const [t, a] of CASOS) assert.deepEqual(acaoDigitada(t), a, t);
  });
});

describe('answers', () => {
  it('a worker\'s output, unwrapped at most twice', () => {
    const CASOS = [
      ['texto simples', 'texto simples'],
      [JSON.stringify({ out: 'feito' }), 'feito'],
      [JSON.stringify({ out: 'x', err: 'quebrou' }), 'erro: quebrou'],
      [JSON.stringify(JSON.stringify({ out: 'dentro' })), 'dentro'],
      [JSON.stringify({ out: JSON.stringify({ out: 'dois' }) }), 'dois'],
      [JSON.stringify({ out: JSON.stringify({ out: JSON.stringify({ out: 'tres' }) }) }), JSON.stringify({ out: 'tres' })],
      [JSON.stringify({ out: { title: 'obj' } }), '{"title":"obj"}'],
      ['{"title":"a"}', '{"title":"a"}'],
      ['42', '42'],
      [{ title: 'obj' }, '{"title":"obj"}'],
      [7, '7'],
    ];
    for (const [v, t] of CASOS) assert.equal(unwrapOut(v), t, fmt(v));
  });

  it('"onde estou" and the choice after it', () => {
    const els = [{ txt: 'Início' }, { txt: '', id: 'busca' }, { txt: 'C' }, { txt: 'D' }, { txt: 'E' }, { txt: 'F' }];
    assert.equal(resumoOndeEstou({ title: 'Loja', els }), 'onde estou: Loja | opcoes: Início · busca · C · D · E');
    assert.equal(resumoOndeEstou({ title: '', els: [] }), 'onde estou: ?');
    assert.equal(resumoOndeEstou(null), 'onde estou: ?');
    for (const [r, t] of [['1', 'Início'], ['3 por favor', 'C'], ['7', '7'], ['0', '0'], ['carrinho', 'carrinho']]) {
      assert.equal(escolhaOndeEstou(r, els), t, r);
    }
  });
});

// ---------------------------------------------------------------- scripts

// A stand-in document: elements with a tag, text, value and attributes;
// querySelectorAll knows the few selectors the scripts use, by tag and role.
function documento(specs, titulo = 'Página') {
  const cliques = [];
  class Elemento {
    constructor(s) {
      Object.assign(this, { tagName: s.tag.toUpperCase(), innerText: s.text || '', id: s.id || '', placeholder: s.placeholder || '', name: s.name || '' });
      this.attrs = s.attrs || {};
      this._valor = s.value || '';
      this.eventos = [];
    }
    getAttribute(n) { return n in this.attrs ? this.attrs[n] : null; }
    getBoundingClientRect() { return { x: 10.4, y: 20.6 }; }
    click() { cliques.push(this); }
    focus() { this.focado = true; }
    dispatchEvent(e) { this.eventos.push(e.type + (e.bubbles ? '+bolha' : '')); }
  }
  class HTMLInputElement extends Elemento {}
  class HTMLTextAreaElement extends Elemento {}
  for (const C of [HTMLInputElement, HTMLTextAreaElement]) {
    Object.defineProperty(C.prototype, 'value', {
      get() { return this._valor; },
      set(v) { this._valor = String(v); this.viaSetter = true; },
      configurable: true,
    });
  }
  Object.defineProperty(Elemento.prototype, 'value', { get() { return this._valor; }, configurable: true });
  const els = specs.map((s) => (s.tag === 'input' ? new HTMLInputElement(s) : s.tag === 'textarea' ? new HTMLTextAreaElement(s) : new Elemento(s)));
  const casa = (e, sel) => sel.split(',').some((p) => {
    const m = /^([a-z]*)(?:\[(\w+)(?:=(\w+))?\])?$/.exec(p.trim());
    if (m[1] && e.tagName.toLowerCase() !== m[1]) return false;
    if (!m[2]) return true;
    const v = m[2] === 'type' ? e.attrs.type : e.getAttribute(m[2]);
    return m[3] === undefined ? v != null : v === m[3];
  });
  const rolagens = [];
  const ctx = {
    document: { title: titulo, querySelectorAll: (sel) => els.filter((e) => casa(e, sel)) },
    location: { href: 'http://pagina.test/' + 'p'.repeat(200) },
    window: { scrollBy: (o) => rolagens.push(o) },
    Event: class { constructor(type, o) { this.type = type; this.bubbles = !!(o && o.bubbles); } },
    HTMLInputElement, HTMLTextAreaElement,
  };
  vm.createContext(ctx);
  // Values made in the context are copied out as plain data.
  const dados = (v) => (v !== null && typeof v === 'object' ? JSON.parse(JSON.stringify(v)) : v);
  return { els, cliques, rolagens: () => dados(rolagens), ctx, rodar: (js) => dados(vm.runInContext(js, ctx)) };
}

// Text that would run as code if it were spliced into a script.
const HOSTIS = [
  '"); globalThis.invadido = 1; ("',
  "'); globalThis.invadido = 1; ('",
  '`; globalThis.invadido = 1; `',
  '${globalThis.invadido = 1}',
  '\\"); globalThis.invadido = 1; //',
  '</script><script>globalThis.invadido = 1</script>',
  '\u2028globalThis.invadido = 1',
];

describe('scripts run in a page', () => {
  it('"clique em": the first link or button whose text holds the words, case ignored; hostile text is only text', () => {
    for (const q of HOSTIS) {
      const d = documento([{ tag: 'a', text: 'Início' }, { tag: 'button', text: 'Botão ' + q + ' aqui' }, { tag: 'button', text: 'outro' }]);
      assert.equal(d.rodar(scriptClicarVoz(q)), 'cliquei: ' + ('Botão ' + q + ' aqui').replace(/\s+/g, ' ').trim().slice(0, 40), q);
      assert.deepEqual(d.cliques, [d.els[1]], q);
      const vazio = documento([{ tag: 'a', text: 'Início' }]);
      assert.equal(vazio.rodar(scriptClicarVoz(q)), 'nada que case: ' + q);
      assert.deepEqual(vazio.cliques, []);
      assert.equal(d.ctx.invadido, undefined, q);
      assert.equal(vazio.ctx.invadido, undefined, q);
    }
  });

  it('"clique em" looks at links, buttons and submit or button inputs only, by text else value', () => {
    const d = documento([
      { tag: 'div', text: 'entrar' }, { tag: 'input', value: 'Entrar', attrs: { type: 'text' } },
      { tag: 'span', text: 'Entrar', attrs: { role: 'button' } }, { tag: 'input', value: 'ENTRAR já', attrs: { type: 'submit' } },
    ]);
    assert.equal(d.rodar(scriptClicarVoz('entrar')), 'cliquei: Entrar');
    assert.deepEqual(d.cliques, [d.els[2]]);
    const v = documento([{ tag: 'input', value: 'ENTRAR   já', attrs: { type: 'submit' } }]);
    assert.equal(v.rodar(scriptClicarVoz('entrar')), 'cliquei: ENTRAR já');
  });

  it('the choice after "onde estou" reaches fields too; none answers the sought text lower-cased', () => {
    const d = documento([{ tag: 'textarea', value: 'Comentário' }, { tag: 'a', text: 'Sair' }]);
    assert.equal(d.rodar(scriptClicarEscolha('comen')), 'cliquei: Comentário');
    assert.equal(d.rodar(scriptClicarEscolha('CARRINHO ' + HOSTIS[0])), 'nada: ' + ('carrinho ' + HOSTIS[0]).toLowerCase());
    assert.equal(d.ctx.invadido, undefined);
  });

  it('the snapshot: the first 40 candidates, those with text, id or link, each keeping its index', () => {
    const specs = [
      { tag: 'a', text: '  Início \n do  site ', attrs: { href: '/inicio' } },
      { tag: 'button' },
      { tag: 'input', placeholder: 'Buscar', attrs: { type: 'text' } },
      { tag: 'span', attrs: { role: 'button', 'aria-label': 'Fechar' } },
      { tag: 'textarea', id: 'msg' },
      { tag: 'a', attrs: { href: 'h'.repeat(100) } },
      { tag: 'button', text: 'y'.repeat(70) },
      ...Array.from({ length: 40 }, (_, i) => ({ tag: 'button', text: 'b' + i })),
    ];
    const s = documento(specs, 'Loja').rodar(scriptSnapshot());
    assert.equal(s.title, 'Loja');
    assert.equal(s.url.length, 120);
    assert.deepEqual(s.els.slice(0, 6), [
      { i: 0, tag: 'a', txt: 'Início do site', href: '/inicio', id: null, x: 10, y: 21 },
      { i: 2, tag: 'input', txt: 'Buscar', href: null, id: null, x: 10, y: 21 },
      { i: 3, tag: 'span', txt: 'Fechar', href: null, id: null, x: 10, y: 21 },
      { i: 4, tag: 'textarea', txt: '', href: null, id: 'msg', x: 10, y: 21 },
      { i: 5, tag: 'a', txt: '', href: 'h'.repeat(80), id: null, x: 10, y: 21 },
      { i: 6, tag: 'button', txt: 'y'.repeat(60), href: null, id: null, x: 10, y: 21 },
    ]);
    assert.equal(s.els.at(-1).i, 39);
    assert.equal(s.els.length, 39);
  });

  it('the agent\'s click by index or by text, and its typing through the field type\'s own setter', () => {
    const specs = [
      { tag: 'a', text: 'Início' }, { tag: 'input', placeholder: 'Seu nome', attrs: { type: 'text' } },
      { tag: 'button', text: 'Enviar' }, { tag: 'textarea', name: 'Recado' },
    ];
    const d = documento(specs);
    assert.equal(d.rodar(scriptAcaoClique(2, 'ignorado')), 'cliquei: Enviar');
    assert.equal(d.rodar(scriptAcaoClique(null, 'INÍCIO')), 'cliquei: Início');
    assert.equal(d.rodar(scriptAcaoClique(9, '')), 'elemento sumiu');
    assert.equal(d.rodar(scriptAcaoClique('2', 'zzz')), 'elemento sumiu');
    assert.deepEqual(d.cliques, [d.els[2], d.els[0]]);

    // By the snapshot's index: element 3 of the candidates is the text area.
    for (const [el, arg, alvo] of [[3, '', 3], [null, 'nome', 1], [null, 'recado', 3]]) {
      const t = documento(specs);
      assert.equal(t.rodar(scriptAcaoDigitar(el, arg, HOSTIS[0])), 'digitado');
      const e = t.els[alvo];
      assert.deepEqual([e.value, e.viaSetter, e.focado, e.eventos], [HOSTIS[0], true, true, ['input+bolha']]);
      assert.equal(t.ctx.invadido, undefined);
    }
    // An index that names no text field types nowhere.
    const nada = documento(specs);
    assert.equal(nada.rodar(scriptAcaoDigitar(2, '', 'x')), 'sem input');
    assert.equal(nada.rodar(scriptAcaoDigitar(null, 'telefone', 'x')), 'sem input');
    assert.deepEqual(nada.els.map((e) => e.viaSetter), [undefined, undefined, undefined, undefined]);
  });

  it('scrolling by 600 px, smoothly for the voice, up when asked', () => {
    const d = documento([]);
    assert.equal(d.rodar(scriptRolar(false, true)), 'rolou');
    assert.equal(d.rodar(scriptRolar(true, false)), 'rolou');
    assert.deepEqual(d.rolagens(), [{ top: 600, behavior: 'smooth' }, { top: -600, behavior: 'auto' }]);
  });

});
