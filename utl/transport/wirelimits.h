// The one refusal of the transport for lengths its 16-bit fields cannot carry.
#pragma once

namespace vrnk::transport {

// Raises CXProtocol "2511" with the refused length as detail.
[[noreturn]] void throwTooLong(long long length);

}  // namespace vrnk::transport
