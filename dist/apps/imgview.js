// Image viewer app: shows the tile's picture, or one the user picks.
(function () {
  'use strict';

  function open(tile, api) {
    const t = tile || {};
    if (t.path) {
      api.openImage(t.path, t.label);
      return;
    }
    // A cancelled or failed pick simply opens nothing.
    Promise.resolve()
      .then(() => api.pickImage())
      .then((image) => {
        if (image) api.openImage(image, t.label);
      }, () => {});
  }

  window.Lumeride.register({
    id: 'imgview',
    name: 'Imagens',
    icon: 'launcher-icons/images.svg',
    open,
  });
})();
