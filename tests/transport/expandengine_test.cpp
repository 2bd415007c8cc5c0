// The DEFLATE expander engine behind CCPExpandor, where the class cannot show it: output buffers
// of any size, and the input bytes it only read ahead given back.
#include "transport/expandengine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "transport/deflatetestdata.h"

namespace {

using deflatetest::Bytes;
using vrnk::deflate::ExpandEngine;
using vrnk::deflate::ExpandStatus;

// Expands `stream` with output buffers of `piece` bytes, handing the engine whatever input it has
// not taken yet; returns the concatenated output and the last status.
Bytes expandInPieces(const Bytes& stream, size_t piece, ExpandStatus& last) {
  ExpandEngine engine;
  EXPECT_TRUE(engine.init());
  Bytes out;
  size_t taken = 0;
  for (;;) {
    Bytes buffer(piece);
    const auto r = engine.expand(stream.data() + taken, uint32_t(stream.size() - taken),
                                 buffer.data(), uint32_t(piece), vrnk::deflate::kModeFinish);
    taken += r.consumed;
    out.insert(out.end(), buffer.begin(), buffer.begin() + long(r.produced));
    last = r.status;
    if (r.status != ExpandStatus::kOutputFull) break;
  }
  EXPECT_EQ(taken, stream.size());
  return out;
}

TEST(ExpandEngine, OutputBuffersOfAnySize) {
  const Bytes input = deflatetest::concat(
      {deflatetest::textBytes(20000, 61), Bytes(1000, 7), deflatetest::randomBytes(700, 62)});
  for (int level : {0, 1, 6, 9}) {
    const Bytes stream = deflatetest::zlibDeflate(input, level);
    for (size_t piece : {1, 2, 3, 7, 64, 257, 258, 259, 4096}) {
      SCOPED_TRACE(::testing::Message() << "level " << level << " piece " << piece);
      ExpandStatus last{};
      EXPECT_EQ(expandInPieces(stream, piece, last), input);
      EXPECT_EQ(last, ExpandStatus::kStreamEnd);
    }
  }
}

// The engine gives back the bytes it only read ahead: after the final block, and when it stops
// for output.
TEST(ExpandEngine, TakesOnlyTheBytesItDecodes) {
  const Bytes input = deflatetest::textBytes(3000, 63);
  const Bytes stream =
      deflatetest::concat({deflatetest::zlibDeflate(input, 6), {1, 2, 3, 4, 5, 6, 7, 8, 9}});
  ExpandEngine engine;
  ASSERT_TRUE(engine.init());
  Bytes out(input.size());
  const auto r = engine.expand(stream.data(), uint32_t(stream.size()), out.data(),
                               uint32_t(out.size()), vrnk::deflate::kModeFinish);
  EXPECT_EQ(r.status, ExpandStatus::kStreamEnd);
  EXPECT_EQ(r.produced, input.size());
  EXPECT_EQ(r.consumed, stream.size() - 9);
  EXPECT_EQ(out, input);
}

// The fast loop built for any processor and the one built for BMI2 expand alike: literals,
// copies of every distance class, long codes in sub-tables, fixed and dynamic blocks. (Where the
// processor lacks BMI2 both runs take the same loop.)
TEST(ExpandEngine, BothBuildsOfTheFastLoopAgree) {
  const Bytes input = deflatetest::concat(
      {deflatetest::textBytes(30000, 64), deflatetest::binaryBytes(20000, 65), Bytes(3000, 9),
       deflatetest::randomBytes(5000, 66), deflatetest::textBytes(10000, 67)});
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
    const Bytes stream = deflatetest::zlibDeflate(input, 9, strategy);
    for (bool plain : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "strategy " << strategy << " plain " << plain);
      vrnk::deflate::usePlainFastLoop(plain);
      ExpandStatus last{};
      EXPECT_EQ(expandInPieces(stream, 65536, last), input);
      EXPECT_EQ(last, ExpandStatus::kStreamEnd);
      // A stream cut short fails the same way in both: it needs more input.
      ExpandEngine engine;
      ASSERT_TRUE(engine.init());
      Bytes out(input.size());
      const auto r = engine.expand(stream.data(), uint32_t(stream.size() / 2), out.data(),
                                   uint32_t(out.size()), vrnk::deflate::kModeFinish);
      EXPECT_EQ(r.status, ExpandStatus::kNeedInput);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.produced, input.begin()));
    }
  }
  vrnk::deflate::usePlainFastLoop(false);
}

}  // namespace
