// The panel's side of the central overlay (worker/central-ui.js): the
// actions this panel handles, the cards of its windows, the opening from the
// ring logo; and the lock cover. Native pages lie above the interface, so
// none is shown while the overlay or the lock covers the window.
import { estado } from '../nucleo/estado.js';
import { comoTexto, ev, log } from '../nucleo/util.js';
import { confirmarBooleano, siteInput, voiceToast } from '../nucleo/dialogos.js';
import { SHOTS } from '../carga/carga.js';
import { newPhoto, toggleDebug } from '../fotos/fotos.js';
import { HOST_API } from '../lancador/host.js';
import { newNote } from '../notas/nota.js';
import { abrirDoCatalogo, faltaNoCatalogo, showLauncher } from '../lancador/lancador.js';
import { focusRemote } from '../sincronia/sincronia.js';
import { switchPage } from '../viewports/viewports.js';
import { openClipboardHistory } from './copias.js';
import { avisoDoHub } from './avisos.js';
import { noDocumento } from '../nucleo/predicados.js';

const lock = document.getElementById('lock');

const erroDe = (e) => comoTexto(e && e.message ? e.message : e);

// What the hub catalogue opens for this panel under the action's own id.
const doCatalogo = (id) => Object.assign(() => abrirDoCatalogo(id), { catalogo: true });

async function armazenamento() {
  const info = await window.lumeride.conectorInfo();
  if (!info || !info.remoto) {
    voiceToast('conecte este painel a um hub primeiro (Conectar a um hub)');
    return;
  }
  const sim = info.ativo
    ? await confirmarBooleano('Desligar armazenamento deste PC?', 'As mídias deste PC deixarão de aparecer no hub.',
      { sim: 'Sim, desligar', nao: 'Não' })
    : await confirmarBooleano('Usar este PC como armazenamento?',
      'O hub alcança só as mídias. Acesso de app ou serviço continua pedindo sua autorização em Permissões.',
      { sim: 'Sim', nao: 'Não' });
  if (!sim) return;
  try {
    const r = await window.lumeride.conectorAtivar(!info.ativo);
    voiceToast(r && r.msg);
  } catch (e) {
    voiceToast(erroDe(e));
  }
}

// The current hub is named in full above the field: an address of any
// length would not fit in the field's placeholder.
async function conectarHub() {
  const info = await window.lumeride.hubInfo();
  const atual = 'hub atual: ' + (comoTexto(info && info.url) || 'nenhum');
  siteInput('link do QR (Parear dispositivo em outro aparelho)', async (link) => {
    if (!link) return;
    try {
      const r = await window.lumeride.hubParear(link);
      voiceToast(r && r.msg);
    } catch (e) {
      voiceToast(erroDe(e));
    }
  }, atual);
}

async function parear() {
  const url = await window.lumeride.hubUrl();
  HOST_API.openWeb(comoTexto(url) + '/parear', 'Parear dispositivo', undefined, null, { usuario: true });
}

async function foto() {
  const img = await HOST_API.pickImage();
  if (!img) return;
  const b64 = await window.lumeride.readB64(img);
  if (b64) newPhoto(b64);
}

// The ids are the action list's; a Map, so that no id can name anything else.
const FEITOS = new Map([
  ['fechar', () => window.lumeride.quit()],
  ['reiniciar', () => window.lumeride.restart()],
  ['bloquear', () => { if (lock) lock.hidden = false; }],
  ['aplicacoes', () => showLauncher()],
  ['nota', () => newNote()],
  ['copias', () => openClipboardHistory()],
  ['terminal', doCatalogo('terminal')],
  ['navegador', doCatalogo('navegador')],
  ['tarefas', doCatalogo('tarefas')],
  ['ajustes', doCatalogo('ajustes')],
  ['nativo', doCatalogo('nativo')],
  ['debug', () => toggleDebug()],
  ['parear', parear],
  ['hub', conectarHub],
  ['armazenamento', armazenamento],
  ['foto', foto],
]);

export const ACOES_DO_PAINEL = Object.freeze([...FEITOS.keys()]);

// Performs one action of the central; any id this panel does not handle is
// the hub catalogue's item of that id.
export function agir(id) {
  const fazer = FEITOS.get(id) || doCatalogo(comoTexto(id));
  Promise.resolve().then(fazer).catch((e) => log('central: ' + comoTexto(id) + ' falhou: ' + erroDe(e)));
}

