// The clipboard panel: a modal overlay onto the encrypted history of copied
// texts, newest first, filtered as the user types; a chosen entry goes back on
// the clipboard. Opens on Ctrl+Alt+V (the bridge's "clipboard-open") and from
// the central overlay.
import { comoTexto, el } from '../nucleo/util.js';
import { perguntar, voiceToast } from '../nucleo/dialogos.js';

const TEXTO = {
  carregando: 'Carregando histórico...',
  indisponivel: 'Histórico indisponível: o sistema não oferece armazenamento criptografado seguro.',
  falhou: 'Não foi possível abrir o histórico.',
  semFiltro: 'Nenhum item corresponde ao filtro.',
  vazio: 'Nenhuma cópia salva ainda.',
  escolha: 'Selecione uma entrada para devolvê-la ao clipboard; depois use Ctrl+V.',
  restaurado: 'Texto restaurado ao clipboard — use Ctrl+V para colar',
  pergunta: 'Apagar todo o histórico criptografado deste dispositivo?',
};

const $ = (id) => document.getElementById(id);

// The entries of this opening as the backend listed them; empty while closed.
let clipEntries = [];
// One row per entry, built once per opening: a keystroke in the filter only
// chooses which of these buttons stand in the list.
let linhas = [];
// Every opening and closing moves it on, so that the answers of an earlier
// opening never fill a panel that has since been closed or opened again.
let abertura = 0;

function mostrarStatus(texto) {
  $('clip-status').textContent = texto;
}

function linhaDe(entrada) {
  const texto = comoTexto(entrada && entrada.text);
  const id = comoTexto(entrada && entrada.id);
  const botao = el('button', 'clip-item');
  botao.type = 'button';
  botao.title = 'Copiar para o clipboard';
  const quando = el('time', null, botao);
  const data = new Date(Number(entrada && entrada.at));
  quando.textContent = data.toLocaleString();
  if (Number.isFinite(data.getTime())) quando.dateTime = data.toISOString();
  el('span', null, botao).textContent = texto;
  botao.addEventListener('click', () => restaurar(id));
  return { botao, minusculo: texto.toLocaleLowerCase(), mostrar: false };
}

function adotar(entradas) {
  clipEntries = entradas;
  linhas = entradas.map(linhaDe);
}

async function restaurar(id) {
  let ok = false;
  try {
    ok = (await window.lumeride.clipboardRestore(id)) === true;
  } catch (e) {
    ok = false;
  }
  // A refused or failed restore leaves the panel as it is, without a word.
  if (!ok) return;
  closeClipboardHistory();
  voiceToast(TEXTO.restaurado);
}

export async function openClipboardHistory() {
  const vez = ++abertura;
  const campo = $('clip-search');
  $('cliphist').hidden = false;
  mostrarStatus(TEXTO.carregando);
  // Typing may start while the history loads.
  campo.focus();
  try {
    const info = await window.lumeride.clipboardInfo();
    if (vez !== abertura) return;
    if (!info || info.available !== true) {
      // Also while the backend still waits for the credential store.
      adotar([]);
      mostrarStatus(TEXTO.indisponivel);
    } else {
      const lista = await window.lumeride.clipboardList();
      if (vez !== abertura) return;
      if (!Array.isArray(lista)) throw new TypeError('clipboard_listar: not a list');
      adotar(lista);
      renderClipboardHistory();
    }
  } catch (e) {
    if (vez !== abertura) return;
    adotar([]);
    mostrarStatus(TEXTO.falhou);
  }
  campo.focus();
}

export function closeClipboardHistory() {
  abertura++;
  $('cliphist').hidden = true;
  adotar([]);
  $('clip-rows').replaceChildren();
  $('clip-search').value = '';
}

export function renderClipboardHistory() {
  const consulta = $('clip-search').value.trim().toLocaleLowerCase();
  let mostradas = 0;
  for (const l of linhas) {
    l.mostrar = !consulta || l.minusculo.includes(consulta);
    if (l.mostrar) mostradas++;
  }
  // The list ends up holding exactly the shown rows, in order; rows that stay
  // are left in place, so a keystroke that narrows the filter only takes rows
  // out instead of laying the whole list out again.
  const lista = $('clip-rows');
  let cursor = lista.firstChild;
  for (const l of linhas) {
    if (l.mostrar) {
      if (cursor === l.botao) cursor = cursor.nextSibling;
      else lista.insertBefore(l.botao, cursor);
    } else if (cursor === l.botao) {
      cursor = cursor.nextSibling;
      l.botao.remove();
    }
  }
  while (cursor) {
    const seguinte = cursor.nextSibling;
    cursor.remove();
    cursor = seguinte;
  }
  $('clip-count').textContent = mostradas + ' de ' + linhas.length;
  if (mostradas === 0) mostrarStatus(linhas.length > 0 ? TEXTO.semFiltro : TEXTO.vazio);
  else mostrarStatus(TEXTO.escolha);
}

async function limpar() {
  if (clipEntries.length === 0) return;
  if (!(await perguntar(TEXTO.pergunta))) return;
  let ok = false;
  try {
    ok = (await window.lumeride.clipboardClear()) === true;
  } catch (e) {
    ok = false;
  }
  if (!ok) return;
  adotar([]);
  renderClipboardHistory();
}

export function iniciarCopias() {
  const painel = $('cliphist');
  const ponte = window.lumeride;
  if (ponte && typeof ponte.onClipboardOpen === 'function') ponte.onClipboardOpen(() => openClipboardHistory());
  $('clip-close').addEventListener('click', closeClipboardHistory);
  $('clip-clear').addEventListener('click', limpar);
  $('clip-search').addEventListener('input', renderClipboardHistory);
  // Only a press on the dimmed backdrop itself, not one inside the panel.
  painel.addEventListener('mousedown', (e) => {
    if (e.target === painel) closeClipboardHistory();
  });
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || painel.hidden) return;
    e.preventDefault();
    closeClipboardHistory();
  });
}
