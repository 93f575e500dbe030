// Floods from another device through the real hub: the panel in local mode
// (our hub.js, its relay limits set high so the whole flood comes through), a
// device paired through /pair-code and /pair posting thousands of pointers,
// notes and viewports, and hundreds of large texts for one note. The interface keeps answering while they come and
// after, applies every one of them, and keeps nothing of devices that fell
// silent once their marks have faded.
// The panel's hub binds the fixed port 7334: nothing else may start the
// program beside these tests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { HUB_LOCAL, SEM_LIMITE_DE_REPASSE, inundar, parear } from './aparelho.mjs';
import { pedirHub } from './hub_js.mjs';
import { Programa, ate, diferencaDeRelogio, errosDaInterface, iniciarXvfb, respondeu, sondar } from './programa.mjs';
import { caixa, clicar } from './janelas_comum.mjs';

const LAYOUT = {
  pages: [{ name: 'Casa', cam: { x: 640, y: 382 }, windows: [{ id: 'n-0', kind: 'note', x: 500, y: 300, w: 280, h: 220 }] }],
  active: 0,
  t: Date.now(),
};

let x, p, aparelho, relogio;

before(async () => {
  x = await iniciarXvfb();
  p = new Programa({ display: x.display, layout: LAYOUT, env: SEM_LIMITE_DE_REPASSE });
  await p.iniciar();
  await p.fimDoBoot();
  aparelho = await parear(p);
  // The stream is open once one of the device's events comes back.
  await p.avaliar(`window.__chegou = false; __lumerideHost.listen('hub-evento', () => { window.__chegou = true; }); true`);
  await ate(async () => {
    await aparelho.postar('/cursor', { dev: 'primeiro', page: 'Casa', x: 0, y: 0 });
    return p.avaliar('window.__chegou');
  }, 30000, 'o fluxo de eventos do hub');
  relogio = await diferencaDeRelogio(p);
});
after(async () => {
  try {
    if (p) assert.deepEqual(errosDaInterface(p.log()), []);
  } finally {
    await p?.encerrar();
    x?.parar();
  }
});

// A flood posted and applied (`aplicado`, an expression, holds) under questions.
// `ultimoSozinho`: the last request goes once the others are answered, so
// that it is the last the hub relays (requests in flight together may be
// relayed in any order).
async function inundacao(caminho, n, corpo, aplicado, { ultimoSozinho = false, limiteP95, limitePior } = {}) {
  respondeu(await sondar(p, relogio, (async () => {
    await inundar(aparelho, caminho, ultimoSozinho ? n - 1 : n, corpo);
    if (ultimoSozinho) assert.equal((await aparelho.postar(caminho, corpo(n - 1))).code, 200);
    await p.esperarQue(aplicado, 120000);
  })()), 'during the flood of ' + caminho, { limiteP95, limitePior });
}

const depois = async (caminho) => respondeu(await sondar(p, relogio, 50), 'after the flood of ' + caminho);

// The windows and viewports the hub keeps from the panel's last save.
const salvo = async () => {
  const token = fs.readFileSync(path.join(p.dados, 'hub-data', 'token'), 'utf8').trim();
  return (await pedirHub(HUB_LOCAL, '/layout', { token })).data;
};

const ROTULOS = 'document.querySelectorAll(".remote-cursor").length';
const rotulo = (dev) =>
  `Array.from(document.querySelectorAll('.remote-cursor')).find((e) => e.textContent === ${JSON.stringify('▲ ' + dev)})`;

