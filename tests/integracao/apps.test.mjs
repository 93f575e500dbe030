// The real program's children: the local hub and the device agent with their
// environment, an app server started through the bridge, and what is left of
// all of them when the program ends, by its exit path or by SIGKILL.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { ate, filhos, iniciarXvfb, linhaDeComando, Programa, vivo } from './programa.mjs';

let x;
before(async () => { x = await iniciarXvfb(); });
after(() => x.parar());

function ambiente(pid) {
  const r = {};
  for (const par of fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean)) {
    const i = par.indexOf('=');
    r[par.slice(0, i)] = par.slice(i + 1);
  }
  return r;
}


// The node child running a script of servidor/worker.
async function script(p, nome) {
  return ate(() => filhos(p.proc.pid).find((c) => {
    const l = linhaDeComando(c);
    return l.length === 2 && path.basename(l[1]) === nome;
  }), 30000, () => {
    const log = path.join(p.dados, nome + '.err.log');
    return nome + '\n' + p.saida + (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '');
  });
}

// A program whose apps.yml has one server that forks a child, and a second
// child that leaves for a session of its own.
async function programa() {
  const p = new Programa({ display: x.display });
  const pids = path.join(p.casa, 'pids');
  const cmd = `sleep 300 & a=$!; setsid sleep 301 & b=$!; echo "$$ $a $b" > '${pids}.t'; mv '${pids}.t' '${pids}'; wait`;
  fs.mkdirSync(p.dados, { recursive: true });
  fs.writeFileSync(path.join(p.dados, 'apps.yml'), JSON.stringify({ apps: { srv: { start: { cmd } } } }));
  await p.iniciar();
  p.pidsDoServidor = async () => {
    await ate(() => fs.existsSync(pids), 30000, 'pids');
    return fs.readFileSync(pids, 'utf8').trim().split(' ').map(Number);
  };
  return p;
}

describe('processos filhos do programa', () => {
  test('hub local e agente com o ambiente certo; SIGKILL no programa acaba com todos os filhos', async () => {
    const p = await programa();
    try {
      const hub = await script(p, 'hub.js');
      const worker = await script(p, 'worker.js');
      const tokenHub = fs.readFileSync(path.join(p.dados, 'hub-data', 'token'), 'utf8').trim();
      assert.ok(tokenHub.length > 0);

      const h = ambiente(hub);
      assert.equal(h.LUMERIDE_HUB_PORT, '7334');
      assert.equal(h.LUMERIDE_HUB_DATA, path.join(p.dados, 'hub-data'));
      const w = ambiente(worker);
      assert.deepEqual(
        Object.fromEntries(Object.entries(w).filter(([k]) => k.startsWith('LUMERIDE_') && k !== 'LUMERIDE_DATA' &&
          k !== 'LUMERIDE_DEVTOOLS_PORT' && k !== 'LUMERIDE_UPDATE_URL' && k !== 'LUMERIDE_VIGIA')),
        {
          LUMERIDE_WORKER_PORT: '7333',
          LUMERIDE_HUB: 'http://127.0.0.1:7334',
          LUMERIDE_ID: 'local',
          LUMERIDE_TOKEN: tokenHub,
          LUMERIDE_PAPEL: '',
          LUMERIDE_WORKER_HOST: '127.0.0.1',
          LUMERIDE_CDP_FWD: '9223:127.0.0.1:9222',
          LUMERIDE_CDP_TABS: 'http://127.0.0.1:9222',
        });
      assert.deepEqual(linhaDeComando(worker), ['node', path.join(path.dirname(p.proc.spawnfile), 'servidor', 'worker', 'worker.js')]);
      const log = path.join(p.dados, 'worker.js.err.log');
      const relato = JSON.parse(await ate(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').split('\n')[0],
        10000, 'relato do agente'));
      assert.equal(relato.token, 'presente');

      assert.deepEqual(await p.chamar('app_subir', { id: 'srv' }), { ok: true, valor: { id: 'boot1' } });
      const servidor = await p.pidsDoServidor();
      const todos = [hub, worker, ...servidor];
      for (const pid of todos) assert.ok(vivo(pid), 'vivo antes: ' + pid);

      p.proc.kill('SIGKILL');
      await p.fim;
      await ate(() => todos.every((pid) => !vivo(pid)), 10000,
        () => 'filhos vivos: ' + todos.filter(vivo).map((q) => q + ' ' + linhaDeComando(q).join(' ')).join(', '));
    } finally {
      await p.encerrar();
    }
  });

  test('reinicio do agente, app_parar, e a saida ordenada para todos', async () => {
    const p = await programa();
    try {
      const hub = await script(p, 'hub.js');
      const worker = await script(p, 'worker.js');
      assert.deepEqual(await p.chamar('worker_local_reiniciar'), { ok: true, valor: true });
      await ate(() => !vivo(worker), 30000, 'agente antigo parado');
      const novo = await script(p, 'worker.js');
      assert.notEqual(novo, worker);

      assert.deepEqual(await p.chamar('app_subir', { id: 'srv' }), { ok: true, valor: { id: 'boot1' } });
      const primeiro = await p.pidsDoServidor();
      assert.deepEqual(await p.chamar('app_parar', { id: 'boot1' }), { ok: true, valor: true });
      await ate(() => primeiro.every((pid) => !vivo(pid)), 30000, 'servidor parado');
      assert.deepEqual(await p.chamar('app_parar', { id: 'boot1' }), { ok: true, valor: false });

      fs.rmSync(path.join(p.casa, 'pids'));
      assert.deepEqual(await p.chamar('app_subir', { id: 'srv' }), { ok: true, valor: { id: 'boot2' } });
      const segundo = await p.pidsDoServidor();
      await p.sair();
      assert.deepEqual(await p.terminar(), { codigo: 0, sinal: null });
      const todos = [hub, novo, ...segundo];
      await ate(() => todos.every((pid) => !vivo(pid)), 30000, () => 'vivos: ' + todos.filter(vivo).join(', '));
    } finally {
      await p.encerrar();
    }
  });
});
