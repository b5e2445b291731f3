// The Graph request object over the social-login client: path or Graph URL, method and
// parameters, the result stored by kind with its item texts and compact JSON, and event 4.
#include <cctype>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ny/ny.h"
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"
#include "extensions/facebook/source/iphone/facebook_objects.h"
#include "platform/kit/kit.h"

namespace {

namespace fb = quillon::facebook;
namespace social = quillon::platform::social;
using nlohmann::json;

// The platform's description text of one element of a result. Nested lists and tables
// draw their descriptions from `budget`, the text all elements of one result may make
// together; none once it is spent.
std::optional<std::string> itemText(const json& value, size_t& budget) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    // A whole number within 64 bits reads as an integer; any other as written.
    const double d = value.get<double>();
    const int64_t i = NyTruncate<int64_t>(d);
    // The upper bound is exclusive because 2 to the power 63 is one past the largest int64_t. The
    // round trip through double turns away fractions: 3.0 comes back equal and prints as "3", 2.5
    // does not and keeps its own text, and 1e20 fails the range test and is dumped as "1e+20".
    if (d >= -0x1p63 && d < 0x1p63 && double(i) == d) return std::to_string(i);
    return value.dump();
  }
  if (value.is_number()) return value.dump();
  // Booleans and null come here along with lists and tables. Strings and numbers have returned
  // above, so they never draw on the budget.
  std::optional<std::string> text = quillon::platform::describeValue(value, budget);
  // The caller's budget shrinks by what was used, so the next element of the same result sees the
  // remainder: 100 left and a text of 30 leave 70.
  if (text) budget -= text->size();
  return text;
}

// Owns one Graph request and the last answer to it. It is held by shared pointer because two
// parties may need it at once: the program's reference in the kept objects, and the handler of a
// send still under way.
class qmoFBRequestImpl : public std::enable_shared_from_this<qmoFBRequestImpl> {
 public:
  // The program's handle is this member, and it points back to the object. Its address is
  // therefore good exactly as long as the object lives.
  qmoFBRequest m_qmoFBRequest{this};
  std::unique_ptr<social::GraphRequest> m_request;
  // Set only when a result was kept. A failed send leaves it 0 and sets m_error instead.
  uint8_t m_complete = 0;
  std::optional<std::string> m_responseRaw;
  std::optional<std::string> m_responseString;
  int64_t m_responseNumber = 0;
  // Each stored element has a text, since handleSendResult gives up on the whole result when one
  // cannot be made. The same holds for the dictionary below.
  std::optional<std::vector<std::optional<std::string>>> m_responseArray;
  std::optional<std::map<std::string, std::optional<std::string>>> m_responseDictionary;
  int32_t m_responseType = QMO_FB_RESPONSE_STRING;
  uint8_t m_error = 0;
  uint32_t m_errorCode = 0;
  std::optional<std::string> m_errorString;
  qmoCallback m_callback = nullptr;

  static qmoFBRequestImpl* of(qmoFBRequest* handle) noexcept { return static_cast<qmoFBRequestImpl*>(handle->m_impl); }

