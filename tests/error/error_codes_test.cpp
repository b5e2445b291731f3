// Every error code the SDK's headers name, against the ranges the errors page gives: the
// common codes (qmoErrorCode), and a module's or extension's own codes from 1000 on, with
// the few exceptions the page names. The headers are read as text, so that a code added
// anywhere is walked without this file knowing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quillon/types.h"

namespace {

namespace fs = std::filesystem;

const fs::path kHeaders = fs::path(QUILLON_SOURCE_DIR) / "include" / "quillon";
const fs::path kErrorsPage = fs::path(QUILLON_SOURCE_DIR) / "docs" / "programs" / "errors.md";

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Code {
  std::string header;
  std::string name;
  long value;
};

// Every NAME_ERR_... = n (in an enumeration) and QMO_NUMBER(NAME_ERR_..., n) of every header.
std::vector<Code> everyCode() {
  const std::regex definition(R"(\b([A-Z0-9_]*_ERR_[A-Z0-9_]+)\s*(?:=|,)\s*(-?[0-9]+)\s*[,)}/\n])");
  std::vector<Code> codes;
  for (const auto& entry : fs::directory_iterator(kHeaders)) {
    const std::string text = readAll(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it)
      codes.push_back({entry.path().filename().string(), (*it)[1].str(), std::stol((*it)[2].str())});
  }
  return codes;
}

bool isExtensionHeader(const std::string& header) {
  return readAll(kHeaders / header).find("_EXT_NAME ") != std::string::npos;
}

// The codes above the common ones and below 1000, which the page names: the file
// module's own three,
const std::map<std::string, long> kOwnCodesBelowTheBase = {
    {"QMO_FILE_ERR_NO_DRIVE", 10}, {"QMO_FILE_ERR_PATH", 11}, {"QMO_FILE_ERR_WRITE", 12},
    // and the extensions' "busy" and "no match".
    {"QMO_SOUNDRECORD_ERR_BUSY", 14}, {"QMO_GC_ERR_NO_MATCH", 14}};

TEST(ErrorCodes, EveryCodeIsCommonOrFromTheBaseUpOrAnExceptionThePageNames) {
  static_assert(QMO_ERR_MODULE_BASE == 1000);
  const std::vector<Code> codes = everyCode();
  ASSERT_GE(codes.size(), 80u) << "the headers' codes were not found";
  const std::string page = readAll(kErrorsPage);
  std::set<std::string> exceptionsSeen;
  for (const Code& c : codes) {
    SCOPED_TRACE(c.header + ": " + c.name + " = " + std::to_string(c.value));
    if (c.value >= QMO_ERR_MODULE_BASE) continue;
    if (c.value >= QMO_ERR_NONE && c.value <= QMO_ERR_HOST) {
      // A common code under a module's own name: the page names it (an extension's
      // header says it of its own).
      const bool commonName = c.name.rfind("QMO_ERR_", 0) == 0;
      if (!commonName && !isExtensionHeader(c.header)) {
        EXPECT_NE(page.find(c.name), std::string::npos) << "a module's name for a common code, not on the page";
      }
      continue;
    }
    const auto own = kOwnCodesBelowTheBase.find(c.name);
    ASSERT_NE(own, kOwnCodesBelowTheBase.end()) << "below the base and not a common code";
    EXPECT_EQ(own->second, c.value);
    EXPECT_NE(page.find(c.name), std::string::npos) << "an exception the page does not name";
    exceptionsSeen.insert(c.name);
  }
  EXPECT_EQ(exceptionsSeen.size(), kOwnCodesBelowTheBase.size()) << "an exception no header holds any more";
}

// The page's table names every header of a module (not an extension) that has codes of its own.
TEST(ErrorCodes, ThePageListsEveryModuleWithCodesOfItsOwn) {
  const std::string page = readAll(kErrorsPage);
  std::set<std::string> headers;
  for (const Code& c : everyCode())
    if (c.value > QMO_ERR_HOST) headers.insert(c.header);
  ASSERT_FALSE(headers.empty());
  for (const std::string& header : headers) {
    SCOPED_TRACE(header);
    if (isExtensionHeader(header)) continue;  // the extensions name theirs in their own headers
    EXPECT_NE(page.find("quillon/" + header), std::string::npos) << "a module with codes of its own, not on the page";
  }
}

}  // namespace
