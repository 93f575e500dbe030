#pragma once
// The page webviews on the engine: one view per page, a child of the window
// laid over the interface. A page that must not be seen is stacked under
// `ui` rather than hidden, so it can still be captured.

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "paginas.h"

class QWebEngineProfile;
class QWebEngineLoadingInfo;

namespace lib { class App; }

namespace base {

class Principal;
class Inspetor;

class PaginaWeb : public QWebEnginePage {
  Q_OBJECT
 public:
  PaginaWeb(QWebEngineProfile* perfil, std::uint32_t id, bool hub, lib::App& app, QObject* pai);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;

 private:
  void ao_carregar(const QWebEngineLoadingInfo& info);
  std::uint32_t id_;
  bool hub_;
  lib::App& app_;
  QUrl recusada_;  // a refused navigation's load is not reported as one
};

class VistaPagina : public QWebEngineView {
  Q_OBJECT
 public:
  VistaPagina(std::uint32_t id, bool hub, lib::App& app, QWidget* pai);
  ~VistaPagina() override;
  std::uint32_t id() const { return id_; }
  PaginaWeb* pagina() const { return pagina_; }
  Inspetor* inspetor();
  // False from the moment the view starts going away: results that arrive
  // from then on are "no answer".
  std::shared_ptr<bool> viva() const { return viva_; }

 private:
  std::uint32_t id_;
  PaginaWeb* pagina_;
  Inspetor* inspetor_ = nullptr;
  std::shared_ptr<bool> viva_ = std::make_shared<bool>(true);
};

class PaginasQt : public paginas::Paginas {
 public:
  explicit PaginasQt(lib::App& app);
  void definir_principal(Principal* p) { principal_ = p; }

  std::variant<std::uint32_t, std::string> criar(const paginas::UrlValidada& url, paginas::Retangulo r) override;
  std::optional<std::string> posicionar(std::uint32_t id, paginas::Retangulo r, double zoom, bool visivel) override;
  std::optional<std::string> focar(std::uint32_t id) override;
  std::optional<std::string> recarregar(std::uint32_t id) override;
  std::optional<std::string> navegar(std::uint32_t id, const paginas::UrlValidada& url) override;
  void fechar(std::uint32_t id) override;
  std::variant<paginas::Imagem, std::string> capturar(std::uint32_t id) override;
  std::variant<paginas::Imagem, std::string> capturar_ui() override;
  double escala() override;
  std::variant<std::string, std::string> avaliar(std::uint32_t id, const std::string& js) override;
  std::variant<std::string, std::string> cdp(std::uint32_t id, const std::string& metodo,
                                             const std::string& params) override;
  std::optional<std::string> devtools(std::uint32_t id, bool abrir) override;

 private:
  struct Entrada {
    QPointer<VistaPagina> vista;
    double zoom = 1.0;
  };
  QPointer<VistaPagina> vista(std::uint32_t id);
  std::variant<paginas::Imagem, std::string> capturar_widget(std::function<QWidget*()> achar);

  lib::App& app_;
  Principal* principal_ = nullptr;
  std::mutex trava_;
  std::map<std::uint32_t, Entrada> tabela_;
  std::atomic<std::uint32_t> proximo_{1};
};

// The page profiles, "hub" and "sites", made on first use on the main thread.
QWebEngineProfile* perfil_paginas(bool hub);

}  // namespace base
