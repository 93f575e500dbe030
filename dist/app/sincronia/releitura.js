// What a copy of the hub's layout, read again after events were lost on the
// way here, brings to this panel. The copy was stored before the events that
// come beside it (and before what the user did here since), so it only fills
// gaps: a viewport or a window this panel does not have, unless it was
// closed or deleted here, and a window whose record at the hub changed after
// this panel's did (each record carries `m`, the stamp of its last change),
// unless it changed here since it was last saved. Nothing here is removed.
import { ehObjeto } from '../nucleo/predicados.js';

// A record's stamp as the comparison takes it: unknown is oldest.
export const carimboDoRegistro = (r) => (typeof r.m === 'number' && Number.isFinite(r.m) && r.m >= 0 ? r.m : 0);

// locais: this panel's viewports [{name, windows: [{id, m}]}] (the active
//   one's windows as of their last save: their `m`);
// hub: the hub's viewports, records already bounded;
// suja(id): whether the window changed here since its last save;
// mortas, viewportsMortos: ids and names closed or deleted here.
// Returns what to add and replace: {viewports: [viewport], janelas: [{page,
// registro}], trocas: [{page, registro}]}.
export function planoDeReleitura({ locais, hub, suja, mortas, viewportsMortos, maxViewports, maxJanelas }) {
  const aqui = new Map(); // id -> {page, m}
  const porNome = new Map();
  for (const vp of locais) {
    porNome.set(vp.name, vp.windows.length);
    for (const w of vp.windows) if (ehObjeto(w) && typeof w.id === 'string') aqui.set(w.id, { page: vp.name, m: carimboDoRegistro(w) });
  }
  const plano = { viewports: [], janelas: [], trocas: [] };
  const novaJanela = (w) => ehObjeto(w) && typeof w.id === 'string' && !mortas.has(w.id) && !aqui.has(w.id);
  let viewports = locais.length;
  for (const vp of hub) {
    if (!ehObjeto(vp) || typeof vp.name !== 'string' || !Array.isArray(vp.windows)) continue;
    if (!porNome.has(vp.name)) {
      if (viewportsMortos.has(vp.name) || viewports >= maxViewports) continue;
      const windows = vp.windows.filter(novaJanela).slice(0, maxJanelas);
      for (const w of windows) aqui.set(w.id, { page: vp.name, m: carimboDoRegistro(w) });
      plano.viewports.push(Object.assign({}, vp, { windows }));
      porNome.set(vp.name, windows.length);
      viewports++;
      continue;
    }
    for (const w of vp.windows) {
      if (!ehObjeto(w) || typeof w.id !== 'string' || mortas.has(w.id)) continue;
      const local = aqui.get(w.id);
      if (!local) {
        const n = porNome.get(vp.name);
        if (n >= maxJanelas) continue;
        porNome.set(vp.name, n + 1);
        aqui.set(w.id, { page: vp.name, m: carimboDoRegistro(w) });
        plano.janelas.push({ page: vp.name, registro: w });
      } else if (carimboDoRegistro(w) > local.m && !suja(w.id)) {
        plano.trocas.push({ page: local.page, registro: w });
      }
    }
  }
  return plano;
}
