// The real program under Xvfb: start-up, the bridge, the permission check,
// navigation guard and the ways the program ends.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  BUILD, Programa, ate, filhos, iniciarXvfb, linhaDeComando, linhasDe, pastaTemporaria, processos, stat, vivo,
} from './programa.mjs';
import { dialogosX } from './janelas_comum.mjs';

let x;
before(async () => { x = await iniciarXvfb(); });
after(() => x.parar());

describe('programa em execucao', () => {
  let p;
  // Once booted: the interface's own first saves are done.
  before(async () => {
    p = await new Programa({ display: x.display }).iniciar();
    await p.fimDoBoot();
  });
  after(async () => { await p.encerrar(); });

  test('o primeiro registro do log e "inicio", com versao e hub local', () => {
    const [inicio] = p.log();
    assert.deepEqual(Object.keys(inicio), ['ev', 'hub', 'src', 'ts', 'versao']);
    assert.equal(inicio.ev, 'inicio');
    assert.equal(inicio.src, 'main');
    assert.equal(inicio.versao, '1.10.14');
    assert.equal(inicio.hub, 'http://127.0.0.1:7334');
    assert.match(inicio.ts, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(p.log().some((r) => r.ev === 'aviso-devtools'), 'the opened debugging port is logged');
  });

  test('comandos pela ponte: resposta, recusa e argumentos', async () => {
    const casos = [
      ['hub_url', {}, { ok: true, valor: 'http://127.0.0.1:7334' }],
      ['log_ui', { ev: 'teste', dados: { a: 1 } }, { ok: true, valor: null }],
      ['Sair', {}, { ok: false, valor: 'Command Sair not allowed by ACL' }],
      ['janela|titulo', {}, { ok: false, valor: 'Command janela|titulo not allowed by ACL' }],
      ['porta_responde', { porta: 70000 }, { ok: false }],
      ['layout_ler', {}, { ok: true }],
    ];
    for (const [cmd, args, esperado] of casos) {
      const r = await p.chamar(cmd, args);
      if ('valor' in esperado) assert.deepEqual(r, esperado, cmd);
      else assert.equal(r.ok, esperado.ok, cmd + ' ' + JSON.stringify(r));
    }
    assert.ok(p.log().some((r) => r.ev === 'teste' && r.src === 'ui' && r.a === 1));
    const info = await p.chamar('hub_info');
    assert.deepEqual(Object.keys(info.valor).sort(), ['id', 'remoto', 'temToken', 'url']);
    assert.equal(info.valor.url, 'http://127.0.0.1:7334');
    assert.equal(info.valor.remoto, false);
    assert.equal(info.valor.id, null);
  });

  // Any script of the interface can open the channel and send argument text
  // of its own making: what the program cannot take is refused, and it stays up.
  test('argumentos que o programa nao aceita: recusados pelo nome, e o programa segue', async () => {
    const fundo = (n) => '['.repeat(n) + ']'.repeat(n);
    const crus = [
      ['log_ui', `{"ev":"x","dados":${fundo(75000)}}`, 'comando log_ui: argumentos aninhados em mais de 128 niveis'],
      ['log_ui', `{"ev":"x","dados":${fundo(128)}}`, null],
      ['app_logo', '{"id":"a\\ud800b"}',
        'comando app_logo: argumento id invalido (valor mal formado, como um texto com um substituto UTF-16 isolado)'],
      ['app_logo', '{"id":"a\\u0000b"}', 'comando app_logo: argumento id invalido (contem o caractere NUL)'],
    ];
    const respostas = await p.avaliar(`(async () => {
      const casos = ${JSON.stringify(crus)};
      // A second channel takes the transport's messages: the bridge's own is put back after.
      const transporte = qt.webChannelTransport;
      const antes = transporte.onmessage;
      try {
        const h = await new Promise((res) => new QWebChannel(transporte, (c) => res(c.objects.lumerideHost)));
        const r = [];
        // The answer is the call's value ("1"/"0" and the JSON text), or comes through resposta.
        for (const [i, [cmd, texto]] of casos.entries()) {
          r.push(await new Promise((res) => {
            const fim = (ok, t) => { h.resposta.disconnect(f); res({ ok, t: JSON.parse(t) }); };
            const f = (s, ok, t) => { if (s === 900000 + i) fim(ok, t); };
            h.resposta.connect(f);
            h.invoke(900000 + i, cmd, texto, (v) => { if (v) fim(v[0] === '1', v.slice(1)); });
          }));
        }
        return r;
      } finally { transporte.onmessage = antes; }
    })()`);
    assert.deepEqual(respostas, crus.map(([, , erro]) => (erro ? { ok: false, t: erro } : { ok: true, t: null })));
    assert.equal(p.proc.exitCode, null);
    assert.equal((await p.chamar('hub_url')).valor, 'http://127.0.0.1:7334');

    // The layout takes what its reader takes back, no more. The interface's
    // own saves (its window's page reports come when they will) are held
    // meanwhile, so that the file holds what is written here.
    const arquivo = path.join(p.dados, 'layout.json');
    await p.avaliar('(window.__salvar = window.lumeride.save, window.lumeride.save = () => {}, true)');
    try {
      assert.deepEqual(await p.chamar('layout_salvar', { dados: JSON.parse(fundo(200)) }),
        { ok: false, valor: 'comando layout_salvar: argumentos aninhados em mais de 128 niveis' });
      assert.deepEqual(await p.chamar('layout_salvar', { dados: JSON.parse(fundo(128)) }), { ok: true, valor: null });
      assert.deepEqual(await p.chamar('layout_ler'), { ok: true, valor: JSON.parse(fundo(128)) });
      assert.ok(fs.statSync(arquivo).size < 40000, 'size ' + fs.statSync(arquivo).size);
    } finally {
      await p.avaliar('(window.lumeride.save = window.__salvar, true)');
    }
  });

  test('10.000 chamadas de tarefa em paralelo cabem no limite de linhas e todas respondem', async () => {
    const antes = linhasDe(p.proc.pid);
    // 200 of them hold their worker for half a second (the hub's event stream
    // never ends a reply); the others are quick probes of a closed port.
    await p.avaliar(`window.__feitas = 0; for (let i = 0; i < 10000; i++)
      (i % 50 === 0 ? __lumerideHost.invoke('hub_pedir', { caminho: '/events', timeoutMs: 500 })
                    : __lumerideHost.invoke('porta_responde', { porta: 1 })).then(() => window.__feitas++); true`);
    let pico = antes;
    await ate(async () => {
      pico = Math.max(pico, linhasDe(p.proc.pid));
      return (await p.avaliar('window.__feitas')) === 10000;
    }, 60000, () => 'respostas');
    // The pool's bound (64) above what was there, with room for the engine's
    // own pool, which grows under a flood of messages on a loaded machine. An
    // unbounded pool makes about one thread per call held (some 300 here).
    assert.ok(pico - antes <= 64 + 64, `linhas: ${antes} antes, ${pico} no pico`);
    assert.equal((await p.chamar('hub_url')).valor, 'http://127.0.0.1:7334');
  });

  test('a ponte da interface chega ao backend', async () => {
    assert.equal(await p.avaliar('typeof window.lumeride'), 'object');
    assert.equal(await p.avaliar('window.lumeride.hubUrl()'), 'http://127.0.0.1:7334');
  });

  test('ui nao sai da origem do programa', async () => {
    await p.avaliar('location.href = "https://example.invalid/"; true');
    await new Promise((r) => setTimeout(r, 800));
    assert.equal(await p.avaliar('location.origin'), 'lumeride://localhost');
  });
});

// A first start on a screen larger than the restored window, with no window manager.
describe('primeira partida numa tela de 1600x900', () => {
  let x2, p;
  before(async () => {
    x2 = await iniciarXvfb('1600x900');
    p = await new Programa({ display: x2.display }).iniciar();
    await p.fimDoBoot();
  });
  after(async () => { await p?.encerrar(); x2?.parar(); });

  test('a janela abre maximizada: cobre a area da tela', async () => {
    await ate(async () => (await p.avaliar('innerWidth + "x" + innerHeight')) === '1600x900', 15000,
      async () => 'ui de ' + (await p.avaliar('innerWidth + "x" + innerHeight')));
  });

  test('a janela do primeiro layout fica inteira dentro do palco', async () => {
    const [palco, janela] = await ate(() => p.avaliar(`(() => {
      const w = document.querySelector('#world .win'); if (!w) return null;
      const q = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
      return [q(document.getElementById('stage')), q(w)];
    })()`), 15000, 'a janela do primeiro layout');
    assert.ok(janela[0] >= palco[0] && janela[1] >= palco[1] && janela[2] <= palco[2] && janela[3] <= palco[3],
      JSON.stringify({ palco, janela }));
  });

  test('o botao direito no mundo nao abre menu', async () => {
    const classe = () => { try { return execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'lumeride'], { env: { DISPLAY: x2.display } }).toString().trim().split('\n'); } catch (e) { return []; } };
    const antes = classe();
    await p.avaliar('window.__menus = 0; addEventListener("contextmenu", () => window.__menus++); true');
    const alvo = await p.avaliar('(() => { const r = document.getElementById("stage").getBoundingClientRect(); return [r.left + 8, r.bottom - 8]; })()');
    for (const type of ['mousePressed', 'mouseReleased'])
      await p.cdp('Input.dispatchMouseEvent', { type, x: alvo[0], y: alvo[1], button: 'right', clickCount: 1 });
    await p.esperarQue('window.__menus === 1', 5000);
    // The engine asks the window for its menu as it hands the event to the page; two round trips later it would be up.
    await p.chamar('hub_url');
    await p.chamar('hub_url');
    assert.deepEqual(classe(), antes);
  });

  test('recarregada a interface, nenhuma pagina de antes sobra e as do layout voltam', async () => {
    const { valor: id } = await p.chamar('pagina_criar', { url: 'http://127.0.0.1:9/', x: 100, y: 100, w: 300, h: 200 });
    const alvos = async () => (await (await fetch(`http://127.0.0.1:${p.porta}/json`)).json())
      .filter((a) => a.type === 'page' && !a.url.startsWith('lumeride://'));
    const antes = await ate(async () => { const a = await alvos(); return a.length > 0 && a; }, 15000, 'a pagina nos alvos');
    assert.ok(Number.isInteger(id));
    // What the first layout's site windows show.
    const doLayout = await p.avaliar('[...document.querySelectorAll("lr-pagina")].map((e) => e.src)');
    assert.ok(doLayout.length > 0);
    await p.avaliar('window.__antesDeRecarregar = true, location.reload(), true').catch(() => {});
    await p.conectar();
    // The connection may have been made to the document about to go.
    await p.esperarQue('window.__antesDeRecarregar === undefined && !!window.__lumerideHost');
    await ate(async () => { const ids = (await alvos()).map((a) => a.id); return antes.every((a) => !ids.includes(a.id)); },
      15000, 'paginas de antes fechadas');
    assert.equal((await p.chamar('pagina_focar', { id })).valor, `pagina ${id} nao existe`);
    // The new document's elements build their pages again.
    await ate(async () => { const a = await alvos(); return doLayout.every((u) => a.some((b) => b.url === u)); },
      15000, 'paginas do layout de novo');
  });
});

