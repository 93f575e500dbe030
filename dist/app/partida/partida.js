// The start-up stages of an app window (probe, prepare, start, wait, open).
// Minimal form: none yet; the window stays on its blank tab and splash.
export function etapasDeInicio(g, tab, boot) {}
