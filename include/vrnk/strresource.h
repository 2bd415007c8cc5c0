// The library's string resources (KZLgetString) and two length-limited string comparisons offered
// to the driver modules.
#pragma once

#include "vrnk/export.h"
#include "vrnk/kzlstring.h"

// Resource ids of the built-in string table.
enum : int {
  IDS_OPENING_DATABASE = 100,   // "Opening the database '%s' ..."
  IDS_CONNECT_ERROR = 101,      // "Error connecting to server."
  IDS_NO_MEMORY = 102,          // "Insufficient memory"
  IDS_MESSAGE_TITLE = 103,      // "Varnisk Message"
  IDS_LOGGING_ON = 104,         // "Logging onto the server '%s'"
  IDS_MONTH_BLOCK = 200,        // a superstring block: short and long month names
  IDS_MONTH_FIRST = 201,        // "January" ... 212 "December"
};

// The resource string with that id, cut at 256 bytes (and, like every C text, at its first zero
// byte); "" for an unknown id.
VRNK_EXPORT CKZLString KZLgetString(int id);

// Compares a and b in unsigned byte order. When n is below the length of either text, both are
// compared as if cut after k bytes, k being the smallest of n and the two lengths (so a shorter
// text then equals a longer one it starts); otherwise the whole texts. Below 0, 0 or above 0.
// Kept: a shorter text then equals a longer one it starts, because callers may rely on this
// comparison as it always ran.
VRNK_EXPORT short lstrncmp(const unsigned char* a, const unsigned char* b, unsigned short n);
// As lstrncmp, with ASCII letters compared without case.
VRNK_EXPORT short lstrncmpi(const unsigned char* a, const unsigned char* b, unsigned short n);
