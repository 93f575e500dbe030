#pragma once
// The encrypted history of copied text. A watcher thread opens the key in the
// credential store, loads historico-clipboard.json and then reads the
// clipboard every 500 ms; each new text is encrypted with AES-256-GCM and put
// at the front of a list of at most 80 entries, written back at once. The file
// holds only ciphertext; the key lives only in the credential store.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lib { class App; }

namespace clipboard {

inline constexpr std::size_t MAX_ENTRADAS = 80;
inline constexpr std::size_t MAX_CARACTERES = 24000;
// Where the key lives: this user under the program's service.
inline constexpr std::string_view USUARIO_COFRE = "historico-clipboard";
// The backend texts of clipboard_info.
inline constexpr std::string_view BACKEND_COFRE = "secret-service";
inline constexpr std::string_view BACKEND_INDISPONIVEL = "unavailable";
inline constexpr std::string_view BACKEND_AGUARDANDO = "aguardando o cofre";

using Chave = std::array<unsigned char, 32>;

struct Entrada {
  std::string id;
  std::uint64_t at = 0;
  std::string data;  // base64 of nonce, ciphertext and tag
  bool operator==(const Entrada&) const = default;
};

// The history once the watcher has opened it.
class Estado {
 public:
  // Loads the file when there is a key; without one the history is empty and unavailable.
  static std::unique_ptr<Estado> carregar(std::optional<Chave> chave, std::filesystem::path caminho,
                                          std::string backend);
  ~Estado();

  bool disponivel() const { return chave_.has_value(); }
  const std::string& backend() const { return backend_; }
  const std::filesystem::path& caminho() const { return caminho_; }

  // Records one clipboard text; whether a new entry was written. A text read
  // before a clear that has since completed is not recorded: give the count of
  // clears taken before the read (by default, at this call).
  bool registrar(const std::string& texto, std::optional<std::uint64_t> limpezas_antes = std::nullopt);
  // How many clears have completed.
  std::uint64_t limpezas() const { return limpezas_.load(); }
  // Empties the history; a recording that was already under way when the
  // clear began is dropped instead of writing its entry after it.
  bool limpar();
  void marcar_ultimo(std::string texto);
  std::optional<std::string> decifrar(std::string_view data) const;

  std::vector<Entrada> entradas() const;
  // The entries that decrypt, newest first, as {at, id, text}.
  nlohmann::json listar() const;
  // The `data` of the first entry with this id.
  std::optional<std::string> dados_de(std::string_view id) const;

 private:
  Estado(std::optional<Chave> chave, std::filesystem::path caminho, std::string backend);
  // Writes the list and, once written, adopts it; under trava_gravacao_.
  bool gravar_e_adotar(std::vector<Entrada> lista);

  std::optional<Chave> chave_;
  std::filesystem::path caminho_;
  std::string backend_;

  mutable std::mutex trava_entradas_;
  std::vector<Entrada> entradas_;
  std::mutex trava_ultimo_;
  std::optional<std::string> ultimo_;
  // Orders recordings and clears from their copy of the list to the adoption
  // of the new one, so that a clear is never undone by a recording.
  std::mutex trava_gravacao_;
  std::atomic<std::uint64_t> limpezas_{0};
};

// The managed state: empty until the watcher fills it, never replaced after.
class Celula {
 public:
  Estado* estado() const { return estado_.load(std::memory_order_acquire); }
  // Fills the cell unless it is filled already; the state that stays.
  Estado& preencher(std::unique_ptr<Estado> novo);

 private:
  std::mutex trava_;
  std::unique_ptr<Estado> dono_;
  std::atomic<Estado*> estado_{nullptr};
};

// Reads the key from the credential store, or creates it when the store says
// that there is none; then loads the history.
std::unique_ptr<Estado> abrir_cofre(const std::filesystem::path& caminho);

// The watcher thread's body: fills the cell, and while the history is
// available reads the clipboard every 500 ms for the life of the process.
void vigiar(lib::App& app, const std::filesystem::path& caminho);
// Its first step once filled: what is on the clipboard now is never recorded.
void comecar_vigia(lib::App& app, Estado& estado);
// One polling cycle.
void ciclo(lib::App& app, Estado& estado);

// The file's format.
// A file that is not the history (not JSON, another version or cipher, a
// repeated key of its own) gives none; a malformed entry is skipped and counted.
struct Lido {
  std::vector<Entrada> entradas;
  std::size_t ignoradas = 0;
};
std::optional<Lido> ler_arquivo(std::string_view bytes);
std::string serializar(const std::vector<Entrada>& lista);

}  // namespace clipboard
