// Starting apps: a launcher tile opened by what it stands for (a hub
// catalogue item, an app module, or a settings app by its mode), and the
// start-up stages of a window whose app serves its own page: probe the port,
// prepare, start the server, wait for the port, then load the page.
import { assinar, estado } from '../nucleo/estado.js';
import { log } from '../nucleo/util.js';
import { vemDeFora } from '../nucleo/quem.js';
import { confirmarBooleano, perguntar } from '../nucleo/dialogos.js';
import { HOST_API, HOST_API_DE_FORA, HOST_API_DO_USUARIO } from '../lancador/host.js';
import { APPS } from '../lancador/modulos.js';
import {
  abrirDoCatalogo, catalogoDe, configurado, nomeConfigurado, saveLauncherConfiguration, temConfigurado,
} from '../lancador/lancador.js';
import { urlWeb } from '../janelas/regras.js';
import { marcarEspera, schedulePump } from '../carga/carga.js';
import { scheduleSave } from '../sincronia/salvar.js';
import { perguntaDeLigar } from './origem.js';

const ESPERA_MS = 60000;

// The boot record of a window whose app runs its own server, or null.
export function bootFor(entrada, app) {
  if (!entrada || !entrada.start || !entrada.port) return null;
  const alvos = estado.MOSAIC.targets;
  const nome = entrada.target || 'local';
  const alvo = alvos && typeof alvos === 'object' && Object.prototype.hasOwnProperty.call(alvos, nome) && alvos[nome]
    ? alvos[nome] : { kind: 'local' };
  return {
    app,
    target: alvo,
    start: entrada.start,
    port: entrada.port,
    repo: entrada.repo || null,
    dir: entrada.dir || app,
    install: entrada.install || null,
    store: estado.MOSAIC.store || 'store',
  };
}

const aparado = (s) => String(s).trim();

// The launcher's settings come after the boot's first windows; a question
// waits for them, to name the app as they do.
let mosaicoLido;
const mosaicoPronto = new Promise((resolve) => { mosaicoLido = resolve; });
assinar('MOSAIC', () => mosaicoLido());

// Questions to start an app for another device, one on screen at a time, one
// per app: the device's name is its own claim, so requests for an app whose
// question waits share its answer whatever device they name, and an app
// refused in this run is not asked about again until the next start. The
// question names the app as this panel's settings do; an app they do not
// hold is never asked about, and never started. Resolves to true for a yes.
const pendentes = new Map();
const recusados = new Set();
let fila = Promise.resolve();

export function perguntarLigar(dev, app) {
  const id = String(app);
  if (pendentes.has(id)) return pendentes.get(id);
  const resposta = mosaicoPronto.then(() => {
    if (!temConfigurado(id)) {
      log('ligar "' + aparado(id).slice(0, 80) + '" pedido por outro aparelho: app desconhecido, nada feito');
      return false;
    }
    if (recusados.has(id)) {
      log('ligar "' + aparado(id).slice(0, 80) + '" pedido por outro aparelho: ja recusado nesta sessao, nada feito');
      return false;
    }
    const vez = fila.then(() => perguntar(perguntaDeLigar(dev, nomeConfigurado(id))));
    fila = vez;
    return vez.then((sim) => {
      if (!sim) {
        recusados.add(id);
        log('ligar "' + aparado(id).slice(0, 80) + '" pedido por outro aparelho: recusado, nada feito');
      }
      return sim;
    });
  });
  pendentes.set(id, resposta);
  resposta.then(() => pendentes.delete(id));
  return resposta;
}

// What a tile opens: {catalogo: id} through the hub, {modulo} an app
// module, else {app}: the settings app of that id, or null when the settings
// hold none (the tile's address opens in a window).
export function rotaDoBloco(tile) {
  const t = tile || {};
  const mod = APPS.get(t.app);
  const id = catalogoDe(t);
  if (id && !(id === 'navegador' && mod)) return { catalogo: id };
  if (mod && typeof mod.open === 'function') return { modulo: mod };
  return { app: temConfigurado(t.app) ? t.app : null };
}

// A tile the user set up on this panel: one of its mosaic's own tiles, not
// one taken from the hub's shared mosaic. Any other (another device's
// request, the list of other apps) brings nothing of its own to a settings app.
const doUsuario = (t) => Array.isArray(estado.MOSAIC.tiles) && estado.MOSAIC.tiles.includes(t) && t.compartilhado !== true;

// The address of a shared tile of a settings app whose settings give none:
// asked about, naming it and the app, before it opens. A yes makes the tile
// the user's own, so later clicks open it without asking.
async function perguntarEndereco(t, app, abrir) {
  const endereco = Array.from(t.url).slice(0, 300).join('');
  const sim = await confirmarBooleano('Abrir o endereço deste bloco?',
    'O bloco de "' + nomeConfigurado(app) + '" veio de outro aparelho, pelo mosaico compartilhado, e abre o endereço ' +
    endereco + ' (os ajustes deste painel não dão um endereço para este app).', { sim: 'Abrir', nao: 'Cancelar' });
  if (!sim) return;
  if (estado.MOSAIC.tiles.includes(t)) {
    delete t.compartilhado;
    saveLauncherConfiguration();
  }
  abrir(t.url);
}

