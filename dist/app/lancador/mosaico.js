// The launcher's tiles as data: catalogue ids, the hub's form of the mosaic
// and back, the migration of old tiles, the search for a free place, swaps,
// and the cell under a point of the laid-out grid.
// Pure functions of their arguments: the hub's catalogue is a Map (its ids
// come from outside), the resource base a text.
import { ehObjeto } from '../nucleo/predicados.js';

// Old tile ids of the panel and the catalogue ids that replaced them.
export const DO_PAINEL = new Map([
  ['browser', 'navegador'],
  ['term', 'terminal'],
  ['taskmgr', 'tarefas'],
  ['sessions', 'abas'],
  ['config', 'ajustes'],
]);

const texto = (v) => (v == null ? '' : String(v));

// The settings' app entries, and one of them by id ({} when there is none).
// Ids come from tiles and other devices: "constructor" must not find Object's.
export const appsDe = (M) => (M && M.apps && typeof M.apps === 'object' ? M.apps : {});
function appDosAjustes(M, id) {
  const apps = appsDe(M);
  const e = typeof id === 'string' && Object.prototype.hasOwnProperty.call(apps, id) ? apps[id] : null;
  return e && typeof e === 'object' ? e : null;
}
export const entradaDoApp = (M, id) => appDosAjustes(M, id) || {};
export const temAppNosAjustes = (M, id) => appDosAjustes(M, id) !== null;
const inteiro = (v, padrao) => (Number.isFinite(v) ? v : padrao);

// The catalogue id of a tile, or null when the hub does not list it.
export function catalogoDe(tile, catalogo) {
  if (!tile) return null;
  const id = tile.sessionId ? 'sessao:' + tile.sessionId : DO_PAINEL.get(tile.app) || tile.app;
  return typeof id === 'string' && catalogo.has(id) ? id : null;
}

// A hub path made absolute with the hub's resource base, once it is known.
export function imagemDoHub(valor, base) {
  return typeof valor === 'string' && valor.startsWith('/') && base ? base + valor : valor;
}

// Tiles that still name an old panel id or a session take the catalogue id,
// and repeats of one app and address keep the first. Returns the new list and
// whether anything changed.
export function migrarBlocos(tiles, catalogo) {
  let mudou = false;
  const vistos = new Set();
  const novos = [];
  for (const t of tiles) {
    let b = t;
    const id = catalogoDe(t, catalogo);
    if (id && (id !== t.app || t.sessionId)) {
      b = Object.assign({}, t, { app: id });
      delete b.sessionId;
      mudou = true;
    }
    const chave = texto(b.app) + '|' + texto(b.url);
    if (vistos.has(chave)) {
      mudou = true;
      continue;
    }
    vistos.add(chave);
    novos.push(b);
  }
  return { tiles: novos, mudou };
}

// An object without its empty values.
function semVazios(o) {
  const r = {};
  for (const [k, v] of Object.entries(o)) if (v !== undefined && v !== null && v !== '') r[k] = v;
  return r;
}

// The mosaic in the hub's form.
export function mosaicoDoHub(M, catalogo, base) {
  const tiles = Array.isArray(M.tiles) ? M.tiles : [];
  return {
    cols: M.cols || 6,
    rows: M.rows || 3,
    tema: M.launcherTheme || 'metro',
    blocos: tiles.map((t) => {
      const icone = typeof t.icon === 'string' ? t.icon : '';
      let imagem;
      if (base && icone.startsWith(base)) imagem = icone.slice(base.length);
      else if (/^https?:/i.test(icone)) imagem = icone;
      return semVazios({
        id: catalogoDe(t, catalogo) || 'painel:' + texto(t.app),
        col: inteiro(t.col, 0),
        row: inteiro(t.row, 0),
        w: inteiro(t.w, 1),
        h: inteiro(t.h, 1),
        cor: t.color,
        nome: t.label,
        imagem,
        url: t.url,
      });
    }),
  };
}

// What of a tile another device may have set: its app, label and address.
const aparencia = (t) => JSON.stringify([texto(t.app), texto(t.label), texto(t.url)]);

