// Cloud documents in the stand-in. The ubiquity container is a real folder (by default
// "iCloud" in the sandbox's home) whose "Documents" folder is the documents scope; tests
// can make it unavailable, as without an account. A metadata query scans that scope by
// file name and tells its observers on a later turn of the UI loop. A document opens,
// saves and closes on later turns too, and each of those can be made to fail. Other
// versions of a file stand for sync conflicts. The global dispatch queue runs its tasks
// on threads of its own, or, held by a test, when the test says.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::platform::cloud {

// Document states (bits).
enum : uint32_t {
  kDocumentStateNormal = 0,
  kDocumentStateClosed = 1,
  kDocumentStateInConflict = 2,
  kDocumentStateSavingError = 4,
};
// Posted on the UI loop with the document as object.
inline constexpr const char* kDocumentStateChangedNotification = "UIDocumentStateChanged";
// Posted on the UI loop with the query as object.
inline constexpr const char* kMetadataQueryDidFinishGatheringNotification = "NSMetadataQueryDidFinishGathering";

// Another version of a file: a conflict until resolved.
class FileVersion {
 public:
  explicit FileVersion(std::string contents) : contents_(std::move(contents)) {}
  const std::string& contents() const noexcept { return contents_; }
  bool isResolved() const;
  void setResolved(bool resolved);

 private:
  std::string contents_;
  mutable std::mutex mutex_;
  bool resolved_ = false;
};

class Container {
 public:
  static Container& shared() noexcept;

  // URLForUbiquityContainerIdentifier: with nil, the application's default container:
  // its folder path (made with its "Documents" when missing), empty when unavailable.
  std::string URLForUbiquityContainerIdentifier(const char* identifier = nullptr);

  // Tests: the folder, availability, and failures of the next opens, saves or closes.
  void setRoot(std::string path);
  void setAvailable(bool available);
  void failNextOpens(int32_t count);
  void failNextSaves(int32_t count);
  void failNextCloses(int32_t count);
  // A conflict version of the file at `path`; open documents of it change state.
  void addConflictVersion(const std::string& path, std::string contents);
  void reset();

  // NSFileVersion's class side (any thread).
  bool removeOtherVersionsOfItemAtURL(const std::string& path);
  std::vector<std::shared_ptr<FileVersion>> unresolvedConflictVersionsOfItemAtURL(const std::string& path);
  std::vector<std::shared_ptr<FileVersion>> otherVersionsOfItemAtURL(const std::string& path);

  // The documents: whether their next operation of a kind fails (used up when so).
  enum class Operation { open, save, close };
  bool takeFailure(Operation operation);

 private:
  mutable std::mutex mutex_;
  std::string root_;
  bool available_ = true;
  int32_t failOpens_ = 0, failSaves_ = 0, failCloses_ = 0;
  std::vector<std::pair<std::string, std::shared_ptr<FileVersion>>> versions_;
};

// UIDocument: a subclass gives the contents to save and takes the contents read. The
// operations complete on later turns of the UI loop; every call is made on the UI thread.
class Document : public std::enable_shared_from_this<Document> {
 public:
  explicit Document(std::string fileURL);
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::string& fileURL() const noexcept { return url_; }
  uint32_t documentState() const;

  void openWithCompletionHandler(std::function<void(bool success)> done);
  void closeWithCompletionHandler(std::function<void(bool success)> done);
  // Writes contentsForType to `url`, making its folders (for overwriting).
  void saveToURLForOverwritingCompletionHandler(const std::string& url, std::function<void(bool success)> done);

  // The subclass's side (UI thread).
  virtual bool loadFromContentsOfType(const std::string& contents) = 0;
  virtual std::string contentsForType() = 0;

  // UI thread: posts the state-changed notification (a conflict appeared).
  void postStateChanged();

 private:
  std::string url_;
  bool open_ = false;
};

struct MetadataItem {
  std::string fsName;  // NSMetadataItemFSNameKey
  std::string url;     // NSMetadataItemURLKey
};

// NSMetadataQuery over the ubiquitous documents scope, with the predicate
// "%K == %@" on the file-system name. UI thread.
class MetadataQuery : public std::enable_shared_from_this<MetadataQuery> {
 public:
  void setPredicateFileName(std::string name) { name_ = std::move(name); }
  // Gathers on a later UI-loop turn and posts the did-finish-gathering notification.
  bool startQuery();
  void stopQuery() noexcept { stopped_ = true; }
  void disableUpdates() noexcept { updatesDisabled_ = true; }
  size_t resultCount() const noexcept { return results_.size(); }
  const MetadataItem& resultAtIndex(size_t i) const { return results_.at(i); }

 private:
  void gather();
  std::string name_;
  std::vector<MetadataItem> results_;
  bool started_ = false;
  bool stopped_ = false;
  bool updatesDisabled_ = false;
};

// The default-priority global dispatch queue.
void dispatchGlobalAsync(std::function<void()> task);
// Tests: while held, tasks wait; runHeldDispatches runs the waiting ones on the caller's
// thread, in order, and answers how many ran.
void holdDispatches(bool hold);
size_t heldDispatches();
size_t runHeldDispatches();

}  // namespace quillon::platform::cloud
