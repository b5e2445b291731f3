// Every runtime entry of the export table (all but the Khronos GL and EGL names)
// is declared by the hosted program's SDK headers, and the headers declare no
// entry that the table lacks.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

bool isKhronos(const std::string& name) { return name.rfind("gl", 0) == 0 || name.rfind("egl", 0) == 0; }

std::set<std::string> runtimeEntries() {
  std::ifstream in(QUILLON_EXPORT_NAMES);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name) || name[0] == '#' || isKhronos(name)) continue;
    names.insert(name);
  }
  return names;
}

// The headers' text with comments removed.
std::string sdkHeaders() {
  std::string all;
  DIR* dir = opendir(QUILLON_SDK_HEADERS);
  if (dir == nullptr) return all;
  while (dirent* e = readdir(dir)) {
    const std::string file = e->d_name;
    if (file.size() < 3 || file.compare(file.size() - 2, 2, ".h") != 0) continue;
    std::ifstream in(std::string(QUILLON_SDK_HEADERS) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str() + "\n";
  }
  closedir(dir);
  return std::regex_replace(all, std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/)"), " ");
}

std::set<std::string> declaredEntries(const std::string& text) {
  // A declaration: the name right before its argument list; pointers to
  // functions, written (*name), do not match, nor does the type they return.
  const std::regex declaration(R"((?:^|[\s*])(qmo[A-Za-z0-9_]+)\s*\()");
  std::set<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
    const size_t next = text.find_first_not_of(" \t\n", size_t(it->position(0) + it->length(0)));
    if (next != std::string::npos && text[next] == '*') continue;  // the type of a (*member)
    names.insert((*it)[1].str());
  }
  // A static inline function is compiled into the program: a helper, not an entry.
  const std::regex helper(R"(static\s+inline\s[^;{}()]*\b(qmo[A-Za-z0-9_]+)\s*\()");
  for (std::sregex_iterator it(text.begin(), text.end(), helper), end; it != end; ++it) names.erase((*it)[1].str());
  return names;
}

TEST(SdkHeaders, DeclareExactlyTheRuntimeEntries) {
  const std::set<std::string> entries = runtimeEntries();
  const std::set<std::string> declared = declaredEntries(sdkHeaders());
  ASSERT_FALSE(entries.empty());
  for (const std::string& name : entries) EXPECT_EQ(declared.count(name), 1u) << name << " is not declared";
  for (const std::string& name : declared) {
    EXPECT_EQ(entries.count(name), 1u) << name << " is declared but not exported";
  }
}

TEST(SdkHeaders, TheCheckSeesDeclarationsOnly) {
  const std::string text =
      "/* qmoInComment(void) */\nint32_t qmoPlain(void);\nvoid* qmoPointer(int32_t a);\n"
      "typedef void (*qmoFnPointer)(void);\nqmoResult\nqmoNextLine (void);\n"
      "struct { qmoResult (*member)(void); qmoHandle ( * other)(int32_t a); } table;\n"
      "static inline uint32_t qmoHelper(const char* a) { return qmoPlain(); }\n";
  const std::set<std::string> declared = declaredEntries(
      std::regex_replace(text, std::regex(R"(/\*[^*]*\*+([^/*][^*]*\*+)*/)"), " "));
  EXPECT_EQ(declared, (std::set<std::string>{"qmoPlain", "qmoPointer", "qmoNextLine"}));
}

}  // namespace
