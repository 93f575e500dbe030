#include "janela.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

// After Qt's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace base {
namespace {

constexpr int LARGURA_RESTAURADA = 1280;
constexpr int ALTURA_RESTAURADA = 800;

Window janela_de_verificacao(Display* d, Window w, Atom prop) {
  Atom tipo = 0;
  int formato = 0;
  unsigned long n = 0, resto = 0;
  unsigned char* dados = nullptr;
  Window r = 0;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_WINDOW, &tipo, &formato, &n, &resto, &dados) == Success &&
      tipo == XA_WINDOW && formato == 32 && n == 1)
    r = static_cast<Window>(*reinterpret_cast<unsigned long*>(dados));
  if (dados) XFree(dados);
  return r;
}

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root
// window, naming a window of its own that carries the same property; a
// leftover property of a manager that has gone names nobody.
bool ha_gerente_de_janelas() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* d = x11 ? x11->display() : nullptr;
  if (!d) return true;  // not X11: the platform maximizes
  const Atom prop = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  const Window filha = janela_de_verificacao(d, DefaultRootWindow(d), prop);
  return filha != 0 && janela_de_verificacao(d, filha, prop) == filha;
}

}  // namespace

Principal::Principal() : area_(new QWidget(this)) {
  setObjectName(QStringLiteral("principal"));
  setWindowTitle(QStringLiteral("Lumeride"));
  setWindowFlag(Qt::FramelessWindowHint, true);
  setStyleSheet(QStringLiteral("QMainWindow, QWidget#area { background: #0c0f16; }"));
  area_->setObjectName(QStringLiteral("area"));
  setCentralWidget(area_);
  resize(LARGURA_RESTAURADA, ALTURA_RESTAURADA);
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

void Principal::mostrar_maximizada() {
  showMaximized();
  if (ha_gerente_de_janelas()) return;
  // Nobody acts on the request: take the screen's available area ourselves.
  if (QScreen* tela = screen()) {
    maximizada_sem_gerente_ = true;
    setGeometry(tela->availableGeometry());
  }
}

void Principal::changeEvent(QEvent* evento) {
  // Looked at once the change is complete: full screen passes through a
  // state that is neither maximized nor full screen.
  if (evento->type() == QEvent::WindowStateChange && maximizada_sem_gerente_)
    QTimer::singleShot(0, this, [this] {
      if (!maximizada_sem_gerente_ || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
      maximizada_sem_gerente_ = false;
      resize(LARGURA_RESTAURADA, ALTURA_RESTAURADA);
    });
  QMainWindow::changeEvent(evento);
}

void Principal::showEvent(QShowEvent* evento) {
  // The native window exists from the first show on.
  if (!seguindo_tela_ && windowHandle()) {
    seguindo_tela_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &Principal::escala_mudou);
  }
  QMainWindow::showEvent(evento);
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
