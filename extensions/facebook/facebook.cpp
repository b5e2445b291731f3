// The social-login extension's table and registration: slots 0 and 1 run on the calling
// thread, every other slot hands its public function and arguments to the UI thread.
#include <type_traits>

#include "core/ny/ny.h"
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace kit = quillon::extkit;

template <class T>
uint64_t toWord(T v) noexcept {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uint64_t>(v);
  else if constexpr (std::is_signed_v<T>)
    return uint64_t(int64_t(v));
  else
    return uint64_t(v);
}
template <class T>
T fromWord(uint64_t w) noexcept {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(w);
  else
    return T(w);
}

// Fn's slot: its arguments go to the UI thread as words and its result comes back.
template <auto Fn>
struct OnUI;
template <class R, class... A, R (*Fn)(A...) noexcept>
struct OnUI<Fn> {
  template <class>
  using Word = uint64_t;
  static uint64_t body(Word<A>... words) noexcept { return toWord<R>(Fn(fromWord<A>(words)...)); }
  static R wrap(A... arguments) noexcept {
    return fromWord<R>(kit::onUIThread(reinterpret_cast<void*>(&body), toWord<A>(arguments)...));
  }
};
template <auto Fn>
void* slot() noexcept {
  return reinterpret_cast<void*>(&OnUI<Fn>::wrap);
}

void* const* table() noexcept {
  static void* const kTable[QMO_FACEBOOK_SLOTS] = {
      reinterpret_cast<void*>(&qmoFacebookGetErrorString),
      reinterpret_cast<void*>(&qmoFacebookGetError),
      slot<&qmoFBInit>(),
      slot<&qmoFBTerminate>(),
      slot<&qmoFBSession_Login>(),
      slot<&qmoFBSession_ReauthorizeWithReadPermissions>(),
      slot<&qmoFBSession_ReauthorizeWithPublishPermissions>(),
      slot<&qmoFBSession_Logout>(),
      slot<&qmoFBSession_Close>(),
      slot<&qmoFBSession_LoggedIn>(),
      slot<&qmoFBSession_AccessToken>(),
      slot<&qmoFBDialog_WithAction>(),
      slot<&qmoFBDialog_Delete>(),
      slot<&qmoFBDialog_AddParamString>(),
      slot<&qmoFBDialog_AddParamNumber>(),
      slot<&qmoFBDialog_Show>(),
      slot<&qmoFBDialog_Error>(),
      slot<&qmoFBDialog_ErrorCode>(),
      slot<&qmoFBDialog_ErrorString>(),
      slot<&qmoFBDialog_Complete>(),
      slot<&qmoFBDialog_DidNotCompleteWithUrl>(),
      slot<&qmoFBRequest_WithMethodName>(),
      slot<&qmoFBRequest_WithGraphPath>(),
      slot<&qmoFBRequest_Delete>(),
      slot<&qmoFBRequest_AddParamString>(),
      slot<&qmoFBRequest_AddParamNumber>(),
      slot<&qmoFBRequest_Send>(),
      slot<&qmoFBRequest_Error>(),
      slot<&qmoFBRequest_ErrorCode>(),
      slot<&qmoFBRequest_ErrorString>(),
      slot<&qmoFBRequest_Complete>(),
      slot<&qmoFBRequest_ResponseType>(),
      slot<&qmoFBRequest_ResponseRaw>(),
      slot<&qmoFBRequest_ResponseAsString>(),
      slot<&qmoFBRequest_ResponseAsNumber>(),
      slot<&qmoFBRequest_ResponseArrayCount>(),
      slot<&qmoFBRequest_ResponseArrayItemAsString>(),
      slot<&qmoFBRequest_ResponseDictionaryContainsItem>(),
      slot<&qmoFBRequest_ResponseDictionaryItemAsString>(),
      slot<&qmoFBSLComposeViewController_IsAvailable>(),
      slot<&qmoFBSLComposeViewController_Create>(),
      slot<&qmoFBSLComposeViewController_Delete>(),
      slot<&qmoFBSLComposeViewController_SetInitialText>(),
      slot<&qmoFBSLComposeViewController_AddURL>(),
      slot<&qmoFBSLComposeViewController_RemoveAllURLs>(),
      slot<&qmoFBSLComposeViewController_AddImageWithData>(),
      slot<&qmoFBSLComposeViewController_AddImageWithFilePath>(),
      slot<&qmoFBSLComposeViewController_RemoveAllImages>(),
      slot<&qmoFBSLComposeViewController_Show>(),
      slot<&qmoFBShareSession>(),
      slot<&qmoFBSession_UseActiveSession>(),
      slot<&qmoFBSession_IsActive>(),
      slot<&qmoFBTerminateActive>(),
      slot<&qmoFBRequest_WithURL>(),
      slot<&qmoFBSession_GetPermissions>(),
      slot<&qmoFBDialog_DidCompleteWithUrl>(),
  };
  return kTable;
}

qmoResult qmoFacebookInit() { return QMO_SUCCESS; }
void qmoFacebookTerminate() { qmoFacebookTerminate_platform(); }

}  // namespace

namespace quillon::facebook {

extkit::LiveHandles& liveSessions() noexcept {
  static extkit::LiveHandles live;
  return live;
}
extkit::LiveHandles& liveDialogs() noexcept {
  static extkit::LiveHandles live;
  return live;
}
extkit::LiveHandles& liveRequests() noexcept {
  static extkit::LiveHandles live;
  return live;
}
extkit::LiveHandles& liveSheets() noexcept {
  static extkit::LiveHandles live;
  return live;
}

}  // namespace quillon::facebook

const char* qmoFacebookGetErrorString() noexcept { return nullptr; }
int32_t qmoFacebookGetError() noexcept { return qmoEdkErrorGet(qmoFacebookHash()); }

uint32_t qmoFacebookHash() noexcept {
  static const uint32_t hash = qmoNameHash("qmoFacebook");
  return hash;
}

void qmoFacebookRegisterExt() noexcept {
  kit::registerTable("qmoFacebook", table(), QMO_FACEBOOK_SLOTS, &qmoFacebookInit, &qmoFacebookTerminate);
}
