import { emNomeDe, vemDeFora } from './quem.js';

// A call put off until `ms` pass without another asking for it. An
// outsider's request (quem.js) never puts off one already waiting: a steady
// flood of them cannot hold it back for good, while the user's own requests
// keep putting it off as they come. The call runs on behalf of whoever asked
// for it last: an outsider's, when no request of the user's came since.
export function adiador(fn) {
  let timer = null;
  const pedir = (ms) => {
    if (timer !== null) {
      if (vemDeFora()) return;
      clearTimeout(timer);
    }
    timer = setTimeout(emNomeDe(() => {
      timer = null;
      fn();
    }), ms);
  };
  pedir.cancelar = () => {
    clearTimeout(timer);
    timer = null;
  };
  pedir.pendente = () => timer !== null;
  return pedir;
}
