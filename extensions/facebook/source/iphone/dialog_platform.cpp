// The web dialog object over the social-login client: its parameters, the result with
// its URL split into query items, and event 3.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"
#include "extensions/facebook/source/iphone/facebook_objects.h"
#include "platform/kit/kit.h"

namespace {

namespace fb = quillon::facebook;
namespace social = quillon::platform::social;

// A text, or none (a value that did not decode).
using StringItem = std::optional<std::string>;

// The query of a URL as written: after the first '?' and before the fragment; none
// when it is empty or absent.
StringItem queryOf(const std::string& url) {
  // Both positions are npos when the character is absent, and npos is the largest size_t, so the
  // comparison below also works for a URL without a fragment.
  const size_t hash = url.find('#'), question = url.find('?');
  // A '?' after the '#' belongs to the fragment and does not start a query.
  if (question == std::string::npos || question > hash) return std::nullopt;
  // For "p?x=1#t" the '?' is at 1 and the '#' at 5, so 3 characters are taken from position 2:
  // "x=1".
  std::string query = url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
  return query.empty() ? std::nullopt : StringItem(std::move(query));
}

// Holds one dialog's parameters and its latest result. It must be owned by a shared_ptr, because
// showing it calls shared_from_this so that the pending handler can share ownership.
class qmoFBDialogImpl : public std::enable_shared_from_this<qmoFBDialogImpl> {
 public:
  // The address of this field is the public handle, the key in the live set and the instance of
  // the event registration. It points back at this object, so the object must stay where it was
  // built; a copy would carry a pointer to the original.
  qmoFBDialog m_qmoFBDialog{this};
  std::shared_ptr<social::Session> m_session;
  std::string m_action;
  social::Params m_params;
  uint8_t m_complete = 0;
  std::optional<std::string> m_url;
  // Decoded names to decoded values; a value that did not decode is kept as none, so its name is
  // still present.
  std::map<std::string, StringItem> m_query;
  // The whole query as it stood in the URL, still percent-encoded, unlike the entries of m_query.
  StringItem m_queryResultAsString;
  uint8_t m_error = 0;
  uint32_t m_errorCode = 0;
  std::optional<std::string> m_errorString;
  // Used only to decide whether an event is queued; the call itself goes through the registration
  // made when the dialog is shown.
  qmoCallback m_dialogCallback = nullptr;

  static qmoFBDialogImpl* of(qmoFBDialog* handle) noexcept { return static_cast<qmoFBDialogImpl*>(handle->m_impl); }

  // Components "name=value" split at '&'; any other shape, or a name that does not
  // decode, is skipped; a later name replaces an earlier one.
  void splitQueryString(const std::string& query) {
    m_query.clear();
    size_t start = 0;
    // An empty query still makes one pass, with an empty component that is skipped for want of
    // '='. Moving start past the end afterwards stops the loop.
    while (start <= query.size()) {
      // The last component has no '&' after it, so npos is cut back to the query's length.
      const size_t amp = std::min(query.find('&', start), query.size());
      const std::string component = query.substr(start, amp - start);
      start = amp + 1;
      const size_t eq = component.find('=');
      // "a=1" is kept, while "a" and "a=1=2" are both skipped. The split comes before decoding, so
      // an encoded '=' or '&' inside a value does not count as a separator.
      if (eq == std::string::npos || component.find('=', eq + 1) != std::string::npos) continue;
      const std::optional<std::string> name = quillon::platform::percentDecodeUTF8(component.substr(0, eq));
      if (!name) continue;
      m_query[*name] = quillon::platform::percentDecodeUTF8(component.substr(eq + 1));
    }
  }
  // Clears the outcome only; the action, session and parameters stay, so the dialog can be shown
  // again as configured.
  void resetResult() {
    m_complete = 0;
    m_url.reset();
    m_query.clear();
    m_queryResultAsString.reset();
    m_error = 0;
    m_errorCode = 0;
    m_errorString.reset();
  }
  void handleDialogResult(int32_t result, const std::optional<std::string>& url, const social::Error* error) {
    // Only a result of 0 counts as complete. An error passed along with a 0 leaves m_complete at 1
    // but still makes the event's result QMO_FAILURE below.
    m_complete = result == 0 ? 1 : 0;
    qmoResult r = m_complete != 0 ? QMO_SUCCESS : QMO_FAILURE;
    if (url) {
      m_queryResultAsString = queryOf(*url);
      // When the URL has no query, the empty text still runs the split, which empties m_query.
      splitQueryString(m_queryResultAsString.value_or(""));
      m_url = *url;
    }
    m_error = error != nullptr ? 1 : 0;
    if (error != nullptr) {
      m_errorCode = uint32_t(error->code);
      m_errorString = error->description;
      r = QMO_FAILURE;
    }
    // The dialog may have been deleted while it was open. The handler still owns the object then,
    // so no new dialog can have taken its address, and a miss in the live set reliably means this
    // one was deleted. Without a callback no event is queued, but the result can still be read.
    if (m_dialogCallback != nullptr && fb::liveDialogs().contains(&m_qmoFBDialog))
      fb::queueResult(QMO_FB_EVENT_DIALOG, r, &m_qmoFBDialog);
  }
};


}  // namespace

