'use strict';
// Who holds a token: the owner (the hub's own token, in the file "token")
// and the devices paired with it (aparelhos.json, each with the digest of
// its token and the one who paired it), the pairing codes, the pairing
// routes and the pairing page.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { log, ehObjeto, falha, exigirTexto, sha256 } = require('./base');
const { gravarAtomico, gravarJson, lerJson } = require('./arquivos');

const VALIDADE_CODIGO_MS = 10 * 60 * 1000;
const MAX_CODIGOS = 20;
// Tokens a device may bring in from its own codes, the codes it has open
// included: enough for the few things one person carries (a phone pairing a
// watch, a panel offering its PC as storage), few enough that minting
// tokens gains a device nothing. Those tokens are the device's: they share
// its relay bucket and its count, however deep the chain. The owner has no
// such bound.
const MAX_PAREADOS_POR_APARELHO = 4;
const INATIVO_MS = 60 * 1000; // a device unseen for this long is "stale"
const TIPO_PAINEL = 'painel-linux';

class Aparelhos {
  constructor(pasta) {
    this.pasta = pasta;
    this.tokenDono = this.carregarToken();
    this.hashDono = sha256(this.tokenDono);
    this.lista = lerJson(this.arq('aparelhos.json'), [], { aceitar: Array.isArray, guardar: true })
      .filter((a) => ehObjeto(a) && typeof a.id === 'string' && typeof a.hash === 'string')
      .map((a) => ({ ...a, hashBuf: Buffer.from(a.hash, 'hex') }))
      .filter((a) => a.hashBuf.length === 32)
      // A device stored without the one who paired it came from a hub that
      // only let the owner pair: it is the owner's.
      .map((a) => ({ ...a, dono: typeof a.dono === 'string' && a.dono ? a.dono : 'local' }));
    this.atualizarRaizes();
    this.codigos = new Map(); // pairing code -> {exp (ms), dono, raiz}; lost on restart
    this.vistos = new Map(); // device id -> last request (ms)
  }

  arq(nome) {
    return path.join(this.pasta, nome);
  }

