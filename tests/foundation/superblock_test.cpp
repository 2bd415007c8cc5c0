// The superstring block: byte layout, both header forms, growth, sorting and the size limits.
#include "vrnk/superblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vrnk/kzlmem.h"
#include "platform/text.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies only the bytes in use as the header describes them; spare capacity is left out, so blocks
// with different capacities can compare equal.
Bytes bytesOf(const unsigned char* block) {
  return Bytes(block, block + size_of_superstring(const_cast<unsigned char*>(block)));
}

// Drops const because the block functions take non-const pointers. The text may be a literal, so
// it must not be written through the result.
unsigned char* us(const char* text) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text));
}

std::string str(const unsigned char* text) { return reinterpret_cast<const char*>(text); }

// A block made by create_superstring and init_superstring, with its capacity and cursor.
struct Block {
  unsigned char* data = nullptr;
  // Stays null for a block built from given bytes, so add then passes the address of a null
  // cursor.
  unsigned char* cursor = nullptr;
  unsigned short capacity;

  explicit Block(unsigned short size) : capacity(size) {
    create_superstring(&data, size);
    init_superstring(data, &cursor);
  }
  // A block holding the given bytes as they are (e.g. a short header), with no spare room.
  explicit Block(const Bytes& bytes) : capacity(static_cast<unsigned short>(bytes.size())) {
    create_superstring(&data, capacity);
    std::copy(bytes.begin(), bytes.end(), data);
  }
  ~Block() { destroy_superstring(data); }
  // Hands over the addresses of all three fields because growth can move the block, and data,
  // cursor and capacity have to change together. Returns 0 on success and 1 when the string is
  // refused.
  short add(const std::string& text) {
    return add_element(&cursor, &data, &capacity, us(text.c_str()));
  }
};

