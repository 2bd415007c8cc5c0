// CCPExpandor: every stream zlib writes (all levels and strategies, flushes, preset
// dictionaries) expands exactly; input and output may come in pieces of any size; the window
// carries over between streams; and every malformed stream is a sticky failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "vrnk/ccpcompressor.h"
#include "vrnk/ccpexpandor.h"
#include "transport/deflatetestdata.h"

namespace {

using deflatetest::Bytes;

struct ExpandorDeleter {
  void operator()(CCPExpandor* x) const { CCPExpandor::Delete(x); }
};
using ExpandorPtr = std::unique_ptr<CCPExpandor, ExpandorDeleter>;

ExpandorPtr readyExpandor() {
  ExpandorPtr x(CCPExpandor::New());
  EXPECT_NE(x, nullptr);
  EXPECT_EQ(x->Init(), 0);
  return x;
}

// One Expand into an exactly sized heap buffer; nullopt-style: ok false on kFailed.
struct Expanded {
  bool ok = false;
  Bytes data;
};
Expanded expand(CCPExpandor& x, const Bytes& stream, size_t outputSize, int flag = 0) {
  auto output = std::make_unique<unsigned char[]>(outputSize ? outputSize : 1);
  const unsigned short n =
      x.Expand(const_cast<unsigned char*>(stream.data()), (unsigned short)stream.size(),
               output.get(), (unsigned short)outputSize, flag);
  if (n == CCPExpandor::kFailed) return {};
  return {true, Bytes(output.get(), output.get() + n)};
}

// Expand for streams of any length: pieces of at most 65,535 bytes, each call given the rest of
// the output buffer.
Expanded expandPieces(CCPExpandor& x, const Bytes& stream, size_t outputSize) {
  Bytes out(outputSize);
  size_t taken = 0, produced = 0;
  do {
    const size_t piece = std::min<size_t>(stream.size() - taken, 65535);
    const unsigned short n = x.Expand(
        const_cast<unsigned char*>(stream.data() + taken), (unsigned short)piece,
        out.data() + produced, (unsigned short)std::min<size_t>(outputSize - produced, 65535), 0);
    if (n == CCPExpandor::kFailed) return {};
    taken += piece;
    produced += n;
  } while (taken < stream.size());
  out.resize(produced);
  return {true, out};
}

std::vector<Bytes> inputs() {
  using namespace deflatetest;
  return {{},
          {0x5A},
          Bytes(600, 'x'),
          randomBytes(1000, 1),
          randomBytes(65534, 2),
          textBytes(65534, 3),
          binaryBytes(30000, 4),
          concat({textBytes(9000, 5), randomBytes(3000, 6), Bytes(5000, 0), textBytes(9000, 7)})};
}

// Everything zlib writes: levels 0-9, each strategy, small and large memory levels (which change
// the block sizes), expanded into a buffer of exactly the right size.
TEST(CCPExpandor, ExpandsWhatZlibWrites) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Bytes& input : inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        for (int memLevel : {1, 8}) {
          SCOPED_TRACE(::testing::Message()
                       << "size " << input.size() << " level " << level << " strategy " << strategy
                       << " memLevel " << memLevel);
          const Bytes stream = deflatetest::zlibDeflate(input, level, strategy, memLevel);
          ASSERT_FALSE(stream.empty());
          ExpandorPtr x = readyExpandor();
          const Expanded out = expandPieces(*x, stream, input.size());
          ASSERT_TRUE(out.ok);
          EXPECT_EQ(out.data, input);
        }
      }
    }
  }
}

// Copies whose distance is below their length repeat the bytes they write; the expander copies
// them in words for every distance, so each short period is checked, with items of several
// lengths, so that copies also end at the very end of the output.
TEST(CCPExpandor, RepeatsOfEveryShortPeriod) {
  for (size_t period = 1; period <= 20; ++period) {
    for (size_t length : {size_t(40), size_t(301), size_t(5000)}) {
      SCOPED_TRACE(::testing::Message() << "period " << period << " length " << length);
      const Bytes pattern = deflatetest::randomBytes(period, uint32_t(period));
      Bytes input = deflatetest::randomBytes(7, 99);
      while (input.size() < length) input.push_back(pattern[input.size() % period]);
      for (int level : {1, 9}) {
        ExpandorPtr x = readyExpandor();
        const Expanded out = expand(*x, deflatetest::zlibDeflate(input, level), input.size());
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.data, input);
      }
    }
  }
}

