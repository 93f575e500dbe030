// Showing another viewport, for the views that offer it (window mode's list):
// viewports.js hands in its switchPage as it loads, so that those views need
// not import the viewports, which build them.
let trocar = () => {};
export const definirTroca = (fn) => { trocar = fn; };
export const switchPage = (indice) => trocar(indice);
