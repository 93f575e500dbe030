// Spoken commands from the user's other devices, relayed by the hub: the
// person at this computer allows each speaking device first; the sentence is
// then carried out here, in a page of this panel, or on another device's
// worker through the hub, either as a command of a small grammar or by an
// agent that looks at the page, asks the brain what to do and does it, a few
// steps at a time. Every answer goes back to the speaking device.
import { estado } from '../nucleo/estado.js';
import { ehObjeto, noDocumento } from '../nucleo/predicados.js';
import { ev, normUrl } from '../nucleo/util.js';
import { perguntar, siteInput, voiceToast } from '../nucleo/dialogos.js';
import { curTab } from '../carga/carga.js';
import { HOST_API } from '../lancador/host.js';
import { tarefaDeFora } from '../nucleo/quem.js';
import {
  JS_AVANCAR, JS_RECARREGAR, JS_VOLTAR, SEM_TOKEN, acaoDigitada, alvoEhQuemFala, casarFrase, chaveDoAparelho, corpoDoBrain, enderecoDe,
  escolhaOndeEstou, passoTexto, perguntaDeAlvo, perguntaDeVoz, primeiros, resumoOndeEstou, scriptAcaoClique,
  scriptAcaoDigitar, scriptClicarEscolha, scriptClicarVoz, scriptRolar, scriptSnapshot, unwrapOut, urlDeBusca,
  workerDaJanela,
} from './voz_regras.js';

export { unwrapOut } from './voz_regras.js';

// Device key ("de", or "sem-token") -> the answer to the permission
// question, pending or settled; for as long as this page lives. A device
// without an identity is never remembered: anyone may claim to be it.
export const VOZ_RESPOSTA = new Map();
// The same for a sentence carried out on another device: "key\nworker".
export const VOZ_ALVOS = new Map();
// Sentences the person at this computer typed. Only the harness makes them:
// no field of a hub event can claim that consent.
const DO_OPERADOR = new WeakSet();

const PASSOS_MAX = 6;
const ESPERA_HIBERNADA_MS = 2500;
const ENTRE_PASSOS_MS = 1200;
const CONSULTA_MS = 700;
const WORKER_MS = 15000;
const LEITURAS = 6;
const ENTRE_LEITURAS_MS = 500;

const esperar = (ms) => new Promise((ok) => setTimeout(ok, ms));
const texto = (v) => (v == null ? '' : String(v));

// Answers go out one after another, so the speaking device reads them in
// the order they were given; a failed post is dropped.
let respostas = Promise.resolve();
function responderAo(dev, msg) {
  const body = { dev, text: primeiros(msg, 250) };
  respostas = respostas.then(() => window.lumeride.hubReq({ p: '/voice-res', method: 'POST', body })).catch(() => {});
}

async function hub(o) {
  try {
    return await window.lumeride.hubReq(o);
  } catch (e) {
    return { code: 0, data: null, err: String(e) };
  }
}

// ---------------------------------------------------------------- settings and windows

export function brainCfg() {
  const b = estado.MOSAIC && estado.MOSAIC.brain;
  const url = ehObjeto(b) && b.url != null ? String(b.url).trim().replace(/\/+$/, '') : '';
  return url;
}

export function localTargetWin() {
  const abertas = estado.GROUPS.filter(noDocumento);
  return abertas.find((g) => g.focused) || abertas[abertas.length - 1] || null;
}

const paginaDe = (g) => {
  const t = curTab(g);
  return t && t.wv ? t.wv : null;
};

export async function localEval(g, script) {
  const wv = paginaDe(g);
  if (!wv) return 'sem webview ativa';
  try {
    const r = await wv.executeJavaScript(script);
    return typeof r === 'string' ? r : 'ok';
  } catch (e) {
    return 'erro: ' + texto(e && e.message !== undefined ? e.message : e);
  }
}

// A page caught between two documents (a step's click just navigated)
// answers nothing useful: it is asked again for a few seconds.
export async function localSnapshot(g) {
  for (let vez = 0; vez < LEITURAS; vez++) {
    const wv = paginaDe(g);
    if (!wv) return null;
    try {
      const s = await wv.executeJavaScript(scriptSnapshot());
      if (ehObjeto(s)) return s;
    } catch (e) {
      // asked again below
    }
    await esperar(ENTRE_LEITURAS_MS);
  }
  return null;
}

