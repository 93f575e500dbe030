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

// An outsider's work that waits along the way, as a generator function: each
// `yield` waits for a promise as `await` would, handing back its value or
// throwing its error, and every step runs as the outsider's request. An
// `await` could not carry that: what follows it runs outside any scope set
// here, as the user's. `yield*` runs another such generator as part of it.
// Resolves to what the generator returns.
export function tarefaDeFora(gerador, ...args) {
  return new Promise((resolve, reject) => {
    let it;
    const passo = (metodo, valor) => {
      let r;
      try {
        r = deFora(() => (it ? it[metodo](valor) : (it = gerador(...args)).next()));
      } catch (e) {
        reject(e);
        return;
      }
      if (r.done) resolve(r.value);
      else Promise.resolve(r.value).then((v) => passo('next', v), (e) => passo('throw', e));
    };
    passo('next');
  });
}
