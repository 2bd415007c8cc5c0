// CCPCompressor: every stream inflates with zlib to the exact input (later items with the earlier
// data as zlib's dictionary), the pinned sizes of incompressible items, failure and its
// stickiness, header mode, and that no byte is ever written past the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "vrnk/ccpcompressor.h"
#include "vrnk/ccpexpandor.h"
#include "transport/deflatetestdata.h"

namespace {

using deflatetest::Bytes;

struct CompressorDeleter {
  void operator()(CCPCompressor* c) const { CCPCompressor::Delete(c); }
};
using CompressorPtr = std::unique_ptr<CCPCompressor, CompressorDeleter>;

CompressorPtr readyCompressor() {
  CompressorPtr c(CCPCompressor::New());
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(c->Init(), 0);
  return c;
}

// Compresses into an exactly sized heap buffer (so that the sanitizer sees any overrun); returns
// the stream, or nullopt-like empty + failed flag.
struct Compressed {
  bool ok = false;
  Bytes stream;
};
Compressed compress(CCPCompressor& c, const Bytes& input, size_t outputSize, int flag = 0) {
  auto output = std::make_unique<unsigned char[]>(outputSize ? outputSize : 1);
  const unsigned short n =
      c.Compress(const_cast<unsigned char*>(input.data()), (unsigned short)input.size(),
                 output.get(), (unsigned short)outputSize, flag);
  if (n == CCPCompressor::kFailed) return {};
  EXPECT_LE(n + 4u, outputSize);
  return {true, Bytes(output.get(), output.get() + n)};
}

// Skewed counts (a Fibonacci sequence) in a shuffled order: the Huffman tree of the literals is
// far deeper than 15 levels until its lengths are limited.
Bytes fibonacciLiterals() {
  Bytes out;
  uint32_t a = 1, b = 1;
  for (int symbol = 0; symbol < 22; ++symbol) {
    out.insert(out.end(), a, uint8_t(symbol * 11));
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  std::mt19937 rng(7);
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

struct Case {
  const char* name;
  Bytes data;
};

std::vector<Case> roundTripCases() {
  using namespace deflatetest;
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0x00}},
      {"three equal bytes", {7, 7, 7}},
      {"600 equal bytes", Bytes(600, 'x')},
      {"random 1000", randomBytes(1000, 1)},
      {"random 50000", randomBytes(50000, 2)},
      {"text 257", textBytes(257, 3)},
      {"text 258", textBytes(258, 3)},
      {"text 259", textBytes(259, 3)},
      {"text 32767", textBytes(32767, 4)},
      {"text 32768", textBytes(32768, 4)},
      {"text 32769", textBytes(32769, 4)},
      {"text 65534", textBytes(65534, 5)},
      {"binary 40000", binaryBytes(40000, 6)},
      {"runs of every length", {}},
      {"text then random then text",
       concat({textBytes(20000, 8), randomBytes(12000, 9), textBytes(20000, 10)})},
      {"long-distance repeat", concat({randomBytes(30000, 11), randomBytes(30000, 11)})},
      {"skewed literal counts", fibonacciLiterals()},
      {"zeros 65534", Bytes(65534, 0)},
  };
  Bytes& runs = cases[15].data;
  for (int len = 1; runs.size() < 50000; len = len % 300 + 1)
    runs.insert(runs.end(), size_t(len), uint8_t(len));
  return cases;
}

// Every stream is one finished raw DEFLATE stream that zlib and our expander turn back into the
// input exactly.
TEST(CCPCompressor, RoundTripsThroughZlibAndTheExpander) {
  for (const Case& c : roundTripCases()) {
    SCOPED_TRACE(c.name);
    CompressorPtr compressor = readyCompressor();
    const Compressed out = compress(*compressor, c.data, 65535);
    ASSERT_TRUE(out.ok);
    Bytes back;
    ASSERT_TRUE(deflatetest::zlibInflate(out.stream.data(), out.stream.size(), back));
    EXPECT_EQ(back, c.data);

    CCPExpandor* expandor = CCPExpandor::New();
    ASSERT_EQ(expandor->Init(), 0);
    Bytes mine(c.data.size() + 1);
    const unsigned short n = expandor->Expand(const_cast<unsigned char*>(out.stream.data()),
                                              (unsigned short)out.stream.size(), mine.data(),
                                              (unsigned short)mine.size(), 0);
    mine.resize(n == CCPExpandor::kFailed ? 0 : n);
    EXPECT_EQ(mine, c.data);
    expandor->Delete();
  }
}