// Nothing here runs script that came from outside: text from the brain,
// the speaker or the page reaches a page only as data.
export async function localAct(g, acao) {
  const a = ehObjeto(acao) ? acao : {};
  const arg = texto(a.arg);
  switch (a.do) {
    case 'navigate': {
      const n = normUrl(arg);
      const wv = paginaDe(g);
      if (!n || !wv) return 'sem webview para navegar';
      wv.loadURL(n.url).catch(() => {});
      return 'navegou: ' + n.url;
    }
    case 'click':
      return localEval(g, scriptAcaoClique(a.el, arg));
    case 'type':
      return localEval(g, scriptAcaoDigitar(a.el, arg, a.text));
    case 'scroll':
      return localEval(g, scriptRolar(/cima|up/i.test(arg), false));
    default:
      return 'acao desconhecida: ' + texto(a.do);
  }
}

// ---------------------------------------------------------------- permission and target

async function perguntarUmaVez(mapa, chave, lembrar, pergunta, aoDecidir) {
  if (lembrar && mapa.has(chave)) return mapa.get(chave);
  const resposta = perguntar(pergunta).then((ok) => {
    aoDecidir(ok);
    return ok;
  });
  if (lembrar) mapa.set(chave, resposta);
  return resposta;
}

export function vozPermitida(vev, frase) {
  if (DO_OPERADOR.has(vev)) return Promise.resolve(true);
  const chave = chaveDoAparelho(vev);
  const dita = frase === undefined ? texto(vev && vev.text).trim() : frase;
  return perguntarUmaVez(VOZ_RESPOSTA, chave, chave !== SEM_TOKEN, perguntaDeVoz(vev, dita),
    (ok) => ev('voz-permissao', { de: chave, ok }));
}

// A sentence carried out on another device is asked about on its own,
// naming that device, typed here or not: the hub takes it from this panel.
function alvoPermitido(vev, worker, frase) {
  const chave = chaveDoAparelho(vev);
  return perguntarUmaVez(VOZ_ALVOS, chave + '\n' + worker, chave !== SEM_TOKEN, perguntaDeAlvo(vev, worker, frase),
    (ok) => ev('voz-permissao', { de: chave, alvo: worker, ok }));
}

export async function voiceTarget(vev) {
  if (vev.alvo != null && vev.alvo !== '') return { exec: String(vev.alvo), g: null };
  if (vev.wid != null && vev.wid !== '') {
    const wid = String(vev.wid);
    const pagina = Array.isArray(estado.pages) ? estado.pages[estado.activeIdx] : null;
    const salva = pagina && Array.isArray(pagina.windows) ? pagina.windows.find((w) => w && w.id === wid) : null;
    const worker = workerDaJanela(salva);
    if (worker) return { exec: worker, g: null };
    const g = estado.GROUPS.find((x) => x.id === wid && noDocumento(x));
    if (g) return { exec: 'local', g };
  }
  // The device that spoke, by the hub's word, carries it out when it can.
  if (typeof vev.de === 'string' && vev.de !== '' && vev.de !== 'local') {
    const r = await hub({ p: '/fleet' });
    const linhas = r && r.data && Array.isArray(r.data.rows) ? r.data.rows : [];
    const linha = linhas.find((l) => ehObjeto(l) && l.id === vev.de && !l.stale);
    if (linha) return { exec: String(linha.id), g: null };
  }
  return { exec: 'local', g: localTargetWin() };
}

// ---------------------------------------------------------------- workers and brain

export async function workerRun(id, cmd, limiteMs) {
  const limite = Number(limiteMs) > 0 ? Number(limiteMs) : WORKER_MS;
  const fim = Date.now() + limite;
  const r = await hub({ p: '/cmd', method: 'POST', body: { id, cmd } });
  const cid = r && ehObjeto(r.data) ? r.data.cid : null;
  if (cid == null || cid === '') return { err: 'worker ' + id + ' nao recebeu comando (sem token? atualize o worker)' };
  while (Date.now() < fim) {
    await esperar(CONSULTA_MS);
    const falta = fim - Date.now();
    const res = await hub({ p: '/result/' + encodeURIComponent(String(cid)), timeout: Math.max(500, Math.min(5000, falta)) });
    const out = res && ehObjeto(res.data) ? res.data.out : undefined;
    if (out !== undefined && out !== null && out !== '') return { out: unwrapOut(out) };
  }
  return { err: 'worker ' + id + ' nao respondeu a tempo' };
}

export async function brainAct(objetivo, snap, feitos) {
  if (!brainCfg()) return null;
  let r;
  try {
    r = await window.lumeride.http({ body: corpoDoBrain(objetivo, snap, feitos) });
  } catch (e) {
    r = { code: 0, data: null, err: String(e) };
  }
  if (!r || r.data == null) return { acao: null, erro: 'brain ' + texto(r && r.code) + ' ' + texto(r && r.err) };
  return r.data;
}

