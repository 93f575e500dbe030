#pragma once
// The page webviews on the engine: one view per page, a child of the window
// laid over the interface. A page that must not be seen is stacked under
// `ui` rather than hidden, so it can still be captured.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <map>
#include <memory>
#include <optional>
#include <utility>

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
  // The user pressed a button or a key in the page, or touched it.
  void entrada_do_usuario() { gesto_ = true; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel nivel, const QString& mensagem, int linha,
                                const QString& origem) override;

 private:
  void ao_carregar(const QWebEngineLoadingInfo& info);
  std::uint32_t id_;
  bool hub_;
  lib::App& app_;
  QUrl recusada_;  // a refused navigation's load is not reported as one
  // Each user input lets the page open one new window, or send its top
  // level to another site once (a hub page): else a page's script could
  // open any number of tabs. The first such request after the input takes it.
  bool gesto_ = false;
  bool tomar_gesto() { return std::exchange(gesto_, false); }
};

class VistaPagina : public QWebEngineView {
  Q_OBJECT
 public:
  VistaPagina(std::uint32_t id, bool hub, lib::App& app, QWidget* pai);
  ~VistaPagina() override;
  std::uint32_t id() const { return id_; }
  PaginaWeb* pagina() const { return pagina_; }
  Inspetor* inspetor();
  // A grab of what the page shows now; the render it may cause is not news.
  QImage capturar();
  // False from the moment the view starts going away: results that arrive
  // from then on are "no answer".
  std::shared_ptr<bool> viva() const { return viva_; }

 protected:
  void childEvent(QChildEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // Says "pintou" at the first render after a capture, so that the
  // interface captures a page again only when it has something new to show.
  void ao_renderizar();
  std::uint32_t id_;
  lib::App& app_;
  PaginaWeb* pagina_;
  Inspetor* inspetor_ = nullptr;
  QPointer<QObject> janela_rapida_;  // the render window of the view's current child
  bool capturando_ = false;
  bool pintou_ = false;  // rendered since the last capture, and said so
  std::shared_ptr<bool> viva_ = std::make_shared<bool>(true);
};

// Main thread only, like the engine it drives: the table needs no lock.
class PaginasQt : public paginas::Paginas {
 public:
  explicit PaginasQt(lib::App& app);
  void definir_principal(Principal* p);

  lib::Resultado<std::uint32_t> criar(const paginas::UrlValidada& url, paginas::Retangulo r) override;
  lib::Resultado<> posicionar(std::uint32_t id, paginas::Retangulo r, double zoom, bool visivel) override;
  lib::Resultado<> focar(std::uint32_t id) override;
  lib::Resultado<> recarregar(std::uint32_t id) override;
  lib::Resultado<> navegar(std::uint32_t id, const paginas::UrlValidada& url) override;
  void fechar(std::uint32_t id) override;
  lib::Resultado<paginas::Imagem> capturar(std::uint32_t id) override;
  lib::Resultado<paginas::Imagem> capturar_ui() override;
  double escala() override;
  void avaliar(std::uint32_t id, const std::string& js, Retorno<std::string> feito) override;
  void cdp(std::uint32_t id, const std::string& metodo, const std::string& params,
           Retorno<std::string> feito) override;
  lib::Resultado<> devtools(std::uint32_t id, bool abrir) override;

  // Deletes every page view now (the program is ending).
  void fechar_todas();
  // Closes every page as `fechar` does (the interface that placed them is gone).
  void fechar_abertas();

 private:
  struct Colocacao {
    paginas::Retangulo r;
    double zoom = 1.0;
    bool visivel = false;
    bool operator==(const Colocacao&) const = default;
  };
  struct Entrada {
    QPointer<VistaPagina> vista;
    double zoom = 1.0;                    // the zoom factor the view has
    std::optional<Colocacao> aplicada;    // what the view shows
    std::optional<Colocacao> pendente;    // the newest placement, not yet applied
    // A new size was given and the page has not laid itself out at it yet:
    // the next size waits (see `aplicar_pendentes`).
    qint64 em_voo_desde = -1;  // on relogio_, ms; -1 when none
    bool corte_avisado = false;  // the log was told it had to be cut
    paginas::Desenhavel desenhada;  // the geometry the view was given
  };
  // Gives the view the geometry the engine can draw for `r`, and says
  // whether the page may show (paginas::colocacao_desenhavel).
  paginas::Desenhavel dar_geometria(Entrada& e, paginas::Retangulo r, bool visivel);
  // The page laid itself out at its new size.
  void assentou(std::uint32_t id);
  VistaPagina* vista(std::uint32_t id);
  void aplicar(Entrada& e, const Colocacao& c);
  static bool muda_zoom(const Entrada& e, const Colocacao& c);
  void marcar_aplicacao();
  static constexpr qint64 EM_VOO_MAXIMO_MS = 250;
  // Closing pages frees many small blocks of the engine in this process,
  // which the C library keeps in its heap; once closes settle they go back
  // to the system, so memory follows the live pages, not how many have been.
  QTimer* devolver_memoria_ = nullptr;
  static constexpr int DEVOLVER_MEMORIA_MS = 2000;
  // Applies the newest placement of every page that has one waiting (a new
  // size waits while the last is in flight). The paced turn keeps the
  // pacing's books; a capture applies what waits without them.
  void aplicar_pendentes();

  lib::App& app_;
  Principal* principal_ = nullptr;
  std::map<std::uint32_t, Entrada> tabela_;
  std::uint32_t proximo_ = 1;
  bool aplicacao_marcada_ = false;
  paginas::Ritmo ritmo_;
  QElapsedTimer relogio_;
  qint64 ultima_aplicacao_ = -1;  // on relogio_, ms
  qint64 devida_ = 0;             // when the marked placement is due

};

// The page profiles, "hub" and "sites", made on first use on the main thread.
QWebEngineProfile* perfil_paginas(bool hub);

}  // namespace base