TEST(CCPCompressor, CompressesRedundantInputWell) {
  CompressorPtr c = readyCompressor();
  // Skewed literal counts need codes limited to 15 bits; they still cost far less than 8 bits each.
  const Bytes skewed = fibonacciLiterals();
  EXPECT_LT(compress(*c, skewed, 65535).stream.size(), skewed.size() / 2);
  EXPECT_LT(compress(*c, Bytes(600, 'x'), 609).stream.size(), 20u);
  EXPECT_LT(compress(*c, Bytes(65535, 0), 65535).stream.size(), 300u);
  // Prose and records come out at well under half their size.
  EXPECT_LT(compress(*c, deflatetest::textBytes(32768, 3), 32777).stream.size(), 32768u * 4 / 10);
  EXPECT_LT(compress(*c, deflatetest::binaryBytes(32768, 3), 32777).stream.size(), 32768u / 3);
}

// Items of one compressor share its history: each later item inflates with zlib given the earlier
// data as dictionary, and expands in order with one expander.
TEST(CCPCompressor, LaterItemsCopyFromEarlierOnes) {
  using namespace deflatetest;
  const Bytes repeated = textBytes(20000, 21);
  const std::vector<Bytes> items = {repeated,
                                    repeated,
                                    randomBytes(5000, 22),
                                    concat({randomBytes(100, 23), repeated}),
                                    textBytes(65534, 24),
                                    Bytes{},
                                    Bytes(3, 'q'),
                                    textBytes(40000, 24)};
  CompressorPtr compressor = readyCompressor();
  CCPExpandor* expandor = CCPExpandor::New();
  ASSERT_EQ(expandor->Init(), 0);
  Bytes history;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const Compressed out = compress(*compressor, items[i], 65535);
    ASSERT_TRUE(out.ok);
    if (i == 1) {
      EXPECT_LT(out.stream.size(), 1000u);  // a copy of the previous item
    }
    const Bytes dictionary = windowOf(history);
    Bytes back;
    ASSERT_TRUE(zlibInflate(out.stream.data(), out.stream.size(), back, &dictionary));
    EXPECT_EQ(back, items[i]);
    if (i == 1) {
      // Without the history the copy reaches before the start of the stream.
      Bytes alone;
      EXPECT_FALSE(zlibInflate(out.stream.data(), out.stream.size(), alone));
    }
    Bytes mine(items[i].size());
    const unsigned short n = expandor->Expand(const_cast<unsigned char*>(out.stream.data()),
                                              (unsigned short)out.stream.size(), mine.data(),
                                              (unsigned short)mine.size(), 0);
    ASSERT_NE(n, CCPExpandor::kFailed);
    mine.resize(n);
    EXPECT_EQ(mine, items[i]);
    history.insert(history.end(), items[i].begin(), items[i].end());
  }
  expandor->Delete();
}

