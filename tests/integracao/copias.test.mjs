// The clipboard panel in the running program, on the private session bus of
// ferramentas/com_cofre.sh (an unlocked keyring): opened with Ctrl+Alt+V, the
// filter, an entry put back on the system clipboard (read outside the program
// with xclip), clearing after the system's question, the ways to close it; and
// the same panel in a program that has no credential store.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { Programa, ate, errosDaInterface, iniciarXvfb } from './programa.mjs';
import { caixa, clicar, clicarEm, dialogosX, digitar, selecionarTudo, tecla } from './janelas_comum.mjs';

const BARRAMENTO = process.env.DBUS_SESSION_BUS_ADDRESS;

const STATUS = {
  escolha: 'Selecione uma entrada para devolvê-la ao clipboard; depois use Ctrl+V.',
  semFiltro: 'Nenhum item corresponde ao filtro.',
  vazio: 'Nenhuma cópia salva ainda.',
  indisponivel: 'Histórico indisponível: o sistema não oferece armazenamento criptografado seguro.',
};
const PERGUNTA = 'Apagar todo o histórico criptografado deste dispositivo?';

// In the order they are copied; the panel lists them the other way round.
const RELATORIO = 'Relatório Anual <b>2024</b>';
const SENHA = 'senha do Wi-Fi: CASA-123';
const COMPRAS = 'lista de compras\nleite\n  PÃO integral  ';

let x;
before(async () => {
  x = await iniciarXvfb();
});
after(() => x?.parar());

// ---------------------------------------------------------------- helpers

async function iniciar(env) {
  const p = await new Programa({ display: x.display, env }).iniciar();
  await p.fimDoBoot();
  // The questions put to the system's dialog, and its answers.
  await p.avaliar(`(() => { const confirmar = window.confirm; window.__perguntas = []; window.__respostas = [];
    window.confirm = (m) => { __perguntas.push(m); const r = confirmar(m);
      Promise.resolve(r).then((v) => __respostas.push(v)); return r; }; return true; })()`);
  return p;
}

async function fim(p) {
  try {
    assert.deepEqual(errosDaInterface(p.log()), []);
  } finally {
    await p.encerrar();
  }
}

const valor = async (p, cmd, args) => {
  const r = await p.chamar(cmd, args);
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.valor;
};

async function teclar(p, t) {
  await p.cdp('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...t });
  await p.cdp('Input.dispatchKeyEvent', { type: 'keyUp', ...t });
}
const ctrlAltV = (p) => teclar(p, { key: 'v', code: 'KeyV', windowsVirtualKeyCode: 86, modifiers: 1 | 2 });

// What the panel shows.
const painel = (p) => p.avaliar(`(() => ({
  aberto: !document.getElementById('cliphist').hidden,
  status: document.getElementById('clip-status').textContent,
  contador: document.getElementById('clip-count').textContent,
  filtro: document.getElementById('clip-search').value,
  foco: document.activeElement ? document.activeElement.id : '',
  textos: Array.from(document.querySelectorAll('#clip-rows > .clip-item'), (b) => b.querySelector('span').textContent),
}))()`);

async function abrir(p, linhas) {
  await ctrlAltV(p);
  await p.esperarQue(`!document.getElementById('cliphist').hidden &&
    document.querySelectorAll('#clip-rows > .clip-item').length === ${linhas}`, 15000);
}

// Replaces the filter's text as a keyboard does: select all, delete, type.
async function filtrar(p, texto) {
  await selecionarTudo(p);
  await teclar(p, { key: 'Backspace', code: 'Backspace', windowsVirtualKeyCode: 8 });
  await digitar(p, texto);
  await p.esperarQue(`document.getElementById('clip-search').value === ${JSON.stringify(texto)}`);
}

// The system clipboard as another X client reads it.
function clipboardDoSistema() {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
      env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8', timeout: 5000,
    });
  } catch (e) {
    return null;
  }
}

