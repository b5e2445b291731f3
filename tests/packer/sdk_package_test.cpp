// Installs the SDK from this build tree, then configures and builds a project
// outside the tree against it, for the architecture of this build: a copy of
// tests/packer/outside, whose header the test edits to see the program rebuilt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string run(const std::string& cmd, int* status) {
  const quillon::test::CommandResult r = quillon::test::runCommand(cmd + " 2>&1");
  *status = r.status;
  return r.output;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

struct Section {
  unsigned long long address = 0, size = 0;
  std::string flags;
};

// Section headers of an ELF file, as readelf prints them.
std::map<std::string, Section> sections(const std::string& file) {
  int status = 0;
  std::istringstream in(run("readelf -SW " + q(file), &status));
  std::map<std::string, Section> result;
  for (std::string line; std::getline(in, line);) {
    const auto close = line.find(']');
    if (line.find('[') == std::string::npos || close == std::string::npos || line.find("[Nr]") != std::string::npos) {
      continue;
    }
    std::istringstream f(line.substr(close + 1));
    std::string name, type, addr, off, size, es, flags;
    if (!(f >> name >> type >> addr >> off >> size >> es >> flags)) continue;
    if (!isalpha(static_cast<unsigned char>(flags[0]))) flags.clear();
    result[name] = {std::stoull(addr, nullptr, 16), std::stoull(size, nullptr, 16), flags};
  }
  return result;
}

