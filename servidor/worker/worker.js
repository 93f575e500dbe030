'use strict';
// The device agent. The panel starts it with its settings in the environment:
//   LUMERIDE_WORKER_PORT  the agent's port
//   LUMERIDE_HUB          the hub URL
//   LUMERIDE_ID           the device name ("local" for this panel)
//   LUMERIDE_TOKEN        the token for the hub (never written anywhere)
//   LUMERIDE_PAPEL        the role ("armazenamento" or empty)
//   LUMERIDE_CONECTOR     "1" when it runs for the storage connector
//   LUMERIDE_WORKER_HOST  the address to serve on, with a local hub only
//   LUMERIDE_CDP_FWD      DevTools forward, "<port>:<host>:<port>"
//   LUMERIDE_CDP_TABS     where the pages' DevTools list is
// It reports them on standard error (the panel keeps that in
// worker.js.err.log) and stays up until it is stopped.

const VARIAVEIS = [
  'LUMERIDE_WORKER_PORT',
  'LUMERIDE_HUB',
  'LUMERIDE_ID',
  'LUMERIDE_PAPEL',
  'LUMERIDE_CONECTOR',
  'LUMERIDE_WORKER_HOST',
  'LUMERIDE_CDP_FWD',
  'LUMERIDE_CDP_TABS',
];

function registrar(ev, campos) {
  process.stderr.write(JSON.stringify({ ts: new Date().toISOString(), src: 'worker', ev, ...campos }) + '\n');
}

const ambiente = {};
for (const nome of VARIAVEIS) {
  if (Object.prototype.hasOwnProperty.call(process.env, nome)) ambiente[nome] = process.env[nome];
}
registrar('inicio', {
  pid: process.pid,
  ambiente,
  // Whether a token came, never the token itself.
  token: process.env.LUMERIDE_TOKEN ? 'presente' : 'ausente',
});

const manter = setInterval(() => {}, 1 << 30);
for (const sinal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(sinal, () => {
    registrar('fim', { sinal });
    clearInterval(manter);
    process.exit(0);
  });
}
