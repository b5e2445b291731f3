// The cloud documents extension's iOS half: the wrapper that finds the named document
// with a metadata query, reads it through a document subclass and writes it, creating
// it when absent; conflicts resolved, when asked for, on the global queue, one
// resolution at a time. Everything but the resolution runs on the UI thread.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/edk/edk.h"
#include "extensions/icloud/icloud_platform.h"
#include "extensions/kit/kit.h"
#include "platform/app/app.h"
#include "platform/cloud/cloud.h"

namespace {

namespace pf = quillon::platform;
namespace cloud = quillon::platform::cloud;
namespace kit = quillon::extkit;

// The wrapper's own codes; resultCode turns them into the hosted program's.
enum : int32_t { kOk = 0, kBadArgument = 1, kNotStarted = 4, kUnavailable = 5 };

// Codes 0 to 4 pass unchanged, 5 becomes 6 and 6 becomes 7; anything outside the table becomes 4.
// So kUnavailable (5) is answered as 6, and -1 or 9 as 4.
int32_t resultCode(int32_t code) noexcept {
  constexpr int32_t kMapped[] = {0, 1, 2, 3, 4, 6, 7};
  return code >= 0 && code < 7 ? kMapped[code] : 4;
}

// Conflict resolution, one at a time: files asked for while a resolution runs wait
// for it, and a file already waiting is not queued twice.
std::mutex gResolveMutex;
std::deque<std::string> gToResolve;
// Guarded by gResolveMutex like the queue; true from the moment a worker is dispatched until that
// worker finds the queue empty.
bool gResolving = false;

// Runs without gResolveMutex held, so new requests can queue up meanwhile. The other versions are
// removed first, then whatever is still listed as unresolved is marked resolved.
void resolveConflicts(const std::string& url) {
  kit::log("Started resolving conflict\n");
  cloud::Container& container = cloud::Container::shared();
  container.removeOtherVersionsOfItemAtURL(url);
  for (const auto& version : container.unresolvedConflictVersionsOfItemAtURL(url)) version->setResolved(true);
  kit::log("Resolving conflict handling done (failed or succeeded)\n");
}

// The worker drains the queue one file at a time. The empty check and the clearing of gResolving
// share one lock: a request either lands before the check and is picked up here, or finds the flag
// false and dispatches a new worker.
void resolveQueued() {
  for (;;) {
    std::string url;
    {
      std::lock_guard<std::mutex> lock(gResolveMutex);
      if (gToResolve.empty()) {
        gResolving = false;
        return;
      }
      url = std::move(gToResolve.front());
      gToResolve.pop_front();
    }
    resolveConflicts(url);
  }
}

// The file is queued in either case, but a worker is dispatched only if none runs. While A is
// being resolved, two requests for B leave one entry; a new request for A is queued again, because
// A left the queue before its resolution began.
void requestResolution(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(gResolveMutex);
    if (std::find(gToResolve.begin(), gToResolve.end(), url) == gToResolve.end()) gToResolve.push_back(url);
    if (gResolving) return;
    gResolving = true;
  }
  cloud::dispatchGlobalAsync(&resolveQueued);
}

// Holds the bytes of both directions apart: opening fills `data`, saving hands out `toWriteData`,
// so what was read never changes what a save writes. The conflict flag is the document's own copy,
// looked at when its state changes.
class ICloudDoc : public cloud::Document {
 public:
  using Document::Document;
  bool isSupportConflictResolution = false;
  std::string toWriteData;
  std::string data;

  bool loadFromContentsOfType(const std::string& contents) override {
    kit::log("loadFromContents (received NSData)\n");
    data = contents;
    return true;
  }
  std::string contentsForType() override {
    kit::log("contentsForType (saving NSData)\n");
    return toWriteData;
  }
};

// The bytes read (null: the read failed).
using ReadHandler = std::function<void(const std::string* data)>;
using WriteHandler = std::function<void(bool written)>;

// One search at a time: start runs a query, its end opens the document found, the document is
// closed again and the bytes go to the read handler. A write is the same path with a read handler
// that saves. Callbacks hold the wrapper weakly, so one arriving after the wrapper is gone does
// nothing.
class ICloudWrapper : public std::enable_shared_from_this<ICloudWrapper> {
 public:
  enum State : int32_t { kIdle = 0, kStarting = 1, kQueryRunning = 2, kDone = 3 };
  int32_t state = kIdle;
  std::string fileName;
  std::shared_ptr<cloud::MetadataQuery> query;
  std::shared_ptr<ICloudDoc> doc;
  bool isSupportConflictResolution = false;  // conflicts are resolved only when a start asks
  ReadHandler readingCompletionHandler;
  WriteHandler writingCompletionHandler;
  uint64_t generation = 0;  // outcomes of operations begun before a stop are dropped
  uint64_t search = 0;      // each start replaces the search and read on their way