  // Puts each result field back to its starting value but leaves the request, its parameters and
  // the callback alone. Texts handed to the program earlier point into these fields and end here.
  void resetResult() {
    m_complete = 0;
    m_responseRaw.reset();
    m_responseString.reset();
    m_responseNumber = 0;
    m_responseArray.reset();
    m_responseDictionary.reset();
    m_responseType = QMO_FB_RESPONSE_STRING;
    m_error = 0;
    m_errorCode = 0;
    m_errorString.reset();
  }
  // False when the descriptions of its elements would be too long (or cannot be made):
  // the result is then as good as malformed.
  bool handleSendResult(const json& result) {
    // One budget serves the whole result, so many medium elements can exhaust it just as one huge
    // element can.
    size_t budget = quillon::platform::kMaxJSONOutput;
    if (result.is_string()) {
      m_responseType = QMO_FB_RESPONSE_STRING;
      m_responseString = result.get<std::string>();
    } else if (result.is_number() || result.is_boolean()) {
      m_responseType = QMO_FB_RESPONSE_NUMBER;
      // The JSON library keeps unsigned, signed and floating numbers apart, so the value is read
      // as the kind it was stored in. A boolean becomes 1 or 0.
      m_responseNumber = result.is_number_unsigned() ? int64_t(result.get<uint64_t>())
                         : result.is_number_float()  ? NyTruncate<int64_t>(result.get<double>())
                         : result.is_boolean()       ? int64_t(result.get<bool>())
                                                     : result.get<int64_t>();
    } else if (result.is_array()) {
      // The items are gathered in a local list and moved into the object at the end, so giving up
      // halfway leaves no partial array behind.
      std::vector<std::optional<std::string>> items;
      for (const json& item : result) {
        items.push_back(itemText(item, budget));
        if (!items.back()) return false;
      }
      m_responseType = QMO_FB_RESPONSE_ARRAY;
      m_responseArray = std::move(items);
    } else if (result.is_object()) {
      std::map<std::string, std::optional<std::string>> items;
      for (const auto& [key, item] : result.items()) {
        std::optional<std::string> text = itemText(item, budget);
        if (!text) return false;
        items[key] = std::move(text);
      }
      m_responseType = QMO_FB_RESPONSE_DICTIONARY;
      m_responseDictionary = std::move(items);
    } else {
      // A JSON null lands here: the type is set, but no value field is filled.
      m_responseType = QMO_FB_RESPONSE_OTHER;
    }
    m_responseRaw.reset();
    // This text is logged for a string, number, boolean or null, which get no raw JSON. The result
    // still counts as kept and true is returned.
    std::string why = "Invalid top-level type in JSON write";
    if (result.is_array() || result.is_object()) {
      try {
        // The dump throws when a string in the result is not valid UTF-8. The items stored above
        // stay usable then, and just the raw text is missing.
        m_responseRaw = result.dump();
        return true;
      } catch (const json::exception& e) {
        why = e.what();
      }
    }
    quillon::extkit::log("qmoFacebook: conversion to json of result failed - no raw data(%s)", why.c_str());
    return true;
  }
  void handleRequestResult(const json* result, const social::Error* error) {
    // A request deleted while its send was under way still gets here, because the handler holds
    // it, but it is no longer in the live set and must queue nothing. Its address cannot belong to
    // a newer request meanwhile, as this object still occupies it.
    const bool live = fb::liveRequests().contains(&m_qmoFBRequest);
    // An error takes precedence over a result. With neither, no field changes and no event is
    // queued.
    if (error != nullptr) {
      m_error = 1;
      m_errorCode = uint32_t(error->code);
      m_errorString = error->description;
      if (m_callback != nullptr && live) fb::queueResult(QMO_FB_EVENT_REQUEST, QMO_FAILURE, &m_qmoFBRequest);
    } else if (result != nullptr) {
      // Stays false both when handleSendResult refuses the result and when memory runs out, so the
      // two end the same way.
      bool kept = false;
      try {
        kept = handleSendResult(*result);
      } catch (const std::bad_alloc&) {
      }
      if (!kept) {
        quillon::extkit::log("qmoFacebook: the result's description is too long - read as malformed");
        // Running out of memory can leave some fields filled, for instance the type and items
        // without the raw text. They are cleared before the failure is recorded. The call below
        // passes an error and no result, so it goes no deeper than one level.
        resetResult();
        return handleRequestResult(nullptr, &social::kMalformedAnswer);
      }
      m_complete = 1;
      if (m_callback != nullptr && live) fb::queueResult(QMO_FB_EVENT_REQUEST, QMO_SUCCESS, &m_qmoFBRequest);
    }
  }

};

// Accepts a URL when its scheme is https and its host is exactly the Graph host, both compared
// without regard to case. A plain http URL, a subdomain of that host or a text that does not parse
// is refused.
bool isGraphURL(const char* text) {
  const auto url = quillon::platform::parseURL(text);
  if (!url) return false;
  std::string scheme = url->scheme, host = url->host;
  // The cast to unsigned char is required: tolower is undefined for a negative char other than
  // EOF.
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https" && host == QMO_FB_GRAPH_HOST;
}


// Shared by both constructors, which each pass null for the part they do not use. A null argument
// leaves the request's own default in place.
qmoFBRequest* create(qmoFBSession* session, const char* path, const char* url, const char* httpMethod) {
  auto object = std::make_shared<qmoFBRequestImpl>();
  // The client session is looked up once, here, and may be none before a login. The session handle
  // itself must be valid, since it is read without a check.
  object->m_request = std::make_unique<social::GraphRequest>(fb::clientSessionOf(session));
  if (path != nullptr) object->m_request->graphPath = path;
  if (url != nullptr) object->m_request->url = url;
  if (httpMethod != nullptr) object->m_request->httpMethod = httpMethod;
  // From here the kept reference owns the object. Without it the object would die on return and
  // the handle with it.
  fb::keepObject(fb::liveRequests(), &object->m_qmoFBRequest, object);
  return &object->m_qmoFBRequest;
}

}  // namespace