// The hub's tiles in the panel's form, as sent: the backend's tile rules
// (applied when they are stored) give the form they are drawn in. A tile is
// marked `compartilhado` (its label, icon and address are another device's)
// unless one of this panel's own tiles `locais` looks the same: app, label,
// address, and an icon the hub either lacks (a local file never goes there,
// and the own tile's is kept) or has as the same.
export function blocosDoHub(m, base, locais) {
  const blocos = Array.isArray(m && m.blocos) ? m.blocos : [];
  const proprios = new Map();
  for (const t of Array.isArray(locais) ? locais : []) {
    if (ehObjeto(t) && t.compartilhado !== true && !proprios.has(aparencia(t))) proprios.set(aparencia(t), t);
  }
  return blocos.filter(ehObjeto).map((b) => {
    const t = {
      app: typeof b.id === 'string' ? b.id.replace(/^painel:/, '') : '',
      col: b.col,
      row: b.row,
      w: b.w,
      h: b.h,
    };
    if (b.cor) t.color = b.cor;
    if (b.nome) t.label = b.nome;
    if (b.imagem) t.icon = imagemDoHub(b.imagem, base);
    if (b.url) t.url = b.url;
    const meu = proprios.get(aparencia(t));
    if (meu && (!t.icon || t.icon === meu.icon)) {
      if (typeof meu.icon === 'string' && meu.icon) t.icon = meu.icon;
    } else {
      t.compartilhado = true;
    }
    return t;
  });
}

// What launcher.json keeps of the mosaic.
export function prefsDoLauncher(M) {
  return {
    theme: M.launcherTheme || 'metro',
    tiles: Array.isArray(M.tiles) ? M.tiles : [],
    hiddenSessions: Array.isArray(M.hiddenSessions) ? M.hiddenSessions : [],
    hiddenApps: Array.isArray(M.hiddenApps) ? M.hiddenApps : [],
    hubMudou: M.hubMudou || 0,
  };
}

const LINHAS = 100;

// The place a tile takes on the grid, a tile without one counting as (0, 0), 1 x 1.
const area = (t) => ({
  col: inteiro(t && t.col, 0), row: inteiro(t && t.row, 0), w: inteiro(t && t.w, 1), h: inteiro(t && t.h, 1),
});

// A free place {col, row} for a w x h tile: the preferred one when it fits,
// else the nearest (Manhattan distance, ties in reading order) to it or to
// (0, 0); {col 0, row 100} when none of the first 100 rows has room.
export function findFreeLauncherCell(tiles, cols, w, h, ignored, preferred) {
  const fora = new Set(Array.isArray(ignored) ? ignored : ignored == null ? [] : [ignored]);
  const outros = tiles.map(area).filter((_, i) => !fora.has(i));
  const cabe = (col, row) => outros.every((o) =>
    col + w <= o.col || o.col + o.w <= col || row + h <= o.row || o.row + o.h <= row);
  if (preferred && preferred.col >= 0 && preferred.col + w <= cols && preferred.row >= 0 &&
      cabe(preferred.col, preferred.row)) {
    return { col: preferred.col, row: preferred.row };
  }
  const alvo = preferred || { col: 0, row: 0 };
  let melhor = null;
  let distancia = Infinity;
  for (let row = 0; row < LINHAS; row++) {
    for (let col = 0; col <= cols - w; col++) {
      const d = Math.abs(col - alvo.col) + Math.abs(row - alvo.row);
      if (d < distancia && cabe(col, row)) {
        melhor = { col, row };
        distancia = d;
      }
    }
  }
  return melhor || { col: 0, row: LINHAS };
}

// The new places of a dragged tile `a` dropped on tile `b`: `a` goes to the
// nearest free place from b's, then `b` to the nearest from a's old place
// with `a` already at its new one, so tiles of different sizes never overlap.
export function trocarBlocos(tiles, cols, a, b) {
  const de = area(tiles[a]);
  const para = area(tiles[b]);
  const novoA = findFreeLauncherCell(tiles, cols, de.w, de.h, [a, b], { col: para.col, row: para.row });
  const depois = tiles.map((t, i) => (i === a ? { ...de, ...novoA } : t));
  const novoB = findFreeLauncherCell(depois, cols, para.w, para.h, b, { col: de.col, row: de.row });
  return [novoA, novoB];
}

