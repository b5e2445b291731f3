// The runtime's call sites pass the formatting engine no single "l" for a 64-bit value
// and the scanner no "%s" or "%[" without a width (format_callsite_check.h).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/format/format_callsite_check.h"

namespace {

using quillon::test::CallSiteReport;

// QUILLON_SOURCE_DIR is not defined in this file, so the build has to supply it; both tests that
// read the tree start from it.
const std::filesystem::path kSource = QUILLON_SOURCE_DIR;

std::string describe(const CallSiteReport& report) {
  std::string s;
  for (const auto& f : report.findings) {
    s += f.file + ":" + std::to_string(f.line) + ": " + f.function + ": " + f.message + "\n";
  }
  return s;
}

TEST(CallSites, TheRuntimeTreeIsClean) {
  std::vector<std::filesystem::path> roots;
  for (const char* dir : {"core", "services", "display", "input", "media", "extensions"}) roots.push_back(kSource / dir);
  const CallSiteReport report = quillon::test::checkCallSites(roots);
  EXPECT_TRUE(report.findings.empty()) << describe(report);
  // The check saw the tree: the memory module's messages go through NyDebugErrorShow.
  EXPECT_GE(report.callsChecked, 1);
}

TEST(CallSites, EveryPlantedBadCallIsReportedAndNothingElse) {
  const std::filesystem::path planted = kSource / "tests/format/data/planted_calls.cpp";
  std::ifstream in(planted);
  ASSERT_TRUE(in.good()) << planted;
  std::set<int> expected;
  std::string line;
  // Counting starts at 1 to match CallSiteFinding::line, so a BAD marker must stand on the very
  // line its finding reports.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("// BAD") != std::string::npos) expected.insert(n);
  }
  // If the planted file lost its markers, two empty sets would compare equal, so a minimum is
  // required first.
  ASSERT_GE(expected.size(), 10u);

  // The whole folder is checked but findings are compared by line number alone, so a finding in a
  // neighbouring file would upset the result.
  const CallSiteReport report = quillon::test::checkCallSites({planted.parent_path()});
  std::set<int> reported;
  for (const auto& f : report.findings) reported.insert(f.line);
  EXPECT_EQ(reported, expected) << describe(report);
  // The set folds two findings on one line into one; comparing the sizes catches a line reported
  // twice.
  EXPECT_EQ(report.findings.size(), expected.size()) << describe(report);
  // At least ten good calls must also have been examined, so silence about them means acceptance
  // and not a skipped call.
  EXPECT_GE(report.callsChecked, int(expected.size()) + 10);
}

TEST(CallSites, OneBadCallInACleanFileFails) {
  CallSiteReport report;
  quillon::test::checkCallSitesInText("clean.cpp", "void f() { NySprintf(b, \"%d %s\", 1, \"x\"); }\n", report);
  EXPECT_TRUE(report.findings.empty());
  quillon::test::checkCallSitesInText("bad.cpp", "void f() {\n  NySprintf(b, \"%lu\", size);\n}\n", report);
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].file, "bad.cpp");
  EXPECT_EQ(report.findings[0].line, 2);
  EXPECT_EQ(report.findings[0].function, "NySprintf");
}

}  // namespace
