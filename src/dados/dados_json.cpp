#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "dados.h"
#include "texto.h"

namespace dados {
namespace {

// One lock per target: two writers of one file would otherwise share its
// temporary sibling and could mix their bytes before the rename.
std::mutex& trava_do_alvo(const std::filesystem::path& alvo) {
  static std::mutex trava_mapa;
  static std::map<std::string, std::unique_ptr<std::mutex>> travas;
  std::error_code ec;
  auto chave = std::filesystem::absolute(alvo, ec).lexically_normal().string();
  if (ec) chave = alvo.string();
  std::lock_guard lock(trava_mapa);
  auto& t = travas[chave];
  if (!t) t = std::make_unique<std::mutex>();
  return *t;
}

struct Descritor {
  int fd;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

lib::Resultado<> escrever_tudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lib::falha(texto::erro_sistema(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<json> analisar_json(std::string_view t, int profundidade, bool* fundo) {
  if (fundo) *fundo = false;
  if (!texto::utf8_valido(t)) return std::nullopt;
  // The parser would skip one byte-order mark by itself; outside JSON text
  // that starts with one is not JSON.
  if (t.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  bool fundo_demais = false;
  const json::parser_callback_t vigia = [&](int nivel, json::parse_event_t ev, json&) {
    if ((ev == json::parse_event_t::object_start || ev == json::parse_event_t::array_start) && nivel >= profundidade)
      fundo_demais = true;
    return !fundo_demais;
  };
  json valor = json::parse(t.begin(), t.end(), vigia, /*allow_exceptions=*/false);
  if (fundo) *fundo = fundo_demais;
  if (fundo_demais || valor.is_discarded()) return std::nullopt;
  return valor;
}

std::optional<std::filesystem::path> guardar_ilegivel(const std::filesystem::path& arquivo, std::string_view evento) {
  std::error_code ec;
  if (!std::filesystem::exists(arquivo, ec)) return std::nullopt;
  std::string carimbo = carimbo_utc();
  for (char& c : carimbo)
    if (c == ':') c = '-';
  const std::string base = arquivo.stem().string() + "-ilegivel-" + carimbo;
  for (int n = 1; n < 100; ++n) {
    const auto destino =
        arquivo.parent_path() / (base + (n > 1 ? "-" + std::to_string(n) : "") + arquivo.extension().string());
    // RENAME_NOREPLACE: an earlier copy set aside in the same instant stays.
    if (::renameat2(AT_FDCWD, arquivo.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) {
      registrar("main", evento, {{"guardado", destino.filename().string()}});
      return destino;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ler_bytes(const std::filesystem::path& caminho, std::size_t maximo) {
  // Without blocking on the open: a FIFO (or a device) in a file's place would
  // hold the reader forever, so only plain files are read, and one that is too
  // big is refused from its size before a byte is read.
  Descritor d{::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (d.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > maximo) return std::nullopt;
  std::string bytes;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(d.fd, bloco, sizeof bloco);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // EISDIR for a folder
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > maximo) return std::nullopt;
    bytes.append(bloco, static_cast<std::size_t>(n));
  }
}

std::optional<json> ler_json(const std::filesystem::path& caminho) {
  auto bytes = ler_bytes(caminho);
  if (!bytes) return std::nullopt;
  // Files written by editors may start with byte-order marks.
  std::string_view t = *bytes;
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (t.starts_with(bom)) t.remove_prefix(bom.size());
  return analisar_json(t);
}

std::filesystem::path caminho_temporario(const std::filesystem::path& alvo) {
  // "a.json" -> "a.tmp", "a." -> "a.tmp", "a" and ".a" -> "a.tmp" and ".a.tmp".
  const std::string nome = alvo.filename().string();
  const auto ponto = nome.rfind('.');
  const std::string base = (ponto == std::string::npos || ponto == 0) ? nome : nome.substr(0, ponto);
  return alvo.parent_path() / (base + ".tmp");
}

lib::Resultado<> gravar_atomico(const std::filesystem::path& alvo, std::string_view bytes) {
  std::lock_guard lock(trava_do_alvo(alvo));
  const auto tmp = caminho_temporario(alvo);
  const auto falha_do_sistema = [] { return lib::falha(texto::erro_sistema(errno)); };
  {
    Descritor d{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (d.fd < 0) return falha_do_sistema();
    // An older temporary file may have been made with wider rights.
    if (::fchmod(d.fd, 0600) != 0) return falha_do_sistema();
    if (auto escrito = escrever_tudo(d.fd, bytes); !escrito) return escrito;
    // The bytes must be on disk before the rename makes them the target.
    if (::fsync(d.fd) != 0) return falha_do_sistema();
    const int fd = d.fd;
    d.fd = -1;
    if (::close(fd) != 0) return falha_do_sistema();
  }
  if (::rename(tmp.c_str(), alvo.c_str()) != 0) return falha_do_sistema();
  // And the rename itself must survive a crash.
  const auto pai = alvo.parent_path().empty() ? std::filesystem::path(".") : alvo.parent_path();
  Descritor dir{::open(pai.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

lib::Resultado<> gravar_json(const std::filesystem::path& alvo, const json& valor) {
  return gravar_atomico(alvo, valor.dump(2, ' ', false, json::error_handler_t::replace));
}

}  // namespace dados
