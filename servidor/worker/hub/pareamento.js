'use strict';
// Who holds a token: the owner (the hub's own token, in the file "token")
// and the devices paired with it (aparelhos.json, each with the digest of
// its token, the one who paired it and whether it is a panel), the pairing
// codes, the pairing routes and the pairing page.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { log, ehObjeto, ehPainel, falha, exigirTexto, sha256 } = require('./base');
const { gravarAtomico, gravarJson, lerJson } = require('./arquivos');

const VALIDADE_CODIGO_MS = 10 * 60 * 1000;
const MAX_CODIGOS = 20;
// Tokens a device may bring in from its own codes, the codes it has open
// included: enough for the few things one person carries (a phone pairing a
// watch, a panel offering its PC as storage), few enough that minting
// tokens gains a device nothing. Those tokens are the device's: they share
// its relay bucket and its count, however deep the chain. A panel's count
// covers its whole line too, but what a panel pairs belongs to the owner,
// as the panel does: each has a bucket and a share of its own. The hub's
// own token has no such bound.
const MAX_PAREADOS_POR_APARELHO = 4;
const INATIVO_MS = 60 * 1000; // a device unseen for this long is "stale"
// The kinds panels write at /pair ("painel-linux", ...). The kind only
// narrows: a device is a panel only where the code it used allowed one.
const PREFIXO_PAINEL = 'painel-';
const tipoDePainel = (tipo) => typeof tipo === 'string' && tipo.startsWith(PREFIXO_PAINEL);

