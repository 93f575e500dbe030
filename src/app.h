#pragma once
// What commands need of the running application. The program implements it on
// Qt; tests implement it with fakes. Window work must run on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace apps { struct Processos; }
namespace locais { struct Locais; }
namespace paginas { class Paginas; }

namespace lib {

class App {
 public:
  virtual ~App() = default;

  // Runs a task command's body off the main thread; never delays another task.
  virtual void em_tarefa(std::function<void()> trabalho) = 0;
  // Runs work on the main thread, once, in the order of the requests.
  virtual void no_principal(std::function<void()> trabalho) = 0;
  // Sends an event to the interface webview `ui`.
  virtual void emitir(std::string_view evento, const nlohmann::json& payload) = 0;

  // Ends the program through its orderly exit path.
  virtual void sair(int codigo) = 0;
  // Restarts the program once its children are stopped; the call is not answered.
  virtual void reiniciar() = 0;
  // Toggles full screen of `principal`; the error text on failure.
  virtual std::optional<std::string> tela_cheia() = 0;

  virtual apps::Processos& processos() = 0;
  virtual locais::Locais& locais() = 0;
  virtual paginas::Paginas& paginas() = 0;
};

}  // namespace lib
