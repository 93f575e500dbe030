// Small tests on values many areas make; no dependencies, so the pure rule
// modules can use them under node too.

// A JSON object: not null, not a list.
export const ehObjeto = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// A window still in the page (a closed one stays in GROUPS, detached).
export const noDocumento = (g) => !!(g && g.win && g.win.isConnected);
