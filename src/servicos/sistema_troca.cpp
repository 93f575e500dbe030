// The update hand-over: the package of the last manifest downloaded into a
// fresh private folder while its SHA-256 digest is computed, then a small sh
// script started on its own that waits for the panel to end, installs the
// package over the panel's folder and starts the panel again.

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app.h"
#include "dados.h"
#include "hub.h"
#include "processos.h"
#include "sistema.h"
#include "texto.h"

namespace sistema {

// Arguments: log file, the panel's process id, package, its digest, the
// program, the work folder. Every value arrives as an argument: nothing from
// outside is spliced into the script's text.
const std::string_view SCRIPT_TROCA = R"sh(#!/bin/sh
log=$1 pid=$2 pacote=$3 sha=$4 programa=$5 pasta=$6
Log() { printf '[%s] %s\n' "$(date '+%Y-%m-%dT%H:%M:%S.%7N%:z')" "$1" >> "$log"; }
erro() { Log "erro: $1"; exit 1; }
Log 'relancador iniciado'
# The panel is gone once its process is, or is a zombie left to its parent.
while kill -0 "$pid" 2>/dev/null; do
  case $(cat "/proc/$pid/stat" 2>/dev/null) in *') Z '*) break ;; esac
  sleep 0.2 2>/dev/null || sleep 1
done
# Checked again: the package is used only as the panel checked it.
soma=$(sha256sum < "$pacote") || erro "sha256sum falhou"
[ "${soma%% *}" = "$sha" ] || erro "sha256 nao confere"
nome=$(basename -- "$programa")
instalacao=$(dirname -- "$programa")
mkdir -- "$pasta/novo" || erro "nao foi possivel criar $pasta/novo"
tar -xzf "$pacote" -C "$pasta/novo" || erro "tar falhou com $?"
[ -f "$pasta/novo/$nome" ] && [ -x "$pasta/novo/$nome" ] || erro "o pacote nao traz $nome"
# Each file goes in under a new name and is renamed over the old one, so a
# program still running from the old file keeps it whole.
(
  cd -- "$pasta/novo" &&
  find . -type d -exec sh -c 'for d; do mkdir -p -- "$0/$d" || exit 1; done' "$instalacao" {} + &&
  find . ! -type d -exec sh -c 'for f; do cp -P -p -- "$f" "$0/$f.novo" && mv -f -- "$0/$f.novo" "$0/$f" || exit 1; done' "$instalacao" {} +
)
Log "instalador saiu com $?"
"$programa" < /dev/null > /dev/null 2>&1 &
rm -rf -- "$pasta"
)sh";

namespace {

using namespace std::chrono_literals;

// Half an hour, handed to the request as its limit in milliseconds.
constexpr auto LIMITE_DOWNLOAD = 1800s;
// Spaces the download events while the whole-number percentage stands still; a change of
// percentage is announced at once.
constexpr auto INTERVALO_PROGRESSO = 150ms;

using lib::falha;

// Shared by the two failures in entregar that leave nothing to install: no manifest fetched yet,
// and a manifest without a usable Linux package.
std::string m1() { return "baixe a versao nova em " + std::string(SITE_DOWNLOADS); }

// The address of the package: https, or plain http to this machine's loopback
// address (a local update server).
bool endereco_aceito(const std::string& url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  const auto o = http::origem_de(url);
  return o && o->host && (*o->host == "127.0.0.1" || *o->host == "[::1]");
}

// An empty TMPDIR counts as unset, otherwise the work folder would land in the current directory.
std::filesystem::path pasta_temporaria() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::filesystem::path(t) : std::filesystem::path("/tmp");
}

