// Address records for the address and socket tests.
#pragma once

#include <cstring>
#include <string>

#include "services/inet/inet.h"

namespace quillon::test {

// A local (path) address, or an abstract one when asked.
inline qmoInetAddress localAddress(const std::string& path, bool abstract = false) {
  qmoInetAddress a{};
  a.kind = QMO_INET_LOCAL;
  a.local = 1;
  a.abstractName = abstract ? 1 : 0;
  std::strncpy(a.localPath, path.c_str(), sizeof a.localPath - 1);
  return a;
}

}  // namespace quillon::test
