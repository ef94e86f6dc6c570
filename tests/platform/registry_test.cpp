/*
 * Tests Key's open, query and close rules against an in-memory Registry put in place with
 * ScopedRegistryOverride, so no file takes part. Each case fixes a buffer size and checks the
 * result code, the size written back and the first bytes of the buffer.
 */
#include "platform/registry.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace platform::registry;

// One key, HKEY_CURRENT_USER\K: "Value" a string, the unnamed value a dword, "empty" no bytes.
class MemoryRegistry final : public Registry {
 public:
  std::optional<ValueMap> LoadKey(Root root, std::string_view subKey) override {
    // Any other root or sub-key gives no key, which Open reports as kFileNotFound; the sub-key is
    // lowercased first, so "k" and "K" both match.
    if (root != Root::kCurrentUser || LowerCase(subKey) != "k") return std::nullopt;
    return ValueMap{{"value", {'a', 'b', 'c', 0}}, {"", {0x02, 0x01, 0, 0}}, {"empty", {}}};
  }
  // Writes are refused; this registry serves only the reads under test.
  long SetDwordValue(Root, std::string_view, std::string_view, std::uint32_t) override { return error::kAccessDenied; }
};

TEST(RegistryKeyTest, QueryFollowsTheSizeProtocol) {
  MemoryRegistry registry;
  const ScopedRegistryOverride use(registry);
  Key key;
  ASSERT_EQ(key.Open(Root::kCurrentUser, "k"), error::kSuccess);

  const struct {
    const char* name;
    std::uint32_t bufferSize;  // 0: no buffer, the size alone is asked for
    long result;
    std::uint32_t reportedSize;
    std::string copied;  // the first bytes of the buffer afterwards (it starts as "#####...")
  } cases[] = {
      {"value", 0, error::kSuccess, 4, "#####"},
      {"VALUE", 3, error::kMoreData, 4, "#####"},
      {"value", 4, error::kSuccess, 4, std::string("abc\0#", 5)},
      {"value", 8, error::kSuccess, 4, std::string("abc\0#", 5)},
      {nullptr, 4, error::kSuccess, 4, std::string("\x02\x01\0\0#", 5)},
      {"", 4, error::kSuccess, 4, std::string("\x02\x01\0\0#", 5)},
      {"empty", 4, error::kSuccess, 0, "#####"},
      {"missing", 4, error::kFileNotFound, 4, "#####"},  // size untouched
  };
  for (const auto& c : cases) {
    std::string buffer(16, '#');
    // With no buffer the size starts at 77, so a case can see it replaced with 4.
    std::uint32_t size = c.bufferSize ? c.bufferSize : 77;
    // A short buffer (3 for 4 bytes) gets kMoreData, the needed size and no bytes; a larger one
    // (8) gets the 4 bytes and a size of 4; a null name and "" both read the unnamed value.
    EXPECT_EQ(key.QueryValue(c.name, c.bufferSize ? buffer.data() : nullptr, &size), c.result) << c.name;
    EXPECT_EQ(size, c.reportedSize) << c.name;
    EXPECT_EQ(buffer.substr(0, 5), c.copied) << c.name;
  }

  char byte = 0;
  // A buffer without a size pointer is refused with kInvalidParameter.
  EXPECT_EQ(key.QueryValue("value", &byte, nullptr), error::kInvalidParameter);
  key.Close();
  std::uint32_t size = 0;
  // A closed key is refused with kInvalidHandle.
  EXPECT_EQ(key.QueryValue("value", nullptr, &size), error::kInvalidHandle);
  EXPECT_EQ(key.Open(Root::kCurrentUser, "missing"), error::kFileNotFound);
  // A failed Open leaves the key closed.
  EXPECT_FALSE(key.IsOpen());
}

}  // namespace