// The output buffer may be exactly the expanded length, but not a byte shorter: the byte that
// does not fit leaves input over.
TEST(CCPExpandor, OutputMustHoldTheWholeItem) {
  const Bytes input = deflatetest::textBytes(5000, 11);
  const Bytes stream = deflatetest::zlibDeflate(input, 6);
  ExpandorPtr exact = readyExpandor();
  EXPECT_TRUE(expand(*exact, stream, input.size()).ok);
  ExpandorPtr shorter = readyExpandor();
  EXPECT_FALSE(expand(*shorter, stream, input.size() - 1).ok);
}

// Input fed one byte at a time: each call takes its byte and writes what it can decode.
TEST(CCPExpandor, ExpandsInputFedOneByteAtATime) {
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    for (int level : {0, 6}) {
      const Bytes input = deflatetest::concat(
          {deflatetest::textBytes(20000, 12), deflatetest::randomBytes(2000, 13)});
      const Bytes stream = deflatetest::zlibDeflate(input, level, strategy);
      ExpandorPtr x = readyExpandor();
      Bytes out(input.size());
      size_t produced = 0;
      for (unsigned char byte : stream) {
        const unsigned short n =
            x->Expand(&byte, 1, out.data() + produced, (unsigned short)(out.size() - produced), 0);
        ASSERT_NE(n, CCPExpandor::kFailed);
        produced += n;
      }
      EXPECT_EQ(produced, input.size());
      EXPECT_EQ(out, input);
    }
  }
}

// A stream in two pieces: the first call returns what the first piece decodes to, the second the
// rest. A truncated stream is not an error by itself, but a call without input that produces
// nothing fails.
TEST(CCPExpandor, StreamInPiecesAndTruncatedStream) {
  const Bytes input = deflatetest::textBytes(30000, 14);
  const Bytes stream = deflatetest::zlibDeflate(input, 9);
  const size_t cut = stream.size() / 2;
  const Bytes first(stream.begin(), stream.begin() + long(cut));
  const Bytes second(stream.begin() + long(cut), stream.end());
  ExpandorPtr x = readyExpandor();
  const Expanded a = expand(*x, first, input.size());
  ASSERT_TRUE(a.ok);
  ASSERT_GT(a.data.size(), 0u);
  ASSERT_LT(a.data.size(), input.size());
  EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), input.begin()));
  const Expanded b = expand(*x, second, input.size() - a.data.size());
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(deflatetest::concat({a.data, b.data}), input);

  ExpandorPtr truncated = readyExpandor();
  const Bytes cutShort(stream.begin(), stream.end() - 20);
  const Expanded partial = expand(*truncated, cutShort, input.size());
  ASSERT_TRUE(partial.ok);
  EXPECT_LT(partial.data.size(), input.size());
  EXPECT_FALSE(expand(*truncated, {}, input.size()).ok);
}

// Flushed zlib streams: sync and full flushes put empty stored blocks between the pieces, and
// each piece continues the one stream.
TEST(CCPExpandor, FlushedStreamPieces) {
  for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH}) {
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    ExpandorPtr x = readyExpandor();
    for (int i = 0; i < 6; ++i) {
      const Bytes item = i == 3 ? Bytes{'z'} : deflatetest::textBytes(7000 + 1000 * i, 20);
      Bytes piece(20000);
      z.next_in = const_cast<Bytef*>(item.data());
      z.avail_in = uInt(item.size());
      z.next_out = piece.data();
      z.avail_out = uInt(piece.size());
      ASSERT_EQ(deflate(&z, i == 5 ? Z_FINISH : flush), i == 5 ? Z_STREAM_END : Z_OK);
      piece.resize(piece.size() - z.avail_out);
      const Expanded out = expand(*x, piece, item.size());
      ASSERT_TRUE(out.ok) << i;
      EXPECT_EQ(out.data, item);
    }
    deflateEnd(&z);
  }
}

