// Who asked for what runs now: the user here, or an outsider (another device
// or the hub through the event queue, a page through its events, an app
// module started by another device). It is decided once, where a request
// enters, and read by everything downstream that treats the two differently:
// an outsider's request never puts off a save or the pump already waiting,
// and never makes the layout the user's, whichever functions it passes through.
let fora = 0;

export const vemDeFora = () => fora > 0;

// Runs `fn` now as an outsider's request.
export function deFora(fn) {
  fora++;
  try {
    return fn();
  } finally {
    fora--;
  }
}

// `fn` to be run later (a timer, a frame, after an await) on behalf of whoever
// asks now.
export function emNomeDe(fn) {
  if (!vemDeFora()) return fn;
  return (...args) => deFora(() => fn(...args));
}

// A listener whose every call is an outsider's request.
export const ouvinteDeFora = (fn) => (...args) => deFora(() => fn(...args));