  int32_t start(const std::string& name, ReadHandler handler) {
    // Raised before anything can fail, so even a start that ends in kUnavailable silences the
    // search and read before it.
    ++search;
    state = kStarting;
    // The document kept from an earlier read or write belongs to its own name: a search
    // for another one that finds nothing must not leave the write to fall on it.
    if (doc && lastPathComponent(doc->fileURL()) != name) dropDoc();
    if (cloud::Container::shared().URLForUbiquityContainerIdentifier(nullptr).empty()) {
      kit::log("iCloud unavailable - failed to get NSURL for ubiquity container identifier\n");
      return kUnavailable;
    }
    state = kQueryRunning;
    fileName = name;
    readingCompletionHandler = std::move(handler);
    kit::log("Creating query\n");
    dropQuery();
    query = std::make_shared<cloud::MetadataQuery>();
    kit::log("Creating query predicate\n");
    query->setPredicateFileName(name);
    const cloud::MetadataQuery* observed = query.get();
    // The raw pointer serves only for comparison. The search number is checked as well, because a
    // later query may be allocated at the address of a freed one. The observer is registered
    // before startQuery so that the end of gathering cannot be missed.
    pf::NotificationCenter::defaultCenter().addObserverNameHandler(
        observed, cloud::kMetadataQueryDidFinishGatheringNotification,
        [self = weak_from_this(), observed, current = search](const pf::Notification& note) {
          if (auto w = self.lock(); w && note.object == observed && w->search == current) w->queryDidFinishGathering();
        });
    kit::log("Starting query\n");
    query->startQuery();
    kit::log("Query started\n");
    return kOk;
  }

  // The document is searched for and read first, so that an existing one is overwritten in place.
  // The handler ignores what the read brought: not found, unreadable or read, the bytes are saved
  // next. They travel inside the handler until then; if start fails, the handler is not run and
  // the caller has only the code.
  int32_t write(const std::string& name, std::string bytes, WriteHandler handler) {
    writingCompletionHandler = std::move(handler);
    return start(name, [self = weak_from_this(), bytes = std::move(bytes)](const std::string*) {
      if (auto w = self.lock()) w->startWritingWithData(bytes);
    });
  }

  void stop() {
    dropQuery();
    dropDoc();
    fileName.clear();
    readingCompletionHandler = nullptr;
    writingCompletionHandler = nullptr;
    state = kIdle;
    // Both counters move: `search` silences a query, open or close still on its way, `generation`
    // a save.
    ++generation;
    ++search;
  }

 private:
  // "/c/Documents/a.sav" gives "a.sav"; text without a slash is returned whole.
  static std::string_view lastPathComponent(std::string_view url) noexcept {
    const size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
  }

  void dropDoc() {
    if (!doc) return;
    // The observer is registered under the document's address, so it is removed while the document
    // still exists.
    pf::NotificationCenter::defaultCenter().removeObserver(doc.get());
    doc.reset();
  }

  void dropQuery() {
    if (!query) return;
    query->disableUpdates();
    query->stopQuery();
    pf::NotificationCenter::defaultCenter().removeObserver(query.get());
    query.reset();
  }

  // The query is stopped before its results are read, so they cannot change in between. Only
  // exactly one hit counts as found; none and several both end as an empty document, passed as a
  // non-null pointer to tell it from a failed read.
  void queryDidFinishGathering() {
    query->disableUpdates();
    query->stopQuery();
    pf::NotificationCenter::defaultCenter().removeObserver(query.get());
    const size_t count = query->resultCount();
    kit::log("Query result contains %d entries", int(count));
    if (count != 1) {
      kit::log("Document not found. Ready to writing.");
      state = kDone;
      static const std::string kEmpty;
      finishRead(&kEmpty);
      return;
    }
    createDocWithUrl(query->resultAtIndex(0).url);
    startReading();
  }

