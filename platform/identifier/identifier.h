// The per-device identifier generator of the platform stand-in: the same text for
// one application on one machine, in the form of a UUID (36 characters, upper case).
// It is a hash of the machine's id and the application; on a machine without an id,
// a random UUID made once and kept in the data folder.
#pragma once

#include <string>
#include <vector>

namespace quillon::platform {

// The identifier of the running application (its executable) on this machine.
std::string identifierForVendor() noexcept;
// Tests: the identifier answered from now on (empty: the generated one again).
void setIdentifierForVendor(const std::string& identifier);

// The same from given sources: the first readable, non-empty machine-id file of the
// list, else the file "device-identifier" in the data folder (made when missing).
// Empty when neither can be had.
std::string identifierFrom(const std::vector<std::string>& machineIdFiles, const std::string& application,
                           const std::string& dataFolder) noexcept;

}  // namespace quillon::platform