describe('a flood from another device', () => {
  test('5,000 pointers from 5,000 devices: the interface answering, the latest ones shown where they point; ' +
    'once they have faded no label is left, nor kept', async () => {
    const N = 5000;
    const lugar = (i) => ({ x: (i * 37) % 1200, y: (i * 53) % 700 });
    await inundacao('/cursor', N + 1, (i) => ({ dev: i < N ? 'aparelho-' + i : 'ultimo', page: 'Casa', ...lugar(i) }),
      `!!${rotulo('ultimo')}`);
    // The last two, in view for 3 s: world (0, 0) at the stage's top-left corner, at zoom 1.
    const ultimos = [['ultimo', N], ['aparelho-' + (N - 1), N - 1]];
    await p.esperarQue(ultimos.map(([dev]) => `!!${rotulo(dev)}`).join(' && '), 3000);
    const lugares = await p.avaliar(`[${ultimos.map(([dev]) => rotulo(dev)).join(', ')}]
      .map((e) => [parseFloat(e.style.left), parseFloat(e.style.top)])`);
    const palco = await caixa(p, '#stage');
    assert.deepEqual(lugares, ultimos.map(([, i]) => [palco.l + lugar(i).x, palco.t + lugar(i).y]));
    await depois('/cursor');
    await p.esperarQue(`${ROTULOS} === 0`, 15000);
    await p.importar('__s', 'sincronia/sincronia.js');
    assert.deepEqual(await p.avaliar('__s.marcasPassageiras()'), { cursores: 0, contornos: 0 });
  });

  test('2,000 notes added: all of them made, the interface answering; then saved, and a click answered', async () => {
    const N = 2000;
    await inundacao('/note-add', N,
      (i) => ({ dev: 'telefone', page: 'Casa', wid: 'n-f-' + i, x: (i % 50) * 300 - 6000, y: Math.floor(i / 50) * 240 - 4000 }),
      `document.querySelectorAll('.notetxt').length === ${N + 1}`);
    await depois('/note-add');
    await ate(async () => (await salvo()).pages[0].windows.length === N + 1, 30000, 'o layout salvo com as notas');
    // A click in the middle of the stage gives the note under the pointer the focus.
    const c = await caixa(p, '#stage');
    await clicar(p, c.cx, c.cy);
    assert.equal(await p.avaliar(`(() => { const e = document.elementFromPoint(${c.cx}, ${c.cy});
      return e.classList.contains('notetxt') && document.activeElement === e; })()`), true);
  });

  test('500 texts of 199 kB for one note: the interface answering; the note ends with the last text, saved', async () => {
    const N = 500;
    const texto = (i) => `${i} ` + 'palavra '.repeat(10).concat('\n').repeat(2456).slice(0, 199000 - String(i).length - 1);
    const ultimo = texto(N - 1);
    await inundacao('/note', N, (i) => ({ dev: 'telefone', wid: 'n-0', text: texto(i) }),
      `document.querySelector('.win[data-wid="n-0"] .notetxt').value.startsWith('${N - 1} palavra')`,
      // With every core busy, carrying 100 MB of texts through the hub, the
      // program and the bridge keeps the questions waiting 300-1,300 ms: only
      // a stall of seconds fails here; after the flood the usual bound holds.
      { ultimoSozinho: true, limiteP95: 2500, limitePior: 4000 });
    await depois('/note');
    assert.equal(await p.avaliar(`document.querySelector('.win[data-wid="n-0"] .notetxt').value === ${JSON.stringify(ultimo)}`), true);
    await ate(async () => (await salvo()).pages[0].windows.find((w) => w.id === 'n-0').text === ultimo, 30000,
      'o layout salvo com o ultimo texto');
  });

  test('another device posting large notes faster than the panel reads them: every note of the tablet ' +
    'reaches the panel, once and in order', async () => {
    const tablet = await parear(p, 'tablet');
    // The tablet's note is here; the large ones are for a note that is not.
    assert.equal((await tablet.postar('/note-add', { dev: 'tablet', page: 'Casa', wid: 'n-tablet', x: 900, y: 300 })).code, 200);
    // The texts only: the note's making may come in after the listener.
    await p.avaliar(`window.__doTablet = []; __lumerideHost.listen('hub-evento', (d) => {
      if (d.length >= 1000 || !d.includes('"wid":"n-tablet"')) return;
      const e = JSON.parse(d);
      if (e.t === 'note') window.__doTablet.push(e.text);
    }); true`);
    const GRANDE = 'g'.repeat(7.9e6); // three of them put the panel's stream megabytes behind
    const textos = [];
    for (let rodada = 0; rodada < 8; rodada++) {
      const grandes = [0, 1, 2].map((k) => aparelho.postar('/note', { dev: 'telefone', wid: 'n-grande', text: `${rodada}.${k}` + GRANDE }));
      for (let k = 0; k < 3; k++) {
        const text = `do tablet ${rodada}.${k}`;
        textos.push(text);
        assert.equal((await tablet.postar('/note', { dev: 'tablet', wid: 'n-tablet', text })).code, 200);
      }
      for (const r of await Promise.all(grandes)) assert.equal(r.code, 200);
    }
    await p.esperarQue(`window.__doTablet.length >= ${textos.length}`, 120000);
    assert.deepEqual(await p.avaliar('window.__doTablet'), textos);
  });

  test('texts of 7.9 MB for a note that is not here never reach the interface; a note that is here, and one a device ' +
    'makes and writes at once, take their large texts', async () => {
    await p.avaliar(`window.__grandes = []; __lumerideHost.listen('hub-evento', (d) => {
      const m = /"wid":"(n-[a-z0-9]+)"/.exec(d.slice(0, 200));
      if (d.length > 100000 && m) window.__grandes.push(m[1]);
    }); true`);
    const linha = 'palavra '.repeat(10) + '\n';
    const texto = (n, i) => `${i} ` + linha.repeat(Math.ceil(n / linha.length)).slice(0, n);
    respondeu(await sondar(p, relogio, (async () => {
      for (let i = 0; i < 6; i++) {
        assert.equal((await aparelho.postar('/note', { dev: 'telefone', wid: 'n-ausente', text: texto(7.8e6, i) })).code, 200);
      }
      // Relayed after them: once it shows, they have all been read.
      assert.equal((await aparelho.postar('/cursor', { dev: 'depois-das-ausentes', page: 'Casa', x: 0, y: 0 })).code, 200);
      await p.esperarQue(`!!${rotulo('depois-das-ausentes')}`, 120000);
    })()), 'texts of 7.9 MB for a missing note');
    // Made by one request and written by the next: the text (as large as a
    // note holds) is not lost on the way.
    assert.equal((await aparelho.postar('/note-add', { dev: 'telefone', page: 'Casa', wid: 'n-feita', x: 900, y: 600 })).code, 200);
    assert.equal((await aparelho.postar('/note', { dev: 'telefone', wid: 'n-feita', text: texto(199000, 'feita') })).code, 200);
    assert.equal((await aparelho.postar('/note', { dev: 'telefone', wid: 'n-0', text: texto(199000, 'antiga') })).code, 200);
    const valor = (wid) => `document.querySelector('.win[data-wid="${wid}"] .notetxt')?.value`;
    await p.esperarQue(`${valor('n-feita')} === ${JSON.stringify(texto(199000, 'feita'))} && ` +
      `${valor('n-0')} === ${JSON.stringify(texto(199000, 'antiga'))}`, 120000);
    // Each large text that crossed: the two for notes held, once each.
    assert.deepEqual(await p.avaliar('window.__grandes'), ['n-feita', 'n-0']);
    assert.ok(p.log().some((r) => r.ev === 'evento-sem-alvo'));
  });

  test('2,000 viewports created: all in the selector, the interface answering; then saved', async () => {
    const N = 2000;
    await inundacao('/viewport', N, (i) => ({ dev: 'telefone', op: 'criar', novo: 'V' + i }),
      `document.querySelectorAll('#pages .pg:not(.pgadd)').length === ${N + 1}`);
    await depois('/viewport');
    assert.deepEqual(await p.avaliar('Array.from(document.querySelectorAll("#pages .pg"), (e) => e.title).slice(-3)'),
      ['V1998', 'V1999', 'Novo viewport']);
    await ate(async () => (await salvo()).pages.length === N + 1, 30000, 'o layout salvo com os viewports');
  });
});
