// Host executables with packed programs, run as child processes: their output (the
// system log goes to standard error) and how the process ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <optional>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "tests/demo/png_picture.h"
#include "tests/video/movie_encode.h"
#include "tests/support/test_support.h"

namespace {

struct Outcome {
  int status = -1;  // the exit status; -1 when the process did not exit by itself
  std::string output;
  std::filesystem::path data;  // the run's data folder
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a host by its full path, or, as a person types it, by a path relative to the
// working directory: from the folder above the hosts' own.
// `prepare`, when given, fills the fresh data folder before the run.
Outcome runHost(const std::string& name, const std::vector<std::string>& args, bool relative = false,
                const std::string& env = "", int limitSeconds = 240,
                const std::function<void(const std::filesystem::path&)>& prepare = {}) {
  // Runs of one host under other settings each have a folder of their own.
  const std::string data = std::string(::testing::TempDir()) + "quillon_hosted_" + name.substr(name.rfind('/') + 1) +
                           (env.empty() ? std::string() : "_" + std::to_string(std::hash<std::string>{}(env)));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  if (prepare) prepare(data);
  const std::filesystem::path dir(QUILLON_HOSTED_DIR);
  const std::string host = relative ? "./" + (dir.filename() / name).string() : (dir / name).string();
  // The bound only keeps a broken run from hanging the suite.
  std::string cmd = (relative ? "cd " + quoted(dir.parent_path().string()) + " && " : std::string()) +
                    env + "QUILLON_DATA=" + quoted(data) + " timeout -k 10 " + std::to_string(limitSeconds) + " " + QUILLON_HOSTED_EMULATOR + " " +
                    quoted(host);
  for (const std::string& a : args) cmd += " " + quoted(a);
  const quillon::test::CommandResult r = quillon::test::runCommand(cmd + " 2>&1");
  Outcome o;
  o.status = r.status;
  o.output = r.output;
  o.data = data;
  return o;
}

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the texts appear in the output in this order.
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = output.find(t, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing, or out of order: \"" << t << "\"";
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

// Runs a host whose sound output goes to a WAV file of its own, made afresh: the run ends
// with 0 and says the texts in order, and its file, read into *wav, has that rate and
// those channels.
void runHostIntoWav(const std::string& name, const std::vector<std::string>& texts, uint32_t rate, uint32_t channels,
                    quillon::platform::WavData* wav) {
  const std::string path = std::string(::testing::TempDir()) + "quillon_" + name + ".wav";
  std::filesystem::remove(path);
  const Outcome o = runHost(name, {}, false, "QUILLON_AUDIO_WAV=" + quoted(path) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, texts)) << o.output;
  ASSERT_TRUE(quillon::platform::wavRead(path, wav));
  ASSERT_EQ(wav->sampleRate, rate);
  ASSERT_EQ(wav->channels, channels);
}

struct Case {
  const char* host;
  std::vector<std::string> args;
  std::vector<std::string> expected;  // in this order
  bool viaMain;                       // the process ends by returning from main
};

std::string script(const char* name) { return std::string(QUILLON_HOSTED_SRC) + "/" + name; }

const std::string kBanner = "Quillon v8.4.0 [475431]: main thread";

// What gl_state.c says on an OpenGL ES 1 or 2 context (`version` as QMO_GL_VERSION reads)
// with single-sampled buffers.
std::vector<std::string> singleSampledGlState(const std::string& version, const std::string& readBindingError) {
  return {"glstate: context, version, multisampled 1 " + version + " 0\n",
          "glstate: pack alignment: swapped, kept, error, frame red 1 1 0 1\n",
          "glstate: pending error: swapped, error, then, frame blue 1 1280 0 1\n",
          "glstate: bindings: swapped, renderbuffer, framebuffer, read framebuffer kept, error, frame yellow 1 1 1 1 0 1\n",
          "glstate: scissor: swapped, enabled, box kept, error, frame green 1 1 1 0 1\n",
          "glstate: apple resolve: error, draw kept, read kept, box green, rest red 0 1 1 1 1\n",
          "glstate: apple: draw discarded, read binding asked, errors 0 " + readBindingError + "\n", "loader thread: run ended with 0"};
}

const Case kCases[] = {
    // "rom://" is the folder of the host executable; "rst://" is bound to no folder.
    {"hosted_plain",
     {},
     {kBanner, "plain: running", "plain: rom holds the host 1\n", "plain: rst write, code 0 4\n",
      "loader thread: run ended with 0"},
     false},
    // The exit value 255 is the run's -1; the process still ends with 0. A read of the
    // exit value answers the one handed on (none: 0), not the program's own.
    {"hosted_exit255",
     {},
     {kBanner, "exit: handed on, set, read after setting 9 0 0 0", "exit: leaving with 255",
      "loader thread: run ended with -1"},
     false},
    {"hosted_exit300",
     {},
     {kBanner, "exit: handed on, set, read after setting 9 0 0 0", "exit: leaving with 300",
      "loader thread: run ended with 44"},
     false},
    // Either side of the values that show as negative: 127 stays, 128 is -128; a value
    // returned from main is kept as one of qmoDeviceExit is.
    {"hosted_exit127",
     {},
     {kBanner, "exit: handed on, set, read after setting 9 0 0 0", "exit: leaving with 127",
      "loader thread: run ended with 127\n"},
     false},
    {"hosted_exit128",
     {},
     {kBanner, "exit: handed on, set, read after setting 9 0 0 0", "exit: leaving with 128",
      "loader thread: run ended with -128\n"},
     false},
    {"hosted_return255",
     {},
     {kBanner, "exit: handed on, set, read after setting 9 0 0 0", "exit: returning 255",
      "loader thread: run ended with -1\n"},
     false},
    // Threads not ended (one yielding, one finished and unjoined) do not
    // keep a program from ending, by qmoDeviceExit or by returning from main.
    {"hosted_threads_exit", {}, {kBanner, "threadsend: two threads, leaving", "loader thread: run ended with 3"}, false},
    {"hosted_threads_return", {}, {kBanner, "threadsend: two threads, leaving", "loader thread: run ended with 4"}, false},
    // A host packed with CONFIG naming an empty file carries no configuration text: the
    // runtime looks for qmo.cnx beside it and says that it found none.
    {"hosted_empty_config",
     {"--script", script("empty_config.script")},
     {kBanner, "could not find qmo.cnx, either embedded or as an external file", "plain: running",
      "loader thread: run ended with 0"},
     false},
    {"no_program/hosted_no_program",
     {"--script", script("no_program.script")},
     {kBanner, "this loader has no game embedded!", "loader thread: run ended with"},
     false},
    // Pause and unpause around a resign, and again around each stay in the background:
    // the application resigns on its way there and enters the foreground on its way back.
    // Each pause and its unpause come inside one call of the program: a flag polled
    // between calls never reads paused; the pause request is still there to read.
    {"hosted_lifecycle",
     {"--script", script("lifecycle.script")},
     {"lifecycle: pause 1\n", "lifecycle: unpause after pause, in its call 1 1\n", "lifecycle: pause 2\n",
      "lifecycle: unpause after pause, in its call 2 1\n", "lifecycle: pause 3\n",
      "lifecycle: unpause after pause, in its call 3 1\n", "lifecycle: polled flag seen set, pause request, state 0 1 5\n",
      "lifecycle: done", "loader thread: run ended with 0"},
     false},
    // Each device callback the script raises reaches every thread that registered it,
    // inside its yield; only the charger's carries data: 1 charging, 0 unplugged (a
    // full or unknown battery raises nothing).
    {"hosted_device_events",
     {"--script", script("device_events.script")},
     {
      "device events: thread, id, calls, with data, first, last 0 0 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 0 1 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 0 16 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 0 20 2 2 1 0\n",
      "device events: thread, id, calls, with data, first, last 0 24 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 0 25 1 0 -1 -1\n",
      "device events: thread, outside a yield 0 0\n",
      "device events: thread, id, calls, with data, first, last 1 0 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 1 1 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 1 16 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 1 20 2 2 1 0\n",
      "device events: thread, id, calls, with data, first, last 1 24 1 0 -1 -1\n",
      "device events: thread, id, calls, with data, first, last 1 25 1 0 -1 -1\n",
      "device events: thread, outside a yield 1 0\n",
      "loader thread: run ended with 0"},
     false},
    // The surface's DRAW and SCREENSIZE come inside qmoSurfaceShow, on the showing
    // thread, to its own registrations only; ORIENTATION comes to each thread that
    // registered it, inside its yield.
    {"hosted_surface_events",
     {"--script", script("surface_events.script")},
     {"surface events: id, registered on, came, on another thread, outside its call 0 0 1 0 0\n",
      "surface events: id, registered on, came, on another thread, outside its call 1 0 1 0 0\n",
      "surface events: id, registered on, came, on another thread, outside its call 0 1 0 0 0\n",
      "surface events: id, registered on, came, on another thread, outside its call 1 1 0 0 0\n",
      "surface events: id, registered on, came, on another thread, outside its call 2 1 1 0 0\n",
      "surface events: id, registered on, came, on another thread, outside its call 2 0 1 0 0\n",
      "loader thread: run ended with 0"},
     false},
    // A built-in extension's late results come as callbacks inside the yield of the
    // thread that registered them, never on another thread: camera frames and its stop,
    // a location fix, both test-hook events, which carry no data.
    {"hosted_late_results",
     {"--script", script("late_results.script")},
     {"late results: camera frame: came, on another thread, outside its yield 1 0 0\n",
      "late results: camera stopped: came, on another thread, outside its yield 1 0 0\n",
      "late results: location fix: came, on another thread, outside its yield 1 0 0\n",
      "late results: test hooks callback: came, on another thread, outside its yield 1 0 0\n",
      "late results: test hooks completion: came, on another thread, outside its yield 1 0 0\n",
      "late results: test-hook events with data 0\n",
      "loader thread: run ended with 0"},
     false},
    // Every module records a failure's code for the calling thread alone, and its
    // GetError clears it; every extension table's GetError reads the one last error of
    // all threads; the debug callback hears only its own thread's reports.
    {"hosted_errors",
     {},
     {"errors: configuration code after a create 4\n",
      "errors: module, answer, other thread, code, again 0 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 1 0 0 1 0\n",
      "errors: module, answer, other thread, code, again 2 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 3 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 6 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 7 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 8 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 9 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 11 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 12 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 13 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 14 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 16 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 17 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 18 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 20 -1 0 1 0\n",
      "errors: module, answer, other thread, code, again 21 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 22 1 0 1 0\n",
      "errors: module, answer, other thread, code, again 24 1 0 4 0\n",
      "errors: module, answer, other thread, code, again 25 -1 0 1 0\n",
      // An extension's last error is one for all threads: the other thread reads the
      // code this one recorded, and its read clears it here too.
      "errors: extension zelGAnalytics: answer, other thread, again 0 1 0\n",
      "errors: extension qmoCamera: answer, other thread, again -1 1 0\n",
      "errors: extension qmoCameraCapture: answer, other thread, again 1 1 0\n",
      "errors: extension qmoClipboard: answer, other thread, again 1 0 0\n",
      "errors: extension qmoContacts: answer, other thread, again 1 1 0\n",
      "errors: extension qmoDialog: answer, other thread, again 1 1 0\n",
      "errors: extension qmoFacebook: answer, other thread, again 1 1 0\n",
      "errors: extension qmoIOSGameCenter: answer, other thread, again -1 1001 0\n",
      "errors: extension qmoImagePicker: answer, other thread, again 1 1 0\n",
      "errors: extension qmoLocation: answer, other thread, again -1 1 0\n",
      "errors: extension Location: answer, other thread, again -1 1 0\n",
      "errors: extension zelReadString: answer, other thread, again 1 1 0\n",
      "errors: extension qmoSoundRecord: answer, other thread, again -1 1 0\n",
      "errors: extension qmoTest: answer, other thread, again 1 3 0\n",
      "errors: extension qmoThread: answer, other thread, again 1 1 0\n",
      "errors: extension qmoVFS: answer, other thread, again 1 0 0\n",
      "errors: extension qmoWebView: answer, other thread, again 1 1 0\n",
      "errors: audio play of a missing ram file, code 1 0\n",
      "errors: debug callbacks of the main thread and the other 1 0\n",
      "errors: debug callbacks of the main thread and the other 1 1\n", "loader thread: run ended with 0"},
     false},
    // Terminated while active: the tick asks it to quit and its exit callback runs, the
    // loader thread ends quietly and the UI thread returns from main.
    {"hosted_terminate",
     {"--script", script("terminate.script")},
     {"terminate: quit requested", "terminate: exit callbacks 1", "loader thread: run ended with 0", "done main"},
     true},
    // A modal web view that is up when the application is terminated: the quit request
    // ends it, the program goes on from the call and ends its run.
    {"hosted_modal_quit",
     {"--script", script("modal_quit.script")},
     {"modal: returned, error, quit requested after a yield 0 0 1\n", "loader thread: run ended with 0", "done main"},
     true},
    // The memory entries on heaps configured as default, stack-allocator and inactive
    // (1002: the heap has no block, or is not empty), and the program's own functions,
    // installed for the calling thread alone;
    // the SDK's memmove, memcpy, memset and memcmp, called by name and by the compiler.
    {"hosted_memory",
     {},
     {"memory: realloc keeps, heap, size, free + used, page 1 0 4194304 4194304 16384\n",
      "memory: stack heap, upwards, inside, all back 1 1 1 1\n",
      "memory: inactive heap, create, destroy in use, destroy anyway, gone 1002 0 1 1002 0 1 1\n",
      "memory: another thread: defaults, not ours, its own; ours kept 1 1 1 1\n",
      "memory: own functions, calls, reported, half refused, default back 1 1 1 1 1 1 11 1\n",
      "memory: sdk memmove, memcpy and memset, memcmp order, record copy, cleared record 1 1 1 1 1\n",
      "loader thread: run ended with 0"},
     false},
    // A stream fed by the program's own callback, whole buffers, and the secure store.
    {"hosted_compression",
     {},
     {"compression: stream, read result, length, same, reads, asks 1 0 890 1 128 2\n",
      "compression: final, again, error 0 1 1\n", "compression: short answer, read result, error, asks 2 1 1000 2\n",
      "compression: whole LZMA, error, length, same 0 0 890 1\n",
      "compression: cut short, error, nothing handed back 1 1000 1\n",
      "securestorage: put, get, same, longer get, error, delete, get, error 0 0 1 1 1001 0 1 4\n",
      "loader thread: run ended with 0"},
     false},
    // The callbacks a call needs, made by the main thread and then by a second one: each
    // runs inside a call of the program, on the thread that made it.
    {"hosted_callers",
     {},
     {"callers: the main thread", "callers: stream bytes, added, read, told, listed, deleted, removed 890 0 6 2 1 0 0\n",
      "callers: every kind called, calls outside or on another thread 1 0\n", "callers: the second thread",
      "callers: stream bytes, added, read, told, listed, deleted, removed 890 0 6 2 1 0 0\n",
      "callers: every kind called, calls outside or on another thread 1 0\n", "callers: joined 0 0\n",
      "loader thread: run ended with 0"},
     false},
    // Touches reach a touch callback only after the first frame and while it is
    // registered: the one under the launch image and the one made while unregistered
    // never arrive, not even once the callback is registered again.
    {"hosted_touches",
     {"--script", script("touches.script")},
     // Points at twice the scale: 200 points are 400 pixels.
     {"touches: marks, events 2 2\n", "touches: x, down 400 1\n", "touches: x, down 400 0\n",
      "loader thread: run ended with 0"},
     false},
    // Scripted keys, text and sensor samples read through the entries.
    {"hosted_input",
     {"--script", script("input.script")},
     {"input: soft keyboard, accelerometer, location, compass 0 0 0 0", "input: typed", "hi7",
      "input: key Ok down, its display name is 1", "Ok", "input: accelerometer 400 -200 -1000",
      "input: compass 10 20 30 45", "input: fix, events, latitude and longitude in thousandths 0 1 48500 2250",
      "system sound: vibrate", "input: vibrate below the minimum, error, at it 1 1000 0",
      "loader thread: run ended with 0"},
     false},
    // The clipboard, library and contacts extensions through their tables.
    {"hosted_devservices",
     {},
     {"clipboard: set, needed, size 0 writes nothing, cut between characters 0 7 1 1\n", "clipboard: whole 1\n",
      "library: opened, no error text, answer 1 1 42\n", "library: close, again 1 0\n",
      "library: missing, error text 1 1\n",
      // The address book starts empty and the program may use it.
      "contacts: listed, error, records 0 0 0\n", "contacts: made, set first, last 1 0 0\n",
      "contacts: search, found, the one made 0 1 1\n",
      "contacts: read, same, cut, error, between characters 0 1 1 1000 1\n", "contacts: deleted, records left 0 0\n",
      "loader thread: run ended with 0"},
     false},
    // Each built-in device extension through its SDK header: fetched by name and by the
    // header's hash (and second name), no larger than the header's table, one entry called.
    {"hosted_builtin_tables",
     {},
     {"tables: camera, best supported, status 1 1 0\n", "tables: capture, BMP supported 1 0\n",
      "tables: picker, count, index 0, error 1 0 1 1\n",
      "tables: contacts, last field's name, first name's entries 1 1 1\n",
      "tables: e-mail, can send is 0 or 1 1 1\n", "tables: URL launching, empty URL not opened and no exit, codes 1 1 0\n",
      "tables: clipboard, null text refused 1 1\n", "tables: libraries, unknown symbol, slots 4-7 repeat 0-3, second name, codes 1 1 1 1 0\n",
      "tables: device identifier, has text 1 1\n", "tables: socket options, no socket refused, error 1 1 1\n",
      "tables: location, version, started, fix while stopped 1 5 0 1\n",
      "tables: compass, heading while stopped 1 -1\n", "tables: sound recording, recording, rate 1 0 44100\n",
      "tables: background audio, music playing, mixing 1 0 0\n",
      "tables: threads, count (the main one alone) 1 1\n",
      "tables: high-resolution clock, running, not going back 1 1 1\n",
      "tables: debug heap, block, same block again, size is the default 1 1 1 1\n",
      "tables: text prompt, entries repeated 1 1\n",
      "tables: test hooks, error text, API level, multiple suspends, finished, memory protection 1 1 0 0 0 1\n",
      "tables: test hooks, backtrace, symbols, free, signal action, stack, backtrace callback 0 1 1 1 1 1\n",
      "tables: drive mounting, error text, error, missing folder, bad name, bound, unbound, unknown 1 1 0 1 1 0 0 0\n",
      "loader thread: run ended with 0"},
     false},
    // Each add-on extension through its SDK header: fetched by name and by the header's
    // hash, no larger than the header's table, entries called with the header's numbers.
    {"hosted_addon_tables",
     {},
     {"addons: web view, no view: navigate, error, width, set, dev tools 1 1 1 -1 1 0\n",
      "addons: game center, no leaderboard: scope, error, player name 1 0 1 1\n",
      "addons: facebook, no session: logged in, error, active, share session 1 0 1 0 1\n",
      "addons: notifications, launch, scheduled, erase unknown 1 1 0 1\n",
      "addons: icloud, register, unregister, id 2 refused 1 0 0 1\n", "addons: vkontakte, logged in 1 0\n",
      "addons: shared properties, absent slot's size 1 0\n", "addons: dialog, open, close 1 0 1\n",
      "addons: read string, no title: refused, error, opened 1 1 1 0\n",
      "addons: device info, width, id length, stored 1 -1 36 36\n", "addons: platform utils, null URL 1 0\n",
      "addons: flurry, session ended 1\n",
      "addons: google analytics, no category: accepted, error, error after 1 0 1 0\n",
      "addons: app events, deactivated 1\n", "loader thread: run ended with 0"},
     false},
    // OpenGL ES through the call boundary on Mesa's software renderer.
    {"hosted_gl",
     {},
     {"gl: initialised, version, configs, context 1 1 3 1 1\n", "gl: 3D region read back equal, error 1 0\n",
      "gl: extension listed, core name unknown, bound after wait 1 1 1\n",
      "gl: multisample storage by its APPLE name, samples, error 4 0\n", "gl: cleared green, swapped 0 255 0 1\n",
      "gl: terminated 1\n", "loader thread: run ended with 0"},
     false},
    // The largest display scale factor: a surface of that many pixels cannot be had, so it
    // keeps the screen's size in points; GL's buffers stop at the largest size GL takes.
    {"hosted_scale_largest",
     {},
     {"scale: surface width, height, pitch 375 667 750\n", "scale: shown, error 0\n", "loader thread: run ended with 0"},
     false},
    {"hosted_gl_scale_largest",
     {},
     {"gl: initialised, version, configs, context 1 1 3 1 1\n", "gl: cleared green, swapped 0 255 0 1\n",
      "gl: terminated 1\n", "loader thread: run ended with 0"},
     false},
    // Each piece of state a present touches is the program's again after the swap: its
    // packing of pixels, its pixel-pack buffer, its pending error, its bindings, its
    // scissor box; and the frame shows what it drew. Then its own RGB565 multisample
    // framebuffer, resolved within a scissor box and discarded through the APPLE targets.
    {"hosted_gl_state",
     {},
     {"glstate: context, version, multisampled 1 768 1\n", "glstate: pack parameters: swapped, kept, error, frame red 1 1 0 1\n",
      "glstate: pack buffer: swapped, kept, error, frame green 1 1 0 1\n",
      "glstate: pending error: swapped, error, then, frame blue 1 1280 0 1\n",
      "glstate: bindings: swapped, renderbuffer, read, draw kept, error, frame yellow 1 1 1 1 0 1\n",
      "glstate: scissor: swapped, enabled, box kept, error, frame green 1 1 1 0 1\n",
      "glstate: apple resolve: error, draw kept, read kept, box green, rest red 0 1 1 1 1\n",
      "glstate: apple: draw discarded, read binding asked, errors 0 0\n", "loader thread: run ended with 0"},
     false},
    // The same on OpenGL ES 1 and 2 contexts with single-sampled buffers, with what
    // their levels have: the pack alignment, the draw binding asked for and the read
    // one read back (asked for at level 1, it is GL_INVALID_ENUM).
    {"hosted_gl_state_es1", {}, singleSampledGlState("257", "1280"), false},
    {"hosted_gl_state_es2", {}, singleSampledGlState("512", "0"), false},
    // GL, EGL and runtime functions called through a table of their addresses, taken in
    // code and in data: one address each. The version numbers say the level: 3 and 0 on
    // OpenGL ES 3; OpenGL ES 2 has none (1280: GL_INVALID_ENUM, the value untouched).
    {"hosted_gl_table",
     {},
     {"gltable: entries, same in code and in data 14 14\n", "gltable: initialised, context, level 1 1 768\n",
      "gltable: version numbers: major, error, minor, error 3 0 0 0\n", "gltable: cleared blue, swapped 0 0 255 1\n",
      "gltable: terminated 1\n", "loader thread: run ended with 0"},
     false},
    {"hosted_gl_table_es2",
     {},
     {"gltable: entries, same in code and in data 14 14\n", "gltable: initialised, context, level 1 1 512\n",
      "gltable: version numbers: major, error, minor, error -7 1280 -7 1280\n",
      "gltable: cleared blue, swapped 0 0 255 1\n", "gltable: terminated 1\n", "loader thread: run ended with 0"},
     false},
    // The test-hook extension, driven by the program.
    {"hosted_testhooks",
     {},
     {"testhooks: stack switch 5678 -3 -2",
      "testhooks: lock and no-lock entries returned, run on the UI thread without waiting 0",
      "testhooks: callback queued, before yield, after 0 0 1", "testhooks: internal callback, text, other text 1 0 1",
      "testhooks: suspend and resume, result, pause, unpause 1 1 1",
      "testhooks: OS wait started, request served, count left 1 42 0",
      // Red over blue as shown: 5-bit colours reach the screen as 248.
      "testhooks: screenshot size, first and last blue green red 375 667 0 0 248 248 0 0\n",
      "testhooks: release, release of null 0 0",
      "testhooks: completion counter before, after delivery, without listener 0 1 2",
      "loader thread: run ended with 0"},
     false},
    // The add-on extensions: a dialog and a prompt answered by the script, and analytics.
    {"hosted_extensions",
     {"--script", script("extensions.script")},
     {"extensions: alert 0", "extensions: button 1", "extensions: prompt 0", "Ada",
      "analytics: Flurry logEvent level {score=12,stars=3}", "analytics: GA send UA-9",
      "extensions: tracked 1", "loader thread: run ended with 0"},
     false},
    // A login and a Graph request through the social-login extension, answered by the script.
    {"hosted_facebook",
     {"--script", script("facebook.script")},
     {"facebook: login asked 0", "facebook: login 0", "facebook: token length 11", "facebook: request sent 0",
      "facebook: request result, type 0 3", "{\"id\":\"4\",\"name\":\"Ada\"}", "Ada",
      "facebook: deleted, terminated 0 0", "loader thread: run ended with 0"},
     false},
    // A notification scheduled, and a cloud document written and read back.
    // Due local notifications and the settings answers reach the program, and so does the
    // script's push; the one of the far future stays scheduled. iCloud is available: the
    // write and the start answer 0 (QMO_IOS_ICLOUD_OK), not 6 (QMO_IOS_ICLOUD_UNAVAILABLE).
    // The push registrations are answered neither with a token nor with a failure.
    {"hosted_notifications",
     {"--script", script("notifications.script")},
     {"notifications: scheduled, launch, erase missing 1 3 1", "notifications: settings 7",
      "notifications: local, first, second, dates, second after its date 2 1 2 0 1 1", "notifications: still scheduled 1",
      "Hello from push", "notifications: remote, badge 1 4", "notifications: settings refused 0",
      "notifications: settings again 3", "cloud: write 0", "cloud: written 0",
      "cloud: start 0", "cloud: read size, same 11 1", "notifications: push registered, failed 0 0\n",
      "loader thread: run ended with 0"},
     false},
    // Game Center: a refused sign-in, then sign-in, a match with a packet each way (and
    // no voice channel), a refused score report, then a score read back ranked from its
    // leaderboard, the service scripted; a channel of any name fails to open (no name is
    // refused as such), and one closed without a match is refused.
    {"hosted_gamecenter",
     {"--script", script("gamecenter.script")},
     {"gamecenter: authenticate 0", "gamecenter: refused 1009 0", "gamecenter: authenticate 0",
      "gamecenter: signed in 0 1", "gamecenter: find match 0", "gamecenter: match 0", "gamecenter: sent 0", "pong", "G:2",
      "gamecenter: report 0", "gamecenter: score refused 1008", "gamecenter: report 0", "gamecenter: score 0",
      "gamecenter: category 0", "gamecenter: load 0", "gamecenter: scores 0 3", "gamecenter: entry 1", "G:7",
      "gamecenter: value 5000", "gamecenter: entry 2", "G:1", "gamecenter: value 1234", "gamecenter: entry 3", "G:8",
      "gamecenter: value 10", "gamecenter: mine 1234 2", "gamecenter: voice open 0 6", "gamecenter: voice open 0 6",
      "gamecenter: voice open 0 6", "gamecenter: voice open 0 1", "gamecenter: voice open 0 1",
      "gamecenter: voice close 1 1",
      "gamecenter: disconnect 0", "gamecenter: voice close 1 14", "loader thread: run ended with 0"},
     false},
    // A score reported from inside the sign-in's callback is answered by the script's
    // next step, never by the one that answered the sign-in: the refusal between them
    // reaches it.
    // A touch before the program's first frame does not reach it, though it has
    // registered for touches; one after the script's "waitframe" does.
    {"hosted_first_frame",
     {"--script", script("first_frame.script")},
     {"firstframe: registered, sign-in asked 0\n", "firstframe: touches before the first frame, after it 0 1\n",
      "loader thread: run ended with 0"},
     false},
    {"hosted_gamecenter_chain",
     {"--script", script("gamecenter_chain.script")},
     {"chain: authenticate 0", "chain: signed in, report asked, score 0 0 1008", "loader thread: run ended with 0"},
     false},
    // A page of the bundle whose script sends a message through the bridge.
    {"hosted_webview",
     {},
     {"webview: created 1", "webview: show 0", "webview: navigate 0", "webview: loaded 1", "hello bridge",
      "webview: destroy 0", "loader thread: run ended with 0"},
     false},
};

// Files a run leaves in its data folder, and their bytes.
struct DataFile {
  const char* host;
  const char* path;  // relative to the data folder
  std::string bytes;
};

const DataFile kDataFiles[] = {
    // The cloud container is the folder iCloud of the data folder, its documents in
    // iCloud/Documents: the document written is there, whole.
    {"hosted_notifications", "iCloud/Documents/hosted.sav", std::string("level 7\0ok", 11)},
    // The drives of the data folder (QUILLON_DATA): "ram://" is its folder Documents,
    // "cache://" Library/Caches and "tmp://" tmp.
    {"hosted_plain", "Documents/plain.sav", "plain"},
    {"hosted_plain", "Library/Caches/plain.sav", "plain"},
    {"hosted_plain", "tmp/plain.sav", "plain"},
};

class HostedRun : public ::testing::TestWithParam<Case> {};

TEST_P(HostedRun, ProcessEndsAsItsRunSays) {
  const Case& c = GetParam();
  const Outcome o = runHost(c.host, c.args);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, c.expected)) << o.output;
  EXPECT_EQ(o.output.find("done main") != std::string::npos, c.viaMain) << o.output;
  // A program that ends the run by itself: the process ends right after the loader's line.
  if (!c.viaMain) {
    const size_t last = o.output.rfind('\n', o.output.size() - 2);
    EXPECT_EQ(o.output.compare(last + 1, 30, "loader thread: run ended with "), 0) << o.output;
  }
  for (const DataFile& f : kDataFiles) {
    if (std::string(f.host) != c.host) continue;
    EXPECT_EQ(fileBytes(o.data / f.path), f.bytes) << f.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostedRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const std::string host = info.param.host;
                           return host.substr(host.rfind('/') + 1);
                         });

