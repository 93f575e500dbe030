// The state the areas of the interface share. Each field is written by the
// area that owns it (named beside it); the others read it. A writer that
// wants others to follow a change says so with notificar(campo), and those
// who follow it subscribe with assinar(campo, fn).
import { emitir, ouvir } from './eventos.js';

export const estado = {
  // world (mundo/mundo.js)
  CAM: { x: 0, y: 0 },     // world point at the stage's top-left corner
  VIEW_ZOOM: 1,            // world-to-stage scale
  z: 1,                    // stacking counter: whatever comes to front takes ++z
  activeWin: null,         // the window element marked active
  GROUPS: [],              // windows of the active viewport, in creation order
  MIN: [],                 // minimised windows, in minimise order
  // viewports (viewports/viewports.js)
  pages: null,             // the viewports; null until the boot has read them
  activeIdx: 0,
  PALCO: null,             // stage size when the camera was last centred
  layoutProvisorio: false, // see viewports.js
  // launcher (lancador/lancador.js)
  MOSAIC: { cols: 6, rows: 3, unit: 96, gap: 14, tiles: [] },
};

export const assinar = (campo, fn) => ouvir('estado:' + campo, fn);
export const notificar = (campo) => emitir('estado:' + campo, estado[campo]);
