#pragma once
// The program's one window `principal`: frameless, opened maximized, with the
// interface webview `ui` covering its whole client area.

#include <QMainWindow>
#include <string>

#include "resultado.h"

class QWebEngineView;

namespace base {

class Principal : public QMainWindow {
  Q_OBJECT
 public:
  Principal();

  // The area that holds `ui` and, above it, the page webviews.
  QWidget* area() const { return area_; }
  void definir_ui(QWebEngineView* ui);
  QWebEngineView* ui() const { return ui_; }

  // Places `ui` at (0, 0) with the client area's size.
  void ajustar_ui();
  // Full screen on or off, remembering whether the window was maximized.
  lib::Resultado<> alternar_tela_cheia();
  // Shows the window maximized, by itself when no window manager would.
  void mostrar_maximizada();

 signals:
  // The window went to another screen, whose scale may differ.
  void escala_mudou();

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;
  void changeEvent(QEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

 private:
  QWidget* area_;
  QWebEngineView* ui_ = nullptr;
  bool estava_maximizada_ = false;
  // Maximized by the program itself (no window manager): restoring is ours too.
  bool maximizada_sem_gerente_ = false;
  bool seguindo_tela_ = false;
};

}  // namespace base