// Terminated while resigned, in the background or back in the foreground but not yet
// active, the program is suspended: it is ended without hearing of it, as a device ends
// a suspended application. It gets no quit request and its run never ends: no "run
// ended with" line. The application waits for
// it at its termination and at its end, gives up, and the process ends with 0 from main.
// Back to active first, it is asked to quit and ends its run.
TEST(HostedTerminate, ASuspendedProgramIsEndedWithoutNotice) {
  struct TerminateCase {
    const char* script;
    bool heard;  // the program was asked to quit and ended its run
  };
  const TerminateCase cases[] = {
      {"terminate_resigned.script", false},
      {"terminate_background.script", false},
      {"terminate_foreground.script", false},
      {"terminate_active.script", true}};
  for (const TerminateCase& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome o = runHost("hosted_terminate", {"--script", script(c.script)});
    EXPECT_EQ(o.status, 0) << o.output;
    if (c.heard) {
      EXPECT_TRUE(inOrder(o.output, {"terminate: ready", "terminate: quit requested", "terminate: exit callbacks 1",
                                     "loader thread: run ended with 0", "done main"}))
          << o.output;
      continue;
    }
    EXPECT_TRUE(inOrder(o.output, {"terminate: ready", "loader thread: still running as the application ends, not joined",
                                   "done main"}))
        << o.output;
    EXPECT_EQ(o.output.find("terminate: quit requested"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("terminate: exit callbacks"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("run ended with"), std::string::npos) << o.output;
  }
}

// Terminated while active, a program that goes on yielding without ever returning is
// waited for at the termination and again at the application's end, and then ended as
// a suspended one is: not joined, and no "run ended with" line.
TEST(HostedTerminate, AnActiveProgramThatNeverReturnsIsEndedAfterTheWaits) {
  const Outcome o = runHost("hosted_terminate_ignored", {"--script", script("terminate.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"terminate: ready", "loader thread: still running as the application ends, not joined",
                                 "done main"}))
      << o.output;
  EXPECT_EQ(o.output.find("run ended with"), std::string::npos) << o.output;
}

// A program waiting inside a call that keeps it until the user answers (the image
// picker, the system prompt, a modal web view, the mail composer) while the application
// goes to the background, or only resigns (inactive, in the foreground), and is
// terminated so.
TEST(HostedTerminate, ACallWaitingForTheUserWhenASuspendedApplicationIsEnded) {
  struct WaitCase {
    const char* host;
    bool returns;  // the call returns, with this answer
    int answer;
  };
  const WaitCase cases[] = {{"hosted_waits_1", false, 0},
                            {"hosted_waits_2", false, 0},
                            {"hosted_waits_3", false, 0},
                            {"hosted_waits_4", true, 1}};
  for (const WaitCase& c : cases) {
    for (const char* ending : {"waits_background.script", "waits_resigned.script"}) {
      SCOPED_TRACE(std::string(c.host) + " " + ending);
      const Outcome o = runHost(c.host, {"--script", script(ending)});
      EXPECT_EQ(o.status, 0) << o.output;
      EXPECT_TRUE(inOrder(o.output, {"waits: ready", "done main"})) << o.output;
      if (c.returns) {
        EXPECT_TRUE(inOrder(o.output, {"waits: returned " + std::to_string(c.answer) + "\n"})) << o.output;
      } else {
        EXPECT_EQ(o.output.find("waits: returned"), std::string::npos) << o.output;
        EXPECT_TRUE(inOrder(o.output, {"loader thread: still running as the application ends, not joined"}))
            << o.output;
      }
    }
  }
}

// The lines of the output that begin with `prefix`, each without its line feed.
std::vector<std::string> linesBeginningWith(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    if (output.compare(at, prefix.size(), prefix) == 0) lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// qmoResult is 0 or 1 (types.h): every runtime function of the headers that answers one,
// called once with every argument 0, answers 0 or 1, and when it fails (1) it records a
// code for its module, but for the entries whose header says that failure records none.
// The headers give the set, so an entry the program does not call fails the test.
TEST(HostedResults, EveryEntryAnsweringAQmoResultAnswersZeroOrOne) {
  const std::set<std::string> recordNone = {"qmoInetNtop", "qmoInetPton"};  // quillon/inet.h
  const std::regex declaration(R"(\nqmoResult\s+(qmo\w+)\()");
  std::vector<std::string> entries;
  for (const auto& header :
       std::filesystem::directory_iterator(std::filesystem::path(QUILLON_HOSTED_SRC) / ".." / ".." / ".." / "include" / "quillon")) {
    const std::string text = "\n" + fileBytes(header.path()).value_or("");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
      entries.push_back((*it)[1].str());
  }
  ASSERT_GE(entries.size(), 90u) << "the headers' entries were not found";
  const Outcome o = runHost("hosted_results", {});
  ASSERT_EQ(o.status, 0) << o.output;
  std::map<std::string, std::pair<std::string, std::string>> answers;  // the answer, the code
  for (const std::string& line : linesBeginningWith(o.output, "results: ")) {
    const size_t name = line.find(' ', 9), code = line.rfind(' ');
    answers[line.substr(9, name - 9)] = {line.substr(name + 1, code - name - 1), line.substr(code + 1)};
  }
  for (const std::string& entry : entries) {
    const auto answer = answers.find(entry);
    ASSERT_NE(answer, answers.end()) << entry << " is not called\n" << o.output;
    const auto& [result, code] = answer->second;
    EXPECT_TRUE(result == "0" || result == "1") << entry << " answered " << result;
    if (result == "1") {
      EXPECT_EQ(code == "0", recordNone.count(entry) == 1) << entry << " failed with code " << code;
    }
  }
}

// The same for every runtime function of the headers that answers a pointer or a handle
// (but the error texts): called once with every argument 0, when it fails (NULL or 0) it
// records a code for its module, but for the entries whose header says that failure
// records none.
TEST(HostedResults, EveryEntryAnsweringAPointerOrAHandleRecordsACodeWhenItFails) {
  const std::set<std::string> recordNone = {"qmoInetNtoa"};  // quillon/inet.h
  const std::regex declaration(R"(\n(?:const\s+)?(?:\w+\s*\*+|qmoFile|qmoSocketHandle)\s*(qmo\w+)\()");
  std::vector<std::string> entries;
  for (const auto& header :
       std::filesystem::directory_iterator(std::filesystem::path(QUILLON_HOSTED_SRC) / ".." / ".." / ".." / "include" / "quillon")) {
    const std::string text = "\n" + fileBytes(header.path()).value_or("");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
      const std::string name = (*it)[1].str();
      if (!name.ends_with("GetErrorString")) entries.push_back(name);
    }
  }
  ASSERT_GE(entries.size(), 19u) << "the headers' entries were not found";
  const Outcome o = runHost("hosted_results", {});
  ASSERT_EQ(o.status, 0) << o.output;
  std::map<std::string, std::pair<std::string, std::string>> answers;  // failed, the code
  for (const std::string& line : linesBeginningWith(o.output, "nulls: ")) {
    const size_t name = line.find(' ', 7), code = line.rfind(' ');
    answers[line.substr(7, name - 7)] = {line.substr(name + 1, code - name - 1), line.substr(code + 1)};
  }
  size_t failed = 0;
  for (const std::string& entry : entries) {
    const auto answer = answers.find(entry);
    ASSERT_NE(answer, answers.end()) << entry << " is not called\n" << o.output;
    const auto& [failure, code] = answer->second;
    if (failure == "1") {
      ++failed;
      EXPECT_EQ(code == "0", recordNone.count(entry) == 1) << entry << " failed with code " << code;
    }
  }
  EXPECT_GE(failed, 5u) << o.output;
}

// A whole run as a CI job reads it: "script: done" comes once, before the loader's line,
// when the program ends the run as soon as it hears the script's last step and when that
// step terminates it; a script the run's end cuts short says nothing of the kind. Here
// the UI loop is free and comes round to the script's check before the run has ended.
// The order where it does not, because the program ends the run while the loop stands
// still, is held where the loop can be held still:
// LoaderTest.TheScriptsLastStepIsReportedBeforeTheLoadersLine (the program returns) and
// DeviceExitLoader.AScriptWhoseLastStepRanSaysDoneFirst (the process ends at once).
TEST(HostedOrder, ScriptDoneComesOnceInAWholeRunAndNotInOneCutShort) {
  const struct {
    const char* host;
    const char* script;
    const char* ended;
  } cases[] = {
      {"hosted_script_end", "script_end.script", "loader thread: run ended with 5\n"},
      {"hosted_terminate", "terminate_active.script", "loader thread: run ended with 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Outcome o = runHost(c.host, {"--script", script(c.script)});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"\nscript: done\n", c.ended})) << o.output;
    EXPECT_EQ(linesBeginningWith(o.output, "script: done").size(), 1u) << o.output;
  }
  // Cut short: the program ends the run while the script waits for an alert it never
  // shows, or, with no time limit, for a frame it never shows. Neither "done" nor that
  // the wait ran out.
  for (const char* cut : {"cut_short.script", "cut_short_frame.script"}) {
    SCOPED_TRACE(cut);
    const Outcome o = runHost("hosted_plain", {"--script", script(cut)});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"plain: running", "loader thread: run ended with 0"})) << o.output;
    EXPECT_EQ(o.output.find("script: done"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("in time"), std::string::npos) << o.output;
  }
}

// An alert is answered at its time-out only if the run lasts that long: one still up
// when the run ends is never answered, and the output says nothing of it.
TEST(HostedOrder, AnAlertStillUpWhenTheRunEndsIsNotAnswered) {
  const Outcome o = runHost("hosted_script_end", {"--script", script("alert_up_at_end.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"alert: shown \"scriptend\" \"Ready?\" [Go]", "script: done\n"})) << o.output;
  EXPECT_EQ(o.output.find("unanswered"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("scriptend: pressed"), std::string::npos) << o.output;
}

// The runtime's lines land among the program's wherever their moment falls; the
// program's own lines, picked out by their prefix as a CI job picks them, are the same
// in every run, and the loader's line follows them.
TEST(HostedOrder, TheProgramsOwnLinesPickedOutByTheirPrefixKeepTheirOrder) {
  const Outcome o = runHost("hosted_script_end", {"--script", script("script_end.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(linesBeginningWith(o.output, "scriptend: "),
            (std::vector<std::string>{"scriptend: asking", "scriptend: asked 0", "scriptend: pressed, leaving 0"}))
      << o.output;
  EXPECT_TRUE(inOrder(o.output, {"scriptend: asking", "alert: shown \"scriptend\" \"Ready?\" [Go]\n"})) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"scriptend: pressed, leaving 0", "loader thread: run ended with 5\n"})) << o.output;
}

// The run changes directory before it reads its own executable: started by a relative
// path it still finds its program and its embedded configuration.
TEST(HostedStart, ByAPathRelativeToTheWorkingDirectory) {
  const Outcome o = runHost("hosted_plain", {}, true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {kBanner, "plain: running", "loader thread: run ended with 0"})) << o.output;
  EXPECT_EQ(o.output.find("could not find qmo.cnx"), std::string::npos) << o.output;
}

