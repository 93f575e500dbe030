// The update button and its progress dialog. The top-bar button appears with
// the first `update` event; a click asks, then calls `atualizar` and follows
// its `update-progress` events in a dialog that closes only with the
// program, or with "Fechar" after a failure.
import { comoTexto, el } from '../nucleo/util.js';
import { confirmarBooleano } from '../nucleo/dialogos.js';

// Bytes as megabytes, Brazilian style: "12,5 MB".
function formatarMB(bytes) {
  return (Number(bytes) / 1048576).toLocaleString('pt-BR', { maximumFractionDigits: 1 }) + ' MB';
}

function mostrarProgressoAtualizacao(versao) {
  const over = el('div', 'iover update-overlay', document.body);
  const dialogo = el('section', 'bool-dialog update-dialog', over);
  dialogo.setAttribute('role', 'dialog');
  dialogo.setAttribute('aria-modal', 'true');
  el('strong', 'bool-title', dialogo).textContent = 'Atualizando para ' + comoTexto(versao);
  const estado = el('p', 'bool-message update-status', dialogo);
  estado.textContent = 'Preparando download…';
  const trilho = el('div', 'update-track', dialogo);
  trilho.setAttribute('role', 'progressbar');
  trilho.setAttribute('aria-valuemin', '0');
  trilho.setAttribute('aria-valuemax', '100');
  const barra = el('div', 'update-fill', trilho);
  const detalhe = el('small', 'update-detail', dialogo);
  const acoes = el('div', 'irow update-actions', dialogo);
  const fechar = el('button', 'ibtn', acoes);
  fechar.type = 'button';
  fechar.textContent = 'Fechar';
  fechar.hidden = true;
  fechar.addEventListener('click', () => over.remove());

  function cheia() {
    trilho.classList.remove('indeterminate');
    barra.style.width = '100%';
    trilho.setAttribute('aria-valuenow', '100');
  }

  function atualizar(p) {
    const fase = p && p.fase;
    if (fase === 'baixando') {
      const n = Number(p.percent);
      const pct = p.percent != null && Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : null;
      if (pct == null) {
        trilho.classList.add('indeterminate');
        barra.style.width = '28%';
        estado.textContent = 'Baixando…';
      } else {
        trilho.classList.remove('indeterminate');
        barra.style.width = pct + '%';
        trilho.setAttribute('aria-valuenow', String(pct));
        estado.textContent = 'Baixando… ' + pct + '%';
      }
      detalhe.textContent = p.total
        ? formatarMB(p.bytes) + ' de ' + formatarMB(p.total)
        : formatarMB(p.bytes) + ' recebidos';
    } else if (fase === 'verificando') {
      cheia();
      estado.textContent = 'Download concluído. Verificando integridade…';
      detalhe.textContent = formatarMB(p.bytes);
    } else if (fase === 'instalando') {
      cheia();
      estado.textContent = 'Download concluído. Instalando e reabrindo o Lumeride…';
      detalhe.textContent = 'Esta janela fechará quando a instalação começar.';
    }
  }

  function erro(msg) {
    trilho.classList.remove('indeterminate');
    barra.style.width = '0%';
    estado.textContent = 'A atualização não foi concluída.';
    detalhe.textContent = Array.from(comoTexto(msg)).slice(0, 300).join('');
    fechar.hidden = false;
    fechar.focus();
  }

  return { atualizar, erro };
}

export function iniciarAtualizacao() {
  const botao = document.getElementById('btnup');
  const api = window.lumeride;
  if (!botao || !api || typeof api.onUpdate !== 'function') return;
  let aoClicar = null;
  botao.addEventListener('click', () => {
    if (aoClicar) aoClicar();
  });

  api.onUpdate((p) => {
    const versao = comoTexto(p && p.versao);
    const notas = p && p.notas;
    botao.hidden = false;
    botao.textContent = '⬆ ' + versao;
    aoClicar = async () => {
      const sim = await confirmarBooleano(
        'Atualizar o Lumeride para ' + versao + '?',
        notas ? notas : 'O aplicativo será atualizado e reaberto.',
        { sim: 'Sim, atualizar', nao: 'Não' }
      );
      if (!sim) return;
      botao.disabled = true;
      botao.textContent = 'preparando…';
      const dialogo = mostrarProgressoAtualizacao(versao);
      const sair = typeof api.onUpdateProgress === 'function' ? api.onUpdateProgress(dialogo.atualizar) : null;
      const parar = () => {
        if (typeof sair === 'function') sair();
      };
      const devolver = () => {
        botao.disabled = false;
        botao.textContent = '⬆ ' + versao;
      };
      try {
        const r = await api.updateApply();
        parar();
        if (r && r.ok === true) {
          dialogo.atualizar({ fase: 'instalando', percent: 100 });
        } else {
          dialogo.erro((r && r.msg) || 'Não foi possível atualizar.');
          devolver();
        }
      } catch (e) {
        parar();
        dialogo.erro(e && e.message ? e.message : comoTexto(e));
        devolver();
      }
    };
  });
}
