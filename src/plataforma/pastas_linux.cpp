/*
 * Derives each folder from the environment, the password database or /proc, without checking that
 * it exists. The resource folder is the override once one has been set, under a mutex, and
 * otherwise the folder of the running executable.
 */
#include "pastas.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace plataforma {
namespace {

std::mutex trava_recursos;
std::optional<std::filesystem::path> recursos_definidos;
// Kept apart from the optional so that an override of none counts too: pasta_recursos then returns
// none instead of falling back to the executable's folder.
bool recursos_foram_definidos = false;

std::optional<std::filesystem::path> pasta_pessoal() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> pasta_dados_usuario() {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (auto home = pasta_pessoal()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> pasta_recursos() {
  {
    std::lock_guard lock(trava_recursos);
    if (recursos_foram_definidos) return recursos_definidos;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

void definir_pasta_recursos(std::optional<std::filesystem::path> pasta) {
  std::lock_guard lock(trava_recursos);
  recursos_definidos = std::move(pasta);
  recursos_foram_definidos = true;
}

}  // namespace plataforma
