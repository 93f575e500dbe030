// The local hub (servidor/worker/hub.js) run as a child process on a free
// port with a throwaway data folder: what the panel sends to each path and
// what it reads back, the event stream, pairing with a second hub, the
// files the hub keeps, and how it stands up to clients that abuse it.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { empurrarRecusados, enviarCorpo, iniciosRecusados, recusadas } from './recusas.mjs';
import {
  be, png, jpeg, webp, webpX, gifComQuadro, pngComQuadro, dataUrlDe, IMG, raiz, segredos, modo,
  iniciarHub, pedir, ouvir, esperarQue, conectarLento, contarNoLog, parearAparelho, semSegredosNoLog, semVersao,
} from './comum.mjs';

describe('token and access', () => {
  it('writes the token file once, 0600 in a 0700 folder, and keeps it across restarts', async () => {
    const pasta = path.join(raiz, 'token', 'hub-data');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o755 }); // as a careless creator would leave it
    fs.chmodSync(pasta, 0o755);
    const a = await iniciarHub(pasta);
    await a.parar();
    assert.match(a.token, /^[0-9a-f]{64}$/);
    assert.equal(modo(path.join(pasta, 'token')), 0o600);
    assert.equal(modo(pasta), 0o700);
    const b = await iniciarHub(pasta);
    assert.equal(b.token, a.token);
    assert.equal((await pedir(b, '/layout')).status, 200);
    await b.parar();
  });

  describe('refusals', () => {
    let hub;
    before(async () => { hub = await iniciarHub(path.join(raiz, 'acesso')); });
    after(() => hub.parar());

    const casos = [
      ['no token', {}],
      ['an empty token', { token: '' }],
      ['a wrong token of the same length', { token: 'f'.repeat(64) }],
      ['a prefix of the token', { token: 'PREFIXO' }],
      ['a wrong cookie', { token: null, cabecalhos: { cookie: 'lumeride_token=errado' } }],
    ];
    for (const [nome, op] of casos) {
      it(`answers 401 to ${nome} on every kind of path`, async () => {
        const o = { ...op, token: op.token === 'PREFIXO' ? hub.token.slice(0, 10) : op.token ?? null };
        for (const [metodo, caminho, corpo] of [['GET', '/layout'], ['POST', '/delta', { dev: 'local' }],
          ['GET', '/events'], ['GET', '/photo/x'], ['POST', '/pair-code', {}]]) {
          const r = await pedir(hub, caminho, { ...o, metodo, corpo });
          assert.equal(r.status, 401, `${metodo} ${caminho}`);
          assert.deepEqual(r.data, { err: 'nao autorizado' });
        }
      });
    }

    it('accepts the hub cookie of hub pages, but not for writes from another origin', async () => {
      const cookie = { cookie: `outro=1; lumeride_token=${hub.token}` };
      const porCookie = { token: null, cabecalhos: cookie };
      assert.equal((await pedir(hub, '/layout', porCookie)).status, 200);
      const pagina = await pedir(hub, '/parear', porCookie);
      assert.equal(pagina.status, 200);
      assert.match(pagina.tipo, /^text\/html/);
      assert.match(pagina.bytes.toString(), /Parear dispositivo/);
      // Its own script runs under its nonce, not under the no-script policy of stored data.
      const nonce = /script-src 'nonce-([^']+)'/.exec(pagina.cabecalhos['content-security-policy'])?.[1];
      assert.ok(nonce && pagina.bytes.toString().includes(`<script nonce="${nonce}">`), pagina.cabecalhos['content-security-policy']);
      const meu = { token: null, cabecalhos: { ...cookie, origin: `http://127.0.0.1:${hub.porta}` }, metodo: 'POST', corpo: {} };
      assert.equal((await pedir(hub, '/pair-code', meu)).status, 200);
      const alheio = { ...meu, cabecalhos: { ...cookie, origin: 'http://mau.exemplo' } };
      assert.equal((await pedir(hub, '/pair-code', alheio)).status, 403);
    });
  });
});

describe('paths as the panel uses them', () => {
  let hub;
  let sse;
  before(async () => {
    hub = await iniciarHub(path.join(raiz, 'caminhos'));
    sse = await ouvir(hub);
  });
  after(async () => { sse.fechar(); await hub.parar(); });

  // Reports that the hub answers with data.ok and passes to every device as an event.
  const repasses = [
    ['/delta', { dev: 'local', page: 'P1', idx: 0, wid: 'w-1', x: 10, y: 20, w: 300, h: 200 }, 'layout'],
    ['/cursor', { dev: 'local', page: 'P1', x: 5, y: 6 }, 'cur'],
    ['/win-op', { dev: 'local', page: 'P1', wid: 'w-1', op: 'closetab', i: 1 }, 'win-op'],
    ['/note', { dev: 'local', page: 'P1', wid: 'w-n', text: 'oi', color: '#ffe66d', ink: [{ c: '#222222', w: 3, p: [1, 2] }] }, 'note'],
    ['/note-del', { dev: 'local', page: 'P1', wid: 'w-n' }, 'note-del'],
    ['/voice-res', { dev: 'celular', text: 'pronto' }, 'voice-res'],
  ];
  for (const [caminho, corpo, tipo] of repasses) {
    it(`POST ${caminho} answers ok and broadcasts "${tipo}" with the sender's fields`, async () => {
      const r = await pedir(hub, caminho, { metodo: 'POST', corpo });
      assert.equal(r.status, 200);
      assert.equal(r.data.ok, true);
      const ev = await sse.esperar((e) => e.t === tipo && JSON.stringify(e).includes(JSON.stringify(corpo).slice(1, -1)));
      // The owner's token is a panel's: its moves and pointers say so.
      assert.deepEqual(ev, { ...corpo, t: tipo, de: 'local', ...(tipo === 'layout' || tipo === 'cur' ? { painel: true } : {}) });
    });
  }

  it('what a device does on its own screen: each valid report is broadcast once as sent, refused ones never', async () => {
    const janela = { id: 'w-c1', t: 'Docs', u: 'https://docs.exemplo/', x: 1, y: 2, w: 300, h: 200, s: 'comum' };
    // path, a valid body, what its event adds to the body, bodies answered 400
    const casos = [
      ['/focus', { dev: 'celular', page: 'P1', wid: 'w-1' }, { t: 'focus' },
        [{ dev: 'celular', wid: 'w-1' }, { page: 'P1', wid: 7 }]],
      ['/focus', { dev: 'celular', page: '' }, { t: 'focus' }, []],
      ['/viewport', { dev: 'celular', op: 'criar', novo: 'P3' }, { t: 'viewport' },
        [{ op: 'criar' }, { op: 'sumir', nome: 'P1' }, { nome: 'P1', novo: 'P2' }]],
      ['/viewport', { dev: 'celular', op: 'criar', novo: 'P5' }, { t: 'viewport' }, []],
      ['/viewport', { dev: 'celular', op: 'renomear', nome: 'P3', novo: 'Trabalho' }, { t: 'viewport' },
        [{ op: 'renomear', nome: 'P3' }, { op: 'renomear', novo: 'P4' }]],
      ['/viewport', { dev: 'celular', op: 'mover', nome: 'Trabalho', para: 0 }, { t: 'viewport' },
        [{ op: 'mover', nome: 'Trabalho', para: '0' }, { op: 'mover', nome: 'Trabalho' }]],
      ['/viewport', { dev: 'celular', op: 'apagar', nome: 'Trabalho' }, { t: 'viewport' }, [{ op: 'apagar', nome: '' }]],
      ['/app-open', { dev: 'celular', page: 'P1', app: 'docs', i: 2, url: 'https://docs.exemplo/' }, { t: 'app-open' },
        [{ i: 2, page: 'P1' }, { app: 'docs', i: 1.5 }, { app: 'docs', url: 7 }, { app: 'docs', page: ['P1'] }]],
      ['/app-open', { dev: 'celular', app: 'navegador' }, { t: 'app-open' }, []],
      ['/note-add', { dev: 'celular', page: 'P1', wid: 'w-n2', x: 30, y: 40 }, { t: 'note-add' },
        [{ page: 'P1', x: 1, y: 1 }, { page: 'P1', wid: 'w-n3', x: '30' }, { wid: 'w-n3' }]],
      ['/note-add', { dev: 'celular', page: 'P1', wid: 'w-n3' }, { t: 'note-add', x: 0, y: 0 }, []],
      ['/live', { dev: 'celular', page: 'P1', on: true }, { t: 'live-on' }, [{ on: true }, { page: 3, on: true }]],
      ['/live', { dev: 'celular', page: 'P1', on: false }, { t: 'live-off' }, []],
      ['/win-add', { dev: 'celular', page: 'P1', window: janela }, { t: 'win-add', id: 'w-c1' },
        [{ page: 'P1' }, { page: 'P1', window: 'w-c1' }, { page: 'P1', window: [janela] },
          { page: 'P1', window: { ...janela, id: '' } }, { window: janela }]],
    ];
    const s = await ouvir(hub); // only this test's events
    try {
      for (const [i, [caminho, corpo, extra, invalidos]] of casos.entries()) {
        const antes = s.eventos.length;
        const recusas = [[corpo, null, 401], ...invalidos.map((c) => [c, undefined, 400])];
        for (const [c, token, status] of recusas) {
          const r = await pedir(hub, caminho, { metodo: 'POST', corpo: c, token });
          assert.equal(r.status, status, `${caminho} ${JSON.stringify(c)}`);
          assert.equal(typeof r.data.err, 'string');
        }
        const r = await pedir(hub, caminho, { metodo: 'POST', corpo });
        assert.deepEqual([r.status, r.data.ok], [200, true], `${caminho} ${JSON.stringify(corpo)}`);
        // Events keep their order on the stream: once the marker is in, any
        // event a refused request made would be in before it.
        await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'marca', x: i } });
        await s.esperar((e) => e.t === 'cur' && e.dev === 'marca' && e.x === i);
        assert.deepEqual(s.eventos.slice(antes), [{ ...corpo, ...extra, de: 'local' }, { dev: 'marca', x: i, t: 'cur', de: 'local', painel: true }], caminho);
      }
    } finally {
      s.fechar();
    }
  });

  it('every relayed event says in `de` which token caused it, and of a move or a pointer whether it is a panel\'s, whatever the body ' +
    'wrote; GET / tells a token that name', async () => {
    const tablet = await parearAparelho(hub, 'tablet-de');
    const painel = await parearAparelho(hub, 'painel-de', undefined, 'painel-linux');
    const janela = { id: 'w-de', t: 'Docs', u: 'https://docs.exemplo/', x: 1, y: 2, w: 300, h: 200, s: 'comum' };
    // Each body writes a `de` and a `dev` of its own and the panels' `origem`:
    // path, body, the event it makes before the hub's `de`.
    const casos = [
      ['/cursor', { page: 'P1', x: 5, y: 6 }, (c) => ({ ...c, t: 'cur' })],
      ['/delta', { page: 'P1', idx: 0, wid: 'w-1', x: 10, y: 20, w: 300, h: 200 }, (c) => ({ ...c, t: 'layout' })],
      ['/note', { page: 'P1', wid: 'w-n', text: 'oi' }, (c) => ({ ...c, t: 'note' })],
      ['/win-op', { page: 'P1', wid: 'w-1', op: 'closetab', i: 1 }, (c) => ({ ...c, t: 'win-op' })],
      ['/note-add', { page: 'P1', wid: 'w-n9', x: 1, y: 2 }, (c) => ({ ...c, t: 'note-add' })],
      ['/viewport', { op: 'criar', novo: 'P9' }, (c) => ({ ...c, t: 'viewport' })],
      ['/win-add', { page: 'P1', window: janela },
        (c) => ({ t: 'win-add', id: 'w-de', page: 'P1', dev: c.dev, origem: c.origem, window: janela })],
    ];
    const s = await ouvir(hub);
    try {
      for (const [token, eu] of [[undefined, 'local'], [tablet.token, tablet.id], [painel.token, painel.id]]) {
        assert.deepEqual((await pedir(hub, '/', { token })).data, { ok: true, nome: 'lumeride-hub', eu });
        for (const [caminho, base, evento] of casos) {
          // A viewport's name once per token: the hub refuses a name it holds.
          const corpo = { ...base, ...(base.novo ? { novo: `${base.novo}-${eu}` } : {}), de: 'forjado', painel: true, dev: 'outro', origem: `${caminho}:${eu}` };
          const r = await pedir(hub, caminho, { metodo: 'POST', corpo, token });
          assert.equal(r.status, 200, `${caminho} ${eu}`);
          const ev = await s.esperar((e) => e.origem === corpo.origem);
          // What the body wrote of it is never passed on.
          const { painel: _escrito, ...semPainel } = evento(corpo);
          const ehPainel = eu === 'local' || eu === painel.id;
          const esperado = { ...semPainel, de: eu, ...(['/delta', '/cursor'].includes(caminho) && ehPainel ? { painel: true } : {}) };
          assert.deepEqual(ev, esperado, `${caminho} ${eu}`);
        }
      }
    } finally {
      s.fechar();
    }
  });

  it('POST /voice broadcasts "voice" with the identity of the token that sent it', async () => {
    await pedir(hub, '/voice', { metodo: 'POST', corpo: { dev: 'relogio', text: 'abrir exemplo.com', page: 'P1' } });
    const ev = await sse.esperar((e) => e.t === 'voice');
    assert.deepEqual(ev, { dev: 'relogio', text: 'abrir exemplo.com', page: 'P1', t: 'voice', de: 'local', deNome: 'local' });
  });

  it('GET /layout is empty at first; POST /layout stores it, each record with its stamp; an older save loses nothing of it', async () => {
    const hub = await iniciarHub(path.join(raiz, 'layout-vazio'));
    assert.deepEqual(semVersao((await pedir(hub, '/layout')).data), { pages: [], active: 0, t: 0 });
    const layout = { dev: 'local', pages: [{ name: 'P1', cam: { x: 0, y: 0 }, windows: [{ id: 'w-1', x: 1, y: 2, w: 3, h: 4, t: '', u: '', s: 'comum' }] }], active: 0, tools: [], apps: { cols: 6 }, viewport: {}, t: 2000 };
    const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: layout });
    assert.deepEqual([r.status, r.data.ok, r.data.preserved], [200, true, undefined]);
    const velho = await pedir(hub, '/layout', { metodo: 'POST', corpo: { ...layout, apps: {}, pages: [], t: 1000 } });
    assert.equal(velho.status, 200);
    const lido = semVersao((await pedir(hub, '/layout')).data);
    const guardado = structuredClone(layout);
    guardado.pages[0].windows[0].m = 2000;
    assert.deepEqual(lido, guardado);
    await hub.parar();
  });

  it('POST /frame then GET /frames/<viewport>?dev=local gives window id -> data URL', async () => {
    const quadro = (wid, page, img = IMG) => pedir(hub, '/frame', { metodo: 'POST', corpo: { dev: 'local', page, idx: 0, wid, url: 'https://exemplo.com/', img } });
    assert.equal((await quadro('w-1', 'Minha página')).data.ok, true);
    await quadro('w-2', 'Minha página', IMG + 'AA');
    await quadro('w-1', 'P2');
    const r = await pedir(hub, '/frames/' + encodeURIComponent('Minha página') + '?dev=local');
    assert.deepEqual(r.data, { 'w-1': IMG, 'w-2': IMG + 'AA' });
    assert.deepEqual((await pedir(hub, '/frames/vazio?dev=local')).data, {});
    // closing a window drops its screenshot
    await pedir(hub, '/win-op', { metodo: 'POST', corpo: { dev: 'local', page: 'Minha página', wid: 'w-2', op: 'close' } });
    assert.deepEqual(Object.keys((await pedir(hub, '/frames/Minha%20p%C3%A1gina')).data), ['w-1']);
  });

  it('photos: add, list, picture, move, remove, each announced', async () => {
    const add = await pedir(hub, '/photo', { metodo: 'POST', corpo: { page: 'P1', x: 10, y: 20, w: 320, h: 240, img: IMG } });
    assert.equal(add.status, 200);
    const id = add.data.id;
    assert.match(id, /^[a-z0-9]+$/);
    await sse.esperar((e) => e.t === 'photo' && e.id === id);
    const linhas = async () => (await pedir(hub, '/photos')).data.rows.filter((l) => l.id === id);
    const [linha] = await linhas();
    assert.deepEqual([linha.page, linha.x, linha.y, linha.w, linha.h], ['P1', 10, 20, 320, 240]);

    const foto = await pedir(hub, '/photo/' + id);
    assert.equal(foto.status, 200);
    assert.equal(foto.tipo, 'image/jpeg'); // the resource scheme passes only image/* and JSON
    assert.deepEqual(foto.bytes, Buffer.from(IMG.split(',')[1], 'base64'));

    assert.equal((await pedir(hub, '/photo-move', { metodo: 'POST', corpo: { id, x: 70, y: 80 } })).data.ok, true);
    assert.deepEqual((await linhas()).map((l) => [l.x, l.y]), [[70, 80]]);
    assert.equal(sse.eventos.filter((e) => e.t === 'photo' && e.id === id).length >= 1, true);

    assert.equal((await pedir(hub, '/photo-del', { metodo: 'POST', corpo: { id } })).data.ok, true);
    await sse.esperar((e) => e.t === 'photo-del' && e.id === id);
    assert.deepEqual(await linhas(), []);
    assert.equal((await pedir(hub, '/photo/' + id)).status, 404);
  });

  it('catalogue and mosaic: each push raises the version, and /abrir announces the window', async () => {
    // Of its own the hub offers the browser, which asks each device for its address.
    const proprio = (await pedir(hub, '/catalogo')).data;
    assert.deepEqual(proprio, { itens: [{ id: 'navegador', nome: 'Navegador' }], outros: ['navegador'], mosaico: { blocos: [], mudou: 0 } });

    const mosaico = { cols: 6, rows: 3, tema: 'metro', blocos: [{ id: 'painel:notas', col: 0, row: 0, w: 1, h: 1 }] };
    assert.equal((await pedir(hub, '/mosaico', { metodo: 'PUT', corpo: mosaico })).data.mosaico.mudou, 1);
    assert.equal((await pedir(hub, '/mosaico', { metodo: 'PUT', corpo: mosaico })).data.mosaico.mudou, 2);
    assert.deepEqual((await pedir(hub, '/catalogo')).data.mosaico, { ...mosaico, mudou: 2 });

    fs.writeFileSync(path.join(hub.pasta, 'catalogo.json'), JSON.stringify([
      { id: 'docs', nome: 'Documentos', icone: 'D', url: 'https://docs.exemplo/' },
      { id: 'navegador', nome: 'Navegador' }, { id: 'loja', nome: 'Loja' }, { nome: 'sem id' },
    ]));
    const cat = (await pedir(hub, '/catalogo')).data;
    assert.deepEqual(cat.itens.map((i) => i.id), ['docs', 'navegador', 'loja']);
    assert.deepEqual(cat.outros, ['docs', 'navegador']);

    const abrir = (corpo) => pedir(hub, '/abrir', { metodo: 'POST', corpo: { dev: 'local', page: 'P1', x: 100, y: 50, ...corpo } });
    const ok = (await abrir({ id: 'docs' })).data;
    assert.equal(ok.ok, true);
    const ev = await sse.esperar((e) => e.t === 'win-add' && e.id === ok.id);
    assert.equal(ev.page, 'P1');
    assert.deepEqual(ev.window, { id: ok.id, t: 'Documentos', u: 'https://docs.exemplo/', x: 100, y: 50, w: 740, h: 580, s: 'comum' });

    assert.deepEqual((await abrir({ id: 'navegador' })).data, { ok: false, pedirUrl: true });
    const comUrl = (await abrir({ id: 'navegador', url: 'https://a.exemplo/', t: 'A' })).data;
    assert.equal((await sse.esperar((e) => e.id === comUrl.id)).window.u, 'https://a.exemplo/');
    const nada = (await abrir({ id: 'nada' })).data;
    assert.equal(nada.ok, false);
    assert.equal(typeof nada.err, 'string');

    // Without a place (another device's request), each window takes the next
    // place of the hub's cascade, 30 px apart, and the ninth starts it over;
    // a window with its place leaves the cascade where it was.
    const lugar = async (corpo) => {
      const { id } = (await pedir(hub, '/abrir', { metodo: 'POST', corpo: { dev: 'tel', page: 'P1', id: 'docs', ...corpo } })).data;
      const { x, y } = (await sse.esperar((e) => e.t === 'win-add' && e.id === id)).window;
      return [x, y];
    };
    const lugares = [];
    for (let i = 0; i < 4; i++) lugares.push(await lugar({}));
    lugares.push(await lugar({ x: 7, y: 8 }), await lugar({ x: 500 }), await lugar({ y: null }));
    for (let i = 0; i < 4; i++) lugares.push(await lugar({}));
    assert.deepEqual(lugares, [[40, 40], [70, 70], [100, 100], [130, 130], [7, 8], [500, 160], [190, 190],
      [220, 220], [250, 250], [40, 40], [70, 70]]);
    assert.equal((await pedir(hub, '/abrir', { metodo: 'POST', corpo: { id: 'docs', x: 'a' } })).status, 400);
  });

  it('PUT /cena stores the scene', async () => {
    const cena = { modo: 'plano', viewport: 'P1', tela: null, camera: { x: 1, y: 2, zoom: 1 }, janelas: [] };
    assert.equal((await pedir(hub, '/cena', { metodo: 'PUT', corpo: cena })).data.ok, true);
    assert.deepEqual((await pedir(hub, '/cena')).data, { cena });
  });

  it('notices: a posted one is announced and listed newest first, at most 50', async () => {
    for (let i = 0; i < 52; i++) {
      await pedir(hub, '/notificacoes', { metodo: 'POST', corpo: { titulo: `aviso ${i}`, texto: 't', nivel: 'pronto', abrir: 'docs' } });
    }
    const ev = await sse.esperar((e) => e.t === 'notificacao' && e.notificacao.titulo === 'aviso 51');
    assert.equal(typeof ev.notificacao.id, 'string');
    assert.equal(ev.notificacao.abrir, 'docs');
    const r = await pedir(hub, '/notificacoes');
    assert.equal(r.status, 200);
    assert.equal(r.data.rows.length, 50);
    assert.equal(r.data.rows[0].titulo, 'aviso 51');
    for (let i = 1; i < r.data.rows.length; i++) assert.ok(r.data.rows[i - 1].t >= r.data.rows[i].t);
  });

  it('commands: /cmd gives a cid, the agent is told on the stream, /result/<cid> gives its out', async () => {
    const cmd = { type: 'webact', do: 'inspect' };
    const { cid } = (await pedir(hub, '/cmd', { metodo: 'POST', corpo: { id: 'notebook', cmd } })).data;
    assert.equal(typeof cid, 'string');
    assert.deepEqual(await sse.esperar((e) => e.t === 'cmd' && e.cid === cid), { t: 'cmd', id: 'notebook', cid, cmd, de: 'local' });
    assert.equal((await pedir(hub, '/result/' + cid)).data.out, undefined);
    assert.equal((await pedir(hub, '/result/' + cid, { metodo: 'POST', corpo: { out: '{"out":"feito"}' } })).data.ok, true);
    assert.equal((await pedir(hub, '/result/' + cid)).data.out, '{"out":"feito"}');
    assert.equal((await pedir(hub, '/result/desconhecido')).status, 404);
  });

  it('GET /fleet lists the owner as a live device', async () => {
    const r = (await pedir(hub, '/fleet')).data;
    const local = r.rows.find((l) => l.id === 'local');
    assert.equal(local.stale, false);
  });
});

