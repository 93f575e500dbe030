// The self-update from end to end, and the Super-key hook, on the real program
// under Xvfb. The update runs on a throwaway installation made from the CPack
// tarball, against a local update server: the check 10 s after the start, a
// package whose digest does not match (refused and removed), then the update
// button with the real package: the program ends, the hand-over script
// replaces the installation and the new program comes up.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { ate, BUILD, Programa, iniciarXvfb, pastaTemporaria } from './programa.mjs';
import { servidorHttp } from './servidor_http.mjs';

const CPACK = process.env.LUMERIDE_CPACK || 'cpack';

let x;
before(async () => { x = await iniciarXvfb(); });
after(() => x.parar());


// Processes whose program is `exe`.
function processosDe(exe) {
  const r = [];
  for (const n of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(n)) continue;
    try {
      if (fs.readlinkSync(`/proc/${n}/exe`) === exe) r.push(Number(n));
    } catch (e) { /* gone, or not ours to read */ }
  }
  return r;
}

describe('atualizacao de ponta a ponta', () => {
  let raiz, instalado, tmp, servidor, base, p;
  let pacote;
  const VERSAO = '1.10.15';

  before(async () => {
    raiz = pastaTemporaria('lumeride-atualizacao-');
    // The package of this build, installed into a folder of the test's own.
    execFileSync(CPACK, ['-G', 'TGZ', '--config', path.join(BUILD, 'CPackConfig.cmake'), '-B', path.join(raiz, 'cpack')],
      { stdio: 'ignore' });
    const [tgz] = fs.readdirSync(path.join(raiz, 'cpack')).filter((n) => n.endsWith('.tar.gz'));
    assert.ok(tgz, 'CPack made a tarball');
    instalado = path.join(raiz, 'instalado');
    fs.mkdirSync(instalado);
    execFileSync('tar', ['-xzf', path.join(raiz, 'cpack', tgz), '-C', instalado]);
    // The new version: the same program with one file more.
    const fonte = path.join(raiz, 'fonte');
    fs.mkdirSync(fonte);
    execFileSync('tar', ['-xzf', path.join(raiz, 'cpack', tgz), '-C', fonte]);
    fs.writeFileSync(path.join(fonte, 'versao-nova.txt'), VERSAO);
    execFileSync('tar', ['-czf', path.join(raiz, 'novo.tar.gz'), '-C', fonte, '.']);
    pacote = fs.readFileSync(path.join(raiz, 'novo.tar.gz'));
    tmp = path.join(raiz, 'tmp');
    fs.mkdirSync(tmp);

    // The update server: the manifest (the digest in upper case), and the
    // package, damaged the first time it is asked for.
    let entregas = 0;
    servidor = await servidorHttp((req, res) => {
      if (req.url === '/downloads/lumeride/latest.json') {
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify({
          desktop: {
            versao: VERSAO,
            linux: { tar: { url: base + '/pacote.tar.gz', sha256: crypto.createHash('sha256').update(pacote).digest('hex').toUpperCase() } },
          },
          notas: 'Notas da ' + VERSAO,
        }));
      } else if (req.url === '/pacote.tar.gz') {
        const corpo = Buffer.from(pacote);
        if (entregas++ === 0) corpo[corpo.length >> 1] ^= 0xff;
        res.setHeader('content-length', corpo.length);
        res.end(corpo);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
    base = servidor.url;
  });

  after(async () => {
    for (const pid of processosDe(path.join(instalado, 'lumeride'))) {
      try { process.kill(pid, 'SIGKILL'); } catch (e) {}
    }
    if (p) await p.encerrar();
    await servidor?.fechar();
    fs.rmSync(raiz, { recursive: true, force: true });
  });

  test('o pacote traz o programa, o ajudante da tecla Super e os recursos', () => {
    for (const f of ['lumeride', 'winkey-hook', 'apps.yml', 'servidor/worker/hub.js', 'servidor/worker/hub/canvas.js', 'servidor/worker/worker.js', 'servidor/worker/fundir.mjs'])
      assert.ok(fs.existsSync(path.join(instalado, f)), f);
    assert.ok(fs.statSync(path.join(instalado, 'winkey-hook')).mode & 0o100);
  });

  test('antes da checagem nao ha manifesto; a checagem vem 10 s depois do inicio', async () => {
    const inicio = Date.now();
    p = await new Programa({
      display: x.display,
      programa: path.join(instalado, 'lumeride'),
      env: { LUMERIDE_UPDATE_URL: base + '/downloads/lumeride/latest.json', TMPDIR: tmp },
    }).iniciar();
    const r = await p.chamar('atualizar');
    if (servidor.pedidos.length === 0) {
      assert.deepEqual(r, { ok: true, valor: { ok: false, msg: 'baixe a versao nova em https://halvex.org' } });
      assert.ok(p.log().some((l) => l.ev === 'update-falhou' && l.err === r.valor.msg));
    }
    await p.avaliar(`window.__upd = []; window.__prog = [];
      window.lumeride.onUpdate((v) => __upd.push(v));
      window.lumeride.onUpdateProgress((v) => __prog.push(v)); true`);
    await p.esperarQue('!document.getElementById("btnup").hidden', 30000);
    assert.ok(servidor.pedidos[0].quando - inicio >= 10000, 'no request in the first 10 s');
    assert.equal(await p.avaliar('document.getElementById("btnup").textContent'), '⬆ ' + VERSAO);
    assert.deepEqual(await p.avaliar('__upd'), [{ versao: VERSAO, notas: 'Notas da ' + VERSAO }]);
  });

  test('um pacote que nao confere e recusado e apagado', async () => {
    const r = await p.chamar('atualizar');
    assert.deepEqual(r, { ok: true, valor: { ok: false, msg: 'sha256 nao confere' } });
    const prog = await p.avaliar('__prog');
    assert.deepEqual(prog[0], { fase: 'baixando', bytes: 0, total: pacote.length, percent: 0 });
    assert.deepEqual(prog.at(-1), { fase: 'baixando', bytes: pacote.length, total: pacote.length, percent: 100 });
    assert.ok(prog.every((e) => e.fase === 'baixando'));
    assert.deepEqual(fs.readdirSync(tmp), [], 'nothing is left in the temporary folder');
    assert.ok(p.log().some((l) => l.ev === 'update-falhou' && l.err === 'sha256 nao confere'));
    assert.equal(p.proc.exitCode, null, 'the program keeps running');
  });

  test('o botao atualiza: o programa sai, a instalacao e trocada e o programa volta', async () => {
    const antes = fs.statSync(path.join(instalado, 'lumeride')).ino;
    const pidAntigo = p.proc.pid;
    await p.avaliar('document.getElementById("btnup").click(); true');
    await p.esperarQue('document.querySelector(".bool-overlay .bool-yes")');
    assert.equal(await p.avaliar('document.querySelector(".bool-overlay .bool-message").textContent'), 'Notas da ' + VERSAO);
    await p.avaliar('document.querySelector(".bool-overlay .bool-yes").click(); true');
    const fim = await p.terminar(30000);
    assert.deepEqual(fim, { codigo: 0, sinal: null });

    const log = path.join(p.dados, 'update-installer.log');
    await ate(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('instalador saiu com'), 60000, 'update-installer.log');
    const linhas = fs.readFileSync(log, 'utf8').trim().split('\n');
    assert.deepEqual(linhas.map((l) => l.replace(/^\[[^\]]+\] /, '')), ['relancador iniciado', 'instalador saiu com 0']);
    assert.match(linhas[0], /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}[+-]\d\d:\d\d\] /);

    assert.equal(fs.readFileSync(path.join(instalado, 'versao-nova.txt'), 'utf8'), VERSAO);
    assert.notEqual(fs.statSync(path.join(instalado, 'lumeride')).ino, antes, 'the program file was replaced');
    assert.equal(servidor.pedidos.filter((r) => r.url === '/pacote.tar.gz').length, 2);

    // The new program, from the same installation, with the same settings.
    await p.conectar(60000);
    const novos = processosDe(path.join(instalado, 'lumeride'));
    assert.equal(novos.length, 1);
    assert.notEqual(novos[0], pidAntigo);
    assert.equal(p.log().filter((l) => l.ev === 'inicio').length, 2);
    await ate(() => fs.readdirSync(tmp).length === 0, 30000, 'the work folder is removed');

    process.kill(novos[0], 'SIGTERM');
    await ate(() => processosDe(path.join(instalado, 'lumeride')).length === 0, 30000, 'the new program ends');
  });
});

