'use strict';
// Lumeride's local hub: the small HTTP server that the panel starts when no
// remote hub is configured. The same script, started on another port with
// another data folder, serves as a second ("remote") hub, which is how
// pairing is exercised on one machine. Its parts live in ./hub/: files and
// journals, shares, the stored canvas, the event stream, pictures, pairing,
// the server, and the routes by domain.
//
// Environment:
//   LUMERIDE_HUB_PORT     port on 127.0.0.1 (default 7334; 0 picks a free one)
//   LUMERIDE_HUB_DATA     data folder (default: the panel's data folder + "hub-data")
//   LUMERIDE_HUB_PING_MS  keep-alive comment interval of /events (default 15000)
//   LUMERIDE_HUB_HEADER_MS  time a connection has to send a request's headers
//                         (default 10000), counted from its opening or from
//                         the end of its last answer
//   LUMERIDE_HUB_BODY_MS  time a request has to send its body once its headers
//                         are in (default 30000)
//   LUMERIDE_HUB_RELAY_RATE, LUMERIDE_HUB_RELAY_BURST  what one device (with the
//                         tokens paired from its codes) may relay to the other
//                         devices: requests a second sustained (default 50)
//                         and at once (default 500)
//
// Only node: built-ins. All state lives in memory and in JSON files of the
// data folder; file I/O is synchronous on purpose: each thread's event loop
// then orders its writes, so two saves in flight can never land out of
// order. The canvas is the one thing kept by another thread (hub/canvas.js),
// its requests taken one at a time; large pictures are read by a third.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { log, resumo } = require('./hub/base');
const { criarPastaPrivada } = require('./hub/arquivos');
const { CanvasRemoto } = require('./hub/canvas_remoto');
const { Fio } = require('./hub/fio');
const { Stream } = require('./hub/eventos');
const { Aparelhos, rotasDePareamento } = require('./hub/pareamento');
const { criarServidor } = require('./hub/servidor');
const { rotasDoCanvas } = require('./hub/rotas/canvas');
const { rotasDaTela } = require('./hub/rotas/tela');
const { Capturas, rotasDeFotos } = require('./hub/rotas/fotos');
const { rotasDoCatalogo } = require('./hub/rotas/catalogo');
const { rotasDeAvisos } = require('./hub/rotas/avisos');
const regras = require('./hub/regras');

const PORTA_PADRAO = 7334;
const PRAZO_CABECALHO_MS = 10 * 1000;
const PRAZO_CORPO_MS = 30 * 1000;
// Open connections at once, and among them those that have not shown a valid
// token. A panel and a few devices use a few dozen; the anonymous cap stays
// above two accept queues (511 each), so a flood arriving together with the
// panel's connection cannot push it out before its headers are read.
const MAX_CONEXOES = 4096;
const MAX_ANONIMAS = 2048;
// Connections that showed the tokens of one device (with the devices it
// paired) at once: its streams and a few dozen requests in flight. All
// devices together hold at most a quarter of the connections: with the
// anonymous ones at most half, the owner always has a quarter to itself.
// The owner has no bound of its own.
const MAX_CONEXOES_POR_APARELHO = 64;
// File descriptors kept free for files, pipes and node itself.
const RESERVA_DESCRITORES = 64;
// Relays per token. The panel sends up to ~11 moves and ~8 pointers a second
// while dragging, besides notes, screenshots and saves, and a benchmark
// sends 500 moves 30 ms apart: well inside both.
const TAXA_REPASSE = 50;
const RAJADA_REPASSE = 500;

function lerPorta() {
  const bruto = process.env.LUMERIDE_HUB_PORT;
  if (bruto === undefined || bruto === '') return PORTA_PADRAO;
  if (!/^\d{1,5}$/.test(bruto) || Number(bruto) > 65535) return null;
  return Number(bruto);
}

// A positive number from the environment (a time limit in ms, a rate), or its default.
function lerPrazo(nome, padrao) {
  const v = Number(process.env[nome]);
  return Number.isFinite(v) && v > 0 ? v : padrao;
}

// The open-file limit of this process (node raises it to the hard limit when
// it starts), or Infinity when the system does not say.
function limiteDescritores() {
  try {
    const m = /^Max open files\s+(\d+)/m.exec(fs.readFileSync('/proc/self/limits', 'utf8'));
    return m ? Number(m[1]) : Infinity;
  } catch {
    return Infinity;
  }
}

