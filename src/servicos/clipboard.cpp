/*
 * Turns copied texts into encrypted history entries, keeps them in a JSON file and reads them
 * back. vigiar obtains the key, loads the file into an Estado, publishes it through the Celula and
 * then polls; each text read goes through registrar, which filters, encrypts, prepends and writes.
 * Separate mutexes guard the last text seen, the in-memory list and the order of writes. The write
 * mutex is taken before the list mutex, and a new list is adopted only once it is on disk.
 */
#include "clipboard.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "app.h"
#include "dados.h"
#include "fatal.h"
#include "cofre.h"
#include "relogio.h"
#include "texto.h"

namespace clipboard {

namespace {

constexpr std::size_t NONCE = 12;
constexpr std::size_t TAG = 16;
// serializar writes this name and ler_arquivo demands it, so a change makes existing files
// unreadable.
constexpr std::string_view CIFRA = "aes-256-gcm";

// Random bytes from the system's source; a source that fails is a broken
// invariant of the thread that asked.
template <std::size_t N>
std::array<unsigned char, N> aleatorios() {
  std::array<unsigned char, N> b{};
  if (RAND_bytes(b.data(), static_cast<int>(N)) != 1) lib::fatal("fonte aleatoria do sistema falhou");
  return b;
}

struct ApagaCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, ApagaCtx>;

// Nonce, ciphertext and tag of the text's bytes; none when the cipher fails.
std::optional<std::string> cifrar(const Chave& chave, std::string_view claro) {
  // Fresh for each call: GCM loses both secrecy and authentication when a nonce repeats under one
  // key.
  const auto nonce = aleatorios<NONCE>();
  Ctx ctx(EVP_CIPHER_CTX_new());
  // The cipher is chosen first without key or nonce, because the nonce length has to be set before
  // the nonce is given.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, chave.data(), nonce.data()) != 1)
    return std::nullopt;
  // Nonce, ciphertext and tag lie end to end, and GCM adds no padding: a 5-byte text gives 12 + 5
  // + 16 = 33 bytes.
  std::string saida(NONCE + claro.size() + TAG, '\0');
  auto* p = reinterpret_cast<unsigned char*>(saida.data());
  std::copy(nonce.begin(), nonce.end(), p);
  int n = 0, fim = 0;
  // The tag can be fetched only after the final step, so the order of these calls is fixed.
  if (EVP_EncryptUpdate(ctx.get(), p + NONCE, &n, reinterpret_cast<const unsigned char*>(claro.data()),
                        static_cast<int>(claro.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), p + NONCE + n, &fim) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG), p + NONCE + n + fim) != 1)
    return std::nullopt;
  return saida;
}

// Undoes the layout of cifrar. A wrong key or altered bytes fail the tag comparison and give none,
// so the caller never gets unauthenticated text.
std::optional<std::string> decifrar_bytes(const Chave& chave, std::string_view bytes) {
  if (bytes.size() < NONCE + TAG) return std::nullopt;  // too short to hold a nonce and a tag
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The size check above keeps this from wrapping below zero: 33 bytes leave 5 of ciphertext, and
  // exactly 28 stand for an empty text.
  const std::size_t n_cifra = bytes.size() - NONCE - TAG;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, chave.data(), p) != 1)
    return std::nullopt;
  std::string claro(n_cifra, '\0');
  int n = 0, fim = 0;
  std::array<unsigned char, TAG> tag{};
  std::copy(p + NONCE + n_cifra, p + bytes.size(), tag.begin());
  // The tag is set before the final step because that step compares it; until then the bytes in
  // `claro` are unverified.
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()), &n, p + NONCE,
                        static_cast<int>(n_cifra)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()) + n, &fim) != 1)
    return std::nullopt;
  return claro;
}

