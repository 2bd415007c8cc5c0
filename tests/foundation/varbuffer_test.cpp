// CKZLVarBuffer against std::string, and the DP functions' 16-bit var buffer at its limits.
#include "vrnk/varbuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testutil.h"
#include "vrnk/kzlmem.h"

namespace {

// Drives two growable byte buffers and checks contents, capacity and error results. The class is
// compared with a std::string after each random step, and its allocations are measured through the
// global byte count. The DP functions work on a plain record whose used and capacity fields the
// tests read directly, with DPBuffer pairing allocation and release. Return values differ: the
// append and copy calls give 1 for success, while the DP allocation and free calls give 0.
std::string used(const CKZLVarBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getBuffer()), b.getUsedLength());
}

TEST(CKZLVarBuffer, RandomAppendsMatchAString) {
  for (uint32_t growBy : {32u, 1u, 0u, 1000u}) {
    SCOPED_TRACE(growBy);
    std::mt19937 rng(growBy + 3);
    // Starts with a capacity of 0 to 39, so growth from nothing is covered as well.
    CKZLVarBuffer b(rng() % 40, growBy);
    std::string m;
    for (int step = 0; step < 400; ++step) {
      switch (rng() % 4) {
        case 0:
        case 1: {
          const std::string chunk(rng() % 300, char('a' + step % 26));
          ASSERT_EQ(b.appendBuf(chunk.data(), uint32_t(chunk.size())), 1);
          m += chunk;
          break;
        }
        case 2:
          // An append from the start doubles the length, so the limit keeps the test small. With
          // 100 bytes and from at 30, 70 bytes are added and the length becomes 170.
          if (m.size() < 20000) {  // bytes of the buffer itself, which moves as it grows
            const uint32_t from = m.empty() ? 0 : rng() % m.size();
            const uint32_t n = uint32_t(m.size()) - from;
            ASSERT_EQ(b.appendBuf(b.getBuffer() + from, n), 1);
            m += m.substr(from);
          }
          break;
        case 3: {
          // Ranges from 0 to 99 past the current length, so the step both cuts and extends.
          const uint32_t n = rng() % (m.size() + 100);
          b.setUsedLength(n);
          // Bytes past the old end: zero unless written before a shorter length was set.
          if (n <= m.size()) m.resize(n);
          else m = used(b);
          break;
        }
      }
      ASSERT_EQ(used(b), m) << "step " << step;
    }
  }
}

TEST(CKZLVarBuffer, GrowsInWholeStepsAndRefusesWhatItCannotHold) {
  const uint32_t base = KZLmemBytesInUse();
  {
    CKZLVarBuffer b(32, 32);
    const std::vector<unsigned char> bytes(100, 7);
    b.appendBuf(bytes.data(), 33);
    EXPECT_GE(KZLmemBytesInUse() - base, 64u);  // 32 + 32
    // The upper bound leaves less than one step for the allocator's own overhead, so an extra step
    // of growth would fail here.
    EXPECT_LT(KZLmemBytesInUse() - base, 96u);
    // 33 + 100 = 133 bytes are needed; from 64, two steps reach only 128, so three are taken.
    b.appendBuf(bytes.data(), 100);
    EXPECT_GE(KZLmemBytesInUse() - base, 160u);  // 64 + 96
    EXPECT_LT(KZLmemBytesInUse() - base, 192u);
    EXPECT_EQ(b.getUsedLength(), 133u);
    b.setSize(10);  // never shrinks
    EXPECT_EQ(b.getUsedLength(), 133u);

    EXPECT_EQ(errorCodeOf([&] { b.appendBuf(nullptr, 4); }), "5501");
    EXPECT_EQ(b.appendBuf(nullptr, 0), 1);
    // 133 + UINT32_MAX wraps to 132 in 32 bits, which would seem to fit; the sum must be checked
    // before any byte is copied.
    EXPECT_EQ(errorCodeOf([&] { b.appendBuf(bytes.data(), UINT32_MAX); }), "1502");
    EXPECT_EQ(errorCodeOf([&] { b.setSize(UINT32_MAX); }), "1502");
    EXPECT_EQ(b.getUsedLength(), 133u);
    EXPECT_EQ(b.getBuffer()[132], 7);
  }
  EXPECT_EQ(KZLmemBytesInUse(), base);
}

// Owns one record for the length of a test. Do not copy it: both destructors would free the same
// buffer.
struct DPBuffer {
  DPVarBuffer* b = nullptr;
  // Uses EXPECT because a fatal ASSERT cannot be used in a constructor.
  explicit DPBuffer(uint16_t capacity) { EXPECT_EQ(DPAllocVarBuffer(&b, capacity), 0); }
  ~DPBuffer() { DPFreeVarBuffer(b); }
  std::string data() const { return std::string(reinterpret_cast<char*>(b->data), b->used); }
};

TEST(DPVarBuffer, GrowthByAtLeast128) {
  DPBuffer d(10);
  const unsigned char five[] = "abcde";
  EXPECT_EQ(d.b->used, 0);
  EXPECT_EQ(DPCopyToVarBuffer(d.b, five, 5), 1);
  EXPECT_EQ(d.b->capacity, 10);  // 10 is above 0 + 5
  EXPECT_EQ(DPCopyToVarBuffer(d.b, five, 5), 1);
  EXPECT_EQ(d.b->capacity, 138);  // 10 is not above 5 + 5: grows by 128
  const std::string big(200, 'x');
  EXPECT_EQ(DPCopyToVarBuffer(d.b, reinterpret_cast<const unsigned char*>(big.data()), 200), 1);
  // 10 + 200 is not below 138, so it grows by the larger of 128 and 200 + 1.
  EXPECT_EQ(d.b->capacity, 138 + 201);
  EXPECT_EQ(d.data(), "abcdeabcde" + big);

  EXPECT_EQ(DPCopyToVarBuffer(nullptr, five, 5), 1);  // nothing to do counts as done
  EXPECT_EQ(DPCopyToVarBuffer(d.b, nullptr, 5), 1);
  EXPECT_EQ(DPCopyToVarBuffer(d.b, five, 0), 1);
  EXPECT_EQ(d.b->used, 210);
}