describe('bad input', () => {
  let hub;
  before(async () => { hub = await iniciarHub(path.join(raiz, 'ruim')); });
  after(() => hub.parar());

  const grande = 'x'.repeat(2 * 1024 * 1024);
  const casos = [
    ['JSON that does not parse', 'POST', '/delta', '{"dev":', 400],
    ['a JSON array', 'POST', '/delta', '[1,2]', 400],
    ['a JSON text', 'POST', '/layout', '"oi"', 400],
    ['a layout without pages', 'POST', '/layout', { t: 5 }, 400],
    ['a window operation without wid', 'POST', '/win-op', { op: 'close' }, 400],
    ['a photo that is no data URL', 'POST', '/photo', { page: 'P1', img: 'http://x/y.jpg' }, 400],
    ['a photo move of an unknown id', 'POST', '/photo-move', { id: 'nao', x: 1, y: 1 }, 404],
    ['a mosaic whose blocos is not a list', 'PUT', '/mosaico', { blocos: 3 }, 400],
    ['a body above the limit', 'POST', '/delta', JSON.stringify({ a: grande }), 413],
    ['a viewport name with broken percent-encoding', 'GET', '/frames/%E0%A4%A', undefined, 400],
    ['a picture id that walks out of its folder', 'GET', '/photo/..%2Ftoken', undefined, 404],
    ['an unknown path', 'GET', '/nada', undefined, 404],
    ['a path of two slashes', 'GET', '//layout', undefined, 404],
    ['a known path with another method', 'DELETE', '/layout', undefined, 405],
  ];
  for (const [nome, metodo, caminho, corpo, status] of casos) {
    it(`${nome}: ${status} with an err text, and the hub keeps answering`, async () => {
      const r = await pedir(hub, caminho, { metodo, corpo });
      assert.equal(r.status, status);
      assert.equal(typeof r.data.err, 'string');
      assert.equal((await pedir(hub, '/')).status, 200);
    });
  }

  // The body goes out in pieces, each after the last was handed to the
  // socket, so the hub has the headers long before the body ends: a hub that
  // answered and closed at once would break this client's writes. The client
  // must both send its whole body and read the answer.
  for (const [nome, cabecalhos] of [
    ['with its length declared', { 'content-length': 2 * 1024 * 1024 }],
    ['in chunks of unknown total', {}],
  ]) {
    it(`an over-limit body sent slowly ${nome}: the client reads the 413`, async () => {
      const r = await new Promise((resolver, rejeitar) => {
        const req = http.request({ host: '127.0.0.1', port: hub.porta, path: '/delta', method: 'POST',
          headers: { 'x-lumeride-token': hub.token, 'content-type': 'application/json', ...cabecalhos } });
        let resposta = null;
        let enviado = false;
        const talvezFim = () => { if (resposta && enviado) resolver(resposta); };
        req.on('error', rejeitar);
        req.on('response', (res) => {
          const partes = [];
          res.on('data', (p) => partes.push(p));
          res.on('end', () => {
            resposta = { status: res.statusCode, data: JSON.parse(Buffer.concat(partes)) };
            talvezFim();
          });
        });
        const pedaco = Buffer.alloc(64 * 1024, 'x');
        let enviados = 0;
        const proximo = (e) => {
          if (e) return;
          if (enviados === 32) { req.end(() => { enviado = true; talvezFim(); }); return; }
          enviados++;
          req.write(pedaco, proximo);
        };
        proximo();
      });
      assert.equal(r.status, 413);
      assert.equal(r.data.err, 'corpo grande demais');
      assert.equal((await pedir(hub, '/')).status, 200);
    });
  }

  it('a body cut off mid-request leaves the hub answering', async () => {
    await new Promise((resolver) => {
      const req = http.request({ host: '127.0.0.1', port: hub.porta, path: '/layout', method: 'POST',
        headers: { 'x-lumeride-token': hub.token, 'content-length': 1000 } });
      req.on('error', () => resolver());
      req.write('{"pages":[', () => { req.destroy(); resolver(); });
    });
    assert.deepEqual(semVersao((await pedir(hub, '/layout')).data), { pages: [], active: 0, t: 0 });
  });

  // n levels: an object, n - 2 arrays and an innermost object, beside a text
  // full of brackets and quotes, which are no levels.
  const aninhado = (n) => `{"s":"\\"[[{\\\\","a":${'['.repeat(n - 2)}{}${']'.repeat(n - 2)}}`;
  const rotasJson = [
    ['POST', '/layout'], ['POST', '/delta'], ['POST', '/cursor'], ['POST', '/frame'], ['POST', '/win-op'],
    ['POST', '/note'], ['POST', '/note-del'], ['POST', '/photo'], ['POST', '/photo-move'], ['POST', '/photo-del'],
    ['PUT', '/mosaico'], ['POST', '/abrir'], ['PUT', '/cena'], ['POST', '/notificacoes'], ['POST', '/cmd'],
    ['POST', '/result/c-qualquer'], ['POST', '/voice'], ['POST', '/voice-res'], ['POST', '/pair-code'],
    ['POST', '/pair'], ['POST', '/revogar'],
  ];

  it('a body nested 10,000 levels deep: 400 with an err text on every JSON path, and GET /cena keeps answering', async () => {
    const cena = { modo: 'plano', janelas: [] };
    assert.equal((await pedir(hub, '/cena', { metodo: 'PUT', corpo: cena })).status, 200);
    for (const [metodo, caminho] of rotasJson) {
      const r = await pedir(hub, caminho, { metodo, corpo: aninhado(10000), token: caminho === '/pair' ? null : undefined });
      assert.equal(r.status, 400, `${metodo} ${caminho}`);
      assert.equal(typeof r.data.err, 'string');
      assert.deepEqual((await pedir(hub, '/cena')).data, { cena }, `GET /cena after ${metodo} ${caminho}`);
    }
  });

  it('a body of 128 levels is taken, one of 129 refused', async () => {
    assert.equal((await pedir(hub, '/cena', { metodo: 'PUT', corpo: aninhado(128) })).status, 200);
    assert.equal((await pedir(hub, '/cena', { metodo: 'PUT', corpo: aninhado(129) })).status, 400);
    assert.deepEqual((await pedir(hub, '/cena')).data, { cena: JSON.parse(aninhado(128)) });
  });
});

