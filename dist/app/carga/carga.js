// Which pages are live, and their screenshots. Minimal form: every window in
// view loads its current tab, with no budget, no hibernation and no stored
// screenshots yet.
import { estado } from '../nucleo/estado.js';
import { ev, vpCfg } from '../nucleo/util.js';

// Window id -> the data URL of its last screenshot.
export const SHOTS = {};

export const curTab = (g) => (g && Array.isArray(g.tabs) ? g.tabs[g.cur] || null : null);

// A window comes into view or leaves it; only a change counts.
export function setVisible(g, on) {
  if (g.visible === on) return;
  g.visible = on;
  g.offscreen = !on;
  const tab = curTab(g);
  ev('vis', { win: g.id, t: g.win && g.win.dataset.t, on, mounted: !!(tab && tab.wv), shot: !!SHOTS[g.id] });
}

export function stats() {
  let live = 0;
  let loading = 0;
  for (const g of estado.GROUPS) {
    for (const t of g.tabs || []) {
      if (t.wv) live++;
      if (t.loading) loading++;
    }
  }
  return { live, loading };
}

let bomba = null;

export function schedulePump() {
  clearTimeout(bomba);
  bomba = setTimeout(pump, vpCfg().dwellMs);
}

function pump() {
  for (const g of estado.GROUPS) {
    if (!g.visible || !g.win || !g.win.isConnected || estado.MIN.includes(g)) continue;
    const tab = curTab(g);
    if (tab && !tab.wv && !tab.bootPending && typeof g.mount === 'function') g.mount(tab, 'visivel');
  }
}

export function setShot(g) {}

export function hideShot(tab) {
  if (tab && tab.shot) {
    tab.shot.remove();
    tab.shot = null;
  }
}

export function captureTab(g, tab, motivo) {
  return Promise.resolve(null);
}

export function loadShots(nome) {}
