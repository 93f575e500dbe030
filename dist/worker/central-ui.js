// The central: the actions of every kind of device in four groups, the
// windows of a viewport as cards and buttons for the other viewports, in one
// full-window overlay. The panel, the hub's web view and the Android client
// read the same action list; an action a device does not handle by itself
// opens the hub catalogue item of the same id there, so a new action works
// everywhere without new code. It does not use the bridge: whoever opens it
// passes callbacks. Published as the global LumerideCentral; under a module
// system (the hub's scripts) only the list and its filter are exported, and
// no interface is built.
(function (raiz) {
  'use strict';

  const TODOS = ['painel', 'web', 'android'];
  const acao = (id, nome, icone, cor, onde) => ({ id, nome, icone, cor, onde: onde || TODOS.slice() });

  const GRUPOS = [
    {
      id: 'criar', nome: 'Criar', acoes: [
        acao('navegador', 'Nova janela', '◰', '#1e6dff'),
        acao('nota', 'Nova nota', '✎', '#d9a400'),
        acao('terminal', 'Terminal', '❯_', '#2b3a55'),
        acao('foto', 'Foto / scan', '◉', '#8e44ad'),
        acao('nativo', 'Janela nativa', '▣', '#16768a'),
      ],
    },
    {
      id: 'apps', nome: 'Apps', acoes: [
        acao('aplicacoes', 'Aplicações', '▦', '#0a84ff'),
        acao('loja', 'Loja', '🛍', '#1e56d6'),
        acao('tarefas', 'Tarefas', '≡', '#3c4b66'),
        acao('ajustes', 'Configurações', '⚙', '#56607a'),
        acao('copias', 'Histórico de cópias', '⧉', '#2e8b57', ['painel']),
        acao('navegador-celular', 'Navegador do celular', '◎', '#1e6dff', ['android']),
      ],
    },
    {
      id: 'aparelhos', nome: 'Aparelhos', acoes: [
        acao('parear', 'Parear dispositivo', '⇄', '#0fa3b1'),
        acao('hub', 'Conectar a um hub', '⌂', '#1d6f5f', ['painel', 'android']),
        acao('armazenamento', 'Este PC como armazenamento', '⛁', '#6b4fbb', ['painel']),
      ],
    },
    {
      id: 'sistema', nome: 'Sistema', acoes: [
        acao('debug', 'Debug xy', '⌖', '#444c5e'),
        acao('bloquear', 'Bloquear', '⊘', '#5a4a7a', ['painel']),
        acao('reiniciar', 'Reiniciar', '↻', '#7a5a2a', ['painel']),
        acao('fechar', 'Fechar', '⏻', '#8a2f3a', ['painel']),
      ],
    },
  ];

  // The groups as one device sees them; a copy, so a caller may change it.
  function para(aparelho) {
    const r = [];
    for (const g of GRUPOS) {
      const acoes = g.acoes.filter((a) => a.onde.includes(aparelho)).map((a) => Object.assign({}, a, { onde: a.onde.slice() }));
      if (acoes.length > 0) r.push({ id: g.id, nome: g.nome, acoes });
    }
    return r;
  }

  const base = { versao: 1, GRUPOS, para };
  if (typeof module === 'object' && module !== null && typeof module.exports === 'object') {
    module.exports = base;
    return;
  }
  if (!raiz || typeof raiz.document === 'undefined') return;
  const document = raiz.document;

  // ---------------------------------------------------------------------------
  // The overlay.

  const CSS = `
#lr-central{position:fixed;inset:0;z-index:2147483000;display:flex;flex-direction:column;align-items:center;
  overflow-x:hidden;overflow-y:auto;box-sizing:border-box;padding:28px 24px 40px;gap:22px;
  background:rgba(8,10,16,.8);
  color:#e6ebf7;font:14px system-ui,sans-serif;animation:lrc-entra .16s ease-out both;-webkit-app-region:no-drag}
#lr-central.vidro{-webkit-backdrop-filter:blur(22px) saturate(1.3);backdrop-filter:blur(22px) saturate(1.3)}
#lr-central.sai{animation:lrc-sai .14s ease-in both;pointer-events:none}
@keyframes lrc-entra{from{opacity:0;transform:scale(1.04)}to{opacity:1;transform:none}}
@keyframes lrc-sai{from{opacity:1;transform:none}to{opacity:0;transform:scale(1.03)}}
#lr-central *{box-sizing:border-box}
#lr-central .lrc-topo,#lr-central .lrc-sec,#lr-central .lrc-grupos{width:100%;max-width:1100px}
#lr-central .lrc-topo{display:flex;align-items:center;gap:12px}
#lr-central .lrc-anel{width:30px;height:30px;flex-shrink:0;border-radius:50%;
  background:linear-gradient(180deg,#56e8ff 8%,#1e6dff 92%);
  -webkit-mask:radial-gradient(circle closest-side,transparent 53%,#000 54%)}
#lr-central .lrc-titulo{font-size:20px;font-weight:700}
#lr-central .lrc-sub{color:#8b96ad;font-size:12px}
#lr-central .lrc-vps{display:flex;flex-wrap:wrap;gap:6px;margin-left:auto}
#lr-central .lrc-vp{border:1px solid #2a3550;border-radius:999px;padding:5px 12px;background:rgba(255,255,255,.04);
  color:#d9e0ef;font:12px system-ui,sans-serif;cursor:pointer}
#lr-central .lrc-vp.on{background:#1e6dff;border-color:#1e6dff;color:#fff}
#lr-central h3{margin:0 0 10px;font-size:12px;font-weight:600;text-transform:uppercase;letter-spacing:.06em;color:#8b96ad}
/* The row keeps its scrollbar's room whether or not the cards overflow: they come in after the
   overlay's first frame, and the actions below must not move under a click. */
#lr-central .lrc-cartoes{display:flex;gap:14px;overflow-x:scroll;padding:4px 2px 0;scroll-snap-type:x mandatory}
#lr-central .lrc-cartoes::-webkit-scrollbar{height:10px;background:transparent}
#lr-central .lrc-cartoes::-webkit-scrollbar-thumb{background:rgba(255,255,255,.16);border-radius:5px}
#lr-central .lrc-vazio{color:#8b96ad;font-size:13px;margin:0}
#lr-central .lrc-cartao{position:relative;flex:0 0 236px;width:236px;scroll-snap-align:start;cursor:pointer;outline:none}
#lr-central .lrc-capa{position:relative;height:150px;border-radius:14px;overflow:hidden;background:#151b29;
  border:1px solid #2a3550;background-size:cover;background-position:top center;display:flex;align-items:center;justify-content:center}
#lr-central .lrc-cartao.on .lrc-capa{box-shadow:0 0 0 2px #6ea8ff}
#lr-central .lrc-cartao:focus-visible .lrc-capa{box-shadow:0 0 0 2px #fff}
#lr-central .lrc-nota{position:absolute;inset:0;padding:10px 12px;color:#2b2b2b;font-size:12px;line-height:1.35;
  white-space:pre-wrap;overflow-wrap:anywhere;overflow:hidden;text-align:left}
#lr-central .lrc-inicial{font-size:46px;font-weight:700;color:#6ea8ff}
#lr-central .lrc-legenda{display:flex;align-items:center;gap:6px;margin-top:7px;font-size:12px;color:#d9e0ef;
  white-space:nowrap;overflow:hidden}
#lr-central .lrc-legenda span{overflow:hidden;text-overflow:ellipsis}
#lr-central .lrc-legenda img{width:16px;height:16px;flex-shrink:0}
#lr-central .lrc-x{position:absolute;top:6px;right:6px;width:24px;height:24px;border-radius:50%;border:none;padding:0;
  background:rgba(10,12,20,.82);color:#fff;font-size:12px;line-height:24px;text-align:center;cursor:pointer;opacity:0;
  transition:opacity .12s}
#lr-central .lrc-cartao:hover .lrc-x,#lr-central .lrc-cartao:focus-within .lrc-x{opacity:1}
@media (hover:none){#lr-central .lrc-x{opacity:1}}
#lr-central .lrc-grupos{display:grid;grid-template-columns:repeat(auto-fill,minmax(250px,1fr));gap:22px}
#lr-central .lrc-grade{display:grid;grid-template-columns:repeat(auto-fill,minmax(84px,1fr));gap:14px 8px}
#lr-central .lrc-acao{display:flex;flex-direction:column;align-items:center;gap:7px;border:none;background:none;padding:0;
  color:#d9e0ef;font:12px system-ui,sans-serif;text-align:center;cursor:pointer;transition:transform .12s}
#lr-central .lrc-acao:hover{transform:scale(1.06)}
#lr-central .lrc-acao:active{transform:scale(.94)}
#lr-central .lrc-icone{width:64px;height:64px;border-radius:18px;display:flex;align-items:center;justify-content:center;
  font-size:28px;color:#fff;box-shadow:0 6px 18px rgba(0,0,0,.35)}
@media (max-width:600px){
  #lr-central{padding:18px 14px 30px}
  #lr-central .lrc-topo{flex-wrap:wrap}
  #lr-central .lrc-vps{flex-basis:100%;margin-left:0}
  #lr-central .lrc-cartao{flex-basis:170px;width:170px}
  #lr-central .lrc-capa{height:112px}
  #lr-central .lrc-grade{grid-template-columns:repeat(auto-fill,minmax(78px,1fr))}
  #lr-central .lrc-icone{width:56px;height:56px;border-radius:16px;font-size:24px}
}`;

  let atual = null;
  let opcoes = {};

  const texto = (v) => (v == null ? '' : String(v));

  function el(tag, cls, pai) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (pai) pai.appendChild(e);
    return e;
  }

  // The colour 38% darker, for the far end of an icon's gradient.
  function escurecer(cor) {
    const c = texto(cor);
    const n = parseInt(c.slice(1), 16);
    if (!Number.isFinite(n)) return c;
    const f = (v) => Math.round(v * 0.62);
    return 'rgb(' + f((n >> 16) & 255) + ',' + f((n >> 8) & 255) + ',' + f(n & 255) + ')';
  }

  const chamar = (fn, v) => {
    if (typeof fn === 'function') fn(v);
  };

  function cartao(dado, pai) {
    const j = typeof dado === 'function' ? dado() : dado;
    if (!j || typeof j !== 'object') return;
    const c = el('div', j.ativa ? 'lrc-cartao on' : 'lrc-cartao', pai);
    c.tabIndex = 0;
    c.setAttribute('role', 'button');
    const titulo = texto(j.titulo);
    const capa = el('div', 'lrc-capa', c);
    if (j.nota != null) {
      const n = el('div', 'lrc-nota', capa);
      n.textContent = texto(j.nota);
      n.style.background = '#ffe66d';
      if (j.cor) n.style.background = texto(j.cor);
    } else if (j.img) {
      capa.style.backgroundImage = 'url("' + texto(j.img).replace(/"/g, '%22') + '")';
    } else {
      el('span', 'lrc-inicial', capa).textContent = (Array.from(titulo.trim())[0] || '?').toUpperCase();
    }
    const legenda = el('div', 'lrc-legenda', c);
    if (j.icone) {
      const img = el('img', null, legenda);
      img.alt = '';
      img.width = 16;
      img.height = 16;
      img.addEventListener('error', () => img.remove());
      img.src = texto(j.icone);
    }
    el('span', null, legenda).textContent = titulo || 'Janela';

    const abrirJanela = () => {
      fechar();
      chamar(opcoes.aoJanela, j.id);
    };
    c.addEventListener('click', abrirJanela);
    // Only the card's own key: Enter on its close button is that button's.
    c.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target === c) abrirJanela();
    });
    if (typeof opcoes.aoFecharJanela === 'function') {
      const x = el('button', 'lrc-x', c);
      x.type = 'button';
      x.textContent = '✕';
      x.title = 'Fechar janela';
      x.addEventListener('click', (e) => {
        e.stopPropagation();
        chamar(opcoes.aoFecharJanela, j.id);
        c.remove();
      });
    }
  }

  function abrir(o) {
    opcoes = o && typeof o === 'object' ? o : {};
    if (!document.getElementById('lr-central-css')) {
      const s = el('style');
      s.id = 'lr-central-css';
      s.textContent = CSS;
      (document.head || document.documentElement).appendChild(s);
    }
    fechar(true);
    // One still fading out goes too: two overlays would share the id.
    for (const velho of Array.from(document.querySelectorAll('#lr-central'))) velho.remove();

    const aparelho = opcoes.aparelho ? texto(opcoes.aparelho) : 'web';
    // A card may come as a function that makes it: it is called when the card is built.
    const janelas = Array.isArray(opcoes.janelas)
      ? opcoes.janelas.filter((j) => typeof j === 'function' || (j && typeof j === 'object')) : [];
    const viewports = Array.isArray(opcoes.viewports) ? opcoes.viewports.filter((v) => v && typeof v === 'object') : [];

    const ov = el('div');
    ov.id = 'lr-central';
    ov.setAttribute('role', 'dialog');
    ov.setAttribute('aria-label', 'Central do Lumeride');
    // What the background between the items is made of: a click there closes.
    const fundo = new Set([ov]);

    const topo = el('div', 'lrc-topo', ov);
    fundo.add(topo);
    el('div', 'lrc-anel', topo);
    const bloco = el('div', null, topo);
    el('div', 'lrc-titulo', bloco).textContent = 'Lumeride';
    const sub = texto(opcoes.subtitulo);
    if (sub !== '') el('div', 'lrc-sub', bloco).textContent = sub;
    if (viewports.length > 1 && typeof opcoes.aoViewport === 'function') {
      const vps = el('div', 'lrc-vps', topo);
      for (const v of viewports) {
        const b = el('button', v.ativa ? 'lrc-vp on' : 'lrc-vp', vps);
        b.type = 'button';
        b.textContent = texto(v.nome);
        b.addEventListener('click', () => {
          fechar();
          chamar(opcoes.aoViewport, v.nome);
        });
      }
    }

    const sec = el('section', 'lrc-sec', ov);
    fundo.add(sec);
    let cartoes = null;
    el('h3', null, sec).textContent = 'Janelas abertas';
    if (janelas.length === 0) {
      el('p', 'lrc-vazio', sec).textContent = 'Nenhuma janela neste viewport.';
    } else {
      cartoes = el('div', 'lrc-cartoes', sec);
      fundo.add(cartoes);
    }

    const grupos = el('div', 'lrc-grupos', ov);
    fundo.add(grupos);
    for (const g of para(aparelho)) {
      const s = el('section', 'lrc-sec lrc-grupo', grupos);
      fundo.add(s);
      el('h3', null, s).textContent = g.nome;
      const grade = el('div', 'lrc-grade', s);
      fundo.add(grade);
      for (const a of g.acoes) {
        const b = el('button', 'lrc-acao', grade);
        b.type = 'button';
        b.dataset.acao = a.id;
        const icone = el('span', 'lrc-icone', b);
        icone.textContent = a.icone;
        icone.style.background = 'linear-gradient(160deg, ' + a.cor + ', ' + escurecer(a.cor) + ')';
        el('span', null, b).textContent = a.nome;
        // Known beforehand not to open (the device's hub lacks the item):
        // said on the button, rather than as a failure after the click.
        if (typeof opcoes.indisponivel === 'function' && opcoes.indisponivel(a.id)) {
          b.disabled = true;
          b.style.opacity = '0.4';
          b.title = 'O hub não oferece este item';
          continue;
        }
        b.addEventListener('click', () => {
          fechar();
          chamar(opcoes.aoAgir, a.id);
        });
      }
    }

    ov.addEventListener('click', (e) => {
      if (fundo.has(e.target)) fechar();
    });
    // The blur behind it is drawn once it stands still: under software
    // rendering each frame of the opening with it costs hundreds of ms, and
    // the first one would show only that much after the click.
    ov.addEventListener('animationend', (e) => {
      if (e.target === ov && !ov.classList.contains('sai')) ov.classList.add('vidro');
    });
    document.body.appendChild(ov);
    atual = ov;
    if (cartoes) {
      // The first card comes with the overlay: the row has its height from
      // the first frame, and the actions below it do not move under a click.
      cartao(janelas[0], cartoes);
      encherDepois(ov, cartoes, janelas, 1);
    }
  }

  // The cards come after the overlay's first frame, a slice at a time, so
  // that neither its showing nor input waits for all of them (a viewport of
  // thousands of windows, each screenshot decoded as its card is drawn).
  const FATIA_MS = 8;
  const SEM_QUADRO_MS = 200;
  function encherDepois(ov, cartoes, janelas, i) {
    const canal = new MessageChannel();
    const fatia = () => {
      if (atual !== ov || i >= janelas.length) {
        canal.port1.close();
        return;
      }
      const fim = performance.now() + FATIA_MS;
      do cartao(janelas[i++], cartoes); while (i < janelas.length && performance.now() < fim);
      if (i < janelas.length) canal.port2.postMessage(0);
      else canal.port1.close();
    };
    canal.port1.onmessage = fatia;
    // A task posted from the frame's callback runs once that frame is drawn;
    // a hidden page draws none, and gets its cards all the same.
    let comecou = false;
    const comecar = () => {
      if (comecou) return;
      comecou = true;
      canal.port2.postMessage(0);
    };
    raiz.requestAnimationFrame(comecar);
    setTimeout(comecar, SEM_QUADRO_MS);
  }

  function fechar(ja) {
    const ov = atual;
    if (!ov) return;
    atual = null;
    if (ja === true) {
      ov.remove();
      return;
    }
    ov.classList.add('sai');
    setTimeout(() => ov.remove(), 140);
  }

  const aberta = () => atual !== null;

  function alternar(o) {
    if (aberta()) fechar();
    else abrir(o);
  }

  raiz.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && aberta()) fechar();
  }, true);

  raiz.LumerideCentral = Object.assign({}, base, { abrir, fechar, aberta, alternar });
})(typeof window !== 'undefined' ? window : this);