// ---------------------------------------------------------------- the agent

// One step. `feitos`, the actions done so far, is carried along the chain:
// the brain sees what was done, and each step knows its number. Run as
// another device's work (tarefaDeFora): each `yield` waits as `await` would.
function* agente(alvo, objetivo, restantes, falante, feitos) {
  const exec = alvo.exec;
  const feitas = Array.isArray(feitos) ? feitos : [];
  const speaker = falante || exec;
  const reply = (msg) => {
    voiceToast('agente (' + exec + '): ' + msg);
    responderAo(speaker, msg);
  };
  const local = exec === 'local';
  const g = alvo.g || (local ? localTargetWin() : null);
  const passos = restantes == null ? PASSOS_MAX : restantes;
  if (passos <= 0) {
    reply('limite de passos - parei');
    return;
  }
  const n = feitas.length + 1;
  const total = feitas.length + passos;

  let snap = null;
  if (local) {
    snap = yield localSnapshot(g);
  } else {
    const r = yield workerRun(exec, { type: 'webact', do: 'inspect' });
    if (r.err) {
      reply(r.err);
      return;
    }
    try {
      snap = JSON.parse(r.out);
    } catch (e) {
      snap = null;
    }
  }
  if (!ehObjeto(snap) || typeof snap.title !== 'string') {
    reply('nao consegui ler a pagina (passo ' + n + ')');
    return;
  }

  const executar = function* (acao) {
    if (acao.do === 'done' || acao.do === 'pronto') {
      reply('pronto: ' + texto(acao.arg) + ' | passos: ' + feitas.map(passoTexto).join(' -> '));
      return;
    }
    let resultado;
    if (local) {
      resultado = yield localAct(g, acao);
    } else {
      if (acao.do === 'eval') {
        reply('acao eval recusada');
        return;
      }
      const r = yield workerRun(exec, { type: 'webact', do: acao.do, arg: acao.arg, el: acao.el, text: acao.text });
      resultado = r.err || r.out;
    }
    const depois = feitas.concat([acao]);
    reply('passo ' + n + '/' + total + ': ' + texto(resultado));
    setTimeout(() => {
      tarefaDeFora(agente, alvo, objetivo, passos - 1, speaker, depois).catch(() => {});
    }, ENTRE_PASSOS_MS);
  };

  const resposta = yield brainAct(objetivo, snap, feitas);
  const acao = resposta && ehObjeto(resposta.acao) ? resposta.acao : null;
  if (!acao && resposta === null) {
    // No brain: the person at the computer says what to do.
    reply('passo ' + n + ': ' + snap.title + ' — me diga a acao');
    siteInput('agente em "' + primeiros(objetivo, 50) + '" — pagina: ' + primeiros(snap.title, 40) +
      '\n(navigate:url | click:idx:txt | type:idx:txt | scroll | pronto)', (digitada) => {
      const a = acaoDigitada(digitada);
      if (a) tarefaDeFora(executar, a).catch(() => {});
    });
    return;
  }
  if (!acao) {
    reply('brain: ' + texto((resposta && resposta.erro) || 'sem acao') + ' — estado: ' + snap.title);
    return;
  }
  yield* executar(acao);
}

// ---------------------------------------------------------------- a sentence

async function raisePara(g) {
  if (!g || typeof g.raise !== 'function') return;
  const dormia = !paginaDe(g);
  g.raise();
  if (dormia && Array.isArray(g.tabs) && g.tabs.length > 0) await esperar(ESPERA_HIBERNADA_MS);
}

function anotar(nota, frase) {
  const antes = nota.value.replace(/\s+$/, '');
  nota.value = antes.trim() === '' ? frase : antes + '\n' + frase;
  nota.dispatchEvent(new Event('input', { bubbles: true }));
}

