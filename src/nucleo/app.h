#pragma once
// What commands need of the running application. The program implements it on
// Qt; tests implement it with fakes. Window work must run on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "resultado.h"

namespace apps { class Processos; }
namespace clipboard { class Celula; }
namespace locais { class Locais; }
namespace paginas { class Paginas; }

namespace lib {

// A desktop notification as its server knows it: the server's bus name and
// the number it gave the notification.
struct Notificacao {
  std::string servidor;
  std::uint32_t numero = 0;
};

// A file-open dialog the backend opens for a command of its own: the title,
// and one filter, by name, of the extensions offered (without dots).
struct PedidoDeArquivo {
  std::string titulo;
  std::string nome_do_filtro;
  std::vector<std::string> extensoes;
};

class App {
 public:
  virtual ~App() = default;

  // Runs a task command's body off the main thread, on the bounded pool (work
  // beyond its 64 workers waits in its queue). False, with the work dropped,
  // when the system gives no thread for it at all.
  virtual bool em_tarefa(std::function<void()> trabalho) = 0;
  // The same, one at a time in the order sent: writes that must land in order.
  virtual bool em_ordem(std::function<void()> trabalho) = 0;
  // Runs work on the main thread, once, in the order of the requests.
  virtual void no_principal(std::function<void()> trabalho) = 0;
  // Sends an event to the interface webview `ui`.
  virtual void emitir(std::string_view evento, const nlohmann::json& payload) = 0;
  // Sends one event of the hub's stream to `ui` (`hub-evento`): its text as it
  // came, not serialised again, with its number in the stream. Any thread.
  virtual void emitir_do_hub(const std::string& texto, std::uint64_t numero) = 0;

  // Ends the program through its orderly exit path.
  virtual void sair(int codigo) = 0;
  // Restarts the program once its children are stopped; the call is not answered.
  virtual void reiniciar() = 0;
  // Toggles full screen of `principal`.
  virtual Resultado<> tela_cheia() = 0;

  virtual apps::Processos& processos() = 0;
  virtual locais::Locais& locais() = 0;
  virtual paginas::Paginas& paginas() = 0;

  // --- desktop services: clipboard, notifications, raising the window ---
  // The clipboard history's set-once state.
  virtual clipboard::Celula& clipboard() = 0;
  // The clipboard's text, read on the main thread (another thread waits for
  // it); none when the clipboard holds no text or cannot be read.
  virtual std::optional<std::string> ler_clipboard() = 0;
  // Puts the text on the clipboard (on the main thread, as above); whether it took.
  virtual bool escrever_clipboard(const std::string& texto) = 0;
  // Un-minimises, shows and focuses `principal`; main thread only.
  virtual void levantar_janela() = 0;
  // Shows a desktop notification whose title and text appear literally; the
  // notification as its server knows it. Any thread.
  virtual Resultado<Notificacao> notificar(const std::string& titulo, const std::string& texto) = 0;

  // --- questions to the user, asked by commands ---
  // Opens the system's file-open dialog without blocking; `escolhido` gets the
  // chosen file, or none when the user cancels. It runs later, on the main
  // thread (the user may take minutes); never, should the program end first.
  // Any thread.
  virtual void escolher_arquivo(PedidoDeArquivo pedido,
                                std::function<void(std::optional<std::filesystem::path>)> escolhido) = 0;
  // Asks an OK/Cancel question in a message box whose text appears literally;
  // `respondido` gets true for OK, as escolher_arquivo's answer.
  virtual void confirmar(std::string titulo, std::string texto, std::function<void(bool)> respondido) = 0;
};

}  // namespace lib
