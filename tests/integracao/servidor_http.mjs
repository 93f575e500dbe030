// The test HTTP server on 127.0.0.1 (for tests and benchmarks): it records
// every request once its body has arrived and hands it to the caller's
// handler, which may answer at once or hold an event stream open.
import http from 'node:http';

// tratar(req, res, corpo, servidor) answers one request; `servidor.fluxo(res)`
// opens an event stream on it instead. `porta`: 0 for a free one. Resolves
// once listening, with:
//   porta, url;
//   pedidos: {metodo, url, token (x-lumeride-token), corpo, quando (ms)} in arrival order;
//   anunciar(texto): writes to every open stream; conectados(): how many are open;
//   fechar(): ends the streams and every connection, resolves once closed.
export async function servidorHttp(tratar, { porta = 0 } = {}) {
  const pedidos = [];
  const fluxos = new Set();
  const controle = {
    pedidos,
    // An event stream that stays open until the client or fechar() ends it.
    fluxo(res) {
      res.socket.setNoDelay(true);
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write(': ok\n\n');
      fluxos.add(res);
      res.on('close', () => fluxos.delete(res));
    },
    anunciar: (texto) => { for (const r of fluxos) r.write(texto); },
    conectados: () => fluxos.size,
  };
  const servidor = http.createServer((req, res) => {
    let corpo = '';
    req.on('data', (d) => (corpo += d));
    req.on('end', () => {
      pedidos.push({ metodo: req.method, url: req.url, token: req.headers['x-lumeride-token'], corpo, quando: Date.now() });
      tratar(req, res, corpo, controle);
    });
  });
  await new Promise((ok, falha) => {
    servidor.once('error', falha);
    servidor.listen(porta, '127.0.0.1', ok);
  });
  controle.porta = servidor.address().port;
  controle.url = `http://127.0.0.1:${controle.porta}`;
  controle.fechar = () => new Promise((ok) => {
    for (const r of fluxos) r.destroy();
    servidor.close(() => ok());
    servidor.closeAllConnections();
  });
  return controle;
}

// An answer with a JSON body.
export function responderJson(res, status, valor) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(valor));
}

// The page tests' web: pages of one colour and a redirection to one, a page
// under a strict content security policy, a probe of what a site's scripts
// can reach, a cookie echo, a page that asks for new windows.
export function servidorWeb() {
  return servidorHttp((req, res) => {
    const url = new URL(req.url, 'http://x');
    const html = (corpo, extra = {}) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', ...extra });
      res.end(`<!doctype html><html><head><meta charset="utf-8">${corpo}`);
    };
    let m;
    if ((m = url.pathname.match(/^\/cor\/([0-9a-f]{6})$/))) {
      return html(`<title>cor-${m[1]}</title><style>html,body{margin:0;height:100%;background:#${m[1]}}</style></head><body></body></html>`);
    }
    if ((m = url.pathname.match(/^\/redireciona\/([0-9a-f]{6})$/))) {
      res.writeHead(302, { location: '/cor/' + m[1] });
      return res.end();
    }
    if (url.pathname === '/csp') {
      return html(`<title>estrita</title></head><body data-x="<img src=x onerror=alert(1)>">ok</body></html>`,
        { 'content-security-policy': "default-src 'none'" });
    }
    if (url.pathname === '/sonda') {
      // What a site's own scripts can reach of the program: nothing.
      return html(`<title>?</title></head><body><script>
        document.title = [typeof window.qt, typeof window.__lumerideHost, typeof window.__lumerideIpc,
          typeof window.lumeride].join('/');</script></body></html>`);
    }
    if (url.pathname === '/cookie') {
      return html(`<title>cookie</title></head><body><pre id="c">${(req.headers.cookie || '').replace(/[<&]/g, '')}</pre></body></html>`);
    }
    if (url.pathname === '/abre') {
      // Asks for new windows at `u`: on load, without any input, `n` times
      // each way `carga` names ("open": window.open, "link": a click() by
      // script on a target=_blank link, "nav": the top level sent there);
      // then on each click of the page-wide link, as body[data-acao] says:
      // "open", "link" or "nav" `n` times, "vazia": window.open(''), "alvo":
      // the link opens in a new window, "segue": the link is followed. Each
      // URL tells the click (c) and the call (i); body[data-cliques] counts
      // the clicks.
      return html(`<title>abre</title><style>html,body{margin:0;height:100%}
        #a{position:fixed;inset:0;background:#0080ff}</style></head>
        <body data-acao="open" data-cliques="0"><a id="a" href="#"></a><script>
        const q = new URLSearchParams(location.search);
        const u = q.get('u'), n = Number(q.get('n') || 1);
        const a = document.getElementById('a');
        let cliques = 0;
        const vezes = (f) => { for (let i = 0; i < n; i++) f(u + '?c=' + cliques + '&i=' + i); };
        const jeitos = {
          open: (v) => window.open(v),
          nav: (v) => { location.href = v; },
          link: (v) => { const l = document.createElement('a'); l.target = '_blank'; l.href = v; l.click(); },
        };
        for (const j of (q.get('carga') || '').split(',').filter(Boolean)) vezes(jeitos[j]);
        a.addEventListener('click', (e) => {
          document.body.dataset.cliques = ++cliques;
          const acao = document.body.dataset.acao;
          a.href = u + '?c=' + cliques + '&i=0';
          a.target = acao === 'alvo' ? '_blank' : '';
          if (acao === 'alvo' || acao === 'segue') return;
          e.preventDefault();
          if (acao === 'vazia') window.open('');
          else vezes(jeitos[acao]);
        });
        </script></body></html>`);
    }
    res.writeHead(404);
    res.end();
  });
}
