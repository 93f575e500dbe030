// The voice harness's rules that need no page: the spoken grammar, the
// questions put to the user, the scripts run in a page (everything that came
// from outside goes into them as JSON literals, never as code), the agent's
// steps as the brain sees them, and a worker's output unwrapped.
import { normUrl } from '../nucleo/util.js';
import { tipoDoRegistro } from '../janelas/regras.js';

const texto = (v) => (v == null ? '' : String(v));
// The first n characters, never half a character.
export const primeiros = (v, n) => Array.from(texto(v)).slice(0, n).join('');
const aspas = (v, n) => '"' + primeiros(v, n) + '"';
const literal = (v) => JSON.stringify(v);

// ---------------------------------------------------------------- grammar

const SEM_FIM = (s) => s.trim().replace(/[.!]+$/, '');

// In order; the first that matches acts. The articles before an address
// may come one after another ("abra o site x").
const REGRAS = [
  ['agir', /^agir\s*[:\-]?\s*(.+)/i, (m) => ({ objetivo: m[1].trim() })],
  ['pesquisar', /^(?:pesquis\w*|busc\w*|procur\w*|googl\w*)\s+(.+)/i, (m) => ({ q: m[1].trim() })],
  ['abrir', /^(?:abr\w*|naveg\w*|ir para|vai para|vá para)\s+(?:(?:o|a|os|as|site|sistema) )*(.+)/i,
    (m) => ({ raw: SEM_FIM(m[1]) })],
  ['voltar', /^voltar|volta\b|para tr/i, () => ({})],
  ['avancar', /^adiant|^avan[cç]a/i, () => ({})],
  ['recarregar', /^recarreg/i, () => ({})],
  ['rolar', /^rol\w*\s*(?:para|pra|pro)?\s*(baixo|cima)/i, (m) => ({ cima: /cima/i.test(m[1]) })],
  ['clicar', /^(?:clicar|clica|clique|apertar|aperta)\s+(?:em\s+|no\s+|na\s+|o\s+|a\s+)?(.+)/i,
    (m) => ({ q: SEM_FIM(m[1]) })],
  ['inspecionar', /^(inspecionar|inspeciona|onde (eu )?estou|o que (tem|esta|está)|t[ií]tulo|listar)/i, () => ({})],
];

// {tipo, ...what the rule captured}, or null for a sentence of no rule.
export function casarFrase(frase) {
  const s = texto(frase);
  for (const [tipo, re, campos] of REGRAS) {
    const m = re.exec(s);
    if (m) return { tipo, ...campos(m) };
  }
  return null;
}

export function urlDeBusca(q) {
  return 'https://www.google.com/search?q=' + encodeURIComponent(texto(q));
}

// What "abrir" loads: {url, host}; host null when the text made no address
// and is searched for instead.
export function enderecoDe(raw) {
  const n = normUrl(raw);
  return n || { url: urlDeBusca(raw), host: null };
}

// The worker behind a window of the sessions app, from its saved record:
// the `worker` parameter of its address, or null.
export function workerDaJanela(rec) {
  if (!rec || typeof rec !== 'object' || tipoDoRegistro(rec).app !== 'abas') return null;
  let w = null;
  try {
    w = new URL(texto(rec.u)).searchParams.get('worker');
  } catch (e) {
    return null;
  }
  return w && /^[A-Za-z0-9_.-]+$/.test(w) ? w : null;
}

// ---------------------------------------------------------------- questions

export const SEM_TOKEN = 'sem-token';

export const chaveDoAparelho = (ev) => (ev && ev.de != null && ev.de !== '' ? String(ev.de) : SEM_TOKEN);

const nomeDoAparelho = (ev) => primeiros(
  (ev && ev.deNome != null && ev.deNome !== '' && ev.deNome) || (ev && ev.de != null && ev.de !== '' && ev.de) ||
  'aparelho sem pareamento', 40);

export function perguntaDeVoz(ev, frase) {
  return 'O aparelho "' + nomeDoAparelho(ev) + '" quer controlar as janelas deste computador por voz:\n\n' +
    aspas(frase, 120) + '\n\nPermitir até fechar o painel?';
}

// The executor is the speaking device itself, as the hub identifies it:
// nothing to ask beyond its own permission. The name a device gives itself
// (`dev`) is its own word and never counts; only a paired device's identity
// from the hub (`de`) does.
export function alvoEhQuemFala(ev, worker) {
  if (!ev || ev.de == null || ev.de === '') return false;
  return String(ev.de) === String(worker);
}

