// What the cloud stand-in's files share among themselves.
#pragma once

#include <memory>
#include <string>

namespace quillon::platform::cloud {

class Document;

// UI thread: the open documents (kept weakly) hear of a conflict of their file.
void documentOpened(const std::shared_ptr<Document>& document);
void documentClosed(const Document* document);
void documentsOfFileChangedState(const std::string& path);

}  // namespace quillon::platform::cloud
