// Real-time synchronisation with the hub. Minimal form: live positions are
// not sent yet; the saved layout carries every change.
export function sendDelta(g, force) {}
