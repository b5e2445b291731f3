// The demo host, run with its script as scripts/demo.sh runs it, from process start to
// its first shown frame and to a clean exit, against starting and reaping /bin/true in
// the same run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/time_reporter.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The program says this right after its first qmoSurfaceShow has returned.
constexpr const char* kFirstFrameLine = "demo: first frame shown";

// The loader thread reports the program's exit value; the process ends with 0.
constexpr const char* kCleanEndLine = "run ended with 42\n";

struct Launch {
  double firstFrameSeconds = -1;  // -1: the line never came
  double exitSeconds = -1;
  int exitCode = -1;  // -1: no normal exit
  std::string output;
};

const std::string& dataDir() {
  static const std::string dir = [] {
    char path[] = "/tmp/quillon-demo-bench-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    return std::string(path);
  }();
  return dir;
}

// Starts `argv` with its output on a pipe, reads it until the end, reaps it.
Launch launch(const std::vector<std::string>& args) {
  Launch result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return result;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    const size_t from = result.output.size() > 64 ? result.output.size() - 64 : 0;
    result.output.append(buf, size_t(n));
    if (result.firstFrameSeconds < 0 && result.output.find(kFirstFrameLine, from) != std::string::npos)
      result.firstFrameSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.exitSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

bool cleanEnd(const Launch& l) {
  return l.exitCode == 0 && l.output.find(kCleanEndLine) != std::string::npos;
}

void DemoFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    const Launch l = launch({QUILLON_DEMO_HOST, "--script", QUILLON_DEMO_SCRIPT});
    if (l.firstFrameSeconds < 0 || !cleanEnd(l)) {
      state.SkipWithError("the demo host showed no frame or did not end cleanly");
      break;
    }
    state.SetIterationTime(l.firstFrameSeconds);
  }
}

void DemoExit(benchmark::State& state) {
  for (auto _ : state) {
    const Launch l = launch({QUILLON_DEMO_HOST, "--script", QUILLON_DEMO_SCRIPT});
    if (!cleanEnd(l)) {
      state.SkipWithError("the demo host did not end cleanly");
      break;
    }
    state.SetIterationTime(l.exitSeconds);
  }
}

void TrueExit(benchmark::State& state) {
  for (auto _ : state) {
    const Launch l = launch({"/bin/true"});
    if (l.exitCode != 0) {
      state.SkipWithError("/bin/true failed");
      break;
    }
    state.SetIterationTime(l.exitSeconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The host's sandbox (Documents and the rest) lives in a folder of its own.
  setenv("QUILLON_DATA", dataDir().c_str(), 1);
  // A demo run lasts its 100 frames: a few runs are enough.
  benchmark::RegisterBenchmark("demo/first_frame", DemoFirstFrame)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("demo/exit", DemoExit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("true/exit", TrueExit)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
  quillon::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Run names carry their options ("demo/exit/iterations:5/manual_time").
  const auto timeOf = [&reporter](const std::string& prefix) {
    for (const auto& [name, t] : reporter.times())
      if (name.rfind(prefix + "/", 0) == 0) return t;
    return 0.0;
  };
  const double peer = timeOf("true/exit");
  std::printf("\n%-34s %12s %12s %10s\n", "from process start (demo / true)", "demo ms", "true ms", "ratio");
  for (const char* name : {"first_frame", "exit"}) {
    const double t = timeOf(std::string("demo/") + name);
    if (t > 0 && peer > 0) std::printf("%-34s %12.2f %12.3f %10.1f\n", name, t, peer, t / peer);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dataDir(), ignored);
  benchmark::Shutdown();
  return 0;
}
