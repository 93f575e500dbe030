// What the tests of panels sharing one canvas on our hub.js read and do:
// a window as a panel, the hub and a panel's file hold it, viewports shown
// by a click on their dot, notes written with the keyboard.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ate } from './programa.mjs';
import { clicarEm, digitar, seletorJanela as sel } from './janelas_comum.mjs';

export const nota = (id, x, y, text) => ({ id, kind: 'note', text, color: '#ffe66d', x, y, w: 280, h: 220 });

// The hub's stored layout, as served; a window of it by id, wherever it is.
export const doHub = async (hub) => (await hub.pedir('/layout')).data;
export const noHub = async (hub, id) => (await doHub(hub)).pages.flatMap((v) => v.windows).find((w) => w.id === id);
// A window of a panel as it stands: its live record when it is shown, else its stored record.
export const registro = (p, id) => p.avaliar(`(() => {
  const g = __e.estado.GROUPS.find((j) => j.id === ${JSON.stringify(id)} && j.win.isConnected);
  if (g) return g.serialize();
  return __e.estado.pages.flatMap((v) => v.windows).find((w) => w.id === ${JSON.stringify(id)}) || null; })()`);
export const texto = (p, id) => p.avaliar(`document.querySelector('${sel(id)} .notetxt')?.value ?? null`);
export const nomes = (p) => p.avaliar('__e.estado.pages.map((v) => v.name)');
export const ativo = (p) => p.avaliar('__e.estado.pages[__e.estado.activeIdx].name');
export const noArquivo = (p, id) => JSON.parse(fs.readFileSync(path.join(p.dados, 'layout.json'), 'utf8')).pages
  .flatMap((v) => v.windows).find((w) => w.id === id);

export async function preparar(p) {
  await p.importar('__e', 'nucleo/estado.js');
  await p.importar('__c', 'carga/carga.js');
}

// Shows viewport `nome` on panel `p` by a click on its dot.
export async function mostrar(p, nome) {
  if ((await ativo(p)) === nome) return;
  const i = (await nomes(p)).indexOf(nome);
  assert.ok(i >= 0, `${nome} em ${JSON.stringify(await nomes(p))}`);
  const ponto = `#pages .pg:not(.pgadd):nth-child(${i + 1})`;
  await p.esperarQue(`document.querySelector(${JSON.stringify(ponto)})?.title === ${JSON.stringify(nome)}`);
  await clicarEm(p, ponto);
  await ate(async () => (await ativo(p)) === nome, 10000, 'o viewport ' + nome);
}

// Types into a note of panel `p`, from a click into its text (the caret put
// at its end), and leaves it there unless `ficar` is false: then a click on
// the clock, so that what was typed goes at once.
export async function escrever(p, id, oque, { ficar = false } = {}) {
  await clicarEm(p, `${sel(id)} .notetxt`);
  await p.esperarQue(`document.activeElement === document.querySelector('${sel(id)} .notetxt')`);
  await p.avaliar(`(() => { const t = document.querySelector('${sel(id)} .notetxt');
    t.setSelectionRange(t.value.length, t.value.length); return true; })()`);
  await digitar(p, oque);
  if (!ficar) await clicarEm(p, '#clock');
}