// Items built from runs of every length, noise, prose, copies from earlier items and from earlier
// in the same item, and short repeating patterns (which exercise the run marks and their
// alignment), in sequences with and without header mode: every item inflates with zlib given the
// history, and expands in order with one expander.
TEST(CCPCompressor, RandomMixturesRoundTripInSequence) {
  using namespace deflatetest;
  std::mt19937 rng(20240601);
  for (int sequence = 0; sequence < 12; ++sequence) {
    const int flag = sequence % 3 == 2;
    CompressorPtr compressor = readyCompressor();
    CCPExpandor* expandor = CCPExpandor::New();
    ASSERT_EQ(expandor->Init(), 0);
    Bytes history;
    for (int item = 0; item < 5; ++item) {
      SCOPED_TRACE(::testing::Message() << "sequence " << sequence << " item " << item);
      const size_t size = rng() % 4 == 0 ? rng() % 64 : rng() % 40000;
      Bytes d;
      while (d.size() < size) {
        const size_t len = 1 + rng() % 2000;
        switch (rng() % 6) {
          case 0: {
            // One draw per statement: the order of function arguments is unspecified.
            const uint8_t value = rng() % 4 ? uint8_t(rng()) : 0;
            const size_t count = 1 + rng() % 600;
            d.insert(d.end(), count, value);
            break;
          }
          case 1:
            d = concat({d, randomBytes(len, rng())});
            break;
          case 2:
            d = concat({d, textBytes(len, rng() % 5)});
            break;
          case 3:
            if (!history.empty()) {
              const size_t from = rng() % history.size();
              d.insert(d.end(), history.begin() + long(from),
                       history.begin() + long(std::min(history.size(), from + len)));
            }
            break;
          case 4:
            if (!d.empty()) {
              const size_t from = rng() % d.size();
              const Bytes copy(d.begin() + long(from),
                               d.begin() + long(std::min(d.size(), from + len)));
              d = concat({d, copy});
            }
            break;
          default: {
            const uint32_t period = 1 + rng() % 7;
            for (size_t i = 0; i < len; ++i)
              d.push_back(i % period ? uint8_t('a' + rng() % 3) : ' ');
          }
        }
      }
      d.resize(size);
      const Compressed out = compress(*compressor, d, 65535, flag);
      ASSERT_TRUE(out.ok);
      const Bytes dictionary = windowOf(history);
      const size_t skip = flag ? 2 : 0;
      Bytes back;
      ASSERT_TRUE(
          zlibInflate(out.stream.data() + skip, out.stream.size() - skip, back, &dictionary));
      ASSERT_EQ(back, d);
      Bytes mine(d.size());
      const unsigned short n = expandor->Expand(const_cast<unsigned char*>(out.stream.data()),
                                                (unsigned short)out.stream.size(), mine.data(),
                                                (unsigned short)mine.size(), flag);
      ASSERT_EQ(n, d.size());
      ASSERT_EQ(mine, d);
      history = concat({history, d});
    }
    expandor->Delete();
  }
}

// Incompressible input goes out as stored blocks of at most 15,360 bytes, 5 bytes of overhead each
// (block header with padding, LEN and NLEN): one block fits into length + 9, three do not.
TEST(CCPCompressor, StoredSizesOfRandomInput) {
  CompressorPtr c = readyCompressor();
  const Bytes small = deflatetest::randomBytes(1000, 31);
  const Compressed one = compress(*c, small, small.size() + 9);
  ASSERT_TRUE(one.ok);
  EXPECT_EQ(one.stream.size(), 1005u);
  EXPECT_EQ(one.stream[0], 0x01);  // final stored block
  EXPECT_EQ(Bytes(one.stream.begin() + 1, one.stream.begin() + 5), (Bytes{0xE8, 0x03, 0x17, 0xFC}));
  EXPECT_EQ(Bytes(one.stream.begin() + 5, one.stream.end()), small);

  // The stream needs length + 15 bytes, and the output buffer must hold 4 bytes more than the
  // stream.
  const Bytes large = deflatetest::randomBytes(40000, 32);
  EXPECT_FALSE(compress(*c, large, large.size() + 9).ok);
  CompressorPtr roomy = readyCompressor();
  const Compressed fits = compress(*roomy, large, large.size() + 15 + 4);
  ASSERT_TRUE(fits.ok);
  EXPECT_EQ(fits.stream.size(), large.size() + 15);
  CompressorPtr tight = readyCompressor();
  EXPECT_FALSE(compress(*tight, large, large.size() + 15 + 3).ok);
}

// A failure releases the state: every later call fails, even for input that would fit, until Init.
TEST(CCPCompressor, FailureSticksUntilInit) {
  CompressorPtr c = readyCompressor();
  const Bytes large = deflatetest::randomBytes(40000, 33);
  const Bytes easy(600, 'x');
  EXPECT_FALSE(compress(*c, large, large.size() + 9).ok);
  EXPECT_FALSE(compress(*c, easy, 65535).ok);
  EXPECT_FALSE(compress(*c, easy, 65535).ok);
  EXPECT_EQ(c->Clear(), 1);  // no state to clear
  EXPECT_EQ(c->Init(), 0);
  const Compressed after = compress(*c, easy, 65535);
  ASSERT_TRUE(after.ok);
  Bytes back;
  ASSERT_TRUE(deflatetest::zlibInflate(after.stream.data(), after.stream.size(), back));
  EXPECT_EQ(back, easy);
}

