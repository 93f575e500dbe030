// The native page layer. A native page webview always lies above the
// interface's HTML, so the interface cannot draw over it: the page element
// <lr-pagina> stands where a site is to appear, shows its native page exactly
// over its own rectangle only while nothing of the interface covers it and
// nobody drags, and otherwise hides it (sized as the element, wherever it
// was) and shows the page's last screenshot as its own background. It speaks
// the API of an embedded browser element, so the window code needs to know
// nothing of the native pages.
// Published as __lumeridePaginas; everything else stays in this function.
(function () {
  'use strict';

  const ipc = window.__lumerideIpc;
  if (!ipc) return;

  // Page id -> element, for the elements that have a page.
  const PAGINAS = new Map();
  // Subscribers to the pages' new-window requests.
  const NOVAS = [];
  const PRINT_MS = 6000;
  const POLL_MS = 2500;
  // The document is queried for covers at most this often; geometry every frame.
  const COBERTURA_MS = 120;
  // A frame's cover checks stop once they have taken this long (at least one
  // runs): the pages left keep their last decision and are checked in the
  // next frames. A release after a drag has every page checked at once, each
  // hit-testing a document of thousands of windows and markers.
  const COBERTURA_QUADRO_MS = 8;
  const ESPERA_PRINT_MS = 800;

  let toque = null;
  let arrastando = false;

  let laco = false;
  let ultimaCobertura = -Infinity;
  // The loop runs only while something may move a page; it stops once
  // nothing has for this long. Not after a frame or two: a move that follows
  // a change within a second (found with the tabs of a window that opens
  // new ones) wakes nothing of what is watched below.
  const CALMO_MS = 1000;
  let ultimaMudanca = -Infinity;
  // Something changed since the last frame; since the last cover check.
  let mexeu = false;
  let coberturaPendente = false;

  function nada() {}

  const texto = (v) => (v == null ? '' : String(v));
  const ehWeb = (u) => typeof u === 'string' && /^https?:\/\//i.test(u);

  // ---------------------------------------------------------------------------
  // Style of the element. Inside a tab whose inspector is open the page keeps
  // the left 55%; the panel takes the rest.

  const estilo = document.createElement('style');
  estilo.textContent =
    'lr-pagina{display:block;position:absolute;inset:0;width:100%;height:100%;' +
    'background-color:#0c0f16;background-position:left top;background-size:100% auto;' +
    'background-repeat:no-repeat}' +
    '.inspector-open lr-pagina.site-webview{right:auto;width:55%}';
  (document.head || document.documentElement).appendChild(estilo);

  // ---------------------------------------------------------------------------
  // Drag tracking: while the pointer drags anywhere in the interface, no page
  // is shown, so the drag is never swallowed by a native page.

  // The drag state changes whether pages show, not what lies over them.
  window.addEventListener('pointerdown', (e) => {
    toque = { x: e.clientX, y: e.clientY };
    arrastando = false;
    despertar();
  }, true);
  window.addEventListener('pointermove', (e) => {
    if (!toque || arrastando) return;
    if (Math.hypot(e.clientX - toque.x, e.clientY - toque.y) > 3) {
      arrastando = true;
      despertar();
    }
  }, true);
  function soltar() {
    toque = null;
    arrastando = false;
    despertar();
  }
  window.addEventListener('pointerup', soltar, true);
  // A cancelled pointer sends no release; without this the pages would stay hidden.
  window.addEventListener('pointercancel', soltar, true);
  window.addEventListener('blur', soltar);

  // ---------------------------------------------------------------------------
  // What covers a page.

  // Displayed as far as styles go: no hidden ancestor, no transparent one.
  function exibivel(el) {
    const cs = getComputedStyle(el);
    if (cs.visibility !== 'visible') return false;
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      const s = n === el ? cs : getComputedStyle(n);
      if (s.display === 'none' || Number(s.opacity) === 0) return false;
    }
    return true;
  }

  const zDe = (w) => parseInt(w.style.zIndex, 10) || 0;

  // What covers a page must reach more than a pixel into it on each axis:
  // into this open rectangle.
  const miolo = (r) => ({ left: r.left + 1, top: r.top + 1, right: r.right - 1, bottom: r.bottom - 1 });
  const cruza = (q, m) => q.left < m.right && q.right > m.left && q.top < m.bottom && q.bottom > m.top;
  const sobrepoe = (q, r) => cruza(q, miolo(r));

  // Layers whose parts the interface places itself (the markers of windows
  // out of view, by the thousand): element -> a function that, given the open
  // rectangle of a page's inside, returns the part over it or null, from the
  // places the interface computed, not from each part's layout.
  const CAMADAS = new Map();

  // Marks the interface lets show under the pages (other devices' pointers
  // and window outlines): they pass over a page every moment, and one over a
  // page must not freeze it into its screenshot.
  const SOB_PAGINAS = '[data-sob-paginas]';
  const sobPaginas = (n) => !!(n.closest && n.closest(SOB_PAGINAS));

  // Elements the interface moves by their transform alone, carrying all they
  // hold together (the world, at a pan or a zoom).
  const RIGIDOS = new Set();
  const rigidoDe = (el) => { for (const m of RIGIDOS) if (m.contains(el)) return m; return null; };
  // Changes that may alter what lies over a page, counted (see `acordar`).
  let geracao = 0;

  // The stage, when the page reaches past one of its edges that lies inside
  // the window: beyond it is the interface's own chrome (the top bar, the
  // taskbar), which a native page would paint over and take the clicks of.
  function foraDoPalco(el, r) {
    const palco = el.closest('#stage');
    if (!palco) return null;
    const s = palco.getBoundingClientRect();
    const cruza = (s.top > 0 && r.top < s.top - 1) || (s.left > 0 && r.left < s.left - 1) ||
      (s.right < window.innerWidth && r.right > s.right + 1) ||
      (s.bottom < window.innerHeight && r.bottom > s.bottom + 1);
    return cruza ? palco : null;
  }

  // Whether an element paints anything of its own (a bare container does not).
  function pintaAlgo(n, cs) {
    if (cs.backgroundImage !== 'none' || cs.boxShadow !== 'none') return true;
    if (!/^(transparent|rgba\(.*,\s*0\))$/.test(cs.backgroundColor)) return true;
    if (parseFloat(cs.borderTopWidth) || parseFloat(cs.borderLeftWidth)) return true;
    if (/^(IMG|CANVAS|VIDEO|svg|IFRAME)$/.test(n.tagName)) return true;
    for (const f of n.childNodes) if (f.nodeType === 3 && f.data.trim()) return true;
    return false;
  }

  // The first thing under `n` that paints over r, down to a few levels.
  function pintaSobre(n, r, nivel) {
    if (n.matches && n.matches(SOB_PAGINAS)) return null;
    const cs = getComputedStyle(n);
    if (cs.display === 'none' || Number(cs.opacity) === 0) return null;
    const camada = CAMADAS.get(n);
    if (camada) return camada(miolo(r));
    if (cs.visibility === 'visible' && sobrepoe(n.getBoundingClientRect(), r) && pintaAlgo(n, cs)) return n;
    if (nivel >= 4) return null;
    for (const f of Array.from(n.children)) {
      const c = pintaSobre(f, r, nivel + 1);
      if (c) return c;
    }
    return null;
  }

  // What floats over the whole interface (messages, notice cards, the
  // notification list, dialogs, markers) is a positioned child of the body
  // painted above the page's own branch. Some of it ignores the pointer, so
  // the grid cannot see it, and a small one slips between the grid's points.
  function flutuante(el, r) {
    let ramo = el;
    while (ramo.parentElement && ramo.parentElement !== document.body) ramo = ramo.parentElement;
    const zRamo = getComputedStyle(ramo).position === 'static' ? 0 : parseInt(getComputedStyle(ramo).zIndex, 10) || 0;
    for (const c of Array.from(document.body.children)) {
      if (c === ramo || c.tagName === 'SCRIPT' || c.tagName === 'STYLE') continue;
      const cs = getComputedStyle(c);
      if (cs.position === 'static' || cs.display === 'none') continue;
      const z = parseInt(cs.zIndex, 10) || 0;
      const depois = (ramo.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      if (z < zRamo || (z === zRamo && !depois)) continue;
      const p = pintaSobre(c, r, 0);
      if (p) return p;
    }
    return null;
  }

  // The windows in document order with their z-index and the element that
  // carries them (see RIGIDOS), kept while nothing changed but such an
  // element's transform (or read again: `deNovo`); their boxes only when a
  // check asks (and once per check: `vez`).
  let janelasGuardadas = null;
  let geracaoDasJanelas = -1;
  function janelasDoDocumento(deNovo) {
    if (deNovo || !janelasGuardadas || geracaoDasJanelas !== geracao) {
      janelasGuardadas = Array.from(document.getElementsByClassName('win'),
        (w) => ({ w, z: zDe(w), rigido: rigidoDe(w), vez: null, q: null }));
      geracaoDasJanelas = geracao;
    }
    return janelasGuardadas;
  }

  // Past the stage's edge; else another window above the element's own,
  // overlapping it by more than a pixel on each axis; else what lies on top
  // at nine points of a grid kept away from the edges (where the window's
  // resize handles are); else something floating over it; else null.
  // `vez`: what one check shares between its pages.
  function cobertura(el, r, vez) {
    const palco = foraDoPalco(el, r);
    if (palco) return palco;
    // Hit-testing reaches every window and marker, thousands in a full world.
    // What lies in a world over a page found free stays off it while nothing
    // changed but the world's transform (which carries the page and all that
    // lies over it there together) and the page kept its size; what does not
    // move with the world (the markers, what floats, the stage's edges) is
    // read at every check.
    if (vez.animando === null) vez.animando = animando();
    const rigido = vez.animando ? null : rigidoDe(el);
    // The size to a hundredth of a pixel: a box moved by a fractional offset
    // measures a few millionths wider or narrower, and is the same size.
    const chave = rigido ? [geracao, r.width.toFixed(2), r.height.toFixed(2)].join(',') : null;
    const propria = el.closest('.win');
    if (propria) {
      let janelas = janelasDoDocumento(false);
      let i = janelas.findIndex((j) => j.w === propria);
      if (i < 0) {
        janelas = janelasDoDocumento(true);
        i = janelas.findIndex((j) => j.w === propria);
      }
      // Windows carried with the page, found clear of it under this key.
      const livres = chave !== null && el._janelasLivres === chave;
      if (!livres) el._janelasLivres = null;
      const zp = zDe(propria);
      for (let k = 0; k < janelas.length; k++) {
        const j = janelas[k];
        // Above: a greater z-index, or the same one later in the document.
        if (k === i || j.z < zp || (j.z === zp && k < i)) continue;
        if (livres && j.rigido === rigido) continue;
        if (j.vez !== vez) {
          j.vez = vez;
          j.q = j.w.getBoundingClientRect();
        }
        // Styles last: reading them up every ancestor is the dearest test.
        if (sobrepoe(j.q, r) && !j.w.contains(propria) && exibivel(j.w)) return j.w;
      }
      el._janelasLivres = chave;
    }
    const FRACOES = [0.08, 0.5, 0.92];
    const pontos = [];
    let mascara = 0;
    for (const fx of FRACOES) {
      for (const fy of FRACOES) {
        const x = r.left + r.width * fx;
        const y = r.top + r.height * fy;
        mascara *= 2;
        if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) continue;
        mascara += 1;
        pontos.push([x, y]);
      }
    }
    // The same holds at the grid's points while the same of them lie in the window.
    const chaveDaGrade = chave === null ? null : chave + ',' + mascara;
    if (chaveDaGrade === null || el._gradeLivre !== chaveDaGrade) {
      el._gradeLivre = null;
      for (const [x, y] of pontos) {
        const topo = document.elementFromPoint(x, y);
        if (topo && topo !== el && !el.contains(topo) && !sobPaginas(topo)) return topo;
      }
      el._gradeLivre = chaveDaGrade;
    }
    return flutuante(el, r);
  }

  function nomeDaCobertura(c) {
    return (c.getAttribute && c.getAttribute('class')) || c.tagName || '';
  }

  // ---------------------------------------------------------------------------
  // One frame loop for every page, running only while something moves: every
  // move of a window, of the camera or of a cover is a change of the document
  // (styles, classes, elements), a size change, a running transition or
  // animation, a scroll, a resize, the drag state or the document's
  // visibility. Those wake it within the frame they happen in; at rest it
  // stops, and the interface draws no frames for it.

  function quadro(agora) {
    // A round of checks is due after a change, and while the last change is
    // recent; past that the checks put off are finished and the loop rests,
    // however long a busy machine takes over them.
    const devida = agora - ultimaCobertura > COBERTURA_MS && (coberturaPendente || agora - ultimaMudanca <= CALMO_MS);
    if (devida) {
      ultimaCobertura = agora;
      coberturaPendente = false;
    }
    // What this frame's cover checks share between the pages.
    const vez = { janelas: null, animando: null, gasto: 0 };
    let mudou = mexeu;
    mexeu = false;
    // Pages put off by an earlier frame go first: on a busy machine the
    // budget may take only one or two pages a frame, and in a fixed order
    // the last ones would wait for as long as the checks keep coming due.
    const todas = Array.from(PAGINAS.values());
    const ordem = todas.filter((el) => el._checarJa).concat(todas.filter((el) => !el._checarJa));
    let adiadas = false;
    for (const el of ordem) {
      if (el._id == null || !el.isConnected) continue;
      const antes = el._estado;
      el._colocar(devida, vez);
      if (el._estado !== antes) mudou = true;
      if (el._checarJa) adiadas = true;
    }
    if (mudou || coberturaPendente || animando() || ultimaMudanca === -Infinity) ultimaMudanca = agora;
    if (PAGINAS.size > 0 && (adiadas || agora - ultimaMudanca <= CALMO_MS)) requestAnimationFrame(quadro);
    else laco = false;
  }

  function iniciarLaco() {
    ultimaMudanca = -Infinity;
    if (laco) return;
    laco = true;
    requestAnimationFrame(quadro);
  }

  // Something that may change what lies over a page: counted, so that a
  // page found free at the nine points is not hit-tested again until then.
  function acordar() {
    geracao++;
    despertar();
  }

  function despertar() {
    mexeu = true;
    coberturaPendente = true;
    if (PAGINAS.size > 0) iniciarLaco();
  }

  // A transition or a finite animation is still moving something. Endless
  // ones (a spinner) would keep the loop running for ever: their start wakes
  // it, as any other change does.
  function animando() {
    if (!document.getAnimations) return false;
    for (const a of document.getAnimations()) {
      if (a.playState !== 'running' && !a.pending) continue;
      const fim = a.effect && a.effect.getComputedTiming().endTime;
      if (fim !== Infinity) return true;
    }
    return false;
  }

  // Text alone (the clock) moves no page; attributes and elements may.
  // 0: nothing; 1: only the transform of a world or the parts of a layer
  // (a pan: what lies over a page in the world moves along with it, and the
  // layers are asked at every check); 2: anything else.
  function contaMudanca(registros) {
    let r = 0;
    for (const m of registros) {
      let conta = m.type === 'attributes';
      for (const n of m.addedNodes) if (n.nodeType === 1) conta = true;
      for (const n of m.removedNodes) if (n.nodeType === 1) conta = true;
      if (!conta) continue;
      if (!(m.type === 'attributes' && m.attributeName === 'style' && RIGIDOS.has(m.target)) && !naCamada(m.target)) return 2;
      r = 1;
    }
    return r;
  }

  // (A pan changes every part of a layer: a record each, at every frame.)
  function naCamada(n) {
    for (let k = n; k; k = k.parentNode) if (CAMADAS.has(k)) return true;
    return false;
  }

  function aoMudar(registros) {
    const m = contaMudanca(registros);
    if (m === 2) acordar();
    else if (m === 1) despertar();
  }

  const observador = new MutationObserver(aoMudar);
  observador.observe(document.documentElement, { subtree: true, childList: true, attributes: true });

  // A change of the element's own that moves nothing (its screenshot as
  // background) is kept from waking the loop; anything pending is not lost.
  function semAcordar(f) {
    aoMudar(observador.takeRecords());
    f();
    observador.takeRecords();
  }

  // A size change for any reason at all (the layout around the page).
  const tamanhos = typeof ResizeObserver === 'function' ? new ResizeObserver(acordar) : null;

  window.addEventListener('resize', acordar);
  document.addEventListener('visibilitychange', acordar);
  document.addEventListener('scroll', acordar, true);
  // An image or a font that arrives may push what lies after it.
  document.addEventListener('load', acordar, true);
  if (document.fonts) document.fonts.addEventListener('loadingdone', acordar);
  for (const tipo of ['transitionrun', 'transitionend', 'transitioncancel',
    'animationstart', 'animationend', 'animationcancel']) {
    document.addEventListener(tipo, acordar, true);
  }

  // ---------------------------------------------------------------------------
  // Script evaluation. The code runs in an isolated world of the page (so the
  // site's content security policy cannot stop it) and its value comes back
  // as JSON text that says whether it threw.

  function embrulhar(js) {
    return '(() => { try { const v = (0, eval)(' + JSON.stringify(texto(js)) + ');' +
      ' return JSON.stringify({ ok: v === undefined ? null : v }); } catch (e) {' +
      ' let m; try { m = e != null && typeof e.message === "string" ? e.message : String(e); }' +
      ' catch (e2) { m = "erro"; }' +
      ' return JSON.stringify({ erro: m }); } })()';
  }

  function desembrulhar(resposta) {
    let r;
    try {
      r = JSON.parse(resposta);
    } catch (e) {
      r = resposta;
    }
    if (typeof r === 'string') {
      try {
        r = JSON.parse(r);
      } catch (e) {
        // a plain string is the result
      }
    }
    if (r !== null && typeof r === 'object') {
      if ('erro' in r) throw new Error(texto(r.erro));
      if ('ok' in r) return r.ok;
    }
    return r;
  }

  // What the page is doing that it does not report by itself. A probe first
  // lets the page's watcher (in the probes' world, set up by the backend)
  // tell of the next change again: see `mudancas`.
  const SONDA =
    '(globalThis.__lumerideAvisado = false, { u: String(document.location.href),' +
    ' a: Array.from(document.querySelectorAll("video, audio"))' +
    '.some((m) => !m.paused && !m.ended && !m.muted && m.volume > 0),' +
    ' f: Array.from(document.querySelectorAll("link[rel]"))' +
    '.filter((l) => /(^|\\s)icon(\\s|$)/i.test(l.rel)).map((l) => l.href) })';

  // ---------------------------------------------------------------------------
  // Screenshots as images.

  // The bytes are decoded only when asked for: the data URL is the JPEG
  // already, and is what the screenshots' users mostly want.
  function imagem(b64, dataUrl) {
    let bytes = null;
    const img = {
      isEmpty: () => b64 === '',
      // Already at most 720 pixels wide: sizes are ignored.
      resize: () => img,
      toJPEG: () => (bytes || (bytes = bytesDe(b64))),
      toDataURL: () => dataUrl,
    };
    return img;
  }

  function bytesDe(b64) {
    try {
      const bin = atob(b64);
      const u = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) u[i] = bin.charCodeAt(i);
      return u;
    } catch (e) {
      return new Uint8Array(0);
    }
  }

  // ---------------------------------------------------------------------------
  // The element.

  function evento(tipo, campos) {
    const e = new Event(tipo);
    if (campos) Object.assign(e, campos);
    return e;
  }

  class Pagina extends HTMLElement {
    constructor() {
      super();
      this._id = null;
      this._url = '';
      this._pedida = '';
      this._estado = '';
      this._voltas = [];
      this._pos = -1;
      this._audivel = false;
      this._carregando = false;
      this._fechando = null;
      this._criando = null;
      this._print = null;
      this._visivel = null;
      this._livre = null;
      this._cobertaPor = '';
      // A due cover check put off to the next frame (see COBERTURA_QUADRO_MS).
      this._checarJa = false;
      this._tamanho = '';
      this._favs = null;
      // The key under which the last check found nothing on top at the grid's points.
      this._gradeLivre = null;
      this._janelasLivres = null;
      // Counts loads and history steps, so a probe answer that predates the
      // last of them (and may name an old address) is dropped.
      this._cargas = 0;
      // How many times the page said that what the probes read may have
      // changed (its address, media, icons, theme colour), and the count a
      // periodic probe last started at: at rest nothing is asked of it.
      this._mudancas = 0;
      this._sondado = -1;
      this._sondando = false;
      this._sondarDepois = false;
      // The page rendered something since its last screenshot (or has none).
      this._pintou = true;
    }

    // Grows whenever the page may have changed what a probe reads; a
    // periodic probe of a page whose count it has already seen learns nothing.
    get mudancas() {
      return this._mudancas;
    }

    get src() {
      return this._url || this._pedida;
    }

    set src(v) {
      // The element's own API does not reject; a failed navigation is the page's news.
      const r = this.loadURL(v);
      if (r && r.catch) r.catch(nada);
    }

    // All pages of a kind share one profile, and new windows always arrive as requests.
    set partition(v) {}
    set allowpopups(v) {}

    loadURL(url) {
      this._pedida = texto(url);
      if (this._id == null) {
        if (this.isConnected) this._criar();
        return Promise.resolve();
      }
      return ipc.invoke('pagina_navegar', { id: this._id, url: this._pedida });
    }

    reload() {
      if (this._id == null) return undefined;
      return ipc.invoke('pagina_recarregar', { id: this._id });
    }

    canGoBack() {
      return this._pos > 0;
    }

    canGoForward() {
      return this._pos < this._voltas.length - 1;
    }

    // A step through the history moves the current entry at once (the
    // buttons follow it), while `_url` stays the address the page is at until
    // the page reports the one it reached: that report, like any other
    // navigation's, tells the window where the page now is.
    goBack() {
      if (!this.canGoBack()) return;
      this._pos--;
      this._cargas++;
      this.executeJavaScript('history.back()').catch(nada);
    }

    goForward() {
      if (!this.canGoForward()) return;
      this._pos++;
      this._cargas++;
      this.executeJavaScript('history.forward()').catch(nada);
    }

    getWebContentsId() {
      return this._id;
    }

    isCurrentlyAudible() {
      return this._audivel;
    }

    focus() {
      if (this._id == null) return;
      ipc.invoke('pagina_focar', { id: this._id }).catch(nada);
    }

    async executeJavaScript(js) {
      let id = this._id;
      if (id == null) id = await this._criar();
      if (id == null) throw new Error('pagina fechada');
      const resposta = await ipc.invoke('pagina_eval', { id, js: embrulhar(js) });
      return desembrulhar(resposta);
    }

    async capturePage() {
      if (this._id == null) return null;
      const prefixo = 'data:image/jpeg;base64,';
      // Nothing rendered since the last screenshot: it is what a new one would be.
      if (!this._pintou && this._print) return imagem(this._print.slice(prefixo.length), this._print);
      this._pintou = false;
      let b64 = '';
      try {
        b64 = await ipc.invoke('pagina_print', { id: this._id });
      } catch (e) {
        b64 = '';
      }
      if (typeof b64 !== 'string' || b64 === '') {
        this._pintou = true;
        return imagem('', '');
      }
      const print = prefixo + b64;
      if (print !== this._print) {
        this._print = print;
        semAcordar(() => { this.style.backgroundImage = 'url("' + print + '")'; });
      }
      return imagem(b64, print);
    }

    connectedCallback() {
      clearTimeout(this._fechando);
      this._fechando = null;
      if (this._id != null) PAGINAS.set(this._id, this);
      else if (this._pedida) this._criar();
      if (tamanhos) tamanhos.observe(this);
      acordar();
    }

    // Later, so that moving the element elsewhere in one task keeps its page.
    disconnectedCallback() {
      if (tamanhos) tamanhos.unobserve(this);
      clearTimeout(this._fechando);
      this._fechando = setTimeout(() => this._fechar(), 0);
    }

    _fechar() {
      clearTimeout(this._fechando);
      this._fechando = null;
      if (this.isConnected) return;
      if (this._id != null) {
        PAGINAS.delete(this._id);
        ipc.invoke('pagina_fechar', { id: this._id }).catch(nada);
      }
      this._id = null;
      this._criando = null;
    }

    // One creation at a time; resolves to the page id, or null when there is
    // no page to use (failed, or the element left meanwhile).
    _criar() {
      if (this._criando) return this._criando;
      const r = this.getBoundingClientRect();
      const url = this._pedida;
      const pedido = ipc.invoke('pagina_criar', {
        url, x: r.x, y: r.y, w: Math.max(1, r.width), h: Math.max(1, r.height),
      }).then((id) => {
        // Given up by a close meanwhile: the page belongs to nobody.
        if (this._criando !== pedido) {
          ipc.invoke('pagina_fechar', { id }).catch(nada);
          return null;
        }
        this._criando = null;
        this._id = id;
        // A new page: no screenshot nor probe of the one before speaks for it.
        this._pintou = true;
        this._sondado = -1;
        PAGINAS.set(id, this);
        this._estado = '';
        this._historico(url);
        if (!this.isConnected) {
          this._fechar();
          return null;
        }
        acordar();
        // Asked for another address while the page was being made.
        if (this._pedida !== url) this.loadURL(this._pedida).catch(nada);
        return id;
      }, (e) => {
        if (this._criando === pedido) this._criando = null;
        this.dispatchEvent(evento('did-fail-load', {
          errorCode: -1, errorDescription: texto(e), isMainFrame: true,
        }));
        return null;
      });
      this._criando = pedido;
      return pedido;
    }

    // The page is at `url`: a new entry after the current one, unless it is
    // the current entry itself (a step back or forward arriving).
    _historico(url) {
      if (this._voltas[this._pos] !== url) {
        this._voltas.splice(this._pos + 1);
        this._voltas.push(url);
        this._pos = this._voltas.length - 1;
      }
      this._url = url;
    }

    _printar() {
      if (this._id == null) return;
      if (this._print && (!this._visivel || !this._pintou)) return;
      this.capturePage().catch(nada);
    }

    // A probe now; one asked for while another runs follows it, once.
    async _sondarJa() {
      if (this._sondando) {
        this._sondarDepois = true;
        return;
      }
      this._sondando = true;
      try {
        await this._sondar();
      } finally {
        this._sondando = false;
      }
      if (this._sondarDepois) {
        this._sondarDepois = false;
        this._sondarJa();
      }
    }

    async _sondar() {
      if (this._id == null) return;
      const cargas = this._cargas;
      this._sondado = this._mudancas;
      let s;
      try {
        s = await this.executeJavaScript(SONDA);
      } catch (e) {
        this._sondado = -1;
        return;
      }
      // A load started or ended meanwhile: the answer may name the old address.
      if (cargas !== this._cargas || this._carregando || s === null || typeof s !== 'object') {
        this._sondado = -1;
        return;
      }
      const u = s.u;
      if (ehWeb(u) && u !== this._url) {
        this._historico(u);
        this.dispatchEvent(evento('did-navigate-in-page', { url: u, isMainFrame: true }));
      }
      const a = s.a === true;
      if (a !== this._audivel) {
        this._audivel = a;
        this.dispatchEvent(evento(a ? 'media-started-playing' : 'media-paused'));
      }
      // A page still at about:blank while its app starts has no favicon.
      if (typeof u !== 'string' || !/^https?:/i.test(u)) return;
      let favs = Array.isArray(s.f) ? s.f.map(texto) : [];
      if (favs.length === 0) {
        try {
          favs = [new URL('/favicon.ico', u).href];
        } catch (e) {
          return;
        }
      }
      const juntos = favs.join('\n');
      if (juntos === this._favs) return;
      this._favs = juntos;
      this.dispatchEvent(evento('page-favicon-updated', { favicons: favs }));
    }

    // One frame's placement: the backend hears only of changes.
    _colocar(coberturaDevida, vez) {
      const r = this.getBoundingClientRect();
      const largura = this.offsetWidth;
      const zoom = largura ? r.width / largura : 1;
      const dentro = r.width > 2 && r.height > 2 && r.right > 0 && r.bottom > 0 &&
        r.left < window.innerWidth && r.top < window.innerHeight;
      const exibido = dentro && exibivel(this);
      // A page that was never checked is checked at once, not up to 120 ms later.
      // While anything is dragged no page shows, whatever covers it: the
      // document is not queried (the pan of a full world moves thousands of
      // markers at every frame); the check after the release says.
      const consulta = exibido && !arrastando;
      if (coberturaDevida || !exibido || this._livre === null || this._checarJa) {
        if (consulta && this._livre !== null && vez && vez.gasto > COBERTURA_QUADRO_MS) {
          this._checarJa = true;
        } else {
          const t0 = performance.now();
          const c = consulta ? cobertura(this, r, vez || { janelas: null, animando: null }) : null;
          if (vez && consulta) vez.gasto += performance.now() - t0;
          this._checarJa = false;
          this._livre = exibido && !arrastando && !document.hidden && !c;
          this._cobertaPor = c ? nomeDaCobertura(c) : '';
        }
      }
      const visivel = exibido && this._livre === true && !arrastando;

      const estado = [r.x, r.y, r.width, r.height, zoom].map((v) => v.toFixed(2)).join(',') + ',' + visivel;
      if (estado === this._estado) return;
      // Out of sight and only moved (a pan, a drag): its view may stay where
      // it is under the interface until it shows again. Each move would have
      // the window repaint what the view leaves; a new size or zoom is sent,
      // so that the page is laid out for it before it shows.
      const tamanho = estado.split(',').slice(2, 5).join(',');
      if (!visivel && this._visivel === false && tamanho === this._tamanho) return;
      this._estado = estado;
      this._tamanho = tamanho;
      const antes = this._visivel;
      this._visivel = visivel;

      // The page was in sight until now, so any screenshot it has is older
      // than what the user just saw: take a new one for the background.
      if (antes === true && !visivel) fotografar(this);

      if (antes !== visivel && window.lumeride) {
        let motivo = '';
        if (!visivel) {
          if (!exibido) motivo = 'fora';
          else if (arrastando) motivo = 'arrasto';
          else if (this._cobertaPor) motivo = 'coberta:' + this._cobertaPor.slice(0, 40);
          else motivo = '?';
        }
        window.lumeride.ev({ ev: 'pagina-visivel', id: this._id, visivel, motivo });
      }

      ipc.invoke('pagina_bounds', {
        id: this._id, x: r.x, y: r.y, w: r.width, h: r.height, zoom, visivel,
      }).catch(nada);
    }

    _aoEvento(p) {
      switch (p.tipo) {
        case 'inicio':
          this._cargas++;
          this._carregando = true;
          break;
        case 'fim':
          this._cargas++;
          this._carregando = false;
          if (typeof p.url === 'string' && p.url !== this._url) {
            this._historico(p.url);
            this.dispatchEvent(evento('did-navigate', { url: p.url }));
          }
          this.dispatchEvent(evento('dom-ready'));
          this.dispatchEvent(evento('did-finish-load'));
          this._sondar();
          setTimeout(() => this._printar(), ESPERA_PRINT_MS);
          break;
        case 'titulo':
          this.dispatchEvent(evento('page-title-updated', { title: texto(p.titulo) }));
          break;
        case 'mudou':
          this._mudancas++;
          // A new address with no load under way: a step within the document,
          // which no load reports. The page itself says where it is, now.
          if (typeof p.url === 'string' && p.url !== this._url && !this._carregando) this._sondarJa();
          break;
        case 'pintou':
          this._pintou = true;
          break;
        case 'nova-janela':
          avisarNovaJanela(p);
          break;
        case 'foco':
          // As if clicked, so the window around the page comes to the front.
          this.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
          break;
        default:
          break;
      }
    }
  }

  // Screenshots of pages that have just hidden, taken one at a time, each
  // after the last one's answer: a drag hides every page in its first frame,
  // and as many grabs at once would hold the interface's input and frames
  // behind them. Meanwhile a page shows its last screenshot.
  const AFOTOGRAFAR = new Set();
  const FOTO_MS = 1000;
  let fotografando = false;

  function fotografar(el) {
    AFOTOGRAFAR.add(el);
    if (fotografando) return;
    fotografando = true;
    setTimeout(proximaFoto, 0);
  }

  function proximaFoto() {
    const el = AFOTOGRAFAR.values().next().value;
    if (!el) {
      fotografando = false;
      return;
    }
    AFOTOGRAFAR.delete(el);
    // A backend that does not answer holds the others back for a while only.
    let seguiu = false;
    const depois = () => {
      if (seguiu) return;
      seguiu = true;
      clearTimeout(prazo);
      setTimeout(proximaFoto, 0);
    };
    const prazo = setTimeout(depois, FOTO_MS);
    el.capturePage().then(depois, depois);
  }

  function avisarNovaJanela(p) {
    const pedido = { webContentsId: p.id, url: texto(p.url) };
    for (const cb of NOVAS.slice()) {
      try {
        cb(pedido);
      } catch (e) {
        // one faulty subscriber must not silence the others
      }
    }
  }

  // Events may come for a page that is still being created: only a
  // new-window request is worth keeping then.
  function aoEvento(p) {
    if (p === null || typeof p !== 'object') return;
    const el = PAGINAS.get(p.id);
    if (el) el._aoEvento(p);
    else if (p.tipo === 'nova-janela') avisarNovaJanela(p);
  }

  ipc.ouvir('pagina', aoEvento).catch(nada);

  customElements.define('lr-pagina', Pagina);

  setInterval(() => {
    for (const el of Array.from(PAGINAS.values())) {
      if (el._id != null && el.isConnected && !el._carregando && el._sondado !== el._mudancas) el._sondar();
    }
  }, POLL_MS);

  setInterval(() => {
    for (const el of Array.from(PAGINAS.values())) {
      if (el._id != null && (el._visivel || !el._print)) el._printar();
    }
  }, PRINT_MS);

  window.__lumeridePaginas = {
    criar: () => document.createElement('lr-pagina'),
    camada(el, achar) {
      if (el && typeof achar === 'function') CAMADAS.set(el, achar);
    },
    rigido(el) {
      if (el) RIGIDOS.add(el);
    },
    aoAbrirJanela(cb) {
      if (typeof cb === 'function') NOVAS.push(cb);
    },
    // Every page shown has had its cover decided since the last change, no
    // check or screenshot is waiting, and the frame loop has stopped.
    emRepouso() {
      if (laco || fotografando || AFOTOGRAFAR.size > 0) return false;
      for (const el of PAGINAS.values()) {
        if (el._id != null && el.isConnected && (el._livre === null || el._checarJa)) return false;
      }
      return true;
    },
  };
})();
