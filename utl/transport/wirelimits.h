// The one refusal of the transport for lengths its 16-bit fields cannot carry. Kept: the wire's
// length and count fields stay 16 bits, because peers read them so; a longer length is refused
// here, never widened or wrapped.
#pragma once

namespace vrnk::transport {

// Raises CXProtocol "2511" with the refused length as detail.
[[noreturn]] void throwTooLong(long long length);

}  // namespace vrnk::transport