extern "C" {

qmoFBRequest* qmoFBRequestWithGraphPath_platform(qmoFBSession* session, const char* path,
                                                 const char* httpMethod) noexcept {
  return fb::guarded("in a Graph request", [&] { return create(session, path, nullptr, httpMethod); }, nullptr);
}

qmoFBRequest* qmoFBRequestWithURL_platform(qmoFBSession* session, const char* url, const char* httpMethod) noexcept {
  // A refused URL gives null before anything is created, so there is nothing to delete.
  return fb::guarded("in a Graph request", [&] { return isGraphURL(url) ? create(session, nullptr, url, httpMethod) : nullptr; }, nullptr);
}

qmoResult qmoFBRequestDelete_platform(qmoFBRequest* request) noexcept {
  // The callbacks go first, while the handle still names a living object. A send under way may
  // keep the object a little longer, but its answer then reaches nobody.
  fb::unregisterAll(request);
  fb::releaseObject(fb::liveRequests(), request);
  return QMO_SUCCESS;
}

qmoResult qmoFBRequestAddParam_platform(qmoFBRequest* request, const char* key, const char* value) noexcept {
  // The comma expression stores the value and then yields the result code the guard returns.
  return fb::guarded("in a Graph request", [&] { return (qmoFBRequestImpl::of(request)->m_request->parameters[key] = value, QMO_SUCCESS); },
                 QMO_FAILURE);
}

qmoResult qmoFBRequestSend_platform(qmoFBRequest* request, qmoCallback callback, void* userData) noexcept {
  qmoFBRequestImpl* self = qmoFBRequestImpl::of(request);
  return fb::guarded("in a Graph request",
      [&] {
        // The old answer goes before the new send starts, so the getters never mix two answers.
        self->resetResult();
        self->m_callback = callback;
        // Registered before the start, so that an answer arriving during the start call already
        // finds its callback.
        fb::registerResult(QMO_FB_EVENT_REQUEST, callback, userData, request);
        // The handler keeps the request alive until it has run.
        self->m_request->start([keep = self->shared_from_this()](social::GraphRequest*, const json* result,
                                                                  const social::Error* error) {
          keep->handleRequestResult(result, error);
        });
        return QMO_SUCCESS;
      },
      QMO_FAILURE);
}

uint8_t qmoFBRequestError_platform(qmoFBRequest* request) noexcept { return qmoFBRequestImpl::of(request)->m_error; }
uint32_t qmoFBRequestErrorCode_platform(qmoFBRequest* request) noexcept {
  return qmoFBRequestImpl::of(request)->m_errorCode;
}
// Null unless the last send failed. The text belongs to the request and lasts until the next send
// or the deletion.
const char* qmoFBRequestErrorString_platform(qmoFBRequest* request) noexcept {
  return fb::textOf(qmoFBRequestImpl::of(request)->m_errorString);
}
uint8_t qmoFBRequestComplete_platform(qmoFBRequest* request) noexcept {
  return qmoFBRequestImpl::of(request)->m_complete;
}
int32_t qmoFBRequestResponseType_platform(qmoFBRequest* request) noexcept {
  return qmoFBRequestImpl::of(request)->m_responseType;
}
const char* qmoFBRequestResponseRaw_platform(qmoFBRequest* request) noexcept {
  return fb::textOf(qmoFBRequestImpl::of(request)->m_responseRaw);
}
const char* qmoFBRequestResponseString_platform(qmoFBRequest* request) noexcept {
  return fb::textOf(qmoFBRequestImpl::of(request)->m_responseString);
}
int64_t qmoFBRequestResponseNumber_platform(qmoFBRequest* request) noexcept {
  return qmoFBRequestImpl::of(request)->m_responseNumber;
}

int32_t qmoFBRequestResponseArrayCount_platform(qmoFBRequest* request) noexcept {
  const auto& array = qmoFBRequestImpl::of(request)->m_responseArray;
  // Zero both for an empty array and for a result that is no array; the response type tells them
  // apart.
  return array ? int32_t(array->size()) : 0;
}

const char* qmoFBRequestResponseArrayItem_platform(qmoFBRequest* request, int32_t index) noexcept {
  const auto& array = qmoFBRequestImpl::of(request)->m_responseArray;
  // The sign is tested before the cast, as -1 would otherwise become a huge size_t.
  if (!array || index < 0 || size_t(index) >= array->size()) return nullptr;
  return fb::textOf((*array)[size_t(index)]);
}

uint8_t qmoFBRequestResponseHasKey_platform(qmoFBRequest* request, const char* key) noexcept {
  const auto& table = qmoFBRequestImpl::of(request)->m_responseDictionary;
  // The lookup builds a std::string from the key and may run out of memory, hence the guard. The
  // key must not be null.
  return fb::guarded("in a Graph request", [&] { return uint8_t(table && table->count(key) != 0 ? 1 : 0); }, uint8_t(0));
}

const char* qmoFBRequestResponseItem_platform(qmoFBRequest* request, const char* key) noexcept {
  const auto& table = qmoFBRequestImpl::of(request)->m_responseDictionary;
  return fb::guarded("in a Graph request",
      [&]() -> const char* {
        // Null means that there is no table or no such key, since stored entries have texts.
        if (!table) return nullptr;
        const auto it = table->find(key);
        return it != table->end() ? fb::textOf(it->second) : nullptr;
      },
      nullptr);
}

}  // extern "C"
