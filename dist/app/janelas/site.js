// Site and app windows: their tabs (`Aba`), each holding a page element
// loaded on demand, the URL bar, back and forward, the options menu, the
// theme colour of the bar, the splash of app windows, and the operations
// that other devices send.
import { estado } from '../nucleo/estado.js';
import { emNomeDe, ouvinteDeFora, vemDeFora } from '../nucleo/quem.js';
import { comoTexto, el, ev, firstWord, log, normUrl, pararPeriodico, periodico, resizeAll, rotulado } from '../nucleo/util.js';
import { siteInput } from '../nucleo/dialogos.js';
import { SHOTS, abaTrocada, captureTab, curTab, fimDaEspera, hideShot, schedulePump, setShot, stats } from '../carga/carga.js';
import { salvarMudancaDoUsuario, scheduleSave } from '../sincronia/salvar.js';
import { sendWindowOp } from '../sincronia/envios.js';
import { HOST_API } from '../lancador/host.js';
import { descartarInspetor, inspetorDaJanela } from '../inspetor/registro.js';
import { alvoDaBarra, faviconDe, faviconGuardavel, tintaSobre, urlWeb } from './regras.js';
import { consentimentoDoHub } from './fabrica.js';
import { etapasDeInicio } from '../partida/partida.js';
import { MAX_ABAS } from '../sincronia/registros.js';

export const DEFAULT_SITE_ICON = 'launcher-icons/browser.svg';
const PAGINA_INICIAL = 'https://duckduckgo.com';
const LENTO_MS = 30000;
const PRIMEIRA_CAPTURA_MS = 1500;
const SONDA_TEMA_MS = 1800;
const SPLASH_MIN_MS = 900;

// A page may only be asked for a web address; anything else stays blank.
const urlDaAba = (u) => (urlWeb(u) ? String(u).trim() : 'about:blank');

// An address from another device names no other scheme than the web's.
const esquemaAlheio = (texto) => {
  const m = /^\s*([a-z][a-z0-9+.-]*):(.?)/i.exec(String(texto));
  return !!m && !/^https?$/i.test(m[1]) && !/\d/.test(m[2]);
};

export function setFavicon(img, src) {
  let caiu = false;
  img.onerror = () => {
    if (caiu) return;
    caiu = true;
    img.src = DEFAULT_SITE_ICON;
  };
  img.src = src || DEFAULT_SITE_ICON;
}

let tela = null;
function resolverCor(valor) {
  if (!tela) tela = document.createElement('canvas').getContext('2d');
  if (!tela) return null;
  tela.fillStyle = '#000';
  tela.fillStyle = valor;
  return tela.fillStyle;
}

export function applySiteThemeColor(win, valor) {
  const v = comoTexto(valor).trim();
  const aceita = v !== '' && typeof CSS !== 'undefined' && CSS.supports && CSS.supports('color', v);
  if (!aceita) {
    win.style.removeProperty('--site-theme-color');
    win.style.removeProperty('--site-theme-ink');
    return;
  }
  win.style.setProperty('--site-theme-color', v);
  win.style.setProperty('--site-theme-ink', tintaSobre(resolverCor(v)));
}

// The theme colour a page declares, evaluated in the page.
// It first lets the page's watcher tell of its next change (see the page
// element's `mudancas`).
const SONDA_TEMA = `(() => {
  globalThis.__lumerideAvisado = false;
  const ms = Array.from(document.querySelectorAll('meta[name="theme-color"]'));
  const m = ms.find((x) => !x.media || matchMedia(x.media).matches) || ms[0];
  return m ? String(m.content || '').trim() : '';
})()`;