// The command line is checked before anything starts: help, and errors that name the
// argument at fault, each without the runtime's banner.
struct OptionCase {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> expected;  // in this order
};

const OptionCase kOptionCases[] = {
    {{"--help"}, 0, {"Usage: hosted_plain [--script FILE] [--help]", "--script FILE", "QUILLON_DATA",
                     "QUILLON_PHOTO_LIBRARY", "QUILLON_FRAMES", "QUILLON_FRAME_DIR", "QUILLON_AUDIO_WAV"}},
    {{"-h"}, 0, {"Usage: hosted_plain"}},
    {{"--scrpit", "x"}, 2, {"hosted_plain: unknown option \"--scrpit\" (see --help)\n"}},
    // What the command line holds is shown escaped, so that it cannot garble the
    // terminal: an option cut as a script's word is, a file's path whole.
    {{"--\x1b[2J" + std::string(40, 'o')}, 2, {"hosted_plain: unknown option \"--\\x1b[2J" + std::string(26, 'o') + "...\""}},
    // A quote, a backslash and bytes beyond ASCII, as a script's message shows them.
    {{"--a\"b\\c\xc3\xa9"}, 2, {"hosted_plain: unknown option \"--a\\\"b\\\\c\\xc3\\xa9\" (see --help)\n"}},
    {{"--script", "in/a\"b\\c\xc3\xa9.script"},
     2,
     {"hosted_plain: script file in/a\\\"b\\\\c\\xc3\\xa9.script: No such file or directory\n"}},
    {{"--script", "/nonexistent/input.script"}, 2, {"hosted_plain: script file /nonexistent/input.script:"}},
    {{"--script", "/nonexistent/\x1b[2J\tin.script"},
     2,
     {"hosted_plain: script file /nonexistent/\\x1b[2J\\x09in.script: No such file or directory\n"}},
    {{"--script", "in/\x1b[2J.script"}, 2, {"hosted_plain: script file in/\\x1b[2J.script: No such file or directory\n"}},
    {{"--script"}, 2, {"hosted_plain: --script needs a file"}},
    // The whole script is read first: a bad line anywhere is named with its number.
    {{"--script", script("unknown_command.bad.script")},
     2,
     {"hosted_plain: script file " + script("unknown_command.bad.script") + ": line 4: \"jump\": unknown command"}},
    {{"--script", script("bad_argument.bad.script")},
     2,
     {"hosted_plain: script file " + script("bad_argument.bad.script") + ": line 3: \"orientation\": the orientation is 0 to 6"}},
    {{"--script", script("lifecycle.script"), "--script", script("bad_argument.bad.script")},
     2,
     {"hosted_plain: script file " + script("bad_argument.bad.script") + ": line 3:"}},
    // Every file given is checked, the first as the last.
    {{"--script", script("bad_argument.bad.script"), "--script", script("lifecycle.script")},
     2,
     {"hosted_plain: script file " + script("bad_argument.bad.script") + ": line 3:"}},
};

