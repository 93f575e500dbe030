// The hub link in the running program, against a fixture hub: images through
// the `hub` scheme (only from `ui`), relayed requests and the event stream
// reaching the interface.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { Programa, iniciarXvfb, portaLivre } from './programa.mjs';

// A 1x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

function hubDeTeste(porta) {
  const pedidos = [];
  const fluxos = new Set();
  const servidor = http.createServer((req, res) => {
    let corpo = '';
    req.on('data', (d) => (corpo += d));
    req.on('end', () => {
      pedidos.push({ metodo: req.method, url: req.url, token: req.headers['x-lumeride-token'], corpo });
      if (req.url === '/events') {
        res.writeHead(200, { 'content-type': 'text/event-stream' });
        res.write(': ok\n\n');
        fluxos.add(res);
        res.on('close', () => fluxos.delete(res));
      } else if (req.url.startsWith('/photo/')) {
        res.writeHead(200, { 'content-type': 'image/png' });
        res.end(PNG);
      } else if (req.url === '/pagina') {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end('<p>');
      } else if (req.url === '/eco') {
        res.writeHead(201, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ metodo: req.method, corpo }));
      } else {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end('{"err":"nao ha"}');
      }
    });
  });
  return new Promise((resolve) =>
    servidor.listen(porta, '127.0.0.1', () =>
      resolve({
        pedidos,
        anunciar: (texto) => { for (const r of fluxos) r.write(texto); },
        conectados: () => fluxos.size,
        fechar: () => new Promise((ok) => { for (const r of fluxos) r.destroy(); servidor.close(ok); }),
      })
    )
  );
}

let x, hub, p;
before(async () => {
  x = await iniciarXvfb();
  const porta = await portaLivre();
  hub = await hubDeTeste(porta);
  p = await new Programa({
    display: x.display,
    env: { LUMERIDE_HUB_URL: `http://127.0.0.1:${porta}`, LUMERIDE_HUB_TOKEN: 'tok-int' },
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
});