TEST(DPVarBuffer, SixteenBitLimitIsRefusedNotWrapped) {
  DPBuffer d(0);
  const std::vector<unsigned char> chunk(65000, 'c');
  ASSERT_EQ(DPCopyToVarBuffer(d.b, chunk.data(), 65000), 1);
  EXPECT_EQ(d.b->capacity, 65001);
  const unsigned char tail[600] = {};
  EXPECT_EQ(DPCopyToVarBuffer(d.b, tail, 536), 0);  // 65,536 bytes do not fit 16 bits
  EXPECT_EQ(d.b->used, 65000);
  EXPECT_EQ(d.b->capacity, 65001);
  // Growing by 536 from 65001 would give 65537, so the capacity stops at 65535 and may equal the
  // used length only there.
  EXPECT_EQ(DPCopyToVarBuffer(d.b, tail, 535), 1);  // exactly 65,535: capped, not wrapped
  EXPECT_EQ(d.b->used, 65535);
  EXPECT_EQ(d.b->capacity, 65535);
  EXPECT_EQ(DPCopyToVarBuffer(d.b, tail, 1), 0);
}

TEST(DPVarBuffer, NullDataPointersAreNeverWrittenThrough) {
  // A driver may take the data and leave the pointer null with the capacity as it was.
  DPBuffer d(50);
  DPCopyToVarBuffer(d.b, reinterpret_cast<const unsigned char*>("xyz"), 3);
  DPFree(d.b->data);
  d.b->data = nullptr;
  EXPECT_EQ(DPiSetVarBuffer(d.b, 'f'), 0);
  EXPECT_EQ(d.b->used, 0);
  EXPECT_EQ(DPSetVarBuffer(d.b, 'f'), 0);
  EXPECT_EQ(d.b->data, nullptr);
  // The copy has to look at the pointer as well as the capacity, since the recorded capacity no
  // longer describes a real block.
  EXPECT_EQ(DPCopyToVarBuffer(d.b, reinterpret_cast<const unsigned char*>("ab"), 2), 1);
  EXPECT_EQ(d.data(), "ab");

  // The two set functions report a null record as an error, but freeing null succeeds.
  EXPECT_EQ(DPiSetVarBuffer(nullptr, 0), 1);
  EXPECT_EQ(DPSetVarBuffer(nullptr, 0), 1);
  EXPECT_EQ(DPFreeVarBuffer(nullptr), 0);
}

TEST(DPVarBuffer, SetFillsAndCutsTo128) {
  DPBuffer d(300);
  const std::string text(200, 'q');
  DPCopyToVarBuffer(d.b, reinterpret_cast<const unsigned char*>(text.data()), 200);
  EXPECT_EQ(DPSetVarBuffer(d.b, '-'), 0);
  EXPECT_EQ(d.b->capacity, 128);
  EXPECT_EQ(d.b->used, 0);
  // All 128 remaining bytes carry the fill value, even though the used length is now 0.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d.b->data), 128), std::string(128, '-'));

  DPBuffer one(10);
  DPCopyToVarBuffer(one.b, reinterpret_cast<const unsigned char*>("k"), 1);
  EXPECT_EQ(DPiSetVarBuffer(one.b, '-'), 0);  // a single used byte is left as it is
  EXPECT_EQ(one.b->data[0], 'k');
  EXPECT_EQ(one.b->used, 0);
}

TEST(DPAlloc, FailuresAreReportedAndKeepTheOldBlock) {
  void* block = nullptr;
  ASSERT_EQ(DPAlloc(&block, 16), 0);
  static_cast<char*>(block)[0] = 'k';
  vrnk::testing::failAllocationsAfter(0);
  // Starts out non-null, so the check below proves that a failed DPAlloc clears the pointer.
  void* none = &none;
  EXPECT_EQ(DPAlloc(&none, 8), 1);
  EXPECT_EQ(none, nullptr);
  // A failed DPRealloc must not clear or free the block: the caller still owns it, and its first
  // byte is checked later.
  EXPECT_EQ(DPRealloc(&block, 1 << 20), 1);
  DPVarBuffer sentinel{};
  DPVarBuffer* vb = &sentinel;
  EXPECT_EQ(DPAllocVarBuffer(&vb, 10), 1);
  EXPECT_EQ(vb, nullptr);
  // One allocation succeeds and the second fails, which must be reported just like a failure of
  // the first.
  vrnk::testing::failAllocationsAfter(1);  // the record, not its data
  EXPECT_EQ(DPAllocVarBuffer(&vb, 10), 1);
  vrnk::testing::failAllocationsAfter(-1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<char*>(block)[0], 'k');
  void* fresh = nullptr;
  EXPECT_EQ(DPRealloc(&fresh, 8), 0);  // a null block allocates
  EXPECT_EQ(DPRealloc(&block, 1 << 20), 0);
  // The byte has now survived both the refused and the successful resize.
  EXPECT_EQ(static_cast<char*>(block)[0], 'k');
  EXPECT_EQ(DPFree(block), 0);
  EXPECT_EQ(DPFree(fresh), 0);
}

}  // namespace
