// The folders of the picker and the album, shared by their files.
#pragma once

#include <string>
#include <vector>

namespace quillon::platform::picker_detail {

// The folder, or <home>/Media/<leaf> when none was set.
std::string folderOr(const std::string& set, const char* leaf);
// Regular files of a folder, in name order.
std::vector<std::string> filesOf(const std::string& folder);

}  // namespace quillon::platform::picker_detail
