// The embedded engine: data sources whose database is an SQLite file below the data directory.
// Private to libvrnkkrnl.so.
#pragma once

#include "engine.h"

namespace vrnk::krnl {

// The one SQLite engine object of the process.
Engine& sqliteEngine();

// Where the database file of a data source lies: the data directory (made canonical) joined with
// the data source's relative path. Raises CXConnection "7001" naming the data source (never a
// login value) for a path that is not plain and relative, that leaves the data directory, that
// passes through a symbolic link, or that names something other than a regular file, and for a
// missing file.
std::string sqliteDatabasePath(const DataSource& source, const std::string& dataDir);

}  // namespace vrnk::krnl
