// UIApplicationMain: the delegate classes by name, the launch options and the UI loop's run.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/app/app.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"
#include "platform/sandbox/sandbox.h"
#include "platform/script/script.h"

namespace quillon::platform {
namespace {

std::mutex gClassesMutex;
std::map<std::string, DelegateFactory> gClasses;  // under gClassesMutex
LaunchOptions gNextOptions;                       // under gClassesMutex

}  // namespace

void registerApplicationDelegateClass(const char* name, DelegateFactory make) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(gClassesMutex);
  gClasses[name] = make;
}

void setNextLaunchOptions(LaunchOptions options) {
  std::lock_guard<std::mutex> lock(gClassesMutex);
  gNextOptions = std::move(options);
}

int UIApplicationMain(int argc, char** argv, const char* /*principalClassName*/, const char* delegateClassName) noexcept {
  // A script that is named but does not read whole ends the run before anything starts:
  // a run without its input would only time out, or pass for the wrong reason.
  if (!keepScriptFromArguments(argc, argv)) return 2;
  RunLoop& loop = RunLoop::main();
  loop.bindToCurrentThread();
  try {
    DelegateFactory make = nullptr;
    LaunchOptions options;
    {
      std::lock_guard<std::mutex> lock(gClassesMutex);
      auto it = gClasses.find(delegateClassName != nullptr ? delegateClassName : "");
      if (it != gClasses.end()) make = it->second;
      options = std::exchange(gNextOptions, LaunchOptions{});
    }
    std::unique_ptr<UIApplicationDelegate> delegate = make != nullptr ? make() : nullptr;
    if (!delegate) {
      logWrite((std::string("platform: no application delegate class named ") +
                (delegateClassName != nullptr ? delegateClassName : "(null)"))
                   .c_str());
      return 1;
    }
    // As on the device, HOME names the sandbox for the rest of the process. Nothing else
    // runs yet, so changing the environment is safe here.
    if (Sandbox::current().chooseAtLaunch()) setenv("HOME", Sandbox::current().homePath().c_str(), 1);
    UIApplication& app = UIApplication::sharedApplication();
    app.setDelegate(delegate.get());
    loop.post([&app, &options] {
      if (UIApplicationDelegate* d = app.delegate())
        d->applicationDidFinishLaunchingWithOptions(app, options.empty() ? nullptr : &options);
      raiseLifeCycleEventNow(kEventBecomeActive);
      startKeptScript();
    });
    loop.run();
    stopScript();
    app.setDelegate(nullptr);
    return 0;
  } catch (...) {
    logWrite("platform: the application ended with an exception");
    stopScript();
    UIApplication::sharedApplication().setDelegate(nullptr);
    return 1;
  }
}

}  // namespace quillon::platform
