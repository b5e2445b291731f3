// Runs a sample's host headless with its input script in a fresh work folder: its data
// under <work>/data, the chosen composited frames as PNG files under <work>/frames.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace quillon::test {

// `frames` is the QUILLON_FRAMES list; `emulator` runs a cross-built host (empty: none).
inline CommandResult runSample(const std::string& host, const std::string& script, const std::string& work,
                               const std::string& frames, const std::string& emulator = "") {
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work + "/frames");
  const auto q = [](const std::string& s) { return "'" + s + "'"; };
  return runCommand("cd " + q(work) + " && QUILLON_DATA=" + q(work + "/data") + " QUILLON_FRAMES=" + frames +
                    " QUILLON_FRAME_DIR=" + q(work + "/frames") + " timeout 300 " +
                    (emulator.empty() ? std::string() : emulator + " ") + q(host) + " --script " + q(script) +
                    " 2>&1");
}

}  // namespace quillon::test
