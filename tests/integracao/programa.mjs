// Runs the real program under a private Xvfb with a temporary data folder and
// HOME, and drives its interface through the opt-in DevTools port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as esperar } from 'node:timers/promises';
import { ClienteWs } from './websocket.mjs';

export const RAIZ = path.resolve(new URL('../..', import.meta.url).pathname);
export const BUILD = process.env.LUMERIDE_BUILD || path.join(RAIZ, 'build');
export const PROGRAMA = path.join(BUILD, 'lumeride');

export async function portaLivre() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

// One X server per test file; `tela` for a case that needs another screen size.
export async function iniciarXvfb(tela = '1280x800') {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', tela + 'x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const numero = await new Promise((resolve, reject) => {
    let texto = '';
    xvfb.stdio[3].on('data', (d) => {
      texto += d;
      if (texto.includes('\n')) resolve(texto.trim());
    });
    xvfb.on('exit', (c) => reject(new Error('Xvfb saiu: ' + c)));
  });
  return { display: ':' + numero, parar: () => xvfb.kill('SIGKILL') };
}

// Waits for a condition (sync or async) to hold; returns its value.
export async function ate(cond, limite = 30000, oque = 'condicao') {
  const fim = Date.now() + limite;
  for (;;) {
    const v = await cond();
    if (v) return v;
    if (Date.now() > fim) throw new Error('esperou em vao: ' + (typeof oque === 'function' ? await oque() : oque));
    await esperar(50);
  }
}

// The system clock in ms, to the fraction, as a page reads it:
// performance.timeOrigin + performance.now().
export const agora = () => performance.timeOrigin + performance.now();

// The page's clock minus this process's, and half the round trip it was read
// in (the evaluation with the shortest round trip of 200).
export async function diferencaDeRelogio(p) {
  let melhor = null;
  for (let i = 0; i < 200; i++) {
    const a = agora();
    const pagina = await p.avaliar('performance.timeOrigin + performance.now()');
    const b = agora();
    if (!melhor || b - a < melhor.ida) melhor = { ida: b - a, dif: pagina - (a + b) / 2 };
  }
  return { dif: melhor.dif, erro: melhor.ida / 2 };
}

// The interface is asked something every 10 ms until `enquanto` settles (a
// promise), or that many times (a number); how long each question waited, in
// ms, from being sent to being run by the page of program `p`, read on the
// system's clock with the page's offset `relogio` (diferencaDeRelogio) taken
// out. The way back is this process's and the protocol's, not the interface's.
export async function sondar(p, relogio, enquanto) {
  const esperas = [];
  let fim = false;
  const espera = typeof enquanto === 'number' ? null : enquanto.finally(() => { fim = true; });
  while (!fim && (espera || esperas.length < enquanto)) {
    const t = agora();
    const naPagina = await p.avaliar('performance.timeOrigin + performance.now()');
    esperas.push(naPagina - relogio.dif - t);
    await esperar(10);
  }
  if (espera) await espera;
  return esperas.sort((a, b) => a - b);
}

// The interface answered (`esperas` from sondar): 95 % of the questions
// within a second, none after three (or the limits given). Only a stall
// fails here: a stalled interface keeps the questions waiting for seconds,
// while a machine with every core busy keeps some waiting hundreds of ms on
// the browser process and the system, whatever the page does. How long they
// wait is a figure of bench/inundacao.mjs.
export function respondeu(esperas, quando, { limiteP95 = 1000, limitePior = 3000 } = {}) {
  const p95 = esperas[Math.floor(0.95 * (esperas.length - 1))];
  const pior = esperas[esperas.length - 1];
  assert.ok(p95 < limiteP95 && pior < limitePior,
    `${quando}: ${esperas.length} questions, 95 % answered within ${p95.toFixed(0)} ms, the slowest in ${pior.toFixed(0)} ms`);
}