// The long header is FF 00 and then the count in two bytes, low byte first. Strings follow with
// their NULs: 4 + 3 + 2 makes 9 bytes, and the cursor points just past them.
TEST(Superblock, LongHeaderBytesAfterInitAndAdd) {
  Block b(16);
  EXPECT_EQ(bytesOf(b.data), (Bytes{0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(b.cursor, b.data + 4);
  ASSERT_EQ(b.add("ab"), 0);
  ASSERT_EQ(b.add("c"), 0);
  EXPECT_EQ(bytesOf(b.data), (Bytes{0xFF, 0x00, 0x02, 0x00, 'a', 'b', 0, 'c', 0}));
  EXPECT_EQ(size_of_superstring(b.data), 9);
  EXPECT_EQ(num_of_elements(b.data), 2);
  EXPECT_EQ(b.cursor, b.data + 9);
  EXPECT_EQ(b.capacity, 16);  // 9 bytes never reached 16
}

// The short header is a single count byte with the strings right behind it, so the size is 1 + 2 +
// 2 = 5. Elements count from 1, index 0 also gives the first, and other indexes outside the block
// give an empty string. string_to_num returns 0 for not found.
TEST(Superblock, ShortHeaderReading) {
  Block b(Bytes{0x02, 'x', 0, 'y', 0});
  EXPECT_EQ(num_of_elements(b.data), 2);
  EXPECT_EQ(size_of_superstring(b.data), 5);
  struct {
    short index;
    const char* want;
  } cases[] = {{0, "x"}, {1, "x"}, {2, "y"}, {3, ""}, {-1, ""}, {32767, ""}};
  for (const auto& c : cases) EXPECT_EQ(str(get_element(b.data, c.index)), c.want) << c.index;
  EXPECT_EQ(string_to_num(b.data, us("y")), 2);
  EXPECT_EQ(string_to_num(b.data, us("Y")), 0);  // case-sensitive
  EXPECT_EQ(string_to_num(b.data, us("")), 0);
}

// With no elements, index 0 must not fall through to the first string position, where nothing has
// been written.
TEST(Superblock, EmptyBlockGivesNoFirstElement) {
  Block b(4);
  EXPECT_EQ(str(get_element(b.data, 0)), "");
  EXPECT_EQ(str(get_element(b.data, 1)), "");
  EXPECT_EQ(string_to_num(b.data, us("")), 0);
}

TEST(Superblock, GrowsByAtLeast300WhenTheCapacityIsReached) {
  Block b(10);
  b.add("ab");
  b.add("c");
  // Growth starts when the new size reaches the capacity, not only when it exceeds it: 9 bytes in
  // use plus 2 is 11, so 10 grows by 300.
  ASSERT_EQ(b.add("z"), 0);  // 2 + 9 >= 10
  EXPECT_EQ(b.capacity, 310);
  EXPECT_EQ(bytesOf(b.data), (Bytes{0xFF, 0x00, 0x03, 0x00, 'a', 'b', 0, 'c', 0, 'z', 0}));
  EXPECT_EQ(b.cursor, b.data + 11);

  const std::string big(400, 'q');  // a string of 300 bytes or more grows by its own size
  ASSERT_EQ(b.add(big), 0);
  // The string takes 401 bytes with its NUL, more than the minimum step of 300, so the capacity
  // rises by 401 to 711.
  EXPECT_EQ(b.capacity, 310 + 401);
  EXPECT_EQ(str(get_element(b.data, 4)), big);
}

// Without a cursor the end has to be found from the block itself. The capacity still matters,
// since it decides when to grow and is updated through the pointer.
TEST(Superblock, AddWithCapacityButNoCursorAppendsAtTheEnd) {
  Block b(6);
  unsigned short capacity = b.capacity;
  ASSERT_EQ(add_element(nullptr, &b.data, &capacity, us("abc")), 0);  // 4 + 4 >= 6: grows
  EXPECT_EQ(capacity, 306);
  ASSERT_EQ(add_element(nullptr, &b.data, &capacity, us("d")), 0);
  EXPECT_EQ(bytesOf(b.data), (Bytes{0xFF, 0x00, 0x02, 0x00, 'a', 'b', 'c', 0, 'd', 0}));
}

// The cursor is not taken at its word: the real end is offset 8, after the header and "one". The
// string goes there and the cursor is corrected to 8 + 4 = 12.
TEST(Superblock, StaleCursorDoesNotMisplaceTheString) {
  Block b(64);
  b.add("one");
  unsigned char* stale = b.data + 4;  // points at "one"
  ASSERT_EQ(add_element(&stale, &b.data, &b.capacity, us("two")), 0);
  EXPECT_EQ(str(get_element(b.data, 1)), "one");
  EXPECT_EQ(str(get_element(b.data, 2)), "two");
  EXPECT_EQ(stale, b.data + 12);
}

// Covers both a null block pointer and a null pointer to one, as well as a null string. The
// writers answer 1 and the readers answer 0 or an empty string.
TEST(Superblock, RefusedArgumentsChangeNothing) {
  Block b(16);
  unsigned char* none = nullptr;
  EXPECT_EQ(add_element(nullptr, &none, nullptr, us("x")), 1);
  EXPECT_EQ(add_element(nullptr, nullptr, nullptr, us("x")), 1);
  EXPECT_EQ(add_element(&b.cursor, &b.data, &b.capacity, nullptr), 1);
  EXPECT_EQ(num_of_elements(b.data), 0);
  EXPECT_EQ(sort_superstring(nullptr), 1);
  EXPECT_EQ(sort_superstring(&none), 1);
  EXPECT_EQ(num_of_elements(nullptr), 0);
  EXPECT_EQ(str(get_element(nullptr, 1)), "");
}

TEST(Superblock, CreateAlwaysHoldsTheLongHeader) {
  for (unsigned short size : {0, 1, 3}) {
    unsigned char* block = nullptr;
    create_superstring(&block, size);
    ASSERT_NE(block, nullptr);
    init_superstring(block, nullptr);  // four bytes, whatever size was asked for
    EXPECT_EQ(num_of_elements(block), 0);
    destroy_superstring(block);
  }
}

// "abc" brings the block to 8 bytes, just under the capacity of 9, so it needs no growth. "defgh"
// needs 6 more and must allocate, and that allocation is made to fail.
TEST(Superblock, FailedGrowthLeavesTheBlockAsItWas) {
  Block b(9);
  b.add("abc");
  const Bytes before = bytesOf(b.data);
  vrnk::testing::failAllocationsAfter(0);
  const short result = b.add("defgh");
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(bytesOf(b.data), before);
  EXPECT_EQ(b.capacity, 9);
}

TEST(Superblock, SizeLimitIsEnforcedBeforeAnythingWraps) {
  Block b(100);
  const std::string thousand(1000, 'k');
  for (int i = 0; i < 32; ++i) ASSERT_EQ(b.add(thousand), 0) << i;
  EXPECT_EQ(size_of_superstring(b.data), 4 + 32 * 1001);
  EXPECT_EQ(b.add(thousand), 1);  // would reach 33,036 bytes
  // 32 strings of 1001 bytes and the header make 32036. The last string fills the rest, less one
  // byte for its NUL, so even an empty string, which still needs a NUL, is refused afterwards.
  const std::string rest(kSuperblockMaxBytes - (4 + 32 * 1001) - 1, 'r');
  ASSERT_EQ(b.add(rest), 0);  // exactly at the limit
  EXPECT_EQ(size_of_superstring(b.data), short(kSuperblockMaxBytes));
  EXPECT_EQ(b.add(""), 1);
  EXPECT_EQ(num_of_elements(b.data), 33);
  EXPECT_EQ(str(get_element(b.data, 33)), rest);
  EXPECT_LE(b.capacity, 65535);
}

// Adding keeps a short header short, so its one count byte sets the limit. A count of 255 still
// reads correctly here because the byte after FF is 'a' and not 00.
TEST(Superblock, ShortHeaderCountStopsAt255) {
  Block plain(Bytes{0x00});
  for (int i = 0; i < 255; ++i) ASSERT_EQ(plain.add("a"), 0) << i;
  EXPECT_EQ(num_of_elements(plain.data), 255);
  EXPECT_EQ(plain.add("a"), 1);
  EXPECT_EQ(num_of_elements(plain.data), 255);

  // Count 255 ahead of an empty first string would read as FF 00, the long header.
  Block ambiguous(Bytes{0x00});
  // The empty string puts 00 right behind the count byte. With 253 more the count is 254, and one
  // more would make the block start with FF 00, so it is refused one string earlier than above.
  ASSERT_EQ(ambiguous.add(""), 0);
  for (int i = 0; i < 253; ++i) ASSERT_EQ(ambiguous.add("a"), 0);
  EXPECT_EQ(ambiguous.add("a"), 1);
  EXPECT_EQ(num_of_elements(ambiguous.data), 254);
}

// The sort is stable and compares bytes as unsigned, so 0xE9 comes after 'z'. A short header grows
// by three bytes when it becomes long, which is more than these blocks have room for, so the sort
// takes the address of the pointer.
TEST(Superblock, SortOrdersIgnoringCaseAndWritesTheLongHeader) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes want;
  } cases[] = {
      {"equal ones keep their order", {0xFF, 0, 3, 0, 'b', 0, 'A', 0, 'a', 0},
       {0xFF, 0, 3, 0, 'A', 0, 'a', 0, 'b', 0}},
      {"short header becomes long", {0x02, 'y', 0, 'X', 0}, {0xFF, 0, 2, 0, 'X', 0, 'y', 0}},
      {"empty short header", {0x00}, {0xFF, 0, 0, 0}},
      {"one empty string", {0x01, 0x00}, {0xFF, 0, 1, 0, 0}},
      {"bytes above 0x7F sort last", {0xFF, 0, 3, 0, 0xE9, 0, 'z', 0, 'B', 0},
       {0xFF, 0, 3, 0, 'B', 0, 'z', 0, 0xE9, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block b(c.in);
    ASSERT_EQ(sort_superstring(&b.data), 0);
    EXPECT_EQ(bytesOf(b.data), c.want);
  }
}

// Appends random strings and checks every reader against a vector of the same strings; sorts and
// checks the order against a case-insensitive sort (the strings differ ignoring case).
TEST(Superblock, RandomContentsMatchAVector) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Starting capacities of 0 to 39 are small enough that most rounds have to grow the block,
    // often more than once.
    Block b(rng() % 40);
    std::vector<std::string> model;
    const int n = int(rng() % 200);
    for (int i = 0; i < n; ++i) {
      // The index and "_" make the strings differ even when case is ignored. string_to_num can
      // then match only element i + 1, and the sort has no ties whose order could vary.
      std::string s = std::to_string(i) + "_";
      // Adds up to 11 characters from 'A' to 'z' (65 + 57 = 122), which includes the punctuation
      // between the two letter ranges, where the direction of case folding affects the order.
      for (int k = int(rng() % 12); k > 0; --k) s += char('A' + rng() % 58);
      ASSERT_EQ(b.add(s), 0);
      model.push_back(s);
      // Strictly less, because a block whose size reaches its capacity would already have grown.
      ASSERT_LT(uint32_t(size_of_superstring(b.data)), uint32_t(b.capacity));
    }
    ASSERT_EQ(num_of_elements(b.data), short(model.size()));
    // Starts at 4 for the long header; each string then adds its length and one NUL.
    uint32_t size = 4;
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(str(get_element(b.data, short(i + 1))), model[i]);
      ASSERT_EQ(string_to_num(b.data, us(model[i].c_str())), short(i + 1));
      size += uint32_t(model[i].size()) + 1;
    }
    EXPECT_EQ(uint32_t(size_of_superstring(b.data)), size);

    ASSERT_EQ(sort_superstring(&b.data), 0);
    std::sort(model.begin(), model.end(), [](const std::string& x, const std::string& y) {
      return platform::compareNoCase(x.c_str(), y.c_str()) < 0;
    });
    for (size_t i = 0; i < model.size(); ++i)
      ASSERT_EQ(str(get_element(b.data, short(i + 1))), model[i]);
  }
}

}  // namespace
