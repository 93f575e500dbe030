// Inspector types, the inspector key and pages' new-window requests. The
// panel itself (inspetor.js) is loaded the first time a tab asks for it.
//
// A tab carries its inspector state: inspectorOpen, inspectorPending,
// inspectorType, inspectorCleanup, inspectorPanel, inspectorTypeSelect,
// inspectorProviderHost, inspectorRoots, openInspectorOnLoad,
// inspectElementAt, chromeInspectorTarget. The window factory gives every
// window its openInspector and closeInspector with inspetorDaJanela, and
// calls descartarInspetor when a tab's page element goes away with its panel.
import { estado } from '../nucleo/estado.js';
import { ouvinteDeFora } from '../nucleo/quem.js';
import { comoTexto, firstWord } from '../nucleo/util.js';
import { HOST_API } from '../lancador/host.js';

// Types in registration order; a type registered again keeps its place.
export const INSPECTOR_TYPES = new Map();

window.LumerideInspectors = {
  register(tipo) {
    if (tipo == null) return false;
    // A missing id or label would otherwise become the text "undefined".
    const id = tipo.id == null ? '' : String(tipo.id);
    if (!/^[a-z0-9][a-z0-9-]*$/i.test(id)) return false;
    const label = tipo.label == null ? '' : String(tipo.label).trim();
    if (label === '' || typeof tipo.mount !== 'function') return false;
    INSPECTOR_TYPES.set(id, { id, label, mount: tipo.mount });
    return true;
  },
};

window.LumerideInspectors.register({
  id: 'elements',
  label: 'Elements',
  mount: async (ctx) => {
    await ctx.renderElements();
    return () => ctx.lumeride.inspectClose(ctx.tabId);
  },
});
window.LumerideInspectors.register({
  id: 'chrome',
  label: 'Chrome DevTools',
  mount: (ctx) => ctx.renderChrome(),
});

let painel = null;       // the panel's module once loaded
let carregando = null;
function carregar() {
  if (!carregando) carregando = import('./inspetor.js').then((m) => { painel = m; return m; });
  return carregando;
}

export function inspetorDaJanela(g) {
  g.openInspector = (tab, inspectAt, typeId) => carregar().then((m) => m.openInspector(g, tab, inspectAt, typeId));
  g.closeInspector = (tab) => carregar().then((m) => m.closeInspector(g, tab));
  return g;
}

// A tab whose page element goes away: clean up without waiting. A panel can
// only exist once its module is loaded.
export function descartarInspetor(tab) {
  if (painel) painel.descartarInspetor(tab);
}

// A page that asked for a new window: as a tab of the window that shows it,
// else as a new site window for a web address.
function abrirJanelaPedida(pedido) {
  const id = pedido ? pedido.webContentsId : null;
  const url = comoTexto(pedido && pedido.url);
  for (const g of estado.GROUPS) {
    if (!g.win || !g.win.isConnected || !Array.isArray(g.tabs)) continue;
    const mostra = g.tabs.find((t) => t && t.wv && typeof t.wv.getWebContentsId === 'function' &&
      t.wv.getWebContentsId() === id);
    if (mostra) {
      if (typeof g.openExternalTab === 'function') g.openExternalTab(url, mostra);
      return;
    }
  }
  if (!/^https?:\/\//i.test(url)) return;
  let host = url;
  try {
    host = new URL(url).hostname;
  } catch (e) {
    // the address itself names the window
  }
  HOST_API.openWeb(url, firstWord(host));
}

export function iniciarInspetor() {
  // A page's request, whatever the user did there to cause it.
  window.lumeride.onWebviewNewWindow(ouvinteDeFora(abrirJanelaPedida));
  // F12 or Ctrl+Shift+I: the inspector of the active window's current tab,
  // with that tab's last type.
  window.lumeride.onBrowserInspect(() => {
    const ativa = estado.activeWin;
    if (!ativa) return;
    const g = estado.GROUPS.find((x) => x.win === ativa && Array.isArray(x.tabs) && x.tabs.length > 0);
    if (!g) return;
    const tab = g.tabs[g.cur];
    if (tab && g.openInspector) g.openInspector(tab, null);
  });
}
