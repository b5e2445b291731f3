// The scripted movie backend: a movie of a length the test chose, without pictures.
#include "platform/movie/movie.h"

namespace quillon::platform {

namespace {

class ScriptedMovie : public MovieSource {
 public:
  explicit ScriptedMovie(uint64_t durationMs) : durationMs_(durationMs) {}
  uint64_t durationMs() const noexcept override { return durationMs_; }
  uint64_t frameIntervalMs() const noexcept override { return 0; }
  bool render(uint64_t, uint32_t, uint32_t, uint32_t*) noexcept override { return false; }

 private:
  uint64_t durationMs_;
};

}  // namespace

std::unique_ptr<MovieSource> movieOpenScripted(uint64_t durationMs) noexcept {
  return std::make_unique<ScriptedMovie>(durationMs);
}

}  // namespace quillon::platform
