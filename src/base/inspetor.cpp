/*
 * Runs DevTools-protocol calls on a page by injecting JavaScript into the DevTools page attached
 * to it. Once that page has loaded, DESVIO is installed and esperar_calma polls until the front
 * end's own traffic pauses; calls made earlier wait in esperando_. chamar then sends a numbered
 * message over the front end's channel, and sondar polls for the reply that DESVIO kept under that
 * number. Results come back through asynchronous callbacks, so callers are not blocked.
 */
#include "inspetor.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <nlohmann/json.hpp>

#include "dados.h"
#include "texto.h"

namespace base {
namespace {

// Placed in the DevTools page: replies to our own call ids (from 1e9 up) are
// kept aside for us and never reach the DevTools front end.
constexpr char DESVIO[] = R"JS(
(function () {
  if (window.__lumerideCdp) return true;
  if (!window.DevToolsAPI || !window.InspectorFrontendHost) return false;
  var r = window.__lumerideCdp = { respostas: {}, ultimo: Date.now(), desde: Date.now() };
  // The front end fetches the document itself as it starts, which renumbers
  // every node: our calls wait until it has been quiet for a moment.
  var enviar = InspectorFrontendHost.sendMessageToBackend.bind(InspectorFrontendHost);
  InspectorFrontendHost.sendMessageToBackend = function (m) { r.ultimo = Date.now(); return enviar(m); };
  r.calmo = function () { var t = Date.now(); return t - r.ultimo > 400 && t - r.desde > 600; };
  function nosso(m) {
    try {
      var o = typeof m === 'string' ? JSON.parse(m) : m;
      if (o && typeof o.id === 'number' && o.id >= 1e9) { r.respostas[o.id] = o; return true; }
    } catch (e) {}
    return false;
  }
  var original = DevToolsAPI.dispatchMessage.bind(DevToolsAPI);
  DevToolsAPI.dispatchMessage = function (m) { if (!nosso(m)) return original(m); };
  var pedacos = '';
  var originalPedaco = DevToolsAPI.dispatchMessageChunk.bind(DevToolsAPI);
  DevToolsAPI.dispatchMessageChunk = function (m, tamanho) {
    if (tamanho) pedacos = '';
    pedacos += m;
    if (pedacos.indexOf('"id":1') !== -1 && nosso(pedacos)) { pedacos = ''; return; }
    return originalPedaco(m, tamanho);
  };
  return true;
})()
)JS";

}  // namespace

// The inspected page is the parent of this object, which in turn is the parent of the DevTools
// page, so both go away with the inspected page.
Inspetor::Inspetor(QWebEnginePage* inspecionada)
    : QObject(inspecionada), inspecionada_(inspecionada), devtools_(new QWebEnginePage(inspecionada->profile(), this)) {
  connect(devtools_, &QWebEnginePage::loadFinished, this, [this](bool) {
    devtools_->runJavaScript(QString::fromLatin1(DESVIO), [this](const QVariant& v) {
      if (v.toBool()) esperar_calma(0);
    });
  });
  inspecionada->setDevToolsPage(devtools_);
}

Inspetor::~Inspetor() {
  // The window is created without a parent, so Qt's ownership would not release it.
  if (janela_) janela_->deleteLater();
}

void Inspetor::esperar_calma(int tentativas) {
  devtools_->runJavaScript(QStringLiteral("window.__lumerideCdp.calmo()"), [this, tentativas](const QVariant& v) {
    // Up to 150 retries, 20 ms apart, give the front end at least 3 seconds; after that the queue
    // is released even if it never became quiet.
    if (!v.toBool() && tentativas < 150) {
      QTimer::singleShot(20, this, [this, tentativas] { esperar_calma(tentativas + 1); });
      return;
    }
    pronto_ = true;
    // Moved out first, so the loop does not walk a vector that an action could change. pronto_ is
    // already true, so a call made from inside an action runs at once instead of being queued.
    auto fila = std::move(esperando_);
    for (auto& f : fila) f();
  });
}

void Inspetor::quando_pronto(std::function<void()> acao) {
  if (pronto_) acao();
  else esperando_.push_back(std::move(acao));
}

void Inspetor::chamar(const std::string& metodo, const std::string& params, Resposta resposta) {
  quando_pronto([this, metodo, params, resposta = std::move(resposta)] {
    // Numbers start at 1000000000, the range DESVIO claims as ours. Its check on chunked replies
    // also looks for the text "id":1, so the numbers must keep 1 as their first digit.
    const long long id = proximo_++;
    // `params` is pasted in as it is and must already be JSON text, while the method name is
    // quoted here: ("Page.enable", "{}") gives
    // {"id":1000000000,"method":"Page.enable","params":{}}. The whole message is then encoded once
    // more, to become a string literal in the script.
    const std::string mensagem = "{\"id\":" + std::to_string(id) + ",\"method\":" + texto::json_compacto(metodo) +
                                 ",\"params\":" + params + "}";
    // Sent past the front end's own bookkeeping of its traffic.
    const QString js = QStringLiteral("(function(m){var r=window.__lumerideCdp; var u=r.ultimo; InspectorFrontendHost.sendMessageToBackend(m); r.ultimo=u;})(%1); true")
                           .arg(QString::fromStdString(texto::json_compacto(mensagem)));
    devtools_->runJavaScript(js);
    sondar(id, resposta, 0);
  });
}

// The script deletes a reply as it reads it, so it is delivered once and does not pile up in the
// page. With 600 retries 15 ms apart, polling lasts at least 9 seconds and then stops without
// calling `resposta`.
void Inspetor::sondar(long long id, Resposta resposta, int tentativas) {
  const QString js = QStringLiteral(
                         "(function(){var o=window.__lumerideCdp.respostas[%1];"
                         "if(!o)return null;delete window.__lumerideCdp.respostas[%1];return JSON.stringify(o);})()")
                         .arg(id);
  devtools_->runJavaScript(js, [this, id, resposta, tentativas](const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
      // The caller's own limit ends the wait; poll gently until then.
      if (tentativas < 600) QTimer::singleShot(15, this, [this, id, resposta, tentativas] { sondar(id, resposta, tentativas + 1); });
      return;
    }
    // Text that does not parse becomes a null value, which the object test below turns into an
    // error.
    auto o = dados::analisar_json(v.toString().toStdString()).value_or(nlohmann::json());
    if (!o.is_object()) return resposta(lib::falha("resposta invalida do protocolo"));
    if (o.contains("error")) {
      const auto& e = o["error"];
      std::string texto = e.is_object() && e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : e.dump();
      return resposta(lib::falha(texto));
    }
    // A reply with neither "error" nor "result" counts as a success with an empty object.
    resposta(o.contains("result") ? o["result"].dump() : std::string("{}"));
  });
}

void Inspetor::mostrar_janela(bool abrir) {
  if (!abrir) {
    if (janela_) janela_->hide();
    return;
  }
  if (!janela_) {
    janela_ = new QWebEngineView();
    // Closing the window must only hide it: janela_ is a plain pointer and is reused at the next
    // opening.
    janela_->setAttribute(Qt::WA_DeleteOnClose, false);
    janela_->setWindowTitle(QStringLiteral("DevTools"));
    janela_->setPage(devtools_);
    janela_->resize(1000, 700);
  }
  janela_->show();
  janela_->raise();
}

}  // namespace base
