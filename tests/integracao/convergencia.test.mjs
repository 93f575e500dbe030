// A short seeded convergence run (convergencia.mjs): two panels and a phone
// edit one canvas at random (viewports made too) while the hub restarts or
// stops, one panel is cut off from it alone, and a panel restarts; at the
// end all hold the same canvas with every edit shown. A fixed seed whose 30
// steps take every kind of step, so that the suite runs the same ones each
// time (the benchmark draws new seeds); LUMERIDE_SEMENTE runs another.
import { after, before, test } from 'node:test';
import { iniciarXvfb } from './programa.mjs';
import { rodarConvergencia } from './convergencia.mjs';

let x;
before(async () => { x = await iniciarXvfb(); });
after(() => x.parar());

const semente = Number(process.env.LUMERIDE_SEMENTE) || 36;

test(`random edits on two panels and a phone, the hub restarting and away, a panel cut off alone, a panel restarted: one canvas at the end (seed ${semente})`,
  async () => {
    await rodarConvergencia({ x, semente, passos: 30 });
  });
