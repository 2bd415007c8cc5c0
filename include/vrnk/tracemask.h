// What a trace line may show of client bytes. Request parameters carry logins, passwords and
// connect strings; traces show the request's text, with the values of password keys masked, and
// nothing of its parameters.
#pragma once

#include <string>

#include "vrnk/export.h"

namespace vrnk {

// The mask written in place of a hidden value.
inline constexpr const char* kTraceMask = "****";

// `text` with the value of every password key ("password", "pwd", "passwd", any case, followed
// by "=" or ":") replaced by the mask; a value runs to the next ";", ",", "&", blank or the end.
VRNK_EXPORT std::string maskSecrets(const std::string& text);

// The bytes of a frame payload that a trace may show, one for one: a request's header and text
// (its text passed through maskSecrets, so the length may change there) and then a '*' for every
// byte after the text. A payload that does not start with a request shows '*' for every byte.
VRNK_EXPORT std::string traceablePayload(const char* payload, int length);

}  // namespace vrnk
