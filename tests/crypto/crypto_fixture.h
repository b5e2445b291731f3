// Fixtures and number helpers shared by the crypto tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/error/error.h"
#include "core/crypto/bint.h"
#include "core/crypto/crypto.h"
#include "tests/support/runtime_fixture.h"

namespace quillon::test {

// The crypto module started on a registered thread, with error recording on.
class CryptoFixture : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    ASSERT_EQ(qmoDeviceInit(QMO_MODULE_CRYPTO), QMO_SUCCESS);
    ASSERT_TRUE(qmoDeviceIsInitialised(QMO_MODULE_CRYPTO));
    qmoErrorEnable();
  }
};

// One use of the big-integer library; every test must leave no number alive.
class BintFixture : public CryptoFixture {
 protected:
  void SetUp() override {
    CryptoFixture::SetUp();
    bint_initialize();
  }
  void TearDown() override {
    const bool clean = bint_terminate();
    if (expectClean_) {
      EXPECT_TRUE(clean) << "a number was left alive or an error was recorded";
    }
    CryptoFixture::TearDown();
  }
  void expectErrorsAtEnd() { expectClean_ = false; }

 private:
  bool expectClean_ = true;
};

inline std::vector<uint8_t> bytesFromHex(const std::string& hex) {
  std::string h = hex.size() % 2 ? "0" + hex : hex;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// A number from hexadecimal text with an optional leading '-'.
inline bint bintFromHex(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::vector<uint8_t> bytes = bytesFromHex(negative ? text.substr(1) : text);
  bint r = huge_int_to_bi(bytes.data(), int64_t(bytes.size()));
  return negative ? bint_negate(r) : r;
}

// Upper-case hexadecimal of a number without consuming it; "0" for zero.
inline std::string bintToHex(const bigint_data* a) {
  std::vector<uint8_t> nibbles;  // least significant first
  uint64_t acc = 0;
  int bits = 0;
  for (int32_t i = 0; i < a->length; ++i) {
    acc |= uint64_t(a->digits[i]) << bits;
    bits += BINT_DIGIT_BITS;
    while (bits >= 4) {
      nibbles.push_back(uint8_t(acc & 15));
      acc >>= 4;
      bits -= 4;
    }
  }
  if (bits > 0) nibbles.push_back(uint8_t(acc & 15));
  while (nibbles.size() > 1 && nibbles.back() == 0) nibbles.pop_back();
  std::string out = a->sign < 0 ? "-" : "";
  for (size_t i = nibbles.size(); i-- > 0;) out += "0123456789ABCDEF"[nibbles[i]];
  return out;
}

// Digits in range, no leading zero digit, zero positive.
inline ::testing::AssertionResult isNormalised(const bigint_data* a) {
  if (a->length < 1 || a->length > a->capacity) return ::testing::AssertionFailure() << "length " << a->length;
  for (int32_t i = 0; i < a->length; ++i)
    if (a->digits[i] < 0 || a->digits[i] > BINT_DIGIT_MASK) return ::testing::AssertionFailure() << "digit " << i;
  if (a->length > 1 && a->digits[a->length - 1] == 0) return ::testing::AssertionFailure() << "leading zero digit";
  if (a->sign != 1 && a->sign != -1) return ::testing::AssertionFailure() << "sign " << a->sign;
  if (a->length == 1 && a->digits[0] == 0 && a->sign != 1) return ::testing::AssertionFailure() << "negative zero";
  return ::testing::AssertionSuccess();
}

// The hexadecimal of a result, which is released.
inline std::string takeHex(bint a) {
  if (a == nullptr) return "<null>";
  EXPECT_TRUE(isNormalised(a));
  std::string s = bintToHex(a);
  bint_release(a);
  return s;
}

}  // namespace quillon::test