// The runtime reads nothing from the configuration's AppName: a program named there runs
// as one not named, to the last line of its output and the file it writes.
TEST(HostedStart, TheAppNameSettingChangesNothingOfARun) {
  const Outcome plain = runHost("hosted_plain", {});
  const Outcome named = runHost("hosted_plain_named", {});
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(named.status, 0) << named.output;
  std::string output = named.output;
  for (size_t at; (at = output.find("hosted_plain_named")) != std::string::npos;) output.replace(at, 18, "hosted_plain");
  EXPECT_EQ(output, plain.output);
  EXPECT_EQ(fileBytes(named.data / "Documents/plain.sav"), fileBytes(plain.data / "Documents/plain.sav"));
}

TEST(HostedStart, CommandLineIsCheckedFirst) {
  for (const OptionCase& c : kOptionCases) {
    const Outcome o = runHost("hosted_plain", c.args);
    EXPECT_EQ(o.status, c.status) << c.args.back() << "\n" << o.output;
    EXPECT_TRUE(inOrder(o.output, c.expected)) << o.output;
    EXPECT_EQ(o.output.find(kBanner), std::string::npos) << o.output;
  }
}

// A faulty script is named on standard error, by its first faulty line, and nothing is
// written on standard output: the program never started.
TEST(HostedStart, AFaultyScriptIsNamedOnStandardErrorByItsFirstFaultyLine) {
  const std::string path = std::string(::testing::TempDir()) + "quillon_hosted_two_faults.script";
  std::ofstream(path) << "waitframe\njump 1\norientation 9\n";
  const std::string data = std::string(::testing::TempDir()) + "quillon_hosted_two_faults";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  const std::string run = "QUILLON_DATA=" + quoted(data) + " timeout -k 10 60 " + QUILLON_HOSTED_EMULATOR + " " +
                          quoted((std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_plain").string()) + " --script " +
                          quoted(path);
  const quillon::test::CommandResult out = quillon::test::runCommand(run + " 2>/dev/null");
  const quillon::test::CommandResult err = quillon::test::runCommand(run + " 2>&1 >/dev/null");
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.output, "");
  EXPECT_EQ(err.status, 2);
  EXPECT_EQ(err.output, "hosted_plain: script file " + path + ": line 2: \"jump\": unknown command\n");
  std::filesystem::remove(path);
}

// Every fault of the command line, and every kind of faulty script, is named on standard
// error alone, in one line (a script's bad line by its number and what is wrong), and the
// host ends with 2 before anything starts: nothing on standard output, no banner.
TEST(HostedStart, EveryFaultOfTheCommandLineIsNamedOnStandardErrorWithStatus2) {
  const std::string dir = std::string(::testing::TempDir()) + "quillon_hosted_faults_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder.script");
  const std::string nul = dir + "/nul.script", large = dir + "/large.script";
  std::ofstream(nul, std::ios::binary) << std::string_view("waitframe\nwait 10\0junk\n", 23);
  std::ofstream(large, std::ios::binary) << "waitframe\n" << std::string(1024 * 1024, '#') << "\n";
  const std::string file = "hosted_plain: script file ";
  const struct {
    std::vector<std::string> args;
    std::string line;  // the whole of standard error, without its line feed
  } cases[] = {
      {{"--scrpit"}, "hosted_plain: unknown option \"--scrpit\" (see --help)"},
      {{"--script"}, "hosted_plain: --script needs a file (see --help)"},
      {{"--script", dir + "/none.script"}, file + dir + "/none.script: No such file or directory"},
      {{"--script", dir + "/folder.script"}, file + dir + "/folder.script: not a regular file"},
      {{"--script", large}, file + large + ": larger than 1 MiB, the most a script may hold"},
      {{"--script", script("unknown_command.bad.script")},
       file + script("unknown_command.bad.script") + ": line 4: \"jump\": unknown command"},
      {{"--script", script("wrong_count.bad.script")},
       file + script("wrong_count.bad.script") + ": line 3: \"notifyopen\" takes 0 arguments"},
      {{"--script", script("bad_argument.bad.script")},
       file + script("bad_argument.bad.script") + ": line 3: \"orientation\": the orientation is 0 to 6"},
      {{"--script", nul}, file + nul + ": line 2: a NUL byte in the line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string run = "QUILLON_DATA=" + quoted(dir) + " timeout -k 10 60 " + QUILLON_HOSTED_EMULATOR + " " +
                      quoted((std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_plain").string());
    for (const std::string& a : c.args) run += " " + quoted(a);
    const quillon::test::CommandResult out = quillon::test::runCommand(run + " 2>/dev/null");
    const quillon::test::CommandResult err = quillon::test::runCommand(run + " 2>&1 >/dev/null");
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(err.status, 2);
    EXPECT_EQ(err.output, c.line + "\n");
  }
  std::filesystem::remove_all(dir);
}

// A run writes two lines of its own on standard output, "qmoGL_start" when the program
// creates its OpenGL ES context and "done main" when the run loop has ended after a
// terminate, and nothing else: the program's debug output, the banner and the loader's
// line go to standard error. Each host runs twice, for each stream apart.
TEST(HostedStart, StandardOutputHoldsOnlyTheGLStartAndDoneMain) {
  const struct {
    const char* host;
    std::vector<std::string> args;
    std::string out;                   // the whole of standard output
    std::vector<std::string> err;  // in this order
  } cases[] = {
      {"hosted_plain", {}, "", {kBanner, "plain: running", "loader thread: run ended with 0"}},
      {"hosted_gl", {}, "qmoGL_start\n", {kBanner, "gl: terminated 1\n", "loader thread: run ended with 0"}},
      {"hosted_terminate",
       {"--script", script("terminate.script")},
       "done main\n",
       {kBanner, "terminate: quit requested", "loader thread: run ended with 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string data = std::string(::testing::TempDir()) + "quillon_hosted_streams_" + c.host;
    std::string run = "QUILLON_DATA=" + quoted(data) + " timeout -k 10 240 " + QUILLON_HOSTED_EMULATOR + " " +
                      quoted((std::filesystem::path(QUILLON_HOSTED_DIR) / c.host).string());
    for (const std::string& a : c.args) run += " " + quoted(a);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const quillon::test::CommandResult out = quillon::test::runCommand(run + " 2>/dev/null");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, c.out);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const quillon::test::CommandResult err = quillon::test::runCommand(run + " 2>&1 >/dev/null");
    EXPECT_EQ(err.status, 0);
    EXPECT_TRUE(inOrder(err.output, c.err)) << err.output;
    EXPECT_EQ(err.output.find("qmoGL_start"), std::string::npos) << err.output;
    EXPECT_EQ(err.output.find("done main"), std::string::npos) << err.output;
  }
}

// Of two scripts given, the last one runs: here the one that terminates the program while
// it is active, so it is asked to quit, not the one that terminates it resigned.
TEST(HostedStart, OfTwoScriptsTheLastRuns) {
  const Outcome o =
      runHost("hosted_terminate", {"--script", script("terminate_resigned.script"), "--script", script("terminate_active.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"terminate: ready", "terminate: quit requested", "loader thread: run ended with 0", "done main"}))
      << o.output;
}

// A script is read only from a regular file of at most 1 MiB without a NUL byte: a pipe
// with no writer, a device or a longer file ends the run with 2 at once, as a NUL byte
// does, and a garbled command is shown cut and escaped. The short bound makes a host that
// waits on the pipe fail the test.
TEST(HostedStart, AScriptFileThatIsNoSmallTextEndsTheRunWithStatus2) {
  const std::string dir = std::string(::testing::TempDir()) + "quillon_hosted_scripts_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string pipe = dir + "/pipe.script";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string nul = dir + "/nul.script";
  std::ofstream(nul, std::ios::binary) << std::string_view("waitframe\nwait 10\0junk\n", 23);
  const std::string large = dir + "/large.script";
  std::ofstream(large, std::ios::binary) << "waitframe\n" << std::string(1024 * 1024, '#') << "\n";
  const std::string garbled = dir + "/garbled.script";
  std::ofstream(garbled, std::ios::binary) << "waitframe\n\x1b[31m" << std::string(60, 'r') << " 1\n";
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {pipe, pipe + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {nul, nul + ": line 2: a NUL byte in the line"},
      {large, large + ": larger than 1 MiB, the most a script may hold"},
      {garbled, garbled + ": line 2: \"\\x1b[31m" + std::string(27, 'r') + "...\": unknown command"},
  };
  for (const auto& c : cases) {
    const Outcome o = runHost("hosted_plain", {"--script", c.path}, false, "", 60);
    EXPECT_EQ(o.status, 2) << c.path << "\n" << o.output;
    EXPECT_NE(o.output.find("hosted_plain: script file " + c.expected + "\n"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find(kBanner), std::string::npos) << o.output;
  }
  std::filesystem::remove_all(dir);
}

// The runtime's readers of whole files take a file that is no regular file (a pipe nobody
// writes to, a link to a device, a folder) as missing, and do not wait on it: a still
// image and a picture to save fail with QMO_ERR_SYSTEM, a page fails to load, the
// keychain's slots read as absent and keep no write, an iCloud document comes with no
// bytes, a sound fails with no code, a file does not open (QMO_ERR_NOT_FOUND) and secure
// storage holds nothing (QMO_ERR_NOT_FOUND). A regular file whose bytes cannot be read
// (a link to the process's memory file, which even the superuser cannot read at 0) is
// no empty file: the still and the sound fail (QMO_VIDEO_ERR_FORMAT,
// QMO_AUDIO_ERR_FORMAT), the picture and the page fail, the keychain reads as absent
// and keeps no write, the iCloud document comes with no data, the file's reads fail
// with QMO_ERR_HOST and have not ended it, and secure storage fails with QMO_ERR_SYSTEM.
// The run without such files shows what a write to the keychain keeps. A web
// page is read up to its first 64 KiB: a statement that ends past it is not run. The
// bound of the run makes a reader that waits fail the test.
TEST(HostedReaders, FilesThatAreNoRegularFilesAreTakenAsMissing) {
  // Where the program's readers look, in the data folder.
  const char* const kPlaces[] = {"Documents/still.jpg", "Documents/picture.png", "Documents/page.html",
                                 "Library/Keychains/items.json", "iCloud/Documents/save.dat",
                                 "Documents/sound.mp3", "Documents/data.bin", "Documents/appdata.vbx"};
  const std::string statement = "location.href = \"qmobridge://end\"";
  const auto pages = [&statement](const std::filesystem::path& data) {
    std::filesystem::create_directories(data / "Documents");
    for (const auto& [name, size] : {std::pair{"fits.html", 65536}, std::pair{"long.html", 65537}})
      std::ofstream(data / "Documents" / name, std::ios::binary)
          << std::string(size_t(size) - statement.size(), ' ') << statement;
  };
  using Make = void (*)(const std::filesystem::path&);
  const struct {
    const char* what;
    Make make;  // null: nothing there
    const char* keychain;
    const char* still;  // the numbers of each reader's line
    const char* cloud;
    const char* sound;
    const char* file;
    const char* storage;
  } kinds[] = {
      {"pipe", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }, "0 1 0",
       "1 6", "0 0 0", "1 0", "0 4 0 1 1 -1 1 0 1", "1 4"},
      {"device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, "0 1 0",
       "1 6", "0 0 0", "1 0", "0 4 0 1 1 -1 1 0 1", "1 4"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "0 1 0",
       "1 6", "0 0 0", "1 0", "0 4 0 1 1 -1 1 0 1", "1 4"},
      {"unreadable", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/proc/self/mem", p); }, "0 1 0",
       "1 1000", "0 0 1", "1 1000", "1 0 0 9 0 -1 9 0 9", "1 6"},
      {"nothing", nullptr, "0 0 8", "1 6", "0 0 0", "1 0", "0 4 0 1 1 -1 1 0 1", "1 4"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const Outcome o = runHost("hosted_readers", {}, false, "", 180, [&](const std::filesystem::path& data) {
      pages(data);
      if (kind.make == nullptr) return;
      for (const char* place : kPlaces) {
        std::filesystem::create_directories((data / place).parent_path());
        kind.make(data / place);
      }
    });
    EXPECT_EQ(o.status, 0) << o.output;
    const auto line = [](const char* text, const char* numbers) { return std::string(text) + " " + numbers + "\n"; };
    EXPECT_TRUE(inOrder(o.output, {line("readers: video still: result, error", kind.still),
                                   "readers: album save: result, error 1 6\n",
                                   "readers: web page odd: navigate, failed, messages 0 1 0\n",
                                   "readers: web page at the bound: navigate, failed, messages 0 0 1\n",
                                   "readers: web page past the bound: navigate, failed, messages 0 0 0\n",
                                   std::string("readers: keychain: after a write: read, empty, size ") + kind.keychain + "\n",
                                   line("readers: iCloud document: start, size, no data", kind.cloud),
                                   line("readers: sound: result, error", kind.sound),
                                   line("readers: file: opened, error, read, error, ended, char, error, line, error",
                                        kind.file),
                                   line("readers: secure storage: get, error", kind.storage), "readers: done\n",
                                   "loader thread: run ended with 0"}))
        << o.output;
  }
}

// The pictures of QUILLON_FRAMES are the screen as the interface shows it: 750 x 1334
// pixels held upright, 1334 x 750 once a script has turned the device to landscape.
// The turned program ends ten frames after its surface has turned, so the last
// pictures come after the turn whenever it came.
TEST(HostedFrames, APictureIsTheScreenUprightOrTurned) {
  std::string every5;
  for (int n = 5; n <= 2000; n += 5) every5 += (every5.empty() ? "" : ",") + std::to_string(n);
  const struct {
    const char* host;
    const char* script;
    const char* said;
    uint32_t lastWidth, lastHeight;
  } cases[] = {{"hosted_template", "upright.script", "template: done\n", 750, 1334},
               {"hosted_turn", "turned.script", "turn: turned, surface, screen in points, OS orientation 1 1334 750 667 375 0\n", 1334, 750},
               {"hosted_turn", "turned_left.script", "turn: turned, surface, screen in points, OS orientation 1 1334 750 667 375 0\n", 1334, 750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string frames = std::string(::testing::TempDir()) + "quillon_hosted_frames_" + c.script;
    std::filesystem::remove_all(frames);
    const Outcome o = runHost(c.host, {"--script", script(c.script)}, false,
                              "QUILLON_FRAMES=" + every5 + " QUILLON_FRAME_DIR=" + quoted(frames) + " ");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {c.said, "loader thread: run ended with 0"})) << o.output;
    // The screen is 375 x 667 points; the surface, at the default scale 2, is in pixels.
    if (std::string(c.host) == "hosted_turn") {
      EXPECT_TRUE(inOrder(o.output, {"turn: upright surface, screen in points 750 1334 375 667\n", c.said})) << o.output;
    }
    int last = 0;
    for (int n = 5; n <= 2000; n += 5) {
      const std::string path = frames + "/frame-" + std::to_string(n) + ".png";
      if (!std::filesystem::exists(path)) continue;
      const std::optional<quillon::test::Picture> picture = quillon::test::readPNG(path);
      ASSERT_TRUE(picture.has_value()) << path;
      // Every picture is the screen upright or turned, never another size.
      const bool upright = picture->width == 750 && picture->height == 1334;
      EXPECT_TRUE(upright || (picture->width == 1334 && picture->height == 750))
          << path << ": " << picture->width << " x " << picture->height;
      if (std::string(c.script) == "upright.script") {
        EXPECT_TRUE(upright) << path;
      }
      last = n;
    }
    ASSERT_GT(last, 0) << o.output;
    const std::optional<quillon::test::Picture> picture =
        quillon::test::readPNG(frames + "/frame-" + std::to_string(last) + ".png");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, c.lastWidth) << last;
    EXPECT_EQ(picture->height, c.lastHeight) << last;
  }
}

// The folder a run was started in: runHost's, for a host started by a relative path.
std::filesystem::path startFolder() { return std::filesystem::path(QUILLON_HOSTED_DIR).parent_path(); }

// Picture N is the program's Nth show, whatever the UI thread's pace: each holds the
// colour its show was filled with, and every picture's line comes before the loader's,
// though the program ends right after its last show. The folder is named by a path
// relative to where the run was started, not to the executable's folder it works in.
TEST(HostedFrames, PictureNHoldsShowNAndComesBeforeTheLoadersLine) {
  const std::string frames = std::string(::testing::TempDir()) + "quillon_hosted_frames_shows";
  std::filesystem::remove_all(frames);
  const std::string relativeFrames = std::filesystem::relative(frames, startFolder()).string();
  const Outcome o = runHost("hosted_shows", {}, true,
                            "QUILLON_FRAMES=1,2,3,4,5,6,7,8,9,10,11,12 QUILLON_FRAME_DIR=" + quoted(relativeFrames) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  const size_t loader = o.output.find("loader thread: run ended with 0");
  ASSERT_NE(loader, std::string::npos) << o.output;
  EXPECT_EQ(linesBeginningWith(o.output, "compositor: wrote ").size(), 12u) << o.output;
  EXPECT_EQ(o.output.find("compositor: ", loader), std::string::npos) << "a picture's line after the loader's\n"
                                                                     << o.output;
  for (int n = 1; n <= 12; ++n) {
    const std::string path = frames + "/frame-" + std::to_string(n) + ".png";
    const std::optional<quillon::test::Picture> picture = quillon::test::readPNG(path);
    ASSERT_TRUE(picture.has_value()) << path;
    const std::array<int, 3> pixel = picture->at(picture->width / 2, picture->height / 2);
    const int red = pixel[0], blue = pixel[2];
    EXPECT_LE(std::abs(red - n * 16), 7) << path << " red " << red;
    EXPECT_LE(std::abs(blue - (255 - n * 16)), 7) << path << " blue " << blue;
  }
}

// A picture that cannot be written (the disk full) is said with its whole path, though
// the folder was named relative to where the run started, and the system's reason; the
// pictures after it are written and the run ends as it would.
TEST(HostedFrames, APictureThatCannotBeWrittenIsSaidWithItsWholePathAndTheRunGoesOn) {
  const std::string frames = std::string(::testing::TempDir()) + "quillon_hosted_frames_full";
  std::filesystem::remove_all(frames);
  std::filesystem::create_directories(frames);
  std::filesystem::create_symlink("/dev/full", frames + "/frame-2.png");
  const std::string relativeFrames = std::filesystem::relative(frames, startFolder()).string();
  ASSERT_NE(relativeFrames.front(), '/');
  const Outcome o =
      runHost("hosted_shows", {}, true, "QUILLON_FRAMES=1,2,3 QUILLON_FRAME_DIR=" + quoted(relativeFrames) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  // The start folder, as the system names the working directory, then the folder as given.
  const std::string whole = std::filesystem::canonical(startFolder()).string() + "/" + relativeFrames;
  EXPECT_TRUE(inOrder(o.output, {"compositor: wrote " + whole + "/frame-1.png (at ",
                                 "compositor: cannot write " + whole + "/frame-2.png: No space left on device (at ",
                                 "compositor: wrote " + whole + "/frame-3.png (at ", "loader thread: run ended with 0"}))
      << o.output;
  EXPECT_TRUE(quillon::test::readPNG(frames + "/frame-3.png").has_value());
  std::filesystem::remove_all(frames);
}

// With no script, nothing answers an alert: after the default time-out of 10 s it gets
// its button (the only one here) and the run goes on.
TEST(HostedStart, WithoutAScriptAnAlertIsAnsweredAfterTheDefaultTimeOut) {
  const Outcome o = runHost("no_program/hosted_no_program", {});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"this loader has no game embedded!",
                                 "unanswered after 10000 ms: pressing \"Continue\"", "loader thread: run ended with"}))
      << o.output;
}

// The program connects to an echo server of this process on loopback and checks the
// bytes and the order of its events.
TEST(HostedSockets, EchoThroughTheEvents) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  std::thread server([listener] {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    char buffer[256];
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;)
      if (write(c, buffer, size_t(n)) != n) break;
    close(c);
  });
  const Outcome o = runHost("hosted_echo", {}, false, "KX_CLIENT_PORT=" + std::to_string(ntohs(at.sin_port)) + " ");
  shutdown(listener, SHUT_RDWR);  // a run that never connected lets the server go
  server.join();
  close(listener);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"echo: options found, no-delay set 0 0", "echo: connect event 0",
                                 "echo: writable, sent 19", "hello over loopback", "echo: received, same 19 1",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// Shared properties in the maker's shared keychain group, and a Vkontakte log-in with a
// saved token.
TEST(HostedSocial, SharedPropertiesAndATokenLogIn) {
  const Outcome o = runHost("hosted_social", {}, false,
                            "QUILLON_KEYCHAIN_GROUPS=QX7Z3K9P2A.com.quillon.game,QX7Z3K9P2A.com.quillon.shared ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"shared: absent size 0\n", "shared: write, size 0 17\n", "shared: merge, size 0 17\n",
                                 "shared: read 0\n", "level=4;name=Ada\n", "shared: cut read 0\n", "level\n",
                                 "vk: logged before 0\n",
                                 // Nothing answers the client's own log-in screen; each
                                 // request is answered with no text.
                                 "vk: shown log-in: answered, logged, request answers, with no text 0 0 1 1\n",
                                 "vk: logged with the token 1\n",
                                 "vk: requests answered, with no text, friends, invitation, wall post 4 4 1 1 1\n",
                                 "vk: logged out 0\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// A run that sets no entitlements stands for the maker's application set up as deployed:
// shared properties read and write. The shared keychain is the file
// Library/Keychains/items.json of the data folder, the properties in it as written.
TEST(HostedSocial, SharedPropertiesReadAndWriteInADefaultRun) {
  const Outcome o = runHost("hosted_social", {});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"shared: absent size 0\n", "shared: write, size 0 17\n", "shared: merge, size 0 17\n",
                                 "shared: read 0\n", "level=4;name=Ada\n", "shared: cut read 0\n", "level\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
  const std::optional<std::string> keychain = fileBytes(o.data / "Library/Keychains/items.json");
  ASSERT_TRUE(keychain.has_value());
  EXPECT_NE(keychain->find("level=4;name=Ada"), std::string::npos) << *keychain;
}

// A 1 kHz tone at half of full scale, played by the program through the mixer, reaches
// the WAV output at its frequency and level.
TEST(HostedSound, AToneReachesTheWavOutput) {
  quillon::platform::WavData d;
  ASSERT_NO_FATAL_FAILURE(runHostIntoWav(
      "hosted_tone", {"tone: playing, rate 0 44100", "tone: stopped", "loader thread: run ended with 0"}, 44100, 1, &d));
  const auto& s = d.samples;
  size_t first = 0, last = s.size();
  while (first < s.size() && std::abs(s[first]) < 1600) ++first;
  while (last > first && std::abs(s[last - 1]) < 1600) --last;
  // The middle of the sound: the start and the fade of the stop left out.
  ASSERT_GE(last - first, size_t(44100 * 3 / 10)) << "sounding samples";
  first += 2205;
  last -= 2205;
  // An output that ran dry on a loaded machine leaves silence inside the sound, where the
  // program's clock placed it, however short. The tone is quiet (below 1600) for two
  // samples at most around each crossing, so a quiet run of half a period or more is such
  // a silence: the tone is measured in the stretches between them, each from its first
  // rise to its last, with both samples of a rise inside the stretch.
  constexpr size_t kHalfPeriod = 22;
  double periods = 0, span = 0, energy = 0;
  size_t measured = 0;
  for (size_t a = first; a < last;) {
    size_t b = a, quiet = 0;
    while (b < last && quiet < kHalfPeriod) {
      quiet = std::abs(s[b]) < 1600 ? quiet + 1 : 0;
      ++b;
    }
    const size_t end = quiet < kHalfPeriod ? b : b - quiet;  // the stretch is [a, end)
    size_t firstRise = 0, lastRise = 0, rises = 0;
    for (size_t i = a + 1; i < end; ++i)
      if (s[i - 1] < 0 && s[i] >= 0) {
        if (rises++ == 0) firstRise = i;
        lastRise = i;
      }
    if (rises >= 2) {
      periods += double(rises - 1);
      span += double(lastRise - firstRise);
      for (size_t i = firstRise; i < lastRise; ++i) energy += double(s[i]) * s[i];
      measured += lastRise - firstRise;
    }
    // The next stretch starts at the next sounding sample.
    a = b;
    while (a < last && std::abs(s[a]) < 1600) ++a;
  }
  ASSERT_GE(span, 44100 * 0.2) << "samples measured between rises";
  EXPECT_NEAR(periods / (span / 44100.0), 1000.0, 5.0);
  EXPECT_NEAR(std::sqrt(energy / double(measured)), 16384.0 / std::sqrt(2.0), 16384.0 * 0.02);
}

// A run whose program played a sound leaves its WAV file, in a folder made for it, even
// when the program ends as soon as its tone has started (the run may end before any of
// it is heard: the file then holds the silence before it); a run whose program played
// none leaves no file. A CI tells "no sound" from "no file".
TEST(HostedSound, ARunLeavesItsWavWhenItsProgramPlayedASound) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "quillon_cut_short";
  struct Case {
    const char* host;
    const char* says;
    bool file;
  };
  for (const Case& c : {Case{"hosted_tone_cut_short", "tone: playing, rate 0 44100", true},
                        Case{"hosted_plain", "plain: running", false}}) {
    std::filesystem::remove_all(folder);
    const std::string wav = (folder / "made" / "run.wav").string();
    const Outcome o = runHost(c.host, {}, false, "QUILLON_AUDIO_WAV=" + quoted(wav) + " ");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {c.says, "loader thread: run ended with 0"})) << o.output;
    EXPECT_EQ(o.output.find("audio: cannot write"), std::string::npos) << o.output;
    quillon::platform::WavData d;
    ASSERT_EQ(quillon::platform::wavRead(wav, &d), c.file) << c.host << "\n" << o.output;
    if (c.file) {
      EXPECT_EQ(d.sampleRate, 44100u);
      EXPECT_EQ(d.channels, 1u);
    }
  }
  std::filesystem::remove_all(folder);
}

// A disk that fills up under the WAV file (a file size limit stands for it): the run
// says the file could not be written, once, with the reason, and goes on to its end;
// the file holds whole frames and its header counts just those.
TEST(HostedSound, AFullDiskUnderTheWavIsSaidAndItsHeaderStaysTrue) {
  const std::string wav = std::string(::testing::TempDir()) + "quillon_full_disk.wav";
  std::filesystem::remove(wav);
  // 24 blocks: 12 or 24 KB, as the shell counts them; the tone needs more than 50 KB.
  const Outcome o = runHost("hosted_tone", {}, false,
                            "trap '' XFSZ; ulimit -f 24; QUILLON_AUDIO_WAV=" + quoted(wav) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"tone: stopped", "loader thread: run ended with 0"})) << o.output;
  const std::string said = "audio: cannot write " + wav + ": File too large\n";
  const size_t at = o.output.find(said);
  EXPECT_NE(at, std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("audio: cannot write", at + 1), std::string::npos) << o.output;
  const std::optional<std::string> bytes = fileBytes(wav);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GT(bytes->size(), 44u);
  auto get32 = [&](size_t i) {
    return uint32_t(uint8_t((*bytes)[i])) | uint32_t(uint8_t((*bytes)[i + 1])) << 8 |
           uint32_t(uint8_t((*bytes)[i + 2])) << 16 | uint32_t(uint8_t((*bytes)[i + 3])) << 24;
  };
  EXPECT_EQ(get32(4), bytes->size() - 8);
  EXPECT_EQ(get32(40), bytes->size() - 44);
  EXPECT_EQ(get32(40) % 2, 0u);
  std::filesystem::remove(wav);
}

// Where each burst of sound begins in a WAV file, in ms from its start: the first loud
// sample after 200 quiet ones.
std::vector<double> burstOnsets(const quillon::platform::WavData& d) {
  std::vector<double> onsets;
  size_t quiet = SIZE_MAX;
  for (size_t f = 0; f < d.samples.size() / d.channels; ++f) {
    if (std::abs(d.samples[f * d.channels]) > 1000) {
      if (quiet >= 200) onsets.push_back(double(f) * 1000.0 / d.sampleRate);
      quiet = 0;
    } else if (quiet != SIZE_MAX) {
      ++quiet;
    }
  }
  return onsets;
}

// The numbers that follow each line that begins with `text`.
std::vector<std::vector<int64_t>> numbersAfter(const std::string& output, const std::string& text) {
  std::vector<std::vector<int64_t>> found;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    std::istringstream line(output.substr(at + text.size(), output.find('\n', at) - at - text.size()));
    std::vector<int64_t> numbers;
    for (int64_t n; line >> n;) numbers.push_back(n);
    found.push_back(numbers);
  }
  return found;
}