TEST(CCPCompressor, LifecycleWithoutState) {
  CCPCompressor* c = CCPCompressor::New();
  ASSERT_NE(c, nullptr);
  unsigned char in[4] = {1, 2, 3, 4}, out[64];
  EXPECT_EQ(c->Compress(in, 4, out, sizeof out, 0), CCPCompressor::kFailed);  // before Init
  EXPECT_EQ(c->Clear(), 1);
  EXPECT_EQ(c->Init(), 0);
  EXPECT_EQ(c->Init(), 0);  // again: fresh buffers
  EXPECT_NE(c->Compress(in, 4, out, sizeof out, 0), CCPCompressor::kFailed);
  EXPECT_EQ(c->Clear(), 0);
  c->Free();
  EXPECT_EQ(c->Compress(in, 4, out, sizeof out, 0), CCPCompressor::kFailed);
  c->Free();  // twice is harmless
  c->Delete();
  CCPCompressor::Delete(nullptr);
}

// Clear starts a new sequence: the next item no longer copies from the earlier ones.
TEST(CCPCompressor, ClearForgetsTheHistory) {
  CompressorPtr c = readyCompressor();
  const Bytes item = deflatetest::textBytes(10000, 41);
  ASSERT_TRUE(compress(*c, item, 65535).ok);
  EXPECT_EQ(c->Clear(), 0);
  const Compressed again = compress(*c, item, 65535);
  ASSERT_TRUE(again.ok);
  Bytes back;
  ASSERT_TRUE(deflatetest::zlibInflate(again.stream.data(), again.stream.size(), back));
  EXPECT_EQ(back, item);
}

// Header mode: the stream starts with 00 EC and copies reach at most 5,120 bytes back, so random
// data repeated at 5,120 bytes compresses and at 5,121 bytes it does not.
TEST(CCPCompressor, HeaderModeLimitsDistances) {
  using namespace deflatetest;
  for (size_t distance : {5120u, 5121u}) {
    SCOPED_TRACE(distance);
    const Bytes block = randomBytes(distance, 51);
    const Bytes data = concat({block, block});
    CompressorPtr c = readyCompressor();
    const Compressed out = compress(*c, data, 65535, 1);
    ASSERT_TRUE(out.ok);
    ASSERT_GE(out.stream.size(), 2u);
    EXPECT_EQ(out.stream[0], 0x00);
    EXPECT_EQ(out.stream[1], 0xEC);
    Bytes back;
    ASSERT_TRUE(zlibInflate(out.stream.data() + 2, out.stream.size() - 2, back));
    EXPECT_EQ(back, data);
    if (distance == 5120) {
      EXPECT_LT(out.stream.size(), distance + 200);
    } else {
      EXPECT_GT(out.stream.size(), 2 * distance);
    }

    CompressorPtr plain = readyCompressor();
    EXPECT_LT(compress(*plain, data, 65535).stream.size(), distance + 200);
  }
}

// Output buffers of every size around the stream's length: the result is either the same stream
// or a failure, and nothing is written past the buffer (the buffers are exactly sized).
TEST(CCPCompressor, NeverWritesPastTheOutputBuffer) {
  using namespace deflatetest;
  for (const Bytes& data : {textBytes(3000, 61), randomBytes(300, 62), Bytes(700, 1), Bytes{}}) {
    CompressorPtr reference = readyCompressor();
    const Compressed full = compress(*reference, data, 65535);
    ASSERT_TRUE(full.ok);
    const size_t need = full.stream.size() + 4;
    for (size_t size :
         {size_t(0), size_t(1), size_t(4), need / 2, need - 5, need - 1, need, need + 1}) {
      SCOPED_TRACE(size);
      CompressorPtr c = readyCompressor();
      const Compressed out = compress(*c, data, size);
      EXPECT_EQ(out.ok, size >= need);
      if (out.ok) {
        EXPECT_EQ(out.stream, full.stream);
      }
    }
  }
}

