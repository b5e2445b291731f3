// The application bundle: Info.plist values, localized strings and resource paths.
#include <sys/stat.h>

#include "platform/log/log.h"
#include "platform/sandbox/sandbox.h"

namespace quillon::platform {
namespace {

// Reads a key-value file of the bundle; a missing file is an empty table.
std::map<std::string, std::string> readTable(const std::string& path) {
  // An early return gives the same empty table for a missing file as for an empty one, so callers
  // needn't tell them apart.
  std::map<std::string, std::string> table;
  std::string text;
  if (!readWholeFile(path, text)) return table;
  int bad = 0;
  // The well-formed lines are in `table` even when this returns false, so a bad line costs only
  // itself. Just the first bad line's number comes back, so one message is logged per file.
  if (!parseKeyValueText(text, table, &bad))
    logWrite((logEscaped(path) + ": line " + std::to_string(bad) + " is malformed and was skipped").c_str());
  return table;
}

}  // namespace

Bundle& Bundle::mainBundle() noexcept {
  static Bundle bundle;
  return bundle;
}

// Nothing is read here: the next lookup finds `loaded_` false and the tables gone, and reads the
// files from the folder current by then.
void Bundle::reload() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
  info_.clear();
  tables_.clear();
}

// The caller holds mutex_. bundlePath() takes the sandbox's mutex inside it, so code holding the
// sandbox's mutex must not call into Bundle.
void Bundle::loadLocked() const {
  if (loaded_) return;
  info_ = readTable(Sandbox::current().bundlePath() + "/Info.plist");
  // Set even when the file was missing, so the disk isn't tried again until reload().
  loaded_ = true;
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

bool Bundle::infoBool(const std::string& key, bool defaultValue) const {
  const auto value = infoValue(key);
  if (!value) return defaultValue;
  if (*value == "YES" || *value == "true" || *value == "1") return true;
  if (*value == "NO" || *value == "false" || *value == "0") return false;
  return defaultValue;
}

// The parser joins list items with line feeds, so "[a, b]" is stored as "a\nb" and splits into two
// items here. A plain value gives one item.
std::vector<std::string> Bundle::infoArray(const std::string& key) const {
  std::vector<std::string> items;
  const auto value = infoValue(key);
  if (!value || value->empty()) return items;
  size_t pos = 0;
  for (;;) {
    const size_t end = value->find('\n', pos);
    items.push_back(value->substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return items;
}

std::string Bundle::localizedStringForKeyValueTable(const std::string& key, const std::string& value,
                                                    const std::string& table) const {
  const std::string name = table.empty() ? "Localizable" : table;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tables_.find(name);
  // A missing table is cached as an empty one, so its file is looked for once per reload.
  if (it == tables_.end())
    it = tables_.emplace(name, readTable(Sandbox::current().bundlePath() + "/" + name + ".strings")).first;
  auto found = it->second.find(key);
  if (found != it->second.end()) return found->second;
  return value.empty() ? key : value;
}

std::string Bundle::pathForResourceOfType(const std::string& name, const std::string& type) const {
  if (name.empty() || name.find("..") != std::string::npos) return {};
  std::string path = Sandbox::current().bundlePath() + "/" + name;
  if (!type.empty()) path += "." + type;
  struct stat st {};
  // A folder of that name gives an empty path too, as only a regular file counts.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}

}  // namespace quillon::platform