// The window survives the end of a stream: an item that copies from the previous one (zlib with
// that item as dictionary, or our compressor) expands after it in the same expander. A fresh or
// cleared expander has no history, so the same copy is malformed there.
TEST(CCPExpandor, LaterStreamsCopyFromEarlierOnes) {
  const Bytes first = deflatetest::textBytes(40000, 31);
  const Bytes second = deflatetest::concat(
      {Bytes(first.begin() + 10000, first.begin() + 30000), deflatetest::textBytes(1000, 32)});
  const Bytes dictionary = deflatetest::windowOf(first);
  const Bytes secondStream =
      deflatetest::zlibDeflate(second, 6, Z_DEFAULT_STRATEGY, 8, &dictionary);
  ExpandorPtr x = readyExpandor();
  ASSERT_TRUE(expand(*x, deflatetest::zlibDeflate(first, 6), first.size()).ok);
  const Expanded out = expand(*x, secondStream, second.size());
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.data, second);

  ExpandorPtr fresh = readyExpandor();
  EXPECT_FALSE(expand(*fresh, secondStream, second.size()).ok);
  // Nor has a cleared one, which keeps its buffers and the bytes in its window.
  ASSERT_EQ(x->Clear(), 0);
  EXPECT_FALSE(expand(*x, secondStream, second.size()).ok);
}

// Items in sequence copy from the items before them as far as the window reaches, whatever the
// sizes of those items (below the window, exactly the window, the largest item) and wherever the
// caller's buffer lies: the history is the expander's own, so the caller may overwrite its buffer
// after each call, and the copy into the window takes another path where the buffer lies a few
// bytes before the window modulo a page.
TEST(CCPExpandor, HistoryAcrossItemsOfEverySize) {
  using namespace deflatetest;
  Bytes data = concat({textBytes(40000, 51), binaryBytes(30000, 52), randomBytes(3000, 53),
                       textBytes(60000, 54), binaryBytes(40000, 55), textBytes(40000, 56)});
  // Stretches that repeat what came up to 32 KB before, across item boundaries.
  const std::pair<size_t, size_t> repeats[] = {{33000, 32768},  {34000, 32767},  {70000, 32768},
                                               {100000, 30000}, {133000, 32768}, {140000, 32768},
                                               {170000, 32768}, {200000, 25000}};
  for (const auto& [at, distance] : repeats)
    std::copy_n(data.begin() + long(at - distance), 600, data.begin() + long(at));
  const size_t sizes[] = {1000, 32768, 300, 65535, 5000, 32768, 65535, 10094};
  std::vector<Bytes> items, streams;
  CCPCompressor* c = CCPCompressor::New();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Init(), 0);
  Bytes compressed(65535);
  size_t at = 0;
  for (size_t size : sizes) {
    items.emplace_back(data.begin() + long(at), data.begin() + long(at + size));
    at += size;
    const unsigned short n = c->Compress(items.back().data(), (unsigned short)size,
                                         compressed.data(), 65535, 0);
    ASSERT_NE(n, CCPCompressor::kFailed);
    streams.emplace_back(compressed.begin(), compressed.begin() + n);
  }
  c->Delete();
  ASSERT_EQ(at, data.size());

  Bytes arena(65535 + 4096);
  for (size_t offset = 0; offset < 4096; offset += 16) {
    SCOPED_TRACE(::testing::Message() << "offset " << offset);
    ExpandorPtr x = readyExpandor();
    for (size_t i = 0; i < items.size(); ++i) {
      std::fill(arena.begin(), arena.end(), 0xA5);  // what the caller left there
      unsigned char* output = arena.data() + offset;
      ASSERT_EQ(x->Expand(streams[i].data(), (unsigned short)streams[i].size(), output,
                          (unsigned short)items[i].size(), 0),
                items[i].size())
          << "item " << i;
      ASSERT_TRUE(std::equal(items[i].begin(), items[i].end(), output)) << "item " << i;
    }
  }
}