// ---------------------------------------------------------------- with the keyring

describe('com o cofre', () => {
  let p;
  before(async () => {
    assert.ok(BARRAMENTO, 'run under ferramentas/com_cofre.sh');
    p = await iniciar({ DBUS_SESSION_BUS_ADDRESS: BARRAMENTO });
    await ate(async () => (await valor(p, 'clipboard_info')).available, 30000, 'o historico disponivel');
    // One at a time, so that each is seen by the watcher.
    for (const [i, texto] of [RELATORIO, SENHA, COMPRAS].entries()) {
      assert.equal(await valor(p, 'clipboard_escrever', { texto }), true);
      await ate(async () => (await valor(p, 'clipboard_listar')).length === i + 1, 30000, 'gravado: ' + texto);
    }
  });
  after(() => p && fim(p));

  test('Ctrl+Alt+V abre a lista, mais nova primeiro; o filtro ignora caixa e brancos', async () => {
    await abrir(p, 3);
    assert.deepEqual(await painel(p), {
      aberto: true, status: STATUS.escolha, contador: '3 de 3', filtro: '', foco: 'clip-search',
      textos: [COMPRAS, SENHA, RELATORIO],
    });
    // Texts are texts: the markup in one is not markup in the page.
    assert.deepEqual(await p.avaliar(`(() => { const b = Array.from(document.querySelectorAll('#clip-rows > .clip-item'));
      return { marcas: document.querySelectorAll('#clip-rows b').length,
        titulos: [...new Set(b.map((e) => e.title))], datas: b.every((e) => e.querySelector('time').textContent !== '') }; })()`),
    { marcas: 0, titulos: ['Copiar para o clipboard'], datas: true });

    const CASOS = [
      // typed, shown, counter, status
      [' WI-FI ', [SENHA], '1 de 3', STATUS.escolha],
      ['relatório ANUAL', [RELATORIO], '1 de 3', STATUS.escolha],
      ['pão', [COMPRAS], '1 de 3', STATUS.escolha],
      ['  L', [COMPRAS, RELATORIO], '2 de 3', STATUS.escolha],
      ['<B>', [RELATORIO], '1 de 3', STATUS.escolha],
      ['nada disso', [], '0 de 3', STATUS.semFiltro],
      ['   ', [COMPRAS, SENHA, RELATORIO], '3 de 3', STATUS.escolha],
    ];
    for (const [digitado, textos, contador, status] of CASOS) {
      await filtrar(p, digitado);
      const v = await painel(p);
      assert.deepEqual([v.textos, v.contador, v.status], [textos, contador, status], JSON.stringify(digitado));
    }
  });

  test('a entrada escolhida vai para o clipboard do sistema e o painel fecha com um aviso', async () => {
    for (const [filtro, texto] of [['anual', RELATORIO], ['leite', COMPRAS]]) {
      if (!(await painel(p)).aberto) await abrir(p, 3);
      await filtrar(p, filtro);
      await p.esperarQue(`document.querySelectorAll('#clip-rows > .clip-item').length === 1`);
      await clicarEm(p, '#clip-rows > .clip-item');
      await ate(() => clipboardDoSistema() === texto, 15000, () => 'no clipboard: ' + JSON.stringify(clipboardDoSistema()));
      // The notice of the round before may still show: the panel's closing is what is waited for.
      await p.esperarQue(`document.getElementById('cliphist').hidden && Array.from(document.body.children).some((e) =>
        e.textContent === 'Texto restaurado ao clipboard — use Ctrl+V para colar')`);
      const v = await painel(p);
      assert.deepEqual([v.aberto, v.filtro, v.textos], [false, '', []]);
    }
  });

  test('fecha com Escape, com um clique no fundo e no botao; um clique no painel nao fecha', async () => {
    await p.avaliar(`(window.__escapes = [], addEventListener('keydown', (e) => {
      if (e.key === 'Escape') __escapes.push(e.defaultPrevented); }), true)`);
    const fundo = async () => {
      const c = await caixa(p, '.clip-panel');
      await clicar(p, c.l - 30, c.b - 10);
    };
    const MODOS = [
      ['Escape', () => tecla(p, 'Escape')],
      ['fundo', fundo],
      ['botao', () => clicarEm(p, '#clip-close')],
    ];
    for (const [nome, fechar] of MODOS) {
      await abrir(p, 3);
      await filtrar(p, 'wi-fi');
      await clicarEm(p, '#clip-title');
      await clicarEm(p, '#clip-status');
      assert.equal((await painel(p)).aberto, true, nome);
      await fechar();
      await p.esperarQue(`document.getElementById('cliphist').hidden`, 10000);
      // The status line and the counter keep their text until the next opening.
      assert.deepEqual(await painel(p), {
        aberto: false, status: STATUS.escolha, contador: '1 de 3', filtro: '', foco: '', textos: [],
      }, nome);
    }
    // Escape's own action is taken only while the panel is shown.
    await tecla(p, 'Escape');
    assert.deepEqual(await p.avaliar('__escapes'), [true, false]);
  });

  test('limpar pergunta antes: recusado guarda tudo, aceito apaga; sem entradas nao pergunta', async () => {
    const { xdotool, visiveis, novaJanela } = dialogosX(x.display);
    await abrir(p, 3);
    for (const [n, resposta] of [[1, 'Escape'], [2, 'Return']]) {
      const antes = visiveis();
      await clicarEm(p, '#clip-clear');
      await p.esperarQue(`__perguntas.length === ${n}`, 15000);
      assert.equal(await novaJanela(antes), 'Lumeride');
      assert.deepEqual(await p.avaliar('__perguntas'), Array(n).fill(PERGUNTA));
      xdotool('key', resposta);
      await p.esperarQue(`__respostas.length === ${n}`);
      if (resposta === 'Escape') {
        assert.deepEqual((await painel(p)).textos, [COMPRAS, SENHA, RELATORIO]);
        assert.equal((await valor(p, 'clipboard_listar')).length, 3);
      }
    }
    await p.esperarQue(`document.getElementById('clip-count').textContent === '0 de 0'`);
    const { foco, ...v } = await painel(p);
    assert.deepEqual(v, { aberto: true, status: STATUS.vazio, contador: '0 de 0', filtro: '', textos: [] });
    assert.deepEqual(await valor(p, 'clipboard_listar'), []);

    // Nothing to clear: no question (it would be put as the click is handled).
    await clicarEm(p, '#clip-clear');
    assert.equal((await p.avaliar('__perguntas')).length, 2);
    // Opened again, it reads the history again.
    await tecla(p, 'Escape');
    await abrir(p, 0);
    await p.esperarQue(`document.getElementById('clip-status').textContent === ${JSON.stringify(STATUS.vazio)}`);
    assert.equal((await painel(p)).contador, '0 de 0');
  });
});

// ---------------------------------------------------------------- without it

describe('sem cofre', () => {
  let p;
  // The program's own environment names a session bus where nothing listens.
  before(async () => {
    p = await iniciar({});
  });
  after(() => p && fim(p));

  test('o historico indisponivel e dito no painel, sem lista e sem pergunta', async () => {
    await ate(async () => (await valor(p, 'clipboard_info')).backend === 'unavailable', 30000, 'o cofre ausente');
    await ctrlAltV(p);
    await p.esperarQue(`document.getElementById('clip-status').textContent === ${JSON.stringify(STATUS.indisponivel)}`);
    assert.deepEqual(await painel(p), {
      aberto: true, status: STATUS.indisponivel, contador: '', filtro: '', foco: 'clip-search', textos: [],
    });
    await clicarEm(p, '#clip-clear');
    assert.deepEqual(await p.avaliar('__perguntas'), []);
    await tecla(p, 'Escape');
    await p.esperarQue(`document.getElementById('cliphist').hidden`);
  });
});