  // Replaces the current document and moves the state observer to the new one. The handler
  // compares both the sender and the current document, so a notification from a replaced document
  // is ignored.
  void createDocWithUrl(const std::string& url) {
    kit::log("Creating document");
    if (doc) pf::NotificationCenter::defaultCenter().removeObserver(doc.get());
    doc = std::make_shared<ICloudDoc>(url);
    doc->isSupportConflictResolution = isSupportConflictResolution;
    const ICloudDoc* observed = doc.get();
    pf::NotificationCenter::defaultCenter().addObserverNameHandler(
        observed, cloud::kDocumentStateChangedNotification,
        [self = weak_from_this(), observed](const pf::Notification& note) {
          if (auto w = self.lock(); w && note.object == observed && w->doc.get() == observed) w->documentStateChanged();
        });
  }

  void documentStateChanged() {
    const uint32_t documentState = doc->documentState();
    kit::log("Document state changed to %d\n", int(documentState));
    // The state is a set of bits, so the conflict bit is tested alone and may come with others.
    if ((documentState & cloud::kDocumentStateInConflict) != 0 && doc->isSupportConflictResolution)
      requestResolution(doc->fileURL());
  }

  void startReading() {
    kit::log("Starting read\n");
    // The callback shares ownership, so the document outlives the open even if `doc` is dropped or
    // replaced meanwhile.
    std::shared_ptr<ICloudDoc> reading = doc;
    reading->openWithCompletionHandler([self = weak_from_this(), reading, current = search](bool opened) {
      if (auto w = self.lock(); w && w->search == current) w->readingComplete(reading, opened);
    });
  }

  void readingComplete(const std::shared_ptr<ICloudDoc>& reading, bool opened) {
    if (!opened) {
      // Told apart from an empty document: nothing was read.
      kit::log("Read %s\n", "failed");
      state = kDone;
      finishRead(nullptr);
      return;
    }
    kit::log("Closing file...\n");
    // The bytes are copied as the close begins and delivered only after it ends. A failed close
    // changes just the log line: the data was already read and is still handed over.
    reading->closeWithCompletionHandler(
        [self = weak_from_this(), data = reading->data, current = search](bool closed) {
          auto w = self.lock();
          if (!w || w->search != current) return;
          kit::log("Read %s\n", closed ? "succeeded" : "failed");
          w->state = kDone;
          w->finishRead(&data);
        });
  }

  void finishRead(const std::string* data) {
    // Called through a copy: the handler may lead to a start or stop that replaces or clears the
    // member, which would destroy the running function and the bytes it holds.
    ReadHandler handler = readingCompletionHandler;
    if (handler) handler(data);
  }

  // Writes to the document just found or one kept under the same name. Otherwise one is made from
  // the container path: "/c" and "a.sav" give "/c/Documents/a.sav". The container is asked for
  // again, and if it is gone by now the write is reported as failed.
  void startWritingWithData(const std::string& bytes) {
    if (!doc) {
      kit::log("Pre-writing: need to create document\n");
      const std::string container = cloud::Container::shared().URLForUbiquityContainerIdentifier(nullptr);
      if (container.empty()) return writingComplete(false);
      createDocWithUrl(container + "/Documents/" + fileName);
      kit::log("Pre-writing: document created\n");
    }
    kit::log("Starting write\n");
    // Set before the save starts, since contentsForType takes the bytes from here.
    doc->toWriteData = bytes;
    std::shared_ptr<ICloudDoc> writing = doc;
    writing->saveToURLForOverwritingCompletionHandler(writing->fileURL(),
                                                      [self = weak_from_this(), gen = generation](bool saved) {
                                                        if (auto w = self.lock(); w && w->generation == gen)
                                                          w->writingComplete(saved);
                                                      });
  }

  void writingComplete(bool written) {
    state = kDone;
    kit::log("Write %s\n", written ? "succeeded" : "failed");
    WriteHandler handler = writingCompletionHandler;
    if (handler) handler(written);
  }
};

// Guards the pointer alone, not the wrapper's members, which belong to the UI thread.
std::mutex gWrapperMutex;
std::shared_ptr<ICloudWrapper> g_wrapper;

// Returns a shared copy, so a wrapper in use lives to the end of the call even if the extension's
// end lets it go meanwhile.
std::shared_ptr<ICloudWrapper> wrapper() {
  std::lock_guard<std::mutex> lock(gWrapperMutex);
  return g_wrapper;
}

// A document's name: one path component, not empty, neither "." nor "..".
bool validName(const char* name) noexcept {
  if (name == nullptr) return false;
  const std::string_view text(name);
  // ".." is refused anywhere in the name: "a..b" fails like "..", while "a.b" passes.
  return !text.empty() && text.find('/') == std::string_view::npos && text.find("..") == std::string_view::npos &&
         text != ".";
}