std::string hex(std::uint64_t v) {
  // Room for the 16 digits of the largest 64-bit value and the terminator. There are no leading
  // zeros: 255 gives "ff".
  char b[17];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// --- reading the file -------------------------------------------------------
// Its keys are all required and each may appear once; a repeated key of the
// file object or of an entry makes the file unreadable. Walked with the
// parser's callback, which sees every key before the values are merged.

enum class Papel { arquivo, lista, entrada, outro };

// One container that is open at this point of the parse.
struct Quadro {
  bool objeto;
  Papel papel;
  std::vector<std::string> chaves;
  std::string chave;       // objects: the member being read
  std::size_t filhos = 0;  // arrays: elements read so far
  std::size_t indice = 0;  // entries: place in the list
};

// Follows the parser's events with a stack that mirrors the nesting: a start pushes a frame, an
// end pops it, and the back is the container being read. ler_arquivo consults the two results once
// the parse is over.
class Vigia {
 public:
  bool repetida = false;                    // in the file object: the file is unreadable
  std::set<std::size_t> entradas_repetidas;  // in these entries: they are skipped

  bool operator()(int, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    using E = nlohmann::json::parse_event_t;
    switch (ev) {
      case E::object_start:
      case E::array_start:
        // Returning false makes the parser discard the container, which therefore gets no frame
        // here.
        if (pilha_.size() >= static_cast<std::size_t>(dados::PROFUNDIDADE_JSON)) return false;
        abrir(ev == E::object_start);
        break;
      case E::key: {
        auto& q = pilha_.back();
        q.chave = v.get<std::string>();
        // Repeats inside `outro` containers are let through. In {"entries":[{"id":"a","id":"b"}]}
        // the second "id" marks entry 0 and leaves `repetida` false.
        if ((q.papel == Papel::arquivo || q.papel == Papel::entrada) &&
            std::find(q.chaves.begin(), q.chaves.end(), q.chave) != q.chaves.end()) {
          if (q.papel == Papel::arquivo) repetida = true;
          else entradas_repetidas.insert(q.indice);
        }
        q.chaves.push_back(q.chave);
        break;
      }
      case E::object_end:
      case E::array_end:
        pilha_.pop_back();
        // Counted after the pop, because the closed container is an element of the one around it.
        contar();
        break;
      case E::value: contar(); break;
    }
    return true;
  }

 private:
  void abrir(bool objeto) {
    Papel p = Papel::outro;
    std::size_t indice = 0;
    if (pilha_.empty()) {
      p = Papel::arquivo;
    } else {
      const auto& pai = pilha_.back();
      // The list is the member "entries" of a file object, or the third element when the file is
      // an array, the same place where membros finds it.
      if (pai.papel == Papel::arquivo && (pai.objeto ? pai.chave == "entries" : pai.filhos == 2)) p = Papel::lista;
      else if (pai.papel == Papel::lista) {
        p = Papel::entrada;
        // `filhos` counts finished elements, so it is the index of the one now opening: once two
        // entries have closed, the third gets 2.
        indice = pai.filhos;
      }
    }
    pilha_.push_back({objeto, p, {}, {}, 0, indice});
  }
  void contar() {
    // Members of objects are told apart by key, so only arrays count. The stack is empty when the
    // root itself has just ended.
    if (!pilha_.empty() && !pilha_.back().objeto) ++pilha_.back().filhos;
  }
  std::vector<Quadro> pilha_;
};

// The members of a record given as an object (by name) or as an array (in order).
std::optional<std::array<const nlohmann::json*, 3>> membros(const nlohmann::json& v,
                                                             const std::array<const char*, 3>& nomes) {
  // The pointers lead into `v`, which has to outlive the result.
  std::array<const nlohmann::json*, 3> r{};
  if (v.is_array()) {
    // An array needs exactly three elements, while an object may carry further members, which are
    // ignored.
    if (v.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) r[i] = &v[i];
    return r;
  }
  if (!v.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    auto it = v.find(nomes[i]);
    if (it == v.end()) return std::nullopt;
    r[i] = &*it;
  }
  return r;
}

}  // namespace

