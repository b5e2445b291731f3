// URL opening: an injectable handler over a spawned opener program.
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

#include "platform/url/url.h"

extern char** environ;

namespace quillon::platform {

namespace {

bool openWithXdg(const std::string& url) noexcept { return spawnURLOpener("xdg-open", url); }

std::atomic<URLOpenHandler> gHandler{&openWithXdg};

}  // namespace

bool spawnURLOpener(const char* program, const std::string& url) noexcept {
  // The URL is one argument of its own: nothing in it is read by a shell.
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openURL(const std::string& url) noexcept {
  if (url.empty()) return false;
  return gHandler.load(std::memory_order_acquire)(url);
}

URLOpenHandler setURLOpenHandler(URLOpenHandler handler) noexcept {
  return gHandler.exchange(handler != nullptr ? handler : &openWithXdg, std::memory_order_acq_rel);
}

}  // namespace quillon::platform