// Maximized over the work area, which a dock keeping the screen's top 40
// rows leaves smaller than the screen under a window manager (with none, no
// one reads the dock's claim); leaving the maximized state gives 1280x800.
for (const [gerente, esperada] of [[null, '0 0 1600 900'], ['openbox', '0 40 1600 860']]) {
  describe(`maximizada na area de trabalho, ${gerente || 'sem gerente de janelas'}`, () => {
    let x3, doca, wm, p;
    const casa = pastaTemporaria();
    const area = (...a) => execFileSync(path.join(BUILD, 'tests', 'area_de_trabalho'), a, { env: { DISPLAY: x3.display } })
      .toString().trim().split('\n');
    const medir = () => { try { return area('medir', 'Lumeride'); } catch (e) { return null; } };
    before(async () => {
      x3 = await iniciarXvfb('1600x900');
      doca = spawn(path.join(BUILD, 'tests', 'area_de_trabalho'), ['doca', '40'], { env: { DISPLAY: x3.display }, stdio: ['ignore', 'pipe', 'ignore'] });
      let saida = '';
      doca.stdout.on('data', (d) => (saida += d));
      await ate(() => saida.includes('pronto'), 15000, 'a doca');
      if (gerente) {
        wm = spawn(gerente, [], { env: { DISPLAY: x3.display, HOME: casa, PATH: process.env.PATH }, stdio: 'ignore' });
        await ate(() => { try { area('gerente', '-'); return true; } catch (e) { return false; } }, 15000, gerente);
      }
      p = await new Programa({ display: x3.display }).iniciar();
      await p.fimDoBoot();
    });
    after(async () => {
      await p?.encerrar();
      wm?.kill('SIGKILL');
      doca?.kill('SIGKILL');
      x3?.parar();
      fs.rmSync(casa, { recursive: true, force: true });
    });

    test('a janela cobre a area de trabalho; restaurada, tem 1280x800', async () => {
      await ate(() => { const m = medir(); return m && m[1] === esperada && m[0] === esperada; }, 15000,
        () => 'janela e area: ' + JSON.stringify(medir()));
      await ate(async () => (await p.avaliar('innerWidth + "x" + innerHeight')) === esperada.split(' ').slice(2).join('x'),
        15000, 'a interface do tamanho da area');
      area('restaurar', 'Lumeride');
      await ate(() => { const m = medir(); return m && m[0].split(' ').slice(2).join('x') === '1280x800'; }, 15000,
        () => 'restaurada: ' + JSON.stringify(medir()));
      await ate(async () => (await p.avaliar('innerWidth + "x" + innerHeight')) === '1280x800', 15000, 'a interface restaurada');
    });
  });
}

