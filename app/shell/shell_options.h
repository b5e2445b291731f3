// The host executable's command line, checked before anything starts.
#pragma once

#include <cstdio>

namespace quillon::shell {

// Checks the arguments: "--help" (or "-h") prints the usage to `out` and asks for exit
// status 0; an unknown argument, "--script" without a file, or with a file that cannot
// be read, is no regular file of at most 1 MiB or has a bad line (named with its line
// number and what is wrong), is named on `err` and asks for exit status 2. A good
// script is read whole here and kept for the launch (the last one named runs). Returns
// -1 when the run may go on, else the exit status.
int checkOptions(int argc, char** argv, std::FILE* out, std::FILE* err) noexcept;

}  // namespace quillon::shell