// The compressor's output is pinned byte for byte: sequences of items of one compressor (each
// later item copying from the earlier ones), over prose, records, noise, runs and their mixtures,
// plain and in header mode. Each row holds the total length and the CRC-32 of all streams of its
// sequence as this compressor wrote them; a change to the search, the block splitting or the
// coding that alters any byte fails here, even when the streams still expand correctly. The
// CRC-32 of the items themselves is pinned too, so that inputs generated differently (by another
// compiler, say) show as such rather than as a change of the compressor.
struct PinnedSequence {
  const char* name;
  std::vector<Bytes> items;
  int flag;
  size_t length;
  uint32_t crc;
  uint32_t inputCrc;
};

std::vector<Bytes> cutInto(const Bytes& data, size_t itemSize) {
  std::vector<Bytes> items;
  for (size_t at = 0; at < data.size(); at += itemSize)
    items.emplace_back(data.begin() + long(at),
                       data.begin() + long(std::min(data.size(), at + itemSize)));
  return items;
}

Bytes mixture(uint32_t seed, size_t size) {
  using namespace deflatetest;
  std::mt19937 rng(seed);
  Bytes d;
  while (d.size() < size) {
    const size_t len = 1 + rng() % 3000;
    switch (rng() % 6) {
      case 0: {
        // One draw per statement: the order of function arguments is unspecified, and these
        // bytes are pinned below.
        const uint8_t value = rng() % 4 ? uint8_t(rng()) : 0;
        const size_t count = 1 + rng() % 600;
        d.insert(d.end(), count, value);
        break;
      }
      case 1:
        d = concat({d, randomBytes(len, rng())});
        break;
      case 2:
        d = concat({d, textBytes(len, rng() % 5)});
        break;
      case 3:
        d = concat({d, binaryBytes(len, rng())});
        break;
      case 4:
        if (!d.empty()) {
          const size_t from = rng() % d.size();
          const Bytes copy(d.begin() + long(from),
                           d.begin() + long(std::min(d.size(), from + len)));
          d = concat({d, copy});
        }
        break;
      default: {
        const uint32_t period = 1 + rng() % 7;
        for (size_t i = 0; i < len; ++i) d.push_back(i % period ? uint8_t('a' + rng() % 3) : ' ');
      }
    }
  }
  d.resize(size);
  return d;
}

// Records of a few small values between runs of zeros of every length, some of them long, as
// executables hold them: the runs at the coding position are searched along long chains of
// earlier runs.
Bytes zeroRunRecords(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes d;
  while (d.size() < size) {
    const size_t fields = 1 + rng() % 12;
    for (size_t i = 0; i < fields; ++i) d.push_back(uint8_t(rng() % 4 ? rng() % 16 : rng()));
    const uint32_t kind = rng() % 16;
    const size_t zeros = kind == 0 ? 200 + rng() % 2000 : kind < 6 ? 3 + rng() % 3 : rng() % 40;
    d.insert(d.end(), zeros, uint8_t(0));
  }
  d.resize(size);
  return d;
}

std::vector<PinnedSequence> pinnedSequences() {
  using namespace deflatetest;
  std::mt19937 rng(424242);
  std::vector<Bytes> shortItems;
  for (int i = 0; i < 40; ++i) {
    const size_t size = rng() % 3000;  // drawn before the seed
    const uint32_t seed = rng();
    shortItems.push_back(mixture(seed, size));
  }
  Bytes runs;
  for (int len = 1; runs.size() < 60000; len = len % 300 + 1)
    runs.insert(runs.end(), size_t(len), uint8_t(len * 7));
  return {
      {"prose in 32 KB items", cutInto(textBytes(200000, 81), 32768), 0, 43866, 0x3F123056,
       0xEF81A4D7},
      {"records in 32 KB items", cutInto(binaryBytes(150000, 82), 32768), 0, 45460, 0x4E091A54,
       0x70F31558},
      {"mixture in 32 KB items", cutInto(mixture(83, 300000), 32768), 0, 136296, 0x544D3526,
       0x75711AD0},
      {"mixture in 65,535-byte items", cutInto(mixture(84, 300000), 65535), 0, 128971, 0xE1ED3954,
       0x2C9EC42C},
      {"mixture in header mode", cutInto(mixture(85, 200000), 20000), 1, 79459, 0x96AF56E4,
       0x5B5219FE},
      {"noise between prose",
       {concat({textBytes(16000, 86), randomBytes(16000, 87), textBytes(16000, 88)})},
       0,
       23532,
       0x2623554D,
       0xC0025CAF},
      {"runs of every length", cutInto(runs, 32768), 0, 1213, 0x90C35B79, 0x0196269D},
      {"skewed literal counts", {fibonacciLiterals()}, 0, 18324, 0xDDA6E4A1, 0x619AEA6E},
      {"short items", shortItems, 0, 20048, 0x8C7872DD, 0x22496671},
      {"zero runs between records", cutInto(zeroRunRecords(89, 150000), 32768), 0, 10565,
       0xB672A46D, 0xA1A13B52},
      {"zero runs in header mode", cutInto(zeroRunRecords(90, 100000), 20000), 1, 7598,
       0xBEE65425, 0xBF1F7976},
  };
}

