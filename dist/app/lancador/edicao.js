// The launcher's edit mode: dragging tiles, the customise and pin dialogs,
// the theme preview, installing a theme and the theme guide.
import { estado } from '../nucleo/estado.js';
import { el, log } from '../nucleo/util.js';
import { umDialogoDeArquivo, voiceToast } from '../nucleo/dialogos.js';
import {
  HUB_CATALOGO, aparenciaDoBloco, buildLauncher, closeLauncherDialog, configurado, imagemDoHub, nomeConfigurado,
  saveLauncherConfiguration, showLauncherDialog,
} from './lancador.js';
import { ICONE_PADRAO, addLauncherIcon, launcherIconSource } from './icones.js';
import { APPS, LAUNCHER_THEMES, loadLauncherThemes } from './modulos.js';
import {
  DO_PAINEL, appsDe, celulaSob, findFreeLauncherCell as lugarLivre, trocarBlocos,
} from './mosaico.js';

export const ed = {
  launcherEditMode: false,
  previewingTheme: false,
  themeBeforePreview: null,
  draggingTile: -1,
  suppressTileClick: false,
};

const COR_PADRAO = '#263753';
const COR_SESSAO = '#1e4a5f';
const TAMANHOS = [['1x1', 'Pequeno'], ['2x1', 'Largo'], ['2x2', 'Grande'], ['3x2', 'Panorâmico']];

const tiles = () => estado.MOSAIC.tiles;
const cols = () => estado.MOSAIC.cols || 6;
const configurados = () => appsDe(estado.MOSAIC);
const num = (v, p) => (Number.isFinite(v) ? v : p);

export function findFreeLauncherCell(w, h, ignored, preferred) {
  return lugarLivre(tiles(), cols(), w, h, ignored, preferred);
}

// ---------------------------------------------------------------------------
// The pin dialog.

// Every app the launcher knows of, by id.
export function launcherCatalog() {
  const lista = new Map();
  const cfgs = configurados();
  for (const id of new Set([...Object.keys(cfgs), ...APPS.keys()])) {
    const cfg = configurado(id);
    const mod = APPS.get(id) || {};
    lista.set(id, {
      id, name: String(mod.name || cfg.name || id), icon: launcherIconSource(cfg.icon, mod.icon),
      color: cfg.color || COR_PADRAO,
    });
  }
  for (const t of tiles()) {
    if (t.sessionId || typeof t.app !== 'string' || lista.has(t.app)) continue;
    lista.set(t.app, { id: t.app, name: String(t.label || t.app), icon: launcherIconSource(t.icon), color: t.color || COR_PADRAO });
  }
  for (const [id, item] of HUB_CATALOGO) {
    for (const [antigo, novo] of DO_PAINEL) if (novo === id) lista.delete(antigo);
    lista.set(id, {
      id, name: String(item.nome == null ? id : item.nome), icon: launcherIconSource(imagemDoHub(item.imagem)),
      color: item.tipo === 'sessao' ? COR_SESSAO : COR_PADRAO,
    });
  }
  return [...lista.values()].sort((a, b) => a.name.localeCompare(b.name));
}

export function showLauncherCatalog() {
  showLauncherDialog('Fixar no mosaico', (corpo) => {
    const grade = el('div', 'catalog-grid', corpo);
    for (const app of launcherCatalog()) {
      const b = el('button', 'catalog-app', grade);
      b.style.background = app.color;
      addLauncherIcon(b, { app: app.id }, app.icon);
      el('span', null, b).textContent = app.name;
      b.addEventListener('click', () => {
        const lugar = findFreeLauncherCell(1, 1);
        tiles().push({ app: app.id, label: app.name, icon: app.icon, color: app.color, w: 1, h: 1, col: lugar.col, row: lugar.row });
        const M = estado.MOSAIC;
        if (app.id !== 'session' && Array.isArray(M.hiddenApps)) M.hiddenApps = M.hiddenApps.filter((x) => x !== app.id);
        closeLauncherDialog();
        saveLauncherConfiguration();
      });
    }
  });
}

