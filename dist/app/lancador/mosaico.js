// The launcher's tiles as data: catalogue ids, the hub's form of the mosaic
// and back, the migration of old tiles, and the search for a free place.
// Pure functions of their arguments: the hub's catalogue is a Map (its ids
// come from outside), the resource base a text.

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
export function entradaDoApp(M, id) {
  const apps = appsDe(M);
  const e = Object.prototype.hasOwnProperty.call(apps, id) ? apps[id] : null;
  return e && typeof e === 'object' ? e : {};
}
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

// The hub's tiles as the panel's.
export function blocosDoHub(m, base) {
  const blocos = Array.isArray(m && m.blocos) ? m.blocos : [];
  return blocos.filter((b) => b && typeof b === 'object').map((b) => {
    const t = {
      app: texto(b.id).replace(/^painel:/, ''),
      col: inteiro(b.col, 0),
      row: inteiro(b.row, 0),
      w: inteiro(b.w, 1),
      h: inteiro(b.h, 1),
    };
    if (b.cor) t.color = b.cor;
    if (b.nome) t.label = b.nome;
    if (b.imagem) t.icon = imagemDoHub(b.imagem, base);
    if (b.url) t.url = b.url;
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
