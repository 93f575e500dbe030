// Web browser app: opens the tile's address, or asks for one.
(function () {
  'use strict';

  function open(tile, api) {
    const t = tile || {};
    if (t.url) {
      api.openWeb(t.url, t.label, t.splash);
      return;
    }
    api.promptUrl('https://', (url) => api.openWeb(url, t.label, t.splash));
  }

  window.Lumeride.register({
    id: 'browser',
    name: 'Navegador',
    icon: 'launcher-icons/browser.svg',
    open,
  });
})();
