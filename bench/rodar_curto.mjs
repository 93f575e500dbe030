// One benchmark in its short mode, as the test suite runs it:
//   node bench/rodar_curto.mjs <benchmark.mjs> [its arguments]
// The benchmark runs in a process group of its own, whatever it started
// (the program, its engine, the X server) ended with it. A benchmark whose
// program did not come up (the engine slow to start on a busy machine) is
// started once more; any other failure, or a second one, fails.
import { spawn } from 'node:child_process';
import path from 'node:path';

const [arquivo, ...args] = process.argv.slice(2);
const caminho = path.resolve(path.dirname(new URL(import.meta.url).pathname), arquivo);
// What Programa (tests/integracao/programa.mjs) says of a program that never
// showed its interface, or lost it before the end of its boot.
const PARTIDA_FALHOU = /a interface nao apareceu|a conexao com a interface caiu antes do fim do boot/;

let grupo = null;
const terminarGrupo = () => { try { if (grupo) process.kill(-grupo, 'SIGKILL'); } catch {} };
// Stopped from outside (the suite's time limit): the group goes too.
for (const s of ['SIGTERM', 'SIGINT']) process.on(s, () => { terminarGrupo(); process.exit(1); });

function rodar() {
  return new Promise((resolve) => {
    const filho = spawn(process.execPath, ['--no-warnings', caminho, ...args], {
      env: { ...process.env, LUMERIDE_BENCH_CURTO: '1' }, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
    });
    let erros = '';
    filho.stdout.pipe(process.stdout, { end: false });
    filho.stderr.on('data', (d) => {
      erros += d;
      process.stderr.write(d);
    });
    grupo = filho.pid;
    // Its output whole once the group is gone (something of it may hold the pipes).
    filho.on('exit', terminarGrupo);
    filho.on('close', (codigo, sinal) => {
      grupo = null;
      resolve({ ok: codigo === 0, como: codigo ?? sinal, erros });
    });
  });
}

let r = await rodar();
if (!r.ok && PARTIDA_FALHOU.test(r.erros)) {
  console.log(`\n${arquivo}: o programa nao subiu (${r.erros.match(PARTIDA_FALHOU)[0]}); de novo, uma vez`);
  r = await rodar();
}
if (!r.ok) {
  console.error(`${arquivo} falhou (${r.como})`);
  process.exitCode = 1;
}
