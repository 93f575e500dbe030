// A short seeded convergence run (convergencia.mjs): two panels and a phone
// edit one canvas at random while the hub restarts and a panel is cut off
// or restarts; at the end all hold the same canvas with every edit shown.
// A fixed seed, so that the suite runs the same steps each time (the
// benchmark draws new ones); LUMERIDE_SEMENTE runs another.
import { after, before, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import { rodarConvergencia } from './convergencia.mjs';

let x;
before(async () => { x = await iniciarXvfb(); });
after(() => x.parar());

const semente = Number(process.env.LUMERIDE_SEMENTE) || 8080;

test(`random edits on two panels and a phone, the hub restarting, a panel cut off and restarted: one canvas at the end (seed ${semente})`,
  async () => {
    await rodarConvergencia({ x, semente, passos: 30 });
  });