// Header mode skips the two bytes that the compressor writes first in that mode.
TEST(CCPExpandor, HeaderModeSkipsTwoBytes) {
  const Bytes input = deflatetest::textBytes(12000, 41);
  CCPCompressor* c = CCPCompressor::New();
  ASSERT_EQ(c->Init(), 0);
  Bytes stream(65535);
  const unsigned short n = c->Compress(const_cast<unsigned char*>(input.data()),
                                       (unsigned short)input.size(), stream.data(), 65535, 1);
  c->Delete();
  ASSERT_NE(n, CCPCompressor::kFailed);
  stream.resize(n);
  ExpandorPtr x = readyExpandor();
  const Expanded out = expand(*x, stream, input.size(), 1);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.data, input);

  // Any two bytes are skipped, and only at the start of a stream, even when it comes in pieces.
  const Bytes zlibStream = deflatetest::zlibDeflate(input, 6);
  const Bytes prefixed = deflatetest::concat({{0xAB, 0xCD}, zlibStream});
  const long split = long(prefixed.size() / 2);
  ExpandorPtr y = readyExpandor();
  const Expanded a = expand(*y, Bytes(prefixed.begin(), prefixed.begin() + split), input.size(), 1);
  ASSERT_TRUE(a.ok);
  const Expanded b =
      expand(*y, Bytes(prefixed.begin() + split, prefixed.end()), input.size() - a.data.size(), 1);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(deflatetest::concat({a.data, b.data}), input);
  // Without the two bytes the stream loses its own first bytes.
  ExpandorPtr z = readyExpandor();
  const Expanded wrong = expand(*z, zlibStream, input.size(), 1);
  EXPECT_TRUE(!wrong.ok || wrong.data != input);
}

TEST(CCPExpandor, LifecycleWithoutState) {
  CCPExpandor* x = CCPExpandor::New();
  ASSERT_NE(x, nullptr);
  unsigned char in[2] = {0x03, 0x00}, out[8];
  EXPECT_EQ(x->Expand(in, 2, out, sizeof out, 0), CCPExpandor::kFailed);  // before Init
  EXPECT_EQ(x->Clear(), 1);
  EXPECT_EQ(x->Init(), 0);
  EXPECT_EQ(x->Expand(in, 2, out, sizeof out, 0), 0);                     // the empty stream
  EXPECT_EQ(x->Expand(in, 2, out, sizeof out, 0), 0);                     // and again: a new stream
  EXPECT_EQ(x->Expand(in, 0, out, sizeof out, 0), CCPExpandor::kFailed);  // no input, no output
  EXPECT_EQ(x->Expand(in, 2, out, sizeof out, 0), CCPExpandor::kFailed);  // released
  EXPECT_EQ(x->Clear(), 1);
  EXPECT_EQ(x->Init(), 0);
  EXPECT_EQ(x->Clear(), 0);
  x->Free();
  x->Free();
  x->Delete();
  CCPExpandor::Delete(nullptr);
}

// ---- Malformed streams -----------------------------------------------------------------------

// Hand-made streams: header fields and extra bits go least significant bit first, Huffman codes
// most significant bit first.
struct Piece {
  uint32_t value;
  int count;
  bool huffman;
};
Piece bits(uint32_t value, int count) { return {value, count, false}; }
Piece code(uint32_t value, int length) { return {value, length, true}; }

Bytes stream(const std::vector<Piece>& pieces) {
  Bytes out;
  uint32_t acc = 0;
  int filled = 0;
  for (const Piece& p : pieces) {
    for (int i = 0; i < p.count; ++i) {
      const uint32_t bit = (p.value >> (p.huffman ? p.count - 1 - i : i)) & 1;
      acc |= bit << filled;
      if (++filled == 8) {
        out.push_back(uint8_t(acc));
        acc = 0;
        filled = 0;
      }
    }
  }
  if (filled) out.push_back(uint8_t(acc));
  return out;
}

// A final fixed block: literal 'a' is code 0x30 + 'a' (8 bits), length 3 is code 257 (7 bits
// 0000001), distance codes are their 5-bit numbers, 286 and 287 are 0xC6 and 0xC7.
Bytes fixedBlock(std::vector<Piece> pieces) {
  pieces.insert(pieces.begin(), {bits(1, 1), bits(1, 2)});
  return stream(pieces);
}

// A final dynamic block with 257 literal/length and 1 distance lengths, whose code-length code
// has `lengths` in the transmission order 16, 17, 18, 0, 8, 7, ..., followed by `pieces`.
Bytes dynamicBlock(const std::vector<int>& lengths, const std::vector<Piece>& pieces) {
  std::vector<Piece> all = {bits(1, 1), bits(2, 2), bits(0, 5), bits(0, 5),
                            bits(uint32_t(lengths.size() - 4), 4)};
  for (int len : lengths) all.push_back(bits(uint32_t(len), 3));
  all.insert(all.end(), pieces.begin(), pieces.end());
  return stream(all);
}

