// A helper process for the device-identifier tests: prints the identifier once.
// With no argument it is the identifier of this executable on this machine; with a
// machine-id file and a data folder, the one made from those.
#include <cstdio>

#include "platform/identifier/identifier.h"
#include "platform/sandbox/sandbox.h"

int main(int argc, char** argv) {
  std::string identifier;
  if (argc == 3) {
    identifier = quillon::platform::identifierFrom({argv[1]}, "deviceid_helper", argv[2]);
  } else {
    if (!quillon::platform::Sandbox::current().chooseAtLaunch()) return 2;
    identifier = quillon::platform::identifierForVendor();
  }
  std::printf("%s\n", identifier.c_str());
  return identifier.empty() ? 1 : 0;
}
