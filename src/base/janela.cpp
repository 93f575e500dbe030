#include "janela.h"

#include <QEvent>
#include <QTimer>
#include <QWebEngineView>

namespace base {

Principal::Principal() : area_(new QWidget(this)) {
  setObjectName(QStringLiteral("principal"));
  setWindowTitle(QStringLiteral("Lumeride"));
  setWindowFlag(Qt::FramelessWindowHint, true);
  setStyleSheet(QStringLiteral("QMainWindow, QWidget#area { background: #0c0f16; }"));
  area_->setObjectName(QStringLiteral("area"));
  setCentralWidget(area_);
  resize(1280, 800);
  // Only resizes re-fit the interface; moves and other events do not.
  area_->installEventFilter(this);
}

void Principal::definir_ui(QWebEngineView* ui) {
  ui_ = ui;
  ajustar_ui();
}

void Principal::ajustar_ui() {
  if (!ui_) return;
  ui_->setGeometry(0, 0, area_->width(), area_->height());
}

bool Principal::eventFilter(QObject* alvo, QEvent* evento) {
  if (alvo == area_ && evento->type() == QEvent::Resize) ajustar_ui();
  return QMainWindow::eventFilter(alvo, evento);
}

lib::Resultado<> Principal::alternar_tela_cheia() {
  if (isFullScreen()) {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (estava_maximizada_) setWindowState(windowState() | Qt::WindowMaximized);
  } else {
    estava_maximizada_ = isMaximized();
    if (estava_maximizada_) setWindowState(windowState() & ~Qt::WindowMaximized);
    setWindowState(windowState() | Qt::WindowFullScreen);
  }
  // The window system settles the new size a little later: fit again then.
  QTimer::singleShot(150, this, [this] {
    ajustar_ui();
    QTimer::singleShot(600, this, [this] { ajustar_ui(); });
  });
  return {};
}

}  // namespace base
