// A small web server on 127.0.0.1 for the page tests: pages of one colour,
// a page under a strict content security policy, a cookie echo, a page that
// asks for a new window.
import http from 'node:http';

export async function servidorWeb() {
  const s = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const html = (corpo, extra = {}) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', ...extra });
      res.end(`<!doctype html><html><head><meta charset="utf-8">${corpo}`);
    };
    let m;
    if ((m = url.pathname.match(/^\/cor\/([0-9a-f]{6})$/))) {
      return html(`<title>cor-${m[1]}</title><style>html,body{margin:0;height:100%;background:#${m[1]}}</style></head><body></body></html>`);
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
      const alvo = url.searchParams.get('u');
      return html(`<title>abre</title></head><body><script>window.open(${JSON.stringify(alvo)});window.open('');</script></body></html>`);
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  return { porta: s.address().port, parar: () => s.close() };
}
