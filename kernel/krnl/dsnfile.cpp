// The data-source file: a strict line check first, so that a damaged file is refused as a whole
// instead of yielding half its data sources, then the values through the section reader.
#include "dsnfile.h"

#include <strings.h>

#include <cstdio>
#include <sstream>
#include <system_error>
#include <filesystem>

#include "vrnk/dbinfo.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlfile.h"
#include "vrnk/properties.h"

namespace vrnk::krnl {
namespace {

// Shares the section reader's limit, so both the file length and the text size are held to what
// that class states.
constexpr size_t kMaxFileBytes = size_t(CPropertiesSet::kMaxFileBytes);

// Dropping '\r' lets files with CRLF line ends pass. Leading blanks stay, because the line check
// refuses them before a key.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Starts from a fresh result, so data sources gathered before the failure are not returned with
// the error.
DataSourceFile refused(const std::string& reason) {
  DataSourceFile file;
  file.error = reason;
  return file;
}

std::string lineReason(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// A missing key and an empty value both give "", so callers cannot tell them apart.
std::string value(CPropertiesSet& set, const std::string& section, const char* key) {
  CKZLString v;
  if (!set.get(CKZLString(section.c_str()), CKZLString(key), v)) return "";
  return std::string(static_cast<const char*>(v));
}

}  // namespace

// Accepts parts joined by single slashes: "data/main" passes, while "/data", "data//main", "data/"
// and "../main" are refused.
bool isPlainRelativePath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
  if (path.find('\0') != std::string::npos) return false;
  if (strncasecmp(path.c_str(), "file:", 5) == 0 || path[0] == ':') return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // For "a/../b" the first part "a" passes and the second, "..", ends the check. For "a/" the
    // last part starts at the end of the text and is empty, so a trailing slash is refused too.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

DataSourceFile parseDataSources(const std::string& text) {
  if (text.size() > kMaxFileBytes) return refused("file too large");
  // The text later goes to the section reader through c_str(), which would end at a zero byte and
  // hide lines that were checked here.
  if (text.find('\0') != std::string::npos) return refused("zero byte in the file");

  // The line check: every line is blank, a comment, a section header or a key line of a section.
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  bool inSection = false;
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = trimRight(raw);
    // Only an unindented mark starts a comment; a blank before it sends the line on to the key
    // checks, which refuse it.
    if (line.empty() || line[0] == ';' || line[0] == '#') {
      // The section reader would take a "[" anywhere for a section header.
      if (line.find('[') != std::string::npos) return refused(lineReason(number, "\"[\" in a comment"));
      continue;
    }
    if (line[0] == '[') {
      // The length test refuses "[]"; the shortest header is one like "[a]".
      if (line.back() != ']' || line.size() < 3) return refused(lineReason(number, "bad section header"));
      const std::string name = line.substr(1, line.size() - 2);
      if (name.find_first_of("[]") != std::string::npos || name.front() == ' ' || name.back() == ' ')
        return refused(lineReason(number, "bad section name"));
      // Names differing only in case count as the same, so "Main" after "MAIN" is refused.
      for (const std::string& other : names)
        if (strcasecmp(other.c_str(), name.c_str()) == 0)
          return refused(lineReason(number, "data source named twice"));
      names.push_back(name);
      inSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection) return refused(lineReason(number, "line outside a section"));
    // The test for eq == 0 must come before the next one, which reads line[eq - 1]. In "User =x"
    // eq is 5, and the blank at index 4 gets the line refused.
    if (eq == std::string::npos || eq == 0) return refused(lineReason(number, "not a key=value line"));
    if (line[0] == ' ' || line[0] == '\t' || line[eq - 1] == ' ' || line[eq - 1] == '\t')
      return refused(lineReason(number, "blank around a key"));
    // Refused for the same reason as in a comment: the section reader would start a new section
    // there.
    if (line.find('[') != std::string::npos) return refused(lineReason(number, "\"[\" in a value"));
  }

  CPropertiesSet set;
  set.deserialize(CKZLString(text.c_str()), 0);
  DataSourceFile file;
  // Walks the names from the line check, so the sources keep the order of the file, and one bad
  // source refuses them all.
  for (const std::string& name : names) {
    DataSource source;
    source.name = name;
    source.engine = value(set, name, "Engine");
    source.server = value(set, name, "Server");
    source.database = value(set, name, "Database");
    source.user = value(set, name, "User");
    source.passwordHash = value(set, name, "PasswordHash");
    const std::string open = value(set, name, "Open");
    const std::string where = "data source " + name + ": ";
    if (source.engine.empty() || !DMFindEngine(source.engine.c_str()))
      return refused(where + "no known engine");
    if (!isPlainRelativePath(source.database)) return refused(where + "database is not a plain relative path");
    // A missing or empty Open counts as 0.
    if (!open.empty() && open != "0" && open != "1") return refused(where + "Open is neither 0 nor 1");
    source.open = open == "1";
    const bool login = !source.user.empty() && !source.passwordHash.empty();
    if (source.user.empty() != source.passwordHash.empty())
      return refused(where + "User and PasswordHash go together");
    // Past the check above, login is false only when both fields are empty. Equality thus means
    // both or neither: a login with Open=1 is refused, and so is a source with no login and no
    // Open=1.
    if (login == source.open) return refused(where + "needs either a login or Open=1");
    file.sources.push_back(std::move(source));
  }
  return file;
}

DataSourceFile readDataSourceFile(const std::string& path) {
  std::error_code ec;
  // Does not follow links, so a symbolic link is refused even when it leads to a regular file.
  const auto status = std::filesystem::symlink_status(path, ec);
  // A missing file is no error and gives an empty list. This is tested before ec, which a library
  // may also set for a missing file.
  if (status.type() == std::filesystem::file_type::not_found) return DataSourceFile{};
  if (ec || status.type() != std::filesystem::file_type::regular) return refused("not a regular file");
  std::string text;
  try {
    CKZLFile file(path.c_str(), CKZLFile::modeRead | CKZLFile::shareDenyWrite);
    const uint32_t length = file.getLength();
    // Checked before the resize, so that an oversized file does not lead to a large allocation.
    if (length > kMaxFileBytes) return refused("file too large");
    text.resize(length);
    uint32_t got = 0;
    // A read may bring fewer bytes than asked for. If 100 were expected and the file ends after
    // 60, the loop stops and the text is cut to 60 below.
    while (got < length) {
      const uint32_t n = file.read(text.data() + got, length - got);
      if (n == 0) break;
      got += n;
    }
    text.resize(got);
  } catch (CXObject&) {
    return refused("not a readable file");
  }
  return parseDataSources(text);
}

}  // namespace vrnk::krnl
