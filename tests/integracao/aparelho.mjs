// Another device on the panel's local hub, as a phone joins it: paired
// through POST /pair-code (asked with the owner's token) and /pair, then
// posting with its own token what that device does. Also the relay limits
// the hub takes from its environment, set high so that a flood reaches the
// panel whole.
import fs from 'node:fs';
import path from 'node:path';
import { pedirHub } from './hub_js.mjs';
import { ate } from './programa.mjs';

export const HUB_LOCAL = 'http://127.0.0.1:7334';

// The panel hands its environment to the hub.js it starts.
export const SEM_LIMITE_DE_REPASSE = { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' };

// Pairs a device with the local hub of panel `p` (once its hub has written
// its token); resolves with `postar(caminho, corpo)` under the device's token.
export async function parear(p, nome = 'telefone') {
  const arquivo = path.join(p.dados, 'hub-data', 'token');
  await ate(() => fs.existsSync(arquivo), 30000, 'o token do hub local');
  const dono = fs.readFileSync(arquivo, 'utf8').trim();
  const codigo = await ate(async () => {
    const r = await pedirHub(HUB_LOCAL, '/pair-code', { metodo: 'POST', corpo: {}, token: dono }).catch(() => null);
    return r && r.code === 200 && r.data.code;
  }, 30000, 'um codigo de pareamento');
  const par = await pedirHub(HUB_LOCAL, '/pair', { metodo: 'POST', corpo: { c: codigo, nome, tipo: 'telefone' } });
  if (par.code !== 200 || typeof par.data.token !== 'string') throw new Error('pareamento: ' + JSON.stringify(par));
  const token = par.data.token;
  return {
    token,
    postar: (caminho, corpo) => pedirHub(HUB_LOCAL, caminho, { metodo: 'POST', corpo, token }),
  };
}

// Posts corpo(i) to `caminho` for i from 0 to n - 1, `emVoo` requests at a
// time; fails on the first answer that is not 200.
export async function inundar(aparelho, caminho, n, corpo, emVoo = 16) {
  let proximo = 0;
  const trabalhar = async () => {
    while (proximo < n) {
      const i = proximo++;
      const r = await aparelho.postar(caminho, corpo(i));
      if (r.code !== 200) throw new Error(`${caminho} ${i}: ${r.code} ${JSON.stringify(r.data)}`);
    }
  };
  await Promise.all(Array.from({ length: emVoo }, trabalhar));
}
