// "metro" launcher theme, the default: flat square tiles on a fixed grid,
// each at its own column and row, spanning its width and height in cells.
(function () {
  'use strict';

  const S = '#launcher[data-theme="metro"]';
  const css = [
    S + ' .tile { border-radius: 2px; border: none; padding: 11px; }',
    S + ' .tile:hover { transform: scale(1.025); box-shadow: 0 8px 24px rgba(0,0,0,.35); }',
    // A tile being edited is dragged and selected; growing it would shift
    // the pointer off its handles.
    S + ' .tile.editing:hover { transform: none; }',
    S + ' .ticon { width: 38px; height: 38px; }',
    S + ' .tlabel { font-size: 13px; font-weight: 500; }',
    S + ' .tile[data-span="2x2"] .ticon { width: 50px; height: 50px; }',
    S + ' .tile[data-span="2x2"] .tlabel { font-size: 16px; }',
  ].join('\n');

  const num = (v, padrao) => (typeof v === 'number' && Number.isFinite(v) ? v : padrao);

  function render({ root, tiles, createTile, cols, unit, gap }) {
    const grid = document.createElement('div');
    grid.className = 'launcher-grid metro-grid';
    grid.style.setProperty('--cols', String(cols));
    grid.style.setProperty('--unit', unit + 'px');
    grid.style.setProperty('--gap', gap + 'px');
    (tiles || []).forEach((tile, i) => {
      const b = createTile(tile, i);
      const t = tile || {};
      const col = num(t.col, 0);
      const row = num(t.row, 0);
      const w = num(t.w, 1);
      const h = num(t.h, 1);
      b.style.gridColumn = (col + 1) + ' / span ' + w;
      b.style.gridRow = (row + 1) + ' / span ' + h;
      b.dataset.span = w + 'x' + h;
      grid.appendChild(b);
    });
    root.appendChild(grid);
  }

  window.LumerideLauncherThemes.register({
    id: 'metro',
    name: 'Zivuv Ezevez',
    css,
    render,
  });
})();