describe('dialogo e reinicio', () => {
  let p;
  before(async () => { p = await new Programa({ display: x.display }).iniciar(); });
  after(async () => { await p.encerrar(); });

  test('confirm abre um dialogo que responde true so para OK', async () => {
    const xdotool = (...a) => execFileSync('xdotool', a, { env: { DISPLAY: x.display } }).toString().trim();
    const visiveis = () => { try { return xdotool('search', '--onlyvisible', '--name', '.').split('\n'); } catch { return []; } };
    for (const [tecla, esperado] of [['Return', true], ['Escape', false]]) {
      const antes = visiveis();
      await p.avaliar('window.__r = "pendente"; confirm("continuar?").then(v => { window.__r = v; }); true');
      // The key goes to the dialog once it is shown and has the input focus.
      await ate(() => {
        const nova = visiveis().find((w) => !antes.includes(w));
        return nova && xdotool('getwindowfocus') === nova;
      }, 30000, 'o dialogo com o foco');
      xdotool('key', tecla);
      await p.esperarQue(`window.__r === ${esperado}`);
    }
  });

  test('os dialogos de arquivo dos comandos: cancelar, escolher e confirmar', async () => {
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);

    // Cancelled: the picture is null, and the page answered while the dialog was open.
    let antes = visiveis();
    await p.avaliar('window.__img = "pendente"; window.lumeride.pickImage().then(v => { window.__img = v; }); true');
    assert.equal(await novaJanela(antes), 'Abrir imagem');
    assert.equal(await p.avaliar('window.__img'), 'pendente');
    xdotool('key', 'Escape');
    await p.esperarQue('window.__img === null');

    // A theme chosen by its path, then the warning accepted: installed.
    const origem = path.join(p.casa, 'verde.js');
    fs.writeFileSync(origem, 'verde()');
    antes = visiveis();
    await p.avaliar('window.__tema = "pendente"; window.lumeride.launcherThemeInstall().then(v => { window.__tema = v; }); true');
    assert.equal(await novaJanela(antes), 'Instalar tema do launcher');
    xdotool('type', '--delay', '20', origem);
    antes = visiveis();
    xdotool('key', 'Return');
    assert.equal(await novaJanela(antes), 'Instalar tema do launcher');
    assert.equal(await p.avaliar('window.__tema'), 'pendente');
    xdotool('key', 'Return');
    await p.esperarQue('window.__tema !== "pendente"');
    const r = await p.avaliar('window.__tema');
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.file, 'verde.js');
    assert.ok(r.themes.some((t) => t.file === 'verde.js' && t.source === 'verde()'));
    assert.equal(fs.readFileSync(path.join(p.dados, 'launcher-themes', 'verde.js'), 'utf8'), 'verde()');
  });

  test('reiniciar sobe o programa de novo, que le tudo outra vez; da vez anterior nao fica processo', async () => {
    assert.equal(p.log().filter((r) => r.ev === 'inicio').length, 1);
    const pid = p.proc.pid;
    // The Super-key helpers watching this pid (not its children: init adopts them).
    const ajudantes = () => processos().filter((q) => {
      const c = linhaDeComando(q);
      return vivo(q) && c.length === 2 && path.basename(c[0]) === 'winkey-hook' && c[1] === String(pid);
    });
    const [ajudante] = await ate(() => { const a = ajudantes(); return a.length === 1 && a; }, 30000, 'o ajudante da tecla Super');
    // Its children, zombies too: one that ended and is never reaped is still a process.
    const antigos = [...processos().filter((q) => stat(q)?.ppid === pid), ajudante];
    assert.ok(antigos.length > 1, JSON.stringify(antigos));

    await p.avaliar('__lumerideHost.invoke("reiniciar").then(() => "respondeu"); true');
    await p.inicio(2);
    assert.equal(p.log().filter((r) => r.ev === 'inicio').length, 2);
    await p.conectar();
    // The same pid, a new instance: of the one before, no child (ended and
    // reaped) and no helper is left; the new one has its own helper.
    await ate(() => antigos.every((q) => !stat(q)) && ajudantes().length === 1, 30000,
      () => 'processos da vez anterior: ' + JSON.stringify(antigos.filter((q) => stat(q))
        .map((q) => [q, stat(q).estado, linhaDeComando(q).join(' ').slice(0, 80)])) + ' ajudantes: ' + ajudantes());
    await p.sair();
    assert.deepEqual(await p.terminar(), { codigo: 0, sinal: null });
  });
});