// One timeline for the run: a burst the program plays at T on its clock begins in the
// WAV file at T or later, and less than 36 ms after T (the output's three buffers of 512
// frames hold 34.8 ms at 44,100 Hz, and T is a whole millisecond), before a trip to the
// background and after it, unless the output said it ran dry there. A frame's picture is
// stamped with the program's clock when the screen composited the show: not before the
// show began (the screen may come to it after the show's own wait has ended).
TEST(HostedSound, BurstsBeginWhereTheProgramsClockPlacesThem) {
  const std::string wav = std::string(::testing::TempDir()) + "quillon_bursts.wav";
  const std::string frames = std::string(::testing::TempDir()) + "quillon_bursts_frames";
  std::filesystem::remove(wav);
  std::filesystem::remove_all(frames);
  const Outcome o = runHost("hosted_bursts", {"--script", script("bursts.script")}, false,
                            "QUILLON_AUDIO_WAV=" + quoted(wav) + " QUILLON_FRAMES=1 QUILLON_FRAME_DIR=" + quoted(frames) + " ");
  ASSERT_EQ(o.status, 0) << o.output;
  ASSERT_TRUE(inOrder(o.output, {"bursts: done 1", "loader thread: run ended with 0"})) << o.output;
  quillon::platform::WavData d;
  ASSERT_TRUE(quillon::platform::wavRead(wav, &d));
  ASSERT_EQ(d.sampleRate, 44100u);
  const std::vector<std::vector<int64_t>> bursts = numbersAfter(o.output, "bursts: burst at");
  const std::vector<double> onsets = burstOnsets(d);
  // The times at which the output said it had run dry: a machine so loaded that it held
  // the UI thread up for longer than two buffers. Only there may a burst come late, or
  // break in two.
  std::vector<int64_t> dry;
  for (const char* said : {" ms after its turn (at ", " ms before it stopped (at "})
    for (const std::vector<int64_t>& n : numbersAfter(o.output, said))
      if (!n.empty()) dry.push_back(n[0]);
  ASSERT_EQ(bursts.size(), 6u) << o.output;
  if (dry.empty()) {
    EXPECT_EQ(onsets.size(), bursts.size()) << o.output;
  }
  for (size_t i = 0; i < bursts.size(); ++i) {
    ASSERT_EQ(bursts[i].size(), 2u);
    EXPECT_EQ(bursts[i][1], 0) << "burst " << i << " played";
    const double at = double(bursts[i][0]);
    const auto onset = std::find_if(onsets.begin(), onsets.end(), [&](double o) { return o >= at - 1.0; });
    ASSERT_NE(onset, onsets.end()) << "burst " << i << " at " << at << " ms\n" << o.output;
    const double late = *onset - at;
    EXPECT_GE(late, 0.0) << "burst " << i << " at " << at << " ms\n" << o.output;
    const bool ranDry = std::any_of(dry.begin(), dry.end(), [&](int64_t t) { return t >= at && t <= *onset + 1; });
    if (!ranDry) {
      EXPECT_LT(late, 36.0) << "burst " << i << " at " << at << " ms\n" << o.output;
    }
  }
  const std::vector<std::vector<int64_t>> shown = numbersAfter(o.output, "bursts: frame shown between");
  const std::vector<std::vector<int64_t>> stamped = numbersAfter(o.output, "compositor: wrote " + frames + "/frame-1.png (at");
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(stamped.size(), 1u) << o.output;
  ASSERT_EQ(shown[0].size(), 2u);
  ASSERT_EQ(stamped[0].size(), 1u);
  EXPECT_GE(stamped[0][0], shown[0][0]) << o.output;
}

