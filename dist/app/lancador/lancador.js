// The launcher: the overlay with the mosaic of tiles, the other apps, the
// hub's catalogue and the shared mosaic kept in step with the hub.
import { estado } from '../nucleo/estado.js';
import { emNomeDe, vemDeFora } from '../nucleo/quem.js';
import { el, log } from '../nucleo/util.js';
import { voiceToast } from '../nucleo/dialogos.js';
import { emitir, ouvir } from '../nucleo/eventos.js';
import { nomeAtivo, salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';
import { janelaPorId } from '../janelas/fabrica.js';
import { carregarJa } from '../carga/carga.js';
import { HOST_API, nextPos } from './host.js';
import { addLauncherIcon, launcherIconSource } from './icones.js';
import { APPS, LAUNCHER_THEMES } from './modulos.js';
import * as mosaico from './mosaico.js';
import { DO_PAINEL } from './mosaico.js';
import { ed, editLauncherTile, findFreeLauncherCell, iniciarEdicao, ligarArrasto } from './edicao.js';
import { launchApp, rotaDoBloco } from '../partida/partida.js';

const launcher = document.getElementById('launcher');
const tilegrid = document.getElementById('tilegrid');

// Catalogue id -> item, from the hub's last answer; ids come from outside,
// hence a Map.
export const HUB_CATALOGO = new Map();
// Whether the hub's catalogue was read: until then nothing is known to be missing.
let catalogoLido = false;
export const faltaNoCatalogo = (id) => catalogoLido && !HUB_CATALOGO.has(id);
// The hub's installed ids without a tile, or null.
let HUB_OUTROS = null;
// Generation of buildLauncher: only the latest one renders.
let launcherBuildId = 0;
// The hub's resource base (hub paths of images are made absolute with it).
let recursos = '';

// What this panel remembers of each hub's mosaic (mosaico.js), kept across
// restarts: without it the next start could not tell a hub's older mosaic
// from a newer one and would replace edits saved while the hub was away.
// Each memory belongs to one hub: another hub's versions count for nothing.
const CHAVE_MEMORIA = 'lumeride.launcherHubs';
// The single version and flag of earlier runs, which named no hub.
const CHAVES_ANTIGAS = ['lumeride.launcherHubMudou', 'lumeride.launcherPendente'];

function ler(chave) {
  try {
    return localStorage.getItem(chave);
  } catch (e) {
    return null;
  }
}

function guardar(chave, valor) {
  try {
    localStorage.setItem(chave, String(valor));
  } catch (e) {
    // without storage the panel behaves as after a fresh start
  }
}

// Kept in memory too, so that a storage that refuses writes still holds for this run.
let memoria = null;

function lerMemoria() {
  if (!memoria) memoria = mosaico.lerMemoria(ler(CHAVE_MEMORIA));
  return memoria;
}

function gravarMemoria(m) {
  memoria = m;
  guardar(CHAVE_MEMORIA, JSON.stringify(m));
}

// The hub this run talks to, by address and pairing id (fixed for the run).
let chaveDoHub = null;

async function hubAtual() {
  if (chaveDoHub === null) {
    let info = null;
    try {
      info = await window.lumeride.hubInfo();
    } catch (e) {
      // an unknown hub is still one hub for this run
    }
    chaveDoHub = JSON.stringify([String((info && info.url) || ''), (info && info.id) || null]);
  }
  return chaveDoHub;
}

function mudarRegistro(chave, mudanca) {
  const m = lerMemoria();
  gravarMemoria(mosaico.comRegistro(m, { ...mosaico.registroDe(m, chave), ...mudanca }));
}

async function lembrarVersao(mudou) {
  estado.MOSAIC.hubMudou = mudou;
  mudarRegistro(await hubAtual(), { mudou, pendente: false, guardado: null });
}

// The first reconciliation of this run with the hub.
let primeiraReconciliacao = true;

export const catalogoDe = (tile) => mosaico.catalogoDe(tile, HUB_CATALOGO);
export const imagemDoHub = (v) => mosaico.imagemDoHub(v, recursos);
export const prefsDoLauncher = () => mosaico.prefsDoLauncher(estado.MOSAIC);
export const mosaicoDoHub = () => mosaico.mosaicoDoHub(estado.MOSAIC, HUB_CATALOGO, recursos);

const configurados = () => mosaico.appsDe(estado.MOSAIC);
export const configurado = (id) => mosaico.entradaDoApp(estado.MOSAIC, id);
export const temConfigurado = (id) => mosaico.temAppNosAjustes(estado.MOSAIC, id);
// A settings app's own name: the one it is shown and asked about by.
export const nomeConfigurado = (id) => String(configurado(id).name || id);
const modulo = (id) => APPS.get(id) || {};

// ---------------------------------------------------------------------------
// Showing and hiding.

export function showLauncher() {
  launcher.hidden = false;
  buildLauncher();
}

export function hideLauncher() {
  if (ed.previewingTheme) {
    estado.MOSAIC.launcherTheme = ed.themeBeforePreview || 'metro';
    ed.previewingTheme = false;
    ed.themeBeforePreview = null;
  }
  launcher.hidden = true;
  closeLauncherDialog();
}

export function toggleLauncher() {
  if (launcher.hidden) showLauncher();
  else hideLauncher();
}

// ---------------------------------------------------------------------------
// The dialog layer of the launcher.

const dialogo = document.getElementById('launcher-dialog');
const dialogoTitulo = document.getElementById('launcher-dialog-title');
const dialogoCorpo = document.getElementById('launcher-dialog-body');

export function showLauncherDialog(titulo, construir) {
  dialogoTitulo.textContent = titulo;
  dialogoCorpo.replaceChildren();
  construir(dialogoCorpo);
  dialogo.hidden = false;
}

export function closeLauncherDialog() {
  dialogo.hidden = true;
  dialogoCorpo.replaceChildren();
}

// ---------------------------------------------------------------------------
// The hub.

function marcarLoja() {
  const b = document.getElementById('launcher-loja');
  if (!b) return;
  const falta = faltaNoCatalogo('loja');
  b.style.opacity = falta ? '0.4' : '';
  b.title = falta ? 'O hub não oferece este item' : 'Descobrir, instalar e atualizar apps';
}

// Asks the hub to open a catalogue item in this viewport. The hub places the
// window where the panel says: the next place of the panel's own cascade, so
// that one opened after another does not hide it. Asked for an address
// first, the request that follows keeps the place taken.
export async function abrirDoCatalogo(id, extra) {
  const corpo = Object.assign({ id, dev: 'local', page: nomeAtivo() }, extra || {});
  if (!Number.isFinite(corpo.x) || !Number.isFinite(corpo.y)) Object.assign(corpo, nextPos());
  // The hub's answer is treated as the request of whoever asks now.
  const tratar = emNomeDe((r) => respostaDoCatalogo(id, extra, corpo, r));
  let r;
  try {
    r = await window.lumeride.hubReq({ p: '/abrir', method: 'POST', body: corpo });
  } catch (e) {
    r = null;
  }
  tratar(r);
}
function respostaDoCatalogo(id, extra, corpo, r) {
  // Code 0: no answer from the hub at all.
  if (!r || !r.code) {
    voiceToast('Hub inacessível');
    return;
  }
  const d = r.data && typeof r.data === 'object' ? r.data : {};
  if (d.pedirUrl) {
    HOST_API.promptUrl('https://', (url) => abrirDoCatalogo(id, Object.assign({}, extra || {}, { x: corpo.x, y: corpo.y, url })));
    return;
  }
  if (d.ok !== true) voiceToast('Não foi possível abrir: ' + (d.err || id));
  else if (!vemDeFora() && typeof d.id === 'string') janelaPedida(d.id);
}

// Windows the user asked the hub for here, by the id the hub gave them:
// their "win-add" comes back like any device's, but they are the user's
// own, so their page loads at once and the layout becomes the user's. The
// event may come before the answer or after it.
const pedidasAqui = new Set();
const MAX_PEDIDAS = 64;
function janelaPedida(id) {
  const g = janelaPorId(id);
  if (g) {
    carregarJa(g);
    salvarMudancaDoUsuario();
    return;
  }
  pedidasAqui.add(id);
  if (pedidasAqui.size > MAX_PEDIDAS) pedidasAqui.delete(pedidasAqui.values().next().value);
}
// Whether the window the hub announced as `id` is one the user asked for
// here (asked once: the next with that id is not).
export const pedidaAqui = (id) => pedidasAqui.delete(String(id));

export async function enviarMosaico() {
  try {
    const r = await window.lumeride.hubReq({ p: '/mosaico', method: 'PUT', body: mosaicoDoHub() });
    const mudou = r && r.data && r.data.mosaico && r.data.mosaico.mudou;
    if (!Number.isFinite(mudou) || mudou <= 0) return;
    await lembrarVersao(mudou);
    gravarLauncher(prefsDoLauncher());
  } catch (e) {
    // the hub gets the mosaic with the next edit or start
  }
}

// The last failure of a launcher.json write that was shown. Writes the panel
// makes by itself (taking the hub's mosaic) are tried again at every build:
// the same failure is told once, until a write succeeds. The user's own save
// is always answered.
let falhaMostrada = null;

// Writes launcher.json: the backend's answer ({ok: true, tiles}), or null
// when the write failed, which is then shown.
async function gravarLauncher(prefs, doUsuario) {
  let r;
  try {
    r = await window.lumeride.launcherSave(prefs);
  } catch (e) {
    r = { ok: false, err: e && e.message };
  }
  if (r && r.ok === true) {
    falhaMostrada = null;
    return r;
  }
  const texto = 'Não foi possível salvar o launcher: ' + ((r && r.err) || 'erro');
  if (doUsuario || texto !== falhaMostrada) voiceToast(texto);
  falhaMostrada = texto;
  return null;
}

// Stores the launcher's choices with `mudanca` (tiles, theme) over them and
// takes them as stored: tiles from elsewhere are drawn only in the form the
// backend's tile rules give. False, and nothing changed, when the write failed.
async function guardarComo(mudanca) {
  const r = await gravarLauncher(Object.assign(prefsDoLauncher(), mudanca));
  if (!r || !Array.isArray(r.tiles)) return false;
  if (mudanca.theme !== undefined) estado.MOSAIC.launcherTheme = mudanca.theme;
  estado.MOSAIC.tiles = r.tiles;
  return true;
}

export async function adotarMosaicoDoHub(m) {
  // Tiles the user set up here come back from the hub as they were: still the user's.
  const mudanca = { tiles: mosaico.blocosDoHub(m, recursos, estado.MOSAIC.tiles) };
  if (typeof m.tema === 'string' && LAUNCHER_THEMES.has(m.tema)) mudanca.theme = m.tema;
  // Not stored: the hub's version stays unknown, and the next build tries again.
  if (await guardarComo(mudanca)) await lembrarVersao(m.mudou);
}

// ---------------------------------------------------------------------------
// Building.

export async function buildLauncher() {
  const geracao = ++launcherBuildId;
  const M = estado.MOSAIC;
  if (!Array.isArray(M.tiles)) M.tiles = [];
  if (!recursos) {
    try {
      recursos = (await window.lumeride.hubRecursos()) || '';
    } catch (e) {
      // hub images stay relative
    }
  }
  // Asked before the catalogue, so that its answer is reconciled at once.
  await hubAtual();
  let r;
  try {
    r = await window.lumeride.hubReq({ p: '/catalogo' });
  } catch (e) {
    r = null;
  }
  if (geracao !== launcherBuildId) return;
  const d = r && r.code >= 200 && r.code < 300 && r.data && typeof r.data === 'object' ? r.data : null;
  if (d) {
    HUB_CATALOGO.clear();
    for (const item of Array.isArray(d.itens) ? d.itens : []) {
      if (item && typeof item === 'object' && typeof item.id === 'string') HUB_CATALOGO.set(item.id, item);
    }
    catalogoLido = true;
    marcarLoja();
    HUB_OUTROS = Array.isArray(d.outros) ? d.outros.filter((x) => typeof x === 'string') : null;
    // Read once here for whoever else shows catalogue items (the taskbar's icons).
    emitir('catalogo', [...HUB_CATALOGO.values()]);
    if (await reconciliar(d.mosaico && typeof d.mosaico === 'object' ? d.mosaico : {})) return;
  }
  renderLauncher(geracao);
}

// The hub's mosaic against this panel's; true when a save (which rebuilds) took over.
async function reconciliar(h) {
  const M = estado.MOSAIC;
  const chave = await hubAtual();
  let mem = lerMemoria();
  if (primeiraReconciliacao) {
    // Earlier runs kept one version for whatever hub: taken as this hub's,
    // which a first build checks against the hub's own version anyway.
    const antigo = Number(ler(CHAVES_ANTIGAS[0]));
    if (mem.atual === null && mem.hubs.length === 0 && Number.isFinite(antigo) && antigo > 0) {
      mem = mosaico.comRegistro(mem, { chave, mudou: antigo, pendente: Number(ler(CHAVES_ANTIGAS[1])) > 0, guardado: null });
    }
    for (const k of CHAVES_ANTIGAS) {
      try {
        localStorage.removeItem(k);
      } catch (e) {
        // nothing to forget
      }
    }
  }
  mem = mosaico.passarAoHub(mem, chave, { tiles: M.tiles, theme: M.launcherTheme || 'metro' });
  gravarMemoria(mem);
  const registro = mosaico.registroDe(mem, chave);
  const mudouHub = Number.isFinite(h.mudou) ? h.mudou : 0;
  const plano = mosaico.reconciliacao(mudouHub, registro, primeiraReconciliacao);
  primeiraReconciliacao = false;
  if (plano.adotar) {
    if (plano.perdidas) log('launcher: o mosaico do hub mudou em outro aparelho; as edicoes locais nao enviadas foram substituidas');
    await adotarMosaicoDoHub(Object.assign({}, h, { mudou: mudouHub }));
    return false;
  }
  M.hubMudou = plano.conhecida;
  if (plano.conhecida !== registro.mudou) mudarRegistro(chave, { mudou: plano.conhecida });
  if (plano.restaurar) {
    // Edits made for this hub while the tiles were another's: back, and pushed below.
    const guardado = registro.guardado;
    const mudanca = { tiles: guardado.tiles };
    if (typeof guardado.theme === 'string') mudanca.theme = guardado.theme;
    if (await guardarComo(mudanca)) mudarRegistro(chave, { guardado: null, pendente: true });
  }
  if (mudouHub === 0) {
    const m = mosaico.migrarBlocos(M.tiles, HUB_CATALOGO);
    if (m.mudou) {
      M.tiles = m.tiles;
      saveLauncherConfiguration();
      return true;
    }
  }
  const blocos = Array.isArray(h.blocos) ? h.blocos : [];
  const pendente = mosaico.registroDe(lerMemoria(), chave).pendente;
  // The hub never edited, or edits of this panel it has not received.
  if ((mudouHub === 0 || pendente) && JSON.stringify(blocos) !== JSON.stringify(mosaicoDoHub().blocos)) {
    enviarMosaico();
  }
  return false;
}

export async function saveLauncherConfiguration() {
  if (!(await gravarLauncher(prefsDoLauncher(), true))) return;
  mudarRegistro(await hubAtual(), { pendente: true });
  await enviarMosaico();
  buildLauncher();
  scheduleSave();
}

// ---------------------------------------------------------------------------
// Rendering.

function temaEmUso() {
  const id = estado.MOSAIC.launcherTheme || 'metro';
  return LAUNCHER_THEMES.get(id) || LAUNCHER_THEMES.get('metro') || null;
}

let estiloDoTema = null;

function aplicarTema(tema) {
  launcher.dataset.theme = tema ? tema.id : 'fallback';
  if (!estiloDoTema) {
    estiloDoTema = document.createElement('style');
    estiloDoTema.id = 'launcher-theme-style';
    document.head.appendChild(estiloDoTema);
  }
  estiloDoTema.textContent = tema && typeof tema.css === 'string' ? tema.css : '';
}

function gradeEmbutida(tiles, cols, unit, gap) {
  const grade = el('div', 'launcher-grid metro-grid', tilegrid);
  grade.style.setProperty('--cols', String(cols));
  grade.style.setProperty('--unit', unit + 'px');
  grade.style.setProperty('--gap', gap + 'px');
  tiles.forEach((t, i) => {
    const b = createLauncherTile(t, i);
    const n = (v, p) => (Number.isFinite(v) ? v : p);
    b.style.gridColumn = n(t.col, 0) + 1 + ' / span ' + n(t.w, 1);
    b.style.gridRow = n(t.row, 0) + 1 + ' / span ' + n(t.h, 1);
    grade.appendChild(b);
  });
}

export function renderLauncher(geracao) {
  if (geracao !== undefined && geracao !== launcherBuildId) return;
  const M = estado.MOSAIC;
  const tiles = Array.isArray(M.tiles) ? M.tiles : [];
  const cols = M.cols || 6;
  const unit = M.unit || 112;
  const gap = M.gap || 10;

  let tema = temaEmUso();
  aplicarTema(tema);
  tilegrid.replaceChildren();
  if (tema) {
    // A theme runs code of its own: one that throws, or that draws nothing,
    // leaves the built-in grid rather than a half-drawn launcher.
    try {
      tema.render({ root: tilegrid, tiles, createTile: createLauncherTile, cols, unit, gap, edit: ed.launcherEditMode });
    } catch (e) {
      log('tema launcher falhou: ' + tema.id + ' ' + (e && e.message));
      tema = null;
    }
    if (tema && tiles.length > 0 && !tilegrid.querySelector('[data-tile-index]')) {
      log('tema launcher falhou: ' + tema.id + ' nao desenhou os blocos');
      tema = null;
    }
    if (!tema) {
      aplicarTema(null);
      tilegrid.replaceChildren();
    }
  }
  if (!tema) gradeEmbutida(tiles, cols, unit, gap);
  ligarArrasto(tilegrid);
  outrosApps();
  controles();
}

// The name and icon candidates a tile shows. A tile that starts an app of
// the settings shows the user's own label and icon when the user set it up
// here; one from the shared mosaic shows the app's own icon and name, with
// the other device's label after it (its own words must not pass a local
// command off as something else, and a long one is cut at its end).
export function aparenciaDoBloco(tile) {
  const t = tile || {};
  const local = rotaDoBloco(t).app;
  if (typeof local === 'string') {
    const app = nomeConfigurado(local);
    const rotulo = typeof t.label === 'string' ? t.label.trim() : '';
    const icone = configurado(local).icon;
    if (t.compartilhado !== true) return { local, proprio: true, nome: rotulo || app, icones: [t.icon, icone] };
    return { local, proprio: false, nome: rotulo && rotulo !== app ? app + ' · ' + rotulo : app, icones: [icone] };
  }
  const id = catalogoDe(t);
  const item = (id && HUB_CATALOGO.get(id)) || {};
  const cfg = configurado(t.app);
  const mod = modulo(t.app);
  return {
    local: null,
    proprio: t.compartilhado !== true,
    nome: String(t.label || item.nome || cfg.name || mod.name || t.app || ''),
    icones: [t.icon, imagemDoHub(item.imagem), cfg.icon, mod.icon],
  };
}

// A tile's button, the one that themes lay out.
export function createLauncherTile(tile, indice) {
  const t = tile || {};
  const b = document.createElement('button');
  b.className = 'tile' + (ed.launcherEditMode ? ' editing' : '');
  b.dataset.tileIndex = String(indice);
  b.draggable = ed.launcherEditMode;
  if (typeof t.color === 'string' && t.color) b.style.background = t.color;
  const { local, proprio, nome, icones } = aparenciaDoBloco(t);
  // The icon of a shared tile of a settings app is the settings' own: a
  // local icon file is then read from the settings, not from the tile.
  addLauncherIcon(b, local !== null && !proprio ? { app: local } : { app: t.app, bloco: indice }, ...icones);
  el('span', 'tlabel', b).textContent = nome;
  b.addEventListener('click', () => {
    if (ed.suppressTileClick) {
      ed.suppressTileClick = false;
      return;
    }
    if (ed.launcherEditMode) {
      editLauncherTile(indice);
      return;
    }
    hideLauncher();
    launchApp(t);
  });
  return b;
}

// The apps not on the mosaic: the hub's, then this panel's.
function outrosIds() {
  const M = estado.MOSAIC;
  const tiles = Array.isArray(M.tiles) ? M.tiles : [];
  const noMosaico = new Set();
  for (const t of tiles) noMosaico.add(catalogoDe(t) || t.app);
  const ids = [];
  const doHub = HUB_OUTROS || [...HUB_CATALOGO.keys()].filter((id) => id !== 'loja');
  for (const id of doHub) if (HUB_CATALOGO.has(id) && !noMosaico.has(id)) ids.push(id);
  const locais = [...Object.keys(configurados()), ...APPS.keys()];
  for (const id of locais) {
    const catalogo = DO_PAINEL.get(id) || id;
    if (HUB_CATALOGO.has(catalogo) || noMosaico.has(id) || noMosaico.has(catalogo)) continue;
    ids.push(id);
  }
  return [...new Set(ids)];
}

function outrosApps() {
  const ids = outrosIds();
  if (ids.length > 0) {
    el('div', 'launcher-outros-titulo', tilegrid).textContent = 'Outros apps';
    const grade = el('div', 'launcher-outros', tilegrid);
    for (const id of ids) {
      const item = HUB_CATALOGO.get(id) || {};
      const cfg = configurado(id);
      const mod = modulo(id);
      const nome = String(item.nome || mod.name || cfg.name || id);
      const b = el('button', 'tile', grade);
      addLauncherIcon(b, { app: id }, imagemDoHub(item.imagem), cfg.icon, mod.icon);
      el('span', 'tlabel', b).textContent = nome;
      if (ed.launcherEditMode) el('span', 'tmarca', b).textContent = '+';
      b.addEventListener('click', () => {
        if (!ed.launcherEditMode) {
          hideLauncher();
          launchApp({ app: id, label: nome });
          return;
        }
        const M = estado.MOSAIC;
        const cor = cfg.color || (item.tipo === 'sessao' ? '#1e4a5f' : '#263753');
        const lugar = findFreeLauncherCell(1, 1);
        M.tiles.push({
          app: id, label: nome, icon: launcherIconSource(imagemDoHub(item.imagem), cfg.icon, mod.icon),
          color: cor, w: 1, h: 1, col: lugar.col, row: lugar.row,
        });
        saveLauncherConfiguration();
      });
    }
  }
  el('p', 'launcher-dica', tilegrid).textContent = ed.launcherEditMode
    ? 'Toque num dos outros apps para fixar no mosaico; clique num bloco para personalizar ou remover.'
    : 'Para instalar ou atualizar apps, abra a Loja.';
}

const botao = (id) => document.getElementById(id);

function controles() {
  const editar = botao('launcher-edit');
  editar.textContent = ed.launcherEditMode ? 'Concluir edição' : 'Editar mosaico';
  editar.disabled = ed.previewingTheme;
  botao('launcher-add').hidden = !(ed.launcherEditMode && !ed.previewingTheme);
  const dica = botao('launcher-hint');
  dica.hidden = !(ed.launcherEditMode || ed.previewingTheme);
  dica.textContent = ed.previewingTheme
    ? 'Prévia temporária do tema; aplique ou cancele para manter/sair.'
    : 'Arraste os blocos para trocar de posição. Clique em um bloco para personalizar.';
  botao('launcher-preview-theme').hidden = ed.previewingTheme;
  botao('launcher-apply-theme').hidden = !ed.previewingTheme;
  botao('launcher-cancel-theme').hidden = !ed.previewingTheme;
  botao('launcher-skill').disabled = ed.previewingTheme;
  botao('launcher-install-theme').disabled = ed.previewingTheme;

  const M = estado.MOSAIC;
  if (!LAUNCHER_THEMES.has(M.launcherTheme || 'metro') && LAUNCHER_THEMES.size > 0) {
    M.launcherTheme = LAUNCHER_THEMES.has('metro') ? 'metro' : LAUNCHER_THEMES.keys().next().value;
  }
  const seletor = botao('launcher-theme');
  seletor.replaceChildren();
  for (const [id, tema] of LAUNCHER_THEMES) {
    const o = el('option', null, seletor);
    o.value = id;
    o.textContent = String(tema.name == null ? id : tema.name);
  }
  seletor.value = M.launcherTheme || 'metro';
}

// ---------------------------------------------------------------------------

export function iniciarLancador() {
  // A press on the backdrop (the overlay itself) hides it.
  launcher.addEventListener('mousedown', (e) => {
    if (e.target === launcher) hideLauncher();
  });
  dialogo.addEventListener('mousedown', (e) => {
    if (e.target === dialogo) closeLauncherDialog();
  });
  botao('launcher-dialog-close').addEventListener('click', closeLauncherDialog);
  botao('launcher-close').addEventListener('click', hideLauncher);
  botao('launcher-loja').addEventListener('click', () => {
    if (faltaNoCatalogo('loja')) return;
    hideLauncher();
    abrirDoCatalogo('loja');
  });
  // The ring logo opens the central (servicos/central.js); Super keeps the launcher.
  ouvir('launcher', () => {
    toggleLauncher();
    log('launcher: ' + (launcher.hidden ? 'fechado' : 'aberto'));
  });
  ouvir('launcher-hide', () => {
    if (!launcher.hidden) hideLauncher();
  });
  iniciarEdicao();
}
