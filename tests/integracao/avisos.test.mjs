// The notification centre in the real program: the hub's notices from its
// list at start and from its event stream, the bell with its count, the
// drop-down list, the cards at the top right with their lifetimes, the desktop
// notifications (a notification server of the tests' own on the private
// session bus of ferramentas/com_cofre.sh), and what a click on a card, a row
// or a notification asks the hub to open.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Notificacoes } from './notificacoes.mjs';
import { iniciarXvfb } from './programa.mjs';
import { ate, clicarEm, encerrar, hubGravador, programaComLayout } from './janelas_comum.mjs';

const BARRAMENTO = process.env.DBUS_SESSION_BUS_ADDRESS;
const LAYOUT = { pages: [{ name: 'Casa', cam: { x: 0, y: 0 }, windows: [] }], active: 0, t: 1000 };

// Times of the hub's notices: before this run, and after its start.
const ONTEM = Date.now() - 86400000;
const DEPOIS = Date.now() + 3600000;

let x, hub, p, avisos;

before(async () => {
  assert.ok(BARRAMENTO, 'run under ferramentas/com_cofre.sh');
  x = await iniciarXvfb();
  avisos = await new Notificacoes().iniciar('actions,body');
  hub = await hubGravador();
  // The hub's list, newest first.
  hub.leituras['/notificacoes'] = [200, {
    rows: [
      { id: 'ini-novo', t: DEPOIS, titulo: 'Chegou agora', texto: 'durante a partida', nivel: 'pronto' },
      { id: 'ini-velho', t: ONTEM + 1000, titulo: 'De ontem', texto: 'já visto', nivel: 'erro' },
      'lixo',
      { id: 'ini-velho2', t: ONTEM, titulo: 'De anteontem', texto: '', nivel: 'pendente', abrir: 'loja' },
    ],
  }];
  p = await programaComLayout(x.display, LAYOUT, hub, { env: { DBUS_SESSION_BUS_ADDRESS: BARRAMENTO } });
  await p.importar('__a', 'servicos/avisos.js');
  await ate(() => hub.servidor.conectados() > 0, 30000, 'o fluxo de eventos do hub');
});
after(async () => {
  await encerrar({ p, hub, x });
  await avisos?.parar();
});

const enviar = (ev) => hub.servidor.anunciar('data: ' + JSON.stringify(ev) + '\n\n');

const RGB = (hex) => `rgb(${[1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16)).join(', ')})`;

// What the page shows of the centre: the bell, the summary, the rows, the cards.
const central = () => p.avaliar(`(() => {
  const $ = (id) => document.getElementById(id);
  const texto = (e, s) => e.querySelector(s)?.textContent ?? null;
  return {
    badge: $('notify-badge').hidden ? null : $('notify-badge').textContent,
    sino: $('btnnotify').title,
    expandido: $('btnnotify').getAttribute('aria-expanded'),
    aberta: !$('notification-center').hidden,
    resumo: $('notification-summary').textContent,
    vazio: !$('notification-empty').hidden,
    linhas: Array.from($('notification-list').children, (b) => ({
      id: b.dataset.id, titulo: texto(b, 'strong'), texto: texto(b, 'span'), lida: !b.classList.contains('unread'),
      cor: getComputedStyle(b).borderLeftColor, iso: b.querySelector('time')?.dateTime, hora: texto(b, 'time'),
      papel: b.getAttribute('role'), elementos: b.querySelectorAll('*').length,
    })),
    cartoes: Array.from(document.getElementById('avisos-hub')?.children || [], (c) => ({
      id: c.dataset.id, titulo: texto(c, 'strong'), texto: texto(c, 'span'), cor: getComputedStyle(c).borderLeftColor,
      elementos: c.querySelectorAll('*').length,
    })),
  };
})()`);

const toasts = (desde) => avisos.recebidas.slice(desde);
const abertos = () => hub.corpos('/abrir');

