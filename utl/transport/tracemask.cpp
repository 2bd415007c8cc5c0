// Masking of client bytes in trace lines (see vrnk/tracemask.h).
#include "vrnk/tracemask.h"

#include <cctype>
#include <cstring>

namespace vrnk {

namespace {

// Keep these in lower case: matchesAt lowers the text but not the key.
constexpr const char* kSecretKeys[] = {"password", "passwd", "pwd"};
constexpr int kRequestType = 56;
constexpr int kStringType = 52;
constexpr int kHeaderSize = 3;

bool matchesAt(const std::string& text, size_t at, const char* key) {
  const size_t n = std::strlen(key);
  if (at + n > text.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != key[i]) return false;
  return true;
}

bool endsValue(char c) {
  return c == ';' || c == ',' || c == '&' || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

// Copies the text byte by byte and replaces the value after a key and its separator; the key keeps
// its case and the spaces round the separator. "uid=a;PWD = x;db=b" becomes "uid=a;PWD = ", then
// kTraceMask, then ";db=b".
std::string maskSecrets(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t keyEnd = 0;
    // A key counts only at the start of a word, so "mypwd=" is not taken apart.
    const bool wordStart = i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]));
    if (wordStart) {
      for (const char* key : kSecretKeys) {
        if (matchesAt(text, i, key)) {
          keyEnd = i + std::strlen(key);
          break;
        }
      }
    }
    if (keyEnd) {
      size_t j = keyEnd;
      while (j < text.size() && text[j] == ' ') ++j;
      // A key with no '=' or ':' after it falls through to the plain copy below, so "password
      // reset" stays as it is.
      if (j < text.size() && (text[j] == '=' || text[j] == ':')) {
        ++j;
        while (j < text.size() && text[j] == ' ') ++j;
        out.append(text, i, j - i);
        out += kTraceMask;
        while (j < text.size() && !endsValue(text[j])) ++j;
        i = j;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string traceablePayload(const char* payload, int length) {
  if (!payload || length <= 0) return std::string();
  const auto* p = reinterpret_cast<const unsigned char*>(payload);
  const size_t n = size_t(length);
  size_t shown = 0;
  std::string out;
  // Text is looked for only when a type 56 header is directly followed by a type 52 header; other
  // payloads come out wholly as asterisks.
  if (n >= 2 * kHeaderSize && p[0] == kRequestType && p[kHeaderSize] == kStringType) {
    const size_t textLength = (size_t(p[kHeaderSize + 1]) << 8) | p[kHeaderSize + 2];
    // A length with the sign bit set is no text: the reader refuses it too.
    if (textLength < 0x8000) {
      const size_t textStart = 2 * kHeaderSize;
      // Clamps a text that runs past the payload: with length 10 and n 12, textEnd is 12, not 16.
      const size_t textEnd = textStart + textLength < n ? textStart + textLength : n;
      out.assign(payload, textStart);
      out += maskSecrets(std::string(payload + textStart, textEnd - textStart));
      shown = textEnd;
    }
  }
  // The count rests on payload bytes consumed, not on the size of out, which masking can change.
  out.append(n - shown, '*');
  return out;
}

}  // namespace vrnk