// A tone that plays on a loop across a trip to the background is heard there only when
// the bundle's Info.plist lists background audio and AudioAllowBackground is on: without
// the list the resign holds the output whatever the setting, and without the setting the
// suspend stops it. Each run copies its host into a folder of its own, the bundle, with
// or without an Info.plist.
TEST(HostedSound, ATonePlaysInTheBackgroundOnlyWithTheListAndTheSetting) {
  struct BackgroundCase {
    const char* host;
    bool listed;  // Info.plist: UIBackgroundModes = [audio]
    bool heard;
    const char* script = "background_tone.script";
  };
  // The same holds when the application only resigns, staying in the foreground.
  const BackgroundCase cases[] = {{"hosted_background_tone", false, false},
                                  {"hosted_background_tone_allowed", false, false},
                                  {"hosted_background_tone", true, false},
                                  {"hosted_background_tone_allowed", true, true},
                                  {"hosted_background_tone", false, false, "background_tone_resign.script"},
                                  {"hosted_background_tone_allowed", true, true, "background_tone_resign.script"}};
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.listed ? " listed " : " not listed ") + c.script);
    const std::filesystem::path bundle =
        std::filesystem::path(::testing::TempDir()) / (std::string("quillon_bg_") + c.host + (c.listed ? "_listed" : ""));
    std::filesystem::remove_all(bundle);
    std::filesystem::create_directories(bundle / "data");
    std::filesystem::copy_file(std::filesystem::path(QUILLON_HOSTED_DIR) / c.host, bundle / c.host);
    if (c.listed) std::ofstream(bundle / "Info.plist") << "UIBackgroundModes = [audio]\n";
    const std::string wav = (bundle / "sound.wav").string();
    const quillon::test::CommandResult r = quillon::test::runCommand(
        "QUILLON_AUDIO_WAV=" + quoted(wav) + " QUILLON_DATA=" + quoted((bundle / "data").string()) + " timeout -k 10 240 " +
        QUILLON_HOSTED_EMULATOR + " " + quoted((bundle / c.host).string()) + " --script " + quoted(script(c.script)) +
        " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(inOrder(r.output, {"background: playing 0", "background: pause at", "background: unpause at",
                                   "background: done 1", "loader thread: run ended with 0"}))
        << r.output;
    const std::vector<std::vector<int64_t>> paused = numbersAfter(r.output, "background: pause at");
    const std::vector<std::vector<int64_t>> unpaused = numbersAfter(r.output, "background: unpause at");
    ASSERT_EQ(paused.size(), 1u);
    ASSERT_EQ(unpaused.size(), 1u);
    ASSERT_EQ(paused[0].size(), 1u);
    ASSERT_EQ(unpaused[0].size(), 1u);
    quillon::platform::WavData d;
    ASSERT_TRUE(quillon::platform::wavRead(wav, &d));
    // The longest quiet stretch, in 10 ms windows, from a second before the pause (the
    // resign comes before it), or from the tone's first sound when that came later (the
    // start-up before it lasts as long as the machine's load makes it), to the unpause
    // (the become-active comes before it): at
    // least 30 (the script keeps the application away for 600 ms) when the output stopped,
    // under 30 when it went on (a rebuild of the output, at the resign and at the
    // become-active, leaves a gap of at most the one buffer it was playing: 2,048 frames,
    // 46 ms), unless the output said it ran dry on a loaded machine.
    const size_t window = d.sampleRate / 100;
    size_t firstSound = 0;
    while (firstSound * d.channels < d.samples.size() && std::abs(d.samples[firstSound * d.channels]) <= 1000)
      ++firstSound;
    const size_t from = std::max(size_t(std::max<int64_t>(0, paused[0][0] - 1000)) * d.sampleRate / 1000, firstSound);
    const size_t to = std::min(size_t(unpaused[0][0]) * d.sampleRate / 1000, d.samples.size() / d.channels);
    ASSERT_GT(to, from + 30 * window) << r.output;
    size_t quiet = 0, longest = 0;
    for (size_t w = from; w + window <= to; w += window) {
      bool loud = false;
      for (size_t f = w; f < w + window && !loud; ++f) loud = std::abs(d.samples[f * d.channels]) > 1000;
      quiet = loud ? 0 : quiet + 1;
      longest = std::max(longest, quiet);
    }
    if (!c.heard) {
      EXPECT_GE(longest, 30u) << r.output;
    } else if (r.output.find("audio: the output ran dry: ") == std::string::npos) {
      EXPECT_LT(longest, 30u) << r.output;
    }
    // The tone is heard again once the application is active.
    size_t after = 0;
    for (size_t f = size_t(unpaused[0][0] + 50) * d.sampleRate / 1000; f < d.samples.size() / d.channels; ++f)
      after += std::abs(d.samples[f * d.channels]) > 1000 ? 1 : 0;
    EXPECT_GT(after, 0u) << r.output;
  }
}

// The mixer's callbacks, each kind of them, run on the audio output's thread, no
// application thread, while sound is heard, and on the main thread inside its yield at
// master volume 0; the recording's on the input's thread. A lock works only on an application thread: off
// one lockAcquire fails with QMO_ERR_PARAM (1, 1) and lockRelease with QMO_THREAD_ERR_LOCK_STATE (1, 1001);
// the semaphores work everywhere. The WAV file has the
// mixer's output rate and channels, not the rate the channel played at (22,050 Hz).
TEST(HostedSound, WhereTheSoundCallbacksRunAndWhatTheyMayUse) {
  quillon::platform::WavData d;
  runHostIntoWav(
      "hosted_sound_callbacks",
      {"callbacks: end of sample heard: 1 0 0 1 1 1 1001 0 1 0\n", "callbacks: end of sample silent: 1 1 1 0 0 0 0 0 1 0\n",
       "callbacks: generate heard: 1 0 0 1 1 1 1001 0 1 0\n", "callbacks: generate silent: 1 1 1 0 0 0 0 0 1 0\n",
       "callbacks: stop heard: 1 0 0 1 1 1 1001 0 1 0\n", "callbacks: stop silent: 1 1 1 0 0 0 0 0 1 0\n",
       "callbacks: recording: start, called, application thread, lock, error, release, its error, post, value, wait "
       "0 1 0 1 1 1 1001 0 1 0\n",
       "loader thread: run ended with 0"},
      44100, 1, &d);
  // A stereo output: the stereo generator runs where the others do.
  runHostIntoWav("hosted_sound_callbacks_stereo",
                 {"callbacks: generate stereo heard: 1 0 0 1 1 1 1001 0 1 0\n",
                  "callbacks: generate stereo silent: 1 1 1 0 0 0 0 0 1 0\n", "loader thread: run ended with 0"},
                 44100, 2, &d);
}

