// Inputs and zlib helpers shared by the compressor and expander tests. zlib is the independent
// reference: raw DEFLATE (window bits -15), with a preset dictionary standing in for the history
// that a later item of one compressor may copy from.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace deflatetest {

using Bytes = std::vector<uint8_t>;

inline Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Word salad over a small vocabulary, with line breaks: compresses like prose.
inline Bytes textBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the",    "server", "connection", "of",       "and",    "a",        "request", "to",
      "result", "set",    "statement",  "is",       "in",     "value",    "column",  "for",
      "row",    "with",   "driver",     "session",  "table",  "metadata", "returns", "error",
      "when",   "each",   "that",       "database", "kernel", "proxy"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[rng() % 30];
    s += (rng() % 11 == 0) ? ".\n" : " ";
  }
  return Bytes(s.begin(), s.begin() + long(n));
}

// Fixed-size records of small integers, flags and names, as binary files hold them.
inline Bytes binaryBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 32);
  uint32_t id = 1000;
  while (out.size() < n) {
    id += 1 + rng() % 3;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id >> (8 * i)));
    const uint32_t v = rng() % 500;
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(rng() % 4 == 0 ? 0xFF : 0x00);
    out.push_back(0);
    const char* name = (rng() % 2) ? "alpha\0\0\0" : "omega\0\0\0";
    out.insert(out.end(), name, name + 8);
  }
  out.resize(n);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The last 32 KB of `history`: what a later item may copy from.
inline Bytes windowOf(const Bytes& history) {
  const size_t keep = std::min<size_t>(history.size(), 32768);
  return Bytes(history.end() - long(keep), history.end());
}

// zlib raw deflate of `data` as one finished stream, optionally continuing from `dictionary`.
inline Bytes zlibDeflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                         int memLevel = 8, const Bytes* dictionary = nullptr) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) return {};
  if (dictionary && !dictionary->empty())
    deflateSetDictionary(&z, dictionary->data(), uInt(dictionary->size()));
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : Bytes{};
}

// zlib raw inflate of one stream. True only when the stream ends with its final block exactly at
// the end of `data`; `out` receives what was expanded.
inline bool zlibInflate(const uint8_t* data, size_t n, Bytes& out,
                        const Bytes* dictionary = nullptr) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  if (dictionary && !dictionary->empty())
    inflateSetDictionary(&z, dictionary->data(), uInt(dictionary->size()));
  out.assign(70000, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

}  // namespace deflatetest
