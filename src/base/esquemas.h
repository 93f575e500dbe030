#pragma once
// The program's URL schemes: `lumeride://localhost/` serves the embedded
// interface, `hub://localhost/` the hub's resources. Both are handled on the
// interface's profile only; page profiles have neither.

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace lib { class App; }

namespace base {

inline constexpr char ESQUEMA_UI[] = "lumeride";
inline constexpr char ESQUEMA_HUB[] = "hub";
inline constexpr char ORIGEM_UI[] = "lumeride://localhost";

// Must run before the application object exists.
void registrar_esquemas();

// Installs the handlers of both schemes on the interface's profile; hub
// requests are fetched on the app's task pool.
void instalar_manipuladores(QWebEngineProfile* perfil, lib::App& app);

// Whether a URL is of the program's own origin.
bool origem_propria(const QUrl& url);

class ManipuladorInterface : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

class ManipuladorHub : public QWebEngineUrlSchemeHandler {
 public:
  ManipuladorHub(lib::App& app, QObject* pai) : QWebEngineUrlSchemeHandler(pai), app_(app) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  lib::App& app_;
};

}  // namespace base
