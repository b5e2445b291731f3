// The metadata query: a scan of the container's documents scope by file name, on a
// later turn of the UI loop.
#include <filesystem>
#include <system_error>

#include "platform/app/app.h"
#include "platform/cloud/cloud.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform::cloud {

// Starts a scan at most once per query: started_ is set before the post, so a second call returns
// false. The posted closure holds the query alive until gather runs on the main loop. There gather
// fills results_ and then notifies.
bool MetadataQuery::startQuery() {
  if (!uiThreadCheck("NSMetadataQuery::startQuery") || started_) return false;
  started_ = true;
  if (RunLoop::main().post([self = shared_from_this()] { self->gather(); })) return true;
  logWrite("platform: a metadata query was lost: out of memory");
  return false;
}

void MetadataQuery::gather() {
  if (stopped_) return;
  const std::string root = Container::shared().URLForUbiquityContainerIdentifier();
  results_.clear();
  if (!root.empty()) {
    std::error_code error;
    namespace fs = std::filesystem;
    // The error_code forms end the scan without throwing, as when the folder is missing; results
    // found so far stay and the notification still goes out.
    for (auto it = fs::recursive_directory_iterator(root + "/Documents", error); !error && it != fs::end(it);
         it.increment(error)) {
      if (it->is_regular_file(error) && it->path().filename() == name_)
        results_.push_back({name_, it->path().string()});
    }
  }
  NotificationCenter::defaultCenter().postNotification({kMetadataQueryDidFinishGatheringNotification, this, {}, {}});
}

}  // namespace quillon::platform::cloud
