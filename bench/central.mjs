// From a real click on the ring logo (the X server's own pointer, as a
// person clicks) to the central overlay's first frame on the screen, read
// from the X server's pixels over a note in view, which the overlay darkens.
// A viewport of 6 live pages of a local site and 300 notes, beside one with
// the note alone. Also, from the same press: the overlay's element in the
// page, and the overlay whole (every card made, the blur behind it drawn).
// The press is the page's own pointerdown, put on this process's clock.
// Run: unshare -rn sh -c 'ip link set lo up && node bench/central.mjs'  (after building)
import { setTimeout as esperar } from 'node:timers/promises';
import { Programa, agora, diferencaDeRelogio, errosDaInterface, iniciarXvfb } from '../tests/integracao/programa.mjs';
import { servidorWeb } from '../tests/integracao/servidor_http.mjs';
import { caixa, clicarNaTela, tecla } from '../tests/integracao/janelas_comum.mjs';
import { Tela } from '../tests/integracao/rajada.mjs';
import { figuras, rodadas } from './curto.mjs';

const VEZES = rodadas(12, 2);
const CORES = ['ff0000', '00ff00', '0000ff', 'ffff00', 'ff00ff', '00ffff'];
const NOTA = { id: 'n-vista', kind: 'note', text: '', color: '#ffffff', x: 40, y: 440, w: 300, h: 300 };

function mundo(web, cheio) {
  const janelas = [NOTA];
  if (cheio) {
    CORES.forEach((c, i) => janelas.push({ id: 'w' + i, x: 380 + (i % 3) * 300, y: 20 + Math.floor(i / 3) * 380, w: 280, h: 340,
      t: 'Sitio ' + i, u: `${web.url}/cor/${c}` }));
    for (let i = 0; i < 300; i++) {
      janelas.push({ id: 'n' + i, kind: 'note', text: 'nota ' + i + ' ' + 'x'.repeat(200), x: 4000 + (i % 20) * 300, y: 4000 + Math.floor(i / 20) * 260, w: 280, h: 220 });
    }
  }
  return { pages: [{ name: 'Casa', cam: { x: 640, y: 382 }, windows: janelas }], active: 0, t: 1000 };
}

const quantil = (v, q) => {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const perto = (a, b) => a.every((v, k) => Math.abs(v - b[k]) <= 12);

async function medir(x, web, cheio) {
  const p = new Programa({ display: x.display, layout: mundo(web, cheio) });
  await p.iniciar();
  await p.fimDoBoot();
  // The site pages loaded and shown, the world at rest.
  if (cheio) {
    await p.esperarQue(`document.querySelectorAll('lr-pagina').length === ${CORES.length} &&
      [...document.querySelectorAll('lr-pagina')].every((e) => e._visivel === true)`, 60000);
  }
  await esperar(2000);
  const relogio = await diferencaDeRelogio(p);
  const logo = await caixa(p, '#logo');
  const n = await caixa(p, '.win[data-wid="n-vista"] textarea, .win[data-wid="n-vista"]');
  const ponto = [Math.round(n.cx), Math.round(n.b - 30)];
  const primeiro = [];
  const elemento = [];
  const inteira = [];
  for (let v = 0; v < VEZES; v++) {
    await p.avaliar(`(() => {
      const m = window.__central = {};
      addEventListener('pointerdown', (e) => { m.press = performance.timeOrigin + e.timeStamp; }, { once: true, capture: true });
      new MutationObserver((r, o) => {
        const ov = document.getElementById('lr-central');
        if (!ov) return;
        o.disconnect();
        m.elemento = performance.timeOrigin + performance.now();
        const ver = () => {
          if (ov.classList.contains('vidro') && ov.querySelectorAll('.lrc-cartao').length === ${cheio ? CORES.length + 301 : 1}) {
            m.inteira = performance.timeOrigin + performance.now();
          } else requestAnimationFrame(ver);
        };
        requestAnimationFrame(ver);
      }).observe(document.body, { childList: true });
      return true; })()`);
    const tela = new Tela(x.display, [ponto]);
    const antes = (await tela.cores())[0];
    clicarNaTela(x.display, logo.cx, logo.cy);
    let visto = null;
    const limite = agora() + 20000;
    while (agora() < limite) {
      const c = (await tela.cores())[0];
      if (!perto(c, antes)) {
        visto = agora();
        break;
      }
    }
    tela.parar();
    if (visto === null) throw new Error('a central nao apareceu na tela');
    await p.esperarQue('window.__central.inteira', 30000);
    const m = await p.avaliar('window.__central');
    const press = m.press - relogio.dif;
    primeiro.push(visto - press);
    elemento.push(m.elemento - m.press);
    inteira.push(m.inteira - m.press);
    await tecla(p, 'Escape');
    await p.esperarQue('!document.getElementById("lr-central")', 10000);
    // The pages shown again before the next click.
    if (cheio) await p.esperarQue(`[...document.querySelectorAll('lr-pagina')].every((e) => e._visivel === true)`, 20000);
    await esperar(1000);
  }
  const erros = errosDaInterface(p.log()).length;
  await p.encerrar();
  const f = (v) => `mediana ${quantil(v, 0.5).toFixed(0)} ms, pior ${Math.max(...v).toFixed(0)} ms`;
  const nome = cheio ? '6 paginas vivas e 301 notas' : 'uma nota';
  console.log(`${nome} (${VEZES} cliques; erro do relogio ${relogio.erro.toFixed(1)} ms; erros da interface ${erros}):`);
  console.log(`  do clique ao primeiro quadro na tela: ${f(primeiro)} (alvo: 100 ms)`);
  console.log(`  do clique ao elemento na pagina: ${f(elemento)}`);
  console.log(`  do clique a central inteira (cartoes e desfoque): ${f(inteira)}`);
  figuras({ primeiro: quantil(primeiro, 0.5), elemento: quantil(elemento, 0.5), inteira: quantil(inteira, 0.5), erros });
}

const x = await iniciarXvfb();
const web = await servidorWeb();
try {
  await medir(x, web, false);
  await medir(x, web, true);
} finally {
  await web.fechar();
  x.parar();
}
