#pragma once
// Where the user's and the program's folders are on this system.

#include <filesystem>
#include <optional>

namespace plataforma {

// The user's roaming application-data folder; none when it cannot be known.
std::optional<std::filesystem::path> pasta_dados_usuario();

// The folder of the files shipped beside the program (apps.yml, node scripts).
std::optional<std::filesystem::path> pasta_recursos();

// Points the resource folder elsewhere (the test runner, a relocated install).
void definir_pasta_recursos(std::optional<std::filesystem::path> pasta);

}  // namespace plataforma