TEST(CCPCompressor, OutputBytesStayTheSame) {
  for (const PinnedSequence& s : pinnedSequences()) {
    SCOPED_TRACE(s.name);
    uLong inputCrc = crc32(0, nullptr, 0);
    for (const Bytes& item : s.items) inputCrc = crc32(inputCrc, item.data(), uInt(item.size()));
    ASSERT_EQ(uint32_t(inputCrc), s.inputCrc);
    CompressorPtr c = readyCompressor();
    size_t length = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (const Bytes& item : s.items) {
      const Compressed out = compress(*c, item, 65535, s.flag);
      ASSERT_TRUE(out.ok);
      length += out.stream.size();
      crc = crc32(crc, out.stream.data(), uInt(out.stream.size()));
    }
    EXPECT_EQ(length, s.length);
    EXPECT_EQ(uint32_t(crc), s.crc);
  }
}

// Clear reuses the engine's buffers and clears only what the earlier items wrote; the items
// after it come out byte for byte as from a new compressor, whatever came before: a few bytes,
// less than the window, runs, header mode, more than the window.
TEST(CCPCompressor, ClearStartsLikeANewCompressor) {
  using namespace deflatetest;
  struct Before {
    const char* name;
    std::vector<Bytes> items;
    int flag;
  };
  const std::vector<Before> befores = {
      {"nothing", {}, 0},
      {"a few bytes", {textBytes(40, 91)}, 0},
      {"an item of 1,000 bytes", {textBytes(1000, 92)}, 0},
      {"items short of the window", {textBytes(9000, 93), binaryBytes(12000, 94)}, 0},
      {"runs", {Bytes(5000, 0), Bytes(3000, 'a'), mixture(95, 8000)}, 0},
      {"header mode", {mixture(96, 20000)}, 1},
      {"more than the window", cutInto(mixture(97, 120000), 32768), 0},
  };
  const std::vector<Bytes> after = {textBytes(30000, 98), Bytes(700, 'z'), mixture(99, 40000),
                                    binaryBytes(5000, 100)};
  std::vector<Bytes> expected;
  CompressorPtr fresh = readyCompressor();
  for (const Bytes& item : after) expected.push_back(compress(*fresh, item, 65535).stream);
  for (const Before& b : befores) {
    SCOPED_TRACE(b.name);
    CompressorPtr c = readyCompressor();
    for (const Bytes& item : b.items) ASSERT_TRUE(compress(*c, item, 65535, b.flag).ok);
    ASSERT_EQ(c->Clear(), 0);
    for (size_t i = 0; i < after.size(); ++i)
      EXPECT_EQ(compress(*c, after[i], 65535).stream, expected[i]) << i;
  }
}

// Input whose character changes gets blocks that follow the change: random data in the middle of
// text costs little more than its own length.
TEST(CCPCompressor, BlocksFollowChangesInTheData) {
  using namespace deflatetest;
  const Bytes text = textBytes(16000, 71), noise = randomBytes(16000, 72),
              more = textBytes(16000, 73);
  auto size = [](const Bytes& d) {
    CompressorPtr c = readyCompressor();
    return compress(*c, d, 65535).stream.size();
  };
  const size_t mixed = size(concat({text, noise, more}));
  EXPECT_LT(mixed, size(text) + noise.size() + size(more) + 600);
}

}  // namespace