TEST(SdkPackage, OutsideProjectBuildsAHostExecutable) {
  const std::string work = QUILLON_SDK_TEST_DIR;
  const std::string prefix = work + "/prefix", src = work + "/outside-src", build = work + "/outside";
  int status = 0;
  std::string out = run("rm -rf " + q(prefix) + " " + q(build) + " " + q(src), &status);
  out = run("cmake --install " + q(QUILLON_BUILD_DIR) + " --prefix " + q(prefix), &status);
  ASSERT_EQ(status, 0) << out;
  std::filesystem::copy(QUILLON_OUTSIDE_SRC, src, std::filesystem::copy_options::recursive);

  // A signing key made now; it never leaves the build tree.
  const std::string key = work + "/key.pem";
  out = run("mkdir -p " + q(work) + " && openssl genrsa -out " + q(key) + " 1024", &status);
  ASSERT_EQ(status, 0) << out;

  std::string configure = "cmake -G Ninja -S " + q(src) + " -B " + q(build) + " -DCMAKE_PREFIX_PATH=" + q(prefix) +
                          " -DHELLO_SIGN_KEY=" + q(key) + " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON";
  if (std::string(QUILLON_SDK_ARCH) == "aarch64") {
    configure += " -DCMAKE_TOOLCHAIN_FILE=" + q(prefix + "/lib/cmake/QuillonSDK/aarch64-linux-gnu.cmake");
  } else {
    // The runtime of this build carries its compiler's sanitizer runtime.
    configure += " -DCMAKE_C_COMPILER=" + q(QUILLON_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
                 q(QUILLON_CXX_COMPILER) + " -DCMAKE_EXE_LINKER_FLAGS=" + q(QUILLON_LINK_FLAGS);
  }
  out = run(configure, &status);
  ASSERT_EQ(status, 0) << out;
  out = run("cmake --build " + q(build), &status);
  ASSERT_EQ(status, 0) << out;
  // Neither the compiler nor the assembler has anything to say about the program.
  EXPECT_EQ(out.find("arning"), std::string::npos) << out;

  const std::string exe = build + "/hello";
  const auto s = sections(exe);
  for (const char* name : {"__symbolstub0", "__symbolstub1", "qmo_data", "qmo_meta"}) {
    ASSERT_TRUE(s.count(name)) << name;
  }
  // The data lies right behind the code, as the image was linked.
  EXPECT_EQ(s.at("__symbolstub1").address + s.at("__symbolstub1").size, s.at("qmo_data").address);
  EXPECT_EQ(s.at("__symbolstub1").address % 4096, 0u);
  EXPECT_EQ(s.count("qmo_key"), 0u);  // unsigned: the loader key stays inactive

  // Signed: the key's public half (128-byte modulus, 3-byte exponent, marker) is the
  // host's loader key.
  const auto signedSections = sections(build + "/hello_signed");
  ASSERT_TRUE(signedSections.count("qmo_key"));
  EXPECT_EQ(signedSections.at("qmo_key").size, 132u);

  out = run("file " + q(exe), &status);
  EXPECT_NE(out.find(std::string(QUILLON_SDK_ARCH) == "aarch64" ? "ARM aarch64" : "x86-64"), std::string::npos) << out;
  const std::string emulator = std::string(QUILLON_SDK_ARCH) == "aarch64" ? "qemu-aarch64 " : "";
  const std::string host = "QUILLON_DATA=" + q(work + "/data") + " " + emulator;
  out = run(host + q(exe), &status);
  EXPECT_EQ(status, 0) << out;
  // The definition set on the target and the header of its include folder.
  EXPECT_NE(out.find("hello: outside level 1"), std::string::npos) << out;
  out = run(host + q(build + "/hello_signed"), &status);
  EXPECT_NE(out.find("hello: signed level 1"), std::string::npos) << out;
  // Built without a configuration, it carries an empty one: no configuration file is
  // looked for beside the executable, and no alert says one is missing.
  EXPECT_EQ(out.find("could not find qmo.cnx"), std::string::npos) << out;
  // What it packed holds a comment and no setting.
  std::ifstream packed(build + "/hello_signed.qmo/default.cnx");
  int packedLines = 0;
  for (std::string line; std::getline(packed, line); ++packedLines) EXPECT_EQ(line.rfind('#', 0), 0u) << line;
  EXPECT_EQ(packedLines, 1);

  // The program's source has its compile command.
  std::ifstream commands(build + "/compile_commands.json");
  const std::string json((std::istreambuf_iterator<char>(commands)), std::istreambuf_iterator<char>());
  EXPECT_NE(json.find(src + "/hello.c"), std::string::npos) << json;

  // A header edit rebuilds both programs, and only a header edit: a second build
  // without one has nothing to do.
  out = run("cmake --build " + q(build), &status);
  EXPECT_NE(out.find("no work to do"), std::string::npos) << out;
  std::ofstream(src + "/include/hello_level.h") << "#define HELLO_LEVEL 2\n";
  out = run("cmake --build " + q(build), &status);
  ASSERT_EQ(status, 0) << out;
  out = run(host + q(exe), &status);
  EXPECT_NE(out.find("hello: outside level 2"), std::string::npos) << out;
  out = run(host + q(build + "/hello_signed"), &status);
  EXPECT_NE(out.find("hello: signed level 2"), std::string::npos) << out;
}

// A project that enables C alone is told what to write.
TEST(SdkPackage, COnlyProjectIsToldToEnableCxx) {
  const std::string work = std::string(QUILLON_SDK_TEST_DIR) + "/c-only";
  const std::string prefix = std::string(QUILLON_SDK_TEST_DIR) + "/c-only-prefix";
  int status = 0;
  std::string out = run("rm -rf " + q(work) + " " + q(prefix) + " && mkdir -p " + q(work) + " && cmake --install " +
                            q(QUILLON_BUILD_DIR) + " --prefix " + q(prefix),
                        &status);
  ASSERT_EQ(status, 0) << out;
  std::ofstream(work + "/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\nproject(COnly C)\n"
                                             "find_package(QuillonSDK 8.4 REQUIRED)\n"
                                             "quillon_add_app(conly SOURCES main.c)\n";
  std::ofstream(work + "/main.c") << "int main(void) { return 0; }\n";
  std::string configure = "cmake -G Ninja -S " + q(work) + " -B " + q(work + "/build") + " -DCMAKE_PREFIX_PATH=" + q(prefix);
  if (std::string(QUILLON_SDK_ARCH) == "aarch64") {
    configure += " -DCMAKE_TOOLCHAIN_FILE=" + q(prefix + "/lib/cmake/QuillonSDK/aarch64-linux-gnu.cmake");
  }
  out = run(configure, &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("project(<name> C CXX)"), std::string::npos) << out;
}

}  // namespace