export function montarSite(g, barra) {
  const win = g.win;
  const r = g.registro;
  const icone = el('img', 'favicon currentfavicon', barra);
  icone.alt = '';
  // A press on the bar moves the window: its pictures must not start a drag of their own.
  icone.draggable = false;
  setFavicon(icone, null);
  const titulo = el('span', 'btitle', barra);
  titulo.textContent = 'Navegando';
  const nav = (texto, dica) => rotulado('span', 'navb off', barra, texto, dica);
  const voltar = nav('‹', 'Voltar');
  const avancar = nav('›', 'Avançar');
  const url = el('input', 'burl', barra);
  url.placeholder = 'Buscar algo novo';
  url.value = win.dataset.u;
  url.spellcheck = false;
  const pills = el('div', 'pills', barra);
  const mais = rotulado('span', 'plus', pills, '+', 'Nova aba');
  const menuBtn = rotulado('button', 'morebtn', barra, '⋮', 'Mais opções do navegador');
  let menu = null;

  inspetorDaJanela(g);

  // A press anywhere outside the menu and its button closes it; listened to
  // only while a menu is open, so closed windows leave nothing behind.
  function foraDoMenu(e) {
    if (menu && (menu.contains(e.target) || menuBtn.contains(e.target))) return;
    fecharMenu();
  }

  // Escape closes the open menu and nothing else: focus mode ends at the
  // next one. Taken ahead of the page-wide handlers.
  function escapeNoMenu(e) {
    if (e.key !== 'Escape' || !menu) return;
    // Gone with its window: nothing of it to close.
    if (menu.isConnected) e.stopPropagation();
    fecharMenu();
  }

  function fecharMenu() {
    if (!menu) return;
    menu.remove();
    menu = null;
    document.removeEventListener('mousedown', foraDoMenu, true);
    window.removeEventListener('keydown', escapeNoMenu, true);
  }

  function atualizarNav() {
    const wv = curTab(g) && curTab(g).wv;
    voltar.classList.toggle('off', !(wv && wv.canGoBack()));
    avancar.classList.toggle('off', !(wv && wv.canGoForward()));
  }

  function activate(idx, opcoes) {
    const o = opcoes || {};
    fecharMenu();
    const antes = curTab(g);
    const tab = g.tabs[idx];
    if (!tab) return;
    if (antes && antes !== tab && antes.inspectorOpen) g.closeInspector(antes);
    g.cur = idx;
    if (!o.lazy) {
      if (!tab.wv) g.mount(tab, o.reason || 'clique');
      tab.lastUsed = Date.now();
    }
    g.tabs.forEach((t) => {
      t.node.classList.toggle('on', t === tab);
      t.view.classList.toggle('on', t === tab);
    });
    titulo.textContent = tab.title || 'Navegando';
    setFavicon(icone, tab.favicon);
    applySiteThemeColor(win, tab.themeColor);
    tab.updateThemeColor();
    if (document.activeElement !== url) url.value = tab.url;
    if (antes && antes !== tab) abaTrocada(g);
    win.classList.add('active');
    if (estado.activeWin && estado.activeWin !== win) estado.activeWin.classList.remove('active');
    estado.activeWin = win;
    win.style.zIndex = String(++estado.z);
    atualizarNav();
  }

  // With `lazy`, the window comes to the front without loading its page.
  g.raise = (opcoes) => activate(g.cur < 0 ? 0 : g.cur, opcoes);

  function addTab(title, u, lazy, favicon, themeColor) {
    const tab = {
      node: null, view: null, wv: null, title: comoTexto(title), url: urlDaAba(u),
      favicon: faviconGuardavel(favicon), themeColor: comoTexto(themeColor), icon: null,
      lastUsed: 0, media: 0, loading: false, shot: null, bootPending: false,
    };
    tab.view = el('view', null, win);
    tab.view.addEventListener('mousedown', () => {
      // A press in the page, the native page's own included, leaves the bar,
      // which then follows the page again.
      if (document.activeElement === url) url.blur();
      const i = g.tabs.indexOf(tab);
      if (i < 0) return;
      if (!tab.wv) activate(i, { reason: 'clique-no-print' });
      else if (estado.activeWin !== win && !g.focused) activate(i);
    });
    tab.node = el('div', 'tab');
    pills.insertBefore(tab.node, mais);
    tab.icon = el('img', 'favicon tabfavicon', tab.node);
    tab.icon.alt = '';
    tab.icon.draggable = false;
    setFavicon(tab.icon, tab.favicon);
    const ttl = el('span', 'ttl', tab.node);
    ttl.textContent = tab.title;
    const x = el('span', 'x', tab.node);
    x.textContent = '✕';
    x.addEventListener('click', (e) => {
      e.stopPropagation();
      fecharAba(tab);
    });
    // The current tab is part of the saved layout.
    tab.node.addEventListener('click', () => {
      const i = g.tabs.indexOf(tab);
      if (i < 0) return;
      activate(i);
      scheduleSave();
    });
    tab.mostrarTitulo = (t) => { ttl.textContent = t; };

    // The theme colour of the current tab, asked of its page; one question
    // at a time, so a page that hangs does not pile them up. The periodic
    // one asks only a page that has changed since it last asked.
    let sondando = false;
    let lido = null;
    tab.updateThemeColor = (periodica) => {
      if (!tab.wv || curTab(g) !== tab || sondando) return;
      const wv = tab.wv;
      if (periodica === true && lido && lido.wv === wv && lido.n === wv.mudancas) return;
      sondando = true;
      lido = { wv, n: wv.mudancas };
      Promise.resolve()
        .then(() => wv.executeJavaScript(SONDA_TEMA))
        .then((c) => {
          const cor = comoTexto(c).trim();
          if (tab.wv !== wv || cor === tab.themeColor) return;
          tab.themeColor = cor;
          if (curTab(g) === tab) applySiteThemeColor(win, cor);
          scheduleSave();
        })
        .catch(() => { lido = null; })
        .finally(() => { sondando = false; });
    };

    g.tabs.push(tab);
    pills.classList.toggle('single-tab', g.tabs.length <= 1);
    activate(g.tabs.length - 1, lazy ? { lazy: true } : { reason: 'nova' });
    return tab;
  }

  function splash(tab) {
    const s = el('div', 'splash', tab.view);
    const anel = el('div', 'ring big', s);
    const mostrarLogo = (src) => {
      if (!anel.isConnected) return;
      const logo = document.createElement('img');
      logo.className = 'slogo';
      logo.alt = '';
      logo.src = src;
      anel.replaceWith(logo);
    };
    // The page may not load file: images: an app's logo is read by the
    // backend, found by the app's id in the settings.
    const app = comoTexto(r.app || (r.boot && r.boot.app));
    const direto = typeof r.logo === 'string' && /^(data:image\/|https?:\/\/)/i.test(r.logo) ? r.logo : null;
    if (app) {
      window.lumeride.appLogo(app).then((u) => {
        if (typeof u === 'string' && u.startsWith('data:image/')) mostrarLogo(u);
        else if (direto) mostrarLogo(direto);
      });
    } else if (direto) {
      mostrarLogo(direto);
    }
    tab.splashLabel = el('div', 'slabel', s);
    tab.splashLabel.textContent = win.dataset.t || 'Navegando';
    tab.splashStage = el('div', 'sstage', s);
    const desde = Date.now();
    let caiu = false;
    tab.dropSplash = (forcar) => {
      // A failed start keeps its reason while the tab has no page of its
      // own: its blank page loading (late, on a busy machine, or reloaded)
      // must not take it away.
      if (!forcar && (tab.bootPending || (tab.bootFalhou && !urlWeb(tab.url)))) return;
      if (caiu) return;
      caiu = true;
      const falta = SPLASH_MIN_MS - (Date.now() - desde);
      if (forcar || falta <= 0) s.remove();
      else setTimeout(() => s.remove(), falta);
    };
  }

  g.mount = (tab, reason) => {
    if (tab.wv) return;
    const paginas = window.__lumeridePaginas;
    if (!paginas) return;
    const wv = paginas.criar();
    wv.className = 'site-webview';
    wv.partition = 'persist:global';
    wv.allowpopups = true;
    wv.src = tab.url;
    tab.wv = wv;
    tab.view.appendChild(wv);
    tab.lastUsed = Date.now();
    tab.loading = true;
    fimDaEspera(tab);
    const t0 = Date.now();
    const ms = () => Date.now() - t0;
    const st = stats();
    ev('wv-mount', {
      win: g.id, t: tab.title, url: tab.url, reason: reason || '?', visivel: g.visible === true,
      shot: SHOTS.has(g.id), live: st.live, loading: st.loading,
    });
    if (r.splash && !tab.splashLabel) splash(tab);
    if (SHOTS.has(g.id) && !r.splash) setShot(g);
    const soltar = () => {
      if (tab.dropSplash) tab.dropSplash();
    };

    const lento = setTimeout(() => {
      if (tab.wv !== wv || !tab.loading) return;
      tab.loading = false;
      ev('wv-lento', { win: g.id, url: tab.url, ms: ms() });
      schedulePump();
    }, LENTO_MS);
    const carregou = () => {
      clearTimeout(lento);
      if (tab.wv !== wv) return;
      const estava = tab.loading;
      tab.loading = false;
      hideShot(tab);
      if (estava) schedulePump();
    };
    pararPeriodico(tab.themePoll);
    tab.themePoll = periodico(SONDA_TEMA_MS, () => tab.updateThemeColor(true));

    // What a page reports is an outsider's request, whoever caused it there.
    const daPagina = (tipo, fn) => wv.addEventListener(tipo, ouvinteDeFora(fn));
    daPagina('did-fail-load', (e) => {
      log('FAIL ' + tab.url + ' code=' + e.errorCode + ' desc=' + e.errorDescription);
      ev('wv-falhou', { win: g.id, url: tab.url, ms: ms(), code: e.errorCode, desc: e.errorDescription, mainFrame: e.isMainFrame });
      carregou();
      soltar();
    });
    daPagina('did-finish-load', () => {
      log('OK ' + tab.url);
      ev('wv-carregou', { win: g.id, url: tab.url, ms: ms() });
      carregou();
      tab.updateThemeColor();
      soltar();
      // A blank page (an app still starting) is no picture of the window.
      if (tab.url === 'about:blank' || tab.bootPending) return;
      setTimeout(() => {
        if (tab.wv === wv) captureTab(g, tab, 'carregou');
      }, PRIMEIRA_CAPTURA_MS);
    });
    daPagina('dom-ready', () => {
      resizeAll();
      tab.updateThemeColor();
      ev('wv-dom-ready', { win: g.id, url: tab.url, ms: ms(), wc: wv.getWebContentsId() });
      if (tab.openInspectorOnLoad) {
        tab.openInspectorOnLoad = false;
        setTimeout(() => {
          if (tab.wv === wv) g.openInspector(tab, tab.inspectElementAt, tab.inspectorType);
        }, 120);
      }
    });
    daPagina('media-started-playing', () => { tab.media++; });
    daPagina('media-paused', () => { tab.media = Math.max(0, tab.media - 1); });
    daPagina('page-title-updated', (e) => {
      tab.title = comoTexto(e.title);
      tab.mostrarTitulo(firstWord(tab.title));
      if (curTab(g) === tab) titulo.textContent = tab.title || 'Navegando';
      scheduleSave();
    });
    daPagina('page-favicon-updated', (e) => {
      const f = faviconDe(e.favicons);
      if (!f) return;
      tab.favicon = f.guardar;
      setFavicon(tab.icon, f.mostrar);
      if (curTab(g) === tab) setFavicon(icone, f.mostrar);
      scheduleSave();
    });
    const navegou = (u) => {
      if (!urlWeb(u)) return;
      tab.url = u;
      win.dataset.u = u;
      tab.updateThemeColor();
      if (curTab(g) === tab && document.activeElement !== url) url.value = u;
      atualizarNav();
      scheduleSave();
    };
    daPagina('did-navigate', (e) => navegou(e.url));
    daPagina('did-navigate-in-page', (e) => {
      if (e.isMainFrame) navegou(e.url);
    });
  };

  function irPara(tab, alvo, motivo) {
    tab.url = alvo;
    // Another device's navigation of a tab without a page waits for the budget.
    if (!tab.wv && motivo === 'remoto') {
      if (curTab(g) === tab) {
        win.dataset.u = alvo;
        if (document.activeElement !== url) url.value = alvo;
      }
      schedulePump();
      return;
    }
    if (!tab.wv) {
      const i = g.tabs.indexOf(tab);
      if (curTab(g) === tab || i < 0) g.mount(tab, motivo);
      else activate(i, { reason: motivo });
    } else {
      tab.wv.loadURL(alvo).catch(() => {});
    }
    if (tab.wv) tab.wv.focus();
  }

  url.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    const tab = curTab(g);
    const alvo = alvoDaBarra(url.value);
    if (!tab || !alvo) return;
    // Typing is over: the bar shows the address, and follows the page from
    // now on (it keeps what is typed only while it has the focus).
    url.value = alvo;
    url.blur();
    irPara(tab, alvo, 'barra-de-url');
  });

  voltar.addEventListener('click', () => {
    const wv = curTab(g) && curTab(g).wv;
    if (wv && wv.canGoBack()) wv.goBack();
    atualizarNav();
  });
  avancar.addEventListener('click', () => {
    const wv = curTab(g) && curTab(g).wv;
    if (wv && wv.canGoForward()) wv.goForward();
    atualizarNav();
  });

  function pedirNovaAba() {
    siteInput('https://exemplo.com', (texto) => {
      if (!texto) return;
      const n = normUrl(texto);
      if (!n) return;
      addTab(n.host, n.url, false);
      salvarMudancaDoUsuario();
    });
  }
  mais.addEventListener('click', pedirNovaAba);

  function abrirMenu() {
    fecharMenu();
    const tab = curTab(g);
    menu = el('div', 'browser-menu', win);
    document.addEventListener('mousedown', foraDoMenu, true);
    window.addEventListener('keydown', escapeNoMenu, true);
    const item = (texto, desligado, fn) => {
      const b = el('button', null, menu);
      b.type = 'button';
      b.textContent = texto;
      b.disabled = !!desligado;
      b.addEventListener('click', () => {
        fecharMenu();
        fn();
      });
    };
    const semUrl = !tab || !tab.url;
    item('Nova guia…', win.classList.contains('appwin'), pedirNovaAba);
    item('Duplicar guia', !tab, () => {
      addTab(tab.title || firstWord(tab.url), tab.url, false);
      salvarMudancaDoUsuario();
    });
    item('Recarregar página', !tab, () => {
      if (tab.wv) tab.wv.reload();
      else g.mount(tab, 'recarregar');
    });
    item('Inspecionar', !tab, () => (tab.inspectorOpen ? g.closeInspector(tab) : g.openInspector(tab, null)));
    item('Copiar endereço', semUrl, () => window.lumeride.clipboardWrite(tab.url));
    item('Abrir URL em nova janela', semUrl,
      () => HOST_API.openWeb(tab.url, tab.title || firstWord(tab.url), undefined, null, { usuario: true }));
  }
  menuBtn.addEventListener('click', () => (menu ? fecharMenu() : abrirMenu()));

  async function fecharAba(tab) {
    const remoto = vemDeFora();
    let soAqui = false;
    if (!remoto) {
      const i = g.tabs.indexOf(tab);
      if (i < 0) return;
      const sim = await consentimentoDoHub(() => sendWindowOp(g, 'closetab', { i }), 'a guia');
      if (!sim) return;
      soAqui = sim === 'aqui';
    }
    if (g.tabs.indexOf(tab) < 0) return;
    if (tab.inspectorOpen) {
      const seguir = emNomeDe(() => tirarAba(tab, soAqui));
      await g.closeInspector(tab);
      seguir();
      return;
    }
    tirarAba(tab, soAqui);
  }

  // Run as the closing's own: an outsider's close says nothing to the hub.
  function tirarAba(tab, soAqui) {
    const remoto = vemDeFora();
    descartarInspetor(tab);
    pararPeriodico(tab.themePoll);
    tab.wv = null;
    tab.view.remove();
    tab.node.remove();
    const j = g.tabs.indexOf(tab);
    if (j < 0) return;
    g.tabs.splice(j, 1);
    pills.classList.toggle('single-tab', g.tabs.length <= 1);
    if (g.tabs.length === 0) {
      if (typeof g.stopBoot === 'function') g.stopBoot();
      // The window goes with its last tab: the hub hears of it as closed, so
      // that no save of a device that missed it brings it back.
      if (!remoto && !soAqui) sendWindowOp(g, 'close').catch(() => {});
      g.remover(soAqui);
      return;
    }
    activate(Math.max(0, j - 1));
    abaTrocada(g);
    if (remoto) scheduleSave();
    else salvarMudancaDoUsuario();
  }

  // A tab another device asked for loads when the budget gives it a turn.
  // Another device's tab: none past what the window's record keeps.
  function abaDeFora(n) {
    if (g.tabs.length >= MAX_ABAS) {
      log('janela ' + g.id.slice(0, 80) + ': guia de outro aparelho recusada, ja tem ' + MAX_ABAS);
      return;
    }
    addTab(n.host, n.url, true);
    schedulePump();
  }

  // A page opens a tab only on the user's input, one per input: it loads at
  // once, and the page it came from stays live while it is the current tab.
  g.openExternalTab = (texto, origem) => {
    const n = normUrl(texto);
    if (!n) return;
    const tab = addTab(n.host, n.url, false);
    if (origem && g.tabs.includes(origem)) tab.abertaPor = origem;
  };

  const indice = (i) => (Number.isInteger(i) && i >= 0 && i < g.tabs.length ? i : -1);

  g.opDoSite = (o) => {
    const tab = curTab(g);
    switch (o.op) {
      case 'tab': {
        const i = indice(o.i);
        if (i >= 0) {
          activate(i, { lazy: true });
          schedulePump();
        }
        break;
      }
      case 'nav': {
        const texto = comoTexto(o.u).trim();
        if (!tab || esquemaAlheio(texto)) break;
        const alvo = alvoDaBarra(texto);
        if (alvo) irPara(tab, alvo, 'remoto');
        break;
      }
      case 'newtab': {
        if (win.classList.contains('appwin')) break;
        if (o.u != null && o.u !== '' && esquemaAlheio(o.u)) break;
        const n = normUrl(o.u) || normUrl(PAGINA_INICIAL);
        if (n) abaDeFora(n);
        break;
      }
      case 'closetab': {
        const i = indice(o.i);
        if (i >= 0) fecharAba(g.tabs[i]);
        break;
      }
      case 'back':
        if (tab && tab.wv) tab.wv.goBack();
        break;
      case 'fwd':
        if (tab && tab.wv) tab.wv.goForward();
        break;
      default:
        break;
    }
  };

  g.serializarConteudo = (o) => {
    if (g.tabs.length === 0) return;
    o.tabs = g.tabs.map((t) => ({
      t: t.title || '', u: t.url || '', f: t.favicon || '', c: t.themeColor || '',
    }));
    o.cur = Math.max(0, g.cur);
    const tab = curTab(g);
    if (tab && tab.url && tab.url !== 'about:blank') o.u = tab.url;
  };

  // The tabs of the record: its saved tabs when it has several, else one.
  function abas(rec, opcoes) {
    const boot = !!rec.boot;
    // A window restored here is built lazily, but one that starts its app
    // never is: its blank page waits for the server. One that another device
    // sent waits for the budget like any of theirs.
    const deFora = vemDeFora() || rec.bootDe !== undefined;
    const lazy = opcoes.lazy === true && (!boot || deFora);
    if (!boot && Array.isArray(rec.tabs) && rec.tabs.length > 1) {
      for (const s of rec.tabs) {
        const e = s && typeof s === 'object' ? s : {};
        const u = urlDaAba(e.u);
        addTab(comoTexto(e.t) || firstWord(e.u), u, true, comoTexto(e.f || e.icon) || null, e.c || e.themeColor);
      }
      const c = Number.isInteger(rec.cur) ? Math.min(Math.max(rec.cur, 0), g.tabs.length - 1) : 0;
      activate(c, lazy ? { lazy: true } : { reason: 'restaurada' });
    } else {
      addTab(comoTexto(rec.t), boot ? 'about:blank' : rec.u, lazy);
    }
    if (lazy) setShot(g);
    if (boot) {
      // The stages show on the splash while the page waits for its server;
      // a window that waits for the user's yes says so there too.
      if ((r.splash || r.bootDe !== undefined) && !g.tabs[0].splashLabel) splash(g.tabs[0]);
      etapasDeInicio(g, g.tabs[0], rec.boot, urlDaAba(rec.u));
    }
  }

  return { abas };
}
