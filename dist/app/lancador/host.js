// What app modules and other areas use to open windows: HOST_API, the
// cascade of new window positions and local paths as file URLs.
import { emNomeDe, ouvinteDeFora, vemDeFora } from '../nucleo/quem.js';
import { estado } from '../nucleo/estado.js';
import { siteInput, umDialogoDeArquivo } from '../nucleo/dialogos.js';
import { normUrl } from '../nucleo/util.js';
import { applyCam } from '../mundo/mundo.js';
import { salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';
import { makeWin } from '../janelas/fabrica.js';
import { schedulePump } from '../carga/carga.js';
import { abrirDoCatalogo } from './lancador.js';
import { cascata } from '../mundo/lugares.js';

// Shared with the image viewer, which advances it too.
export const spawn = { n: 0 };

// Where the next new window goes: every window opened here, the panel's own
// and those it asks the hub for, takes the next place of one cascade.
export function nextPos() {
  return cascata(estado.CAM, spawn.n++);
}

// encodeURI keeps "#" and "?", which in a file name would start a fragment
// or a query: a file "a?b.png" would load as "a".
export function fileUrl(caminho) {
  const s = String(caminho == null ? '' : caminho);
  if (s.startsWith('data:image/')) return s;
  const p = s.replace(/\\/g, '/');
  return 'file://' + (p.startsWith('/') ? '' : '/') + encodeURI(p).replace(/[#?]/g, encodeURIComponent);
}

// With `lazy` its page waits for the load budget; with `usuario` the user
// asked for it here, a change of the layout that is the user's own (a page's
// or another device's request is not).
function openWeb(url, title, splash, boot, opcoes) {
  const o = opcoes && opcoes.lazy ? { lazy: true } : {};
  let host = url;
  try {
    host = new URL(url).hostname;
  } catch (e) {
    // the text itself names the window
  }
  const { x, y } = nextPos();
  const g = makeWin({
    x, y, w: 660, h: 430, t: title || host, u: url, s: 'comum', splash: splash !== false, boot: boot || null,
  }, o);
  applyCam();
  g.raise(o);
  if (opcoes && opcoes.usuario && !o.lazy) salvarMudancaDoUsuario();
  else scheduleSave();
  if (o.lazy) schedulePump();
  return g;
}

async function openImage(caminho, title) {
  const { makeImageWin } = await import('../notas/imagem.js');
  return makeImageWin(caminho, title);
}

// Asks for an address; cb gets it as a URL, and is not called for an empty,
// cancelled or unusable answer. One box at a time: asked again while one is
// shown, nothing more opens, except that the user's own request takes the
// place of a box another device's request opened (those come one after
// another, and must not keep the user from asking). What the answer leads
// to stays the request of whoever asked.
let caixa = null; // {deFora, fechar} while a box is shown
function promptUrl(placeholder, cb) {
  const deFora = vemDeFora();
  if (caixa && (deFora || !caixa.deFora)) return;
  if (caixa) caixa.fechar();
  const esta = { deFora };
  const seguir = emNomeDe(cb);
  esta.fechar = siteInput(placeholder, (resposta) => {
    if (caixa === esta) caixa = null;
    const n = normUrl(resposta);
    if (n) seguir(n.url);
  });
  caixa = esta;
}

// The image file dialog: a data URL, or null (also when a file dialog is
// already shown; see umDialogoDeArquivo).
export const pickImage = () => umDialogoDeArquivo('imagem', () => window.lumeride.pickImage(), null);

function openHubApp(app, tile) {
  return abrirDoCatalogo(app, { t: tile && tile.label });
}

// Runs a settings app by its id: {code, out}, {code: -1, out: the error} on failure.
function executar(opcoes) {
  return window.lumeride.spawn(opcoes);
}

export const HOST_API = {
  openWeb, promptUrl, pickImage, openImage, openHubApp, spawn: executar,
};
// The same for an app the user starts here: the windows it opens are the user's.
export const HOST_API_DO_USUARIO = Object.assign({}, HOST_API, {
  openWeb: (url, title, splash, boot) => openWeb(url, title, splash, boot, { usuario: true }),
});
// And for one another device asked for, every member decided: nothing it
// opens is the user's, and it waits behind what the user asks.
// - openWeb: the window waits for the load budget and is not the user's change;
// - promptUrl, pickImage: the box and the file dialog give way to the user's
//   and never pile up;
// - openHubApp: asked of the hub as another device's request (the window
//   it announces is not the user's, an address it wants is asked as above);
// - openImage: kept; the viewer is not saved, and its picture is one of the
//   user's tiles or one the user picked in the dialog;
// - spawn: refused; running a program of the settings for another device is
//   asked of the user where the device's request comes in (perguntarLigar),
//   never by a module.
// Every call of it is an outsider's request (quem.js), whatever it leads to.
const deForaInteira = (api) => Object.fromEntries(Object.entries(api).map(([k, f]) => [k, ouvinteDeFora(f)]));
export const HOST_API_DE_FORA = deForaInteira(Object.assign({}, HOST_API, {
  openWeb: (url, title, splash, boot) => openWeb(url, title, splash, boot, { lazy: true }),
  spawn: () => Promise.resolve({ code: -1, out: 'pedido de outro aparelho' }),
}));