// The track under `pos` on one axis of a laid-out grid, {inicio: where the
// first track starts, faixas: the track sizes, vao: the gap}. A gap counts
// with the track before it; before the first track is track 0, and past the
// last the tracks go on at the last one's step (a drop below the last row).
function faixaSob(pos, { inicio, faixas, vao }) {
  let fim = inicio;
  for (let i = 0; i < faixas.length; i++) {
    fim += faixas[i] + vao;
    if (pos < fim) return i;
  }
  const passo = faixas.length ? faixas[faixas.length - 1] + vao : 0;
  return passo > 0 ? faixas.length + Math.floor((pos - fim) / passo) : Math.max(0, faixas.length - 1);
}

// The cell {col, row} under a point, given the grid's columns and rows as
// laid out; rows stop at the last one the search for a free place covers.
export function celulaSob(x, y, colunas, linhas) {
  return { col: faixaSob(x, colunas), row: Math.min(LINHAS - 1, faixaSob(y, linhas)) };
}

// ---------------------------------------------------------------------------
// What the panel remembers of each hub's mosaic, kept across restarts: the
// version it last adopted or pushed there, whether it holds edits that hub
// has not received, and those edits themselves once the local tiles went to
// another hub. `atual` names the hub the local tiles were last reconciled
// with. Hubs are named by their address and pairing id.

const MAIS_HUBS = 8;

export const memoriaVazia = () => ({ atual: null, hubs: [] });

// The memory as stored (JSON text), or an empty one when it is not usable.
export function lerMemoria(textoGuardado) {
  let m;
  try {
    m = JSON.parse(textoGuardado);
  } catch (e) {
    return memoriaVazia();
  }
  if (!ehObjeto(m) || !Array.isArray(m.hubs)) return memoriaVazia();
  const hubs = m.hubs.filter((h) => ehObjeto(h) && typeof h.chave === 'string').map((h) => ({
    chave: h.chave,
    mudou: Number.isFinite(h.mudou) && h.mudou > 0 ? h.mudou : 0,
    pendente: h.pendente === true,
    guardado: ehObjeto(h.guardado) && Array.isArray(h.guardado.tiles) ? h.guardado : null,
  }));
  return { atual: typeof m.atual === 'string' ? m.atual : null, hubs };
}

export const registroDe = (mem, chave) =>
  mem.hubs.find((h) => h.chave === chave) || { chave, mudou: 0, pendente: false, guardado: null };

// The memory with `registro` as the most recent hub, the oldest beyond 8 forgotten.
export function comRegistro(mem, registro) {
  const hubs = mem.hubs.filter((h) => h.chave !== registro.chave).concat([registro]);
  return { atual: mem.atual, hubs: hubs.slice(-MAIS_HUBS) };
}

// The memory once the local tiles are reconciled with hub `chave`: edits
// still pending for the hub they came from are kept for it (`local`: the
// tiles and theme), never pushed to this one.
export function passarAoHub(mem, chave, local) {
  let m = mem;
  if (m.atual !== null && m.atual !== chave) {
    const anterior = registroDe(m, m.atual);
    if (anterior.pendente && !anterior.guardado) {
      m = comRegistro(m, { ...anterior, guardado: JSON.parse(JSON.stringify(local)) });
    }
  }
  m = comRegistro(m, registroDe(m, chave));
  return { ...m, atual: chave };
}

// What a build does with the hub's mosaic version `mudouHub`, given what is
// remembered of that hub. At the first build after a start, a version below
// the remembered one means the hub's data are not those it was seen with
// (reset, or moved to a new folder): it is then met as a hub never seen.
// Later in the same run a lower version is a stale answer and changes nothing.
export function reconciliacao(mudouHub, registro, primeira) {
  const conhecida = primeira && mudouHub < registro.mudou ? 0 : registro.mudou;
  if (mudouHub > conhecida) {
    return { conhecida, adotar: true, restaurar: false, perdidas: registro.pendente || !!registro.guardado };
  }
  return { conhecida, adotar: false, restaurar: !!registro.guardado, perdidas: false };
}
