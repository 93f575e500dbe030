'use strict';
// Notices (notificacoes.json), commands to device agents with their answers
// (memory only), and spoken sentences between devices.

const { MIB, log, ehObjeto, carimboValido, falha, exigirTexto, decodificar, novoId } = require('../base');
const { gravarJson, lerJson } = require('../arquivos');

const MAX_NOTIFICACOES = 50;
const MAX_COMANDOS = 500;

// `arq(nome)`: a file of the data folder.
function rotasDeAvisos(arq, stream) {
  let notificacoes = lerJson(arq('notificacoes.json'), [], { aceitar: Array.isArray, guardar: true }).filter(ehObjeto);
  // As with the layout: a stamp far ahead would keep a notice above every
  // new one, which the list of the newest would then never hold.
  const foraDoIntervalo = notificacoes.filter((n) => !carimboValido(n.t)).length;
  if (foraDoIntervalo > 0) {
    log(`notificacoes.json com ${foraDoIntervalo} carimbo(s) fora do intervalo: tratados como 0`);
    notificacoes = notificacoes.map((n) => (carimboValido(n.t) ? n : { ...n, t: 0 }));
  }
  const comandos = new Map(); // cid -> {id, cmd, em, out?}

  return [
    // ---- notices: anyone holding a token may post one; the newest 50 are kept.
    {
      metodo: 'GET', caminho: '/notificacoes',
      fazer: () => ({ rows: [...notificacoes].sort((a, b) => b.t - a.t) }),
    },
    {
      metodo: 'POST', caminho: '/notificacoes',
      fazer: ({ corpo, quem }) => {
        const n = {
          id: novoId('n-'),
          t: Date.now(),
          titulo: exigirTexto(corpo, 'titulo', { max: 120 }),
          texto: typeof corpo.texto === 'string' ? corpo.texto.slice(0, 400) : '',
          nivel: typeof corpo.nivel === 'string' ? corpo.nivel : 'info',
        };
        if (typeof corpo.pedido === 'string') n.pedido = corpo.pedido.slice(0, 120);
        if (typeof corpo.abrir === 'string') n.abrir = corpo.abrir.slice(0, 31);
        // The new notice always stays: the oldest of the others make room.
        const outras = [...notificacoes].sort((a, b) => b.t - a.t).slice(0, MAX_NOTIFICACOES - 1);
        notificacoes = [n, ...outras].sort((a, b) => b.t - a.t);
        gravarJson(arq('notificacoes.json'), notificacoes);
        stream.anunciar({ t: 'notificacao', notificacao: n }, quem);
        return { ok: true, id: n.id };
      },
    },

    // ---- commands to device agents. The queue is announced on the event
    // stream (event "cmd"), which the agents follow; an agent answers with
    // POST /result/<cid>. Memory only, the newest 500 kept.
    {
      metodo: 'POST', caminho: '/cmd',
      fazer: ({ corpo, quem }) => {
        const id = exigirTexto(corpo, 'id');
        if (!ehObjeto(corpo.cmd)) falha(400, 'campo cmd');
        const cid = novoId('c');
        comandos.set(cid, { id, cmd: corpo.cmd, em: Date.now() });
        if (comandos.size > MAX_COMANDOS) comandos.delete(comandos.keys().next().value);
        stream.anunciar({ t: 'cmd', id, cid, cmd: corpo.cmd }, quem);
        return { ok: true, cid };
      },
    },
    {
      metodo: 'GET', prefixo: '/result/',
      fazer: ({ resto }) => {
        const cid = decodificar(resto);
        const c = comandos.get(cid);
        if (!c) falha(404, 'comando nao existe');
        return c.out === undefined ? { cid } : { cid, out: c.out };
      },
    },
    {
      metodo: 'POST', prefixo: '/result/', limite: 4 * MIB,
      fazer: ({ resto, corpo }) => {
        const c = comandos.get(decodificar(resto));
        if (!c) falha(404, 'comando nao existe');
        c.out = corpo.out;
        return { ok: true };
      },
    },
    {
      // A spoken sentence from a device; `deNome` (beside `de`) names the token that sent it.
      metodo: 'POST', caminho: '/voice',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'text', { vazio: true, max: 2000 });
        stream.anunciar({ ...corpo, t: 'voice', deNome: quem.nome }, quem);
        return { ok: true };
      },
    },
    {
      metodo: 'POST', caminho: '/voice-res',
      fazer: ({ corpo, quem }) => {
        exigirTexto(corpo, 'text', { vazio: true, max: 2000 });
        stream.anunciar({ t: 'voice-res', dev: corpo.dev, text: corpo.text }, quem);
        return { ok: true };
      },
    },
  ];
}

module.exports = { rotasDeAvisos };
