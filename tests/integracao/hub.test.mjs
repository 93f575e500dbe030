// The hub link in the running program, against a fixture hub: images through
// the `hub` scheme (only from `ui`), relayed requests and the event stream
// reaching the interface.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Programa, ate, diferencaDeRelogio, iniciarXvfb, respondeu, sondar } from './programa.mjs';
import { responderJson, servidorHttp } from './servidor_http.mjs';

// A 1x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

// The hub: its event stream, images, a page, an echo of what was sent.
const hubDeTeste = () => servidorHttp((req, res, corpo, hub) => {
  if (req.url === '/events') return hub.fluxo(res);
  if (req.url.startsWith('/photo/')) {
    res.writeHead(200, { 'content-type': 'image/png' });
    return res.end(PNG);
  }
  if (req.url === '/pagina') {
    res.writeHead(200, { 'content-type': 'text/html' });
    return res.end('<p>');
  }
  if (req.url === '/eco') return responderJson(res, 201, { metodo: req.method, corpo });
  responderJson(res, 404, { err: 'nao ha' });
});

let x, hub, p;
before(async () => {
  x = await iniciarXvfb();
  hub = await hubDeTeste();
  p = await new Programa({
    display: x.display,
    env: { LUMERIDE_HUB_URL: hub.url, LUMERIDE_HUB_TOKEN: 'tok-int' },
  }).iniciar();
});
after(async () => {
  await p?.encerrar();
  await hub?.fechar();
  x?.parar();
});

// Loads an image in `ui`: its natural width, or "erro".
const imagem = (src) =>
  p.avaliar(`new Promise((ok) => { const i = new Image(); i.onload = () => ok(i.naturalWidth);
    i.onerror = () => ok('erro'); i.src = ${JSON.stringify(src)}; })`);

describe('hub', () => {
  test('imagens pelo esquema hub, com o token, so quando o hub serve imagem', async () => {
    assert.equal(await imagem('hub://localhost/photo/7?v=2'), 1);
    const pedido = hub.pedidos.find((r) => r.url === '/photo/7?v=2');
    assert.ok(pedido, JSON.stringify(hub.pedidos));
    assert.equal(pedido.token, 'tok-int');
    assert.equal(await imagem('hub://localhost/nada'), 'erro');
    assert.equal(await imagem('hub://localhost/pagina'), 'erro');
  });

  test('pedidos pela ponte chegam ao hub com o token', async () => {
    const r = await p.avaliar('window.lumeride.hubReq({ p: "/eco", method: "post", body: { a: 1 } })');
    assert.deepEqual(r, { code: 201, data: { metodo: 'POST', corpo: '{"a":1}' } });
    const falta = await p.avaliar('window.lumeride.hubReq({ p: "/falta" })');
    assert.deepEqual(falta, { code: 404, data: { err: 'nao ha' } });
    assert.ok(hub.pedidos.filter((r) => r.url === '/eco').every((r) => r.token === 'tok-int'));
  });

  test('eventos do hub chegam a interface como hub-evento', async () => {
    await p.avaliar('window.__ev = []; window.lumeride.onHubEvento((d) => window.__ev.push(d)); true');
    const ate = Date.now() + 10000;
    while (hub.conectados() === 0 && Date.now() < ate) await new Promise((r) => setTimeout(r, 50));
    assert.ok(hub.conectados() > 0, 'the program holds the stream');
    assert.equal(hub.pedidos.find((r) => r.url === '/events').token, 'tok-int');
    hub.anunciar('data: {"t":"nota",\r\ndata:  "id":1}\r\n\r\n');
    await p.esperarQue('window.__ev.length === 1');
    assert.deepEqual(await p.avaliar('window.__ev'), ['{"t":"nota","id":1}']);
  });

  test('avisado de eventos perdidos, o painel le de novo o que o hub guarda', async () => {
    const lidos = (url) => hub.pedidos.filter((r) => r.url === url).length;
    const antes = ['/photos', '/notificacoes'].map(lidos);
    hub.anunciar('id: e-9\ndata: {"t":"resync"}\n\n');
    await p.esperarQue(`window.__ev.includes('{"t":"resync"}')`);
    await ate(() => lidos('/photos') > antes[0] && lidos('/notificacoes') > antes[1], 10000, 'fotos e avisos lidos de novo');
  });

  test('600 avisos de eventos perdidos numa escrita so: o painel le o hub de novo uma ou duas vezes, nao 600', async () => {
    const lidos = (url) => hub.pedidos.filter((r) => r.url === url).length;
    const antes = lidos('/layout');
    await p.avaliar('window.__ev = []; true');
    hub.anunciar('id: e-10\ndata: {"t":"resync"}\n\n'.repeat(600) + 'data: {"t":"marco"}\n\n');
    await p.esperarQue(`window.__ev.includes('{"t":"marco"}')`, 30000);
    // One read at once, one more after it for what came while it ran.
    await ate(() => lidos('/layout') - antes === 2, 15000, () => `${lidos('/layout') - antes} leituras`);
    hub.anunciar('data: {"t":"marco2"}\n\n');
    await p.esperarQue(`window.__ev.includes('{"t":"marco2"}')`, 30000);
    assert.equal(lidos('/layout') - antes, 2);
  });

  test('uma linha de 40 MB no fluxo e descartada e registrada, e o maior evento aceito chega inteiro; ' +
    'a interface responde o tempo todo', async () => {
    await p.avaliar('window.__ev = []; true');
    const relogio = await diferencaDeRelogio(p);
    // Of no type the panel acts on: it crosses whole and does nothing there.
    const nota = (n) => `{"t":"grande","wid":"nenhuma","text":"${'x'.repeat(n)}"}`;
    const MAIOR = 9 * 1024 * 1024 - 6 - nota(0).length; // "data: " and the event fill the line
    const chegou = (t) => `window.__ev.some((e) => e.includes('"t":"${t}"'))`;
    respondeu(await sondar(p, relogio, (async () => {
      hub.anunciar(`data: ${nota(40e6)}\n\ndata: {"t":"depois"}\n\n`);
      await p.esperarQue(chegou('depois'), 60000);
      hub.anunciar(`data: ${nota(MAIOR)}\n\ndata: {"t":"fim"}\n\n`);
      await p.esperarQue(chegou('fim'), 60000);
    })()), 'a 40 MB line and the largest event');
    assert.deepEqual(await p.avaliar('window.__ev.map((e) => e.length)'), ['{"t":"depois"}'.length, nota(MAIOR).length, '{"t":"fim"}'.length]);
    assert.equal(p.log().filter((r) => r.ev === 'evento-descartado').length, 1);
  });
});
