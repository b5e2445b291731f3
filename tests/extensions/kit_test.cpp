// The kit's shared parts: URL parsing, outside JSON and description texts, live handles, and the
// application events raised for the internal registrations.
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/ny/ny.h"
#include "extensions/kit/kit.h"
#include "platform/kit/kit.h"
#include "tests/support/extension_harness.h"
#include "tests/support/hostile_json.h"

namespace {

namespace pf = quillon::platform;

TEST(ExtensionKitURL, SchemeQueryAndPercentDecoding) {
  // Escapes decode to raw bytes, so %C3%A4 becomes the two UTF-8 bytes of one character.
  const auto url = pf::parseURL("fb123://authorize/p%C3%A4th?code=a%20b&state=%E2%9C%93&flag#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "fb123");
  EXPECT_EQ(url->host, "authorize");
  EXPECT_EQ(url->path, "/p\xC3\xA4th");
  EXPECT_EQ(url->fragment, "top");
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Items keep their order in the query, and a key without "=" stays, with an empty value.
  EXPECT_EQ(url->queryItems, (Items{{"code", "a b"}, {"state", "\xE2\x9C\x93"}, {"flag", ""}}));
  // Decoded bytes must be UTF-8: %C3 alone is a cut-off sequence, and %ED%A0%80 would encode a
  // surrogate. A scheme can't start with a digit.
  for (const char* bad : {"", "no scheme", "1abc:x", "http://a/%zz", "http://a/%C3", "http://a/%ED%A0%80", "mailto:%"})
    EXPECT_FALSE(pf::parseURL(bad)) << bad;
  EXPECT_TRUE(pf::parseURL("mailto:someone@example.org"));
}

TEST(ExtensionKitDescription, ListsAndTablesAsThePlatformWritesThem) {
  // nlohmann's default object sorts its keys, so the expected text runs id, ids, name, none, ok
  // whatever the order here. The space in "Ann Lee" brings quotes; u_1 goes bare.
  const nlohmann::json value = {{"name", "Ann Lee"}, {"ids", {1, 2}}, {"ok", true}, {"none", nullptr}, {"id", "u_1"}};
  EXPECT_EQ(pf::describeValue(value),
            "{\n    id = u_1;\n    ids = (\n        1,\n        2\n    );\n    name = \"Ann Lee\";\n    none = <null>;\n"
            "    ok = 1;\n}");
  EXPECT_EQ(pf::describeValue(nlohmann::json::array()), "(\n)");
}

// Lists nested `depth` levels deep around one number.
nlohmann::json nested(size_t depth) {
  nlohmann::json value = 1;
  for (size_t i = 0; i < depth; ++i) {
    // Moving keeps each wrap cheap at 20000 levels, where copying would duplicate all the inner
    // lists every time. nested(2) gives [[1]].
    nlohmann::json outer = nlohmann::json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(ExtensionKitDescription, NestingBeyondTheBoundOrTextBeyondTheCapHasNoDescription) {
  EXPECT_TRUE(pf::describeValue(nested(pf::kMaxJSONDepth - 1)));
  EXPECT_EQ(pf::describeValue(nested(1000)), std::nullopt);  // megabytes of indentation otherwise
  EXPECT_EQ(pf::describeValue(nested(20000)), std::nullopt);
  const nlohmann::json list = {"abc", {1}};
  const std::string text = "(\n    abc,\n    (\n        1\n    )\n)";
  // The limit is inclusive: a text of exactly that many bytes is still returned.
  EXPECT_EQ(pf::describeValue(list, text.size()), text);
  // Limits 4 and 12 end inside the indentation of the first and second items. Too small a limit
  // gives nullopt, not a shortened text.
  for (size_t limit : {size_t(0), size_t(4), size_t(12), text.size() - 1})
    EXPECT_EQ(pf::describeValue(list, limit), std::nullopt) << limit;
}

TEST(ExtensionKitJSON, OutsideTextIsReadWithinTheNestingBound) {
  // Objects count towards the bound as lists do, so {"a": 1} inside kMaxJSONDepth lists is one
  // level too deep.
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {quillon::test::nestedJSON(pf::kMaxJSONDepth), true},
      {quillon::test::nestedJSON(pf::kMaxJSONDepth + 1), false},
      {quillon::test::nestedJSON(pf::kMaxJSONDepth, R"({"a": 1})"), false},
      {R"({"a": [{"b": [1, {}]}]})", true},
      {"[\"" + std::string(500, '[') + "\"]", true},  // brackets in a text are no nesting
      {"[\"\\\"" + std::string(500, '{') + "\"]", true},
      {"[\"\\\\\", " + quillon::test::nestedJSON(500) + "]", false},  // the text ended before them
      {"", false},
      {"nope", false},
      {"[1,", false},
      {"[1] [2]", false},
      {"\"text\"", true},
      {std::string("1\0{", 3), false},  // a NUL byte ends no JSON text
      {std::string("[1]\0", 4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pf::parseJSON(c.text).has_value(), c.read) << c.text.substr(0, 40);
    // Only accepted texts are compared, since json::parse throws on malformed ones and an empty
    // optional must not be dereferenced.
    if (c.read) {
      EXPECT_EQ(*pf::parseJSON(c.text), nlohmann::json::parse(c.text));
    }
  }
  for (const auto& c : quillon::test::hostileJSON()) EXPECT_EQ(pf::parseJSON(c.text).has_value(), c.withinBound) << c.what;
}

TEST(ExtensionKitJSON, PrettyPrintsAreCapped) {
  const nlohmann::json value = {{"name", "Ann"}, {"ids", {1, 2}}, {"none", nullptr}};
  EXPECT_EQ(pf::prettyJSON(value), value.dump(2));
  EXPECT_EQ(pf::prettyJSON(nlohmann::json::array()), "[]");
  // By default nlohmann's dump throws on invalid UTF-8; prettyJSON has to answer nullopt instead.
  EXPECT_EQ(pf::prettyJSON("\xff"), std::nullopt) << "not UTF-8";
  const std::string text = value.dump(2);
  EXPECT_EQ(pf::prettyJSON(value, text.size()), text);
  for (size_t limit : {size_t(0), size_t(1), text.size() - 1}) EXPECT_EQ(pf::prettyJSON(value, limit), std::nullopt);
  const std::string big(40000, 'a');  // past the writer's own chunks
  // The two quotes count towards the limit: 40000 letters need 40002 bytes, and 40001 is refused.
  EXPECT_EQ(pf::prettyJSON(big, big.size() + 2), "\"" + big + "\"");
  EXPECT_EQ(pf::prettyJSON(big, big.size() + 1), std::nullopt);
  for (const auto& c : quillon::test::hostileJSON()) {
    if (!c.withinBound) continue;
    // These values pass the nesting bound on reading, yet written out whole they exceed the
    // default cap of both writers.
    const std::optional<nlohmann::json> wide = pf::parseJSON(c.text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(pf::prettyJSON(*wide), std::nullopt) << c.what;
    EXPECT_EQ(pf::describeValue(*wide), std::nullopt) << c.what;
    EXPECT_TRUE(pf::prettyJSON((*wide)[0])) << "one of its lists";
    EXPECT_TRUE(pf::describeValue((*wide)[0]));
  }
}

TEST(ExtensionKitNumbers, BeyondSixtyFourBitsHeldAtTheEnds) {
  // Converting an out-of-range double to int64_t is undefined in C++, so the ends must be caught
  // beforehand. 0x1p63 is one above INT64_MAX, while -0x1p63 is exactly INT64_MIN. Fractions drop
  // towards zero, and NaN gives 0.
  const struct {
    double value;
    int64_t expected;
  } cases[] = {{1e300, INT64_MAX}, {-1e300, INT64_MIN},     {0x1p63, INT64_MAX},   {-0x1p63, INT64_MIN},
               {1e20, INT64_MAX},  {-2.9, -2},              {2.9, 2},              {0x1p62, int64_t(1) << 62},
               {HUGE_VAL, INT64_MAX}, {-HUGE_VAL, INT64_MIN}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(NyTruncate<int64_t>(c.value), c.expected) << c.value;
}

TEST(ExtensionKitHandles, OnlyLiveHandlesAreHonoured) {
  quillon::extkit::LiveHandles live;
  int a = 0, b = 0;
  live.add(&a);
  // Adding null leaves no entry, which is why the size is 0 once a is removed.
  live.add(nullptr);
  EXPECT_TRUE(live.contains(&a));
  EXPECT_FALSE(live.contains(&b));
  EXPECT_FALSE(live.contains(nullptr));
  EXPECT_TRUE(live.remove(&a));
  EXPECT_FALSE(live.remove(&a));
  EXPECT_EQ(live.size(), 0u);
}

TEST(ExtensionKitHandles, HoldsAreCountedAndReusedAddressesToldApart) {
  quillon::extkit::LiveHandles live;
  int a = 0;
  // The generation returned by add identifies this life of the address; a caller that keeps it can
  // later tell a stale handle from a new object.
  const uint64_t first = live.add(&a);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(live.add(&a), first) << "handed out again while live: the same object";
  EXPECT_TRUE(live.remove(&a));
  // Two adds need two removes; the generation stays the same until the last hold goes.
  EXPECT_TRUE(live.contains(&a, first)) << "one hold left";
  EXPECT_TRUE(live.remove(&a));
  EXPECT_FALSE(live.contains(&a));
  const uint64_t second = live.add(&a);  // the address of a freed object, handed out anew
  EXPECT_NE(second, first);
  EXPECT_FALSE(live.contains(&a, first));
  EXPECT_TRUE(live.contains(&a, second));
  EXPECT_EQ(live.generation(&a), second);
  EXPECT_EQ(live.add(nullptr), 0u);
  // 0 is what add answers for null, yet asking for null with generation 0 must still find nothing.
  EXPECT_FALSE(live.contains(nullptr, 0));
}

class ExtensionKitEvents : public quillon::test::ExtensionHarness {};

// Adds 10 for an event with data and 1 for one without, so the sum shows which kind arrived.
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
  // Read with no yield in between, so the callback ran inside raiseAppEvent. A total of 11 would
  // mean that event 101 had reached this registration too.
  EXPECT_EQ(seen, 10);
}

}  // namespace