// The boot ends with the launcher's material: once the launcher is built a
// save is scheduled, the second after the "boot" record (the first saves the
// layout as read).
const salvo = (r) => r.ev === 'msg' && String(r.msg).startsWith('layout salvo:');
const bootTerminado = (log) => {
  const i = log.findIndex((r) => r.ev === 'boot' && r.src === 'ui');
  return i >= 0 && log.slice(i).filter(salvo).length >= 2;
};

// Interface errors in a log.
export const errosDaInterface = (log) => log.filter((r) => r.ev === 'ui-erro' || r.ev === 'ui-promessa');

export function pastaTemporaria(prefixo = 'lumeride-int-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefixo));
}

// --- processes, read from /proc ---

export function stat(pid) {
  try {
    const t = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const campos = t.slice(t.lastIndexOf(')') + 2).split(' ');
    return { estado: campos[0], ppid: Number(campos[1]) };
  } catch (e) {
    return null;
  }
}

// Running: present and not a zombie waiting for a parent that never reaps it.
export const vivo = (pid) => { const s = stat(pid); return !!s && s.estado !== 'Z'; };

// Every process of the machine, by pid.
export const processos = () => fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);

export function filhos(pid) {
  return processos().filter((p) => stat(p)?.ppid === pid && vivo(p));
}

export function linhaDeComando(pid) {
  try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean); } catch (e) { return []; }
}

// How many threads the process has now.
export function linhasDe(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
}

// The environment of an engine program under test: a fresh HOME and XDG
// folders of its own, the display, no sandbox, no GPU.
export function ambienteIsolado(casa, display) {
  return {
    PATH: process.env.PATH,
    HOME: casa,
    XDG_DATA_HOME: path.join(casa, 'share'),
    XDG_CACHE_HOME: path.join(casa, 'cache'),
    XDG_CONFIG_HOME: path.join(casa, 'config'),
    XDG_RUNTIME_DIR: casa,
    DISPLAY: display,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    // No session bus unless a test brings its own: the credential store would
    // otherwise start one and put an unlock prompt over the window.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/lumeride-sem-dbus',
  };
}

const ERRO_CAIU = 'a conexao com a interface caiu';

export class Programa {
  // layout: the saved layout the program starts with (layout.json in its data folder).
  // casa: the home folder of an earlier run, for a restart that finds what
  // the interface kept there (its local storage).
  constructor({ display, env = {}, dados, programa, layout, casa } = {}) {
    this.programa = programa || PROGRAMA;  // an installed copy, for one
    this.display = display;
    this.casa = casa || pastaTemporaria();
    this.dados = dados || path.join(this.casa, 'dados');
    this.envExtra = env;
    this.ouvintes = new Set();
    if (layout != null) {
      fs.mkdirSync(this.dados, { recursive: true });
      fs.writeFileSync(path.join(this.dados, 'layout.json'), JSON.stringify(layout));
    }
  }

