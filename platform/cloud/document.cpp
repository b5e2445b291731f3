// UIDocument: open, save and close over real files, completing on later turns of the
// UI loop, with the container's injected failures; its state and state notifications.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/app/app.h"
#include "platform/cloud/cloud.h"
#include "platform/cloud/cloud_internal.h"
#include "platform/log/log.h"
#include "platform/runloop/runloop.h"

namespace quillon::platform::cloud {
namespace {

// Open, close and save each check the thread, then queue a closure on the main run loop that does
// the work, updates the document and calls done last. A successful open or save puts the document
// in gOpen, a list of weak pointers guarded by gOpenMutex; closing or destruction takes it out. A
// change in a file's state reaches its documents through that list, matched by path.
std::mutex gOpenMutex;
std::vector<std::weak_ptr<Document>> gOpen;

// A refused post is only logged: the closure goes with its done callback, so the caller gets no
// completion.
void later(UITask task) {
  if (!RunLoop::main().post(std::move(task))) logWrite("platform: a document operation was lost: out of memory");
}

bool readFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  // With an empty file this sets the fail bit on bytes, not on in, so the read still succeeds with
  // empty contents.
  bytes << in.rdbuf();
  contents = bytes.str();
  return !in.bad();
}

bool writeFile(const std::string& path, const std::string& contents) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
  // Closing flushes the buffer before the stream is tested, so a write that fails only at the
  // flush, as on a full disk, still returns false.
  out.close();
  return bool(out);
}

}  // namespace

void documentOpened(const std::shared_ptr<Document>& document) {
  std::lock_guard<std::mutex> lock(gOpenMutex);
  std::erase_if(gOpen, [](const std::weak_ptr<Document>& d) { return d.expired(); });
  gOpen.push_back(document);
}

void documentClosed(const Document* document) {
  std::lock_guard<std::mutex> lock(gOpenMutex);
  // In the destructor the weak pointer has already expired, so the entry goes by !open; on a close
  // the document is alive and goes by its address.
  std::erase_if(gOpen, [document](const std::weak_ptr<Document>& d) {
    const std::shared_ptr<Document> open = d.lock();
    return !open || open.get() == document;
  });
}

void documentsOfFileChangedState(const std::string& path) {
  std::vector<std::shared_ptr<Document>> open;
  {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    for (const std::weak_ptr<Document>& d : gOpen)
      if (std::shared_ptr<Document> doc = d.lock(); doc && doc->fileURL() == path) open.push_back(std::move(doc));
  }
  // Posted after the lock is released, as gOpenMutex is not recursive; the strong pointers keep
  // the documents alive meanwhile.
  for (const auto& doc : open) doc->postStateChanged();
}

Document::Document(std::string fileURL) : url_(std::move(fileURL)) {}

Document::~Document() { documentClosed(this); }

uint32_t Document::documentState() const {
  // The conflict bit is added to either base state, so a closed document can carry it too.
  uint32_t state = open_ ? kDocumentStateNormal : kDocumentStateClosed;
  if (!Container::shared().unresolvedConflictVersionsOfItemAtURL(url_).empty()) state |= kDocumentStateInConflict;
  return state;
}

void Document::postStateChanged() {
  if (!uiThreadCheck("UIDocument state change")) return;
  NotificationCenter::defaultCenter().postNotification({kDocumentStateChangedNotification, this, {}, {}});
}

void Document::openWithCompletionHandler(std::function<void(bool)> done) {
  if (!uiThreadCheck("UIDocument::openWithCompletionHandler")) return;
  later([self = shared_from_this(), done = std::move(done)] {
    std::string contents;
    // The order counts: an injected failure skips the file, and only a completed read reaches
    // loadFromContentsOfType.
    const bool ok = !Container::shared().takeFailure(Container::Operation::open) && readFile(self->url_, contents) &&
                    self->loadFromContentsOfType(contents);
    if (ok) {
      self->open_ = true;
      documentOpened(self);
      if (self->documentState() & kDocumentStateInConflict) self->postStateChanged();
    }
    if (done) done(ok);
  });
}

void Document::closeWithCompletionHandler(std::function<void(bool)> done) {
  if (!uiThreadCheck("UIDocument::closeWithCompletionHandler")) return;
  later([self = shared_from_this(), done = std::move(done)] {
    // A failure here changes only what done receives; the document is closed and unlisted either
    // way.
    const bool ok = !Container::shared().takeFailure(Container::Operation::close);
    self->open_ = false;
    documentClosed(self.get());
    if (done) done(ok);
  });
}

void Document::saveToURLForOverwritingCompletionHandler(const std::string& url, std::function<void(bool)> done) {
  if (!uiThreadCheck("UIDocument::saveToURL")) return;
  later([self = shared_from_this(), url, done = std::move(done)] {
    const bool ok = !Container::shared().takeFailure(Container::Operation::save) &&
                    writeFile(url, self->contentsForType());
    if (ok) {
      // Only a successful write moves the document to url, and it then counts as open even if it
      // was never opened.
      self->url_ = url;
      self->open_ = true;
      documentOpened(self);
    }
    if (done) done(ok);
  });
}

}  // namespace quillon::platform::cloud