  // The token file is written once and then kept: the panel reads it on
  // every request, and paired devices would lose nothing if it changed, but
  // the panel's running requests would.
  carregarToken() {
    const alvo = this.arq('token');
    try {
      const lido = fs.readFileSync(alvo, 'utf8').trim();
      if (lido) {
        try { fs.chmodSync(alvo, 0o600); } catch { /* not ours */ }
        return lido;
      }
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
    const novo = crypto.randomBytes(32).toString('hex');
    gravarAtomico(alvo, novo);
    log('token criado');
    return novo;
  }

  salvar() {
    gravarJson(this.arq('aparelhos.json'), this.lista.map((a) => ({
      id: a.id, nome: a.nome, tipo: a.tipo, em: a.em, hash: a.hash, dono: a.dono,
    })));
  }

  // Each device's root: the device the owner paired that its pairing comes
  // from (itself when the owner paired it). A link to a device no longer
  // listed (a file edited by hand), or a loop, ends the chain there.
  atualizarRaizes() {
    const porId = new Map(this.lista.map((a) => [a.id, a]));
    for (const a of this.lista) {
      let r = a;
      const vistos = new Set([a]);
      for (let p = porId.get(r.dono); p && !vistos.has(p); p = porId.get(r.dono)) {
        vistos.add(p);
        r = p;
      }
      a.raiz = r.id;
    }
  }

  // `id` and every device paired from its codes, however deep ("local": all).
  linhagem(id) {
    const ids = new Set([id]);
    for (let mudou = true; mudou;) {
      mudou = false;
      for (const a of this.lista) {
        if (!ids.has(a.id) && ids.has(a.dono)) { ids.add(a.id); mudou = true; }
      }
    }
    return ids;
  }

  // Who is asking: the owner ("local", the token file) or a paired device.
  // Digests are compared in constant time; every device is compared, found or not.
  identificar(token) {
    if (typeof token !== 'string' || token === '') return null;
    const h = sha256(token);
    let achado = null;
    if (crypto.timingSafeEqual(h, this.hashDono)) achado = { id: 'local', nome: 'local', raiz: 'local' };
    for (const a of this.lista) {
      if (crypto.timingSafeEqual(h, a.hashBuf) && !achado) {
        achado = { id: a.id, nome: a.nome, raiz: a.raiz, painel: a.tipo === TIPO_PAINEL, aparelho: a };
      }
    }
    if (achado) this.vistos.set(achado.id, Date.now());
    return achado;
  }

  // Whether the token `quem` came from still stands (not revoked since).
  vale(quem) {
    return quem.id === 'local' || this.lista.includes(quem.aparelho);
  }
}

const ALFABETO_CODIGO = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
function novoCodigo() {
  let s = '';
  for (let i = 0; i < 8; i++) s += ALFABETO_CODIGO[crypto.randomInt(ALFABETO_CODIGO.length)];
  return s;
}

// A readable, unique device id made from its name ("local" is the owner's).
function idDeAparelho(nome, aparelhos) {
  const base = nome.toLowerCase().replace(/[^a-z0-9.-]+/g, '-').slice(0, 40) || 'aparelho';
  const usados = new Set(['local', ...aparelhos.lista.map((a) => a.id)]);
  if (!usados.has(base)) return base;
  for (let n = 2; ; n++) if (!usados.has(`${base}-${n}`)) return `${base}-${n}`;
}


// The pairing routes; `stream`: the event stream, whose streams a revoked
// device loses at once.
function rotasDePareamento(aparelhos, stream) {
  const paginaParear = (res) => {
    const nonce = crypto.randomBytes(16).toString('base64');
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'cache-control': 'no-store',
      'content-security-policy': `default-src 'none'; script-src 'nonce-${nonce}'; style-src 'unsafe-inline'; connect-src 'self'`,
    });
    res.end(PAGINA_PAREAR.replace('__NONCE__', nonce));
  };


  return [
    // ---- pairing. A token paired from a device's code belongs to that
    // device (see MAX_PAREADOS_POR_APARELHO); the owner's codes make devices
    // of their own.
    {
      metodo: 'POST', caminho: '/pair-code',
      fazer: ({ quem }) => {
        const agora = Date.now();
        for (const [c, codigo] of aparelhos.codigos) if (codigo.exp <= agora) aparelhos.codigos.delete(c);
        if (quem.id !== 'local') {
          const usados = aparelhos.lista.filter((a) => a.raiz === quem.raiz && a.id !== quem.raiz).length
            + [...aparelhos.codigos.values()].filter((c) => c.raiz === quem.raiz).length;
          if (usados >= MAX_PAREADOS_POR_APARELHO) {
            falha(403, `este aparelho ja tem ${MAX_PAREADOS_POR_APARELHO} aparelhos pareados ou codigos abertos;`
              + ' revogue um para parear outro');
          }
        }
        // At the bound, the oldest open code goes: for a device only one of its
        // own (a device never pushes out the owner's or another's); for the
        // owner a device's first, then its own.
        while (aparelhos.codigos.size >= MAX_CODIGOS) {
          const abertos = [...aparelhos.codigos];
          const vez = quem.id === 'local'
            ? abertos.find(([, c]) => c.raiz !== 'local') || abertos[0]
            : abertos.find(([, c]) => c.raiz === quem.raiz);
          if (!vez) falha(429, 'codigos de pareamento demais abertos; tente de novo mais tarde');
          aparelhos.codigos.delete(vez[0]);
        }
        const code = novoCodigo();
        aparelhos.codigos.set(code, { exp: agora + VALIDADE_CODIGO_MS, dono: quem.id, raiz: quem.raiz });
        log('codigo de pareamento emitido');
        return { code, expira: agora + VALIDADE_CODIGO_MS };
      },
    },
    {
      metodo: 'POST', caminho: '/pair', publico: true,
      fazer: ({ corpo }) => {
        if (typeof corpo.c !== 'string') falha(400, 'codigo ausente');
        const c = corpo.c.trim().toUpperCase();
        const codigo = aparelhos.codigos.get(c);
        if (!codigo || codigo.exp <= Date.now()) falha(403, 'codigo invalido ou expirado');
        aparelhos.codigos.delete(c); // one use
        const nome = typeof corpo.nome === 'string' ? corpo.nome.slice(0, 80) : '';
        const tipo = typeof corpo.tipo === 'string' ? corpo.tipo.slice(0, 40) : '';
        const token = crypto.randomBytes(32).toString('hex');
        const hashBuf = sha256(token);
        const aparelho = {
          id: idDeAparelho(nome, aparelhos), nome, tipo, em: Date.now(), hash: hashBuf.toString('hex'), hashBuf, dono: codigo.dono,
        };
        aparelhos.lista.push(aparelho);
        aparelhos.atualizarRaizes();
        aparelhos.salvar();
        log('aparelho pareado:', aparelho.id, `(${tipo || '?'})`);
        return { token, id: aparelho.id };
      },
    },
    {
      // A device may revoke itself and what it paired; the owner, any device.
      // What a revoked device paired goes with it, with the codes it left open,
      // and the streams their tokens hold are cut now: they would otherwise
      // go on receiving everything for as long as their connections last.
      metodo: 'POST', caminho: '/revogar',
      fazer: ({ corpo, quem }) => {
        const id = exigirTexto(corpo, 'id');
        if (!aparelhos.lista.some((a) => a.id === id)) falha(404, 'aparelho nao existe');
        if (quem.id !== 'local' && !aparelhos.linhagem(quem.id).has(id)) falha(403, 'um aparelho so revoga a si mesmo e os que pareou');
        const saem = aparelhos.linhagem(id);
        aparelhos.lista = aparelhos.lista.filter((a) => !saem.has(a.id));
        for (const [c, codigo] of aparelhos.codigos) if (saem.has(codigo.dono)) aparelhos.codigos.delete(c);
        aparelhos.salvar();
        stream.fecharDe(saem);
        log('aparelho revogado:', id, ...(saem.size > 1 ? [`e ${saem.size - 1} pareado(s) por ele`] : []));
        return { ok: true, revogados: [...saem] };
      },
    },
    {
      metodo: 'GET', caminho: '/fleet',
      fazer: () => {
        const agora = Date.now();
        const linha = (id, extra) => {
          const visto = aparelhos.vistos.get(id) || 0;
          return { id, ...extra, visto, stale: agora - visto > INATIVO_MS };
        };
        return {
          rows: [linha('local', { nome: 'local', tipo: 'dono' }),
            ...aparelhos.lista.map((a) => linha(a.id, { nome: a.nome, tipo: a.tipo }))],
        };
      },
    },
    { metodo: 'GET', caminho: '/parear', fazer: ({ res }) => paginaParear(res) },
  ];
}

