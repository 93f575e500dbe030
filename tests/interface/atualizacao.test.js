'use strict';
// The update button and its progress dialog (app/servicos/atualizacao.js) on
// the real interface in a bare context (see pagina.js): what the button shows, what a click asks
// and calls, and what the dialog makes of each progress event and answer.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { carregarPagina, assentar } = require('./pagina');

// A page whose boot never starts; `atualizar` answers when the test says so.
async function pagina() {
  let responder = null;
  const p = await carregarPagina({
    comandos: {
      layout_ler: () => new Promise(() => {}),
      atualizar: () => new Promise((resolve, reject) => { responder = { resolve, reject }; }),
    },
  });
  p.responder = () => responder;
  p.botao = p.porId('btnup');
  p.botao.hidden = true;
  p.um = (cls) => p.doc.body.porClasse(cls)[0] || null;
  p.texto = (cls) => p.um(cls) && p.um(cls).textContent;
  p.chamadasDe = (cmd) => p.chamadas.filter(([c]) => c === cmd).length;
  return p;
}

// Clicks the button and answers the question.
async function clicarEResponder(p, sim) {
  p.botao.click();
  await assentar();
  const pergunta = p.um('bool-overlay');
  assert.ok(pergunta, 'a question is asked');
  const botoes = [...pergunta.todos()].filter((n) => n.tagName === 'BUTTON');
  const escolha = sim ? botoes.find((b) => b.classList.contains('bool-yes')) : botoes.find((b) => !b.classList.contains('bool-yes'));
  const perguntaFeita = {
    titulo: p.texto('bool-title'),
    mensagem: p.texto('bool-message'),
    botoes: botoes.map((b) => b.textContent),
  };
  escolha.click();
  await assentar();
  return perguntaFeita;
}

describe('update button', () => {
  it('appears with the first update event and follows the version', async () => {
    const p = await pagina();
    assert.equal(p.botao.hidden, true);
    p.emitir('update', { versao: '1.11.0', notas: null });
    assert.equal(p.botao.hidden, false);
    assert.equal(p.botao.textContent, '⬆ 1.11.0');
    p.emitir('update', { versao: '1.12.0', notas: null });
    assert.equal(p.botao.textContent, '⬆ 1.12.0');
  });

  it('asks first; "Não" calls nothing', async () => {
    const p = await pagina();
    p.emitir('update', { versao: '1.11.0', notas: null });
    const q = await clicarEResponder(p, false);
    assert.deepEqual(q, {
      titulo: 'Atualizar o Lumeride para 1.11.0?',
      mensagem: 'O aplicativo será atualizado e reaberto.',
      botoes: ['Não', 'Sim, atualizar'],
    });
    assert.equal(p.chamadasDe('atualizar'), 0);
    assert.equal(p.botao.disabled, undefined);
    assert.equal(p.um('update-overlay'), null);
  });

  it('the notes are the question, as text', async () => {
    const p = await pagina();
    p.emitir('update', { versao: '2.0.0', notas: '<b>Novidades</b>' });
    const q = await clicarEResponder(p, false);
    assert.equal(q.mensagem, '<b>Novidades</b>');
  });
});