// A program that leaves with qmoDeviceExit from inside a callback ends its run with that
// exit value, whichever callback it is. The pause, while the application stays in the
// background (no suspend is left pending for the ended program), and the unpause, while
// the application thread waits for the resume: the program leaves there as anywhere.
// Every callback that may run on a thread that is none of the program's, or inside the
// mixer's work in a yield: a channel's end of sample (heard: on the output's thread; at
// master volume 0: inside the main thread's yield), generator and stop, the recording's
// data, and a function the test hooks run on the UI thread while the program waits for
// it: the callback ends there with a line, and the program leaves with the value at its
// next runtime call (the wait for the function returns first), even from a yield that
// only an un-yield ends.
TEST(HostedEnds, AnExitInsideAnyCallbackEndsTheRunWithItsValue) {
  struct EndCase {
    const char* host;
    const char* script;  // null: none
    bool marked;         // a callback that may run off the program's threads
  };
  const auto where = [](const std::string& host) {
    return host == "hosted_ends_8" ? "a function run on the UI thread (RunOnOSThread)" : "a sound or recording callback";
  };
  const EndCase cases[] = {
      {"hosted_ends_1", "ends_pause.script", false}, {"hosted_ends_2", "ends_unpause.script", false},
      {"hosted_ends_3", nullptr, true},              {"hosted_ends_4", nullptr, true},
      {"hosted_ends_5", nullptr, true},              {"hosted_ends_6", nullptr, true},
      {"hosted_ends_7", nullptr, true},              {"hosted_ends_8", nullptr, true},
  };
  int n = 0;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string value = std::to_string(20 + ++n);
    std::vector<std::string> args;
    if (c.script != nullptr) args = {"--script", script(c.script)};
    const std::string wav = std::string(::testing::TempDir()) + "quillon_" + c.host + ".wav";
    const Outcome o = runHost(c.host, args, false, "QUILLON_AUDIO_WAV=" + quoted(wav) + " ");
    EXPECT_EQ(o.status, 0) << o.output;
    std::vector<std::string> expected;
    if (c.marked)
      expected.push_back("device: qmoDeviceExit(" + value + ") inside " + where(c.host) +
                         ": the callback ends here; the program leaves with " + value + " at its next runtime call\n");
    expected.push_back("loader thread: run ended with " + value + "\n");
    EXPECT_TRUE(inOrder(o.output, expected)) << o.output;
    EXPECT_EQ(o.output.find("ends: still running"), std::string::npos) << o.output;
  }
}

// Two callbacks that each ask to leave before the program has left: the first value is
// kept, and the second callback's line names it. At master volume 0 both channels reach
// the end of their sample in one pass of the mixer inside the main thread's yield,
// channel 1 (29) before channel 0 (30).
TEST(HostedEnds, TheFirstExitKeptInsideACallbackHolds) {
  const std::string wav = std::string(::testing::TempDir()) + "quillon_hosted_ends_9.wav";
  const Outcome o = runHost("hosted_ends_9", {}, false, "QUILLON_AUDIO_WAV=" + quoted(wav) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  const std::string line = "device: qmoDeviceExit(";
  const std::string where = ") inside a sound or recording callback: the callback ends here; the program leaves with ";
  EXPECT_TRUE(inOrder(o.output, {line + "29" + where + "29 at its next runtime call\n",
                                 line + "30" + where + "29 at its next runtime call\n",
                                 "loader thread: run ended with 29\n"}))
      << o.output;
  EXPECT_EQ(o.output.find("ends: still running"), std::string::npos) << o.output;
}

// A push reaches the program whatever the application's state when it arrives: active
// (the script waits on the program's dialog), inactive, or in the background.
TEST(HostedNotifications, APushReachesTheProgramWhateverTheApplicationsState) {
  for (const char* name : {"notifications.script", "notifications_resigned.script", "notifications_background.script"}) {
    SCOPED_TRACE(name);
    const Outcome o = runHost("hosted_notifications", {"--script", script(name)});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"notifications: still scheduled 1", "Hello from push",
                                   "notifications: remote, badge 1 4", "loader thread: run ended with 0"}))
        << o.output;
  }
}

// The script picks the library's one picture, then cancels a second pick; the program
// checks the pixels it was handed and then takes live camera frames: a rear camera and
// no front one (6: QMO_ERR_SYSTEM), 192 x 144 frames of a pattern that moves from frame
// to frame. Its camera capture is answered as a pick, with the same picture. The library
// is named by a path relative to where the run was started.
TEST(HostedMedia, PickedPictureAndCameraFrames) {
  const std::string library = std::filesystem::relative(script("library"), startFolder()).string();
  const Outcome o = runHost("hosted_picker", {"--script", script("picker.script")}, true,
                            "QUILLON_PHOTO_LIBRARY=" + quoted(library) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"picker: picked, count, format, in memory, pixels 1 1 2 1 1\n",
                                 "picker: cancelled pick, error 0 1\n",
                                 "camera: chosen, front chosen, front started, error 0 0 1 6\n",
                                 "camera: start, three frames, all right, stop, stopped heard 0 1 1 0 1\n",
                                 "camera: each frame moved on from the one before 1\n",
                                 "capture: taken, format, pixels 1 2 1\n", "capture: released 0\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// A WAV made by the program in memory, played on an audio channel, reaches the WAV
// output sample for sample, at the rate of the file it plays (the first sound of the
// run); the stop event of its end comes back to the program after the one of the play's
// own stop of the idle channel.
TEST(HostedSound, AWavPlayedByTheAudioPlayerReachesTheOutput) {
  quillon::platform::WavData d;
  ASSERT_NO_FATAL_FAILURE(runHostIntoWav("hosted_audio",
                                         {"audio: playing, duration, events at once 0 2000 1",
                                          "audio: stopped, events, channel 1 0", "loader thread: run ended with 0"},
                                         22050, 1, &d));
  // The file starts with the run: silence up to the play, then the two seconds of sound
  // that end the file.
  ASSERT_GE(d.samples.size(), 44100u);
  const size_t lead = d.samples.size() - 44100u;
  for (size_t i = 0; i < lead; ++i) ASSERT_EQ(d.samples[i], 0) << "sample " << i;
  size_t rises = 0;
  for (size_t i = lead + 1; i < d.samples.size(); ++i)
    if (d.samples[i - 1] < 0 && d.samples[i] >= 0) ++rises;
  EXPECT_NEAR(double(rises), 1000.0, 2.0);
}

// An audio stop callback raised inside a call that stops the channel: inside qmoAudioStop
// it may start an audio play or a movie, which plays as the stop returns; inside an
// audio play or a movie play either is refused with code 1001 (QMO_AUDIO_ERR_STATE,
// QMO_VIDEO_ERR_STATE) and the outer play goes on. A movie played from memory is
// refused, yet it stops the audio channel first, and the event comes inside it too.
// The same for a video stop callback raised inside qmoVideoStop, a movie play, a movie
// from memory and an audio play.
TEST(HostedVideo, AnAudioStopCallbackStartsAPlayOnlyInsideTheStop) {
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_cross_stop.mp4";
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 6, 12, 120, 90, 200));
  std::filesystem::rename(made, movie);
  const Outcome o = runHost("hosted_cross_stop", {});
  EXPECT_EQ(o.status, 0) << o.output;
  const std::string line = "cross: outer, inner, inside, answer, code, audio, movie ";
  const std::string video = "cross video: outer, inner, inside, answer, code, audio, movie ";
  EXPECT_TRUE(inOrder(o.output, {"cross: movie bytes read 1\n", line + "0 0 1 0 0 1 0", line + "0 1 1 0 0 0 1", line + "1 0 1 1 1001 1 0",
                                 line + "1 1 1 1 1001 1 0", line + "2 0 1 1 1001 0 1", line + "2 1 1 1 1001 0 1",
                                 line + "3 0 1 1 1001 0 0", line + "3 1 1 1 1001 0 0", video + "0 0 1 0 0 1 0",
                                 video + "0 1 1 0 0 0 1", video + "1 0 1 1 1001 0 1", video + "1 1 1 1 1001 0 1",
                                 video + "2 0 1 1 1001 0 0", video + "2 1 1 1 1001 0 0", video + "3 0 1 1 1001 1 0",
                                 video + "3 1 1 1 1001 1 0", "loader thread: run ended with 0"}))
      << o.output;
}

// A short movie made here (half a second) beside the program plays to its end, and the
// program sees its finish event.
TEST(HostedVideo, AShortMoviePlaysToItsFinishEvent) {
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_movie.mp4";
  // Made under a name of this process and moved into place whole, for runs side by side.
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 6, 12, 120, 90, 200));
  std::filesystem::rename(made, movie);
  const Outcome o = runHost("hosted_movie", {});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"movie: playing 0 1", "movie: finished, events, status 1 0",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// Where the video stop event runs: inside each call that ends the play while only the
// calling thread registered it; queued for every registered thread, and heard inside
// each one's yield, once another thread registered too.
TEST(HostedVideo, TheStopEventRunsInsideTheCallThatEndsThePlayOrInEachRegisteredThreadsYield) {
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_movie_stops.mp4";
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 6, 12, 120, 90, 200));
  std::filesystem::rename(made, movie);
  const Outcome o = runHost("hosted_movie_stops", {});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"movie stops: call, answer, inside it, in all 0 0 1 1\n",
                                 "movie stops: call, answer, inside it, in all 1 0 1 1\n",
                                 "movie stops: call, answer, inside it, in all 2 0 1 1\n",
                                 "movie stops: call, answer, inside it, in all 3 1 1 1\n",
                                 "movie stops: call, answer, inside it, in all 4 0 1 1\n",
                                 "movie stops: call, answer, inside it, in all 5 0 1 1\n",
                                 "movie stops: two threads: inside the stop, main, other, outside a yield 0 1 1 0 0\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// Input scripts: "waitframe" and a first frame that is an OpenGL ES swap.
