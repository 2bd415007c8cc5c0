// The one rule for names the trigger toolkit lets into SQL text and file names: a plain
// identifier, optionally qualified. Parts of ASCII letters, digits, '_', '$' and '#' that start
// with a letter or '_', joined by '.'. Nothing that quotes, separates statements, comments or
// names a directory can pass.
#pragma once

#include <cstddef>
#include <cstring>

namespace vrnk::trigger {

inline bool isPlainName(const char* name, size_t length) {
  if (!name || length == 0) return false;
  bool partStart = true;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (partStart) {
      if (!letter) return false;
      partStart = false;
    } else if (c == '.') {
      partStart = true;
    } else if (!letter && !(c >= '0' && c <= '9') && c != '$' && c != '#') {
      return false;
    }
  }
  return !partStart;
}

inline bool isPlainName(const char* name) { return name && isPlainName(name, std::strlen(name)); }

}  // namespace vrnk::trigger
