// The notification centre: the hub's notices kept in memory (the 50 most
// recent), the bell with its unread count and drop-down list, a card at the
// top right and a desktop notification for each notice that arrives while
// the panel runs. A click on a card, a row or the notification opens what the
// notice points to. Notice texts reach the page as text only.
import { estado } from '../nucleo/estado.js';
import {
  corDoNivel, duracaoDoCartao, ehNovidade, guardar, itemDoAviso, linhasDoHub, quando, resumo, tituloDoSino,
} from './regras_avisos.js';

export { AVISO_CORES, NOTIFICACOES_MAX } from './regras_avisos.js';

export const notificacoesHub = [];
export const idsNotificacoesHub = new Set();
// Notices later than this are news to this run of the interface.
export const INICIO_NOTIFICACOES = Date.now();
let carregandoNotificacoesHub = null;

const MAX_CARTOES = 4;

const sino = document.getElementById('btnnotify');
const contador = document.getElementById('notify-badge');
const central = document.getElementById('notification-center');
const sumario = document.getElementById('notification-summary');
const fechar = document.getElementById('notification-close');
const lista = document.getElementById('notification-list');
const vazio = document.getElementById('notification-empty');

const aberta = () => !central.hidden;
const temViewports = () => Array.isArray(estado.pages) && estado.pages.length > 0;

// Answers the new item (also one dropped at once for being older than the 50
// kept), or null for a duplicate or a notice that is not an object.
export function inserirNotificacaoHub(aviso, naoLida) {
  const item = itemDoAviso(aviso, Date.now(), !naoLida);
  if (!item || !guardar(notificacoesHub, idsNotificacoesHub, item)) return null;
  renderNotificacoesHub();
  return item;
}

function linha(item) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'notification-item' + (item.lida ? '' : ' unread');
  b.setAttribute('role', 'listitem');
  b.dataset.id = item.id;
  b.style.borderLeftColor = corDoNivel(item.nivel);
  const titulo = document.createElement('strong');
  titulo.textContent = item.titulo;
  const texto = document.createElement('span');
  texto.textContent = item.texto;
  const hora = document.createElement('time');
  const q = quando(item.t);
  hora.dateTime = q.iso;
  hora.textContent = q.texto;
  b.append(titulo, texto, hora);
  b.addEventListener('click', () => abrirNotificacaoHub(item));
  return b;
}

export function renderNotificacoesHub() {
  const n = notificacoesHub.reduce((k, i) => k + (i.lida ? 0 : 1), 0);
  contador.hidden = n === 0;
  contador.textContent = String(n);
  sino.title = tituloDoSino(n);
  sino.setAttribute('aria-expanded', String(aberta()));
  sumario.textContent = resumo(n, notificacoesHub.length);
  vazio.hidden = notificacoesHub.length > 0;
  lista.replaceChildren(...notificacoesHub.map(linha));
}

export function abrirNotificacaoHub(item) {
  if (!item) return;
  item.lida = true;
  central.hidden = true;
  renderNotificacoesHub();
  if (!temViewports()) return;
  const pedido = item.pedido;
  const app = item.abrir;
  if (!pedido && !app) return;
  // Imported when first needed: the launcher's module graph stays out of
  // this one's, which the hub's event handling loads early.
  import('../lancador/lancador.js').then(
    (m) => (pedido ? m.abrirDoCatalogo('visor', { pedido }) : m.abrirDoCatalogo(app)),
  ).catch(() => {});
}

function cartoes() {
  let c = document.getElementById('avisos-hub');
  if (!c) {
    c = document.createElement('div');
    c.id = 'avisos-hub';
    Object.assign(c.style, {
      position: 'fixed', right: '14px', top: '56px', zIndex: '960', display: 'flex', flexDirection: 'column',
      gap: '8px', width: '320px', maxWidth: 'calc(100vw - 28px)',
    });
    document.body.appendChild(c);
  }
  return c;
}

function cartao(item) {
  const c = document.createElement('div');
  c.className = 'aviso-hub';
  c.dataset.id = item.id;
  Object.assign(c.style, {
    background: 'rgba(20,25,38,.97)', color: '#e2e8f0', font: '12px system-ui, sans-serif', padding: '9px 12px',
    borderRadius: '10px', border: '1px solid #3a4a70', borderLeft: '4px solid ' + corDoNivel(item.nivel),
    boxShadow: '0 8px 26px rgba(0,0,0,.45)', cursor: 'pointer',
  });
  const titulo = document.createElement('strong');
  Object.assign(titulo.style, { display: 'block', fontSize: '13px', marginBottom: '2px' });
  titulo.textContent = item.titulo;
  const texto = document.createElement('span');
  texto.style.color = '#aab4c8';
  texto.textContent = item.texto;
  c.append(titulo, texto);
  c.addEventListener('click', () => {
    c.remove();
    abrirNotificacaoHub(item);
  });
  return c;
}

export function avisoDoHub(aviso) {
  const item = inserirNotificacaoHub(aviso, !aberta());
  if (!item) return;
  const c = cartao(item);
  const pilha = cartoes();
  pilha.appendChild(c);
  while (pilha.children.length > MAX_CARTOES) pilha.firstElementChild.remove();
  setTimeout(() => c.remove(), duracaoDoCartao(item.nivel));
  try {
    window.lumeride.showNotification({ id: item.id, title: item.titulo, body: item.texto }).catch(() => {});
  } catch (e) {
    // the card and the list still show the notice
  }
}

// The hub's recent notices, once per start of the event stream: those later
// than this run's start are news (card and notification), the rest are
// stored as read. A failed load leaves the centre as it was.
export function carregarNotificacoesHub() {
  if (carregandoNotificacoesHub) return carregandoNotificacoesHub;
  const carga = carregar();
  carregandoNotificacoesHub = carga;
  carga.then(() => {
    if (carregandoNotificacoesHub === carga) carregandoNotificacoesHub = null;
  });
  return carga;
}

async function carregar() {
  try {
    const linhas = linhasDoHub(await window.lumeride.hubReq({ p: '/notificacoes', method: 'GET' }));
    if (!linhas) return;
    for (const l of linhas) {
      if (ehNovidade(l, INICIO_NOTIFICACOES)) avisoDoHub(l);
      else inserirNotificacaoHub(l, false);
    }
  } catch (e) {
    // the hub's list comes again with the next start of the stream
  }
}

function mostrarCentral(mostrar) {
  central.hidden = !mostrar;
  if (mostrar) for (const i of notificacoesHub) i.lida = true;
  renderNotificacoesHub();
}

export function iniciarAvisos() {
  sino.addEventListener('click', () => mostrarCentral(!aberta()));
  fechar.addEventListener('click', () => mostrarCentral(false));
  window.lumeride.onNotificationClick((id) => {
    abrirNotificacaoHub(notificacoesHub.find((i) => i.id === id));
  });
  renderNotificacoesHub();
}
