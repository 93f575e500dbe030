// The interface's one event bus: the bridge's, so the bridge's local events
// (launcher-hide, clipboard-open, update, ...) and the areas' own travel on
// it alike. Subscribers run in the order they came; one that throws does
// not silence the others; ouvir returns the way to unsubscribe.
export const ouvir = (nome, cb) => window.__lumerideBarramento.ouvir(nome, cb);
export const emitir = (nome, valor) => window.__lumerideBarramento.emitir(nome, valor);