// Built with textContent only: nothing from the hub becomes markup.
const PAGINA_PAREAR = `<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>Parear dispositivo</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body{font:14px system-ui,sans-serif;background:#0c0f16;color:#e2e8f0;margin:0;padding:24px}
h1{font-size:18px}button{font:inherit;padding:6px 12px;border-radius:6px;border:1px solid #3a4a70;background:#1e2a44;color:#e2e8f0;cursor:pointer}
#par{background:#141926;padding:10px;border-radius:6px;margin:12px 0}
#codigo{font:600 16px ui-monospace,monospace;letter-spacing:1px;user-select:all}
.linha{display:flex;gap:8px;margin:8px 0}
#link{flex:1;min-width:0;font:13px ui-monospace,monospace;padding:6px 8px;border-radius:6px;border:1px solid #3a4a70;background:#0c0f16;color:#e2e8f0}
li{margin:6px 0}small{color:#aab4c8}
</style></head><body>
<h1>Parear dispositivo</h1>
<p>Gere um código e cole o link no outro aparelho (Conectar a um hub). O código vale 10 minutos e uma vez só.</p>
<button id="gerar">Gerar código</button>
<div id="par" hidden>
<div>Código <span id="codigo"></span></div>
<div class="linha"><input id="link" readonly spellcheck="false" aria-label="Link para Conectar a um hub"><button id="copiar">Copiar link</button></div>
<small id="nota"></small>
</div>
<h1>Aparelhos</h1>
<ul id="lista"></ul>
<script nonce="__NONCE__">
'use strict';
const json = (caminho, corpo) => fetch(caminho, corpo === undefined ? {} : {
  method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(corpo),
}).then((r) => r.json());
const $ = (id) => document.getElementById(id);
$('gerar').onclick = async () => {
  $('par').hidden = false;
  $('codigo').textContent = '';
  $('link').value = '';
  $('copiar').textContent = 'Copiar link';
  try {
    const r = await json('/pair-code', {});
    if (!r || typeof r.code !== 'string') throw new Error((r && r.err) || 'o hub não deu código');
    // What "Conectar a um hub" takes: this hub's address with the code in c.
    $('codigo').textContent = r.code;
    $('link').value = location.origin + '/parear?c=' + encodeURIComponent(r.code);
    // A loopback address leads nowhere from another device.
    $('nota').textContent = /^(localhost|127\\.\\d+\\.\\d+\\.\\d+|\\[::1\\])$/i.test(location.hostname)
      ? 'Este hub só escuta neste computador (' + location.host + '): o link serve a um painel deste computador; ' +
        'outro aparelho não chega a ele. Pareie o outro aparelho com um hub que ele alcance.'
      : '';
  } catch (e) {
    $('nota').textContent = 'falhou: ' + e.message;
  }
};
// Focused, the link is selected whole, for a copy by the keyboard too.
$('link').onfocus = () => $('link').select();
$('copiar').onclick = async () => {
  const link = $('link');
  if (!link.value) return;
  link.focus();
  link.select();
  let copiado = false;
  try {
    copiado = document.execCommand('copy');
  } catch (e) {
    copiado = false;
  }
  if (!copiado && navigator.clipboard) {
    copiado = await navigator.clipboard.writeText(link.value).then(() => true, () => false);
  }
  $('copiar').textContent = copiado ? 'Copiado' : 'Copie com Ctrl+C';
};
async function listar() {
  const ul = document.getElementById('lista');
  ul.textContent = '';
  const r = await json('/fleet').catch(() => ({ rows: [] }));
  for (const a of r.rows || []) {
    if (a.id === 'local') continue;
    const li = document.createElement('li');
    li.textContent = a.id + ' ';
    const info = document.createElement('small');
    info.textContent = (a.tipo || '') + (a.stale ? '' : ' · ativo') + ' ';
    li.appendChild(info);
    const b = document.createElement('button');
    b.textContent = 'Revogar';
    b.onclick = async () => { await json('/revogar', { id: a.id }).catch(() => null); listar(); };
    li.appendChild(b);
    ul.appendChild(li);
  }
}
listar();
</script></body></html>
`;

module.exports = { Aparelhos, rotasDePareamento };
