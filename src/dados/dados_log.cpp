/*
 * Appends JSON records, one per line, to a log in the data folder and moves the file aside once it
 * grows past a limit. registrar_ui shapes what the interface sends and hands it to registrar,
 * which stamps the record, builds it with registro_log and writes it under one lock. Failures are
 * silent: no function here tells its caller that a record was lost.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "dados.h"
#include "texto.h"

namespace dados {
namespace {

// One lock for the whole log: each record is one write of a whole line, and
// the size test and the move aside happen once when several threads find the
// file over the limit together.
std::mutex trava_log;

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
void data_civil(long long dias, long long& ano, unsigned& mes, unsigned& dia) {
  // Shifts day 0 to 0000-03-01, so years start in March and the leap day comes last. For dias = 0:
  // 719468 gives era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year 369 +
  // 1600 + 1 = 1970.
  dias += 719468;
  const long long era = (dias >= 0 ? dias : dias - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(dias - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  dia = doy - (153 * mp + 2) / 5 + 1;
  mes = mp < 10 ? mp + 3 : mp - 9;
  ano = static_cast<long long>(yoe) + era * 400 + (mes <= 2 ? 1 : 0);
}

}  // namespace

std::string carimbo_utc(std::chrono::sys_time<std::chrono::microseconds> instante) {
  using namespace std::chrono;
  auto desde = instante.time_since_epoch();
  // Division and remainder of a negative count would print negative fields, so instants before
  // 1970 show as 1970-01-01T00:00:00.000Z.
  if (desde.count() < 0) desde = microseconds::zero();
  const long long segundos = duration_cast<seconds>(desde).count();
  const long long ms = (desde.count() % 1'000'000) / 1'000;
  long long ano;
  unsigned mes, dia;
  data_civil(segundos / 86400, ano, mes, dia);
  const long long s = segundos % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", ano, mes, dia, s / 3600,
                (s / 60) % 60, s % 60, ms);
  return buf;
}

std::string carimbo_utc() {
  return carimbo_utc(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

json registro_log(std::string_view ts, std::string_view src, std::string_view ev, const json& campos) {
  json r = json::object();
  r["ts"] = ts;
  r["src"] = src;
  r["ev"] = ev;
  if (campos.is_object())
    for (const auto& [k, v] : campos.items()) r.emplace(k, v);  // the record's own members win
  return r;
}

void registrar(std::string_view src, std::string_view ev, const json& campos) {
  const auto arquivo = pasta() / "lumeride.log";
  std::lock_guard lock(trava_log);
  // Stamped under the lock, so lines follow stamp order unless the system clock steps back.
  const std::string linha = texto::json_compacto(registro_log(carimbo_utc(), src, ev, campos)) + "\n";
  struct stat st;
  // Tested before the write, so the file may pass the limit by one record. The rename replaces the
  // previous old log: one older generation is kept.
  if (::stat(arquivo.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > LIMITE_LOG) {
    const auto anterior = arquivo.parent_path() / "lumeride.prev.log";
    ::rename(arquivo.c_str(), anterior.c_str());
  }
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view resto = linha;
  while (!resto.empty()) {
    const ssize_t n = ::write(fd, resto.data(), resto.size());
    // A signal before any byte was written means try again; a short write goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    resto.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void registrar_ui(std::string_view ev, const json& dados) {
  const std::string nome = texto::primeiros_codepoints(ev, 80);
  // A value that is not an object is wrapped, since registro_log ignores such campos: "oi" becomes
  // {"msg":"oi"}.
  registrar("ui", nome, dados.is_object() ? dados : json{{"msg", dados}});
}

}  // namespace dados