  async iniciar() {
    this.porta = await portaLivre();
    const env = {
      ...ambienteIsolado(this.casa, this.display),
      LUMERIDE_DATA: this.dados,
      LUMERIDE_DEVTOOLS_PORT: String(this.porta),
      LUMERIDE_UPDATE_URL: '',  // no update check leaves the machine unless a test asks
      ...this.envExtra,
    };
    this.saida = '';
    // A program restarted on the same data folder appends to its log: its
    // own boot is the one after this line.
    this.inicioDoLog = this.log().length;
    this.proc = spawn(this.programa, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.stdout.on('data', (d) => (this.saida += d));
    this.proc.stderr.on('data', (d) => (this.saida += d));
    this.fim = new Promise((resolve) => this.proc.on('exit', (codigo, sinal) => resolve({ codigo, sinal })));
    await this.conectar(60000, true);
    return this;
  }

  // `proprio`: the interface is this process's own (not a program that
  // replaced it), so its end is not waited past.
  async conectar(limite = 60000, proprio = false) {
    const ate = Date.now() + limite;
    for (;;) {
      // A program that ended is not waited for; either way its output and
      // the last lines of its log say how far it got.
      const fim = proprio && (this.proc.exitCode !== null || this.proc.signalCode !== null);
      if (fim || Date.now() > ate) {
        throw new Error((fim ? `o programa terminou (${this.proc.exitCode}, ${this.proc.signalCode})` : 'a interface nao apareceu') +
          '\n' + JSON.stringify(this.log().slice(this.inicioDoLog).slice(-12)) + '\n' + this.saida.slice(-6000));
      }
      try {
        const r = await fetch(`http://127.0.0.1:${this.porta}/json`);
        const alvos = await r.json();
        const ui = alvos.find((a) => a.type === 'page' && a.url.startsWith('lumeride://localhost/'));
        if (ui) {
          if (this.ws) try { this.ws.close(); } catch (e) {}
          this.ws = new ClienteWs(ui.webSocketDebuggerUrl);
          // A target listed by a program that is going away may never answer.
          await new Promise((resolve, reject) => {
            const prazo = setTimeout(() => reject(new Error('a conexao nao abriu')), 10000);
            this.ws.onopen = () => {
              clearTimeout(prazo);
              resolve();
            };
            this.ws.onerror = (e) => {
              clearTimeout(prazo);
              reject(e);
            };
          });
          this.seq = 0;
          this.pendentes = new Map();
          // Whatever waited on a connection that closed is told so.
          const pendentes = this.pendentes;
          this.ws.onclose = () => {
            for (const p of pendentes.values()) p.reject(new Error(ERRO_CAIU));
            pendentes.clear();
          };
          this.ws.onmessage = (m) => {
            const msg = JSON.parse(m.data);
            // Protocol events (they carry no id) go to whoever listens for them.
            if (msg.id === undefined) {
              for (const f of this.ouvintes) f(msg);
              return;
            }
            const p = this.pendentes.get(msg.id);
            if (p) {
              this.pendentes.delete(msg.id);
              msg.error ? p.reject(new Error(msg.error.message)) : p.resolve(msg.result);
            }
          };
          // The page's scripts have run once the bridge exists.
          await this.esperarQue('!!window.__lumerideHost && document.readyState === "complete"', 15000);
          return;
        }
      } catch (e) {
        /* not up yet */
      }
      await esperar(200);
    }
  }

  // Protocol events as they come: f({method, params}); returns the way to stop.
  ouvir(f) {
    this.ouvintes.add(f);
    return () => this.ouvintes.delete(f);
  }

  // A call without an answer within `limite` fails instead of hanging the test.
  cdp(method, params = {}, limite = 120000) {
    const id = ++this.seq;
    const pendentes = this.pendentes;
    return new Promise((resolve, reject) => {
      const prazo = setTimeout(() => {
        pendentes.delete(id);
        reject(new Error('sem resposta do protocolo: ' + method));
      }, limite);
      const fim = (f) => (v) => {
        clearTimeout(prazo);
        f(v);
      };
      pendentes.set(id, { resolve: fim(resolve), reject: fim(reject) });
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  async avaliar(expressao, limite) {
    const r = await this.cdp('Runtime.evaluate', { expression: expressao, awaitPromise: true, returnByValue: true }, limite);
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  }

  // An interface module, reachable from expressions as window[nome].
  importar(nome, modulo) {
    return this.avaliar(`import(${JSON.stringify('./app/' + modulo)}).then((m) => { window[${JSON.stringify(nome)}] = m; return true; })`);
  }

  async esperarQue(expressao, limite = 30000) {
    const ate = Date.now() + limite;
    while (Date.now() < ate) {
      const limiteDaVez = Math.max(1000, ate - Date.now());
      if (await this.avaliar(`(function(){try{return !!(${expressao})}catch(e){return false}})()`, limiteDaVez)) return;
      await esperar(100);
    }
    throw new Error('esperou em vao: ' + expressao);
  }

  // A command from `ui`, as the interface sends it: {ok, valor}.
  chamar(cmd, args = {}) {
    return this.avaliar(
      `__lumerideHost.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})` +
        `.then(v => ({ok: true, valor: v}), e => ({ok: false, valor: e}))`
    );
  }

  async captura(arquivo) {
    const r = await this.cdp('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(arquivo, Buffer.from(r.data, 'base64'));
    return arquivo;
  }

  // Once the boot has run to its end: the layout is in place and saved.
  async fimDoBoot(limite = 30000) {
    // A log set aside for its size starts again from naught.
    const proprio = () => { const l = this.log(); return l.length >= this.inicioDoLog ? l.slice(this.inicioDoLog) : l; };
    const r = await ate(() => bootTerminado(proprio()), limite, () => 'fim do boot\n' + JSON.stringify(this.log()));
    // The top bar settles when its clock first shows, a second after the
    // interface starts: the viewport dots sit between the logo and the
    // buttons, and before that they and the buttons stand elsewhere.
    try {
      await this.esperarQue(`document.getElementById('clock').textContent !== ''`, limite);
    } catch (e) {
      // Said apart from a connection lost later (bench/rodar_curto.mjs starts again on it).
      if (e.message === ERRO_CAIU) throw new Error(ERRO_CAIU + ' antes do fim do boot');
      throw e;
    }
    return r;
  }

  // Waits for the program's n-th start in its process (a restart execs in
  // place). A program that ends meanwhile fails the wait at once, with how it
  // ended and what it printed; one still waiting after `limite` is described.
  async inicio(n, limite = 90000) {
    const inicios = () => this.log().filter((r) => r.ev === 'inicio').length;
    const pid = this.proc.pid;
    const como = () => {
      const fios = (() => {
        try {
          return fs.readdirSync(`/proc/${pid}/task`).map((t) => {
            const ler = (f) => { try { return fs.readFileSync(`/proc/${pid}/task/${t}/${f}`, 'utf8').trim(); } catch (e) { return '?'; } };
            return `${ler('comm')}:${ler('wchan')}`;
          });
        } catch (e) { return []; }
      })();
      return `${inicios()} inicio(s); ${stat(pid)?.estado ?? 'sem processo'} com os fios ${fios.join(' ')}\n` +
        JSON.stringify(this.log().slice(-8)) + '\n' + this.saida.slice(-3000);
    };
    await ate(() => {
      if (this.proc.exitCode !== null || this.proc.signalCode !== null) {
        throw new Error(`o programa terminou (${this.proc.exitCode ?? this.proc.signalCode}) antes do inicio ${n}: ` + como());
      }
      return inicios() >= n;
    }, limite, () => `inicio ${n}: ` + como());
  }

  // After a restart in place (a pairing, the central's "reiniciar"): the
  // n-th start, the interface again, and that start's boot to its end.
  async reiniciado(n, limite = 90000) {
    await this.inicio(n, limite);
    this.inicioDoLog = this.log().flatMap((r, i) => (r.ev === 'inicio' ? [i] : []))[n - 1];
    await this.conectar(limite);
    await this.fimDoBoot(limite);
  }

  log() {
    const p = path.join(this.dados, 'lumeride.log');
    if (!fs.existsSync(p)) return [];
    return fs.readFileSync(p, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // "sair" from the interface. The program may be gone before the engine
  // hands the answer over: an answer that does come must be the command's.
  async sair() {
    const r = await this.chamar('sair').catch((e) => ({ caiu: e.message }));
    if (r.caiu === undefined && !(r.ok === true && r.valor === null)) throw new Error('sair respondeu ' + JSON.stringify(r));
    if (r.caiu !== undefined && r.caiu !== ERRO_CAIU) throw new Error(r.caiu);
  }

  async terminar(limite = 15000) {
    const r = await Promise.race([this.fim, esperar(limite).then(() => null)]);
    if (!r) {
      this.proc.kill('SIGKILL');
      throw new Error('o programa nao terminou\n' + this.saida);
    }
    return r;
  }

  async encerrar() {
    if (this.ws) try { this.ws.close(); } catch (e) {}
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGKILL');
      await this.fim;
    }
    fs.rmSync(this.casa, { recursive: true, force: true });
  }
}