describe('tecla Super', () => {
  test('o ajudante: uma linha por toque sozinho; sai quando o painel some, quando ninguem le sua saida ou sem X', async () => {
    const painel = spawn('sleep', ['30']);
    const ajudante = spawn(path.join(BUILD, 'winkey-hook'), [String(painel.pid)], {
      env: { DISPLAY: x.display }, stdio: ['ignore', 'pipe', 'ignore'],
    });
    let saida = '';
    ajudante.stdout.on('data', (d) => (saida += d));
    const saiu = new Promise((r) => ajudante.on('exit', (codigo) => r(codigo)));
    const tecla = (...t) => execFileSync('xdotool', ['key', ...t], { env: { DISPLAY: x.display } });
    await ate(() => saida.startsWith('pronto\n'), 30000, 'the helper listens');
    saida = '';
    tecla('super');
    tecla('super+a');
    tecla('a');
    tecla('Super_R');
    // Taps are read in order: once the last one's line is out, every earlier key was seen.
    tecla('super');
    await ate(() => saida.split('\n').length >= 4, 30000, 'three lines');
    assert.equal(saida, 'win\nwin\nwin\n');
    painel.kill();
    assert.equal(await Promise.race([saiu, esperar(5000).then(() => 'ainda vivo')]), 0);

    // Its output's reader gone (a panel that exec'd in place keeps its pid):
    // it ends at once, with no key pressed.
    const semLeitor = spawn(path.join(BUILD, 'winkey-hook'), [String(process.pid)], {
      env: { DISPLAY: x.display }, stdio: ['ignore', 'pipe', 'ignore'],
    });
    const saiuSemLeitor = new Promise((r) => semLeitor.on('exit', (codigo) => r(codigo)));
    let pronto = '';
    semLeitor.stdout.on('data', (d) => (pronto += d));
    await ate(() => pronto === 'pronto\n', 30000, 'the second helper listens');
    semLeitor.stdout.destroy();
    assert.equal(await Promise.race([saiuSemLeitor, esperar(5000).then(() => 'ainda vivo')]), 0);

    const semX = spawn(path.join(BUILD, 'winkey-hook'), [String(process.pid)], { env: {}, stdio: 'ignore' });
    assert.equal(await new Promise((r) => semX.on('exit', r)), 1);
  });

  test('um toque na tecla Super chega a ui como um evento launcher', async () => {
    const p = await new Programa({ display: x.display }).iniciar();
    try {
      await p.avaliar('window.__l = 0; window.lumeride.onLauncher(() => window.__l++); true');
      // The program's helper may not listen yet: a tap that is not seen is tried again.
      for (let i = 0; await p.avaliar('window.__l') === 0; i++) {
        assert.ok(i < 3, 'no tap came through');
        execFileSync('xdotool', ['key', 'super'], { env: { DISPLAY: x.display } });
        await p.esperarQue('window.__l >= 1', 10000).catch(() => {});
      }
      assert.equal(await p.avaliar('window.__l'), 1);
      execFileSync('xdotool', ['key', 'super+a'], { env: { DISPLAY: x.display } });
      // A later tap's event follows whatever super+a gave: then exactly one more.
      execFileSync('xdotool', ['key', 'super'], { env: { DISPLAY: x.display } });
      await p.esperarQue('window.__l >= 2');
      assert.equal(await p.avaliar('window.__l'), 2);
    } finally {
      await p.encerrar();
    }
  });
});