extern "C" {

qmoFBDialog* qmoFBDialogWithAction_platform(qmoFBSession* session, const char* action) noexcept {
  return fb::guarded("in a web dialog",
      [&]() -> qmoFBDialog* {
        auto object = std::make_shared<qmoFBDialogImpl>();
        // m_session is set only here, so the dialog is presented with the client session held at
        // its creation.
        object->m_session = fb::clientSessionOf(session);
        object->m_action = action;
        // The local shared_ptr ends with this function, so the returned handle depends on the
        // ownership handed to keepObject.
        fb::keepObject(fb::liveDialogs(), &object->m_qmoFBDialog, object);
        return &object->m_qmoFBDialog;
      },
      nullptr);
}

qmoResult qmoFBDialogDelete_platform(qmoFBDialog* dialog) noexcept {
  // Registrations are dropped while the handle is still valid, since they are keyed by its address
  // and releasing the object may free it.
  fb::unregisterAll(dialog);
  fb::releaseObject(fb::liveDialogs(), dialog);
  return QMO_SUCCESS;
}

qmoResult qmoFBDialogAddParam_platform(qmoFBDialog* dialog, const char* key, const char* value) noexcept {
  // The comma expression stores the value first and then yields QMO_SUCCESS.
  return fb::guarded("in a web dialog", [&] { return (qmoFBDialogImpl::of(dialog)->m_params[key] = value, QMO_SUCCESS); }, QMO_FAILURE);
}

qmoResult qmoFBDialogShow_platform(qmoFBDialog* dialog, qmoCallback callback, void* userData) noexcept {
  qmoFBDialogImpl* self = qmoFBDialogImpl::of(dialog);
  return fb::guarded("in a web dialog",
      [&] {
        // The old result goes before the dialog is presented, so the getters do not show an
        // earlier outcome while it is open, and a handler that runs at once is not wiped
        // afterwards.
        self->resetResult();
        self->m_dialogCallback = callback;
        // Registered before presenting, so a result cannot arrive ahead of its registration.
        fb::registerResult(QMO_FB_EVENT_DIALOG, callback, userData, dialog);
        // The handler keeps the dialog alive until it has run.
        social::Client::shared().presentDialog(
            self->m_session, self->m_action, self->m_params,
            [keep = self->shared_from_this()](int32_t result, const std::optional<std::string>& url,
                                              const social::Error* error) {
              keep->handleDialogResult(result, url, error);
            });
        return QMO_SUCCESS;
      },
      QMO_FAILURE);
}

// These getters read the object directly with no live check of their own. Before the first result
// they give the cleared values: 0 for both the error flag and the error code.
uint8_t qmoFBDialogError_platform(qmoFBDialog* dialog) noexcept { return qmoFBDialogImpl::of(dialog)->m_error; }
uint32_t qmoFBDialogErrorCode_platform(qmoFBDialog* dialog) noexcept { return qmoFBDialogImpl::of(dialog)->m_errorCode; }
const char* qmoFBDialogErrorString_platform(qmoFBDialog* dialog) noexcept {
  return fb::textOf(qmoFBDialogImpl::of(dialog)->m_errorString);
}
uint8_t qmoFBDialogComplete_platform(qmoFBDialog* dialog) noexcept { return qmoFBDialogImpl::of(dialog)->m_complete; }
const char* qmoFBDialogUrl_platform(qmoFBDialog* dialog) noexcept { return fb::textOf(qmoFBDialogImpl::of(dialog)->m_url); }

const char* qmoFBDialogQueryItem_platform(qmoFBDialog* dialog, const char* key) noexcept {
  qmoFBDialogImpl* self = qmoFBDialogImpl::of(dialog);
  // Must come before the lookup, because building a std::string key from null is undefined.
  if (key == nullptr) return fb::textOf(self->m_queryResultAsString);
  return fb::guarded("in a web dialog",
      [&]() -> const char* {
        // find builds a std::string from key, which can throw, so the lookup runs under guarded to
        // keep exceptions from leaving this noexcept function. A name not in the query gives null.
        const auto it = self->m_query.find(key);
        return it != self->m_query.end() ? fb::textOf(it->second) : nullptr;
      },
      nullptr);
}

}  // extern "C"
