// The kit's shared parts: URL parsing, description texts, live handles, and the
// application events raised for the internal registrations.
#include <nlohmann/json.hpp>

#include "extensions/kit/kit.h"
#include "platform/kit/kit.h"
#include "tests/support/extension_harness.h"

namespace {

namespace pf = quillon::platform;

TEST(ExtensionKitURL, SchemeQueryAndPercentDecoding) {
  const auto url = pf::parseURL("fb123://authorize/p%C3%A4th?code=a%20b&state=%E2%9C%93&flag#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "fb123");
  EXPECT_EQ(url->host, "authorize");
  EXPECT_EQ(url->path, "/p\xC3\xA4th");
  EXPECT_EQ(url->fragment, "top");
  using Items = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(url->queryItems, (Items{{"code", "a b"}, {"state", "\xE2\x9C\x93"}, {"flag", ""}}));
  for (const char* bad : {"", "no scheme", "1abc:x", "http://a/%zz", "http://a/%C3", "http://a/%ED%A0%80", "mailto:%"})
    EXPECT_FALSE(pf::parseURL(bad)) << bad;
  EXPECT_TRUE(pf::parseURL("mailto:someone@example.org"));
}

TEST(ExtensionKitDescription, ListsAndTablesAsThePlatformWritesThem) {
  const nlohmann::json value = {{"name", "Ann Lee"}, {"ids", {1, 2}}, {"ok", true}, {"none", nullptr}, {"id", "u_1"}};
  EXPECT_EQ(pf::describeValue(value),
            "{\n    id = u_1;\n    ids = (\n        1,\n        2\n    );\n    name = \"Ann Lee\";\n    none = <null>;\n"
            "    ok = 1;\n}");
  EXPECT_EQ(pf::describeValue(nlohmann::json::array()), "(\n)");
}

TEST(ExtensionKitHandles, OnlyLiveHandlesAreHonoured) {
  quillon::extkit::LiveHandles live;
  int a = 0, b = 0;
  live.add(&a);
  live.add(nullptr);
  EXPECT_TRUE(live.contains(&a));
  EXPECT_FALSE(live.contains(&b));
  EXPECT_FALSE(live.contains(nullptr));
  EXPECT_TRUE(live.remove(&a));
  EXPECT_FALSE(live.remove(&a));
  EXPECT_EQ(live.size(), 0u);
}

class ExtensionKitEvents : public quillon::test::ExtensionHarness {};

int32_t countEvent(void* data, void* user) noexcept {
  *static_cast<int*>(user) += data != nullptr ? 10 : 1;
  return 0;
}

TEST_F(ExtensionKitEvents, AppEventsReachTheInternalRegistrationsAtOnce) {
  int seen = 0;
  ASSERT_EQ(qmoEdkCallbacksRegisterInternal(QMO_DEVICE_APP_EVENTS, 114, 107, &countEvent, &seen, 0), QMO_SUCCESS);
  std::string url = "fb1://x";
  raiseAppEvent(107, &url);
  raiseAppEvent(101);
  EXPECT_EQ(seen, 10);
}

}  // namespace
