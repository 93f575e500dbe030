// The interface's one way to the backend. Interface code uses window.lumeride;
// the native page layer uses the low-level pair __lumerideIpc. Everything else
// here stays inside this function. Without the host's IPC object (page
// webviews, or a page opened outside the program) nothing is defined.
(function () {
  'use strict';

  const host = window.__lumerideHost;
  if (!host) return;

  // A host that throws instead of rejecting still gives the caller a promise.
  function invoke(cmd, args) {
    try {
      return Promise.resolve(host.invoke(cmd, args === undefined ? {} : args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Subscribes to a backend event; there is no way to unsubscribe.
  function ouvir(nome, cb) {
    try {
      // A hub event comes with its number in the stream as well.
      return Promise.resolve(host.listen(nome, (payload, numero) => cb(payload, numero)));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  window.__lumerideIpc = { invoke, ouvir };

  function nada() {}

  // Local bus: event name -> callbacks in subscription order.
  const lista = new Map();

  function em(nome) {
    return (cb) => {
      if (!lista.has(nome)) lista.set(nome, []);
      const l = lista.get(nome);
      l.push(cb);
      return () => {
        const i = l.indexOf(cb);
        if (i >= 0) l.splice(i, 1);
      };
    };
  }

  function disparar(nome, valor) {
    const l = lista.get(nome);
    if (!l) return;
    // A copy, so a callback that unsubscribes does not make the next one skipped.
    for (const cb of l.slice()) {
      try {
        cb(valor);
      } catch (e) {
        // one faulty subscriber must not silence the others
      }
    }
  }

  // fetch() cannot read this engine's custom scheme, so the interface's own
  // files come through XMLHttpRequest. Resolves to the text, or null.
  function ler(url) {
    return new Promise((resolve) => {
      try {
        const x = new XMLHttpRequest();
        x.open('GET', url);
        x.onload = () => resolve(x.status >= 200 && x.status < 300 ? String(x.responseText) : null);
        x.onerror = x.onabort = x.ontimeout = () => resolve(null);
        x.send();
      } catch (e) {
        resolve(null);
      }
    });
  }

  function json(url) {
    return ler(url).then((t) => {
      if (t === null) return null;
      try {
        return JSON.parse(t);
      } catch (e) {
        return null;
      }
    });
  }

  function texto(url) {
    return ler(url).then((t) => (t === null ? '' : t));
  }

  // The built-in themes named by lista.json, read one after another, then the
  // installed ones, which replace a built-in theme of the same file name;
  // sorted by file name.
  async function comEmbutidos(arquivo, instalados) {
    const temas = new Map();
    const nomes = Array.isArray(arquivo?.temas) ? arquivo.temas : [];
    for (const nome of nomes) {
      temas.set(nome, { file: nome, source: await texto('launcher-themes/' + nome) });
    }
    for (const t of Array.isArray(instalados) ? instalados : []) {
      temas.set(t?.file, { file: t?.file, source: t?.source });
    }
    return [...temas.values()].sort((a, b) => String(a.file).localeCompare(String(b.file)));
  }

  // The webview runtime on Windows serves custom schemes over http at
  // <scheme>.localhost; elsewhere the scheme is addressed directly.
  const HUB_RECURSOS = String(navigator.userAgent).includes('Windows')
    ? 'http://hub.localhost'
    : 'hub://localhost';

  // Uncaught errors and rejections go to the event log; a failing log call is
  // dropped, so logging can never feed itself.
  function registrarErro(ev, msg, onde) {
    invoke('log_ui', {
      ev,
      dados: { msg: String(msg).slice(0, 500), onde: String(onde).slice(0, 200) },
    }).catch(nada);
  }

  window.addEventListener('error', (e) => {
    registrarErro('ui-erro', e.message ?? '', (e.filename || '') + ':' + (e.lineno || ''));
  });

  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    registrarErro('ui-promessa', (r != null && (r.stack || r.message)) || r, '');
  });

  // Capture phase: the shortcuts are seen before any handler of the page.
  window.addEventListener('keydown', (e) => {
    const k = String(e.key || '').toLowerCase();
    if (k === 'escape') disparar('launcher-hide');
    if (e.ctrlKey && e.altKey && k === 'v') {
      e.preventDefault();
      disparar('clipboard-open');
    }
    if (k === 'f12' || (e.ctrlKey && e.shiftKey && k === 'i')) {
      e.preventDefault();
      disparar('browser-inspect', {});
    }
  }, true);

  // One backend subscription per event, shared by every local subscriber.
  ouvir('launcher', () => disparar('launcher'));
  for (const nome of ['update', 'update-progress', 'notification-click']) {
    ouvir(nome, (payload) => disparar(nome, payload));
  }

  // DevTools-protocol calls of the page inspector.
  const ligados = new Set();

  function cdp(id, metodo, params) {
    return invoke('pagina_cdp', { id: Number(id), metodo, params: params || {} });
  }

  // Not serialised: two calls racing on a fresh page both enable the domains,
  // which the protocol accepts.
  async function inspetor(id) {
    if (ligados.has(id)) return;
    for (const metodo of ['DOM.enable', 'CSS.enable', 'Overlay.enable']) {
      await cdp(id, metodo, {});
    }
    ligados.add(id);
  }

  // A node's id changes whenever the document is fetched again (the DevTools
  // front end fetches it as it starts, maybe after our tree was read); its
  // backend id does not, and gives the node's id of the moment.
  async function noDeFundo(id, backendNodeId) {
    const r = await cdp(id, 'DOM.pushNodesByBackendIdsToFrontend', { backendNodeIds: [backendNodeId] });
    // The protocol answers 0 for a node it could not push.
    const nodeId = r?.nodeIds?.[0];
    if (!nodeId) throw new Error('nó não encontrado');
    return nodeId;
  }
  const noAtual = (id, o) => (Number.isInteger(o.backendNodeId) ? noDeFundo(id, o.backendNodeId) : o.nodeId);

  function tentar(corpo) {
    return corpo().catch((e) => ({ error: String(e).slice(0, 300) }));
  }

  const COR = { r: 110, g: 168, b: 255 };

  const lumeride = {
    // Commands without arguments, answers and failures passed through.
    config: () => invoke('layout_ler'),
    quit: () => invoke('sair'),
    restart: () => invoke('reiniciar'),
    restartReason: () => invoke('reinicio_motivo'),
    max: () => invoke('tela_cheia'),
    clipboardInfo: () => invoke('clipboard_info'),
    clipboardList: () => invoke('clipboard_listar'),
    clipboardClear: () => invoke('clipboard_limpar'),
    hubUrl: () => invoke('hub_url'),
    hubInfo: () => invoke('hub_info'),
    workerLocalRestart: () => invoke('worker_local_reiniciar'),
    conectorInfo: () => invoke('conector_info'),
    tailscale: () => invoke('tailscale_peers'),
    pickImage: () => invoke('imagem_escolher'),
    // The backend lists the installed themes only: the built-in ones stay listed.
    launcherThemeInstall: () => invoke('tema_instalar').then(async (r) => (
      r?.ok === true ? { ...r, themes: await comEmbutidos(await json('lista.json'), r.themes) } : r)),

    // Commands with arguments, answers and failures passed through.
    clipboardRestore: (id) => invoke('clipboard_restaurar', { id: String(id || '') }),
    clipboardWrite: (t) => invoke('clipboard_escrever', { texto: String(t || '') }),
    hubReq: (o) => invoke('hub_pedir', {
      caminho: o?.p || '/',
      metodo: o?.method || 'GET',
      corpo: o?.body === undefined ? null : o.body,
      timeoutMs: o?.timeout || null,
    }),
    hubParear: (link) => invoke('hub_parear', { link: String(link || '') }),
    // The windows this interface holds, having applied the hub's events up to
    // number `aplicados`; null ids: none known for now (nothing is dropped).
    hubAlvos: (ids, aplicados) => invoke('hub_alvos', { ids: Array.isArray(ids) ? ids : null, aplicados: aplicados || 0 }),
    conectorAtivar: (ativo) => invoke('conector_ativar', { ativo: !!ativo }),
    // The brain's address and token never leave the backend.
    http: (o) => invoke('brain_agir', { corpo: o?.body || {} }),
    shotRegion: (r) => invoke('print_regiao', {
      x: r?.x || 0, y: r?.y || 0, w: r?.w || 1, h: r?.h || 1,
    }),
    launcherSave: (prefs) => invoke('launcher_salvar', { prefs }),
    // Local images by the app's id: the page may not load file: images.
    appIcon: (id, bloco) => invoke('app_icone', {
      id: String(id || ''), bloco: Number.isInteger(bloco) && bloco >= 0 ? bloco : null,
    }).catch(() => null),
    appLogo: (id) => invoke('app_logo', { id: String(id || '') }).catch(() => null),
    bootProbe: (porta) => invoke('porta_responde', { porta: Number(porta) || 0 }),
    bootStop: (id) => invoke('app_parar', { id: String(id || '') }),
    showNotification: (o) => invoke('notificacao_mostrar', {
      id: String(o?.id ?? ''),
      titulo: String(o?.title ?? ''),
      texto: String(o?.body ?? ''),
    }),

    // Failures become values.
    save: (dados) => {
      invoke('layout_salvar', { dados }).catch(nada);
    },
    log: (m) => {
      invoke('log_ui', { ev: 'msg', dados: String(m) }).catch(nada);
    },
    ev: (o) => {
      if (typeof o !== 'object' || o === null) return;
      const { ev, ...dados } = o;
      invoke('log_ui', { ev: String(ev || '?'), dados }).catch(nada);
    },
    spawn: (o) => invoke('app_executar', { id: String(o?.app || '') })
      .catch((e) => ({ code: -1, out: String(e) })),
    bootFetch: (b) => invoke('app_preparar', { id: String(b?.app || '') })
      .catch((e) => ({ ok: false, out: String(e) })),
    bootRun: (b) => invoke('app_subir', { id: String(b?.app || '') })
      .catch((e) => ({ id: null, err: String(e) })),
    bootWait: (o) => invoke('app_esperar', { id: String(o?.app || ''), registro: o?.registro ? String(o.registro) : null })
      .catch(() => ({ up: false })),
    // atualizar answers its own failures, but a rejection must not reach the update button.
    updateApply: () => invoke('atualizar').catch((e) => ({ ok: false, msg: String(e) })),
    chromeInspectorOpen: (o) => invoke('pagina_devtools', { id: Number(o?.targetId), abrir: true })
      .then(() => ({ ok: true }), (e) => ({ ok: false, err: String(e) })),
    chromeInspectorClose: (id) => invoke('pagina_devtools', { id: Number(id), abrir: false })
      .then(() => true, () => false),
    inspectClose: (id) => {
      ligados.delete(id);
      return cdp(id, 'Overlay.hideHighlight').then(() => true, () => false);
    },
    inspectDocument: (id) => tentar(async () => {
      await inspetor(id);
      return cdp(id, 'DOM.getDocument', { depth: 3, pierce: true });
    }),
    inspectChildren: (o) => tentar(async () => {
      await inspetor(o.targetId);
      return cdp(o.targetId, 'DOM.describeNode', { nodeId: await noAtual(o.targetId, o), depth: 2, pierce: true });
    }),
    inspectAt: (o) => tentar(async () => {
      const id = o.targetId;
      await inspetor(id);
      const lugar = await cdp(id, 'DOM.getNodeForLocation', {
        x: Math.round(o.x), y: Math.round(o.y), includeUserAgentShadowDOM: true,
      });
      const nodeId = await noDeFundo(id, lugar?.backendNodeId);
      return cdp(id, 'DOM.describeNode', { nodeId, depth: 1, pierce: true });
    }),
    inspectStyles: (o) => tentar(async () => {
      await inspetor(o.targetId);
      return cdp(o.targetId, 'CSS.getComputedStyleForNode', { nodeId: await noAtual(o.targetId, o) });
    }),
    inspectHighlight: (o) => tentar(async () => {
      await inspetor(o.targetId);
      if (o.hide) return cdp(o.targetId, 'Overlay.hideHighlight');
      return cdp(o.targetId, 'Overlay.highlightNode', {
        nodeId: await noAtual(o.targetId, o),
        highlightConfig: {
          showInfo: true,
          contentColor: { ...COR, a: 0.22 },
          borderColor: { ...COR, a: 0.9 },
        },
      });
    }),

    // No command of their own.
    hubRecursos: () => Promise.resolve(HUB_RECURSOS),
    workerReq: () => Promise.resolve({ code: 0, data: null, err: 'use hubReq' }),
    readB64: (d) => Promise.resolve(typeof d === 'string' ? d.replace(/^data:[^,]*,/, '') : null),
    launcherThemeSkill: () => texto('launcher-themes/SKILL.md'),
    apps: () => Promise.all([invoke('apps_listar'), json('lista.json')]).then(async ([r, arquivo]) => ({
      mosaic: r?.mosaic,
      files: arquivo?.apps ?? [],
      themes: await comEmbutidos(arquivo, r?.themes),
    })),

    // Subscriptions.
    onClipboardOpen: em('clipboard-open'),
    onLauncher: em('launcher'),
    onLauncherHide: em('launcher-hide'),
    onWebviewInspect: em('webview-inspect'),
    onBrowserInspect: em('browser-inspect'),
    onNotificationClick: em('notification-click'),
    onUpdate: em('update'),
    onUpdateProgress: em('update-progress'),
    onHubEvento: (cb) => ouvir('hub-evento', cb),
    // The page layer loads after this script, so it is looked up at call time.
    onWebviewNewWindow: (cb) => {
      const paginas = window.__lumeridePaginas;
      if (paginas) paginas.aoAbrirJanela(cb);
    },

    // Kept for the inspector types, which take the whole object.
    onInspectDetached: nada,
    onChromeInspectorClosed: nada,
    chromeInspectorBounds: nada,
  };

  window.lumeride = lumeride;
  // The interface's own areas share this one bus (dist/app/nucleo/eventos.js).
  window.__lumerideBarramento = { ouvir: (nome, cb) => em(nome)(cb), emitir: disparar };
})();
