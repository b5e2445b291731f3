// The host executable's options and environment, as --help tells them.
#include "app/shell/shell_options.h"

#include <cstring>

#include "platform/log/log.h"
#include "platform/script/script.h"

namespace quillon::shell {
namespace {

// Decides from the command line whether the run goes on, before the application is set up.
// Arguments are taken from left to right, and the first help request or error settles the exit
// status; a script file is checked and kept on the way. This text is itself a printf format with
// one %s for the program name, so a literal percent sign added to it must be doubled.
constexpr const char* kUsage =
    "Usage: %s [--script FILE] [--help]\n"
    "Runs the hosted program packed into this executable.\n"
    "\n"
    "Options:\n"
    "  --script FILE  feed the scripted input of FILE (touches, orientation, life-cycle\n"
    "                 events, waits) to the application once it has launched; all of\n"
    "                 it is checked first, and a bad line ends the run with status 2\n"
    "  -h, --help     print this text and exit\n"
    "\n"
    "Environment (a relative path starts at the working directory the run was started in):\n"
    "  QUILLON_DATA       the sandbox's data folder: Documents/ (\"ram://\"),\n"
    "                     Library/Caches/ (\"cache://\") and tmp/ (\"tmp://\") live there\n"
    "                     (default: <executable>.data/ beside the executable)\n"
    "  QUILLON_PHOTO_LIBRARY  the folder whose pictures and movies the image picker\n"
    "                     offers, in name order (default: Media/Library in the data\n"
    "                     folder)\n"
    "  QUILLON_FRAMES     composited frames to write as PNG pictures, by number from 1,\n"
    "                     comma-separated (e.g. 1,50,100)\n"
    "  QUILLON_FRAME_DIR  where those pictures go, as frame-<n>.png (default: the working\n"
    "                     directory)\n"
    "  QUILLON_AUDIO_WAV  a WAV file that records the sound of the run (16-bit PCM, the\n"
    "                     rate and channels of the output that sounds first: the\n"
    "                     mixer's, or the audio player's for the file it plays); it\n"
    "                     starts with the run, silent until the first sound: a\n"
    "                     picture's time, logged as it is written (\"at <ms> ms\"), is\n"
    "                     its place in the file; made when the first sound starts,\n"
    "                     with its folder when missing\n";

// Points into argv[0] or at a literal, so the result is not to be freed. "/opt/bin/demo" gives
// "demo"; a missing name gives "host".
const char* programName(char** argv) noexcept {
  const char* name = argv != nullptr && argv[0] != nullptr ? argv[0] : "host";
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

}  // namespace

// Returns -1 to go on, otherwise the status main returns at once: 0 after help, 2 after an error.
// Order counts: with "--script bad --help" the bad script ends the run before help is reached.
int checkOptions(int argc, char** argv, std::FILE* out, std::FILE* err) noexcept {
  const char* name = programName(argv);
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty string, which strcmp can take, and ends up as an unknown
    // option.
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fprintf(out, kUsage, name);
      return 0;
    }
    if (std::strcmp(arg, "--script") == 0) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        std::fprintf(err, "%s: --script needs a file (see --help)\n", name);
        return 2;
      }
      // Read and checked whole now, and kept for the launch: a script with a bad line
      // ends the run before anything starts, as one that cannot be read does.
      const char* path = argv[++i];
      platform::ScriptError error;
      if (!platform::keepLaunchScript(path, &error)) {
        // Building the message may throw, which would end the process in this noexcept function;
        // the fallback uses fixed text and keeps status 2.
        try {
          std::fprintf(err, "%s: script file %s\n", name, platform::describeScriptError(path, error).c_str());
        } catch (...) {
          std::fprintf(err, "%s: the script file cannot be used\n", name);
        }
        return 2;
      }
      continue;
    }
    try {
      std::fprintf(err, "%s: unknown option %s (see --help)\n", name, platform::logQuoted(arg).c_str());
    } catch (...) {
      std::fprintf(err, "%s: an unknown option (see --help)\n", name);
    }
    return 2;
  }
  return -1;
}

}  // namespace quillon::shell