// Records stored before the hub kept `painel`: a panel's kind, paired by the
// owner or by a panel, up the whole chain. A pairer no longer listed, or a
// loop, makes no panel. Walked without recursion: a file edited by hand may
// hold any chain.
function decidirPaineis(lista) {
  const porId = new Map(lista.map((a) => [a.id, a]));
  for (const a of lista) {
    const cadeia = [];
    const naCadeia = new Set();
    let acima; // whether the pairer of the last one in `cadeia` is a panel
    for (let r = a; ;) {
      if (typeof r.painel === 'boolean') { acima = r.painel; break; }
      if (naCadeia.has(r)) { acima = false; break; }
      naCadeia.add(r);
      cadeia.push(r);
      if (r.dono === 'local') { acima = true; break; }
      const p = porId.get(r.dono);
      if (!p) { acima = false; break; }
      r = p;
    }
    for (let i = cadeia.length - 1; i >= 0; i--) cadeia[i].painel = acima = acima && tipoDePainel(cadeia[i].tipo);
  }
}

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
    decidirPaineis(this.lista);
    this.atualizarRaizes();
    // pairing code -> {exp (ms), dono: the asker's id, painel: whether it may pair a panel}; lost on restart
    this.codigos = new Map();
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
      id: a.id, nome: a.nome, tipo: a.tipo, em: a.em, hash: a.hash, dono: a.dono, painel: a.painel,
    })));
  }

  // Each device's root, the unit of its share, relay bucket, streams and
  // connections: the device at the top of its line below the owner. The
  // line goes up through devices only: a panel is the owner's, so it is its
  // own root and what it paired are roots of their own. A link to a device
  // no longer listed (a file edited by hand), or a loop, ends the chain there.
  atualizarRaizes() {
    const porId = new Map(this.lista.map((a) => [a.id, a]));
    for (const a of this.lista) {
      let r = a;
      const vistos = new Set([a]);
      if (!a.painel) {
        for (let p = porId.get(r.dono); p && !p.painel && !vistos.has(p); p = porId.get(r.dono)) {
          vistos.add(p);
          r = p;
        }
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
        achado = { id: a.id, nome: a.nome, raiz: a.raiz, painel: a.painel === true, aparelho: a };
      }
    }
    if (achado) this.vistos.set(achado.id, Date.now());
    return achado;
  }

  // Whether `quem` may revoke device `id`: the owner any, a device itself
  // and its lineage. `linha`: quem's lineage, when already known.
  podeRevogar(quem, id, linha = quem.id === 'local' ? null : this.linhagem(quem.id)) {
    return quem.id === 'local' || linha.has(id);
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
    // of their own. Whether the new token is a panel is the owner's word
    // (the hub's own token or a panel), given with the code: a panel moves
    // everyone's windows and writes outside every share, so a device's code
    // never makes one, whatever kind the new token writes. An owner's code
    // makes a panel unless asked with `painel: false`; the one pairing may
    // only narrow it, by a kind other than a panel's.
    {
      metodo: 'POST', caminho: '/pair-code',
      fazer: ({ corpo, quem }) => {
        if (corpo.painel !== undefined && corpo.painel !== null && typeof corpo.painel !== 'boolean') falha(400, 'campo painel');
        const agora = Date.now();
        for (const [c, codigo] of aparelhos.codigos) if (codigo.exp <= agora) aparelhos.codigos.delete(c);
        // The asker's root and all it paired, panels' lines included: the
        // panel's own bound counts what its devices pair too.
        const linha = quem.id === 'local' ? null : aparelhos.linhagem(quem.raiz);
        if (linha) {
          const usados = linha.size - 1 + [...aparelhos.codigos.values()].filter((c) => linha.has(c.dono)).length;
          if (usados >= MAX_PAREADOS_POR_APARELHO) {
            falha(403, `este aparelho ja tem ${MAX_PAREADOS_POR_APARELHO} aparelhos pareados ou codigos abertos;`
              + ' revogue um para parear outro');
          }
        }
        // At the bound, the oldest open code goes: for a device only one of its
        // line (a device never pushes out the owner's or another's); for the
        // hub's own token a device's first, then its own.
        while (aparelhos.codigos.size >= MAX_CODIGOS) {
          const abertos = [...aparelhos.codigos];
          const vez = linha
            ? abertos.find(([, c]) => linha.has(c.dono))
            : abertos.find(([, c]) => c.dono !== 'local') || abertos[0];
          if (!vez) falha(429, 'codigos de pareamento demais abertos; tente de novo mais tarde');
          aparelhos.codigos.delete(vez[0]);
        }
        const code = novoCodigo();
        aparelhos.codigos.set(code, { exp: agora + VALIDADE_CODIGO_MS, dono: quem.id, painel: ehPainel(quem) && corpo.painel !== false });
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
          id: idDeAparelho(nome, aparelhos), nome, tipo, em: Date.now(), hash: hashBuf.toString('hex'), hashBuf,
          dono: codigo.dono, painel: codigo.painel && tipoDePainel(tipo),
        };
        aparelhos.lista.push(aparelho);
        aparelhos.atualizarRaizes();
        aparelhos.salvar();
        log('aparelho pareado:', aparelho.id, `(${tipo || '?'}${aparelho.painel ? ', painel' : ''})`);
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
        if (!aparelhos.podeRevogar(quem, id)) falha(403, 'um aparelho so revoga a si mesmo e os que pareou');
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
      // Each row says whether the asker may revoke it, so a page offers
      // only what the hub would do.
      metodo: 'GET', caminho: '/fleet',
      fazer: ({ quem }) => {
        const agora = Date.now();
        const linha = (id, extra) => {
          const visto = aparelhos.vistos.get(id) || 0;
          return { id, ...extra, visto, stale: agora - visto > INATIVO_MS };
        };
        const sua = quem.id === 'local' ? null : aparelhos.linhagem(quem.id);
        return {
          rows: [linha('local', { nome: 'local', tipo: 'dono', painel: true, revogavel: false }),
            ...aparelhos.lista.map((a) => linha(a.id, {
              nome: a.nome, tipo: a.tipo, painel: a.painel === true, revogavel: aparelhos.podeRevogar(quem, a.id, sua),
            }))],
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
button:disabled{opacity:.6;cursor:default}
#par{background:#141926;padding:10px;border-radius:6px;margin:12px 0}
#codigo{font:600 16px ui-monospace,monospace;letter-spacing:1px;user-select:all}
.linha{display:flex;gap:8px;margin:8px 0}
#link{flex:1;min-width:0;font:13px ui-monospace,monospace;padding:6px 8px;border-radius:6px;border:1px solid #3a4a70;background:#0c0f16;color:#e2e8f0}
.marca{display:block;margin:8px 0 12px}.marca small{display:block;margin:2px 0 0 24px}
li{margin:6px 0}small{color:#aab4c8}.erro{color:#fca5a5;margin-left:8px}
</style></head><body>
<h1>Parear dispositivo</h1>
<p>Gere um código e cole o link no outro aparelho (Conectar a um hub). O código vale 10 minutos e uma vez só.</p>
<label class="marca"><input type="checkbox" id="paraPainel" checked> Para um painel (Conectar a um hub)
<small>Um painel age como este: move as janelas de todos. Desmarque para um telefone, tablet ou outro aparelho.</small></label>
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
// The hub's answer whatever its status: {ok, dados} (dados null when not JSON).
async function pedir(caminho, corpo) {
  const r = await fetch(caminho, corpo === undefined ? {} : {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(corpo),
  });
  const dados = await r.json().catch(() => null);
  return { ok: r.ok, dados };
}
const motivo = (r, padrao) => (r && r.dados && typeof r.dados.err === 'string' && r.dados.err) || padrao;
const $ = (id) => document.getElementById(id);
function limparCodigo() {
  $('codigo').textContent = '';
  $('link').value = '';
  $('nota').textContent = '';
  $('copiar').textContent = 'Copiar link';
}
// A code shown was asked for the other kind: it goes, and a new one is asked for.
$('paraPainel').onchange = () => {
  limparCodigo();
  $('par').hidden = true;
};
$('gerar').onclick = async () => {
  $('par').hidden = false;
  limparCodigo();
  try {
    const r = await pedir('/pair-code', $('paraPainel').checked ? {} : { painel: false });
    if (!r.ok || !r.dados || typeof r.dados.code !== 'string') throw new Error(motivo(r, 'o hub não deu código'));
    const code = r.dados.code;
    // What "Conectar a um hub" takes: this hub's address with the code in c.
    $('codigo').textContent = code;
    $('link').value = location.origin + '/parear?c=' + encodeURIComponent(code);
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
// A device's row; "Revogar" only where the hub says this token may. A
// refusal stays beside its row, in the hub's words.
function linha(a) {
  const li = document.createElement('li');
  li.dataset.id = String(a.id);
  li.appendChild(document.createTextNode(a.id + ' '));
  const info = document.createElement('small');
  info.textContent = (a.tipo || '') + (a.painel ? ' · painel' : '') + (a.stale ? '' : ' · ativo') + ' ';
  li.appendChild(info);
  if (a.revogavel !== true) return li;
  const b = document.createElement('button');
  b.textContent = 'Revogar';
  const erro = document.createElement('span');
  erro.className = 'erro';
  erro.setAttribute('role', 'alert');
  b.onclick = async () => {
    b.disabled = true;
    erro.textContent = '';
    const r = await pedir('/revogar', { id: a.id }).catch(() => null);
    if (r && r.ok) {
      listar();
      return;
    }
    b.disabled = false;
    erro.textContent = motivo(r, 'não foi possível revogar');
  };
  li.appendChild(b);
  li.appendChild(erro);
  return li;
}
// The newest reading wins: answers of earlier ones that arrive later are dropped.
let leitura = 0;
async function listar() {
  const vez = ++leitura;
  const r = await pedir('/fleet').catch(() => null);
  if (vez !== leitura) return;
  const ul = $('lista');
  ul.textContent = '';
  if (!r || !r.ok || !r.dados || !Array.isArray(r.dados.rows)) {
    const li = document.createElement('li');
    li.className = 'erro';
    li.textContent = 'não foi possível ler a lista: ' + motivo(r, 'sem resposta do hub');
    ul.appendChild(li);
    return;
  }
  for (const a of r.dados.rows) if (a && a.id !== 'local') ul.appendChild(linha(a));
}
listar();
</script></body></html>
`;

module.exports = { Aparelhos, rotasDePareamento };
