// CKZLBitVector against std::vector<bool> over seeded random operations, with copies and the
// range error.
#include "vrnk/bitvector.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "testutil.h"

namespace {

// Runs a CKZLBitVector beside a std::vector<bool> through the same seeded operations and compares
// membership, first clear bit and first set bit after every step. firstOf gives the model's answer
// by a linear scan and falls back to kNone when no bit has the value. The later tests fix the
// edges: a full vector, a default one, and copies that must outlive changes to their source. Bits
// past the end are expected to raise 5501.
uint32_t firstOf(const std::vector<bool>& bits, bool value) {
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == value) return uint32_t(i);
  return CKZLBitVector::kNone;
}

TEST(CKZLBitVector, RandomOperationsMatchAVectorOfBool) {
  std::mt19937 rng(2024);
  for (uint32_t bits : {0u, 1u, 31u, 32u, 33u, 40u, 64u, 100u, 1000u}) {
    // Any nonzero initial value must set all bits, -7 just like 1.
    for (int value : {0, 1, -7}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, value " << value);
      CKZLBitVector v(bits, value);
      std::vector<bool> m(bits, value != 0);
      // With zero bits the loop is skipped, because rng() % 0 is undefined; only the range checks
      // after it run.
      for (int step = 0; step < 600 && bits; ++step) {
        const uint32_t bit = rng() % bits;
        switch (rng() % 5) {
          case 0:
          case 1:
            v += bit;
            m[bit] = true;
            break;
          case 2:
          case 3:
            v -= bit;
            m[bit] = false;
            break;
          case 4:
            if (rng() % 50 == 0) {
              v.reset();
              m.assign(bits, false);
            }
            break;
        }
        ASSERT_EQ(v == bit, m[bit] ? 1 : 0);
        ASSERT_EQ(v != bit, m[bit] ? 0 : 1);
        ASSERT_EQ(v.firstVal(0), firstOf(m, false));
        // A nonzero argument asks for the first set bit, so 5 must act like 1.
        ASSERT_EQ(v.firstVal(5), firstOf(m, true));
      }
      EXPECT_EQ(errorCodeOf([&] { v += bits; }), "5501");
      EXPECT_EQ(errorCodeOf([&] { (void)(v == bits); }), "5501");
    }
  }
}

TEST(CKZLBitVector, FullVectorHasNoClearBit) {
  CKZLBitVector v(40, 0);
  for (uint32_t i = 0; i < 40; ++i) v += i;
  EXPECT_EQ(v.firstVal(0), 0xFFFFFFFFu);
  EXPECT_EQ(v.firstVal(1), 0u);
  EXPECT_EQ(errorCodeOf([&] { v -= 40; }), "5501");
  EXPECT_EQ(v.firstVal(0), 0xFFFFFFFFu);

  CKZLBitVector defaults;
  EXPECT_EQ(defaults.firstVal(1), CKZLBitVector::kNone);
  EXPECT_EQ(defaults.firstVal(0), 0u);
  EXPECT_EQ(errorCodeOf([&] { defaults += 32; }), "5501");
}

TEST(CKZLBitVector, CopiesAreIndependent) {
  auto source = std::make_unique<CKZLBitVector>(70, 0);
  *source += 3;
  *source += 69;
  CKZLBitVector copy(*source);
  std::unique_ptr<CKZLBitVector> cloned(source->clone());
  // Starts with 5 bits, so the assignment has to take over the size too: bit 69 becomes readable
  // and 70 is the first refused.
  CKZLBitVector assigned(5, 1);
  assigned = *source;
  CKZLBitVector& alias = assigned;
  assigned = alias;  // self-assignment
  source.reset();
  for (CKZLBitVector* v : {&copy, cloned.get(), &assigned}) {
    EXPECT_EQ(v->firstVal(1), 3u);
    EXPECT_EQ(*v == 69, 1);
    EXPECT_EQ(*v == 68, 0);
    EXPECT_EQ(errorCodeOf([&] { *v += 70; }), "5501");
  }
  copy -= 3;
  EXPECT_EQ(assigned == 3, 1);
}

}  // namespace