struct Malformed {
  const char* name;
  Bytes stream;
  bool endsInError = true;  // false: fed in pieces, the rest is a new stream, not an error
};

std::vector<Malformed> malformedStreams() {
  // Code-length codes used below. {1, 0, 0, 1}: symbols 0 ('0') and 16 ('1'). {0, 0, 1, 1}:
  // symbols 0 ('0') and 18 ('1'). oneAndEighteen: symbols 1 ('0') and 18 ('1'), the order
  // running up to symbol 1 at position 17. Code 18 with extra 127 is 138 zeros.
  std::vector<int> oneAndEighteen(18, 0);
  oneAndEighteen[2] = 1;   // 18
  oneAndEighteen[17] = 1;  // 1
  const Piece one = code(0, 1), eighteen = code(1, 1);
  return {
      {"block type 3", {0x07}},
      {"block type 3 after a stored block",
       stream({bits(0, 1), bits(0, 2), bits(0, 5), bits(1, 16), bits(0xFFFE, 16), bits('a', 8),
               bits(1, 1), bits(3, 2)})},
      {"stored length without its complement", {0x01, 0x05, 0x00, 0x00, 0x00}},
      {"over-full code-length code", dynamicBlock({1, 1, 1, 1}, {})},
      {"incomplete code-length code", dynamicBlock({2, 2, 0, 0}, {})},
      {"repeat with no previous length", dynamicBlock({1, 0, 0, 1}, {code(1, 1), bits(0, 2)})},
      {"repeat past the last length",
       dynamicBlock({0, 0, 1, 1}, {eighteen, bits(127, 7), eighteen, bits(127, 7)})},
      {"over-full literal/length code",  // three codes of 1 bit
       dynamicBlock(oneAndEighteen,
                    {one, one, one, eighteen, bits(127, 7), eighteen, bits(117 - 11, 7)})},
      {"no end-of-block code",  // literals 0 and 1 only
       dynamicBlock(oneAndEighteen,
                    {one, one, eighteen, bits(127, 7), eighteen, bits(118 - 11, 7)})},
      {"length code 286", fixedBlock({code(0xC6, 8)})},
      {"length code 287", fixedBlock({code(0xC7, 8)})},
      {"distance code 30", fixedBlock({code(0x30 + 'a', 8), code(1, 7), code(30, 5)})},
      {"distance code 31", fixedBlock({code(0x30 + 'a', 8), code(1, 7), code(31, 5)})},
      {"distance before the start of the history",  // 2 back after one byte
       fixedBlock({code(0x30 + 'a', 8), code(1, 7), code(1, 5), code(0, 7)})},
      {"bytes after the final block", {0x03, 0x00, 0x00}, false},
  };
}

// Each malformed stream fails, and so does every later call, even with a valid stream, until
// Init; after Init the expander works again.
TEST(CCPExpandor, MalformedStreamsFailUntilInit) {
  const Bytes valid = deflatetest::zlibDeflate(deflatetest::textBytes(3000, 51), 6);
  for (const Malformed& m : malformedStreams()) {
    SCOPED_TRACE(m.name);
    ExpandorPtr x = readyExpandor();
    EXPECT_FALSE(expand(*x, m.stream, 4096).ok);
    EXPECT_FALSE(expand(*x, valid, 4096).ok);
    EXPECT_EQ(x->Init(), 0);
    const Expanded again = expand(*x, valid, 3000);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.data.size(), 3000u);
  }
}

// The same streams fed one byte at a time: the error is found wherever the stream stops.
TEST(CCPExpandor, MalformedStreamsFailWhenFedByteByByte) {
  for (const Malformed& m : malformedStreams()) {
    if (!m.endsInError) continue;
    SCOPED_TRACE(m.name);
    ExpandorPtr x = readyExpandor();
    Bytes out(4096);
    bool failed = false;
    size_t produced = 0;
    for (unsigned char byte : m.stream) {
      const unsigned short n =
          x->Expand(&byte, 1, out.data() + produced, (unsigned short)(out.size() - produced), 0);
      if (n == CCPExpandor::kFailed) {
        failed = true;
        break;
      }
      produced += n;
    }
    EXPECT_TRUE(failed);
  }
}

}  // namespace