// Sends the notices, then a marker notice: events are handled in arrival
// order, so once the marker's card shows the notices before it have been
// handled. Answers the rows, cards and notifications the notices added
// (the marker's left out).
let marcos = 0;
async function mandar(...lista) {
  const antes = await central();
  const toastsAntes = avisos.recebidas.length;
  const marco = 'marco-' + ++marcos;
  for (const n of lista) enviar({ t: 'notificacao', notificacao: n });
  enviar({ t: 'notificacao', notificacao: { id: marco, t: 1, titulo: marco, texto: 'fim' } });
  await p.esperarQue(`!!document.querySelector('#avisos-hub [data-id="${marco}"]')`);
  await avisos.ate(() => toasts(toastsAntes).some((n) => n.titulo === marco));
  const depois = await central();
  const ids = new Set(antes.linhas.map((l) => l.id));
  const outro = (e) => e.id !== marco;
  return {
    depois,
    linhas: depois.linhas.filter((l) => !ids.has(l.id) && outro(l)),
    cartoes: depois.cartoes.filter((c) => !antes.cartoes.some((a) => a.id === c.id) && outro(c)),
    toasts: () => toasts(toastsAntes).filter((n) => n.titulo !== marco),
  };
}

describe('the notification centre', () => {
  test("at start: the hub's list, only what came after the start as news (card and notification)", async () => {
    await ate(async () => (await central()).linhas.length === 3, 30000, 'a lista do hub');
    const c = await central();
    assert.deepEqual(c.linhas.map((l) => [l.id, l.titulo, l.texto, l.lida, l.cor]), [
      ['ini-novo', 'Chegou agora', 'durante a partida', false, RGB('#4caf7d')],
      ['ini-velho', 'De ontem', 'já visto', true, RGB('#ff6b81')],
      ['ini-velho2', 'De anteontem', '', true, RGB('#ffb74d')],
    ]);
    assert.equal(c.linhas[1].iso, new Date(ONTEM + 1000).toISOString());
    assert.match(c.linhas[1].hora, /^\d{2}\/\d{2}\/\d{4}/);
    assert.equal(c.linhas[1].papel, 'listitem');
    assert.deepEqual([c.badge, c.sino, c.resumo, c.vazio, c.aberta, c.expandido],
      ['1', 'Notificações (1 não lidas)', '1 não lidas · 3 recentes', false, false, 'false']);
    assert.deepEqual(c.cartoes.map((k) => [k.id, k.titulo, k.texto, k.cor]),
      [['ini-novo', 'Chegou agora', 'durante a partida', RGB('#4caf7d')]]);
    await avisos.ate(() => avisos.recebidas.length >= 1);
    assert.deepEqual(avisos.recebidas.map((n) => [n.titulo, n.texto]), [['Chegou agora', 'durante a partida']]);

    // Loaded again: a hub that fails, or answers without a list, changes nothing;
    // rows already stored are not stored twice.
    const toastsAntes = avisos.recebidas.length;
    const novo = { id: 'tarde', t: DEPOIS + 5, titulo: 'Tarde', texto: 'x' };
    for (const leitura of [[500, { rows: [novo] }], [200, { itens: [novo] }], [200, { rows: 'x' }]]) {
      hub.leituras['/notificacoes'] = leitura;
      await p.avaliar('__a.carregarNotificacoesHub()');
      assert.deepEqual(await central(), c, JSON.stringify(leitura));
    }
    hub.leituras['/notificacoes'] = [200, { rows: [{ id: 'ini-velho', t: ONTEM, titulo: 'Repetido' }] }];
    await p.avaliar('__a.carregarNotificacoesHub()');
    assert.deepEqual(await central(), c);
    assert.equal(avisos.recebidas.length, toastsAntes);
  });

  test('the bell opens the list and marks all read; the close button hides it', async () => {
    await clicarEm(p, '#btnnotify');
    let c = await central();
    assert.deepEqual([c.aberta, c.expandido, c.badge, c.sino, c.resumo],
      [true, 'true', null, 'Notificações', '0 não lidas · 3 recentes']);
    assert.ok(c.linhas.every((l) => l.lida));
    await clicarEm(p, '#notification-close');
    c = await central();
    assert.deepEqual([c.aberta, c.expandido], [false, 'false']);
    // The bell toggles: twice is open and closed again.
    await clicarEm(p, '#btnnotify');
    assert.equal((await central()).aberta, true);
    await clicarEm(p, '#btnnotify');
    assert.equal((await central()).aberta, false);
  });

  test('notices from the event stream: what is stored, shown as a card and sent as a notification', async () => {
    const CASOS = [
      // [case, notices, rows added [id, title, text, colour], notifications [title, text]]
      ['a notice', [{ id: 'a1', t: Date.now(), titulo: 'Backup pronto', texto: '3 arquivos', nivel: 'pronto' }],
        [['a1', 'Backup pronto', '3 arquivos', '#4caf7d']], [['Backup pronto', '3 arquivos']]],
      ['an id already stored', [{ id: 'a1', titulo: 'Outro título', texto: 'repetido' }], [], []],
      ['an unknown level is info, blue', [{ id: 'a2', titulo: 'Nível estranho', texto: 'x', nivel: 'urgente' }],
        [['a2', 'Nível estranho', 'x', '#1e6dff']], [['Nível estranho', 'x']]],
      ['no title, no text', [{ id: 'a3', nivel: 'autorizar' }], [['a3', 'Lumeride', '', '#9f7bff']], []],
      ['markup is text', [{ id: 'a4', titulo: '<b>negrito</b>', texto: '<img src=x onerror="window.__xss=1">' }],
        [['a4', '<b>negrito</b>', '<img src=x onerror="window.__xss=1">', '#1e6dff']],
        [['<b>negrito</b>', '<img src=x onerror="window.__xss=1">']]],
      ['an emoji across the limits is left out whole', [{
        id: 'e'.repeat(119) + '😀', titulo: 't'.repeat(119) + '😀', texto: 'x'.repeat(399) + '😀!', abrir: 'relogio',
      }], [['e'.repeat(119), 't'.repeat(119), 'x'.repeat(399), '#1e6dff']], [['t'.repeat(119), 'x'.repeat(399)]]],
      ['something to open that is not a name', [
        { id: 'b1', titulo: 'Maiúscula', texto: 'x', abrir: 'Visor' },
        { id: 'b2', titulo: 'Curto', texto: 'x', abrir: 'v' },
      ], [['b1', 'Maiúscula', 'x', '#1e6dff'], ['b2', 'Curto', 'x', '#1e6dff']],
      [['Maiúscula', 'x'], ['Curto', 'x']]],
    ];
    for (const [caso, lista, linhas, notificacoes] of CASOS) {
      const r = await mandar(...lista);
      const ordem = (l) => l.slice().sort();
      assert.deepEqual(ordem(r.linhas.map((l) => [l.id, l.titulo, l.texto, l.cor, l.lida])),
        ordem(linhas.map(([id, t, x, cor]) => [id, t, x, RGB(cor), false])), caso);
      assert.deepEqual(ordem(r.cartoes.map((k) => [k.id, k.titulo, k.texto, k.cor, k.elementos])),
        ordem(linhas.map(([id, t, x, cor]) => [id, t, x, RGB(cor), 2])), caso);
      assert.ok(r.linhas.every((l) => l.elementos === 3), caso);
      // Every notice stored is sent; the empty text of one is refused by the
      // notification command and so never shown.
      await avisos.ate(() => r.toasts().length >= notificacoes.length);
      assert.deepEqual(ordem(r.toasts().map((n) => [n.titulo, n.texto])), ordem(notificacoes), caso);
    }
    assert.equal(await p.avaliar('window.__xss'), undefined);

    // Two notices without an id in the same millisecond are two.
    await p.avaliar('(window.__dataReal = Date.now, Date.now = () => 1700000000000, true)');
    let r;
    try {
      r = await mandar({ titulo: 'Sem id 1', texto: 'a' }, { titulo: 'Sem id 2', texto: 'b' });
    } finally {
      await p.avaliar('(Date.now = window.__dataReal, true)');
    }
    assert.deepEqual(r.linhas.map((l) => [l.titulo, l.iso]).sort(),
      [['Sem id 1', '2023-11-14T22:13:20.000Z'], ['Sem id 2', '2023-11-14T22:13:20.000Z']]);
    assert.notEqual(r.linhas[0].id, r.linhas[1].id);

    const c = r.depois;
    const naoLidas = c.linhas.filter((l) => !l.lida).length;
    assert.deepEqual([c.badge, c.sino, c.resumo],
      [String(naoLidas), `Notificações (${naoLidas} não lidas)`, `${naoLidas} não lidas · ${c.linhas.length} recentes`]);
    // Newest first.
    const tempos = c.linhas.map((l) => Date.parse(l.iso));
    assert.deepEqual(tempos, tempos.slice().sort((a, b) => b - a));
  });

  test('a click on a row, a card or the notification opens what the notice points to', async () => {
    const abrirAgora = abertos().length;
    const abrirLinha = async (id) => {
      await clicarEm(p, '#btnnotify');
      await p.esperarQue('!document.getElementById("notification-center").hidden');
      const linha = `#notification-list [data-id="${id}"]`;
      await p.avaliar(`document.querySelector(${JSON.stringify(linha)}).scrollIntoView({ block: 'center' })`);
      await clicarEm(p, linha);
      const c = await central();
      assert.equal(c.aberta, false, id);
      return c;
    };
    // Neither a name with a capital nor one letter opens anything; a row of
    // the hub's list with a name does.
    await abrirLinha('b1');
    await abrirLinha('b2');
    await abrirLinha('ini-velho2');
    await ate(() => abertos().length === abrirAgora + 1, 15000, 'o pedido ao hub');
    assert.deepEqual(abertos().slice(abrirAgora).map((b) => b.id), ['loja']);

    // A card: it goes, its notice is read, the app is asked for; one with a
    // request opens the viewer with it, whatever else it names.
    const r = await mandar({ id: 'c1', titulo: 'Cartão', texto: 'abre notas', abrir: 'notas-2' },
      { id: 'c2', titulo: 'Pedido', texto: 'autorize', nivel: 'autorizar', pedido: 'ped-9', abrir: 'loja' });
    const antes = r.depois.linhas.filter((l) => !l.lida).length;
    await clicarEm(p, '#avisos-hub [data-id="c1"]');
    await clicarEm(p, '#avisos-hub [data-id="c2"]');
    await ate(() => abertos().length === abrirAgora + 3, 15000, 'os pedidos ao hub');
    assert.deepEqual(abertos().slice(abrirAgora + 1).map((b) => [b.id, b.pedido]),
      [['notas-2', undefined], ['visor', 'ped-9']]);
    assert.equal(abertos().at(-1).page, 'Casa');
    let c = await central();
    assert.deepEqual(c.cartoes.filter((k) => k.id === 'c1' || k.id === 'c2'), []);
    assert.deepEqual(c.linhas.filter((l) => l.id === 'c1' || l.id === 'c2').map((l) => l.lida), [true, true]);
    assert.equal(c.badge, antes - 2 === 0 ? null : String(antes - 2));

    // The notification of the notice whose id lost its emoji: its click brings
    // that id back, and the notice opens.
    const n = avisos.recebidas.find((k) => k.titulo === 't'.repeat(119));
    await avisos.comando(`acionar ${n.numero} default`);
    await ate(() => abertos().length === abrirAgora + 4, 15000, 'o pedido ao hub');
    assert.equal(abertos().at(-1).id, 'relogio');
    c = await central();
    assert.equal(c.linhas.find((l) => l.id === 'e'.repeat(119)).lida, true);
  });

  test('at most four cards; each leaves after its time: 12 s, 30 s for pending, 90 s to authorise or update', async () => {
    // When each card came and went, in page time.
    await p.avaliar(`(() => {
      window.__vidas = {};
      const pilha = document.getElementById('avisos-hub');
      new MutationObserver((ms) => {
        const agora = performance.now();
        for (const m of ms) {
          for (const n of m.addedNodes) (__vidas[n.dataset.id] ||= {}).veio = agora;
          for (const n of m.removedNodes) (__vidas[n.dataset.id] ||= {}).foi = agora;
        }
      }).observe(pilha, { childList: true });
      return true;
    })()`);
    const NIVEIS = [['v-primeiro', 'info'], ['v-info', 'info'], ['v-pendente', 'pendente'], ['v-autorizar', 'autorizar'],
      ['v-atualizar', 'atualizar']];
    for (const [id, nivel] of NIVEIS) enviar({ t: 'notificacao', notificacao: { id, titulo: id, texto: nivel, nivel } });
    await p.esperarQue('!!document.querySelector(\'#avisos-hub [data-id="v-atualizar"]\')');
    assert.deepEqual((await central()).cartoes.map((k) => k.id), ['v-info', 'v-pendente', 'v-autorizar', 'v-atualizar']);

    await ate(async () => (await central()).cartoes.length === 0, 120000, 'o fim dos cartoes');
    const vidas = await p.avaliar('window.__vidas');
    const vida = (id) => vidas[id].foi - vidas[id].veio;
    // Pushed out by the fifth at once.
    assert.ok(vida('v-primeiro') < 2000, JSON.stringify(vidas));
    for (const [id, ms] of [['v-info', 12000], ['v-pendente', 30000], ['v-autorizar', 90000], ['v-atualizar', 90000]]) {
      assert.ok(vida(id) >= ms - 50 && vida(id) < ms + 8000, `${id}: ${vida(id)} ms`);
    }
  });

  test('the 50 most recent by time: the 51st drops the oldest, an older one is shown but not kept', async () => {
    const BASE = DEPOIS + 3600000;
    // Received in an order other than their times: the first is the newest.
    const ordem = Array.from({ length: 50 }, (_, k) => 50 - ((k * 7) % 50));
    let r = await mandar(...ordem.map((k) => ({ id: 'm' + k, t: BASE + k, titulo: 'M' + k, texto: 'x' })));
    let c = r.depois;
    assert.equal(c.linhas.length, 50);
    assert.deepEqual(c.linhas.map((l) => l.id), Array.from({ length: 50 }, (_, k) => 'm' + (50 - k)));
    assert.deepEqual([c.badge, c.sino, c.resumo], ['50', 'Notificações (50 não lidas)', '50 não lidas · 50 recentes']);
    await avisos.ate(() => r.toasts().length === 50);

    // Older than all fifty: a card and a notification, not a row.
    r = await mandar({ id: 'antigo', t: BASE, titulo: 'Antigo', texto: 'x' });
    assert.deepEqual(r.linhas, []);
    assert.deepEqual(r.cartoes.map((k) => k.id), ['antigo']);
    await avisos.ate(() => r.toasts().length === 1);
    assert.deepEqual(r.depois.linhas, c.linhas);

    // Newer: first in the list; m1, the oldest, goes, though m50 came first.
    r = await mandar({ id: 'recente', t: BASE + 100, titulo: 'Recente', texto: 'x' });
    c = r.depois;
    assert.equal(c.linhas.length, 50);
    assert.deepEqual([c.linhas[0].id, c.linhas[1].id, c.linhas.at(-1).id], ['recente', 'm50', 'm2']);
    assert.equal(c.badge, '50');

    await clicarEm(p, '#btnnotify');
    c = await central();
    assert.deepEqual([c.badge, c.resumo], [null, '0 não lidas · 50 recentes']);
    await clicarEm(p, '#notification-close');
    // A repeated notice never reached the notification server.
    assert.ok(!avisos.recebidas.some((n) => n.titulo === 'Outro título'));
  });
});