function lerPasta() {
  const dada = process.env.LUMERIDE_HUB_DATA;
  if (dada) return path.resolve(dada);
  // Same rule as the panel's own data folder.
  let base;
  if (process.env.LUMERIDE_DATA !== undefined) base = process.env.LUMERIDE_DATA || '.';
  else {
    const xdg = process.env.XDG_DATA_HOME;
    const raiz = xdg && xdg.startsWith('/') ? xdg : path.join(os.homedir(), '.local', 'share');
    base = path.join(raiz, 'Lumeride');
  }
  return path.resolve(base, 'hub-data');
}

function limparTemporarios(pasta) {
  for (const nome of fs.readdirSync(pasta)) {
    if (nome.endsWith('.tmp')) try { fs.unlinkSync(path.join(pasta, nome)); } catch { /* ignore */ }
  }
}

// What the hub keeps, read from the data folder `pasta`, and its routes.
// The canvas (with the closes and the devices' shares of it) is read and
// kept by a thread of its own; the pictures devices send are read by another.
async function montar(pasta, stream) {
  criarPastaPrivada(pasta);
  limparTemporarios(pasta);
  const arq = (nome) => path.join(pasta, nome);
  const aparelhos = new Aparelhos(pasta);
  const canvas = new CanvasRemoto(pasta);
  const imagens = new Fio('imagens_fio.js', {});
  await Promise.all([canvas.iniciar(), imagens.iniciar()]);
  const capturas = new Capturas(arq('frames'));
  const rotas = [
    // `eu`: the name under which the hub relays the asking token's events.
    { metodo: 'GET', caminho: '/', fazer: ({ quem }) => ({ ok: true, nome: 'lumeride-hub', eu: quem.id }) },
    { metodo: 'GET', caminho: '/events', fazer: ({ req, res, quem }) => stream.abrir(req, res, quem) },
    ...rotasDoCanvas({ canvas, capturas }, stream),
    ...rotasDaTela(stream),
    ...rotasDeFotos(arq, stream, capturas, imagens),
    ...rotasDoCatalogo(arq, canvas, stream),
    ...rotasDeAvisos(arq, stream),
    ...rotasDePareamento(aparelhos, stream),
  ];
  return { aparelhos, fios: [canvas, imagens], rotas };
}

async function principal() {
  const porta = lerPorta();
  if (porta === null) {
    log('LUMERIDE_HUB_PORT invalida');
    process.exit(2);
  }
  const pasta = lerPasta();
  const intervalo = Number(process.env.LUMERIDE_HUB_PING_MS) > 0 ? Number(process.env.LUMERIDE_HUB_PING_MS) : 15000;
  const stream = new Stream(intervalo);
  let montado;
  try {
    montado = await montar(pasta, stream);
  } catch (e) {
    log('nao consegui preparar a pasta de dados:', e.code || e.message);
    process.exit(1);
  }
  // The caps stay below the open-file limit: past it, accepting fails and
  // node resets every new connection, the panel's too.
  const maxConexoes = Math.max(16, Math.min(MAX_CONEXOES, limiteDescritores() - RESERVA_DESCRITORES));
  const servidor = criarServidor(montado.rotas, montado.aparelhos, {
    maxConexoes,
    maxAnonimas: Math.min(MAX_ANONIMAS, Math.floor(maxConexoes / 2)),
    maxAparelhos: Math.floor(maxConexoes / 4),
    maxPorAparelho: MAX_CONEXOES_POR_APARELHO,
    prazoCabecalhoMs: lerPrazo('LUMERIDE_HUB_HEADER_MS', PRAZO_CABECALHO_MS),
    prazoCorpoMs: lerPrazo('LUMERIDE_HUB_BODY_MS', PRAZO_CORPO_MS),
    taxaRepasse: lerPrazo('LUMERIDE_HUB_RELAY_RATE', TAXA_REPASSE),
    rajadaRepasse: Math.max(1, Math.floor(lerPrazo('LUMERIDE_HUB_RELAY_BURST', RAJADA_REPASSE))),
  });

  servidor.on('error', (e) => {
    log('nao consegui ouvir na porta', porta + ':', e.code || e.message);
    process.exit(1);
  });
  servidor.listen(porta, '127.0.0.1', () => {
    log(`ouvindo em 127.0.0.1:${servidor.address().port}, dados em ${pasta}`);
  });

  const parar = () => {
    resumo.escrever();
    stream.encerrar();
    for (const fio of montado.fios) fio.parar();
    servidor.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 1000).unref();
  };
  process.on('SIGTERM', parar);
  process.on('SIGINT', parar);
  // A fault in one request must not take the hub down for every device.
  process.on('uncaughtException', (e) => resumo.erro('erro nao tratado:', e && e.message));
}

if (require.main === module) {
  regras.carregar().then(principal, (e) => {
    log('nao carreguei a regra de fusao do layout:', e.message);
    process.exit(1);
  });
}
