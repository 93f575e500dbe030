// The host side of the interface's bridge, placed before any page script runs:
// __lumerideHost.invoke(cmd, args) and .listen(event, cb) over the WebChannel.
// Calls made before the channel is ready wait in a queue.
(function () {
  'use strict';
  if (window.__lumerideHost) return;
  var fila = [];
  var host = null;
  var seq = 0;
  var pendentes = new Map();
  var ouvintes = {};
  var proximoOuvinte = 1;

  // The host's invoke by its full signature, which the channel calls without
  // looking for an overload. An answer ready at once is its return value:
  // "1" (resolved) or "0" (rejected) and the JSON text; else it comes later
  // through `resposta`.
  function chamar(s, cmd, texto) {
    var f = host['invoke(int,QString,QString)'] || host.invoke;
    f(s, cmd, texto, function (r) {
      if (r) aoResponder(s, r.charAt(0) === '1', r.slice(1));
    });
  }

  function enviar(s, cmd, texto) {
    if (host) chamar(s, cmd, texto);
    else fila.push([s, cmd, texto]);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var texto;
      try {
        texto = args === undefined ? '{}' : JSON.stringify(args);
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      var s = ++seq;
      pendentes.set(s, { resolve: resolve, reject: reject });
      enviar(s, String(cmd), texto === undefined ? '{}' : texto);
    });
  }

  function listen(evento, cb) {
    var id = proximoOuvinte++;
    (ouvintes[evento] = ouvintes[evento] || []).push({ id: id, cb: cb });
    return Promise.resolve(id);
  }

  function aoResponder(s, resolvida, texto) {
    var p = pendentes.get(s);
    if (!p) return;
    pendentes.delete(s);
    var valor = null;
    try { valor = JSON.parse(texto); } catch (e) { valor = texto; }
    if (resolvida) p.resolve(valor);
    else p.reject(valor);
  }

  function aoEvento(nome, texto) {
    var lista = ouvintes[nome];
    if (!lista) return;
    var payload = null;
    try { payload = JSON.parse(texto); } catch (e) { payload = null; }
    lista.slice().forEach(function (o) {
      try { o.cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  // An event of the hub's stream comes as its text, parsed once by its listener.
  function aoEventoDoHub(texto, numero) {
    var lista = ouvintes['hub-evento'];
    if (!lista) return;
    lista.slice().forEach(function (o) {
      try { o.cb(texto, numero); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  function ligar() {
    if (!(window.qt && window.qt.webChannelTransport)) {
      setTimeout(ligar, 5);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (canal) {
      host = canal.objects.lumerideHost;
      host.resposta.connect(aoResponder);
      host.evento.connect(aoEvento);
      host.eventoDoHub.connect(aoEventoDoHub);
      var antes = fila;
      fila = [];
      antes.forEach(function (c) { chamar(c[0], c[1], c[2]); });
    });
  }

  Object.defineProperty(window, '__lumerideHost', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false
  });

  // alert and confirm become the host's message dialog; confirm answers later
  // with true for OK.
  window.alert = function (m) {
    invoke('dialogo|mensagem', { mensagem: String(m === undefined ? '' : m), tipo: 'ok' }).catch(function () {});
  };
  window.confirm = function (m) {
    return invoke('dialogo|mensagem', { mensagem: String(m === undefined ? '' : m), tipo: 'okcancel' });
  };

  // The engine ignores CSS drag regions: a left press on one moves the window.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !host) return;
    for (var n = e.target; n && n.nodeType === 1; n = n.parentElement) {
      if (/^(BUTTON|INPUT|SELECT|TEXTAREA|A)$/.test(n.tagName) || n.isContentEditable) return;
      var regiao = getComputedStyle(n).webkitAppRegion;
      if (regiao === 'no-drag') return;
      if (regiao === 'drag') {
        host.moverJanela();
        return;
      }
    }
  }, true);

  ligar();
})();
