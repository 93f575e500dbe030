/*
 * Compares the built-in table of interface files with dist/ on disk, then uses that table to check
 * what derives from it: the script digests, the Content-Security-Policy and the served page. The
 * digest test hashes the table's scripts again, and the page test builds the policy it expects
 * from contexto::digestos. Fixed inputs cover content types, line breaks, policy placement and
 * version parsing, which need no dist/. The tests that read files find the source tree through
 * LUMERIDE_FIXTURES, so that tree must exist at run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ambiente.h"
#include "contexto.h"
#include "digestos.h"

namespace fs = std::filesystem;

namespace {

// The interface folder and the icon of the source tree, beside tests/.
const fs::path raiz = fs::path(LUMERIDE_FIXTURES).parent_path().parent_path();

// Empty parts are kept, and text without the separator comes back as one part. With "a; b" and ";
// ", j is 1 and the next part starts at 3. The separator must not be empty, since i would then
// never advance.
std::vector<std::string> dividir(std::string_view s, std::string_view sep) {
  std::vector<std::string> r;
  std::size_t i = 0;
  for (std::size_t j; (j = s.find(sep, i)) != std::string_view::npos; i = j + sep.size())
    r.emplace_back(s.substr(i, j - i));
  r.emplace_back(s.substr(i));
  return r;
}

}  // namespace

// Without dist/ the set stays empty, and the table must then have no keys.
TEST(Contexto, TabelaIgualAoDisco) {
  std::set<std::string> no_disco;
  if (fs::exists(raiz / "dist"))
    for (const auto& e : fs::recursive_directory_iterator(raiz / "dist")) {
      if (!e.is_regular_file()) continue;
      // Keys use forward slashes and a leading one, so dist/worker/x.js becomes "/worker/x.js"
      // whatever the platform's separator.
      const std::string chave = "/" + e.path().lexically_relative(raiz / "dist").generic_string();
      no_disco.insert(chave);
      const auto bytes = contexto::ativo(chave);
      ASSERT_TRUE(bytes.has_value()) << chave;
      EXPECT_TRUE(*bytes == teste::ler(e.path())) << chave;
    }
  const auto chaves = contexto::chaves();
  EXPECT_EQ(std::set<std::string>(chaves.begin(), chaves.end()), no_disco);

  // Lookup is exact: case, the single leading slash and the end of the key must match, and nothing
  // maps "/" to the index page.
  for (const char* fora : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "//index.html",
                           "/nada.js", "/index.htm"})
    EXPECT_FALSE(contexto::ativo(fora).has_value()) << fora;
}

TEST(Contexto, TipoDeConteudoPelaExtensao) {
  // The extension is read without regard to case and only from the last path part: "/js" has no
  // dot, and the dot in "/pasta.js/arquivo" belongs to a folder.
  const std::pair<const char*, const char*> casos[] = {
      {"/index.html", "text/html"},
      {"/style.css", "text/css"},
      {"/worker/central-ui.js", "text/javascript"},
      {"/launcher-icons/browser.svg", "image/svg+xml"},
      {"/lista.json", "application/json"},
      {"/launcher-themes/SKILL.md", "text/markdown"},
      {"/icone.PNG", "image/png"},
      {"/js", "application/octet-stream"},
      {"/pasta.js/arquivo", "application/octet-stream"},
      {"/arquivo.bin", "application/octet-stream"},
  };
  for (const auto& [chave, tipo] : casos) EXPECT_EQ(contexto::tipo_conteudo(chave), tipo) << chave;
}

TEST(Contexto, DigestosDosScriptsDaTabela) {
  // A multiset keeps duplicates, so two scripts with equal bytes must yield two digests.
  std::multiset<std::string> esperados;
  for (const auto chave : contexto::chaves()) {
    if (!chave.ends_with(".js")) continue;
    const auto bytes = contexto::ativo(chave);
    ASSERT_TRUE(bytes.has_value()) << chave;
    esperados.insert(digestos::digesto_csp(*bytes));
  }
  const auto obtidos = contexto::digestos("/index.html");
  EXPECT_EQ(std::multiset<std::string>(obtidos.begin(), obtidos.end()), esperados);
  EXPECT_TRUE(std::is_sorted(obtidos.begin(), obtidos.end()));
}

// The digest must be taken after CR LF and lone CR become LF: the fixture file
// holds both, and a CR LF turned into two LFs gives a different digest.
TEST(ContextoDigestos, NormalizaQuebrasAntesDoHash) {
  // CR LF counts as one break and any other CR as its own, so "\r\r\n" and "\n\r" both give two
  // LFs.
  const std::pair<std::string, std::string> quebras[] = {
      {"a\r\nb", "a\nb"}, {"a\rb", "a\nb"},       {"\r\r\n", "\n\n"}, {"\n\r", "\n\n"},
      {"x\r", "x\n"},     {"\r\n\r\n", "\n\n"}, {"", ""},           {"sem", "sem"},
  };
  for (const auto& [entrada, saida] : quebras)
    EXPECT_EQ(digestos::normalizar_quebras(entrada), saida) << entrada;

  // The fixture must hash like the second entry, which is its text with LF breaks only.
  const std::pair<std::string, std::string> hashes[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"a\nb\nc\n\n\nd\n", "'sha256-Z+SF5T/8ECnhSSujyTIBFNXpVxtc/pS2vYd/SiWhcdc='"},
      {teste::ler(fs::path(LUMERIDE_FIXTURES) / "digestos" / "quebras.js"),
       "'sha256-Z+SF5T/8ECnhSSujyTIBFNXpVxtc/pS2vYd/SiWhcdc='"},
  };
  for (const auto& [bytes, digesto] : hashes) EXPECT_EQ(digestos::digesto_csp(bytes), digesto);
}

TEST(Contexto, IndexServidoComAPoliticaNoInicioDoHead) {
  if (!contexto::ativo("/index.html")) GTEST_SKIP() << "dist/ has no index.html";
  const auto pagina = contexto::servir("/index.html");
  ASSERT_TRUE(pagina.has_value());

  const std::string abre = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  const auto head = pagina->find("<head>");
  ASSERT_NE(head, std::string::npos);
  // The policy must directly follow "<head>", whose length is the 6 added here, so that no script
  // comes before it.
  ASSERT_EQ(pagina->compare(head + 6, abre.size(), abre), 0) << pagina->substr(0, 300);
  const auto inicio = head + 6 + abre.size();
  const auto fim = pagina->find("\">", inicio);
  ASSERT_NE(fim, std::string::npos);

  // The digests follow the fixed sources in the order contexto::digestos returns them; the
  // directives below are in alphabetical order.
  std::string script_src = "'self' blob:";
  for (const auto d : contexto::digestos("/index.html")) script_src += " " + std::string(d);
  const std::vector<std::string> esperado = {
      "base-uri 'self'",
      "connect-src 'self'",
      "default-src 'self'",
      "font-src 'self' data:",
      "form-action 'none'",
      "frame-src 'none'",
      "img-src 'self' data: blob: hub: hub://localhost https: http:",
      "media-src 'self' data: blob:",
      "object-src 'none'",
      "script-src " + script_src,
      "style-src 'self' 'unsafe-inline'",
  };
  EXPECT_EQ(dividir(pagina->substr(inicio, fim - inicio), "; "), esperado);

  // Apart from the element the page is the stored one; other files are untouched.
  std::string sem_meta = *pagina;
  // Cuts from just after "<head>" through the closing quote and bracket, the 2 characters found at
  // fim.
  sem_meta.erase(head + 6, fim + 2 - (head + 6));
  EXPECT_TRUE(sem_meta == *contexto::ativo("/index.html"));
  for (const auto chave : contexto::chaves()) {
    if (chave.ends_with(".html")) continue;
    EXPECT_TRUE(contexto::servir(chave) == contexto::ativo(chave)) << chave;
  }
}

TEST(Contexto, PoliticaEntraComoPrimeiroFilhoDoHead) {
  // In the attribute & becomes &amp; and the double quote becomes &quot;, while single quotes stay
  // as they are.
  const std::string m = "<meta http-equiv=\"Content-Security-Policy\" content=\"a 'b'; c &amp;&quot;\">";
  // The place falls back from after <head> to after <html>, then after the doctype, then the very
  // start. A <head> inside a comment, a <header> and a ">" inside a quoted attribute must not
  // mislead the search.
  const std::pair<std::string, std::string> casos[] = {
      {"<!DOCTYPE html><html><head><title>t</title></head></html>",
       "<!DOCTYPE html><html><head>" + m + "<title>t</title></head></html>"},
      {"<!-- <head> --><HTML><HEAD data-x=\"a>b\"><script src=x.js></script>",
       "<!-- <head> --><HTML><HEAD data-x=\"a>b\">" + m + "<script src=x.js></script>"},
      {"<html><header></header><head>", "<html><header></header><head>" + m},
      {"<!doctype html>\n<html lang=pt><body>", "<!doctype html>\n<html lang=pt>" + m + "<body>"},
      {"<!DOCTYPE html><script src=x.js></script>", "<!DOCTYPE html>" + m + "<script src=x.js></script>"},
      {"<p>", m + "<p>"},
  };
  for (const auto& [html, esperado] : casos)
    EXPECT_EQ(contexto::inserir_politica(html, "a 'b'; c &\""), esperado) << html;
}

TEST(Contexto, PacoteEVersao) {
  const auto& p = contexto::pacote();
  EXPECT_EQ(p.nome, "Lumeride");
  EXPECT_EQ(p.versao_texto, "1.10.14");
  EXPECT_EQ(p.versao, (contexto::Versao{1, 10, 14}));
  EXPECT_EQ(p.autores, "");
  EXPECT_EQ(p.descricao, "Painel desktop do Lumeride");
  EXPECT_EQ(p.nome_pacote, "lumeride-desktop");
  EXPECT_EQ(contexto::configuracao().nome_produto, "Lumeride");
  EXPECT_EQ(contexto::configuracao().identificador, "org.halvex.lumeride");

  // A version is exactly three decimal numbers: leading zeros, pre-release or build suffixes and
  // numbers too large for the field are refused.
  for (const char* invalida : {"", "1.10", "1.10.14.0", "01.2.3", "1..3", "1.2.3-rc.1", "1.2.3+b5",
                               "v1.2.3", "1.2.x", "99999999999.0.0"})
    EXPECT_FALSE(contexto::analisar_versao(invalida).has_value()) << invalida;
  EXPECT_EQ(contexto::analisar_versao("0.0.0"), (contexto::Versao{0, 0, 0}));
}

TEST(Contexto, IconeDaJanela) {
  const auto png = contexto::icone_png();
  const std::string bytes(reinterpret_cast<const char*>(png.data()), png.size());
  EXPECT_TRUE(bytes == teste::ler(raiz / "icons" / "icon.png"));
  // The two checks below read up to byte 26 (12 + 14), and substr throws if it starts past the
  // end.
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // IHDR: 256 x 256, 8 bits per channel, colour type 6 (RGBA).
  EXPECT_EQ(bytes.substr(12, 14), std::string("IHDR\0\0\1\0\0\0\1\0\x08\x06", 14));
}