// The script's "waitframe" ends at the program's first eglSwapBuffers as at its first
// qmoSurfaceShow (HostedRun's hosted_first_frame): the touch before it does not reach
// the program, the one after it does.
TEST(HostedScripts, WaitFrameEndsAtTheFirstSwap) {
  const Outcome o = runHost("hosted_first_frame_gl", {"--script", script("first_frame.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"firstframe: registered, sign-in asked 0\n",
                                 "firstframe: touches before the first frame, after it 0 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
  EXPECT_TRUE(inOrder(o.output, {"script: done\n", "loader thread: run ended with 0"})) << o.output;
}

// How a run ends: the exit status.
// The status is 0 once the run has started, whatever the program returned and also when
// it never ended (Hosts/HostedRun, HostedTerminate), but for a reported error that the
// settings make end the run (SysErrorDontStop=0 with SysQuitAfterTime set): the process
// ends with 1 there, and without the loader's line.
TEST(HostedEnding, AReportedErrorThatEndsTheRunEndsTheProcessWithStatus1) {
  const Outcome o = runHost("hosted_error_end", {});
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_TRUE(inOrder(o.output, {kBanner, "errorend: ending"})) << o.output;
  EXPECT_EQ(o.output.find("errorend: still running"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("run ended with"), std::string::npos) << o.output;
}

// A relative path in each variable that names a place (the photo library's is held by
// HostedMedia.PickedPictureAndCameraFrames) starts at the folder the run was started in,
// not at the executable's folder the run works in; so do the pictures when no folder is
// named for them.
TEST(HostedEnding, ARelativePathInAVariableStartsWhereTheRunWasStarted) {
  const std::filesystem::path start =
      std::filesystem::path(::testing::TempDir()) / ("quillon_start_" + std::to_string(::getpid()));
  const std::filesystem::path exeFolder(QUILLON_HOSTED_DIR);
  const std::string data = std::string(::testing::TempDir()) + "quillon_hosted_relative_data";
  const struct {
    const char* host;
    std::string env;
    std::string made;  // relative to the start folder
  } cases[] = {
      {"hosted_plain", "QUILLON_DATA=here/data", "here/data/Documents/plain.sav"},
      {"hosted_tone_cut_short", "QUILLON_AUDIO_WAV=here/wav/run.wav", "here/wav/run.wav"},
      {"hosted_shows", "QUILLON_FRAMES=1 QUILLON_FRAME_DIR=here/frames", "here/frames/frame-1.png"},
      {"hosted_shows", "QUILLON_FRAMES=2", "frame-2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    std::filesystem::remove_all(start);
    std::filesystem::create_directories(start);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    // QUILLON_DATA comes first, so that a row's own takes its place.
    const std::string run = "cd " + quoted(start.string()) + " && QUILLON_DATA=" + quoted(data) + " " + c.env +
                            " timeout -k 10 240 " + QUILLON_HOSTED_EMULATOR + " " + quoted((exeFolder / c.host).string());
    const quillon::test::CommandResult r = quillon::test::runCommand(run + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(inOrder(r.output, {"loader thread: run ended with 0"})) << r.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(start / c.made)) << r.output;
    EXPECT_FALSE(std::filesystem::exists(exeFolder / std::filesystem::path(c.made).begin()->string())) << r.output;
  }
  std::filesystem::remove_all(start);
  std::filesystem::remove_all(data);
}

// A missing configuration.
// A host packed with no configuration text shows the missing qmo.cnx in an error dialog,
// its settings not read yet (SysErrorDontStop unset would ignore errors afterwards), and
// starts the program once the dialog is answered.
TEST(HostedConfiguration, AMissingQmoCnxIsShownInADialogBeforeTheProgramStarts) {
  const Outcome o = runHost("hosted_empty_config", {"--script", script("empty_config.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  const std::string title = "\"Error (Quillon v8.4.0 [475431])\"";
  EXPECT_TRUE(inOrder(o.output, {"alert: shown " + title +
                                     " \"could not find qmo.cnx, either embedded or as an external file\" [Continue]\n",
                                 "alert: " + title + " answered \"Continue\"\n", "plain: running\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// Where the audio stop event runs.
// Inside each call that stops the current channel (3 here) while only the calling
// thread registered it: qmoAudioStop, a play from memory, a play of a file, a movie play
// and a movie from memory (refused); its data is the channel's number. Once another
// thread registered too, a stop's event and that of a play's end are queued for both,
// and each thread hears them inside its own yield.
TEST(HostedAudioStops, TheStopEventRunsInsideTheCallThatStopsTheChannelOrInEachRegisteredThreadsYield) {
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_audio_stops.mp4";
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 6, 12, 120, 90, 200));
  std::filesystem::rename(made, movie);
  const Outcome o = runHost("hosted_audio_stops", {});
  EXPECT_EQ(o.status, 0) << o.output;
  const std::string line = "audio stops: call, answer, inside it, in all, channel ";
  EXPECT_TRUE(inOrder(o.output, {line + "0 0 1 1 3\n", line + "1 0 1 1 3\n", line + "2 0 1 1 3\n",
                                 line + "3 0 1 1 3\n", line + "4 1 1 1 3\n",
                                 "audio stops: two threads, a stop: inside it, main, other, outside a yield, "
                                 "channels 0 1 1 0 0 3 3\n",
                                 "audio stops: two threads, a play to its end: main, other, outside a yield, "
                                 "channels 2 2 0 0 3 3\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// Headless OpenGL ES without a display server or a variable of the environment.
// A GL program draws, reads its frame back and swaps with none of the variables that
// choose Mesa's display or renderer (the suite's own run sets them) and no display
// server named.
TEST(HostedHeadlessGL, AGLRunNeedsNoDisplayServerAndNoEnvironmentVariable) {
  const Outcome o = runHost("hosted_gl", {}, false,
                            "env -u EGL_PLATFORM -u LIBGL_ALWAYS_SOFTWARE -u GALLIUM_DRIVER -u MESA_LOADER_DRIVER_OVERRIDE "
                            "-u DISPLAY -u WAYLAND_DISPLAY ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"gl: initialised, version, configs, context 1 1 3 1 1\n",
                                 "gl: cleared green, swapped 0 255 0 1\n", "gl: terminated 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

}  // namespace

// The camera capture waiting for the user while the application is suspended and ended.
// Taken as a yield would take it, the suspend leaves the capture waiting; the end then
// comes to the program's thread inside the call, which never returns, in the background
// as when only resigned.
TEST(HostedCaptureWait, ACaptureWaitingWhenASuspendedApplicationIsEnded) {
  for (const char* ending : {"waits_background.script", "waits_resigned.script"}) {
    SCOPED_TRACE(ending);
    const Outcome o = runHost("hosted_waits_5", {"--script", script(ending)});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"waits: ready", "loader thread: still running as the application ends, not joined",
                                   "done main"}))
        << o.output;
    EXPECT_EQ(o.output.find("waits: returned"), std::string::npos) << o.output;
  }
}

// The exit value of runs that end neither by main's return nor by the main thread's
// qmoDeviceExit (device_numbers.h, device.h): the value the main thread set as
// QMO_DEVICE_EXIT_VALUE holds when it leaves through the thread extension's exit (its low
// byte, read as signed); qmoDeviceExit on another thread ends the run with its value.
TEST(HostedExitWays, TheSetExitValueAndAnExitFromAnotherThread) {
  const struct {
    const char* host;
    std::vector<std::string> expected;
  } cases[] = {
      {"hosted_exit_ways_1", {kBanner, "exit ways: set 0x1FE, result 0", "loader thread: run ended with -2\n"}},
      {"hosted_exit_ways_2",
       {kBanner, "exit ways: the second thread leaves with 5", "loader thread: run ended with 5\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Outcome o = runHost(c.host, {});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, c.expected)) << o.output;
    EXPECT_EQ(o.output.find("exit ways: the main thread still runs"), std::string::npos) << o.output;
  }
}

// device_numbers.h as a program reads it in a headless run: the OS id 14, the
// floating-point unit's kind 3, the state running, no exit value handed on, the runtime
// and SDK versions with their texts, this machine's architecture with its name, and the
// hashes of the model and identifier texts.
TEST(HostedDeviceProperties, AHeadlessRunReadsTheHeadersAnswers) {
#if defined(__aarch64__)
  const std::string architecture = "props: architecture 15\nARMv8-A_AARCH64\n";
#else
  const std::string architecture = "props: architecture 11\nAMD64\n";
#endif
  const Outcome o = runHost("hosted_device_props", {});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"props: os, fpu, app state, exit value handed on 14 3 5 0\n",
                                 "props: runtime version, its text, sdk version, its text 272384 1 525312 1\n",
                                 architecture, "props: model hash, identifier hash 1 1\n",
                                 "props: pid, dpi, scaled dpi, processors above 0 1 1 1 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// quillon/osexec.h: Execute with exitAfter ends the application with exit value 0 and
// does not return, whether the system opened the URL or not. The system's opener here is
// a program of the test's own, first on the path, that opens (ends with 0) or does not.
TEST(HostedURLLaunching, ExecuteWithExitAfterEndsTheRunWithZero) {
  const std::filesystem::path bin = std::filesystem::path(::testing::TempDir()) / "quillon_osexec_opener";
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "opened" : "not opened");
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    {
      std::ofstream opener(bin / "xdg-open");
      opener << "#!/bin/sh\necho \"opener: $1\"\nexit " << (opens ? 0 : 1) << "\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const Outcome o = runHost("hosted_osexec_exit", {}, false, "PATH=" + quoted(bin.string()) + ":\"$PATH\" ");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"osexec: opening", "opener: myapp://open", "loader thread: run ended with 0\n"}))
        << o.output;
    EXPECT_EQ(o.output.find("osexec: returned"), std::string::npos) << o.output;
  }
  std::filesystem::remove_all(bin);
}

// debug.h: the application's termination ends the wait of an error dialog nobody
// answers: the report returns 0 and the program goes on, its quit request set.
TEST(HostedErrorDialog, TheApplicationsTerminationEndsTheDialogsWaitWithZero) {
  const Outcome o = runHost("hosted_error_terminated", {"--script", script("error_terminated.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"alert: shown \"Error (Quillon v8.4.0 [475431])\" \"errorterm: waiting\"",
                                 "errorterm: dialog ended with, quit requested 0 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// A relative host folder given to the drive-mounting extension is found from the bundle
// folder, which the runtime makes the working folder at start: run from the bundle's
// parent, "." mounts the bundle (the executable is there) and the bundle's own name,
// a folder of the start folder, is no folder of the bundle.
TEST(HostedVFS, ARelativeFolderIsFoundFromTheBundleNotFromTheStartFolder) {
  const Outcome o = runHost("hosted_vfs", {}, true);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"vfs: bundle mounted, executable there, start folder's folder mounted 0 1 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// The device's prompt records no code of its own; its wait yields, and a yield leaves
// QMO_ERR_NOT_INITIALISED in the slot of the sound or the socket module while that one
// is off (DisableSound, DisableSocket), and nothing while both run.
TEST(HostedPrompt, TheWaitLeavesOnlyTheCodesOfTheModulesThatAreOff) {
  const struct {
    const char* host;
    const char* codes;  // answered, sound, socket
  } cases[] = {{"hosted_prompt_codes", "1 0 0"},
               {"hosted_prompt_codes_sound_off", "1 5 0"},
               {"hosted_prompt_codes_socket_off", "1 0 5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Outcome o = runHost(c.host, {"--script", script("prompt_codes.script")});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {std::string("prompt codes: answered, sound, socket ") + c.codes + "\n",
                                   "loader thread: run ended with 0"}))
        << o.output;
  }
}

// A built-in extension's result that comes after its entry has returned (a test-hook
// callback, queued for the main thread) runs inside the next wait of that thread that
// yields: qmoDeviceYield, qmoDeviceYieldUntilEvent, the error dialog, the text prompt,
// and a pick the application is suspended during; never inside the call that queued it,
// nor outside the wait. The dialog and the prompt yield only until they are answered, so
// the script answers each once the callback has shown a frame from inside it. A pick the
// application is not suspended during only sleeps: the callback comes at the next yield
// after it.
TEST(HostedLateResults, ALateResultComesInsideEachWaitThatYields) {
  const Outcome o = runHost("hosted_late_in_waits", {"--script", script("late_in_waits.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"late: yield: before, by its end, outside 0 1 0\n",
                                 "late: yield until event: before, by its end, outside 0 1 0\n",
                                 "late: error dialog: before, by its end, outside 0 1 0\n",
                                 "late: text prompt: before, by its end, outside 0 1 0\n",
                                 "late: pick, suspended during it: before, by its end, outside 0 1 0\n",
                                 "late: pick, not suspended: before, by its end, outside 0 0 0\n",
                                 "late: after the pick, at the next yield 1\n", "loader thread: run ended with 0"}))
      << o.output;
}

// A GL suspend leaves the program's context as it is (gl_numbers.h): with
// SysGlesSuspendWithApp on, the suspend and the resume callback each run with the
// context the program made still current and its texture still there, and the texture
// is drawn from after the resume.
TEST(HostedGLSuspend, TheContextAndItsObjectsStayAcrossASuspend) {
  const Outcome o = runHost("hosted_gl_suspend", {"--script", script("gl_suspend.script")});
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"gl suspend: must suspend, context, texture 1 1 1\n",
                                 "gl suspend: suspend: the same context current, texture there, error 1 1 0\n",
                                 "gl suspend: resume: the same context current, texture there, error 1 1 0\n",
                                 "gl suspend: suspends, resumes, texel read back 1 1 1\n",
                                 "loader thread: run ended with 0"}))
      << o.output;
}

// qmoDeviceExit inside a callback that runs on the program's own thread leaves at once
// (docs/programs/rules.md), for each kind of it: queued ones inside a yield (a timer, a
// callback queued to the thread, an extension's result, the GL suspend, a touch, a key,
// the memory warning, a name lookup's answer, the quit, a character, the GL resume, the
// orientation, the charger, the network, a pointer button, a pointer motion, a touch's
// motion, a socket's accept, a connect's outcome, a socket readable and one writable, a
// location fix, the audio player's stop at the end of its play),
// ones inside the call that needs them (the debug callback, the surface's draw, a
// decompression stream's read, a memory manager's malloc, realloc and free, the audio
// player's stop inside qmoAudioStop, a user file system's open inside qmoFileOpen, the
// video's stop inside qmoVideoStop, the screen size inside a qmoSurfaceShow that takes a
// turn up) and a thread's exit callback. The pause and unpause, in the background and
// back, are walked beside the callbacks off the program's threads (hosted_ends_1 and 2
// of AnExitInsideAnyCallbackEndsTheRunWithItsValue). The run ends
// with the value; nothing of the callback runs after the exit, nor, for a callback
// inside a call, anything of the program after that call; no callback is kept as one
// off the program's threads.
TEST(HostedEnds, AnExitInsideACallbackOnTheProgramsThreadLeavesAtOnce) {
  const struct {
    int n;
    const char* what;
    bool insideTheCall;
    const char* script;
  } cases[] = {
      {1, "a timer", false, nullptr},
      {2, "a callback queued to the thread", false, nullptr},
      {3, "an extension's result", false, nullptr},
      {4, "the debug callback", true, nullptr},
      {5, "the surface's draw", true, nullptr},
      {6, "a decompression stream's read", true, nullptr},
      {7, "a memory manager's malloc", true, nullptr},
      {8, "a thread's exit callback", false, nullptr},
      {9, "the GL suspend", false, "gl_suspend.script"},
      {10, "a touch", false, "exits_input.script"},
      {11, "a key", false, "exits_input.script"},
      {12, "the memory warning", false, "exits_input.script"},
      {13, "a name lookup's answer", false, nullptr},
      {14, "the quit", false, "terminate.script"},
      {15, "a character", false, "exits_input.script"},
      {16, "the GL resume", false, "gl_suspend.script"},
      {17, "the orientation", false, "exits_input.script"},
      {18, "a memory manager's realloc", true, nullptr},
      {19, "a memory manager's free", true, nullptr},
      {20, "the audio player's stop", true, nullptr},
      {21, "the charger", false, "exits_input.script"},
      {22, "the network", false, "exits_input.script"},
      {23, "a user file system's open", true, nullptr},
      {24, "a pointer button", false, "exits_input.script"},
      {25, "a pointer motion", false, "exits_input.script"},
      {26, "a touch's motion", false, "exits_input.script"},
      {27, "a socket's accept", false, nullptr},
      {28, "a connect's outcome", false, nullptr},
      {29, "a socket readable", false, nullptr},
      {30, "a socket writable", false, nullptr},
      {31, "the video's stop", true, nullptr},
      {32, "the screen size", false, "exits_input.script"},
      {33, "a location fix", false, "exits_input.script"},
      {34, "the audio player's stop at the play's end", false, nullptr},
  };
  // The movie that row 31 plays and stops.
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_exits.mp4";
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 6, 12, 120, 90, 200));
  std::filesystem::rename(made, movie);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    if (c.script != nullptr) args = {"--script", script(c.script)};
    const Outcome o = runHost("hosted_exits_" + std::to_string(c.n), args);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_TRUE(inOrder(o.output, {"loader thread: run ended with " + std::to_string(40 + c.n) + "\n"})) << o.output;
    EXPECT_EQ(o.output.find("exits: after the exit, in the callback"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("exits: still running"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("the callback ends here"), std::string::npos) << o.output;
    if (c.insideTheCall) {
      EXPECT_EQ(o.output.find("exits: after the call"), std::string::npos) << o.output;
    }
  }
}

// A headless run plays a movie without its sound: a movie with a loud sound track plays
// to its finish event, and the run leaves no WAV file, which it makes only at the first
// sound the program plays (the mixer's or the audio player's).
TEST(HostedVideo, AMoviesSoundTrackIsNotPlayedInAHeadlessRun) {
  const std::filesystem::path movie = std::filesystem::path(QUILLON_HOSTED_DIR) / "hosted_movie.mp4";
  const std::string made = movie.string() + "." + std::to_string(getpid());
  ASSERT_TRUE(quillon::test::encodeMovie(made, 32, 32, 12, 12, 120, 90, 200, AV_CODEC_ID_MPEG4, 1000));
  AVFormatContext* format = nullptr;
  ASSERT_GE(avformat_open_input(&format, made.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  EXPECT_GE(av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0) << "the movie has a sound track";
  avformat_close_input(&format);
  std::filesystem::rename(made, movie);
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "quillon_movie_sound";
  std::filesystem::remove_all(folder);
  const std::string wav = (folder / "run.wav").string();
  const Outcome o = runHost("hosted_movie", {}, false, "QUILLON_AUDIO_WAV=" + quoted(wav) + " ");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_TRUE(inOrder(o.output, {"movie: playing 0 1", "movie: finished, events, status 1 0",
                                 "loader thread: run ended with 0"}))
      << o.output;
  EXPECT_FALSE(std::filesystem::exists(wav)) << o.output;
  std::filesystem::remove_all(folder);
}