describe('fim do programa', () => {
  const formas = {
    'sair': (p) => p.sair(),
    'SIGTERM': async (p) => { p.proc.kill('SIGTERM'); },
    'fechar a janela': async (p) => {
      execFileSync(path.join(BUILD, 'tests', 'fechar_janela'), ['Lumeride'], { env: { DISPLAY: x.display } });
    },
  };
  for (const [nome, acao] of Object.entries(formas)) {
    test(`${nome} termina com codigo 0, sem aviso do motor e sem filhos`, async () => {
      const p = await new Programa({ display: x.display }).iniciar();
      try {
        // A page open at the end: its profile must go after it.
        assert.equal((await p.chamar('pagina_criar', { url: 'about:blank', x: 0, y: 0, w: 50, h: 50 })).ok, true);
        const hub = await ate(() => filhos(p.proc.pid).find((c) => linhaDeComando(c).some((a) => a.endsWith('hub.js'))),
          30000, 'o hub local');
        await acao(p);
        assert.deepEqual(await p.terminar(), { codigo: 0, sinal: null });
        assert.doesNotMatch(p.saida, /Release of profile|still not deleted/);
        await ate(() => !vivo(hub), 10000, 'o hub local parado');
      } finally {
        await p.encerrar();
      }
    });
  }
});
