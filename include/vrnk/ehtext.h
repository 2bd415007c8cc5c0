// CEHText: a text fixed when the program is compiled, its bytes held in the object itself. The
// error vocabulary (vrnk/ehdefs.h) is made of these, so that a unit including it builds no string
// object at start-up and every constant is usable from any static initialiser.
//
//   inline constexpr CEHText EH_NAME{"Varnisk"};
//   inline constexpr CEHText EH_HEADER = "[" + EH_NAME + "]";   // joined at compile time
//   throw CXProtocol(EH_CODE_2511);                              // taken as a CKZLString
//
// A text converts to CKZLString wherever one is taken (arguments, comparisons, sums with a
// CKZLString); c_str() and view() give its bytes without a copy.
#pragma once

#include <cstddef>
#include <string_view>

#include "vrnk/kzlstring.h"

template <std::size_t N>
class CEHText {
 public:
  // From a string literal of N characters.
  constexpr CEHText(const char (&text)[N + 1]) { put(text, N, 0); }

  // `a` directly followed by `b`.
  template <std::size_t A, std::size_t B>
    requires(A + B == N)
  static constexpr CEHText join(const CEHText<A>& a, const CEHText<B>& b) {
    CEHText out;
    out.put(a.c_str(), A, 0);
    out.put(b.c_str(), B, A);
    return out;
  }

  constexpr const char* c_str() const { return m_text; }
  constexpr std::size_t size() const { return N; }
  constexpr std::string_view view() const { return std::string_view(m_text, N); }

  operator CKZLString() const { return CKZLString(m_text, static_cast<int>(N)); }

 private:
  constexpr CEHText() = default;
  constexpr void put(const char* from, std::size_t count, std::size_t at) {
    for (std::size_t i = 0; i < count; ++i) m_text[at + i] = from[i];
  }

  char m_text[N + 1] = {};
};

template <std::size_t M>
CEHText(const char (&)[M]) -> CEHText<M - 1>;

template <std::size_t A, std::size_t B>
constexpr CEHText<A + B> operator+(const CEHText<A>& a, const CEHText<B>& b) {
  return CEHText<A + B>::join(a, b);
}
template <std::size_t A, std::size_t M>
constexpr CEHText<A + M - 1> operator+(const CEHText<A>& a, const char (&b)[M]) {
  return CEHText<A + M - 1>::join(a, CEHText<M - 1>(b));
}
template <std::size_t M, std::size_t B>
constexpr CEHText<M - 1 + B> operator+(const char (&a)[M], const CEHText<B>& b) {
  return CEHText<M - 1 + B>::join(CEHText<M - 1>(a), b);
}
