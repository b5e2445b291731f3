// The sandbox folders: home, Documents, Caches and tmp, chosen at launch.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform {
namespace {

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then, once no slash is
    // left, the whole "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also comes back when a plain file has the name, which is why the last path is checked
    // with stat below.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolveExecutablePath() noexcept {
  try {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so one byte of the buffer is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    if (buffer[0] == '/') return std::string(buffer, size_t(n));
    char absolute[PATH_MAX];
    // realpath resolves a relative answer against the working directory of this moment, so it has
    // to run before that changes.
    return ::realpath(buffer, absolute) != nullptr ? std::string(absolute) : std::string();
  } catch (...) {
    return {};
  }
}

std::string currentDirectory() noexcept {
  try {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
  } catch (...) {
    return {};
  }
}

// The working directory the process was started in, read before anything changes it.
const std::string& startDirectory() noexcept {
  // The first call fixes the value for the life of the process.
  static const std::string dir = currentDirectory();
  return dir;
}

// Resolved while the process starts, with the working directory it was started in.
[[maybe_unused]] const bool gExecutableResolved = !executablePath().empty();
// Nothing needs the two flags themselves: initialising them makes the calls that fill the cached
// paths during start-up.
[[maybe_unused]] const bool gStartDirectoryRead = !startDirectory().empty();

}  // namespace

const std::string& executablePath() noexcept {
  // A local static works even when another file's initialiser asks for the path before this file's
  // own have run.
  static const std::string path = resolveExecutablePath();
  return path;
}

std::string environmentPath(const char* name, const char* otherwise) {
  const char* set = std::getenv(name);
  // A variable set to nothing counts as unset.
  const std::string value = set != nullptr && set[0] != '\0' ? set : otherwise;
  // With the start directory unknown, a relative path is returned as it stands.
  if (value.empty() || value[0] == '/' || startDirectory().empty()) return value;
  return value == "." ? startDirectory() : startDirectory() + "/" + value;
}

Sandbox& Sandbox::current() noexcept {
  static Sandbox sandbox;
  return sandbox;
}

bool Sandbox::chooseAtLaunch() noexcept {
  try {
    const std::string exe = executablePath();
    const size_t slash = exe.rfind('/');
    if (exe.empty() || slash == std::string::npos) {
      logWrite("sandbox: the executable's path is unknown");
      return false;
    }
    const std::string data = environmentPath("QUILLON_DATA");
    // For "/opt/game/app" without the variable, the bundle is "/opt/game" and the data folder
    // "/opt/game/app.data".
    const std::string home = !data.empty() ? data : exe + ".data";
    // An executable directly under the root would leave an empty folder name, so "/" is passed
    // instead.
    return choose(slash == 0 ? "/" : exe.substr(0, slash), home);
  } catch (...) {
    return false;
  }
}

bool Sandbox::choose(const std::string& bundlePath, const std::string& dataPath) noexcept {
  try {
    // Trailing slashes go, so that adding "/tmp" makes no double slash; a lone "/" stays.
    std::string home = dataPath;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bundle_ = bundlePath;
      home_ = home;
    }
    // Called after the lock is released: Bundle locks its own mutex first and then this one, and
    // taking them here in the opposite order could deadlock.
    Bundle::mainBundle().reload();
    bool ok = true;
    for (const char* sub : {"/Documents", "/Library/Caches", "/tmp"}) {
      if (!makeFolders(home + sub)) {
        logWrite(("sandbox: cannot make " + logEscaped(home + sub)).c_str());
        // The loop goes on, so every folder that fails is logged. The paths stay chosen even when
        // the answer is false.
        ok = false;
      }
    }
    return ok;
  } catch (...) {
    return false;
  }
}

std::string Sandbox::bundlePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bundle_;
}
std::string Sandbox::homePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return home_;
}
// homePath() does the locking; taking mutex_ here as well would lock it twice on one thread.
std::string Sandbox::documentsPath() const { return homePath() + "/Documents"; }
std::string Sandbox::cachesPath() const { return homePath() + "/Library/Caches"; }
std::string Sandbox::temporaryDirectory() const { return homePath() + "/tmp/"; }

}  // namespace quillon::platform
