// The kernel module interface: the classes that the server module and the kernel stand-ins
// share. Each group has a header of its own; this one gathers them in the order they build on
// each other.
#pragma once

// Values and their numeric storage (libvrnkdt).
#include "vrnk/numstorage.h"
#include "vrnk/valuetypes.h"

// Metadata, records, views, record sets and result sets (libvrnkkrnl).
#include "vrnk/kzlresultset.h"
#include "vrnk/jdbcmetadata.h"

// Statements and connections (libvrnkkrnl).
#include "vrnk/kzlstatement.h"

// View trees, relational and multi views, client and server sessions (libvrnkkrnl).
#include "vrnk/kzlsession.h"

// Filter expressions (libvrnkkrnl).
