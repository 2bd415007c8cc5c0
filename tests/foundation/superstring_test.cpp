// DE_SUPERPTR and CKZLSuperstring: 1-based indexing, ownership, sorting, equality and limits.
#include "vrnk/superstring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/kzlmem.h"

namespace {

// Runs the pointer list and the string list through their public calls and compares the results
// with plain vectors. String tests build a list with listOf, change it and read it back through
// contents, so a wrong order or a missing string shows as a vector mismatch. Pointer tests store
// either tagged heap blocks, which the list may free, or one stack address, which must not reach a
// freeing call. The allocation test changes a global setting and has to restore it before it ends,
// or later tests would be affected.
const unsigned char* us(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
std::string str(const unsigned char* text) { return reinterpret_cast<const char*>(text); }

CKZLSuperstring listOf(std::initializer_list<const char*> texts) {
  CKZLSuperstring list;
  for (const char* t : texts) list.Add(us(t));
  return list;
}

std::vector<std::string> contents(const CKZLSuperstring& list) {
  std::vector<std::string> out;
  for (unsigned short i = 1; i <= list.GetStringCount(); ++i) out.push_back(str(list.GetStringPtr(i)));
  return out;
}

// Gives each entry its own address for FindPtr and its own value to compare with the model. The
// list takes the block over, so the test does not free it.
void* block(int tag) {
  auto* p = static_cast<int*>(KZLmemAlloc(sizeof(int)));
  *p = tag;
  return p;
}

// Inserts, appends and deletes at random against a vector of the same tags; every pointer is an
// owned block, so ASan sees any slot that is freed twice or lost.
TEST(DE_SUPERPTR, RandomOperationsMatchAVector) {
  std::mt19937 rng(1234);
  // Steps of zero and below are included because the list must still grow with them.
  for (short growBy : {short(32), short(1), short(0), short(-4)}) {
    SCOPED_TRACE(growBy);
    DE_SUPERPTR list(growBy);
    std::vector<int> model;
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
      // Six adds to four deletes, so the list tends to grow over the 3000 steps.
      const unsigned op = rng() % 10;
      if (op < 6) {
        // With 5 entries this gives -1 to 6: 1 to 5 insert before that entry, while -1, 0 and 6
        // append.
        const short index = short(int(rng() % (model.size() + 3)) - 1);  // -1 .. count + 1
        ASSERT_EQ(list.AddPtr(block(next), index), short(model.size() + 1));
        if (index >= 1 && index <= short(model.size()))
          model.insert(model.begin() + (index - 1), next);
        else
          model.push_back(next);
        ++next;
      } else {
        // With 5 entries this gives 0 to 6, and 0 and 6 must leave the count at 5. On an empty
        // list both possible values, 0 and 1, are out of range.
        const short index = short(int(rng() % (model.size() + 2)));  // 0 .. count + 1
        ASSERT_EQ(list.Delete(index), short(index >= 1 && index <= short(model.size())
                                                ? model.size() - 1
                                                : model.size()));
        if (index >= 1 && index <= short(model.size())) model.erase(model.begin() + (index - 1));
      }
      ASSERT_EQ(list.GetCount(), short(model.size()));
    }
    for (size_t i = 0; i < model.size(); ++i) {
      void* p = list.GetPtr(short(i + 1));
      ASSERT_EQ(*static_cast<int*>(p), model[i]);
      ASSERT_EQ(list.FindPtr(p), short(i + 1));
    }
    EXPECT_EQ(list.GetPtr(0), nullptr);
    EXPECT_EQ(list.GetPtr(short(model.size() + 1)), nullptr);
    // The address of a local was never added, and 0 means not found because positions start at 1.
    EXPECT_EQ(list.FindPtr(&next), 0);
    if (!model.empty()) {
      EXPECT_EQ(list.DelPtr(list.GetPtr(1)), short(model.size() - 1));
    }
    while (list.GetCount()) list.Delete(1);
  }
}

TEST(DE_SUPERPTR, StopsAtTheLargestCount) {
  DE_SUPERPTR list(1000);
  int dummy;
  // Index 0 appends, and the same pointer may be stored many times.
  for (int i = 0; i < DE_SUPERPTR::kMaxCount; ++i) ASSERT_EQ(list.AddPtr(&dummy, 0), short(i + 1));
  EXPECT_EQ(list.AddPtr(&dummy, 1), DE_SUPERPTR::kMaxCount);  // refused: the index would wrap
  EXPECT_EQ(list.GetPtr(DE_SUPERPTR::kMaxCount), &dummy);
  // The destructor frees only the array, so the stack pointers are never freed.
}

TEST(CKZLSuperstring, LookupSizeAndDelete) {
  CKZLSuperstring list = listOf({"One", "Two"});
  EXPECT_EQ(list.GetStringOffset(us("ONE")), 1);
  EXPECT_EQ(list.GetStringOffset(us("three")), 0);
  // Out of range on a list that has strings gives an empty text; only the emptied list further
  // down gives null.
  EXPECT_EQ(str(list.GetStringPtr(3)), "");
  EXPECT_EQ(str(list.GetStringPtr(0)), "");
  // The size is 4 plus each string with its terminator: 4 + (3 + 1) + (3 + 1) = 12. An empty list
  // therefore reports 4.
  EXPECT_EQ(list.GetSize(), 12);
  EXPECT_EQ(list.Delete(us("two")), 0);
  EXPECT_EQ(contents(list), std::vector<std::string>{"One"});
  list.Delete(short(5));  // out of range: nothing
  EXPECT_EQ(list.GetStringCount(), 1);

  unsigned char buffer[8];
  EXPECT_EQ(list.GetString(1, buffer), 0);
  EXPECT_EQ(str(buffer), "One");
  list.Delete(short(1));
  EXPECT_EQ(list.GetStringCount(), 0);
  EXPECT_EQ(list.GetStringPtr(1), nullptr);  // empty again
  EXPECT_EQ(list.GetString(1, buffer), 1);
  EXPECT_EQ(list.GetSize(), 4);
}

// Kept behaviour: the copy has no bound of its own, the caller's buffer decides.
TEST(CKZLSuperstring, GetStringCopiesTheWholeStringWhateverItsLength) {
  const std::string text(5000, 'x');
  CKZLSuperstring list = listOf({"short", text.c_str()});
  // Holds 5002 bytes: the text in 0 to 4999, the terminator at 5000 and a guard byte at 5001.
  std::vector<unsigned char> buffer(text.size() + 2, 0xEE);
  EXPECT_EQ(list.GetString(2, buffer.data()), 0);
  EXPECT_EQ(str(buffer.data()), text);
  EXPECT_EQ(buffer[text.size() + 1], 0xEE);  // nothing past the terminator
}

TEST(CKZLSuperstring, EqualityIgnoresCaseButNotOrder) {
  struct {
    CKZLSuperstring a, b;
    int equal;
  } cases[] = {
      {listOf({"a", "B"}), listOf({"A", "b"}), 1},
      {listOf({"a", "b"}), listOf({"b", "a"}), 0},
      {listOf({"a"}), listOf({"a", "a"}), 0},
      {listOf({}), listOf({}), 1},
      {listOf({""}), listOf({}), 0},
  };
  for (const auto& c : cases) {
    // The two operators are checked separately so that they cannot drift apart. In the last case
    // an empty string still counts as an entry.
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(CKZLSuperstring, CopiesOwnTheirStringsAndSelfAppendDoubles) {
  auto* source = new CKZLSuperstring(listOf({"x", "y"}));
  CKZLSuperstring copy(*source);
  CKZLSuperstring assigned;
  // The old entry shows that assignment replaces the contents instead of appending to them.
  assigned.Add(us("old"));
  assigned = *source;
  const CKZLSuperstring& itself = assigned;
  assigned = itself;
  // Deleted before the copies are read, so a copy that shared storage with the source would now
  // read freed memory.
  delete source;
  EXPECT_EQ(contents(copy), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(contents(assigned), (std::vector<std::string>{"x", "y"}));

  // The list grows while it is also the source, so the append must stop after the original two
  // strings.
  EXPECT_EQ(copy.Add(&copy), 0);
  EXPECT_EQ(contents(copy), (std::vector<std::string>{"x", "y", "x", "y"}));
  // The casts pick the overload. A null list is nothing to add and returns 0, but a null text is
  // an error and returns 1.
  EXPECT_EQ(copy.Add(static_cast<const CKZLSuperstring*>(nullptr)), 0);
  EXPECT_EQ(copy.Add(static_cast<const unsigned char*>(nullptr)), 1);
}

TEST(CKZLSuperstring, SortByTextOrByNumber) {
  CKZLSuperstring text = listOf({"b", "B", "a", "10", "9", "\xE9"});
  text.Sort(SORT_TEXT);
  // Bytes compare as unsigned: 0xE9 is 233 and follows b, where a signed char would be -23 and
  // come first.
  EXPECT_EQ(contents(text), (std::vector<std::string>{"10", "9", "B", "a", "b", "\xE9"}));

  CKZLSuperstring numbers = listOf({"10", "9", "-1.5", "x", "1e2", "nan", "2"});
  numbers.Sort(SORT_NUMERIC);
  // Text that is no number sorts as 0, so x falls between -1.5 and 2; 1e2 counts as 100, and nan
  // goes last.
  EXPECT_EQ(contents(numbers), (std::vector<std::string>{"-1.5", "x", "2", "9", "10", "1e2", "nan"}));
}

TEST(CKZLSuperstring, FailedAllocationIsReportedAndChangesNothing) {
  const uint32_t base = KZLmemBytesInUse();
  {
    CKZLSuperstring list = listOf({"kept"});
    vrnk::testing::failAllocationsAfter(0);
    EXPECT_EQ(list.Add(us("lost")), 1);
    CKZLSuperstring empty;
    EXPECT_EQ(empty.Add(us("lost")), 1);
    // A constructor has no return value, so the copy must throw where Add returns 1.
    bool raised = false;  // a copy that cannot hold every string must not look complete
    try {
      CKZLSuperstring copy(list);
    } catch (...) {
      raised = true;
    }
    vrnk::testing::failAllocationsAfter(-1);
    EXPECT_TRUE(raised);
    EXPECT_EQ(contents(list), std::vector<std::string>{"kept"});
    EXPECT_EQ(empty.GetStringPtr(1), nullptr);
  }
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

TEST(CKZLSuperstring, SizeSaturatesInsteadOfWrapping) {
  CKZLSuperstring list;
  const std::string big(40000, 'b');
  list.Add(us(big.c_str()));
  EXPECT_EQ(list.GetSize(), 40005);
  list.Add(us(big.c_str()));
  // The true size is 4 + 2 * 40001 = 80006; wrapped to 16 bits it would read as 14470.
  EXPECT_EQ(list.GetSize(), 65535);
}

}  // namespace
