// The add-on extensions: one static initialiser stores their registration functions
// in g_StaticInitArray in the order the registry runs them.
#include "core/ext/ext.h"
#include "extensions/kit/kit.h"

namespace {

const qmoExtRegisterFn kAddOns[] = {
    &zelDeviceInfoRegisterExt,
    &zelReadStringRegisterExt,
    &zelSharedPropertiesRegisterExt,
    &qmoWebViewRegisterExt,
    &qmoDialogRegisterExt,
    &zelPlatformUtilsRegisterExt,
    &FlurryRegisterExt,
    &zelFacebookAppEventsRegisterExt,
    &zelVkontakteRegisterExt,
    &qmoIOSGameCenterRegisterExt,
    &qmoFacebookRegisterExt,
    &qmoIOSNotificationsRegisterExt,
    &qmoIOSiCloudRegisterExt,
    &zelGAnalyticsRegisterExt,
};

int32_t collect() noexcept {
  int32_t stored = 0;
  for (qmoExtRegisterFn fn : kAddOns) stored += qmoExtAddStaticInit(fn) ? 1 : 0;
  return stored;
}

const int32_t gStored = collect();

}  // namespace

int32_t qmoExtKitAddOnCount() noexcept { return gStored; }
