// A seeded run of random edits on one canvas, in the manner of the fuzzers
// sync libraries run: two real panels and a phone on our hub.js, under Xvfb,
// the panels driven by real keys and clicks. Notes are moved, typed into,
// drawn on, recoloured, made and closed on either panel, typed into by the
// phone, viewports made; meanwhile the hub restarts or stops for a while, a
// panel alone is cut off from it for a while, and a panel quits and starts
// again. At the end both panels and the hub hold the same canvas, and every
// edit any of them showed is there: each word typed and each stroke drawn in
// its note (both texts of a note typed on two devices at once are kept),
// each note and viewport made unless closed, no note closed.
// Shared by the test (a short run) and bench/convergencia.mjs (a long one).
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { iniciarHub, pedirHub } from './hub_js.mjs';
import { Programa, ate, pastaTemporaria } from './programa.mjs';
import { acionarCentral, arrastar, clicar, clicarEm, digitar, encerrarPaineis, seletorJanela as sel, tecla } from './janelas_comum.mjs';
import { doHub, mostrar, nota, preparar } from './canvas_comum.mjs';
import { hashDoTexto } from '../../dist/app/notas/juntar.js';

// mulberry32: the same seed, the same run.
function gerador(semente) {
  let a = semente >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const CASA = 'Casa';
const layout = () => ({
  pages: [{ name: CASA, cam: { x: 640, y: 382 },
    windows: [nota('n-1', 40, 60, 'um'), nota('n-2', 360, 60, 'dois'), nota('n-3', 680, 60, 'tres')] }],
  active: 0,
  t: 1000,
});

// The notes of the canvas as one holder has them: id -> {x, y, text, color,
// ink}, by id (each holder stacks them in its own order). A stroke is written
// in one key order: the hub may hold its keys in another (the panel's bridge
// sorts them).
const traco = (t) => JSON.stringify({ c: t.c, w: t.w, p: t.p });
const resumo = (janelas) => Object.fromEntries(janelas.filter((w) => w && w.kind === 'note')
  .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
  .map((w) => [w.id, { x: Math.round(w.x), y: Math.round(w.y), text: w.text, color: w.color,
    ink: (w.ink || []).map(traco).sort() }]));
// With the names of its viewports, in order of name.
const doPainel = async (p) => ({
  notas: resumo(await p.avaliar(`__e.estado.GROUPS.filter((g) => g.win.isConnected).map((g) => g.serialize())`)),
  viewports: (await p.avaliar('__e.estado.pages.map((v) => v.name)')).sort(),
});
const noHub = async (hub) => {
  const l = await doHub(hub);
  return { notas: resumo(l.pages.find((v) => v.name === CASA)?.windows || []), viewports: l.pages.map((v) => v.name).sort() };
};

// One panel's way to the hub, which the run can cut: a TCP relay on a port of
// its own that, cut, drops every connection it carries and takes no new one,
// as a network gone would, while the hub and the other panel go on.
function caminhoAoHub(portaDoHub) {
  const ligacoes = new Set();
  let servidor = null;
  let porta = 0;
  const abrir = () => new Promise((feito, falhou) => {
    servidor = net.createServer((de) => {
      const para = net.connect(portaDoHub, '127.0.0.1');
      ligacoes.add(de).add(para);
      const fim = () => {
        de.destroy();
        para.destroy();
        ligacoes.delete(de);
        ligacoes.delete(para);
      };
      for (const s of [de, para]) {
        s.on('error', fim);
        s.on('close', fim);
      }
      de.pipe(para);
      para.pipe(de);
    });
    servidor.once('error', falhou);
    servidor.listen(porta, '127.0.0.1', () => {
      porta = servidor.address().port;
      feito();
    });
  });
  const cortar = () => new Promise((feito) => {
    for (const s of ligacoes) s.destroy();
    ligacoes.clear();
    servidor.close(() => feito());
  });
  return { abrir, cortar, url: () => `http://127.0.0.1:${porta}` };
}

// A point of an element not covered by another window (notes made later
// lie over older ones), nor by the strips just outside another's border that
// resize it, as the user would pick it; null when none is seen.
const pontoLivre = (p, seletor) => p.avaliar(`(() => {
  const e = document.querySelector(${JSON.stringify(seletor)});
  if (!e) return null;
  const r = e.getBoundingClientRect();
  const dela = (x, y) => { const h = document.elementFromPoint(x, y); return !!h && (h === e || e.contains(h)); };
  const d = Math.min(8, r.width / 4, r.height / 4);
  for (const fy of [0.5, 0.25, 0.75, 0.1, 0.9]) {
    for (const fx of [0.5, 0.25, 0.75, 0.1, 0.9]) {
      const x = Math.round(r.left + r.width * fx);
      const y = Math.round(r.top + r.height * fy);
      if (dela(x, y) && dela(x - d, y) && dela(x + d, y) && dela(x, y - d) && dela(x, y + d)) return [x, y];
    }
  }
  return null;
})()`);

// A click into an element until it holds the caret, as a user clicks again
// when a note moved under the pointer (another panel's move arriving between
// aim and click); false when no free point of it is seen. Each miss is told,
// with what held the caret and what lay under the point.
async function focar(p, seletor, log, vezes = 4) {
  const tem = `document.activeElement === document.querySelector(${JSON.stringify(seletor)})`;
  for (let i = 0; i < vezes; i++) {
    const ponto = await pontoLivre(p, seletor);
    if (!ponto) return false;
    await clicar(p, ...ponto);
    try {
      await p.esperarQue(tem, 8000);
      return true;
    } catch {
      const visto = await p.avaliar(`(() => { const d = (e) => e ? e.tagName + '.' + e.className + ' ' + (e.closest('.win')?.dataset.wid || '') : null;
        return { ativo: d(document.activeElement), noPonto: d(document.elementFromPoint(${ponto[0]}, ${ponto[1]})) }; })()`);
      log(`o clique em ${seletor} (${ponto}) nao deu o cursor: ${JSON.stringify(visto)}`);
    }
  }
  throw new Error(`o cursor nunca veio a ${seletor}`);
}

// A panel's stream to the hub open again after the mark `desde` (its log's length).
const releu = (p, desde) => p.log().slice(desde).some((r) => r.msg === 'hub: stream aberto');

export async function rodarConvergencia({ x, semente, passos, log = console.log }) {
  const aleatorio = gerador(semente);
  const escolher = (lista) => lista[Math.floor(aleatorio() * lista.length)];
  log(`convergencia: semente ${semente}, ${passos} passos`);
  const pasta = pastaTemporaria('lumeride-convergencia-');
  const pastaHub = path.join(pasta, 'hub');
  let hub = await iniciarHub(pastaHub);
  const porta = Number(new URL(hub.url).port);
  // Each panel reaches the hub by a way of its own, which one step cuts.
  const caminhos = [caminhoAoHub(porta), caminhoAoHub(porta)];
  for (const c of caminhos) await c.abrir();
  const paineis = [];
  const iniciar = async (i, opcoes) => {
    const env = { LUMERIDE_HUB_URL: caminhos[i].url(), LUMERIDE_HUB_TOKEN: hub.token };
    const p = new Programa({ display: x.display, env, ...opcoes });
    await p.iniciar();
    await p.fimDoBoot();
    await preparar(p);
    await mostrar(p, CASA);
    return p;
  };
  // What the run expects: words typed per note, notes made, notes closed.
  const palavras = new Map();
  const tracos = new Map();
  const feitas = new Set(['n-1', 'n-2', 'n-3']);
  const fechadas = new Set();
  const viewports = new Set([CASA]);
  let telefone = null;
  let hubFora = false;
  // The panel cut off from the hub, by its place in `paineis`, or null.
  let cortado = null;
  try {
    paineis.push(await iniciar(0, { layout: layout() }));
    await ate(async () => (await doHub(hub)).t > 1000, 30000, 'o layout no hub');
    paineis.push(await iniciar(1, {}));
    const { data: { code } } = await hub.pedir('/pair-code', { metodo: 'POST', corpo: {} });
    const par = (await pedirHub(hub.url, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'telefone', tipo: 'telefone' } })).data;
    telefone = (caminho, corpo) => pedirHub(hub.url, caminho, { metodo: 'POST', corpo: { dev: 'telefone', ...corpo }, token: par.token });

    // The hub started again; the run goes on once both panels read it again
    // (their streams open): a device writes while the panels listen.
    const voltarHub = async () => {
      const marcas = paineis.map((p) => p.log().length);
      hub = await iniciarHub(pastaHub, porta);
      await ate(() => paineis.every((p, i) => releu(p, marcas[i])), 30000, 'os paineis de volta ao hub');
    };
    const religar = async () => {
      const p = paineis[cortado];
      const marca = p.log().length;
      await caminhos[cortado].abrir();
      cortado = null;
      await ate(() => releu(p, marca), 30000, 'o painel de volta ao hub');
    };
    const abertas = async (p) => (await p.avaliar(`__e.estado.GROUPS.filter((g) => g.win.isConnected && g.tipo === 'nota').map((g) => g.id)`))
      .filter((id) => !fechadas.has(id));
    let k = 0;
    const PASSOS = [
      [6, 'escrever', async (p) => {
        const id = escolher(await abertas(p));
        if (!id) return;
        const palavra = ` p${k}`;
        if (!await focar(p, `${sel(id)} .notetxt`, log)) return;
        await p.avaliar(`(() => { const t = document.querySelector('${sel(id)} .notetxt'); t.setSelectionRange(t.value.length, t.value.length); return true; })()`);
        await digitar(p, palavra);
        if (aleatorio() < 0.5) await clicarEm(p, '#clock');
        palavras.set(id, [...(palavras.get(id) || []), palavra.trim()]);
      }],
      [4, 'mover', async (p) => {
        const id = escolher(await abertas(p));
        if (!id) return;
        const c = await pontoLivre(p, `${sel(id)} .btitle`);
        const [dx, dy] = [Math.round(aleatorio() * 80 - 40), Math.round(aleatorio() * 60 - 20)];
        if (!c) return;
        await arrastar(p, c, [c[0] + dx, c[1] + dy]);
      }],
      [2, 'tinta', async (p) => {
        const id = escolher(await abertas(p));
        if (!id) return;
        const caneta = `${sel(id)} .notepen:not(.noteclr)`;
        const [dx, dy] = [Math.round(aleatorio() * 100), Math.round(aleatorio() * 60)];
        const ponto = await pontoLivre(p, caneta);
        if (!ponto) return;
        await clicar(p, ...ponto);
        const c = await pontoLivre(p, `${sel(id)} .notebody`);
        if (c) await arrastar(p, c, [c[0] + 10 + dx / 4, c[1] + 5 + dy / 4], { passos: 4 });
        await clicarEm(p, caneta);
        if (!c) return;
        // The stroke as the note keeps it: the last one drawn.
        const ultimo = await p.avaliar(`(() => { const g = __e.estado.GROUPS.find((j) => j.id === ${JSON.stringify(id)});
          const t = g.serialize().ink; return t.length ? t.at(-1) : null; })()`);
        if (ultimo) tracos.set(id, [...(tracos.get(id) || []), traco(ultimo)]);
      }],
      [2, 'cor', async (p) => {
        const id = escolher(await abertas(p));
        const ponto = id && await pontoLivre(p, `${sel(id)} .notecolor`);
        if (ponto) await clicar(p, ...ponto);
      }],
      [2, 'nova', async (p) => {
        await acionarCentral(p, 'nota');
        feitas.add(await p.avaliar('__e.estado.GROUPS.at(-1).id'));
      }],
      [1, 'fechar', async (p) => {
        if (hubFora || paineis.indexOf(p) === cortado) return;
        const lista = (await abertas(p)).filter((id) => !['n-1', 'n-2', 'n-3'].includes(id));
        const id = escolher(lista);
        if (!id) return;
        const ponto = await pontoLivre(p, `${sel(id)} .btns .cl[title="Fechar janela"]`);
        if (!ponto) return;
        await clicar(p, ...ponto);
        await p.esperarQue(`!document.querySelector('${sel(id)}')`, 10000);
        fechadas.add(id);
      }],
      [3, 'telefone', async () => {
        if (hubFora) return;
        const id = escolher(['n-1', 'n-2', 'n-3']);
        const atual = (await doHub(hub)).pages.find((v) => v.name === CASA)?.windows.find((w) => w.id === id);
        if (!atual) return;
        // A device that types after what it last read (the hub's copy, maybe
        // older than the panels'), naming the text it started from.
        const palavra = `t${k}`;
        const antes = atual.text || '';
        const r = await telefone('/note', { page: CASA, wid: id, text: antes + ' ' + palavra, pai: hashDoTexto(antes) });
        if (r.code === 200) palavras.set(id, [...(palavras.get(id) || []), palavra]);
      }],
      [1, 'hub reinicia', async () => {
        if (hubFora || cortado !== null) return;
        await hub.parar();
        await voltarHub();
      }],
      [1, 'sem hub', async () => {
        if (hubFora || cortado !== null) return;
        await hub.parar();
        hubFora = true;
      }],
      [1, 'painel sem rede', async (p) => {
        if (hubFora || cortado !== null) return;
        cortado = paineis.indexOf(p);
        await caminhos[cortado].cortar();
        await p.esperarQue('!document.getElementById("hubfora").hidden', 30000);
      }],
      [1, 'viewport', async (p) => {
        const nome = `V${k}`;
        await clicarEm(p, '#pages .pgadd');
        await p.esperarQue('document.activeElement?.className === "iinp"');
        await digitar(p, nome);
        await tecla(p, 'Enter');
        await ate(async () => (await p.avaliar('__e.estado.pages.map((v) => v.name)')).includes(nome), 10000, 'o viewport ' + nome);
        viewports.add(nome);
        await mostrar(p, CASA);
      }],
      [1, 'painel reinicia', async () => {
        const i = Math.floor(aleatorio() * paineis.length);
        const p = paineis[i];
        await p.sair();
        await p.terminar();
        paineis[i] = await iniciar(i, { casa: p.casa });
      }],
    ];
    const peso = PASSOS.reduce((s, [w]) => s + w, 0);
    for (k = 0; k < passos; k++) {
      let r = aleatorio() * peso;
      const [, nome, fazer] = PASSOS.find(([w]) => (r -= w) < 0);
      const p = escolher(paineis);
      log(`passo ${k}: ${nome} (${paineis.indexOf(p) === 0 ? 'A' : 'B'})`);
      await fazer(p);
      // The hub, or the panel's way to it, back after a few steps away.
      if (hubFora && aleatorio() < 0.4) {
        await voltarHub();
        hubFora = false;
      }
      if (cortado !== null && aleatorio() < 0.4) await religar();
    }
    if (hubFora) await voltarHub();
    if (cortado !== null) await religar();
    for (const p of paineis) await clicarEm(p, '#clock');

    // What every holder must show at the end: each note made and not closed
    // there, none closed, each word typed and each stroke drawn in its note.
    // Told as the faults of one snapshot (empty when it holds all).
    const faltas = ({ notas: copia, viewports: vps }) => {
      const f = [];
      for (const nome of viewports) if (!vps.includes(nome)) f.push(`o viewport ${nome} sumiu`);
      for (const id of feitas) {
        if (fechadas.has(id) && copia[id]) f.push(`${id} fechada e de volta`);
        if (!fechadas.has(id) && !copia[id]) f.push(`${id} sumiu`);
      }
      for (const [id, lista] of tracos) {
        if (fechadas.has(id) || !copia[id]) continue;
        if (lista.some((t) => !copia[id].ink.includes(t))) f.push(`um traco sumiu de ${id}`);
      }
      for (const [id, lista] of palavras) {
        if (fechadas.has(id) || !copia[id]) continue;
        for (const palavra of lista) {
          if (!copia[id].text.split(/\s+/).includes(palavra)) f.push(`"${palavra}" sumiu de ${id}: ${JSON.stringify(copia[id].text)}`);
        }
      }
      return f;
    };
    // At rest: the same canvas on both panels and at the hub, with all of it
    // (a copy may agree with the others for a moment on the way).
    let visto = null;
    await ate(async () => {
      const [a, b, h] = [await doPainel(paineis[0]), await doPainel(paineis[1]), await noHub(hub)];
      visto = { a, b, h };
      return JSON.stringify(a) === JSON.stringify(b) && JSON.stringify(a) === JSON.stringify(h) && faltas(a).length === 0;
    }, 90000, () => `semente ${semente}: ${faltas(visto.a).join('; ') || 'as copias nao convergiram'}: ${JSON.stringify(visto)}`);
    const final = visto.a;
    return { notas: Object.keys(final.notas).length, viewports: final.viewports.length,
      palavras: [...palavras.values()].reduce((s, l) => s + l.length, 0) };
  } catch (e) {
    // What each panel did last, to read the failure by; with LUMERIDE_LOGS_EM
    // (a folder), each panel's whole log and file and the hub's folder too.
    if (process.env.LUMERIDE_LOGS_EM) {
      const em = (n) => path.join(process.env.LUMERIDE_LOGS_EM, `${process.pid}-${n}`);
      paineis.forEach((p, i) => {
        fs.writeFileSync(em(`painel${i}.log`), p.log().map((r) => r.ts + ' ' + (r.msg || JSON.stringify(r))).join('\n'));
        fs.copyFileSync(path.join(p.dados, 'layout.json'), em(`painel${i}-layout.json`));
      });
      fs.cpSync(pastaHub, em('hub'), { recursive: true });
    }
    for (const p of paineis) log('painel: ' + p.log().slice(-40).map((r) => r.ts + ' ' + (r.msg || JSON.stringify(r))).join('\n'));
    throw e;
  } finally {
    await encerrarPaineis(paineis, { hub, pasta });
    for (const c of caminhos) await c.cortar().catch(() => {});
  }
}
