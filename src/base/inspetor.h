#pragma once
// DevTools-protocol calls on a page through a DevTools page attached to it:
// no network listener is opened. The same DevTools page, shown in a window of
// its own, is the page's DevTools window.

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "resultado.h"

class QWebEnginePage;
class QWebEngineView;

namespace base {

class Inspetor : public QObject {
  Q_OBJECT
 public:
  explicit Inspetor(QWebEnginePage* inspecionada);
  ~Inspetor() override;

  using Resposta = std::function<void(lib::Resultado<std::string>)>;
  // Calls a protocol method; answers once with the reply's JSON text or an
  // error text (never called back when the page goes away first).
  void chamar(const std::string& metodo, const std::string& params, Resposta resposta);
  void mostrar_janela(bool abrir);

 private:
  void quando_pronto(std::function<void()> acao);
  void esperar_calma(int tentativas);
  void sondar(long long id, Resposta resposta, int tentativas);

  QPointer<QWebEnginePage> inspecionada_;
  QWebEnginePage* devtools_;
  QWebEngineView* janela_ = nullptr;
  bool pronto_ = false;
  std::vector<std::function<void()>> esperando_;
  long long proximo_ = 1'000'000'000;
};

}  // namespace base
