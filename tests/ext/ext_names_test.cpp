// Every extension name a header gives comes with the hash of that name, as qmoExtGetHash
// takes it. The headers are read as text, so that a name added anywhere is walked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "quillon/ext.h"

namespace {

namespace fs = std::filesystem;

// The header's hash against values worked out apart from it (djb2 over the unsigned
// bytes, A-Z folded to a-z first): other bytes, those of 128 and above too, are kept.
TEST(ExtNames, TheHeadersHashIsDjb2WithAsciiUpperCaseFolded) {
  const struct {
    const char* name;
    uint32_t hash;
  } cases[] = {{"", 5381u},
               {"qmoemail", 2510018586u},
               {"qmoEMail", 2510018586u},
               {"QMOEMAIL", 2510018586u},
               {"\xC9x", 5866662u},
               {"@[`{", 2088875963u}};
  for (const auto& c : cases) EXPECT_EQ(qmoExtNameHash(c.name), c.hash) << c.name;
}

TEST(ExtNames, EveryNameAHeaderGivesComesWithItsHash) {
  const std::regex name(R"(#define\s+(\w*_EXT_(?:\w+_)?)NAME\s+"([^"]*)\")");
  const std::regex hash(R"(#define\s+(\w*_EXT_(?:\w+_)?)HASH\s+(0x[0-9A-Fa-f]+)u)");
  std::map<std::string, std::string> names;  // prefix -> name
  std::map<std::string, uint32_t> hashes;    // prefix -> hash
  for (const auto& entry : fs::directory_iterator(fs::path(QUILLON_SOURCE_DIR) / "include" / "quillon")) {
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
      names[(*it)[1].str()] = (*it)[2].str();
    for (std::sregex_iterator it(text.begin(), text.end(), hash), end; it != end; ++it)
      hashes[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str(), nullptr, 16));
  }
  ASSERT_GE(names.size(), 40u) << "the headers' names were not found";
  for (const auto& [prefix, extension] : names) {
    SCOPED_TRACE(prefix + "NAME \"" + extension + "\"");
    const auto h = hashes.find(prefix);
    ASSERT_NE(h, hashes.end()) << "a name without its hash";
    EXPECT_EQ(h->second, qmoExtNameHash(extension.c_str()));
  }
  EXPECT_EQ(hashes.size(), names.size()) << "a hash without its name";
}

}  // namespace

namespace {

// The hosted errors program walks ext.h's rule that an extension's last error is one for
// all threads over every table with a GetError entry: every such table the headers give
// is one it fetches.
TEST(ExtNames, TheErrorWalkFetchesEveryTableWithAGetErrorEntry) {
  // The tables are found by plain search: a regular expression over a whole struct body
  // recurses once per character in the library's matcher.
  const std::regex getError(R"(\(\s*\*\s*[gG]etError\s*\))");
  std::ifstream program(fs::path(QUILLON_SOURCE_DIR) / "tests" / "hosted" / "programs" / "errors.c");
  std::stringstream walked;
  walked << program.rdbuf();
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(QUILLON_SOURCE_DIR) / "include" / "quillon")) {
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::string head = "typedef struct ";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      const size_t nameStart = at + head.size();
      const size_t nameEnd = text.find(' ', nameStart);
      if (nameEnd == std::string::npos || text.compare(nameEnd, 2, " {") != 0) continue;
      const std::string name = text.substr(nameStart, nameEnd - nameStart);
      const size_t close = text.find("} " + name + ";", nameEnd);
      if (close == std::string::npos) continue;
      const std::string body = text.substr(nameEnd + 2, close - nameEnd - 2);
      if (body.find('}') != std::string::npos || !std::regex_search(body, getError)) continue;
      ++tables;
      EXPECT_NE(walked.str().find("static " + name + " "), std::string::npos)
          << name << " of " << entry.path().filename().string() << " is not walked";
    }
  }
  EXPECT_GE(tables, 15) << "the tables with a GetError entry were not found";
}

}  // namespace