// Strict reading of a header value: the whole text has to be digits that fit 64 bits. "1024" gives
// 1024; "1024 ", "-1", an empty text and a number past the 64-bit range give nothing.
std::optional<std::uint64_t> numero(const std::optional<std::string>& t) {
  if (!t || t->empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [fim, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
  if (ec != std::errc() || fim != t->data() + t->size()) return std::nullopt;
  return v;
}

// Running SHA-256 over the chunks of the download. A context that could not be set up is dropped
// at once, so a null ctx is the one sign of failure that somar and fim test.
struct Sha {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Sha() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) ctx.reset();
  }
  bool somar(std::string_view b) { return ctx && EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1; }
  // Ends the computation, so it is called once, after the last somar. The 32 digest bytes become
  // 64 hexadecimal characters, the length entregar asks of the manifest's digest.
  std::optional<std::string> fim() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!ctx || EVP_DigestFinal_ex(ctx.get(), d, &n) != 1) return std::nullopt;
    return texto::hex(std::string_view(reinterpret_cast<const char*>(d), n));
  }
};

// The download into `arquivo`, created only once the server has answered
// with the body; its digest on success.
class Download {
 public:
  Download(lib::App& app, std::filesystem::path arquivo) : app_(app), arquivo_(std::move(arquivo)) {}
  // Closes only; the file stays, because after a success the script still has to read it.
  ~Download() { fechar(); }

  // The digest in lower-case hexadecimal, or the failure (the file removed).
  lib::Resultado<std::string> baixar(const std::string& url) {
    http::Pedido p;
    p.url = url;
    p.limite = std::chrono::duration_cast<std::chrono::milliseconds>(LIMITE_DOWNLOAD);
    // The body arrives through receber, chunk by chunk. Its own failures are left in erro_, while
    // an HTTP error status leaves erro_ empty, so both are looked at once the call returns.
    const auto r = hub::agente().enviar_fluxo(
        p, [this](const http::Resposta& cabeca, std::string_view pedaco) { return receber(cabeca, pedaco); });
    if (!r.ok()) return descartar("download: " + r.falha.texto);
    if (r.resposta->status >= 400) return descartar("download: HTTP status " + std::to_string(r.resposta->status));
    if (erro_) return descartar(*erro_);
    // receber never ran, so the file is created here and the digest is that of no bytes. When
    // abrir fails it has filled erro_, which makes the dereference valid.
    if (fd_ < 0 && !abrir(*r.resposta)) return descartar(*erro_);  // an empty body
    auto digesto = sha_.fim();
    if (!digesto) return descartar("sha256 indisponivel");
    // Delayed write errors, such as a full disk, can surface here, while the download can still be
    // reported as failed.
    if (::fsync(fd_) != 0) return descartar(texto::erro_sistema(errno));
    // What was checked stays as it was checked.
    ::fchmod(fd_, 0400);
    fechar();
    return *digesto;
  }

  // Also called by entregar after a successful baixar whose digest does not match the manifest.
  // The file is removed only if this object created it: when the open fails because the name
  // already exists, that other file is left alone. An error in the removal is dropped so that msg
  // is what the caller sees.
  lib::Falha descartar(std::string msg) {
    fechar();
    std::error_code ec;
    if (criado_) std::filesystem::remove(arquivo_, ec);
    return falha(std::move(msg));
  }

  std::uint64_t bytes() const { return bytes_; }
  std::optional<std::uint64_t> total() const { return total_; }