describe('progress dialog', () => {
  // After "Sim": the button is disabled and the dialog follows the events.
  async function emCurso() {
    const p = await pagina();
    p.emitir('update', { versao: '1.11.0', notas: null });
    await clicarEResponder(p, true);
    return p;
  }
  const estado = (p) => ({
    status: p.texto('update-status'),
    detalhe: p.texto('update-detail'),
    largura: p.um('update-fill').style.width,
    agora: p.um('update-track').getAttribute('aria-valuenow'),
    indeterminada: p.um('update-track').classList.contains('indeterminate'),
  });

  it('opens with the version and disables the button', async () => {
    const p = await emCurso();
    assert.equal(p.chamadasDe('atualizar'), 1);
    assert.equal(p.botao.disabled, true);
    assert.equal(p.botao.textContent, 'preparando…');
    assert.equal(p.texto('bool-title'), 'Atualizando para 1.11.0');
    assert.equal(p.texto('update-status'), 'Preparando download…');
    const secao = p.um('update-dialog');
    assert.equal(secao.tagName, 'SECTION');
    assert.equal(secao.getAttribute('role'), 'dialog');
    assert.equal(secao.getAttribute('aria-modal'), 'true');
    const trilho = p.um('update-track');
    assert.deepEqual(['role', 'aria-valuemin', 'aria-valuemax'].map((a) => trilho.getAttribute(a)), ['progressbar', '0', '100']);
    const fechar = p.um('update-actions').children[0];
    assert.equal(fechar.textContent, 'Fechar');
    assert.equal(fechar.hidden, true);
  });

  it('shows each phase', async () => {
    const p = await emCurso();
    const MB = 1048576;
    const casos = [
      [{ fase: 'baixando', bytes: 0, total: 10 * MB, percent: 0 },
        { status: 'Baixando… 0%', detalhe: '0 MB de 10 MB', largura: '0%', agora: '0', indeterminada: false }],
      [{ fase: 'baixando', bytes: 5.25 * MB, total: 10 * MB, percent: 52 },
        { status: 'Baixando… 52%', detalhe: '5,3 MB de 10 MB', largura: '52%', agora: '52', indeterminada: false }],
      [{ fase: 'baixando', bytes: 1.5 * MB, total: null, percent: null },
        { status: 'Baixando…', detalhe: '1,5 MB recebidos', largura: '28%', agora: '52', indeterminada: true }],
      [{ fase: 'baixando', bytes: 12 * MB, total: 10 * MB, percent: 120 },
        { status: 'Baixando… 100%', detalhe: '12 MB de 10 MB', largura: '100%', agora: '100', indeterminada: false }],
      [{ fase: 'baixando', bytes: 1, total: 0, percent: null },
        { status: 'Baixando…', detalhe: '0 MB recebidos', largura: '28%', agora: '100', indeterminada: true }],
      [{ fase: 'verificando', bytes: 10 * MB, total: 10 * MB, percent: 100 },
        { status: 'Download concluído. Verificando integridade…', detalhe: '10 MB', largura: '100%', agora: '100', indeterminada: false }],
      [{ fase: 'outra', bytes: 3, total: 3, percent: 1 },
        { status: 'Download concluído. Verificando integridade…', detalhe: '10 MB', largura: '100%', agora: '100', indeterminada: false }],
      [{ fase: 'instalando', bytes: 1, total: 1, percent: 100 },
        { status: 'Download concluído. Instalando e reabrindo o Lumeride…',
          detalhe: 'Esta janela fechará quando a instalação começar.', largura: '100%', agora: '100', indeterminada: false }],
    ];
    for (const [evento, esperado] of casos) {
      p.emitir('update-progress', evento);
      assert.deepEqual(estado(p), esperado, JSON.stringify(evento));
    }
  });

  it('success: installing, the button stays disabled even when a new version comes', async () => {
    const p = await emCurso();
    p.emitir('update', { versao: '1.11.1', notas: null });
    assert.equal(p.botao.textContent, '⬆ 1.11.1');
    assert.equal(p.botao.disabled, true);
    p.responder().resolve({ ok: true, msg: 'atualizando, reabrindo' });
    await assentar();
    assert.equal(p.texto('update-status'), 'Download concluído. Instalando e reabrindo o Lumeride…');
    assert.equal(p.botao.disabled, true);
  });

  const FALHAS = [
    ['a failure with its message', { ok: false, msg: 'sha256 nao confere' }, 'sha256 nao confere'],
    ['a failure without one', { ok: false, msg: '' }, 'Não foi possível atualizar.'],
    ['a long message, cut to 300 characters', { ok: false, msg: 'é'.repeat(400) }, 'é'.repeat(300)],
    ['a rejected call', { rejeita: 'ponte caiu' }, 'ponte caiu'],
  ];
  for (const [nome, resposta, detalhe] of FALHAS) {
    it(nome + ': shown, button back, events no longer followed', async () => {
      const p = await emCurso();
      p.emitir('update-progress', { fase: 'baixando', bytes: 0, total: 10, percent: 0 });
      if ('rejeita' in resposta) p.responder().reject(resposta.rejeita);
      else p.responder().resolve(resposta);
      await assentar();
      assert.equal(p.texto('update-status'), 'A atualização não foi concluída.');
      assert.equal(p.texto('update-detail'), detalhe);
      assert.equal(p.um('update-fill').style.width, '0%');
      assert.equal(p.botao.disabled, false);
      assert.equal(p.botao.textContent, '⬆ 1.11.0');
      const fechar = p.um('update-actions').children[0];
      assert.equal(fechar.hidden, false);
      assert.equal(p.doc.activeElement, fechar);
      p.emitir('update-progress', { fase: 'instalando', bytes: 1, total: 1, percent: 100 });
      assert.equal(p.texto('update-status'), 'A atualização não foi concluída.', 'unsubscribed');
      fechar.click();
      assert.equal(p.um('update-overlay'), null);
    });
  }
});
