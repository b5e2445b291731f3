// The crypto module: start and stop, SHA-1 contexts, refused pointers and random numbers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/crypto/crypto.h"
#include "core/device/device.h"
#include "core/error/error.h"
#include "tests/crypto/crypto_fixture.h"

namespace {

using quillon::test::CryptoFixture;
using quillon::test::DeviceFixture;

class CryptoNotStarted : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    qmoErrorEnable();
  }
};

TEST_F(CryptoNotStarted, EveryEntryFailsWithError5) {
  uint8_t digest[20] = {};
  const uint8_t one = 1;
  ASSERT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_CRYPTO));
  EXPECT_EQ(qmoCryptoSha1(&one, 1, digest), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoSha1Init(), nullptr);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoSha1Update(nullptr, &one, 1), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  // In place of the entries' own answers: no data, no digest.
  EXPECT_EQ(qmoCryptoSha1Update(nullptr, nullptr, 0), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoSha1(&one, 1, nullptr), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoSha1Final(nullptr, digest), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoVerifyRsa(&one, 1, digest, 20, &one, 1, &one, 1), 1);
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoRand(), 0u);
  EXPECT_STREQ(qmoCryptoGetErrorString(), "");  // the error getters answer while off
  EXPECT_EQ(qmoCryptoGetError(), 5);
  EXPECT_EQ(qmoCryptoGetError(), 0);  // read once, then cleared
}

TEST_F(CryptoFixture, TheDeviceLayerStartsAndStopsTheModule) {
  const qmoDeviceModule* m = qmoDeviceGetModule(QMO_MODULE_CRYPTO);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->init, &qmoCryptoInit);
  EXPECT_EQ(m->terminate, &qmoCryptoTerminate);
  EXPECT_STREQ(qmoCryptoGetErrorString(), "");
}

TEST_F(CryptoFixture, AFifthContextIsRefusedUntilOneIsFinished) {
  std::array<qmoSHA1*, 4> contexts{};
  for (auto& c : contexts) {
    c = qmoCryptoSha1Init();
    ASSERT_NE(c, nullptr);
  }
  for (size_t i = 0; i < contexts.size(); ++i)
    for (size_t j = i + 1; j < contexts.size(); ++j) EXPECT_NE(contexts[i], contexts[j]);
  EXPECT_EQ(qmoCryptoSha1Init(), nullptr);
  EXPECT_EQ(qmoCryptoGetError(), 2);

  uint8_t digest[20];
  EXPECT_EQ(qmoCryptoSha1(nullptr, 0, digest), 1);  // the one-shot form needs a context too
  EXPECT_EQ(qmoCryptoGetError(), 6);
  EXPECT_EQ(qmoCryptoSha1(nullptr, 0, nullptr), 1);  // a NULL digest is looked at first
  EXPECT_EQ(qmoCryptoGetError(), QMO_ERR_PARAM);

  EXPECT_EQ(qmoCryptoSha1Final(contexts[2], nullptr), 0);
  EXPECT_EQ(qmoCryptoSha1Init(), contexts[2]);
  EXPECT_EQ(qmoCryptoGetError(), 0);
  for (qmoSHA1* c : contexts) EXPECT_EQ(qmoCryptoSha1Final(c, nullptr), 0);
}

TEST_F(CryptoFixture, ContextsAreSearchedFromTheAllocationCounter) {
  // Taking and finishing one context at a time walks the four slots in turn.
  std::array<qmoSHA1*, 5> seen{};
  for (auto& c : seen) {
    c = qmoCryptoSha1Init();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(qmoCryptoSha1Final(c, nullptr), 0);
  }
  for (size_t i = 1; i < 4; ++i) EXPECT_NE(seen[i], seen[i - 1]);
  EXPECT_EQ(seen[4], seen[0]);
}

TEST_F(CryptoFixture, PointersThatAreNotAContextInUseAreRefused) {
  qmoSHA1 stray{};
  qmoSHA1* live = qmoCryptoSha1Init();
  ASSERT_NE(live, nullptr);
  const uint8_t byte = 7;
  uint8_t digest[20];
  const struct {
    const char* what;
    qmoSHA1* context;
  } cases[] = {{"null", nullptr}, {"outside the module", &stray},
               {"inside a slot", reinterpret_cast<qmoSHA1*>(reinterpret_cast<uint8_t*>(live) + 4)}};
  for (const auto& c : cases) {
    EXPECT_EQ(qmoCryptoSha1Update(c.context, &byte, 1), 1) << c.what;
    EXPECT_EQ(qmoCryptoGetError(), 1) << c.what;
    EXPECT_EQ(qmoCryptoSha1Final(c.context, digest), 1) << c.what;
    EXPECT_EQ(qmoCryptoGetError(), 1) << c.what;
  }
  // No data or no length does nothing, whatever the context.
  EXPECT_EQ(qmoCryptoSha1Update(&stray, nullptr, 5), 0);
  EXPECT_EQ(qmoCryptoSha1Update(&stray, &byte, 0), 0);
  EXPECT_EQ(qmoCryptoGetError(), 0);

  EXPECT_EQ(qmoCryptoSha1Final(live, digest), 0);
  EXPECT_EQ(qmoCryptoSha1Final(live, digest), 1);  // a second final on the same pointer
  EXPECT_EQ(qmoCryptoGetError(), 1);
  EXPECT_EQ(qmoCryptoSha1Update(live, &byte, 1), 1);
}