 private:
  // Runs once per download, at the first chunk or, for an empty body, after the request. A missing
  // or malformed Content-Length leaves total_ empty, and the events then carry a null percentage.
  bool abrir(const http::Resposta& cabeca) {
    total_ = numero(cabeca.cabecalho("content-length"));
    // O_EXCL makes the open fail if the name exists, even as a symbolic link, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    fd_ = ::open(arquivo_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      erro_ = texto::erro_sistema(errno);
      return false;
    }
    criado_ = true;
    ultimo_evento_ = std::chrono::steady_clock::now();
    progresso(app_, "baixando", 0, total_);
    return true;
  }

  // Returns false to refuse the rest of the body. The status is tested before the file is opened,
  // so an error page is never written as if it were the package.
  bool receber(const http::Resposta& cabeca, std::string_view pedaco) {
    if (cabeca.status >= 400) return false;
    if (fd_ < 0 && !abrir(cabeca)) return false;
    // The digest covers the bytes as received; the script computes it again from the file, which
    // also covers what was written.
    if (!sha_.somar(pedaco)) {
      erro_ = "sha256 indisponivel";
      return false;
    }
    // write may take only part of the chunk, so the loop goes on with what is left; an interrupted
    // call is repeated without losing bytes.
    for (std::string_view resto = pedaco; !resto.empty();) {
      const ssize_t n = ::write(fd_, resto.data(), resto.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        erro_ = texto::erro_sistema(errno);
        return false;
      }
      resto.remove_prefix(static_cast<std::size_t>(n));
    }
    // Counted only after the whole chunk has been written.
    bytes_ += pedaco.size();
    // -1: no total; the percentage is not capped here, only in the event.
    const std::int64_t q =
        total_ ? static_cast<std::int64_t>(static_cast<unsigned __int128>(bytes_) * 100 / std::max<std::uint64_t>(*total_, 1))
               : -1;
    const auto agora = std::chrono::steady_clock::now();
    // With a total of 1000, 10 bytes give 1 and an event, 15 still give 1 and wait for the
    // interval, 20 give 2 and an event. Without a total q stays at -1, so after the first chunk
    // only the interval lets events through.
    if (!ultimo_q_ || q != *ultimo_q_ || agora - ultimo_evento_ > INTERVALO_PROGRESSO) {
      progresso(app_, "baixando", bytes_, total_);
      ultimo_q_ = q;
      ultimo_evento_ = agora;
    }
    return true;
  }

  // May be called repeatedly: fd_ goes back to -1, so the destructor does not close a number that
  // may since belong to another file.
  void fechar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  lib::App& app_;
  std::filesystem::path arquivo_;
  int fd_ = -1;
  // Set only after this object's own open succeeded; it is what allows descartar to delete the
  // file.
  bool criado_ = false;
  std::optional<std::string> erro_;
  Sha sha_;
  std::uint64_t bytes_ = 0;
  std::optional<std::uint64_t> total_;
  // Empty until the first chunk, which therefore always sends an event.
  std::optional<std::int64_t> ultimo_q_;
  std::chrono::steady_clock::time_point ultimo_evento_;
};

// One hand-over at a time, and none after one has been started.
std::mutex trava_atualizar;
// Read and written only with trava_atualizar held. It is not set back, because the script is by
// then waiting for this process to end.
bool entregue = false;