// Started for another device (quem.js), its pages wait for the load budget.
export function launchApp(tile) {
  const t = tile || {};
  const lazy = vemDeFora() ? { lazy: true } : undefined;
  // Started by the user here (no other device asked): its windows are the user's.
  const api = lazy ? HOST_API_DE_FORA : HOST_API_DO_USUARIO;
  const entrada = configurado(t.app);
  const rota = rotaDoBloco(t);
  if (rota.catalogo) {
    abrirDoCatalogo(rota.catalogo, t.url ? { url: t.url, t: t.label } : null);
    return;
  }
  try {
    if (rota.modulo) {
      rota.modulo.open(t, api);
      return;
    }
    const modo = entrada.mode || 'http';
    // An app of the settings opens as the user set it up here: the settings'
    // address and name, or the user's own tile's. Another device's label and
    // address (the shared mosaic, a request) never ride on the app's name.
    const proprio = rota.app === null || doUsuario(t);
    const titulo = rota.app === null ? t.label : (proprio && t.label) || nomeConfigurado(rota.app);
    if (modo === 'lumeride' || modo === 'http') {
      const daEntrada = entrada.url || (entrada.port ? 'http://localhost:' + entrada.port : null);
      const url = (proprio && t.url) || daEntrada;
      const abrir = (u) => api.openWeb(u, titulo, entrada.splash, bootFor(entrada, t.app), lazy);
      if (url) abrir(url);
      else if (!lazy && urlWeb(t.url)) perguntarEndereco(t, rota.app, abrir);
      else api.promptUrl('https://', abrir);
    } else if (modo === 'shell') {
      HOST_API.spawn({ app: t.app, kind: 'shell', cmd: entrada.cmd, worker: entrada.worker }).then((r) => {
        log(aparado('shell ' + t.app + ' fim code=' + r.code + ' ' + (r.out || '')));
      });
    } else if (modo === 'image') {
      HOST_API.spawn({ app: t.app, kind: 'image', image: entrada.image, port: entrada.port, worker: entrada.worker }).then((r) => {
        log(aparado('image ' + t.app + ' code=' + r.code + ' ' + (r.out || '')));
        if (r.code === 0 && entrada.port) {
          api.openWeb('http://localhost:' + entrada.port, titulo, entrada.splash, null, lazy);
        }
      });
    } else {
      log('modo desconhecido: ' + modo);
    }
  } catch (e) {
    log('app erro: ' + (e && e.message));
  }
}

// The start-up stages of window g, whose single tab starts on about:blank.
// A record that came from elsewhere (`bootDe`) waits for the user's yes.
export function etapasDeInicio(g, tab, boot, u) {
  const ponte = window.lumeride;
  const porta = boot.port;
  const aba = () => g.tabs[0];
  const viva = () => !!aba() && g.win.isConnected;
  tab.bootPending = true;

  g.stopBoot = () => {
    const id = g.win.dataset.bootId;
    if (!id) return;
    delete g.win.dataset.bootId;
    ponte.bootStop(id).catch(() => {});
  };

  const etapa = (texto) => {
    log('boot: ' + texto);
    const a = aba();
    if (a && a.splashStage && a.splashStage.isConnected) a.splashStage.textContent = texto;
  };
  // The splash stays, with the reason on it: the window has no page to show.
  const falhar = (msg) => {
    const a = aba();
    if (!a) return;
    a.bootPending = false;
    // Nothing to load: a blank page would take the reason away.
    a.bootFalhou = true;
    etapa('falhou - ' + msg);
  };
  const seguir = (id) => {
    // A window closed during its stages stops the server they started.
    if (!viva()) {
      if (id) ponte.bootStop(id).catch(() => {});
      return;
    }
    const a = aba();
    if (id) g.win.dataset.bootId = id;
    a.bootPending = false;
    a.url = g.win.dataset.u = u;
    // Without a page yet (a window another device sent), the load budget
    // gives it one when its turn comes.
    if (a.wv) {
      etapa('abrindo...');
      a.wv.src = u;
    } else {
      marcarEspera(a);
      schedulePump();
    }
  };

  (async () => {
    const registro = g.registro || {};
    if (registro.bootDe !== undefined) {
      etapa('esperando permissao para ligar...');
      const sim = await perguntarLigar(registro.bootDe, boot.app);
      if (!viva()) return;
      if (!sim) {
        falhar(temConfigurado(boot.app)
          ? 'ligar "' + nomeConfigurado(boot.app) + '" foi recusado neste computador'
          : 'o app "' + Array.from(String(boot.app)).slice(0, 40).join('') + '" nao existe neste computador');
        return;
      }
      // Allowed here: from now on it is this panel's own window.
      delete registro.bootDe;
      scheduleSave();
    }
    etapa('verificando porta ' + porta + '...');
    if (await ponte.bootProbe(porta)) {
      seguir(null);
      return;
    }
    if ((boot.target && boot.target.kind) !== 'ssh' && boot.repo) {
      etapa('clonando repositorio...');
      const p = await ponte.bootFetch(boot);
      if (!p || p.ok === false) {
        falhar((p && p.out) || 'clone/install');
        return;
      }
    }
    etapa('ligando servidor...');
    const subida = await ponte.bootRun(boot);
    const id = subida && subida.id ? subida.id : null;
    // A start that failed answers now, unless something else serves the port.
    if (!id && !(await ponte.bootProbe(porta))) {
      falhar((subida && subida.err) || 'porta ' + porta + ' nao respondeu');
      return;
    }
    etapa('esperando porta ' + porta + '...');
    // With the server's id the wait ends as soon as that server does.
    const espera = await ponte.bootWait({ app: boot.app, port: porta, timeout: ESPERA_MS, registro: id });
    if (!espera || !espera.up) {
      // A server that never opened its port is not left running.
      if (id) ponte.bootStop(id).catch(() => {});
      falhar(espera && Number.isInteger(espera.encerrado)
        ? 'o servidor terminou (codigo ' + espera.encerrado + ')'
        : 'porta ' + porta + ' nao respondeu');
      return;
    }
    seguir(id);
  })().catch((e) => falhar((e && e.message) || String(e)));
}