// --- the file ---------------------------------------------------------------

std::optional<Lido> ler_arquivo(std::string_view bytes) {
  // The parser takes its callback by value, so the lambda refers to this object; passed directly,
  // its findings would end up in a copy.
  Vigia vigia;
  nlohmann::json j = nlohmann::json::parse(
      bytes.begin(), bytes.end(), [&](int d, nlohmann::json::parse_event_t e, nlohmann::json& v) { return vigia(d, e, v); },
      false);
  if (j.is_discarded() || vigia.repetida) return std::nullopt;
  const auto topo = membros(j, {"version", "encryption", "entries"});
  if (!topo) return std::nullopt;
  const auto& [versao, cifra, lista] = *topo;
  // The library types -1 as signed and 1.0 as floating point, so both are refused here.
  if (!versao->is_number_unsigned() || versao->get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
  if (!cifra->is_string() || !lista->is_array()) return std::nullopt;
  // One malformed entry costs that entry, never the others.
  Lido lido;
  for (std::size_t i = 0; i < lista->size(); ++i) {
    const auto m = membros((*lista)[i], {"id", "at", "data"});
    // `m` comes first because the later terms dereference it. Vigia numbers the entries in the
    // order of this loop, so `i` names the same one.
    const bool boa = m && !vigia.entradas_repetidas.contains(i) && (*m)[0]->is_string() &&
                     (*m)[1]->is_number_unsigned() && (*m)[2]->is_string();
    if (!boa) {
      ++lido.ignoradas;
      continue;
    }
    const auto& [id, at, data] = *m;
    lido.entradas.push_back({id->get<std::string>(), at->get<std::uint64_t>(), data->get<std::string>()});
  }
  if (versao->get<std::uint64_t>() != 1 || cifra->get<std::string>() != CIFRA) return std::nullopt;
  return lido;
}

std::string serializar(const std::vector<Entrada>& lista) {
  nlohmann::ordered_json entradas = nlohmann::ordered_json::array();
  for (const auto& e : lista) entradas.push_back({{"id", e.id}, {"at", e.at}, {"data", e.data}});
  nlohmann::ordered_json j;
  j["version"] = 1;
  j["encryption"] = CIFRA;
  j["entries"] = std::move(entradas);
  // Invalid UTF-8 is replaced, where the library's default handling would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// --- the history ------------------------------------------------------------

Estado::Estado(std::optional<Chave> chave, std::filesystem::path caminho, std::string backend)
    : chave_(chave), caminho_(std::move(caminho)), backend_(std::move(backend)) {}

Estado::~Estado() {
  // A plain memset just before the memory is released could be removed by the optimizer.
  if (chave_) OPENSSL_cleanse(chave_->data(), chave_->size());
}

std::unique_ptr<Estado> Estado::carregar(std::optional<Chave> chave, std::filesystem::path caminho,
                                         std::string backend) {
  std::unique_ptr<Estado> e(new Estado(chave, std::move(caminho), std::move(backend)));
  // Without a key the file is neither read nor set aside.
  if (!e->chave_) return e;
  std::error_code ec;
  if (!std::filesystem::exists(e->caminho_, ec)) return e;
  const auto bytes = dados::ler_texto(e->caminho_);
  auto lido = bytes ? ler_arquivo(*bytes) : std::nullopt;
  if (!lido) {
    // Kept beside, never written over: the next recording starts a new file.
    dados::guardar_ilegivel(e->caminho_, "historico-clipboard-ilegivel");
    return e;
  }
  if (lido->ignoradas) dados::registrar("main", "historico-clipboard-entradas-ignoradas", {{"n", lido->ignoradas}});
  // The newest entries come first, so the cut drops the oldest.
  if (lido->entradas.size() > MAX_ENTRADAS) lido->entradas.resize(MAX_ENTRADAS);
  // No lock is needed, as no other thread has this object yet.
  e->entradas_ = std::move(lido->entradas);
  return e;
}

// The write comes first, so a failure leaves the list in memory as it was. The list mutex is taken
// only for the swap, and readers do not wait for the disk.
bool Estado::gravar_e_adotar(std::vector<Entrada> lista) {
  if (!dados::gravar_atomico(caminho_, serializar(lista))) return false;
  std::lock_guard l(trava_entradas_);
  entradas_ = std::move(lista);
  return true;
}

bool Estado::limpar() {
  std::lock_guard g(trava_gravacao_);
  if (!gravar_e_adotar({})) return false;
  // Raised under the write mutex, so a recording waiting for that mutex finds the new count: if it
  // started with 4 and the clear makes it 5, its text is dropped. A failed write leaves the count
  // alone.
  limpezas_.fetch_add(1);
  return true;
}

// Filtering and encryption run without the write mutex; comparing the clear count, copying the
// list and writing it run under it.
bool Estado::registrar(const std::string& texto, std::optional<std::uint64_t> limpezas_antes) {
  if (!chave_) return false;
  const std::uint64_t geracao = limpezas_antes.value_or(limpezas_.load());
  {
    std::lock_guard l(trava_ultimo_);
    if (ultimo_ && *ultimo_ == texto) return false;
    // Remembered before the checks below, so an empty or overlong text is not examined again at
    // each poll. Only the previous text is compared: copying A, B and A again records A twice.
    ultimo_ = texto;
  }
  if (texto.empty()) return false;
  if (texto::primeiros_codepoints(texto, MAX_CARACTERES).size() < texto.size()) return false;  // over 24000 characters
  const auto cifrado = cifrar(*chave_, texto);
  if (!cifrado) return false;
  Entrada nova;
  nova.data = texto::base64(*cifrado);
  nova.at = relogio::agora_ms();
  const auto extra = aleatorios<12>();
  // The first four random bytes, lowest first, tell apart entries of the same millisecond: a time
  // of 255 with bytes 1, 0, 0, 0 gives the id "ff-1".
  const std::uint32_t sorte = std::uint32_t(extra[0]) | (std::uint32_t(extra[1]) << 8) |
                              (std::uint32_t(extra[2]) << 16) | (std::uint32_t(extra[3]) << 24);
  nova.id = hex(nova.at) + "-" + hex(sorte);

  std::lock_guard g(trava_gravacao_);
  if (limpezas_.load() != geracao) return false;  // cleared meanwhile: this text went with the rest
  std::vector<Entrada> lista{std::move(nova)};
  {
    // Released at the end of this block, because gravar_e_adotar locks the same non-recursive
    // mutex.
    std::lock_guard l(trava_entradas_);
    lista.insert(lista.end(), entradas_.begin(), entradas_.end());
  }
  // A full list of 80 becomes 81 with the new entry, and the last, oldest one goes.
  if (lista.size() > MAX_ENTRADAS) lista.resize(MAX_ENTRADAS);
  return gravar_e_adotar(std::move(lista));
}

// Makes registrar treat this text as already seen, without storing it.
void Estado::marcar_ultimo(std::string texto) {
  std::lock_guard l(trava_ultimo_);
  ultimo_ = std::move(texto);
}

// Takes no lock and reads only the key, which stays unchanged until destruction, so listar can
// call it while holding the list mutex.
std::optional<std::string> Estado::decifrar(std::string_view data) const {
  if (!chave_) return std::nullopt;
  const auto bytes = texto::de_base64(data);
  if (!bytes) return std::nullopt;
  auto claro = decifrar_bytes(*chave_, *bytes);
  if (!claro || !texto::utf8_valido(*claro)) return std::nullopt;
  return claro;
}

// A copy, so the caller can walk it while recordings go on.
std::vector<Entrada> Estado::entradas() const {
  std::lock_guard l(trava_entradas_);
  return entradas_;
}

nlohmann::json Estado::listar() const {
  nlohmann::json r = nlohmann::json::array();
  std::lock_guard l(trava_entradas_);
  // An entry that does not decrypt is left out of the answer but stays in the history.
  for (const auto& e : entradas_)
    if (auto t = decifrar(e.data)) r.push_back({{"id", e.id}, {"at", e.at}, {"text", std::move(*t)}});
  return r;
}

std::optional<std::string> Estado::dados_de(std::string_view id) const {
  std::lock_guard l(trava_entradas_);
  for (const auto& e : entradas_)
    if (e.id == id) return e.data;
  return std::nullopt;
}

// The first state given stays; a later `novo` is destroyed on return. Pointers handed out by
// estado() therefore remain valid as long as the cell.
Estado& Celula::preencher(std::unique_ptr<Estado> novo) {
  std::lock_guard l(trava_);
  if (!dono_) {
    dono_ = std::move(novo);
    // Pairs with the acquire load in estado(): a thread that sees the pointer also sees the
    // finished Estado.
    estado_.store(dono_.get(), std::memory_order_release);
  }
  return *dono_;
}

// --- the vault and the watcher ---------------------------------------------

std::unique_ptr<Estado> abrir_cofre(const std::filesystem::path& caminho) {
  namespace cofre = plataforma::cofre;
  auto indisponivel = [&] { return Estado::carregar(std::nullopt, caminho, std::string(BACKEND_INDISPONIVEL)); };
  const auto lido = cofre::ler(USUARIO_COFRE);
  Chave chave{};
  if (lido.encontrado()) {
    const auto bytes = texto::de_base64(lido.segredo);
    if (!bytes || bytes->size() != chave.size()) return indisponivel();  // the stored secret stays as it is
    std::copy(bytes->begin(), bytes->end(), chave.begin());
  } else if (lido.ausente()) {
    // Only a store that answered "no such entry" gets a new key: a locked or
    // failing store may still hold the key of every recorded entry.
    chave = aleatorios<32>();
    // The variable does not get in the way of the namespace `texto`, because lookup of a name
    // before :: ignores variables.
    const std::string texto = texto::base64(std::string_view(reinterpret_cast<const char*>(chave.data()), chave.size()));
    // A key that could not be stored is not used, since entries encrypted with it would be
    // unreadable after a restart.
    if (!cofre::gravar(USUARIO_COFRE, texto)) return indisponivel();
  } else {
    return indisponivel();
  }
  return Estado::carregar(chave, caminho, std::string(BACKEND_COFRE));
}

// When nothing can be read, the empty text is marked instead.
void comecar_vigia(lib::App& app, Estado& estado) { estado.marcar_ultimo(app.ler_clipboard().value_or("")); }

void ciclo(lib::App& app, Estado& estado) {
  // Counted before the read: a text copied before a clear goes with the clear.
  const std::uint64_t limpezas = estado.limpezas();
  // A failed read skips the cycle and leaves the last text as it was.
  if (auto texto = app.ler_clipboard()) estado.registrar(*texto, limpezas);
}

void vigiar(lib::App& app, const std::filesystem::path& caminho) {
  // An exception leaving a thread's function would end the whole process through std::terminate.
  try {
    auto& celula = app.clipboard();
    // A cell that is already filled is used as it is, without opening the vault again.
    Estado& estado = celula.estado() ? *celula.estado() : celula.preencher(abrir_cofre(caminho));
    // The thread ends here, but the cell keeps the unavailable state, so its backend text can
    // still be asked for.
    if (!estado.disponivel()) return;
    comecar_vigia(app, estado);
    for (;;) {
      // The wait comes first because comecar_vigia has just read the clipboard.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ciclo(app, estado);
    }
  } catch (const std::exception& e) {
    // A broken invariant (the random source failed) ends this thread only.
    std::fprintf(stderr, "lumeride: vigia do clipboard: %s\n", e.what());
  }
}

}  // namespace clipboard
