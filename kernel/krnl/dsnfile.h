// The data sources of a server's working directory, read from its vrnkdsn.ini: one section per
// data source, named by the section, with its engine, database and login.
//
//   [demo]
//   Engine=sqlite
//   Database=demo.db            (a file below the data directory)
//   User=alice                  (User and PasswordHash together, or Open=1 for a data source
//   PasswordHash=$y$...          open to anyone)
//
// Private to libvrnkkrnl.so.
#pragma once

#include <string>
#include <vector>

namespace vrnk::krnl {

struct DataSource {
  std::string name;
  std::string engine;
  std::string server;
  std::string database;
  std::string user;
  std::string passwordHash;  // crypt(3) form; never logged
  bool open = false;         // no login asked for
};

struct DataSourceFile {
  std::vector<DataSource> sources;
  // Why the file was refused: "line 3: ..." or a whole-file reason; empty when it was read.
  std::string error;
};

// Reads the data-source text. A text is refused whole (error set, no sources) for a line that is
// neither a "[name]" header, a "key=value" line of a section, a comment (";" or "#" first) nor
// blank; a name given twice (ignoring case); a data source without a known engine or a database;
// a database that is not a plain relative path below the data directory; or a login that is
// neither User with PasswordHash nor Open=1.
DataSourceFile parseDataSources(const std::string& text);

// Reads the file at `path`: a missing file holds no data sources; one that cannot be read or is
// too large is refused.
DataSourceFile readDataSourceFile(const std::string& path);

// Whether `path` names a file below a directory without leaving it: relative, no "." or ".."
// component, no empty component, no back-slash, not a URI ("file:") or an in-memory name.
bool isPlainRelativePath(const std::string& path);

}  // namespace vrnk::krnl
