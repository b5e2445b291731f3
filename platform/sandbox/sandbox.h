// The application sandbox of the platform stand-in. The bundle is the folder that
// holds the executable, with its Info.plist and localized strings as key-value files;
// Documents/, Library/Caches/ and tmp/ live under $QUILLON_DATA, or under
// "<executable name>.data/" beside the executable when it is unset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

// The running executable's absolute path, resolved as the process starts, before
// anything changes the working directory: under an emulator the system's answer for
// the running executable may be relative to it. Empty when it cannot be had.
const std::string& executablePath() noexcept;

// The path the environment variable `name` holds, else `otherwise`, as the user meant
// it: a relative one starts at the working directory the process was started in,
// whatever the working directory is now. Empty when both are.
std::string environmentPath(const char* name, const char* otherwise = "");

class Sandbox {
 public:
  static Sandbox& current() noexcept;

  // Chooses the paths from the running executable and the environment and makes the
  // folders; false (logged) when one cannot be made. UIApplicationMain calls it.
  bool chooseAtLaunch() noexcept;
  // Tests: a bundle folder and a data folder of their own.
  bool choose(const std::string& bundlePath, const std::string& dataPath) noexcept;

  std::string bundlePath() const;
  std::string homePath() const;           // the data folder
  std::string documentsPath() const;      // <home>/Documents
  std::string cachesPath() const;         // <home>/Library/Caches
  std::string temporaryDirectory() const; // <home>/tmp/ (with the trailing slash)

 private:
  mutable std::mutex mutex_;
  std::string bundle_;
  std::string home_;
};

// A key-value file: one "key = value" a line; blank lines and lines starting with '#'
// are skipped; a value in double quotes keeps its blanks (\" and \\ escape); a list is
// written "[a, b, "c d"]" and kept as its items joined by line feeds.
// Returns false with the number of the first malformed line (from 1); the good lines are kept.
bool parseKeyValueText(const std::string& text, std::map<std::string, std::string>& out, int* badLine);

// How writeFileAtomically makes the file.
struct AtomicWriteOptions {
  unsigned mode = 0644;  // the new file's permission bits (before the umask)
  // The temporary beside the path; empty: "<path>.tmp<process>.<thread>", so writers
  // never share one. A caller that keeps its writers apart may name a fixed one.
  std::string temporary;
};
// Writes the whole file through a temporary beside it that reaches the disk and is then
// renamed over the path (the folder is synced too), so a reader finds the old contents
// or the new, never a part. False when it fails; the temporary is removed then.
bool writeFileAtomically(const std::string& path, const std::string& bytes,
                         const AtomicWriteOptions& options = {}) noexcept;
// How readRegularFile ended.
enum class FileRead : int32_t {
  kRead,
  kFailed,      // it cannot be opened or read: errno says why
  kNotRegular,  // a folder, pipe, socket or device: nothing is read from it
  kTooLarge,    // longer than `most` bytes: `bytes` holds the first `most`
};
// A regular file's bytes, at most `most` of them. A pipe is opened without waiting for
// a writer, so that neither a pipe nor a device can hold the reader up.
FileRead readRegularFile(const std::string& path, std::string& bytes, size_t most = SIZE_MAX) noexcept;
// The whole regular file, or its first `most` bytes when it is longer; false when it
// cannot be read or is no regular file (a folder, pipe or device).
bool readWholeFile(const std::string& path, std::string& bytes, size_t most = SIZE_MAX) noexcept;

class Bundle {
 public:
  static Bundle& mainBundle() noexcept;

  std::string bundlePath() const { return Sandbox::current().bundlePath(); }
  // Reads Info.plist and the string tables again from the sandbox's bundle folder.
  void reload() noexcept;

  std::optional<std::string> infoValue(const std::string& key) const;
  bool infoBool(const std::string& key, bool defaultValue) const;  // YES/true/1 and NO/false/0
  std::vector<std::string> infoArray(const std::string& key) const;

  // The table "<table>.strings" (default "Localizable") of the bundle; a key it lacks
  // gives `value`, or the key itself when `value` is empty.
  std::string localizedStringForKeyValueTable(const std::string& key, const std::string& value,
                                              const std::string& table = "") const;
  // "<bundle>/<name>.<type>" when that file exists, else empty.
  std::string pathForResourceOfType(const std::string& name, const std::string& type) const;

 private:
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::map<std::string, std::string> info_;
  mutable std::map<std::string, std::map<std::string, std::string>> tables_;
  void loadLocked() const;
};

}  // namespace quillon::platform
