#pragma once
// The data folder and the files the program keeps in it: settings (apps.yml),
// JSON files written atomically, and the JSON-lines event log.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "resultado.h"

namespace dados {

using json = nlohmann::json;

// The data folder: LUMERIDE_DATA when set (even empty, used verbatim), else the
// user's roaming data folder (or ".") joined with "Lumeride". Created 0700 with
// its parents on every call; errors are ignored.
std::filesystem::path pasta();

// The settings tree from apps.yml (data folder, else the resource folder),
// read afresh each call; the default tree on any failure. Always an object.
json ler_config();

// The default settings tree.
json config_padrao();

// A whole file as UTF-8 text; none when it is missing, unreadable (a folder,
// for one) or not valid UTF-8.
std::optional<std::string> ler_texto(const std::filesystem::path& caminho);

// A whole plain file's bytes; none on any error (missing, a folder, a FIFO or
// other special file, a failed read) or when it holds more than `maximo` bytes,
// which a file's size tells before anything is read.
std::optional<std::string> ler_bytes(const std::filesystem::path& caminho,
                                     std::size_t maximo = static_cast<std::size_t>(-1));

// Converts YAML text to the settings' JSON value; none when the text breaks a
// rule of the conversion (the caller then uses the default tree).
std::optional<json> yaml_para_json(std::string_view texto);

// The settings overlaid with the saved launcher choices, without tokens.
json preferencias();

// A JSON file of any type; none when missing, unreadable, not UTF-8 or unparsable.
std::optional<json> ler_json(const std::filesystem::path& caminho);

// Nesting of arrays and objects allowed in any JSON the program reads,
// files and outside text alike: deeper values are refused before anything
// recursive (copying, writing) runs on them.
inline constexpr int PROFUNDIDADE_JSON = 128;

// Parses JSON text from outside: UTF-8, at most `profundidade` levels, no
// byte-order mark (ler_json skips those of a file before it calls this).
// `fundo_demais`, when given, tells a refusal for depth from any other.
std::optional<json> analisar_json(std::string_view texto, int profundidade = PROFUNDIDADE_JSON,
                                  bool* fundo_demais = nullptr);

// Moves a file that exists but cannot be read aside, beside it, as
// "<name>-ilegivel-<UTC time><extension>" (never over another), so that what
// it held survives the next write; logs `evento` with the new name. Returns
// that name; none when there was no file or it could not be moved.
std::optional<std::filesystem::path> guardar_ilegivel(const std::filesystem::path& arquivo, std::string_view evento);

// The sibling through which a target is written ("layout.json" -> "layout.tmp").
std::filesystem::path caminho_temporario(const std::filesystem::path& alvo);

// Replaces a file in one step, durably; files are created 0600. On failure
// the target keeps its old content.
lib::Resultado<> gravar_atomico(const std::filesystem::path& alvo, std::string_view bytes);

// Writes a JSON value as the program's files hold it (two-space indent, keys in
// byte order, no final line break) with gravar_atomico.
lib::Resultado<> gravar_json(const std::filesystem::path& alvo, const json& valor);

// --- the launcher's files (dados_launcher.cpp) ---
// A theme name: an ASCII letter or digit, then ASCII letters, digits and "-".
bool nome_de_tema_valido(std::string_view nome);

// A launcher tile as launcher.json keeps it, its fields checked and cut to
// their limits; none when it has no app (the tile is dropped).
std::optional<json> sanear_bloco(const json& bloco);

// The tiles of a list as launcher.json keeps them: the first 300 entries,
// each through sanear_bloco, the rejected ones dropped.
json sanear_blocos(const json& lista);

// The launcher.json object made from the interface's launcher choices; fails
// with "tiles" when they hold no list of tiles.
lib::Resultado<json> sanear_preferencias(const json& prefs);

// The folder of the installed launcher themes, in the data folder.
std::filesystem::path pasta_de_temas();

// The theme file name a chosen file would be installed as: its own name,
// which must be "<theme name>.js".
lib::Resultado<std::string> nome_de_tema_do_arquivo(const std::filesystem::path& arquivo);

// Copies a chosen theme file into the themes folder under its own name,
// replacing one of that name; the name, or the error's text.
lib::Resultado<std::string> instalar_tema(const std::filesystem::path& arquivo);

// The installed themes as [{file, source}], in byte order of the file name;
// files that are not themes, or cannot be read as UTF-8 text, are left out.
json listar_temas();

// One entry of the themes folder as {file, source}; none when it is no theme.
std::optional<json> ler_tema(const std::filesystem::directory_entry& entrada);

// Largest theme file read or installed.
inline constexpr std::size_t MAIOR_TEMA = 8'388'608;

// Appends one record to lumeride.log; never fails towards the caller.
void registrar(std::string_view src, std::string_view ev, const json& campos);

// The record a log line holds (without the trailing line feed).
json registro_log(std::string_view ts, std::string_view src, std::string_view ev, const json& campos);

// The interface's log record: the event name cut to 80 code points, a `dados`
// that is not an object kept as {"msg": dados}; source "ui".
void registrar_ui(std::string_view ev, const json& dados);

// UTC time stamp, 2025-03-04T05:06:07.089Z.
std::string carimbo_utc();
std::string carimbo_utc(std::chrono::sys_time<std::chrono::microseconds> instante);

// Size above which lumeride.log is moved to lumeride.prev.log.
inline constexpr std::uintmax_t LIMITE_LOG = 20'971'520;

}  // namespace dados