// Asked when the sentence would be carried out on another device, through
// this panel's own token.
export function perguntaDeAlvo(ev, worker, frase) {
  return 'O aparelho "' + nomeDoAparelho(ev) + '" quer comandar o aparelho "' + primeiros(worker, 40) +
    '" por voz, através deste computador:\n\n' + aspas(frase, 120) + '\n\nPermitir até fechar o painel?';
}

// ---------------------------------------------------------------- scripts run in a page

export const CANDIDATOS = 'a,button,input,select,textarea,[role=button],[role=link],[onclick]';
const CLICAVEIS = 'a,button,[role=button],input[type=submit],input[type=button]';
const ESCOLHIVEIS = 'a,button,[role=button],input,select,textarea,[role=link]';

// Shared by the scripts: an element's text (else its value), and that text
// with white space collapsed.
const TEXTO_DE = 'const textoDe = (e) => String(e.innerText || e.value || "");' +
  ' const limpo = (s) => String(s == null ? "" : s).replace(/\\s+/g, " ").trim();';

export function scriptSnapshot() {
  return `(() => { ${TEXTO_DE}
  const els = [];
  Array.from(document.querySelectorAll(${literal(CANDIDATOS)})).slice(0, 40).forEach((e, i) => {
    const txt = (limpo(e.innerText) || limpo(e.value) || limpo(e.placeholder) || limpo(e.getAttribute("aria-label"))).slice(0, 60);
    const h = e.getAttribute("href");
    const href = h == null ? null : h.slice(0, 80);
    const id = e.id || null;
    if (!txt && !id && !href) return;
    const r = e.getBoundingClientRect();
    els.push({ i, tag: e.tagName.toLowerCase(), txt, href, id, x: Math.round(r.x), y: Math.round(r.y) });
  });
  return { title: String(document.title), url: String(location.href).slice(0, 120), els };
})()`;
}

// Clicks the first element of `seletor` whose text contains the sought text
// (case ignored); `nada` is the answer's prefix when none does.
function scriptClique(seletor, busca, nada, mostrar) {
  return `(() => { ${TEXTO_DE}
  const q = ${literal(texto(busca))};
  const alvo = Array.from(document.querySelectorAll(${literal(seletor)}))
    .find((e) => textoDe(e).toLowerCase().includes(q.toLowerCase()));
  if (!alvo) return ${literal(nada)} + ${mostrar === 'minusculas' ? 'q.toLowerCase()' : 'q'};
  const t = limpo(textoDe(alvo)).slice(0, 40);
  alvo.click();
  return "cliquei: " + t;
})()`;
}

// "clique em ..." of the grammar.
export const scriptClicarVoz = (q) => scriptClique(CLICAVEIS, q, 'nada que case: ', 'como veio');
// The choice after "onde estou".
export const scriptClicarEscolha = (busca) => scriptClique(ESCOLHIVEIS, busca, 'nada: ', 'minusculas');

export function scriptRolar(cima, suave) {
  return `(() => { window.scrollBy({ top: ${cima ? -600 : 600}, behavior: ${literal(suave ? 'smooth' : 'auto')} });` +
    ' return "rolou"; })()';
}

// The worker's forms of back, forward and reload.
export const JS_VOLTAR = '(() => { history.back(); return "voltou"; })()';
export const JS_AVANCAR = '(() => { history.forward(); return "adiantou"; })()';
export const JS_RECARREGAR = '(() => { location.reload(); return "recarregou"; })()';

const indice = (el) => (Number.isInteger(el) && el >= 0 ? el : null);

// The agent's click: by the snapshot's index, else by text.
export function scriptAcaoClique(el, arg) {
  return `(() => { ${TEXTO_DE}
  const todos = Array.from(document.querySelectorAll(${literal(CANDIDATOS)}));
  const el = ${literal(indice(el))};
  const q = ${literal(texto(arg).toLowerCase())};
  const alvo = el !== null ? todos[el] : todos.find((e) => textoDe(e).toLowerCase().includes(q));
  if (!alvo) return "elemento sumiu";
  const t = limpo(textoDe(alvo)).slice(0, 40);
  alvo.click();
  return "cliquei: " + t;
})()`;
}