function cartaoDe(g) {
  const s = (typeof g.serialize === 'function' && g.serialize()) || {};
  // A minimised window keeps its class, but it is not the one in use.
  const ativa = g.win.classList.contains('active') && !estado.MIN.includes(g) && !g.win.classList.contains('jmin');
  if (s.kind === 'note') {
    const nota = typeof s.text === 'string' ? Array.from(s.text.slice(0, 800)).slice(0, 400).join('') : '';
    return { id: g.id, titulo: comoTexto(s.t) || 'Nota', ativa, nota, cor: s.color };
  }
  const tabs = Array.isArray(s.tabs) ? s.tabs : [];
  const aba = tabs[Number.isInteger(s.cur) ? s.cur : 0];
  const t = aba && typeof aba === 'object' ? aba : {};
  return {
    id: g.id,
    titulo: comoTexto(t.t) || comoTexto(s.t) || 'Janela',
    ativa,
    img: SHOTS.get(g.id) || null,
    icone: t.f || null,
  };
}

// The cards of the windows of the active viewport, as they are now.
export function janelasDaCentral() {
  return estado.GROUPS.filter(noDocumento).map(cartaoDe);
}

export function abrirCentral() {
  const central = window.LumerideCentral;
  if (!central) return;
  ev('central', { aberta: !central.aberta(), janelas: estado.GROUPS.filter(noDocumento).length });
  const pages = estado.pages || [];
  const ativa = pages[estado.activeIdx];
  // The cards are of the viewport active now, whatever happens while shown.
  const nome = ativa ? ativa.name : null;
  central.alternar({
    aparelho: 'painel',
    subtitulo: ativa ? 'viewport ' + ativa.name : '',
    // Each card is made as the overlay builds it, after its first frame.
    janelas: estado.GROUPS.filter(noDocumento).map((g) => () => cartaoDe(g)),
    viewports: pages.map((p, i) => ({ nome: p.name, ativa: i === estado.activeIdx })),
    aoAgir: agir,
    // The actions this panel does not handle itself are the hub catalogue's.
    indisponivel: (id) => (!FEITOS.has(id) || FEITOS.get(id).catalogo === true) && faltaNoCatalogo(id),
    aoJanela: (id) => {
      if (nome !== null) focusRemote({ page: nome, wid: id });
    },
    aoFecharJanela: (id) => {
      const g = estado.GROUPS.find((x) => x.id === id);
      if (g) g.fechar();
    },
    aoViewport: (v) => {
      const i = (estado.pages || []).findIndex((p) => p.name === v);
      if (i >= 0) switchPage(i);
    },
  });
}

// While the overlay or the lock is in the document no page is shown: the
// page layer counts a hidden element as out of sight and, once it is
// visible again, shows what is not covered by anything else. The ring logo
// stays above the overlay (style.css).
function cobrirPaginas() {
  const central = !!document.getElementById('lr-central');
  document.documentElement.classList.toggle('lr-sem-paginas', central || (!!lock && !lock.hidden));
  document.documentElement.classList.toggle('lr-com-central', central);
}

// A restart the panel made for a change asked for here (the central's
// storage action, a pairing) is told on the start after it, once, as a
// notice that stays in the notification centre.
async function contarReinicio() {
  const motivo = await window.lumeride.restartReason();
  if (typeof motivo !== 'string' || motivo === '') return;
  ev('reinicio-contado', { motivo });
  avisoDoHub({ titulo: 'Painel reiniciado', texto: motivo });
}

// A page without the logo or the lock (a reduced one) goes without them.
export function iniciarCentral() {
  contarReinicio().catch((e) => log('central: motivo do reinicio: ' + erroDe(e)));
  const logo = document.getElementById('logo');
  if (logo) logo.addEventListener('click', abrirCentral);
  new MutationObserver(cobrirPaginas).observe(document.body, { childList: true });
  if (lock) {
    lock.addEventListener('click', () => { lock.hidden = true; });
    new MutationObserver(cobrirPaginas).observe(lock, { attributes: true, attributeFilter: ['hidden'] });
  }
  cobrirPaginas();
}
