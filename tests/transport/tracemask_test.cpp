// What traces may show of client bytes: password values masked in texts, request parameters
// hidden.
#include "vrnk/tracemask.h"

#include <gtest/gtest.h>

#include <string>

#include "transporttest.h"

namespace {

TEST(TraceMask, PasswordValues) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"proxy,invoke,2003,0", "proxy,invoke,2003,0"},
      {"uid=scott;pwd=tiger;db=x", "uid=scott;pwd=****;db=x"},
      {"PASSWORD = tiger", "PASSWORD = ****"},
      {"user:a password:b c", "user:a password:**** c"},
      {"Passwd=tig&next=1", "Passwd=****&next=1"},
      {"pwd=", "pwd=****"},
      {"mypwd=keep", "mypwd=keep"},         // not a key of its own
      {"password is long", "password is long"},  // no "=" or ":" after it
      {"a,pwd=1,pwd=2", "a,pwd=****,pwd=****"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vrnk::maskSecrets(c.text), c.shown) << c.text;
}

TEST(TraceMask, PayloadShowsOnlyTheRequestText) {
  using transporttest::bytes;
  const std::string request = bytes({0x38, 0x00, 0x00, 0x34, 0x00, 0x0B}) + "a,pwd=x,b,c" +
                              bytes({0x34, 0x00, 0x02}) + "pw" + bytes({0x32, 0x00, 0x00});
  const std::string shown = vrnk::traceablePayload(request.data(), int(request.size()));
  EXPECT_EQ(shown, request.substr(0, 6) + "a,pwd=****,b,c" + std::string(8, '*'));

  const std::string other = bytes({0x34, 0x00, 0x02}) + "pw";
  EXPECT_EQ(vrnk::traceablePayload(other.data(), int(other.size())), std::string(5, '*'));
  // A text length beyond the payload shows what is there; a negative one shows nothing.
  const std::string cut = bytes({0x38, 0x00, 0x00, 0x34, 0x00, 0x40}) + "abc";
  EXPECT_EQ(vrnk::traceablePayload(cut.data(), int(cut.size())), cut);
  const std::string negative = bytes({0x38, 0x00, 0x00, 0x34, char(0x80), 0x00}) + "abc";
  EXPECT_EQ(vrnk::traceablePayload(negative.data(), int(negative.size())), std::string(9, '*'));
  EXPECT_EQ(vrnk::traceablePayload(nullptr, 4), "");
}

}  // namespace
