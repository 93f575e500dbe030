// Where a window's boot record came from. Its start-up stages run commands on
// this computer, so they run unasked only for windows this panel's user
// opened or that this panel saved itself; a record that came from another
// device or from the hub carries, in `bootDe`, the name that device gave
// itself, until the user here lets it start.

// A device's name as it calls itself, cut to what a question shows.
export const nomeDoAparelho = (dev) => (dev == null ? '?' : Array.from(String(dev)).slice(0, 40).join(''));

export const perguntaDeLigar = (dev, app) =>
  'Um aparelho remoto (diz ser "' + nomeDoAparelho(dev) + '") quer ligar "' + app + '" neste computador. Ligar?';

// JSON text with the keys sorted: the file and the hub keep them in different orders.
function canonico(v) {
  if (Array.isArray(v)) return '[' + v.map(canonico).join(',') + ']';
  if (v !== null && typeof v === 'object') {
    return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + canonico(v[k])).join(',') + '}';
  }
  return JSON.stringify(v === undefined ? null : v);
}

const janelas = (viewports) => (Array.isArray(viewports) ? viewports : [])
  .flatMap((vp) => (vp && Array.isArray(vp.windows) ? vp.windows : []))
  .filter((w) => w !== null && typeof w === 'object');

// Marks every window of `adotadas` whose boot record is not one that the
// panel's own saved viewports `salvas` hold, unmarked, under the same id.
// `dev` names where they came from. Returns how many were marked.
export function marcarBootsDeFora(adotadas, salvas, dev) {
  const proprios = new Map();
  for (const w of janelas(salvas)) {
    if (w.boot && w.bootDe === undefined && w.id != null) proprios.set(String(w.id), canonico(w.boot));
  }
  let n = 0;
  for (const w of janelas(adotadas)) {
    if (!w.boot) {
      delete w.bootDe;
      continue;
    }
    if (w.bootDe === undefined && w.id != null && proprios.get(String(w.id)) === canonico(w.boot)) continue;
    // A name the record already carries was given by a device too.
    w.bootDe = nomeDoAparelho(typeof w.bootDe === 'string' && w.bootDe !== '' ? w.bootDe : dev);
    n++;
  }
  return n;
}