// A sentence from another device, run as that device's work (tarefaDeFora):
// each `yield` waits as `await` would, and what follows a wait is still the
// device's, never the user's.
function* tratarFrase(vev) {
  const frase = texto(vev.text).trim();
  if (frase === '') return;
  const dev = vev.dev;
  ev('voz', { dev, de: vev.de == null ? null : vev.de, texto: primeiros(frase, 80) });
  if (!(yield vozPermitida(vev, frase))) {
    responderAo(dev, 'recusado no computador');
    return;
  }
  const reply = (msg) => {
    voiceToast('voz (' + texto(dev) + '): ' + msg);
    responderAo(dev, msg);
  };

  const alvo = yield voiceTarget(vev);
  const local = alvo.exec === 'local';
  if (!local && !alvoEhQuemFala(vev, alvo.exec) && !(yield alvoPermitido(vev, alvo.exec, frase))) {
    responderAo(dev, 'recusado no computador');
    return;
  }
  const nota = alvo.g && alvo.g.win ? alvo.g.win.querySelector('.notetxt') : null;
  if (nota) {
    anotar(nota, frase);
    reply('anotado');
    return;
  }
  if (!local) reply('agindo em ' + alvo.exec + '...');
  const remoto = function* (cmd) {
    const r = yield workerRun(alvo.exec, Object.assign({ type: 'webact' }, cmd));
    reply(r.err || r.out || 'ok');
  };

  const g = alvo.g || (local ? localTargetWin() : null);
  yield raisePara(g);
  const wv = paginaDe(g);
  const m = casarFrase(frase);
  const semJanela = () => reply('sem janela ativa');

  switch (m && m.tipo) {
    case 'agir':
      reply('modo agente: "' + primeiros(m.objetivo, 60) + '"');
      return yield* agente(alvo, m.objetivo, null, dev);
    case 'pesquisar': {
      if (!local) return yield* remoto({ do: 'search', arg: m.q });
      const u = urlDeBusca(m.q);
      if (wv) {
        wv.loadURL(u).catch(() => {});
        return reply('pesquisando: ' + m.q);
      }
      HOST_API.openWeb(u, 'Busca', undefined, null, { lazy: true });
      return reply('nova janela pesquisando: ' + m.q);
    }
    case 'abrir': {
      const e = enderecoDe(m.raw);
      if (!local) return yield* remoto({ do: 'navigate', arg: e.url });
      if (wv) {
        wv.loadURL(e.url).catch(() => {});
        return reply('abrindo: ' + e.url);
      }
      HOST_API.openWeb(e.url, e.host || m.raw, undefined, null, { lazy: true });
      return reply('nova janela: ' + e.url);
    }
    case 'voltar':
      if (!local) return yield* remoto({ do: 'eval', js: JS_VOLTAR });
      if (!wv) return semJanela();
      wv.goBack();
      return reply('voltando');
    case 'avancar':
      if (!local) return yield* remoto({ do: 'eval', js: JS_AVANCAR });
      if (!wv) return semJanela();
      wv.goForward();
      return reply('avançando');
    case 'recarregar':
      if (!local) return yield* remoto({ do: 'eval', js: JS_RECARREGAR });
      if (!wv) return semJanela();
      wv.reload();
      return reply('recarregando');
    case 'rolar':
      if (!local) return yield* remoto({ do: 'eval', js: scriptRolar(m.cima, true) });
      return reply(yield localEval(g, scriptRolar(m.cima, true)));
    case 'clicar':
      if (!local) return yield* remoto({ do: 'click', arg: m.q });
      return reply(yield localEval(g, scriptClicarVoz(m.q)));
    case 'inspecionar':
      if (!local) return yield* remoto({ do: 'inspect' });
      return yield* ondeEstou(g, reply);
    default:
      break;
  }
  if (brainCfg()) return yield* agente(alvo, frase, null, dev);
  const citada = '"' + primeiros(frase, 60) + '"';
  reply('nao entendi: ' + citada + ' — perguntando ao operador');
  siteInput('voz de ' + texto(dev) + ': ' + citada + ' — executar o que?', (resposta) => {
    if (!resposta) return;
    const nova = { dev, de: vev.de, deNome: vev.deNome, page: vev.page, wid: vev.wid, alvo: vev.alvo, text: resposta };
    DO_OPERADOR.add(nova);
    tarefaDeFora(tratarFrase, nova).catch(() => {});
  });
  return undefined;
}

function* ondeEstou(g, reply) {
  const snap = yield localSnapshot(g);
  reply(resumoOndeEstou(snap));
  const els = snap && Array.isArray(snap.els) ? snap.els : [];
  if (els.length === 0) return;
  siteInput('onde estou: ' + ((snap && snap.title) || '?') + ' — abrir qual? (numero ou texto)', (resposta) => {
    if (!resposta) return;
    localEval(g, scriptClicarEscolha(escolhaOndeEstou(resposta, els))).then(reply, () => {});
  });
}

// Called by the hub's event dispatcher for every "voice" event. Whatever
// the event says, it is a sentence from elsewhere.
export function harnessVoice(vev) {
  if (!ehObjeto(vev)) return Promise.resolve();
  return tarefaDeFora(tratarFrase, Object.assign({}, vev)).catch((e) => {
    ev('voz-erro', { msg: primeiros(e && e.message !== undefined ? e.message : e, 200) });
  });
}