// Runs with trava_atualizar held by atualizar. Everything that can be refused from the manifest
// alone is refused before a folder exists; after mkdtemp every failure leaves through abandonar,
// so no work folder is left behind.
lib::Resultado<std::string> entregar(lib::App& app, std::string_view versao) {
  const auto m = manifesto();
  if (!m) return falha(m1());
  const auto pacote = pacote_linux(*m);
  if (!pacote) return falha(m1());
  // These names refer into pacote, which has to live as long as they are used.
  const auto& [url, sha] = *pacote;
  if (!versao_mais_nova(versao_oferecida(*m), versao))
    return falha("latest.json nao oferece versao mais nova que " + std::string(versao));
  if (!endereco_aceito(url)) return falha("endereco do pacote precisa ser https");
  // Only the length is tested here; 64 characters that are not hexadecimal fail later, at the
  // comparison with the computed digest.
  if (sha.size() != 64) return falha("latest.json sem sha256 do pacote");

  // Fresh and private: made by this call, 0700, under a name nobody can guess.
  std::string modelo = (pasta_temporaria() / "lumeride-up-XXXXXX").string();
  // mkdtemp replaces the X characters inside the buffer, so the path is taken from modelo only
  // after the call.
  if (!::mkdtemp(modelo.data())) return falha(texto::erro_sistema(errno));
  const std::filesystem::path pasta = modelo;
  // Removes the folder with whatever it holds by then and passes the failure through; an error
  // while removing does not hide the reason.
  auto abandonar = [&](lib::Falha f) {
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
    return f;
  };

  const auto arquivo = pasta / "lumeride.tar.gz";
  Download download(app, arquivo);
  const auto baixado = download.baixar(url);
  if (!baixado) return abandonar(falha(baixado.erro()));
  const std::string& digesto = *baixado;
  // The manifest may write its digest in capitals. The script compares case-sensitively with the
  // output of sha256sum, so it is given digesto, the lower-case one, and not sha.
  if (!texto::iguais_sem_caixa(digesto, sha)) return abandonar(download.descartar("sha256 nao confere"));
  progresso(app, "verificando", download.bytes(), download.total());
  progresso(app, "instalando", 1, 1);

  std::error_code ec;
  // The script takes from this path both the folder to install over and the file name the package
  // must contain.
  const auto programa = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return abandonar(falha(texto::erro_sistema(ec.value())));
  // Kept out of the work folder, which the script deletes at its end.
  const auto log = dados::pasta() / "update-installer.log";
  const auto script = pasta / "troca.sh";
  if (auto gravado = dados::gravar_atomico(script, SCRIPT_TROCA); !gravado) return abandonar(falha(gravado.erro()));

  plataforma::PedidoFilho p;
  // After the shell and the script path, the order has to match $1 to $6 at the top of the script.
  // The process id is this program's own, the one whose end the script waits for.
  p.argv = {"/bin/sh",        script.string(),   log.string(), std::to_string(::getpid()),
            arquivo.string(), digesto,           programa.string(), pasta.string()};
  if (auto iniciado = plataforma::iniciar_solto(p); !iniciado) return abandonar(falha(iniciado.erro()));
  // Set only after a successful start, so a failed attempt can be tried again. The work folder now
  // belongs to the script.
  entregue = true;
  return std::string("atualizando, reabrindo");
}

}  // namespace

// Follows desktop, linux, tar and gives the url and sha256 found there. A missing key, a level
// that is not an object or a value that is not text gives nothing; the values themselves are
// checked by entregar.
std::optional<std::pair<std::string, std::string>> pacote_linux(const json& m) {
  const json* no = &m;
  for (const char* chave : {"desktop", "linux", "tar"}) {
    if (!no->is_object()) return std::nullopt;
    const auto it = no->find(chave);
    if (it == no->end()) return std::nullopt;
    no = &*it;
  }
  if (!no->is_object()) return std::nullopt;
  const auto url = no->find("url");
  const auto sha = no->find("sha256");
  if (url == no->end() || sha == no->end() || !url->is_string() || !sha->is_string()) return std::nullopt;
  return std::pair{url->get<std::string>(), sha->get<std::string>()};
}

// While downloading, 512 of 2048 bytes give 25, and more bytes than announced stay at 100. An
// unknown or zero total gives null, which also avoids the division by zero. Other phases report
// 100. The 128-bit product keeps bytes * 100 from overflowing.
void progresso(lib::App& app, std::string_view fase, std::uint64_t bytes, std::optional<std::uint64_t> total) {
  json percent = 100;
  if (fase == "baixando")
    percent = total && *total != 0
                  ? json(static_cast<std::uint64_t>(
                        std::min<unsigned __int128>(static_cast<unsigned __int128>(bytes) * 100 / *total, 100)))
                  : json(nullptr);
  app.emitir("update-progress", {{"fase", fase},
                                 {"bytes", bytes},
                                 {"total", total ? json(*total) : json(nullptr)},
                                 {"percent", percent}});
}

lib::Resultado<std::string> atualizar(lib::App& app, std::string_view versao) {
  // A second caller does not wait for the first but gets the failure at once. entregue is read
  // only when the lock was obtained.
  std::unique_lock l(trava_atualizar, std::try_to_lock);
  if (!l || entregue) return falha("atualizacao ja em andamento");
  return entregar(app, versao);
}

}  // namespace sistema
