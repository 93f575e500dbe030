#pragma once
// The interface webview `ui`: its profile, its page that never leaves the
// program's origin, the bridge host on its WebChannel.

#include <QWebEnginePage>
#include <QWebEngineView>

namespace lib { class App; }

namespace base {

class Host;

class PaginaUi : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

 signals:
  // A navigation of the main frame was let through: the document now shown
  // is about to be replaced by a new load of the interface. A refused one
  // (an outside address) leaves the document, and all it placed, as it was.
  void recarregando();

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class VistaUi : public QWebEngineView {
  Q_OBJECT
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* evento) override;
};

// Creates `ui` as a child of `pai` (or of none yet), loading the interface, with its host.
VistaUi* criar_ui(lib::App& app, QWidget* pai, Host** host);

}  // namespace base