describe('event stream', () => {
  it('sends keep-alive comments and delivers each broadcast to every client', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream'), { LUMERIDE_HUB_PING_MS: '100' });
    const [a, b] = [await ouvir(hub), await ouvir(hub)];
    assert.equal(a.status, 200);
    assert.match(a.tipo, /^text\/event-stream/);
    while (a.comentarios < 3) await new Promise((r) => setTimeout(r, 10));
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', page: 'P1', x: 1, y: 2 } });
    for (const s of [a, b]) assert.deepEqual(await s.esperar((e) => e.t === 'cur'), { dev: 'tablet', page: 'P1', x: 1, y: 2, t: 'cur', de: 'local', painel: true });
    a.fechar();
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', page: 'P1', x: 3, y: 4 } });
    await b.esperar((e) => e.x === 3); // a closed client does not disturb the others
    b.fechar();
    await hub.parar();
  });

  it('gives each event an id; a client back with Last-Event-ID gets what it missed, a new one only what follows', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream-ids'));
    const cursor = (x) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', page: 'P1', x, y: 0 } });
    const a = await ouvir(hub);
    for (const x of [1, 2, 3]) await cursor(x);
    await a.esperar((e) => e.x === 3);
    assert.equal(new Set(a.ids).size, 3);
    a.fechar();
    await cursor(4);
    const volta = await ouvir(hub, hub.token, a.ids[0]);
    const novo = await ouvir(hub);
    await cursor(5);
    await volta.esperar((e) => e.x === 5);
    await novo.esperar((e) => e.x === 5);
    assert.deepEqual(volta.eventos.map((e) => e.x), [2, 3, 4, 5]);
    assert.deepEqual(novo.eventos.map((e) => e.x), [5]);
    // An id this run of the hub never gave (a run before a restart): told
    // to read the hub's state again, then everything this run holds.
    for (const ultimo of ['outra-3', 'lixo', `${a.ids[0].split('-')[0]}-999`]) {
      const c = await ouvir(hub, hub.token, ultimo);
      await c.esperar((e) => e.x === 5);
      assert.deepEqual(c.eventos.map((e) => e.x ?? e.t), ['resync', 1, 2, 3, 4, 5], ultimo);
      c.fechar();
    }
    for (const s of [volta, novo]) s.fechar();
    await hub.parar();
  });

  it('a client that reads slowly gets every event the backlog holds; past the backlog\'s bounds the device holding ' +
    'most of it loses its oldest events, a reader still inside one of them is cut, and a client that missed one ' +
    'is told to read the state again', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream-atraso'), { LUMERIDE_HUB_RELAY_RATE: '1000', LUMERIDE_HUB_RELAY_BURST: '1000' });
    const { code } = (await pedir(hub, '/pair-code', { metodo: 'POST', corpo: {} })).data;
    segredos.add(code);
    const tablet = (await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'tablet' }, token: null })).data.token;
    segredos.add(tablet);
    const nota = (text, token) => pedir(hub, '/note', { metodo: 'POST', corpo: { dev: 'x', wid: 'n-1', text }, token })
      .then((r) => assert.equal(r.status, 200));
    const GRANDE = 'g'.repeat(7.9e6); // four of them fit in the backlog's 32 MiB, five do not
    const rotulo = (e) => e.t === 'note' ? e.text.slice(0, 2) : e.t;

    const antes = await ouvir(hub);
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'local', x: 0 } });
    await antes.esperar((e) => e.t === 'cur');
    antes.fechar();
    const [lento, parado] = [await ouvir(hub), await ouvir(hub)];
    for (const s of [lento, parado]) s.res.pause();
    await nota('ta', tablet);
    for (let i = 0; i < 4; i++) await nota(`G${i}` + GRANDE);
    await nota('tb', tablet);
    lento.res.resume();
    await lento.esperar((e) => e.text === 'tb', 30000);
    assert.deepEqual(lento.eventos.map(rotulo), ['ta', 'G0', 'G1', 'G2', 'G3', 'tb']);

    // The fifth pushes the first out: the reader still inside it is cut,
    // the one that read it goes on.
    await nota('G4' + GRANDE);
    parado.res.resume();
    await esperarQue(() => parado.fechada, 20000, 'the reader inside the lost event is cut');
    assert.equal(parado.eventos.some((e) => e.t === 'note' && e.text.startsWith('G')), false);
    await lento.esperar((e) => e.t === 'note' && e.text.startsWith('G4'), 30000);
    assert.equal(lento.fechada, false);

    // Back from before the tablet's first note: that one is still held, the
    // first large one is not.
    const ultimo = (s) => s.esperar((e) => e.t === 'note' && e.text.startsWith('G4'), 30000);
    const volta = await ouvir(hub, hub.token, antes.ids[0]);
    await ultimo(volta);
    assert.deepEqual(volta.eventos.map(rotulo), ['ta', 'resync', 'G1', 'G2', 'G3', 'tb', 'G4']);
    // Told once: coming back after the notice resumes where it left off.
    const depois = await ouvir(hub, hub.token, volta.ids[1]);
    await ultimo(depois);
    assert.deepEqual(depois.eventos.map(rotulo), ['G1', 'G2', 'G3', 'tb', 'G4']);
    for (const s of [lento, volta, depois]) s.fechar();
    await hub.parar();
  });

  it('a reader behind while many scattered events are lost is told once for that run, then gets every event still held, ' +
    'in order; once it has caught up, a new loss tells it once again', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream-um-aviso'), { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const grande = await parearAparelho(hub, 'grande');
    const pequeno = await parearAparelho(hub, 'pequeno');
    const numero = (id) => Number(id.split('-').pop());
    const todos = await ouvir(hub); // reads as events come: what every number was
    const lento = await ouvir(hub);
    // Notes of 62 kB, each written to a connection whole: enough of them to
    // fill the paused reader's connection, whose buffers the system may grow
    // up to its largest receive and send buffers, and a few MB more.
    const [recebe, envia] = ['tcp_rmem', 'tcp_wmem'].map((f) => Number(fs.readFileSync(`/proc/sys/net/ipv4/${f}`, 'utf8').trim().split(/\s+/)[2]));
    const nota = JSON.stringify({ dev: 'grande', wid: 'n-1', text: 'g'.repeat(62000) });
    const notas = Math.ceil((recebe + envia + 4 * 1024 * 1024) / 62000);
    const cursor = (token, x) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'x', x }, token })
      .then((r) => assert.equal(r.status, 200));

    for (const rodada of [1, 2]) {
      const desde = lento.eventos.length;
      const antes = desde ? numero(lento.ids.at(-1)) : 0;
      lento.res.pause();
      // The large device's notes fill the paused reader's connection (its
      // buffers, grown by the reading before, included) and leave it between
      // two of them; then 5,000 of its reports with 500 of the small
      // device's among them pass the backlog's 4,096 events, and the large
      // device loses its oldest, the notes the reader has not had among them.
      for (let i = 0; i < notas; i += 20) {
        const envios = Array.from({ length: Math.min(20, notas - i) }, () => pedir(hub, '/note', { metodo: 'POST', corpo: nota, token: grande.token }));
        for (const r of await Promise.all(envios)) assert.equal(r.status, 200);
      }
      for (let i = 0; i < 5500; i += 55) {
        await Promise.all(Array.from({ length: 55 }, (_, k) => cursor(k % 11 ? grande.token : pequeno.token, i + k)));
      }
      await cursor(pequeno.token, `fim-${rodada}`);
      const fim = todos.ids[todos.eventos.indexOf(await todos.esperar((e) => e.x === `fim-${rodada}`, 30000))];
      lento.res.resume();
      await esperarQue(() => lento.ids.at(-1) === fim, 30000, `the slow reader reaches the end of round ${rodada}`);

      assert.equal(todos.eventos.filter((e) => e.t === 'resync').length, 0, 'the reader that kept up lost nothing');
      // Held: all of the small device's events and the large one's newest.
      const de = (id) => todos.eventos.flatMap((e, i) => (e.de === id ? [numero(todos.ids[i])] : []));
      const doPequeno = de(pequeno.id);
      const guardados = [...doPequeno, ...de(grande.id).slice(-(4096 - doPequeno.length))].sort((a, b) => a - b);
      // What the slow reader got: events in a row up to where it stopped,
      // one notice (with the number of the last event lost before the next
      // it gets), then every held event after it.
      const recebidos = lento.eventos.slice(desde).map((e, i) => (e.t === 'resync' ? 'resync' : numero(lento.ids[desde + i])));
      let parou = antes;
      while (recebidos[parou - antes] === parou + 1) parou++;
      const depois = guardados.filter((n) => n > parou);
      const emSeguida = Array.from({ length: parou - antes }, (_, i) => antes + 1 + i);
      assert.deepEqual(recebidos, [...emSeguida, 'resync', ...depois], `round ${rodada}`);
      assert.equal(numero(lento.ids[desde + emSeguida.length]), depois[0] - 1, `round ${rodada}: the notice's id`);
      const lacunas = depois.filter((n, i) => n - (i ? depois[i - 1] : parou) > 1).length;
      assert.ok(lacunas > 100, `round ${rodada}: only ${lacunas} gaps`);
    }
    for (const s of [todos, lento]) s.fechar();
    await hub.parar();
  });

  it('a hundred streams that read nothing cost the hub a bounded share of its memory, whatever the size of the events; ' +
    'cut once the backlog lets go of the event they are inside, each is told to read the state again when it comes back', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream-memoria'));
    // The hub's largest resident size so far, in MB.
    const pico = () => Number(/^VmHWM:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${hub.pid}/status`, 'utf8'))[1]) / 1024;
    // Five streams each of 20 devices (within the bound of streams per device).
    const leitores = [];
    for (let k = 0; k < 20; k++) leitores.push(await parearAparelho(hub, 'leitor-' + k));
    const parados = [];
    for (const { token } of leitores) {
      for (let i = 0; i < 5; i++) {
        const s = await ouvir(hub, token);
        s.res.pause();
        parados.push(s);
      }
    }
    const todos = await ouvir(hub);
    const nota = async (text) => {
      assert.equal((await pedir(hub, '/note', { metodo: 'POST', corpo: { dev: 'x', wid: 'n-1', text } })).status, 200);
      const ev = await todos.esperar((e) => e.text === text, 30000);
      return todos.ids[todos.eventos.indexOf(ev)];
    };
    const GRANDE = 'g'.repeat(7.9e6);
    const marca = await nota('marca');
    for (let i = 0; i < 4; i++) await nota(`G${i}` + GRANDE);
    assert.ok(pico() < 300, `${pico().toFixed(0)} MB at most after four notes`);

    // A fifth note pushes the first out of the backlog, and with it every
    // reader still inside it; the hub never held it for them.
    await nota('G4' + GRANDE);
    for (const s of parados) s.res.resume();
    await esperarQue(() => parados.every((s) => s.fechada), 30000, 'every stream inside the lost note is cut');
    assert.ok(pico() < 300, `${pico().toFixed(0)} MB at most after five notes`);
    const volta = await ouvir(hub, leitores[0].token, marca);
    await volta.esperar((e) => e.t === 'note' && e.text.startsWith('G4'), 30000);
    assert.deepEqual(volta.eventos.map((e) => (e.t === 'note' ? e.text.slice(0, 2) : e.t)), ['resync', 'G1', 'G2', 'G3', 'G4']);
    for (const s of [todos, volta]) s.fechar();
    await hub.parar();
  });

  it('the devices a device paired share its part of the backlog: spreading a flood over them pushes out none of another\'s', async () => {
    const hub = await iniciarHub(path.join(raiz, 'stream-grupo'), { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const tablet = await parearAparelho(hub, 'tablet');
    const telefone = await parearAparelho(hub, 'telefone');
    const grupo = [telefone.token];
    for (let k = 0; k < 4; k++) grupo.push((await parearAparelho(hub, 'do-telefone-' + k, telefone.token)).token);
    const cursor = (dev, x, token) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev, x }, token })
      .then((r) => assert.equal(r.status, 200));
    const antes = await ouvir(hub);
    await cursor('inicio', 0);
    await antes.esperar((e) => e.dev === 'inicio');
    antes.fechar();
    // 1,000 of the tablet's, then 3,200 spread over the phone's five tokens:
    // more than the backlog's 4,096 events, and more than any one token's.
    for (let i = 0; i < 1000; i += 50) await Promise.all(Array.from({ length: 50 }, (_, k) => cursor('tablet', i + k, tablet.token)));
    for (let i = 0; i < 3200; i += 50) await Promise.all(Array.from({ length: 50 }, (_, k) => cursor('telefone', i + k, grupo[k % 5])));
    const volta = await ouvir(hub, hub.token, antes.ids[0]);
    await volta.esperar((e) => e.dev === 'telefone' && volta.eventos.filter((v) => v.dev === 'telefone').length >= 3095, 30000);
    assert.equal(volta.eventos.filter((e) => e.dev === 'tablet').length, 1000);
    volta.fechar();
    await hub.parar();
  });
});

describe('clients that hold connections', () => {
  it('serves requests with the token while other processes hold all the connections they can open', async () => {
    // Under a small open-file limit, a flood of half-sent headers is many
    // times what the hub can hold; none is cut for time during the test.
    const hub = await iniciarHub(path.join(raiz, 'inundacao'), { LUMERIDE_HUB_HEADER_MS: '600000' }, { descritores: 256 });
    const inundacao = Array.from({ length: 1000 }, () => conectarLento(hub, 'GET /layout HTTP/1.1\r\nHost: x\r\n'));
    await Promise.all(inundacao.map((s) => s.pronta));
    const sse = await ouvir(hub);
    assert.equal(sse.status, 200);
    const respostas = await Promise.all(Array.from({ length: 20 }, (_, i) => (i % 2
      ? pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [{ name: `P${i}` }], t: i } })
      : pedir(hub, '/layout'))));
    assert.deepEqual(respostas.map((r) => r.status), Array(20).fill(200));
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', x: 1 } });
    await sse.esperar((e) => e.t === 'cur');
    assert.ok(inundacao.some((s) => !s.fechada), 'the flood still holds connections');
    sse.fechar();
    for (const s of inundacao) s.destroy();
    await hub.parar();
  });

  // A write with `token` whose body stops one byte short (the hub waits for
  // it); resolves once the hub has taken its headers (its "100 Continue"),
  // or has closed it. terminarEscrita sends the last byte and waits for the
  // hub's 200.
  const escritaPresa = async (hub, token) => {
    const corpo = JSON.stringify({ dev: 'x', x: 1 });
    const s = conectarLento(hub, `POST /cursor HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${token}\r\n` +
      `content-type: application/json\r\ncontent-length: ${corpo.length}\r\nexpect: 100-continue\r\n\r\n`);
    await new Promise((resolver) => {
      const ver = () => {
        if (s.recebido.startsWith('HTTP/1.1 100 Continue\r\n\r\n')) s.write(corpo.slice(0, -1));
        else if (!s.fechada) return;
        s.off('data', ver);
        resolver();
      };
      s.on('data', ver);
      s.once('close', ver);
    });
    s.terminar = () => s.write(corpo.slice(-1));
    return s;
  };
  const terminarEscrita = async (s) => {
    s.terminar();
    await esperarQue(() => s.recebido.includes('HTTP/1.1 200 '), 10000, 'the held write answered');
  };

  // What a device opens 200 of with its token, how many of them it may
  // hold, and how one it holds is seen to work.
  const daEnxurrada = [
    ['event streams', 8, (hub, token) => ouvir(hub, token).catch(() => null),
      (s) => s.esperar((e) => e.dev === 'marca')],
    ['writes whose body stops one byte short', 64, escritaPresa, terminarEscrita],
  ];
  for (const [nome, limite, abrir, funciona] of daEnxurrada) {
    it(`a device opening 200 ${nome} holds ${limite} of them: the owner's requests, its stream and another device's ` +
      'go on, and the owner revokes it', async () => {
      const hub = await iniciarHub(path.join(raiz, 'enxurrada-' + limite));
      const tablet = await parearAparelho(hub, 'tablet');
      const enxurrada = await parearAparelho(hub, 'enxurrada');
      const [dono, doTablet] = [await ouvir(hub), await ouvir(hub, tablet.token)];
      const abertas = (await Promise.all(Array.from({ length: 200 }, () => abrir(hub, enxurrada.token)))).filter(Boolean);
      const vivas = () => abertas.filter((s) => !s.fechada);
      await esperarQue(() => vivas().length <= limite, 20000, `the device down to ${limite} ${nome}`);

      const respostas = await Promise.all(Array.from({ length: 10 }, (_, i) => (i % 2
        ? pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [], t: i } })
        : pedir(hub, '/layout'))));
      assert.deepEqual(respostas.map((r) => r.status), Array(10).fill(200));
      assert.equal((await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'marca', x: 1 } })).status, 200);
      for (const s of [dono, doTablet]) await s.esperar((e) => e.dev === 'marca');
      // The newest ones stay, and work.
      assert.equal(vivas().length, limite);
      for (const s of vivas()) await funciona(s);
      assert.equal((await pedir(hub, '/revogar', { metodo: 'POST', corpo: { id: enxurrada.id } })).status, 200);
      for (const s of [dono, doTablet]) s.fechar();
      for (const s of abertas) if (s.fechar) s.fechar(); else s.destroy();
      await hub.parar();
    });
  }

  it('devices together hold a quarter of the connections at most, however many they open: the owner\'s are never cut, ' +
    'and its new requests get in', async () => {
    // Under this open-file limit the hub holds 64 connections, 16 of them
    // the devices'; three devices open 30 writes each (within their own
    // bound), beside the owner's 20 and its stream.
    const hub = await iniciarHub(path.join(raiz, 'cheio-de-aparelhos'), {}, { descritores: 128 });
    const aparelhos = [];
    for (let k = 0; k < 3; k++) aparelhos.push(await parearAparelho(hub, 'aparelho-' + k));
    const sse = await ouvir(hub);
    const doDono = await Promise.all(Array.from({ length: 20 }, () => escritaPresa(hub, hub.token)));
    const deles = [];
    for (const { token } of aparelhos) deles.push(...await Promise.all(Array.from({ length: 30 }, () => escritaPresa(hub, token))));
    await esperarQue(() => deles.filter((s) => !s.fechada).length <= 16, 20000, 'the devices down to 16 connections');

    const respostas = await Promise.all(Array.from({ length: 10 }, () => pedir(hub, '/layout')));
    assert.deepEqual(respostas.map((r) => r.status), Array(10).fill(200));
    assert.equal(doDono.filter((s) => s.fechada).length, 0, 'none of the owner\'s writes cut');
    for (const s of doDono) await terminarEscrita(s);
    await sse.esperar((e) => e.t === 'cur');
    assert.equal(sse.fechada, false);
    assert.equal((await pedir(hub, '/revogar', { metodo: 'POST', corpo: { id: aparelhos[0].id } })).status, 200);
    sse.fechar();
    for (const s of [...doDono, ...deles]) s.destroy();
    await hub.parar();
  });

  it('closes a connection slow to send its headers or its body, never the event stream, and counts each', async () => {
    const hub = await iniciarHub(path.join(raiz, 'prazos'), { LUMERIDE_HUB_HEADER_MS: '1000', LUMERIDE_HUB_BODY_MS: '1000' });
    const sse = await ouvir(hub); // older than every slow connection below
    const post = `POST /layout HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${hub.token}\r\ncontent-type: application/json\r\n`;
    const lentos = [
      ['sends nothing', ''],
      ['stops halfway through its headers', 'GET /layout HTTP/1.1\r\nHost: x\r\n'],
      ['sends its headers a byte at a time', 'GET /layout HTTP/1.1\r\nHost: x\r\nx-lento: ', 'a'],
      ['stops halfway through its body', `${post}content-length: 100\r\n\r\n{"pages":`],
      ['sends its body a byte at a time', `${post}content-length: 1000000\r\n\r\n{"pages":[`, ' '],
    ];
    const conexoes = lentos.map(([, inicio, gota]) => conectarLento(hub, inicio, gota));
    for (const [i, [nome]] of lentos.entries()) {
      await esperarQue(() => conexoes[i].fechada, 20000, `a connection that ${nome} is closed`);
    }
    await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', x: 9 } });
    await sse.esperar((e) => e.t === 'cur' && e.x === 9);
    sse.fechar();
    await hub.parar();
    await hub.saida.fim;
    assert.deepEqual(contarNoLog(hub.saida.texto).recusas, { prazo: lentos.length });
  });
});

describe('pairing with a second hub', () => {
  let local;
  let remoto;
  before(async () => {
    local = await iniciarHub(path.join(raiz, 'par-local'));
    remoto = await iniciarHub(path.join(raiz, 'par-remoto'));
  });
  after(async () => { await local.parar(); await remoto.parar(); });

  const parear = (hub, corpo) => pedir(hub, '/pair', { metodo: 'POST', corpo, token: null });

  it('code -> pair -> the new token works on the next request, and only on that hub', async () => {
    const { code } = (await pedir(remoto, '/pair-code', { metodo: 'POST', corpo: {} })).data;
    assert.match(code, /^[A-Z2-9]{8}$/);
    segredos.add(code);
    const r = await parear(remoto, { c: code, nome: 'Meu PC', tipo: 'painel-linux' });
    assert.equal(r.status, 200);
    assert.equal(typeof r.data.token, 'string');
    assert.equal(r.data.id, 'meu-pc');
    segredos.add(r.data.token);
    const comoAparelho = { token: r.data.token };
    assert.equal((await pedir(remoto, '/layout', comoAparelho)).status, 200);
    assert.equal((await pedir(local, '/layout', comoAparelho)).status, 401);
    const sse = await ouvir(remoto, r.data.token);
    assert.equal(sse.status, 200);
    sse.fechar();
    const linha = (await pedir(remoto, '/fleet')).data.rows.find((l) => l.id === 'meu-pc');
    assert.deepEqual([linha.tipo, linha.stale], ['painel-linux', false]);

    // a code is good once
    const de_novo = await parear(remoto, { c: code, nome: 'outro', tipo: 'worker' });
    assert.equal(de_novo.status, 403);
    assert.equal(de_novo.data.err, 'codigo invalido ou expirado');
    assert.equal(de_novo.data.token, undefined);

    // the device token survives a restart of its hub; revoking it ends it
    await remoto.parar();
    remoto = await iniciarHub(remoto.pasta);
    assert.equal((await pedir(remoto, '/layout', comoAparelho)).status, 200);
    assert.equal(modo(path.join(remoto.pasta, 'aparelhos.json')), 0o600);
    assert.doesNotMatch(fs.readFileSync(path.join(remoto.pasta, 'aparelhos.json'), 'utf8'), new RegExp(r.data.token));
    assert.equal((await pedir(remoto, '/revogar', { metodo: 'POST', corpo: { id: 'meu-pc' } })).data.ok, true);
    assert.equal((await pedir(remoto, '/layout', comoAparelho)).status, 401);
  });

  it('refuses a wrong or missing code with an err text and issues no token', async () => {
    for (const [corpo, status] of [[{ c: 'ZZZZZZZZ', nome: 'x', tipo: 'worker' }, 403], [{ nome: 'x' }, 400]]) {
      const r = await parear(remoto, corpo);
      assert.equal(r.status, status);
      assert.equal(typeof r.data.err, 'string');
      assert.equal(r.data.token, undefined);
    }
  });

  it('gives unique ids to devices of the same name', async () => {
    const ids = [];
    for (let i = 0; i < 2; i++) {
      const { code } = (await pedir(remoto, '/pair-code', { metodo: 'POST', corpo: {} })).data;
      const r = await parear(remoto, { c: code, nome: 'armazenamento', tipo: 'worker' });
      segredos.add(r.data.token);
      ids.push(r.data.id);
    }
    assert.deepEqual(ids, ['armazenamento', 'armazenamento-2']);
  });
});

describe('layout storage', () => {
  it('a save adds a line to the journal beside layout.json, not the whole file; a hard kill loses no save, a line cut short is ignored, and a start folds the journal in atomically', async () => {
    const pasta = path.join(raiz, 'atomico');
    let hub = await iniciarHub(pasta);
    const salvar = (t, nome) => pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [{ name: nome, windows: [] }], active: 0, t } });
    const arq = path.join(pasta, 'layout.json');
    const diario = path.join(pasta, 'layout.log');
    assert.equal((await salvar(1, 'A')).status, 200);
    const antes = fs.readFileSync(arq, 'utf8');
    assert.equal((await salvar(2, 'B')).status, 200);
    assert.equal(fs.readFileSync(arq, 'utf8'), antes);
    assert.equal(fs.readFileSync(diario, 'utf8').trim().split('\n').length, 2);
    const antigo = path.join(raiz, 'layout-antigo.json');
    fs.linkSync(arq, antigo); // a write in place would change this one too

    await hub.parar('SIGKILL');
    fs.appendFileSync(diario, '{"recs":[{"id":"cortado","x":'); // a line the kill cut short
    fs.writeFileSync(path.join(pasta, 'layout.json.123.abcd.tmp'), '{"pages":'); // a write cut short
    hub = await iniciarHub(pasta);
    const lido = (await pedir(hub, '/layout')).data;
    assert.deepEqual([lido.t, lido.pages.map((p) => p.name)], [2, ['B', 'A']]);
    assert.equal(JSON.parse(fs.readFileSync(arq, 'utf8')).t, 2);
    assert.equal(fs.readFileSync(antigo, 'utf8'), antes);
    assert.equal(fs.existsSync(diario), false);
    assert.deepEqual(fs.readdirSync(pasta).filter((n) => n.endsWith('.tmp')), []);
    assert.equal(modo(arq), 0o600);
    await hub.parar();
  });

  it('a stamp ahead of the hub\'s clock counts as the clock, in a save, a record and the stored file: no later save is held back', async () => {
    const pasta = path.join(raiz, 'carimbos');
    let hub = await iniciarHub(pasta);
    const salvar = (t, janela) => pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [{ name: 'A', windows: [janela] }], active: 0, t } });
    for (const t of [-1, '5', null]) {
      const r = await salvar(t, { id: 'x' });
      assert.equal(r.status, 400, String(t));
      assert.equal(typeof r.data.err, 'string');
    }
    const dia = 24 * 60 * 60 * 1000;
    // A device whose clock ran a day ahead, then its user's panel with a right clock.
    const antes = Date.now();
    const adiantado = await salvar(1e308, { id: 'n1', text: 'do adiantado', m: Date.now() + dia });
    assert.equal(adiantado.status, 200);
    assert.ok(adiantado.data.t >= antes && adiantado.data.t <= Date.now(), String(adiantado.data.t));
    const lido = (await pedir(hub, '/layout')).data;
    assert.ok(lido.pages[0].windows[0].m <= Date.now());
    await new Promise((r) => setTimeout(r, 5));
    const certo = await salvar(Date.now(), { id: 'n1', text: 'do usuario', m: Date.now() });
    assert.equal(certo.status, 200);
    assert.equal((await pedir(hub, '/layout')).data.pages[0].windows[0].text, 'do usuario');

    await hub.parar();
    fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify({ pages: [{ name: 'A', windows: [{ id: 'n1', text: 'congelado', m: 1e308 }] }], active: 0, t: 1e308 }));
    hub = await iniciarHub(pasta);
    assert.ok((await pedir(hub, '/layout')).data.t <= Date.now());
    await new Promise((r) => setTimeout(r, 5));
    const r = await salvar(Date.now(), { id: 'n1', text: 'depois', m: Date.now() });
    assert.equal(r.status, 200);
    assert.equal((await pedir(hub, '/layout')).data.pages[0].windows[0].text, 'depois');
    await hub.parar();
  });

  it('a new notice is always listed, beside 50 stored ones stamped ahead', async () => {
    const dia = 24 * 60 * 60 * 1000;
    // Stored stamps -> what the list shows of them beside the new notice.
    const casos = [
      ['years ahead: taken as 0, below the new one', () => Date.now() + 5 * 365 * dia, (t) => t === 0, 0],
      ['half a day ahead (a clock that went back): kept, the new one still listed', () => Date.now() + dia / 2,
        (t) => t > Date.now(), 49],
    ];
    for (const [nome, carimbo, guardado, posicao] of casos) {
      const pasta = path.join(raiz, 'avisos-' + posicao);
      fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
      const antigos = Array.from({ length: 50 }, (_, i) => ({ id: `velho-${i}`, t: carimbo(), titulo: `velho ${i}`, texto: '', nivel: 'info' }));
      fs.writeFileSync(path.join(pasta, 'notificacoes.json'), JSON.stringify([null, 'x', ...antigos]));
      const hub = await iniciarHub(pasta);
      const r = await pedir(hub, '/notificacoes', { metodo: 'POST', corpo: { titulo: 'novo' } });
      assert.equal(r.data.ok, true, nome);
      const linhas = (await pedir(hub, '/notificacoes')).data.rows;
      assert.equal(linhas.length, 50, nome);
      assert.equal(linhas[posicao].id, r.data.id, nome);
      assert.ok(linhas.filter((l) => l.id !== r.data.id).every((l) => guardado(l.t)), nome);
      // and so after a restart, from the file
      await hub.parar();
      const outra = await iniciarHub(pasta);
      assert.ok((await pedir(outra, '/notificacoes')).data.rows.some((l) => l.id === r.data.id), nome);
      await outra.parar();
    }
  });

  it('moves an unreadable file aside before writing a new one, and keeps every such copy', async () => {
    const pasta = path.join(raiz, 'ilegiveis');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    // Each file the hub writes, and a request that makes it write that file.
    const arquivos = {
      'layout.json': (hub) => pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [], t: 1 } }),
      'mosaico.json': (hub) => pedir(hub, '/mosaico', { metodo: 'PUT', corpo: { blocos: [] } }),
      'fotos.json': (hub) => pedir(hub, '/photo', { metodo: 'POST', corpo: { page: 'P1', img: IMG } }),
      'notificacoes.json': (hub) => pedir(hub, '/notificacoes', { metodo: 'POST', corpo: { titulo: 'oi' } }),
      'fechados.json': (hub) => pedir(hub, '/note-del', { metodo: 'POST', corpo: { page: 'P1', wid: 'n-1' } }),
      'aparelhos.json': async (hub) => {
        const { code } = (await pedir(hub, '/pair-code', { metodo: 'POST', corpo: {} })).data;
        segredos.add(code);
        const r = await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: code, nome: 'tablet' }, token: null });
        segredos.add(r.data.token);
        return r;
      },
    };
    const estragado = (nome, volta) => Buffer.concat([Buffer.from(`${nome} ${volta} {"pages": [`), Buffer.from([0xff, 0xfe])]);
    for (const volta of [1, 2]) { // the second move aside must not replace the first copy
      for (const nome of Object.keys(arquivos)) fs.writeFileSync(path.join(pasta, nome), estragado(nome, volta));
      const hub = await iniciarHub(pasta);
      for (const [nome, escrever] of Object.entries(arquivos)) {
        assert.equal((await escrever(hub)).status, 200, nome);
        assert.doesNotThrow(() => JSON.parse(fs.readFileSync(path.join(pasta, nome), 'utf8')), nome);
      }
      await hub.parar();
    }
    for (const nome of Object.keys(arquivos)) {
      const copias = fs.readdirSync(pasta).filter((n) => n.startsWith(nome) && n !== nome)
        .map((n) => fs.readFileSync(path.join(pasta, n)));
      for (const volta of [1, 2]) {
        assert.ok(copias.some((b) => b.equals(estragado(nome, volta))), `${nome}: copy ${volta} kept`);
      }
    }
  });
});

describe('a save merged with the stored layout', () => {
  // A window record and a viewport as the panels save them.
  const J = (id, extra = {}) => ({ id, x: 10, y: 20, w: 300, h: 200, ...extra });
  const V = (name, windows) => ({ name, cam: { x: 0, y: 0 }, windows });
  const MiB = 1 << 20;
  const longe = Date.now() + 2 * 24 * 60 * 60 * 1000;

  // What is stored (saved at t 1000), what devices do through the hub, what
  // a newer save (t 2000) holds, what is stored after it, and the answer's
  // fields besides ok and t. Every record stored carries its stamp `m`: one
  // that came without is as old as its save.
  const M = (m, j) => ({ ...j, m });
  const casos = [
    { nome: 'a viewport and a window the save lacks stay, after what it holds; an unchanged record keeps its stamp',
      guardado: [V('A', [J('a1'), J('a2')]), V('B', [J('b1')])], salvo: [V('A', [J('a1')])],
      fica: [V('A', [M(1000, J('a1')), M(1000, J('a2'))]), V('B', [M(1000, J('b1'))])], resposta: { preserved: { windows: 2, pages: 1 } } },
    { nome: 'a window closed with /win-op and a note deleted with /note-del do not stay',
      guardado: [V('A', [J('a1'), J('a2'), J('n1')])],
      antes: [['/win-op', { page: 'A', wid: 'a2', op: 'close' }], ['/note-del', { page: 'A', wid: 'n1' }]],
      salvo: [V('A', [J('a1')])], fica: [V('A', [M(1000, J('a1'))])], resposta: {} },
    { nome: 'a save still holding them, from a panel that did not see the close, loses them',
      guardado: [V('A', [J('a1'), J('a2'), J('n1')])],
      antes: [['/win-op', { page: 'A', wid: 'a2', op: 'close' }], ['/note-del', { page: 'A', wid: 'n1' }]],
      salvo: [V('A', [J('a1'), J('a2')]), V('B', [J('n1')])], fica: [V('A', [M(1000, J('a1'))]), V('B', [])],
      resposta: { removidos: ['a2', 'n1'] } },
    { nome: 'a viewport deleted with /viewport does not stay, in the stored copy nor in a save that still holds it; one renamed stays under its new name',
      guardado: [V('A', [J('a1')]), V('B', [J('b1')]), V('C', [J('c1')])],
      antes: [['/viewport', { op: 'apagar', nome: 'B' }], ['/viewport', { op: 'renomear', nome: 'C', novo: 'D' }]],
      salvo: [V('A', [J('a1')]), V('B', [J('b1')])], fica: [V('A', [M(1000, J('a1'))]), V('D', [M(1000, J('c1'))])],
      resposta: { preserved: { windows: 1, pages: 1 }, viewportsRemovidos: ['B'] } },
    { nome: 'a creation relayed after the close lifts it: /win-add, /note-add; a viewport deleted and made again is a new one',
      guardado: [V('A', [J('a1'), J('a2'), J('n1')]), V('B', [J('b1')]), V('C', [])],
      antes: [['/win-op', { page: 'A', wid: 'a2', op: 'close' }], ['/note-del', { page: 'A', wid: 'n1' }],
        ['/viewport', { op: 'apagar', nome: 'B' }], ['/viewport', { op: 'apagar', nome: 'C' }],
        ['/win-add', { page: 'A', window: J('a2') }], ['/note-add', { page: 'A', wid: 'n1' }],
        ['/viewport', { op: 'criar', novo: 'B' }], ['/viewport', { op: 'renomear', nome: 'X', novo: 'C' }]],
      salvo: [V('A', [J('a1')]), V('B', [])], fica: [V('A', [M(1000, J('a1')), M(1000, J('a2')), M(1000, J('n1'))]), V('B', [])],
      resposta: { preserved: { windows: 2, pages: 0 } } },
    { nome: 'of a record both hold, the one changed last stays (by `m`); one changed under the stamp it was read with ' +
        '(by a client that does not stamp) is the save\'s, as new as the save; the same record under the same stamp stays as it is',
      guardado: [V('A', [J('a1', { x: 1, m: 1500 }), J('a2', { x: 1, m: 1500 }), J('a3', { x: 1, m: 1500 }), J('a4', { x: 1, m: 1500 })])],
      salvo: [V('A', [J('a1', { x: 2, m: 1400 }), J('a2', { x: 2, m: 1600 }), J('a3', { x: 2, m: 1500 }), { m: 1500, h: 200, w: 300, y: 20, x: 1, id: 'a4' }])],
      fica: [V('A', [J('a1', { x: 1, m: 1500 }), J('a2', { x: 2, m: 1600 }), J('a3', { x: 2, m: 2000 }), { m: 1500, h: 200, w: 300, y: 20, x: 1, id: 'a4' }])],
      resposta: { mantidos: 1 } },
    { nome: 'a record without `m` changed only where a field it carries differs, and then as of its save; the fields it lacks are kept',
      guardado: [V('A', [J('a1', { x: 1 }), J('a2', { x: 1, m: 1500 }), J('a3', { x: 1, text: 'ola', ink: [1] }), J('a4', { x: 1 })])],
      salvo: [V('A', [J('a1', { x: 2 }), J('a2', { x: 1 }), { id: 'a3', text: 'ola' }, J('a4', { x: 2, m: 900 })])],
      fica: [V('A', [J('a1', { x: 2, m: 2000 }), J('a2', { x: 1, m: 1500 }), J('a3', { x: 1, text: 'ola', ink: [1], m: 1000 }), J('a4', { x: 1, m: 1000 })])],
      resposta: { mantidos: 1 } },
    { nome: 'entries that are no records or viewports are left out, the save\'s and the stored copy\'s; a list of windows that is none holds none',
      guardado: [V('A', [J('a1'), 7, null, { x: 1 }]), 'lixo', V('B', 'nada')],
      salvo: [V('A', ['x', J('a2')]), 3],
      fica: [V('A', [M(2000, J('a2')), M(1000, J('a1'))]), V('B', [])], resposta: { preserved: { windows: 1, pages: 1 } } },
    { nome: 'an older save is merged all the same: what it brings stays, the stored copy keeps its other fields and its stamp',
      guardado: [V('A', [J('a1')])], salvo: [V('Z', [J('z1')])], t: 500,
      fica: [V('Z', [M(500, J('z1'))]), V('A', [M(1000, J('a1'))])], resposta: { preserved: { windows: 1, pages: 1 } } },
  ];
  for (const [i, { nome, guardado, antes = [], salvo, t = 2000, fica, resposta }] of casos.entries()) {
    it(nome, async () => {
      const hub = await iniciarHub(path.join(raiz, 'fundir-' + i));
      try {
        const primeiro = { dev: 'local', pages: guardado, active: 1, apps: { cols: 6 }, t: 1000 };
        assert.equal((await pedir(hub, '/layout', { metodo: 'POST', corpo: primeiro })).status, 200);
        for (const [caminho, corpo] of antes) {
          assert.equal((await pedir(hub, caminho, { metodo: 'POST', corpo: { dev: 'tablet', ...corpo } })).status, 200, caminho);
        }
        const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: { dev: 'tablet', pages: salvo, active: 0, t } });
        const t2 = Math.max(t, 1000);
        assert.deepEqual(r.data, { ok: true, t: t2, ...resposta });
        // The other fields are the newer copy's.
        const esperado = t >= 1000 ? { dev: 'tablet', pages: fica, active: 0, t } : { ...primeiro, pages: fica, t: t2 };
        assert.deepEqual(semVersao((await pedir(hub, '/layout')).data), esperado);
      } finally {
        await hub.parar();
      }
    });
  }

  it('a save that changes a stored record tells the listeners to read again what changed since the number they hold, with the saver\'s origin; one that changes nothing does not', async () => {
    const hub = await iniciarHub(path.join(raiz, 'fundir-resync'));
    try {
      const salvar = (x, m, t) => pedir(hub, '/layout', { metodo: 'POST',
        corpo: { dev: 'local', origem: 'painel-a', pages: [V('A', [J('a1', { x, m }), J('a2', { m: 1000 })]), V('B', [J('b1', { m: 1000 })])], active: 0, t } });
      assert.equal((await salvar(1, 1000, 1000)).status, 200);
      const { v: lido } = (await pedir(hub, '/layout')).data;
      assert.match(lido, /^[0-9a-f]+-\d+$/);
      const outro = await ouvir(hub);
      // The same record again, then a marker: nothing to read again before it.
      assert.equal((await salvar(1, 1000, 1100)).status, 200);
      await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'tablet', page: 'A', x: 7, y: 0 } });
      await outro.esperar((e) => e.t === 'cur');
      assert.deepEqual(outro.eventos.map((e) => e.t), ['cur']);
      assert.equal((await salvar(2, 1200, 1200)).status, 200);
      const aviso = await outro.esperar((e) => e.t === 'resync');
      assert.deepEqual({ ...aviso, v: undefined }, { t: 'resync', origem: 'painel-a', de: 'local', v: undefined });
      // Since what it had: the window changed, in every viewport as it stands; since the news: nothing.
      const desde = async (v) => (await pedir(hub, `/layout?desde=${encodeURIComponent(v)}`)).data;
      const mudou = await desde(lido);
      assert.deepEqual([mudou.parcial, mudou.v, mudou.pages.map((p) => [p.name, p.windows.map((w) => w.id)])],
        [true, aviso.v, [['A', ['a1']], ['B', []]]]);
      assert.deepEqual((await desde(aviso.v)).pages.map((p) => p.windows.length), [0, 0]);
      // A number of another run of the hub, or one it never gave: the whole copy.
      for (const v of ['0-1', aviso.v.replace(/-\d+$/, '-999'), 'x']) {
        const todo = await desde(v);
        assert.deepEqual([todo.parcial, todo.pages.map((p) => p.windows.length)], [undefined, [2, 1]], v);
      }
      outro.fechar();
    } finally {
      await hub.parar();
    }
  });

  it("a device's closes fill its own share only: the owner's close stays through a flood of invented ones and a stale save", async () => {
    const pasta = path.join(raiz, 'fechados-partes');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify({ pages: [V('A', [J('w-dono'), J('w-dele')])], active: 0, t: 1000 }));
    let hub = await iniciarHub(pasta, { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const celular = await parearAparelho(hub, 'Celular');
    const fechar = (wid, token) => pedir(hub, '/win-op', { metodo: 'POST', corpo: { page: 'A', wid, op: 'close' }, token });
    assert.equal((await fechar('w-dono')).status, 200);
    assert.equal((await fechar('w-dele', celular.token)).status, 200);
    // More than the owner's whole list holds.
    for (let i = 0; i < 10050; i += 50) {
      const r = await Promise.all(Array.from({ length: 50 }, (_, k) => fechar('inventada-' + (i + k), celular.token)));
      assert.ok(r.every((x) => x.status === 200));
    }
    // A stale save of the owner's other panel still holds both windows.
    const salvo = { pages: [V('A', [J('w-dono'), J('w-dele'), J('inventada-0'), J('inventada-10049')])], active: 0, t: 2000 };
    const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: salvo });
    assert.deepEqual(r.data.removidos, ['w-dono', 'inventada-10049']);
    await hub.parar();
    hub = await iniciarHub(pasta);
    const f = JSON.parse(fs.readFileSync(path.join(pasta, 'fechados.json'), 'utf8'));
    assert.deepEqual(f.janelas, ['w-dono']);
    // Its newest thousand (the requests of a batch arrive in any order).
    const dele = f.aparelhos[celular.id].janelas;
    assert.deepEqual(dele.slice().sort(), Array.from({ length: 1000 }, (_, i) => 'inventada-' + (9050 + i)).sort());
    await hub.parar();
  });

  it("a device's share of the layout: past 2 MiB of windows it adds its requests are refused with an error to it, the owner's still fit, a close frees room, and a restart keeps the count", async () => {
    const pasta = path.join(raiz, 'cota-janelas');
    let hub = await iniciarHub(pasta, { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const celular = await parearAparelho(hub, 'Celular');
    // A note at the text bound, as the 30 that pushed a panel's layout past what the hub takes.
    const nota = (id) => ({ id, kind: 'note', x: 0, y: 0, w: 300, h: 200, text: 'ç'.repeat(199000) });
    const somar = (id, token) => pedir(hub, '/win-add', { metodo: 'POST', corpo: { page: 'Escondido', window: nota(id) }, token });
    const status = [];
    for (let i = 0; i < 30; i++) status.push((await somar('n' + i, celular.token)).status);
    // 398 kB each: five fit in the device's 2 MiB, and nothing after them.
    assert.deepEqual(status, [...Array(5).fill(200), ...Array(25).fill(413)]);
    const recusa = await somar('n-mais', celular.token);
    assert.match(recusa.data.err, /cota deste aparelho/);
    for (const [caminho, corpo] of [
      ['/note-add', { page: 'Escondido', wid: 'n-nova', x: 0, y: 0, text: 'x'.repeat(400000) }],
      ['/note', { wid: 'n-dono', text: 'y'.repeat(199000), pai: '' }],
    ]) assert.equal((await pedir(hub, caminho, { metodo: 'POST', corpo, token: celular.token })).status, 413, caminho);
    // The owner's own windows are in no share.
    for (let i = 0; i < 10; i++) assert.equal((await somar('dono' + i)).status, 200);
    // The owner writing one of the device's notes takes it out of the device's share.
    assert.equal((await pedir(hub, '/note', { metodo: 'POST', corpo: { wid: 'n0', text: 'meu' } })).status, 200);
    assert.equal((await somar('n-depois-do-dono', celular.token)).status, 200);
    assert.equal((await somar('n-mais', celular.token)).status, 413);
    await hub.parar();
    hub = await iniciarHub(pasta, { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    assert.equal((await somar('n-mais', celular.token)).status, 413, 'the count kept across a restart');
    // A close through the hub, then a deleted viewport, free the device's room.
    await pedir(hub, '/win-op', { metodo: 'POST', corpo: { page: 'Escondido', wid: 'n1', op: 'close' } });
    assert.equal((await somar('n-mais', celular.token)).status, 200);
    assert.equal((await somar('n-outra', celular.token)).status, 413);
    await pedir(hub, '/viewport', { metodo: 'POST', corpo: { op: 'apagar', nome: 'Escondido' } });
    for (let i = 0; i < 5; i++) assert.equal((await somar('z' + i, celular.token)).status, 200);
    // Devices at their share fill what all devices together may add.
    const outros = [await parearAparelho(hub, 'Tablet'), await parearAparelho(hub, 'Relogio'), await parearAparelho(hub, 'Carro')];
    const ultimos = [];
    for (const [k, a] of outros.entries()) for (let i = 0; i < 5; i++) ultimos.push(await somar(`o${k}-${i}`, a.token));
    // 4 MiB for all devices: the phone's five and five more.
    assert.equal(ultimos.filter((r) => r.status === 200).length, 5);
    assert.match(ultimos.at(-1).data.err, /cota dos aparelhos/);
    assert.equal((await somar('dono-depois')).status, 200);
    await hub.parar();
  });

  it("a device's ink counts in its share as far as a panel keeps it, and stays counted when the device then writes only the text", async () => {
    const hub = await iniciarHub(path.join(raiz, 'cota-tinta'), { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const tablet = await parearAparelho(hub, 'Tablet');
    // About 6 MB of ink: a panel keeps 256 KiB of it.
    const ink = Array.from({ length: 100 }, () => ({ c: '#222222', w: 3, p: Array(8000).fill(1234.5) }));
    const tinta = (wid, token) => pedir(hub, '/note', { metodo: 'POST', corpo: { wid, ink }, token });
    const status = [];
    for (let i = 0; i < 9; i++) status.push((await tinta('n' + i, tablet.token)).status);
    assert.deepEqual(status, [...Array(8).fill(200), 413]);
    // The owner inking two of them takes them out of the device's share.
    assert.equal((await tinta('n0')).status, 200);
    assert.equal((await tinta('n1')).status, 200);
    assert.equal((await tinta('n8', tablet.token)).status, 200);
    // Text alone on its own inked note: the ink is still counted.
    assert.equal((await pedir(hub, '/note', { metodo: 'POST', corpo: { wid: 'n8', text: 'oi' }, token: tablet.token })).status, 200);
    assert.equal((await tinta('n9', tablet.token)).status, 413);
    await hub.parar();
  });

  it("tabs a device adds to windows or sends elsewhere count in its share, up to what a window keeps of them; a close frees them", async () => {
    const hub = await iniciarHub(path.join(raiz, 'cota-abas'), { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const tablet = await parearAparelho(hub, 'Tablet');
    const aba = (wid, token, op = 'newtab') => pedir(hub, '/win-op', { metodo: 'POST', corpo: { page: 'A', wid, op, u: 'https://exemplo.com/' + 'a'.repeat(2000) }, token });
    // 120 tabs on each of eight of the owner's windows: each counts as a window's 64 at most, 256 KiB; eight fill 2 MiB.
    // (30 at a time: a device holds at most 64 connections)
    for (let j = 0; j < 8; j++) {
      for (let k = 0; k < 4; k++) {
        const r = await Promise.all(Array.from({ length: 30 }, () => aba('w' + j, tablet.token)));
        assert.ok(r.every((x) => x.status === 200), 'w' + j);
      }
    }
    const recusa = await aba('w8', tablet.token);
    assert.equal(recusa.status, 413);
    assert.equal((await aba('w8', tablet.token, 'navigate')).status, 413, 'a tab sent elsewhere counts too');
    assert.match(recusa.data.err, /cota deste aparelho/);
    assert.equal((await aba('w8')).status, 200, "the owner's");
    await pedir(hub, '/win-op', { metodo: 'POST', corpo: { page: 'A', wid: 'w0', op: 'close' } });
    assert.equal((await aba('w8', tablet.token)).status, 200);
    await hub.parar();
  });

  it("pictures a panel could not show are refused by their header's size, whoever sends them; a device's photos and screenshots fit in its share and no further, and the owner's keep answering", async () => {
    const pasta = path.join(raiz, 'cota-fotos');
    let hub = await iniciarHub(pasta, { LUMERIDE_HUB_RELAY_RATE: '100000', LUMERIDE_HUB_RELAY_BURST: '100000' });
    const celular = await parearAparelho(hub, 'Celular');
    const foto = (img, token, page = 'P1') => pedir(hub, '/photo', { metodo: 'POST', corpo: { page, img }, token });
    const quadro = (wid, img, token) => pedir(hub, '/frame', { metodo: 'POST', corpo: { page: 'P1', wid, img }, token });
    // A 440 kB PNG of 20,000 x 20,000 pixels decodes to 1.6 GB.
    for (const [nome, img] of [
      ['PNG 20000 x 20000', dataUrlDe('image/png', png(20000, 20000))],
      ['JPEG 20000 x 20000', dataUrlDe('image/jpeg', jpeg(20000, 20000))],
      ['WebP 16384 x 16384', dataUrlDe('image/webp', webp(16384, 16384))],
      ['WebP (extended header) 16385 x 1', dataUrlDe('image/webp', webpX(16385, 1))],
      ['PNG 8193 x 8192', dataUrlDe('image/png', png(8193, 8192))],
      // A decoder makes room for the largest frame, whatever the picture's own size says.
      ['GIF of 100 x 100 with a frame of 20000 x 20000', dataUrlDe('image/gif', gifComQuadro(100, 100, 20000, 20000))],
      ['animated PNG of 100 x 100 with a frame of 9000 x 9000', dataUrlDe('image/png', pngComQuadro(100, 100, 9000, 9000))],
    ]) {
      for (const token of [undefined, celular.token]) {
        const r = await foto(img, token);
        assert.equal(r.status, 413, nome);
        assert.match(r.data.err, /grande demais/, nome);
        assert.equal((await quadro('w-' + nome, img, token)).status, 413, nome);
      }
    }
    assert.deepEqual((await pedir(hub, '/photos')).data.rows, []);
    // Pixels: sixteen photos of 8192 x 8192 fill a device's share of decoded pixels.
    const grande = dataUrlDe('image/png', png(8192, 8192));
    const status = [];
    for (let i = 0; i < 17; i++) status.push((await foto(grande, celular.token)).status);
    assert.deepEqual(status, [...Array(16).fill(200), 413]);
    // A removed photo frees its pixels; then the count: 100 photos in all.
    let ids = (await pedir(hub, '/photos')).data.rows.map((l) => l.id);
    assert.equal((await pedir(hub, '/photo-del', { metodo: 'POST', corpo: { id: ids[0] } })).status, 200);
    const pequena = dataUrlDe('image/png', png(10, 10));
    const mais = [];
    for (let i = 0; i < 86; i++) mais.push((await foto(pequena, celular.token)).status);
    assert.deepEqual(mais, [...Array(85).fill(200), 413]);
    ids = (await pedir(hub, '/photos')).data.rows.map((l) => l.id);
    assert.equal(ids.length, 100);
    // The owner's photos fit still; a device's removed photo frees room.
    assert.equal((await foto(grande)).status, 200);
    assert.equal((await pedir(hub, '/photo-del', { metodo: 'POST', corpo: { id: ids[1] } })).status, 200);
    assert.equal((await foto(pequena, celular.token)).status, 200);
    assert.equal((await foto(pequena, celular.token)).status, 413);
    // Screenshots under invented viewport names: 1,000 at most.
    const img = dataUrlDe('image/png', png(800, 600) + 'x'.repeat(3000));
    const quadros = [];
    for (let i = 0; i < 1001; i += 50) {
      const r = await Promise.all(Array.from({ length: Math.min(50, 1001 - i) }, (_, k) =>
        pedir(hub, '/frame', { metodo: 'POST', corpo: { page: 'inventado-' + (i + k), wid: 'w', img }, token: celular.token })));
      quadros.push(...r.map((x) => x.status));
    }
    assert.deepEqual([quadros.filter((s) => s === 200).length, quadros.filter((s) => s === 413).length], [1000, 1]);
    // The same window's screenshot again replaces it: no new room taken.
    assert.equal((await pedir(hub, '/frame', { metodo: 'POST', corpo: { page: 'inventado-3', wid: 'w', img }, token: celular.token })).status, 200);
    assert.equal((await quadro('w-dono', img)).status, 200);
    // Kept across a restart: the files say whose they are.
    await hub.parar();
    hub = await iniciarHub(pasta);
    assert.equal((await foto(pequena, celular.token)).status, 413);
    assert.equal((await pedir(hub, '/frame', { metodo: 'POST', corpo: { page: 'outro', wid: 'w', img }, token: celular.token })).status, 413);
    assert.equal((await quadro('w-dono-2', img)).status, 200);
    await hub.parar();
  });

  it('what was closed through the hub is remembered across restarts, 10,000 windows and 1,000 viewports at most, the oldest forgotten first', async () => {
    const pasta = path.join(raiz, 'fechados');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    // As a run before left them, at their bounds, and an id too long to be kept.
    const longo = 'j'.repeat(201);
    fs.writeFileSync(path.join(pasta, 'fechados.json'), JSON.stringify({
      janelas: [...Array.from({ length: 10000 }, (_, i) => `j${i}`), longo],
      viewports: Array.from({ length: 1000 }, (_, i) => `v${i}`),
    }));
    const guardado = { pages: [V('A', []), ...['v0', 'v1', 'v-nova', 'w'].map((n) => V(n, []))], active: 0, t: 1000 };
    fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify(guardado));
    let hub = await iniciarHub(pasta);
    for (const [caminho, corpo] of [['/win-op', { wid: 'j-nova', op: 'close' }], ['/viewport', { op: 'apagar', nome: 'v-nova' }]]) {
      assert.equal((await pedir(hub, caminho, { metodo: 'POST', corpo })).status, 200);
    }
    await hub.parar();
    // The closes went to fechados.log; a start writes the list whole.
    hub = await iniciarHub(pasta);
    const { janelas, viewports } = JSON.parse(fs.readFileSync(path.join(pasta, 'fechados.json'), 'utf8'));
    assert.deepEqual([janelas.length, janelas[0], janelas.at(-1)], [10000, 'j1', 'j-nova']);
    assert.deepEqual([viewports.length, viewports[0], viewports.at(-1)], [1000, 'v1', 'v-nova']);
    assert.equal(fs.existsSync(path.join(pasta, 'fechados.log')), false);
    const salvo = { pages: [V('A', ['j0', 'j1', 'j-nova', longo].map((id) => J(id)))], active: 0, t: 2000 };
    const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: salvo });
    assert.deepEqual(r.data, { ok: true, t: 2000, removidos: ['j1', 'j-nova'], preserved: { windows: 0, pages: 2 } });
    assert.deepEqual((await pedir(hub, '/layout')).data.pages,
      [V('A', [J('j0', { m: 2000 }), J(longo, { m: 2000 })]), V('v0', []), V('w', [])]);
    await hub.parar();
  });

  it("a merge that would pass the canvas's bound (15 MiB, what a panel sends) keeps the stored windows that fit, in order, and logs how many were left out, not what", async () => {
    const hub = await iniciarHub(path.join(raiz, 'fundir-16mib'));
    const grande = (id) => J(id, { kind: 'note', text: `${id}:` + 'x'.repeat(MiB) });
    const guardados = Array.from({ length: 10 }, (_, i) => grande('g' + i));
    const novos = Array.from({ length: 9 }, (_, i) => grande('n' + i));
    assert.equal((await pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [V('A', guardados)], t: 1000 } })).status, 200);
    const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [V('A', novos)], t: 2000 } });
    const n = r.data.preserved?.windows;
    assert.ok(n > 0 && n < guardados.length, JSON.stringify(r.data));
    const lido = await pedir(hub, '/layout');
    assert.ok(lido.bytes.length <= 15 * MiB, `${lido.bytes.length} bytes stored`);
    assert.deepEqual(lido.data.pages[0].windows.map((w) => w.id), [...novos, ...guardados.slice(0, n)].map((w) => w.id));
    // The next stored window would have passed it.
    assert.ok(lido.bytes.length + Buffer.byteLength(JSON.stringify(guardados[n])) > 15 * MiB);
    await hub.parar();
    await hub.saida.fim;
    const linhas = hub.saida.texto.split('\n').filter((l) => l.includes('layout:'));
    assert.equal(linhas.length, 1, linhas.join('\n'));
    assert.match(linhas[0], new RegExp(`: ${guardados.length - n} item`));
    assert.equal(hub.saida.texto.includes(`g${n}:`), false);
  });

  it('a device\'s note changes the stored copy over the text it started from, after a restart too; a panel\'s, or one over another text, does not', async () => {
    const pasta = path.join(raiz, 'nota-de-aparelho');
    let hub = await iniciarHub(pasta);
    const { hashDoTexto } = await import('../../dist/app/sincronia/fundir.js');
    const nota = (id, text) => J(id, { kind: 'note', text, color: 'a', m: 1000 });
    const guardado = [V('A', [nota('n1', 'um'), nota('n2', 'dois'), nota('n3', 'tres'), J('w1')])];
    assert.equal((await pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: guardado, t: 1000 } })).status, 200);
    const telefone = await parearAparelho(hub, 'telefone');
    const painel = await parearAparelho(hub, 'outro-painel', undefined, 'painel-linux');
    const envios = [
      [telefone.token, { page: 'A', wid: 'n1', text: 'um mais', pai: hashDoTexto('um'), color: 'b' }],
      [telefone.token, { page: 'A', wid: 'n2', text: 'dois mais', pai: hashDoTexto('outro') }],
      [painel.token, { page: 'A', wid: 'n3', text: 'tres mais', pai: hashDoTexto('tres') }],
      [telefone.token, { page: 'A', wid: 'w1', text: 'x', pai: hashDoTexto('') }],
      // Applied by the window it names, as the panels apply it, whatever viewport it gives.
      [telefone.token, { page: 'B', wid: 'n1', text: 'um mais y', pai: hashDoTexto('um mais') }],
    ];
    const antes = Date.now();
    for (const [token, corpo] of envios) assert.equal((await pedir(hub, '/note', { metodo: 'POST', corpo, token })).status, 200);
    await hub.parar();
    hub = await iniciarHub(pasta);
    const [n1, n2, n3, w1] = (await pedir(hub, '/layout')).data.pages[0].windows;
    assert.deepEqual([n1.text, n1.color, n2.text, n3.text, w1.text], ['um mais y', 'b', 'dois', 'tres', undefined]);
    assert.ok(n1.m >= antes && n1.m <= Date.now(), String(n1.m));
    assert.deepEqual([n2.m, n3.m, w1.m], [1000, 1000, 1000]);
    await hub.parar();
  });

  it('a save past 4,096 windows in a viewport, 4,096 viewports or 20,000 windows is refused; a stored copy past them (an older hub\'s) brings at most 4,096 windows to one viewport, and leaves at most 4,096 viewports', async () => {
    const pasta = path.join(raiz, 'fundir-contas');
    const guardado = [V('A', Array.from({ length: 5000 }, (_, i) => J('a' + i))), ...Array.from({ length: 5000 }, (_, i) => V('v' + i, []))];
    let hub = await iniciarHub(pasta);
    const muitas = (n, prefixo) => Array.from({ length: n }, (_, i) => ({ id: prefixo + i }));
    for (const [nome, pages] of [
      ['4,097 windows in one viewport', [V('A', muitas(4097, 'a'))]],
      ['4,097 viewports', Array.from({ length: 4097 }, (_, i) => V('v' + i, []))],
      ['20,001 windows', Array.from({ length: 5 }, (_, k) => V('v' + k, muitas(k < 4 ? 4000 : 4001, `v${k}-`)))],
    ]) {
      const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: { pages, t: 1000 } });
      assert.equal(r.status, 413, nome);
      assert.match(r.data.err, /layout com mais de/, nome);
    }
    assert.deepEqual((await pedir(hub, '/layout')).data.pages, []);
    await hub.parar();
    fs.writeFileSync(path.join(pasta, 'layout.json'), JSON.stringify({ pages: guardado, t: 1000 }));
    hub = await iniciarHub(pasta);
    const r = await pedir(hub, '/layout', { metodo: 'POST', corpo: { pages: [V('B', [])], t: 2000 } });
    assert.deepEqual(r.data, { ok: true, t: 2000, preserved: { windows: 4096, pages: 4095 } });
    const { pages } = (await pedir(hub, '/layout')).data;
    assert.deepEqual(pages.map((p) => p.name), ['B', 'A', ...guardado.slice(1, 4095).map((p) => p.name)]);
    assert.deepEqual(pages[1].windows, guardado[0].windows.slice(0, 4096).map((w) => ({ ...w, m: 1000 })));
    await hub.parar();
  });
});

describe('what the hub serves back runs no script', () => {
  let hub;
  before(async () => { hub = await iniciarHub(path.join(raiz, 'fotos')); });
  after(() => hub.parar());

  const dataUrl = dataUrlDe;
  const PNG = png(1, 1);
  const SVG = '<svg xmlns="http://www.w3.org/2000/svg"><script>fetch("/pair-code",{method:"POST"})</script></svg>';
  // Served with no sniffing, and a policy that runs nothing and sandboxes the document.
  const semScript = (r, oque) => {
    assert.equal(r.cabecalhos['x-content-type-options'], 'nosniff', oque);
    const politica = r.cabecalhos['content-security-policy'] || '';
    assert.match(politica, /(^|; )default-src 'none'(;|$)/, oque);
    assert.match(politica, /(^|; )sandbox(;|$)/, oque);
    assert.doesNotMatch(politica, /script-src/, oque);
  };

  // label of the data URL, bytes, the type it is served as (null: refused)
  const casos = [
    ['a PNG labelled JPEG, as the panel labels every file', 'image/jpeg', PNG, 'image/png'],
    ['a JPEG', 'image/jpeg', jpeg(4000, 3000), 'image/jpeg'],
    ['a GIF', 'image/gif', 'GIF89a\x01\0\x01\0', 'image/gif'],
    ['a WebP', 'image/webp', webp(8192, 8192), 'image/webp'],
    ['a PNG whose header gives no size', 'image/png', '\x89PNG\r\n\x1a\n\0\0\0\rIHDR', null],
    ['a JPEG without a frame header', 'image/jpeg', '\xff\xd8\xff\xe0\0\x10JFIF', null],
    ['an SVG holding a script', 'image/svg+xml', SVG, null],
    ['the same SVG labelled PNG', 'image/png', SVG, null],
    ['an HTML page labelled JPEG', 'image/jpeg', '<!doctype html><script>alert(1)</script>', null],
    ['a RIFF file that is no WebP', 'image/webp', 'RIFF\x1a\0\0\0WAVEfmt ', null],
    ['no bytes at all', 'image/png', '', null],
  ];
  for (const [nome, rotulo, bytes, tipo] of casos) {
    it(`POST /photo with ${nome}: ${tipo ? `kept and served as ${tipo}` : '400 and nothing kept'}`, async () => {
      const antes = (await pedir(hub, '/photos')).data.rows.length;
      const r = await pedir(hub, '/photo', { metodo: 'POST', corpo: { page: 'P1', img: dataUrl(rotulo, bytes) } });
      if (!tipo) {
        assert.equal(r.status, 400, r.data.err);
        assert.match(r.data.err, /img/);
        assert.equal((await pedir(hub, '/photos')).data.rows.length, antes);
        return;
      }
      assert.equal(r.status, 200);
      const foto = await pedir(hub, '/photo/' + r.data.id);
      assert.equal(foto.tipo, tipo);
      assert.deepEqual(foto.bytes, Buffer.from(bytes, 'latin1'));
      semScript(foto);
    });
  }

  it('a picture an older hub kept under another type is served by what its bytes are, SVG as plain text', async () => {
    const pasta = path.join(raiz, 'fotos-antigas');
    fs.mkdirSync(path.join(pasta, 'fotos'), { recursive: true });
    // id, the type it was kept under, bytes, the type it is served as
    const guardadas = [
      ['fsvg', 'image/svg+xml', SVG, /^text\/plain(;|$)/],
      ['fhtml', 'text/html', '<!doctype html><script>alert(1)</script>', /^text\/plain(;|$)/],
      ['fpng', 'image/jpeg', PNG, /^image\/png$/],
    ];
    fs.writeFileSync(path.join(pasta, 'fotos.json'), JSON.stringify(guardadas.map(([id, tipo]) =>
      ({ id, page: 'P1', x: 0, y: 0, w: 320, h: 240, em: 1, tipo }))));
    for (const [id, , bytes] of guardadas) fs.writeFileSync(path.join(pasta, 'fotos', id), Buffer.from(bytes, 'latin1'));
    const antigo = await iniciarHub(pasta);
    try {
      for (const [id, , bytes, tipo] of guardadas) {
        const r = await pedir(antigo, '/photo/' + id);
        assert.equal(r.status, 200, id);
        assert.match(r.tipo, tipo, id);
        assert.deepEqual(r.bytes, Buffer.from(bytes, 'latin1'), id);
        semScript(r, id);
      }
    } finally {
      await antigo.parar();
    }
  });

  it('JSON answers, errors included, and the event stream carry the same headers', async () => {
    await pedir(hub, '/notificacoes', { metodo: 'POST', corpo: { titulo: '<script>alert(1)</script>' } });
    for (const caminho of ['/photos', '/layout', '/frames/P1', '/notificacoes', '/cena', '/fleet', '/nada']) {
      semScript(await pedir(hub, caminho), caminho);
    }
    const sse = await ouvir(hub);
    sse.fechar();
    semScript(sse, '/events');
  });
});

describe('relay limit per device', () => {
  const parear = parearAparelho;

  it('past its burst a device gets 429 and reaches no one, while another token goes on; the log sums it up', async () => {
    // No refill within the test: exactly the burst passes.
    const hub = await iniciarHub(path.join(raiz, 'limite'), { LUMERIDE_HUB_RELAY_RATE: '0.001', LUMERIDE_HUB_RELAY_BURST: '30' });
    const { token, id } = await parear(hub, 'enxurrada');
    const sse = await ouvir(hub);
    // The writes of the flood that buried the others, drawn from one bucket.
    const envios = [
      ['/cursor', (i) => ({ dev: id, page: 'P1', x: i, y: 0 })],
      ['/note-add', (i) => ({ dev: id, page: 'P1', wid: `w-${i}`, x: i, y: 0 })],
      ['/viewport', (i) => ({ dev: id, op: 'criar', novo: `V${i}` })],
      ['/photo', (i) => ({ dev: id, page: 'P1', x: i, img: IMG })],
    ];
    const status = [];
    for (let i = 0; i < 60; i++) {
      const [caminho, corpo] = envios[i % envios.length];
      const r = await pedir(hub, caminho, { metodo: 'POST', corpo: corpo(i), token });
      status.push(r.status);
      if (r.status === 429) {
        assert.equal(typeof r.data.err, 'string');
        assert.ok(Number(r.cabecalhos['retry-after']) >= 1, r.cabecalhos['retry-after']);
      }
    }
    assert.deepEqual(status, [...Array(30).fill(200), ...Array(30).fill(429)]);
    assert.equal((await pedir(hub, '/layout', { token })).status, 200); // reads are not drawn
    assert.equal((await pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'marca', x: 1 } })).status, 200);
    await sse.esperar((e) => e.dev === 'marca');
    assert.equal(sse.eventos.filter((e) => e.dev === id || e.t === 'photo').length, 30); // a photo's event names no device
    sse.fechar();

    await hub.parar();
    await hub.saida.fim;
    // The first refusal at once, the other 29 in the summary: not a line each.
    const linhas = hub.saida.texto.split('\n').filter((l) => l.includes('limite:'));
    assert.equal(linhas.length, 2, linhas.join('\n'));
    assert.deepEqual(contarNoLog(hub.saida.texto), { recusas: { [`limite:${id}`]: 30 }, linhasErro: 0, omitidas: 0 });
  });

  it('the tokens a device pairs from its own codes, and the ones they pair, draw on its bucket', async () => {
    const hub = await iniciarHub(path.join(raiz, 'limite-familia'), { LUMERIDE_HUB_RELAY_RATE: '0.001', LUMERIDE_HUB_RELAY_BURST: '30' });
    const telefone = await parear(hub, 'telefone');
    const relogio = await parear(hub, 'relogio', telefone.token); // its code is one write of the phone's
    const fone = await parear(hub, 'fone', relogio.token); // and this one another
    const tablet = await parear(hub, 'tablet');
    const cursor = (token, x) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'x', x }, token }).then((r) => r.status);
    const familia = [telefone.token, relogio.token, fone.token];
    const status = [];
    for (let i = 0; i < 60; i++) status.push(await cursor(familia[i % familia.length], i));
    assert.deepEqual(status, [...Array(28).fill(200), ...Array(32).fill(429)]);
    // Another device and the owner draw on buckets of their own.
    assert.deepEqual([await cursor(tablet.token, 0), await cursor(undefined, 0)], [200, 200]);
    await hub.parar();
  });

  it('a refused device is let through again as its bucket refills', async () => {
    const hub = await iniciarHub(path.join(raiz, 'limite-volta'), { LUMERIDE_HUB_RELAY_RATE: '2', LUMERIDE_HUB_RELAY_BURST: '5' });
    const { token } = await parear(hub, 'volta');
    const cursor = () => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'volta', x: 1 }, token }).then((r) => r.status);
    let passaram = 0;
    while (await cursor() === 200) assert.ok(++passaram < 200, 'never refused');
    const fim = Date.now() + 10000;
    while (await cursor() !== 200) {
      assert.ok(Date.now() < fim, 'no write let through 10 s after the refusal');
      await new Promise((r) => setTimeout(r, 10));
    }
    await hub.parar();
  });

  it('the defaults let a burst of 500 writes through, as a drag benchmark sends', async () => {
    const hub = await iniciarHub(path.join(raiz, 'limite-padrao'));
    const status = await Promise.all(Array.from({ length: 500 }, (_, i) =>
      pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'local', x: i } }).then((r) => r.status)));
    assert.deepEqual(status.filter((s) => s !== 200), []);
    await hub.parar();
  });
});

describe('pairing from a device', () => {
  const revogar = (hub, id, token) => pedir(hub, '/revogar', { metodo: 'POST', corpo: { id }, token });
  const vale = async (hub, token) => (await pedir(hub, '/layout', { token })).status === 200;
  const codigo = async (hub, token) => {
    const r = await pedir(hub, '/pair-code', { metodo: 'POST', corpo: {}, token });
    if (r.data.code) segredos.add(r.data.code);
    return r;
  };

  it('a device pairs 4 tokens at most, its own and theirs together, open codes included; the owner has no bound', async () => {
    const hub = await iniciarHub(path.join(raiz, 'pareados'));
    const telefone = await parearAparelho(hub, 'telefone');
    const relogio = await parearAparelho(hub, 'relogio', telefone.token);
    const fone = await parearAparelho(hub, 'fone', relogio.token);
    const abertos = [(await codigo(hub, telefone.token)).data.code, (await codigo(hub, relogio.token)).data.code];
    for (const [nome, token] of [['the phone', telefone.token], ['what it paired', relogio.token], ['their pairing', fone.token]]) {
      const r = await codigo(hub, token);
      assert.equal(r.status, 403, nome);
      assert.match(r.data.err, /4 aparelhos pareados/, nome);
      assert.equal(r.data.code, undefined, nome);
    }
    // The codes given within the bound still pair.
    const par = await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: abertos[0], nome: 'caneta' }, token: null });
    assert.equal(par.status, 200);
    segredos.add(par.data.token);
    assert.ok(await vale(hub, par.data.token));
    // A place freed by revoking is a place to pair again.
    assert.equal((await revogar(hub, fone.id, telefone.token)).status, 200);
    assert.equal((await codigo(hub, relogio.token)).status, 200);
    assert.equal((await codigo(hub, telefone.token)).status, 403);
    for (let i = 0; i < 8; i++) assert.equal((await codigo(hub)).status, 200);
    await hub.parar();
  });

  it('at the bound of open codes a device makes room only among its own: the owner\'s code still pairs', async () => {
    const hub = await iniciarHub(path.join(raiz, 'codigos-cheios'));
    const aparelhos = [];
    for (let k = 0; k < 6; k++) aparelhos.push(await parearAparelho(hub, 'aparelho-' + k));
    const doDono = (await codigo(hub)).data.code;
    // Five devices open four codes each: 21 asked for, 20 kept.
    for (const a of aparelhos.slice(0, 5)) for (let i = 0; i < 4; i++) assert.equal((await codigo(hub, a.token)).status, 200);
    // The sixth has none of its own to give up.
    const r = await codigo(hub, aparelhos[5].token);
    assert.equal(r.status, 429);
    assert.equal(typeof r.data.err, 'string');
    const par = await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: doDono, nome: 'do dono' }, token: null });
    assert.equal(par.status, 200);
    segredos.add(par.data.token);
    // The owner makes room among the devices' codes.
    for (let i = 0; i < 2; i++) assert.equal((await codigo(hub)).status, 200);
    await hub.parar();
  });

  it('a device revokes itself and what it paired, never another device; the owner revokes any', async () => {
    let hub = await iniciarHub(path.join(raiz, 'revogar'));
    const tablet = await parearAparelho(hub, 'tablet');
    const telefone = await parearAparelho(hub, 'telefone');
    const relogio = await parearAparelho(hub, 'relogio', telefone.token);
    const fone = await parearAparelho(hub, 'fone', relogio.token);
    const caneta = await parearAparelho(hub, 'caneta', tablet.token);
    // Who paired whom survives a restart.
    await hub.parar();
    hub = await iniciarHub(hub.pasta);
    // [id, asked by] -> refused; every token still answers afterwards
    const recusas = [
      ['the owner\'s tablet, by another device', tablet.id, telefone.token],
      ['the tablet, by a device the phone paired', tablet.id, fone.token],
      ['what the tablet paired, by the phone', caneta.id, telefone.token],
      ['the device that paired it', telefone.id, relogio.token],
    ];
    for (const [nome, id, token] of recusas) {
      const r = await revogar(hub, id, token);
      assert.equal(r.status, 403, nome);
      assert.equal(typeof r.data.err, 'string', nome);
    }
    for (const a of [tablet, telefone, relogio, fone, caneta]) assert.ok(await vale(hub, a.token), a.id);

    // A code the phone's watch left open goes with it.
    const aberto = (await codigo(hub, relogio.token)).data.code;
    const r = await revogar(hub, relogio.id, telefone.token);
    assert.deepEqual([r.status, r.data.ok, r.data.revogados.sort()], [200, true, [fone.id, relogio.id].sort()]);
    assert.deepEqual([await vale(hub, relogio.token), await vale(hub, fone.token), await vale(hub, telefone.token)], [false, false, true]);
    assert.equal((await pedir(hub, '/pair', { metodo: 'POST', corpo: { c: aberto, nome: 'x' }, token: null })).status, 403);
    assert.equal((await revogar(hub, telefone.id, telefone.token)).status, 200);
    assert.equal(await vale(hub, telefone.token), false);

    // The owner: what a device paired, then the device.
    assert.equal((await revogar(hub, caneta.id)).status, 200);
    assert.deepEqual([await vale(hub, caneta.token), await vale(hub, tablet.token)], [false, true]);
    assert.equal((await revogar(hub, tablet.id)).status, 200);
    assert.equal(await vale(hub, tablet.token), false);
    await hub.parar();
  });

  it('revoking a device cuts the streams of its token and of the tokens it paired at once: nothing posted after ' +
    'reaches them, while the other devices\' streams go on', async () => {
    const hub = await iniciarHub(path.join(raiz, 'revogar-streams'));
    const tablet = await parearAparelho(hub, 'tablet');
    const telefone = await parearAparelho(hub, 'telefone');
    const relogio = await parearAparelho(hub, 'relogio', telefone.token);
    const fone = await parearAparelho(hub, 'fone', relogio.token);
    const streams = {};
    for (const [nome, { token }] of Object.entries({ tablet, telefone, relogio, fone })) streams[nome] = await ouvir(hub, token);
    const nota = async (text) => assert.equal((await pedir(hub, '/note', { metodo: 'POST', corpo: { wid: 'n-1', text } })).status, 200);
    await nota('antes');
    for (const s of Object.values(streams)) await s.esperar((e) => e.text === 'antes');
    // A device revoking what it paired, then the owner revoking that device:
    // who asks, whom, the streams cut, the streams that go on.
    const casos = [
      ['the phone, its watch', telefone.token, relogio.id, ['relogio', 'fone'], ['tablet', 'telefone']],
      ['the owner, the phone', undefined, telefone.id, ['telefone'], ['tablet']],
    ];
    for (const [nome, token, id, cortados, seguem] of casos) {
      assert.equal((await revogar(hub, id, token)).status, 200, nome);
      await esperarQue(() => cortados.every((n) => streams[n].fechada), 10000, `${nome}: streams of ${cortados} cut`);
      await nota(`depois de ${nome}`);
      for (const n of seguem) await streams[n].esperar((e) => e.text === `depois de ${nome}`);
      for (const n of cortados) assert.equal(streams[n].eventos.some((e) => e.text === `depois de ${nome}`), false, `${nome}: ${n}`);
      for (const n of seguem) assert.equal(streams[n].fechada, false, `${nome}: ${n}`);
    }
    streams.tablet.fechar();
    await hub.parar();
  });

  it('devices stored by a hub that kept no pairer are the owner\'s: a bucket and a place each, revoked by the owner', async () => {
    const pasta = path.join(raiz, 'pareados-antigos');
    fs.mkdirSync(pasta, { recursive: true, mode: 0o700 });
    const antigos = ['antigo-a', 'antigo-b'].map((id) => ({ id, token: crypto.randomBytes(32).toString('hex') }));
    for (const a of antigos) segredos.add(a.token);
    fs.writeFileSync(path.join(pasta, 'aparelhos.json'), JSON.stringify(antigos.map(({ id, token }) =>
      ({ id, nome: id, tipo: 'telefone', em: 1, hash: crypto.createHash('sha256').update(token).digest('hex') }))));
    const hub = await iniciarHub(pasta, { LUMERIDE_HUB_RELAY_RATE: '0.001', LUMERIDE_HUB_RELAY_BURST: '8' });
    const [a, b] = antigos;
    assert.equal((await revogar(hub, b.id, a.token)).status, 403);
    assert.ok(await vale(hub, b.token));
    const cursor = (token) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'x' }, token }).then((r) => r.status);
    let passaram = 0;
    while (await cursor(a.token) === 200) assert.ok(++passaram <= 8);
    assert.equal(await cursor(b.token), 200);
    for (let i = 0; i < 4; i++) assert.equal((await codigo(hub, b.token)).status, 200);
    assert.equal((await codigo(hub, b.token)).status, 403);
    assert.equal((await revogar(hub, b.id)).status, 200);
    assert.deepEqual([await vale(hub, b.token), await vale(hub, a.token)], [false, true]);
    await hub.parar();
  });
});

describe('requests refused before their body', () => {
  // A photo of `n` bytes that the route would take, were it not refused.
  const foto = (n) => {
    const b = Buffer.alloc(n, 'A');
    b.write('{"page":"P1","img":"data:image/jpeg;base64,/9j/');
    b.write('"}', n - 2);
    return b;
  };

  it('40 MB photos past the relay limit, or past the route\'s size, are refused before their body; another device is served meanwhile', async () => {
    const hub = await iniciarHub(path.join(raiz, 'antes-do-corpo'), { LUMERIDE_HUB_RELAY_RATE: '0.001', LUMERIDE_HUB_RELAY_BURST: '40' });
    const enxurrada = await parearAparelho(hub, 'enxurrada');
    const tablet = await parearAparelho(hub, 'tablet');
    const cursor = (token) => pedir(hub, '/cursor', { metodo: 'POST', corpo: { dev: 'x', x: 1 }, token });
    const gasto = await Promise.all(Array.from({ length: 40 }, () => cursor(enxurrada.token)));
    assert.deepEqual(gasto.map((r) => r.status), Array(40).fill(200));

    const quarenta = foto(40e6);
    const casos = [
      ...Array.from({ length: 8 }, () => ['past the relay limit', quarenta, enxurrada.token, 429]),
      ['past the route\'s size limit, from a device within its own', foto(49 * 1024 * 1024), tablet.token, 413],
    ];
    // Each round must refuse each upload before its body and serve the
    // tablet; how fast is a figure of bench/hub_recusas.mjs, and only a
    // stall fails here.
    const tempos = [];
    for (let rodada = 0; rodada < 2; rodada++) {
      const envios = Promise.all(casos.map(([, corpo, token]) => enviarCorpo(hub.porta, '/photo', corpo, token)));
      // The tablet's writes and reads while those arrive.
      const doTablet = [];
      for (let i = 0; i < 10; i++) {
        const inicio = performance.now();
        const r = await (i % 2 ? cursor(tablet.token) : pedir(hub, '/photos', { token: tablet.token }));
        doTablet.push({ status: r.status, ms: performance.now() - inicio });
      }
      const respostas = await envios;
      for (const [i, [nome, corpo, , status]] of casos.entries()) {
        const r = respostas[i];
        assert.equal(r.status, status, nome);
        assert.equal(typeof r.data.err, 'string', nome);
        assert.equal(r.fecha, 'close', nome);
        assert.ok(r.enviados < corpo.length / 2, `${nome}: answered after ${r.enviados} of ${corpo.length} bytes`);
      }
      assert.deepEqual(doTablet.map((r) => r.status), Array(10).fill(200));
      const pior = (lista) => Math.round(Math.max(...lista.map((r) => r.ms)));
      tempos.push({ recusa: pior(respostas), tablet: pior(doTablet) });
    }
    assert.ok(tempos.every((t) => t.recusa < 3000 && t.tablet < 3000), `slowest refusal and tablet answer (ms): ${JSON.stringify(tempos)}`);
    assert.equal((await pedir(hub, '/photos')).data.rows.length, 0);
    await hub.parar();
  });

  it('a request refused before its body (401, 403, 404, 405), its body sent slowly: the client reads the answer, ' +
    'then the hub closes the connection, long before the body would end', async () => {
    const hub = await iniciarHub(path.join(raiz, 'recusa-lenta'));
    const casos = recusadas(hub.token);
    const conexoes = casos.map(([, inicio]) => conectarLento(hub, `${inicio}content-length: 1000000000\r\n\r\n{`, 'x'));
    for (const [i, [status]] of casos.entries()) {
      const s = conexoes[i];
      await esperarQue(() => s.fechada, 10000, `${status}: the connection closed`);
      const [cabeca, corpo] = s.recebido.split('\r\n\r\n');
      assert.match(cabeca, new RegExp(`^HTTP/1\\.1 ${status} [^]*\\r\\nconnection: close\\r\\n`, 'i'));
      assert.equal(typeof JSON.parse(corpo).err, 'string', `${status}`);
    }
    await hub.parar();
  });

  // How fast the owner is answered meanwhile is a figure of
  // bench/hub_recusas.mjs; here, that the owner is answered at all.
  it('while 20 connections push refused bodies as fast as they are taken, every request of the owner is answered, ' +
    'none after a stall', async () => {
    const hub = await iniciarHub(path.join(raiz, 'recusa-carga'));
    // The owner's two paths once first: their first answer (code compiled,
    // a connection made) is no part of what the pushing costs.
    for (const caminho of ['/', '/layout']) assert.equal((await pedir(hub, caminho)).status, 200);
    const empurrando = await empurrarRecusados(hub.porta, iniciosRecusados(hub.token, 20));
    const tempos = [];
    try {
      for (let i = 0; i < 40; i++) {
        const inicio = performance.now();
        const r = await pedir(hub, i % 2 ? '/layout' : '/');
        assert.equal(r.status, 200);
        tempos.push(Math.round(performance.now() - inicio));
      }
    } finally {
      await empurrando.parar();
    }
    assert.ok(Math.max(...tempos) < 3000, `ms of each request: ${tempos}`);
    await hub.parar();
  });

  it('"Expect: 100-continue": a body declared past the limit, a bad token, a wrong origin, an unknown path or method ' +
    'get their refusal and never "100 Continue"; a good write gets it, and is served', async () => {
    const hub = await iniciarHub(path.join(raiz, 'continuar'));
    const sse = await ouvir(hub);
    const espera = 'expect: 100-continue\r\n\r\n';
    const casos = [
      [413, `POST /delta HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${hub.token}\r\ncontent-length: ${2 * 1024 * 1024}\r\n${espera}`],
      ...recusadas(hub.token).map(([status, inicio]) => [status, `${inicio}content-length: 20\r\n${espera}`]),
    ];
    const conexoes = casos.map(([, inicio]) => conectarLento(hub, inicio));
    for (const [i, [status]] of casos.entries()) {
      const s = conexoes[i];
      await esperarQue(() => s.fechada, 10000, `${status}: the connection closed`);
      assert.match(s.recebido, new RegExp(`^HTTP/1\\.1 ${status} `));
      assert.equal(s.recebido.includes('100 Continue'), false, `${status}`);
    }

    const corpo = JSON.stringify({ dev: 'continuar', x: 1 });
    const s = conectarLento(hub, `POST /cursor HTTP/1.1\r\nHost: x\r\nx-lumeride-token: ${hub.token}\r\n` +
      `content-type: application/json\r\ncontent-length: ${corpo.length}\r\n${espera}`);
    await esperarQue(() => s.recebido.includes('\r\n\r\n'), 10000, 'an answer to the headers');
    assert.equal(s.recebido, 'HTTP/1.1 100 Continue\r\n\r\n');
    s.write(corpo);
    await esperarQue(() => s.recebido.includes('HTTP/1.1 200 '), 10000, 'the write answered');
    await sse.esperar((e) => e.dev === 'continuar');
    s.destroy();
    sse.fechar();
    await hub.parar();
  });
});

describe('log', () => {
  it('sums up refusals and repeated errors: thousands add a few lines, and the counts add up', async () => {
    const hub = await iniciarHub(path.join(raiz, 'recusas'));
    const inicio = Date.now();
    const antes = hub.saida.texto.length;
    const deFora = { cookie: `lumeride_token=${hub.token}`, origin: 'http://mau.exemplo' };
    const casos = [
      [401, '/layout', { token: null }],
      [401, '/delta', { token: 'f'.repeat(64), metodo: 'POST', corpo: {} }],
      [403, '/pair-code', { token: null, cabecalhos: deFora, metodo: 'POST', corpo: {} }],
      [403, '/pair', { token: null, metodo: 'POST', corpo: { c: 'ZZZZZZZZ' } }],
      [404, '/nada', {}],
      [400, '/delta', { metodo: 'POST', corpo: '{' }],
    ];
    const vezes = 500;
    for (let feitas = 0; feitas < vezes; feitas += 25) {
      const rodada = Array.from({ length: 25 }, () => casos).flat();
      const status = await Promise.all(rodada.map(([, caminho, op]) => pedir(hub, caminho, op).then((r) => r.status)));
      assert.deepEqual(status, rodada.map(([s]) => s));
    }
    const linhas = hub.saida.texto.slice(antes).split('\n').filter(Boolean).length;
    const minutos = Math.ceil((Date.now() - inicio) / 60000);
    assert.ok(linhas <= 30 * minutos, `${linhas} lines for ${casos.length * vezes} requests`);

    await hub.parar(); // the count of the window still open is written on the way out
    await hub.saida.fim;
    const { recusas, linhasErro, omitidas } = contarNoLog(hub.saida.texto);
    assert.deepEqual(recusas, { 401: 2 * vezes, 403: 2 * vezes });
    assert.equal(linhasErro + omitidas, 2 * vezes);
  });

  it('never holds a token or a pairing code', semSegredosNoLog);
});