// Owns the bytes that event 0's record points to, from queueing until the completion below deletes
// it; the record's pointer is dead after that.
struct ReadCopy {
  std::string bytes;
};

void qmoIOSiCloudMergeConflictComplete(uint32_t, int32_t, void*, void*, int32_t, void* copy) noexcept {
  delete static_cast<ReadCopy*>(copy);
}

// The bytes are copied to the heap because the event outlives the caller's string. Five bytes give
// size 5 and a pointer, an empty document 0 and a non-null pointer, a failed read 0 and null. A
// size above INT32_MAX is capped to it. When memory runs out, no event is queued.
void queueFileData(const std::string* data) noexcept {
  ReadCopy* copy = nullptr;
  try {
    copy = new ReadCopy{data != nullptr ? *data : std::string()};
  } catch (...) {
    kit::log("qmoIOSiCloud: out of memory delivering a document");
    return;
  }
  const size_t size = copy->bytes.size();
  qmoIOSiCloudFileData record{int32_t(size > INT32_MAX ? INT32_MAX : size),
                              data != nullptr ? copy->bytes.data() : nullptr};
  qmoEdkCallbacksEnqueue(qmoIOSiCloudHash(), QMO_IOS_ICLOUD_FILE_DATA, &record, sizeof record, nullptr, 0,
                         &qmoIOSiCloudMergeConflictComplete, copy);
}

void queueWriteResult(bool written) noexcept {
  const uintptr_t value = written ? QMO_IOS_ICLOUD_OK : QMO_IOS_ICLOUD_FAILED;
  // The result code itself travels in the pointer argument, with size 0, so there is no record to
  // keep alive or free.
  qmoEdkCallbacksEnqueue(qmoIOSiCloudHash(), QMO_IOS_ICLOUD_WRITE_RESULT, reinterpret_cast<void*>(value), 0, nullptr,
                         0, nullptr, nullptr);
}

}  // namespace

extern "C" {

qmoResult qmoIOSiCloudInit_platform() noexcept {
  try {
    // Built before the lock is taken, so the mutex covers only the pointer's exchange; a wrapper
    // from an earlier start is replaced.
    auto made = std::make_shared<ICloudWrapper>();
    std::lock_guard<std::mutex> lock(gWrapperMutex);
    g_wrapper = std::move(made);
  } catch (...) {
    return QMO_FAILURE;
  }
  return QMO_SUCCESS;
}

void qmoIOSiCloudTerminate_platform() noexcept {
  // Declared before the lock and so destroyed after it: if this was the last reference, the
  // wrapper's destructor runs with the mutex already released.
  std::shared_ptr<ICloudWrapper> gone;
  std::lock_guard<std::mutex> lock(gWrapperMutex);
  gone.swap(g_wrapper);
}

int32_t qmoIOSiCloudStart_platform(const char* name, uint8_t resolveConflicts) noexcept {
  std::shared_ptr<ICloudWrapper> w = wrapper();
  if (!w) return resultCode(kNotStarted);
  if (!validName(name)) return resultCode(kBadArgument);
  return kit::guarded(
      "qmoIOSiCloud", "starting a read",
      [&] {
        w->isSupportConflictResolution = resolveConflicts != 0;
        // A document kept from an earlier call has its own copy of the flag, so it is updated too.
        if (w->doc) w->doc->isSupportConflictResolution = w->isSupportConflictResolution;
        return resultCode(w->start(name, &queueFileData));
      },
      resultCode(kNotStarted));
}

void qmoIOSiCloudStop_platform() noexcept {
  if (std::shared_ptr<ICloudWrapper> w = wrapper()) w->stop();
}

int32_t qmoIOSiCloudWrite_platform(const char* name, const void* data, int32_t size) noexcept {
  const auto* bytes = static_cast<const char*>(data);
  std::shared_ptr<ICloudWrapper> w = wrapper();
  if (!w) return resultCode(kNotStarted);
  // Null data is refused even for size 0; an empty document is written with a non-null pointer and
  // size 0. The bytes are copied into a string before the call returns, so the caller's buffer is
  // not needed for the later save.
  if (!validName(name) || bytes == nullptr || size < 0) return resultCode(kBadArgument);
  return kit::guarded(
      "qmoIOSiCloud", "starting a write",
      [&] { return resultCode(w->write(name, std::string(bytes, size_t(size)), &queueWriteResult)); },
      resultCode(kNotStarted));
}

}  // extern "C"
