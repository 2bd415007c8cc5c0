// CKZLByteArray against std::vector over seeded random operations, plus its own members.
#include "vrnk/bytearray.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "testutil.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Puts a CKZLByteArray and a std::vector through the same 6000 seeded operations and compares
// their full contents after each one, then checks construction and index errors directly. contents
// handles an empty array apart, since its data pointer can be null. The vector code in each case
// spells out what the array must do, including zero fill and operations whose source is the array
// itself.
Bytes contents(const CKZLByteArray& a) {
  return a.GetSize() ? Bytes(a.GetData(), a.GetData() + a.GetSize()) : Bytes();
}

TEST(CKZLByteArray, RandomOperationsMatchAVector) {
  std::mt19937 rng(77);
  // Yields 0 to n - 1, and 0 for n = 0, so an empty array never causes a modulo by zero.
  auto below = [&](size_t n) { return int(rng() % (n ? n : 1)); };
  CKZLByteArray a;
  Bytes m;
  for (int step = 0; step < 6000; ++step) {
    const auto byte = static_cast<unsigned char>(rng());
    switch (rng() % 10) {
      case 0:
      case 1:
        ASSERT_EQ(a.Add(byte), int(m.size()));
        m.push_back(byte);
        break;
      case 2: {
        // The index may lie up to three past the end. With 5 bytes, index 7 and count 2, bytes 5
        // and 6 become zero and the size becomes 9.
        const int index = below(m.size() + 4), count = below(5);
        a.InsertAt(index, byte, count);
        if (index >= int(m.size())) m.resize(index, 0);
        m.insert(m.begin() + index, count, byte);
        break;
      }
      case 3:
        if (!m.empty()) {
          const int index = below(m.size());
          // Index plus count never exceeds the size here, so removal stays in range; a count of 0
          // is allowed.
          const int count = below(m.size() - index + 1);
          a.RemoveAt(index, count);
          m.erase(m.begin() + index, m.begin() + index + count);
        }
        break;
      case 4:
        if (m.size() < 4000) {
          ASSERT_EQ(a.Append(a), int(m.size()));
          m.insert(m.end(), m.begin(), m.end());
        }
        break;
      case 5: {
        const Bytes extra(below(40), byte);
        CKZLByteArray other(extra.data(), int(extra.size()));
        ASSERT_EQ(a.Append(other), int(m.size()));
        m.insert(m.end(), extra.begin(), extra.end());
        break;
      }
      case 6:
        if (m.size() < 4000 && !m.empty()) {
          const int index = below(m.size() + 1);
          // The array is both source and destination, so it must insert its old contents even
          // while its elements move.
          a.InsertAt(index, a);
          const Bytes copy = m;
          m.insert(m.begin() + index, copy.begin(), copy.end());
        }
        break;
      case 7: {
        const int size = below(m.size() + 50);
        a.SetSize(size);
        m.resize(size, 0);
        break;
      }
      case 8: {
        // Deleting the source before its copy is used shows that the assigned array owns its
        // bytes. Copying onto itself and FreeExtra must leave the contents alone.
        auto* copy = new CKZLByteArray(a);
        CKZLByteArray assigned;
        assigned = *copy;
        delete copy;
        a.Copy(assigned);
        a.Copy(a);
        a.FreeExtra();
        break;
      }
      case 9:
        if (m.size() > 3000) {
          a.RemoveAll();
          m.clear();
        }
        break;
    }
    ASSERT_EQ(contents(a), m) << "step " << step;
  }
}

TEST(CKZLByteArray, ConstructionAndRangeErrors) {
  const unsigned char bytes[] = {1, 2, 3};
  CKZLByteArray a(bytes, 3);
  EXPECT_EQ(contents(a), (Bytes{1, 2, 3}));
  EXPECT_EQ(CKZLByteArray(bytes, 0).GetSize(), 0);
  EXPECT_EQ(CKZLByteArray(nullptr, 5).GetSize(), 0);
  EXPECT_EQ(CKZLByteArray().GetData(), nullptr);

  EXPECT_EQ(errorCodeOf([&] { a.GetAt(3); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { a.SetAt(-1, 0); }), "5501");
  EXPECT_EQ(errorCodeOf([&] { a[3] = 0; }), "5501");
  // Starting at 2, two elements would end at 4, past the size of 3.
  EXPECT_EQ(errorCodeOf([&] { a.RemoveAt(2, 2); }), "5501");
  a[2] = 9;
  EXPECT_EQ(a.GetAt(2), 9);
  EXPECT_EQ(contents(a), (Bytes{1, 2, 9}));
}

}  // namespace
