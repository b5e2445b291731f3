// The process entry of a host executable: the UI thread's set-up, then the
// application's run loop until it terminates.
#include <cstdio>
#include <cstdlib>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "app/shell/shell.h"
#include "app/shell/shell_options.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "platform/app/app.h"
#include "platform/view/compositor.h"

namespace shell = quillon::shell;

int main(int argc, char** argv) {
  if (const int status = shell::checkOptions(argc, argv, stdout, stderr); status >= 0) return status;
  shell::AutoreleasePool* pool = shell::autoreleasePoolCreate(1);
  qmoDebugOutputPrintf("%s: main thread\n", qmoDeviceGetFullVersionString());
  if (!shell::createLoaderFinished()) {
    qmoDebugOutputPrintf("main: no loader-finished semaphore\n");
    shell::autoreleasePoolRelease(pool);
    return 1;
  }
  // The dialog and terminate mutexes are initialised statically.
  qmoSurfaceShowSyncInit();
  qmoDeviceInit(QMO_MODULE_DEBUG);
  g_argc = argc;
  g_argv = argv;

  qmoShellRegisterDelegateClass();
  int result = quillon::platform::UIApplicationMain(argc, argv, nullptr, "qmoAppDelegate");
  std::printf("done main\n");
  std::fflush(stdout);
  if (result == 0 && shell::loaderStartFailed()) result = 1;
  if (shell::loaderStarted()) {
    // The loader thread outlived the application (its program suspended, or not
    // quitting): it is still inside the runtime. The process ends at once, as the system
    // ends a terminated application, without the exit handlers and static destructors,
    // which would tear down what that thread stands on; no leak check either, which
    // cannot read a thread stopped in the middle of the program's call. The pictures
    // of the screen being written are finished first.
    quillon::platform::Compositor::main().finishPictures();
    std::fflush(stderr);
    std::_Exit(result);
  }
  shell::autoreleasePoolRelease(pool);
  return result;
}
