// The interface's one event bus. Subscribers run in the order they came; a
// subscriber that throws does not silence the others.
const lista = new Map();

export function ouvir(nome, cb) {
  if (!lista.has(nome)) lista.set(nome, []);
  const l = lista.get(nome);
  l.push(cb);
  return () => {
    const i = l.indexOf(cb);
    if (i >= 0) l.splice(i, 1);
  };
}

export function emitir(nome, valor) {
  const l = lista.get(nome);
  if (!l) return;
  // A copy, so a callback that unsubscribes does not make the next one skipped.
  for (const cb of l.slice()) {
    try {
      cb(valor);
    } catch (e) {
      // one faulty subscriber must not silence the others
    }
  }
}