// The agent's typing: by the snapshot's index (which must name a text
// field), else the first field whose placeholder (else name) holds arg.
// The value goes through the element type's own setter, as typing would.
export function scriptAcaoDigitar(el, arg, valor) {
  return `(() => {
  const campo = (e) => !!e && (e.tagName === "INPUT" || e.tagName === "TEXTAREA");
  const el = ${literal(indice(el))};
  const q = ${literal(texto(arg).toLowerCase())};
  const alvo = el !== null ? Array.from(document.querySelectorAll(${literal(CANDIDATOS)}))[el]
    : Array.from(document.querySelectorAll("input,textarea"))
      .find((e) => String(e.placeholder || e.name || "").toLowerCase().includes(q));
  if (!campo(alvo)) return "sem input";
  alvo.focus();
  const proto = alvo.tagName === "TEXTAREA" ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(alvo, ${literal(texto(valor))});
  alvo.dispatchEvent(new Event("input", { bubbles: true }));
  return "digitado";
})()`;
}

// ---------------------------------------------------------------- the agent

// One action as the brain and the "pronto" reply see it: do[:arg].
export function passoTexto(a) {
  const o = a && typeof a === 'object' ? a : {};
  const feito = o.do != null && o.do !== '' ? String(o.do) : '?';
  return o.arg != null && o.arg !== '' ? feito + ':' + primeiros(o.arg, 24) : feito;
}

export function corpoDoBrain(objetivo, estado, feitos) {
  return { objetivo: texto(objetivo), estado, passos: (feitos || []).map(passoTexto) };
}

// The action the person at the computer types when there is no brain, in
// the forms the prompt shows: navigate:url, click:idx:txt (or click:txt),
// type:idx:txt (or type:field:txt, or type:txt), scroll[:cima], pronto[:msg].
// An address keeps its own colons.
export function acaoDigitada(resposta) {
  const s = texto(resposta).trim();
  if (s === '') return null;
  const i = s.indexOf(':');
  const verbo = (i < 0 ? s : s.slice(0, i)).trim().toLowerCase();
  const resto = i < 0 ? '' : s.slice(i + 1);
  const comIndice = /^\s*(\d+)\s*(?::([\s\S]*))?$/.exec(resto);
  if (verbo === 'click') {
    return comIndice ? { do: 'click', el: Number(comIndice[1]), arg: texto(comIndice[2]).trim() }
      : { do: 'click', arg: resto.trim() };
  }
  if (verbo === 'type') {
    if (comIndice && comIndice[2] !== undefined) return { do: 'type', el: Number(comIndice[1]), text: comIndice[2] };
    const j = resto.indexOf(':');
    return j < 0 ? { do: 'type', arg: '', text: resto } : { do: 'type', arg: resto.slice(0, j).trim(), text: resto.slice(j + 1) };
  }
  return { do: verbo, arg: resto.trim() };
}

// ---------------------------------------------------------------- answers

// "onde estou: title | opcoes: a · b · ..." from a snapshot (or none).
export function resumoOndeEstou(snap) {
  const titulo = (snap && snap.title) || '?';
  const els = snap && Array.isArray(snap.els) ? snap.els : [];
  const opcoes = els.slice(0, 5).map((e) => e.txt || e.id).join(' · ');
  return 'onde estou: ' + titulo + (els.length ? ' | opcoes: ' + opcoes : '');
}

// What an answer to "abrir qual?" stands for: the text of the element it
// numbers (from 1), else the answer itself.
export function escolhaOndeEstou(resposta, els) {
  const m = /^\s*(\d+)/.exec(texto(resposta));
  const n = m ? Number(m[1]) : 0;
  const e = Array.isArray(els) && n >= 1 && n <= els.length ? els[n - 1] : null;
  return e && e.txt ? e.txt : texto(resposta);
}

// A worker's output as text: JSON wrappers ({out} or {err}, or a quoted
// text) taken off at most twice.
export function unwrapOut(v) {
  let x = v;
  for (let k = 0; k < 2 && typeof x === 'string'; k++) {
    let p;
    try {
      p = JSON.parse(x);
    } catch (e) {
      break;
    }
    if (p !== null && typeof p === 'object' && !Array.isArray(p) && ('out' in p || 'err' in p)) {
      x = p.err ? 'erro: ' + p.err : p.out;
    } else if (typeof p === 'string') {
      x = p;
    } else {
      break;
    }
  }
  if (typeof x === 'string') return x;
  return x === undefined ? '' : JSON.stringify(x);
}
