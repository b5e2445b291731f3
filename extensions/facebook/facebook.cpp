// The social-login extension's table and registration: slots 0 and 1 run on the calling
// thread, every other slot hands its public function and arguments to the UI thread.
#include "extensions/facebook/facebook_internal.h"
#include "extensions/facebook/facebook_platform.h"

namespace {

namespace kit = quillon::extkit;

// Registers the social-login extension and keeps the sets of live handles its entries check.
// Registration passes the kit the name, the slot table and the start and stop functions. A call
// through the table then reaches the public function in its slot. The dialog functions, for one,
// look their handles up in the sets kept here before they go to the client half.
constinit const kit::Name kName(QMO_FACEBOOK_EXT_NAME, QMO_FACEBOOK_EXT_HASH);

// Being local to a function, the table is ready for its first caller whatever order the program's
// static objects are set up in.
void* const* table() noexcept {
  // Position is the slot number, so related entries need not be neighbours:
  // qmoFBDialog_DidNotCompleteWithUrl is slot 20 and qmoFBDialog_DidCompleteWithUrl is slot 55.
  // Moving an entry next to its relatives would renumber the slots between. One entry too many
  // does not compile, but one too few leaves a null slot.
  static void* const kTable[QMO_FACEBOOK_SLOTS] = {
      kit::entry(&kit::getErrorString),
      kit::entry(&kit::getError<kName>),
      kit::onUI<&qmoFBInit>(),
      kit::onUI<&qmoFBTerminate>(),
      kit::onUI<&qmoFBSession_Login>(),
      kit::onUI<&qmoFBSession_ReauthorizeWithReadPermissions>(),
      kit::onUI<&qmoFBSession_ReauthorizeWithPublishPermissions>(),
      kit::onUI<&qmoFBSession_Logout>(),
      kit::onUI<&qmoFBSession_Close>(),
      kit::onUI<&qmoFBSession_LoggedIn>(),
      kit::onUI<&qmoFBSession_AccessToken>(),
      kit::onUI<&qmoFBDialog_WithAction>(),
      kit::onUI<&qmoFBDialog_Delete>(),
      kit::onUI<&qmoFBDialog_AddParamString>(),
      kit::onUI<&qmoFBDialog_AddParamNumber>(),
      kit::onUI<&qmoFBDialog_Show>(),
      kit::onUI<&qmoFBDialog_Error>(),
      kit::onUI<&qmoFBDialog_ErrorCode>(),
      kit::onUI<&qmoFBDialog_ErrorString>(),
      kit::onUI<&qmoFBDialog_Complete>(),
      kit::onUI<&qmoFBDialog_DidNotCompleteWithUrl>(),
      kit::onUI<&qmoFBRequest_WithMethodName>(),
      kit::onUI<&qmoFBRequest_WithGraphPath>(),
      kit::onUI<&qmoFBRequest_Delete>(),
      kit::onUI<&qmoFBRequest_AddParamString>(),
      kit::onUI<&qmoFBRequest_AddParamNumber>(),
      kit::onUI<&qmoFBRequest_Send>(),
      kit::onUI<&qmoFBRequest_Error>(),
      kit::onUI<&qmoFBRequest_ErrorCode>(),
      kit::onUI<&qmoFBRequest_ErrorString>(),
      kit::onUI<&qmoFBRequest_Complete>(),
      kit::onUI<&qmoFBRequest_ResponseType>(),
      kit::onUI<&qmoFBRequest_ResponseRaw>(),
      kit::onUI<&qmoFBRequest_ResponseAsString>(),
      kit::onUI<&qmoFBRequest_ResponseAsNumber>(),
      kit::onUI<&qmoFBRequest_ResponseArrayCount>(),
      kit::onUI<&qmoFBRequest_ResponseArrayItemAsString>(),
      kit::onUI<&qmoFBRequest_ResponseDictionaryContainsItem>(),
      kit::onUI<&qmoFBRequest_ResponseDictionaryItemAsString>(),
      kit::onUI<&qmoFBSLComposeViewController_IsAvailable>(),
      kit::onUI<&qmoFBSLComposeViewController_Create>(),
      kit::onUI<&qmoFBSLComposeViewController_Delete>(),
      kit::onUI<&qmoFBSLComposeViewController_SetInitialText>(),
      kit::onUI<&qmoFBSLComposeViewController_AddURL>(),
      kit::onUI<&qmoFBSLComposeViewController_RemoveAllURLs>(),
      kit::onUI<&qmoFBSLComposeViewController_AddImageWithData>(),
      kit::onUI<&qmoFBSLComposeViewController_AddImageWithFilePath>(),
      kit::onUI<&qmoFBSLComposeViewController_RemoveAllImages>(),
      kit::onUI<&qmoFBSLComposeViewController_Show>(),
      kit::onUI<&qmoFBShareSession>(),
      kit::onUI<&qmoFBSession_UseActiveSession>(),
      kit::onUI<&qmoFBSession_IsActive>(),
      kit::onUI<&qmoFBTerminateActive>(),
      kit::onUI<&qmoFBRequest_WithURL>(),
      kit::onUI<&qmoFBSession_GetPermissions>(),
      kit::onUI<&qmoFBDialog_DidCompleteWithUrl>(),
  };
  return kTable;
}

// Has nothing to prepare; qmoFBInit is a separate entry, in slot 2.
qmoResult qmoFacebookInit() { return QMO_SUCCESS; }
// Given to the kit as the stop function, apart from qmoFBTerminate, which the program calls
// through slot 3.
void qmoFacebookTerminate() { qmoFacebookTerminate_platform(); }

}  // namespace

namespace quillon::facebook {

namespace {

// One set for each kind, so that a live dialog's handle is not accepted where a session is
// expected.
struct LiveKinds {
  extkit::LiveHandles sessions, dialogs, requests, sheets;
};

LiveKinds& live() noexcept {
  // Made on the first call, which the language guards against two threads arriving together; the
  // four accessors below share this one object.
  static LiveKinds kinds;
  return kinds;
}

}  // namespace

// Returns a reference so that callers add to and look in the same set; a copy would miss later
// changes.
extkit::LiveHandles& liveSessions() noexcept { return live().sessions; }
extkit::LiveHandles& liveDialogs() noexcept { return live().dialogs; }
extkit::LiveHandles& liveRequests() noexcept { return live().requests; }
extkit::LiveHandles& liveSheets() noexcept { return live().sheets; }

}  // namespace quillon::facebook

// kName is visible only in this file, so code elsewhere gets the hash through this function.
uint32_t qmoFacebookHash() noexcept { return kName.hash(); }

void qmoFacebookRegisterExt() noexcept {
  // The kit receives a bare pointer that carries no length, so the count passed must be the one
  // the table was declared with.
  kit::registerTable(kName, table(), QMO_FACEBOOK_SLOTS, &qmoFacebookInit, &qmoFacebookTerminate);
}
