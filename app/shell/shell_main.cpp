// The process entry of a host executable: the UI thread's set-up, then the
// application's run loop until it terminates.
#include <cstdio>

#include "core/debug/debug.h"
#include "core/device/device.h"
#include "app/shell/shell.h"
#include "app/shell/shell_options.h"
#include "core/surface/surface.h"
#include "core/surface/surface_platform.h"
#include "platform/app/app.h"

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
  shell::autoreleasePoolRelease(pool);
  return result;
}