// ---------------------------------------------------------------------------
// The customise dialog.

// A colour field holds "#" and six digits only: "#abc" is shown as the
// "#aabbcc" it stands for. What is shown is not what is saved (below).
function corDeCampo(cor) {
  if (typeof cor !== 'string') return COR_PADRAO;
  if (/^#[0-9a-f]{6}$/i.test(cor)) return cor.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(cor)) return '#' + [...cor.slice(1)].map((c) => c + c).join('').toLowerCase();
  return COR_PADRAO;
}

function campo(form, rotulo, tipo, nome, valor) {
  const l = el('label', null, form);
  l.dataset.field = nome;
  el('span', null, l).textContent = rotulo;
  const input = el(tipo === 'select' ? 'select' : 'input', null, l);
  if (tipo !== 'select') {
    input.type = tipo;
    input.value = valor;
  }
  return { label: l, input };
}

export function editLauncherTile(indice) {
  const t = tiles()[indice];
  if (!t) return;
  const cfg = configurado(t.app);
  const mod = APPS.get(t.app) || {};
  showLauncherDialog('Personalizar aplicativo', (corpo) => {
    const form = el('form', 'launcher-form', corpo);
    form.addEventListener('submit', (e) => e.preventDefault());
    // A shared tile of a settings app offers what the settings give, not
    // the other device's label, icon and address: what is saved here is the user's.
    const { local, proprio } = aparenciaDoBloco(t);
    const daOutro = local !== null && !proprio;
    const nome = campo(form, 'Nome no launcher', 'text', 'label',
      daOutro ? nomeConfigurado(local) : String(t.label || cfg.name || mod.name || t.app || '')).input;
    const icone = campo(form, 'Arquivo de ícone (SVG/PNG)', 'text', 'icon',
      daOutro ? launcherIconSource(cfg.icon) : launcherIconSource(t.icon, cfg.icon, mod.icon)).input;
    const corMostrada = corDeCampo(t.color);
    const cor = campo(form, 'Cor do bloco', 'color', 'color', corMostrada).input;
    const tamanho = campo(form, 'Tamanho', 'select', 'size', '').input;
    const atual = num(t.w, 1) + 'x' + num(t.h, 1);
    const opcoes = TAMANHOS.slice();
    if (!opcoes.some(([v]) => v === atual)) opcoes.push([atual, 'Atual (' + atual + ')']);
    for (const [v, texto] of opcoes) {
      const o = el('option', null, tamanho);
      o.value = v;
      o.textContent = texto;
    }
    tamanho.value = atual;
    const url = campo(form, 'URL personalizada (opcional)', 'url', 'url', !daOutro && typeof t.url === 'string' ? t.url : '');
    url.label.classList.add('wide');

    const acoes = el('div', 'launcher-form-actions', form);
    const remover = el('button', 'danger', acoes);
    remover.type = 'button';
    remover.textContent = 'Remover do launcher';
    const salvar = el('button', null, acoes);
    salvar.type = 'button';
    salvar.textContent = 'Salvar';

    remover.addEventListener('click', () => {
      const M = estado.MOSAIC;
      M.tiles.splice(indice, 1);
      if (t.sessionId) {
        M.hiddenSessions = [...new Set([...(M.hiddenSessions || []), t.sessionId])];
      } else if (!M.tiles.some((o) => o.app === t.app)) {
        M.hiddenApps = [...new Set([...(M.hiddenApps || []), t.app])];
      }
      closeLauncherDialog();
      saveLauncherConfiguration();
    });
    salvar.addEventListener('click', () => {
      const [w, h] = tamanho.value.split('x').map(Number);
      t.label = nome.value.trim() || (daOutro ? nomeConfigurado(local) : t.label || t.app);
      t.icon = icone.value.trim().slice(0, 512) || ICONE_PADRAO;
      // Saved here: the tile is now the user's own, as the dialog showed it.
      delete t.compartilhado;
      // The tile's own colour stays as it was ("#abc", "#ABCD") unless another was chosen.
      if (cor.value !== corMostrada) t.color = cor.value;
      t.w = w;
      t.h = h;
      const lugar = findFreeLauncherCell(w, h, indice, { col: num(t.col, 0), row: num(t.row, 0) });
      t.col = lugar.col;
      t.row = lugar.row;
      const u = url.input.value.trim();
      if (u) t.url = u;
      else delete t.url;
      closeLauncherDialog();
      saveLauncherConfiguration();
    });
  });
}

// ---------------------------------------------------------------------------
// Dragging tiles in edit mode.

// The grid's columns and rows as the engine laid them out, for celulaSob. The
// grid centres its columns, so its own left edge is not the first column's:
// a probe in the first cell gives where the tracks start, the computed style
// their sizes (read with the probe in place, so an empty grid has a row). A
// theme's grid that is not a CSS grid is measured from its edges by the
// settings' unit and gap.
function eixosDe(grade) {
  const M = estado.MOSAIC;
  const estilo = getComputedStyle(grade);
  if (!/grid/.test(estilo.display)) {
    const r = grade.getBoundingClientRect();
    const faixas = [M.unit || 112];
    const vao = M.gap || 10;
    return [{ inicio: r.left, faixas, vao }, { inicio: r.top, faixas, vao }];
  }
  const sonda = document.createElement('div');
  sonda.style.cssText = 'grid-column: 1; grid-row: 1; visibility: hidden; pointer-events: none';
  grade.appendChild(sonda);
  const r = sonda.getBoundingClientRect();
  const faixas = (v) => v.split(/\s+/).map(parseFloat).filter(Number.isFinite);
  const eixos = [
    { inicio: r.left, faixas: faixas(estilo.gridTemplateColumns), vao: parseFloat(estilo.columnGap) || 0 },
    { inicio: r.top, faixas: faixas(estilo.gridTemplateRows), vao: parseFloat(estilo.rowGap) || 0 },
  ];
  sonda.remove();
  return eixos;
}

function soltar(e) {
  if (!ed.launcherEditMode || ed.draggingTile < 0) return;
  e.preventDefault();
  const origem = ed.draggingTile;
  ed.draggingTile = -1;
  const alvoEl = e.target.closest && e.target.closest('[data-tile-index]');
  const alvo = alvoEl ? Number(alvoEl.dataset.tileIndex) : -1;
  const t = tiles()[origem];
  if (!t || alvo === origem) return;
  if (alvo >= 0 && tiles()[alvo]) {
    const [a, b] = trocarBlocos(tiles(), cols(), origem, alvo);
    Object.assign(t, a);
    Object.assign(tiles()[alvo], b);
  } else {
    // Anywhere else in the tile area is a cell of the grid, below its last row too.
    const grade = (e.target.closest && e.target.closest('.launcher-grid')) || e.currentTarget.querySelector('.launcher-grid');
    if (!grade) return;
    const [colunas, linhas] = eixosDe(grade);
    const lugar = celulaSob(e.clientX, e.clientY, colunas, linhas);
    Object.assign(t, findFreeLauncherCell(num(t.w, 1), num(t.h, 1), origem, lugar));
  }
  saveLauncherConfiguration();
}

// The tile area's drag handlers, on the area itself (its content is redrawn).
let areaLigada = null;

export function ligarArrasto(area) {
  if (areaLigada === area) return;
  areaLigada = area;
  area.addEventListener('dragstart', (e) => {
    const b = e.target.closest && e.target.closest('[data-tile-index]');
    if (!b || !ed.launcherEditMode) return;
    ed.draggingTile = Number(b.dataset.tileIndex);
    ed.suppressTileClick = true;
    b.classList.add('dragging');
    e.dataTransfer.setData('text/plain', b.dataset.tileIndex);
    e.dataTransfer.effectAllowed = 'move';
  });
  area.addEventListener('dragend', (e) => {
    const b = e.target.closest && e.target.closest('[data-tile-index]');
    if (b) b.classList.remove('dragging');
    setTimeout(() => {
      ed.suppressTileClick = false;
    }, 0);
  });
  area.addEventListener('dragover', (e) => {
    if (ed.launcherEditMode && ed.draggingTile >= 0) e.preventDefault();
  });
  area.addEventListener('drop', soltar);
}

// ---------------------------------------------------------------------------
// Themes.

export async function installLauncherTheme() {
  // Refused while another file dialog is shown (umDialogoDeArquivo).
  const r = await umDialogoDeArquivo('tema', () => window.lumeride.launcherThemeInstall()
    .catch((e) => ({ ok: false, err: e && e.message })), { canceled: true, ok: false });
  if (!r || r.canceled) return;
  if (r.ok !== true) {
    if (r.err) voiceToast(r.err);
    return;
  }
  await new Promise((feito) => loadLauncherThemes(r.themes, feito));
  const nome = String(r.file || '').replace(/\.js$/i, '').toLowerCase();
  for (const id of LAUNCHER_THEMES.keys()) {
    if (id.toLowerCase() === nome) estado.MOSAIC.launcherTheme = id;
  }
  closeLauncherDialog();
  buildLauncher();
  saveLauncherConfiguration();
}

export function showLauncherThemeSkill() {
  showLauncherDialog('Criar um tema com IA', (corpo) => {
    const estado_ = el('p', 'clip-status', corpo);
    estado_.textContent = 'Copie esta skill para sua IA, peça um tema do launcher e salve o resultado como arquivo .js.';
    const fonte = el('textarea', 'launcher-skill-source', corpo);
    fonte.readOnly = true;
    fonte.value = 'Carregando skill...';
    window.lumeride.launcherThemeSkill().then((t) => {
      fonte.value = t ? String(t) : 'Skill indisponível';
    }, () => {
      fonte.value = 'Skill indisponível';
    });
    const acoes = el('div', 'launcher-form-actions', corpo);
    const copiar = el('button', null, acoes);
    copiar.type = 'button';
    copiar.textContent = 'Copiar skill para IA';
    copiar.addEventListener('click', async () => {
      const ok = await window.lumeride.clipboardWrite(fonte.value).catch(() => false);
      if (ok === true) estado_.textContent = 'Skill copiada; cole-a na sua IA';
    });
    const instalar = el('button', null, acoes);
    instalar.type = 'button';
    instalar.textContent = 'Instalar tema gerado';
    instalar.addEventListener('click', installLauncherTheme);
  });
}

function previsualizar() {
  if (!ed.previewingTheme) ed.themeBeforePreview = estado.MOSAIC.launcherTheme || 'metro';
  ed.previewingTheme = true;
  ed.launcherEditMode = false;
  estado.MOSAIC.launcherTheme = document.getElementById('launcher-theme').value;
  buildLauncher();
}

export function iniciarEdicao() {
  const botao = (id, fn) => document.getElementById(id).addEventListener('click', fn);
  botao('launcher-edit', () => {
    ed.launcherEditMode = !ed.launcherEditMode;
    buildLauncher();
  });
  botao('launcher-add', showLauncherCatalog);
  botao('launcher-preview-theme', previsualizar);
  botao('launcher-apply-theme', () => {
    ed.previewingTheme = false;
    ed.themeBeforePreview = null;
    saveLauncherConfiguration();
  });
  botao('launcher-cancel-theme', () => {
    estado.MOSAIC.launcherTheme = ed.themeBeforePreview || 'metro';
    ed.previewingTheme = false;
    ed.themeBeforePreview = null;
    buildLauncher();
  });
  botao('launcher-install-theme', installLauncherTheme);
  botao('launcher-skill', showLauncherThemeSkill);
  document.getElementById('launcher-theme').addEventListener('change', (e) => {
    if (!ed.previewingTheme) return;
    estado.MOSAIC.launcherTheme = e.target.value;
    buildLauncher();
  });
}
