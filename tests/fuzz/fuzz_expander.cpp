// Fuzzes the DEFLATE expander. The first input byte chooses header mode, the sizes of the input
// and output pieces and the build of the fast loop for the pieces; the rest is the stream.
// Checked: no access outside the buffers (sanitizers), progress on every call (no endless loop),
// the same result however the stream is cut into pieces and whichever build of the fast loop
// runs, agreement with zlib wherever zlib finds a complete stream, and CCPExpandor's failure
// staying until Init.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrnk/ccpexpandor.h"
#include "transport/expandengine.h"

namespace {

using vrnk::deflate::ExpandEngine;
using vrnk::deflate::ExpandStatus;

constexpr size_t kMaxOutput = 1 << 18;  // a stream may expand 1,000-fold; stop there

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

struct Outcome {
  ExpandStatus status = ExpandStatus::kNeedInput;
  size_t consumed = 0;
  std::vector<uint8_t> output;
  bool capped = false;
};

// Expands with input pieces of `inPiece` bytes and output buffers of `outPiece` bytes.
Outcome run(const uint8_t* data, size_t size, size_t inPiece, size_t outPiece, int mode) {
  ExpandEngine engine;
  CHECK(engine.init());
  Outcome o;
  static std::vector<uint8_t> buffer;  // reused: the fuzzer runs one input at a time
  if (buffer.size() < outPiece) buffer.resize(outPiece);
  for (;;) {
    const size_t avail = std::min(inPiece, size - o.consumed);
    const auto r =
        engine.expand(data + o.consumed, uint32_t(avail), buffer.data(), uint32_t(outPiece), mode);
    CHECK(r.consumed <= avail);
    CHECK(r.produced <= outPiece);
    o.consumed += r.consumed;
    o.output.insert(o.output.end(), buffer.begin(), buffer.begin() + r.produced);
    o.status = r.status;
    if (r.status == ExpandStatus::kDataError || r.status == ExpandStatus::kStreamEnd) break;
    if (r.status == ExpandStatus::kNeedInput) {
      CHECK(r.consumed == avail);
      if (o.consumed == size) break;
    } else {
      CHECK(r.status == ExpandStatus::kOutputFull);
      CHECK(r.produced > 0 || r.consumed > 0 || outPiece == 0);
      if (outPiece == 0) break;
    }
    if (o.output.size() >= kMaxOutput) {
      o.capped = true;
      break;
    }
  }
  return o;
}

// Byte comparison through the C library, which the fuzzer does not instrument.
bool same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool zlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t& consumed) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out.resize(kMaxOutput);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  consumed = z.total_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  if (size > 65535) size = 65535;
  const bool header = control & 0x80;
  const int mode = vrnk::deflate::kModeFinish | (header ? vrnk::deflate::kModeHeader : 0);
  static const size_t kPieces[8] = {1, 2, 3, 7, 64, 255, 4096, 65535};
  const Outcome whole = run(data, size, size ? size : 1, kMaxOutput, mode);
  // At most about a thousand pieces each way, so that large inputs stay quick.
  const size_t inPiece = std::max(kPieces[control & 7], size / 1024);
  const size_t outPiece = std::max(kPieces[(control >> 3) & 7], whole.output.size() / 1024);
  // The pieces run takes the fast loop built for any processor when the control byte says so,
  // and is held against the whole run, which takes the one for BMI2 where the processor has it.
  vrnk::deflate::usePlainFastLoop(control & 0x40);
  const Outcome pieces = run(data, size, inPiece, outPiece, mode);
  vrnk::deflate::usePlainFastLoop(false);
  if (!whole.capped && !pieces.capped) {
    CHECK(pieces.status == whole.status);
    CHECK(same(pieces.output, whole.output));
    if (whole.status == ExpandStatus::kStreamEnd) CHECK(pieces.consumed == whole.consumed);
  }

  if (!header && !whole.capped) {
    static std::vector<uint8_t> reference;
    size_t consumed = 0;
    if (zlibInflate(data, size, reference, consumed) && reference.size() < kMaxOutput) {
      CHECK(whole.status == ExpandStatus::kStreamEnd);
      CHECK(same(whole.output, reference));
      CHECK(whole.consumed == consumed);
    }
  }

  // The wrapper: one call with the whole input; after a failure every call fails until Init.
  CCPExpandor* x = CCPExpandor::New();
  CHECK(x && x->Init() == 0);
  static std::vector<unsigned char> out(65535);
  const unsigned short n =
      x->Expand(const_cast<unsigned char*>(data), (unsigned short)size, out.data(), 65535, header);
  const bool wholeFits = whole.output.size() <= 65535 && !whole.capped;
  if (whole.status == ExpandStatus::kDataError && wholeFits) CHECK(n == CCPExpandor::kFailed);
  if (n == CCPExpandor::kFailed) {
    // A call that fills all 65,535 bytes of the output returns the same count: the call failed
    // for certain only when the stream expands to less.
    const bool failed = !whole.capped && whole.output.size() < 65535;
    unsigned char empty[2] = {0x03, 0x00};
    const unsigned short next = x->Expand(empty, 2, out.data(), 65535, 0);
    if (failed) CHECK(next == CCPExpandor::kFailed);
    CHECK(x->Init() == 0);
    CHECK(x->Expand(empty, 2, out.data(), 65535, 0) == 0);
  } else if (n != 65535) {
    CHECK(wholeFits);
    CHECK(n == whole.output.size());
  }
  x->Delete();
  return 0;
}