TEST_F(CryptoFixture, FinishedContextsAreCleared) {
  qmoSHA1* c = qmoCryptoSha1Init();
  ASSERT_NE(c, nullptr);
  const std::string text(100, 'q');
  ASSERT_EQ(qmoCryptoSha1Update(c, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())), 0);
  ASSERT_EQ(qmoCryptoSha1Final(c, nullptr), 0);
  const qmoSHA1 zero{};
  EXPECT_EQ(std::memcmp(c, &zero, sizeof zero), 0);
}

TEST_F(CryptoFixture, StoppingTheModuleReleasesOpenContexts) {
  qmoSHA1* open = qmoCryptoSha1Init();
  ASSERT_NE(open, nullptr);
  qmoDeviceTerminate(QMO_MODULE_CRYPTO);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CRYPTO), QMO_SUCCESS);
  uint8_t digest[20];
  EXPECT_EQ(qmoCryptoSha1Final(open, digest), 1);  // gone with the old module
  qmoSHA1* contexts[4];
  for (auto& c : contexts) ASSERT_NE(c = qmoCryptoSha1Init(), nullptr);
  for (qmoSHA1* c : contexts) EXPECT_EQ(qmoCryptoSha1Final(c, nullptr), 0);
}

TEST_F(CryptoFixture, RandomNumbersVary) {
  // 32 equal draws from a working generator would happen once in 2^992.
  const uint32_t first = qmoCryptoRand();
  bool varied = false;
  for (int i = 0; i < 32 && !varied; ++i) varied = qmoCryptoRand() != first;
  EXPECT_TRUE(varied);
  EXPECT_EQ(qmoCryptoGetError(), 0);
}

}  // namespace

namespace {

// Update and Final over every kind of context that is not held: each refused with 1 and
// QMO_ERR_PARAM, for Update with data as for Final with and without a digest.
TEST_F(CryptoFixture, EveryContextThatIsNotHeldIsRefusedByUpdateAndFinal) {
  qmoSHA1* before = qmoCryptoSha1Init();
  ASSERT_NE(before, nullptr);
  qmoDeviceTerminate(QMO_MODULE_CRYPTO);
  ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CRYPTO), QMO_SUCCESS);
  qmoSHA1* released = qmoCryptoSha1Init();
  ASSERT_NE(released, nullptr);
  ASSERT_EQ(qmoCryptoSha1Final(released, nullptr), 0);
  qmoSHA1* held = qmoCryptoSha1Init();
  ASSERT_NE(held, nullptr);
  qmoSHA1 stray{};
  const struct {
    const char* what;
    qmoSHA1* context;
  } cases[] = {{"NULL", nullptr},
               {"released by Final", released},
               {"taken before the module last started", before},
               {"a record of the program's own", &stray},
               {"inside a held one", reinterpret_cast<qmoSHA1*>(reinterpret_cast<uint8_t*>(held) + 4)}};
  const uint8_t byte = 7;
  uint8_t digest[20];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.context == released || c.context == before) {
      ASSERT_NE(c.context, held) << "the pointer came back: the case would not be one";
    }
    EXPECT_EQ(qmoCryptoSha1Update(c.context, &byte, 1), 1);
    EXPECT_EQ(qmoCryptoGetError(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoCryptoSha1Final(c.context, digest), 1);
    EXPECT_EQ(qmoCryptoGetError(), QMO_ERR_PARAM);
    EXPECT_EQ(qmoCryptoSha1Final(c.context, nullptr), 1);
    EXPECT_EQ(qmoCryptoGetError(), QMO_ERR_PARAM);
    // No data: 0 whatever the context.
    EXPECT_EQ(qmoCryptoSha1Update(c.context, nullptr, 1), 0);
    EXPECT_EQ(qmoCryptoSha1Update(c.context, &byte, 0), 0);
    EXPECT_EQ(qmoCryptoGetError(), 0);
  }
  EXPECT_EQ(qmoCryptoSha1Final(held, nullptr), 0);
}

// While the module is off, qmoCryptoRand records QMO_ERR_NOT_INITIALISED itself.
TEST_F(CryptoNotStarted, RandAnswers0AndRecordsNotInitialised) {
  ASSERT_FALSE(qmoDeviceIsInitialised(QMO_MODULE_CRYPTO));
  EXPECT_EQ(qmoCryptoGetError(), 0);
  EXPECT_EQ(qmoCryptoRand(), 0u);
  EXPECT_EQ(qmoCryptoGetError(), QMO_ERR_NOT_INITIALISED);
}

}  // namespace
