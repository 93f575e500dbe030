// How every area asks for the layout to be saved: a save put off a moment
// (a burst of changes makes one), and whether the change is the user's and
// goes to the hub. The save itself is the viewports' (viewports.js hands it
// in as it loads): the windows and the other views ask for saves without
// importing the viewports or the sync, which sit above them.
import { estado } from '../nucleo/estado.js';
import { adiador } from '../nucleo/adiar.js';
import { log } from '../nucleo/util.js';
import { vemDeFora } from '../nucleo/quem.js';

let salvar = () => {};
export const definirSalvar = (fn) => { salvar = fn; };

let publicarPendente = false;
const salvarDepois = adiador(() => {
  const publicar = publicarPendente;
  publicarPendente = false;
  salvar({ publicar });
});
// Whether a save waits for its time.
export const salvando = () => salvarDepois.pendente();
export const cancelarSalvar = () => salvarDepois.cancelar();
// A save going now takes along what one put off was to publish.
export const publicacaoLevada = () => { publicarPendente = false; };

// An outsider's request (quem.js) does not put off a save already waiting.
// `publicar` false: what changes is the hub's own copy, which goes to the
// file only (unless another change waits to go too).
export function scheduleSave(opcoes) {
  if (!estado.pages) return;
  if (!(opcoes && opcoes.publicar === false)) publicarPendente = true;
  salvarDepois(300);
}

// A layout the boot marked provisional (`layoutProvisorio`, see
// viewports.js) becomes the user's at the user's first change here.
export function tomarDoUsuario() {
  if (!estado.layoutProvisorio) return;
  estado.layoutProvisorio = false;
  log('layout: mudado pelo usuario, vai ao hub');
}

// The save of a change the user made to the layout here (a window or tab
// moved, resized, opened or closed, a note written or drawn, a viewport
// made): from it on the layout is the user's, and goes to the hub.
export function salvarMudancaDoUsuario() {
  if (!estado.pages) return;
  if (!vemDeFora()) tomarDoUsuario();
  scheduleSave();
}

export const nomeAtivo = () => {
  const vp = estado.pages && estado.pages[estado.activeIdx];
  return vp ? vp.name : '';
};
