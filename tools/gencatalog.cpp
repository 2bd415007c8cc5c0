// Turns the error catalog's data file (tools/errcatalog.txt) into the C++ entries the catalog's
// unit includes and the header of error-code constants, so that every catalog entry and its code
// are written in one place only. Run by the build:
//   gencatalog <errcatalog.txt> <ehcatalog.inc> <ehcodes.h>
// Each entry becomes one EH_CATALOG_ENTRY(category, code, message, suggestion) line built from
// the vocabulary constants, and one constant EH_CODE_<code> holding its code. The data is refused
// (exit status 1, nothing written) when a line is malformed, names an unknown category, or breaks
// the ascending order of codes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text inside the data that stands for the product-name constant.
const std::string kProductName = "Varnisk Server";

const std::map<std::string, std::string> kCategoryConstants = {
    {"HLVN", "EH_COMPANY_CATEGORY"},       {"VRNK", "EH_PRODUCT_CATEGORY"},
    {"GNRL", "EH_GENERAL_CATEGORY"},       {"UNKN", "EH_UNKNOWN_CATEGORY"},
    {"OBJ", "EH_OBJECT_CATEGORY"},         {"UNSD", "EH_UNUSED_CATEGORY"},
    {"APP", "EH_APPLICATION_CATEGORY"},    {"NSPT", "EH_NOSUPPORT_CATEGORY"},
    {"MEMR", "EH_MEMORY_CATEGORY"},        {"COMM", "EH_COMMUNICATION_CATEGORY"},
    {"PROT", "EH_PROTOCOL_CATEGORY"},      {"IO", "EH_IO_CATEGORY"},
    {"DIAG", "EH_DIAGNOSTIC_CATEGORY"},    {"RANG", "EH_RANGE_CATEGORY"},
    {"INVA", "EH_INVALIDARG_CATEGORY"},    {"ASST", "EH_ASSERTION_CATEGORY"},
    {"VERF", "EH_VERIFICATION_CATEGORY"},  {"APPM", "EH_APPMISC_CATEGORY"},
    {"SQL", "EH_SQL_CATEGORY"},            {"CNCT", "EH_CONNECTION_CATEGORY"},
    {"STMT", "EH_STATEMENT_CATEGORY"},     {"RSET", "EH_RESULTSET_CATEGORY"},
    {"MTDT", "EH_METADATA_CATEGORY"},      {"SQLM", "EH_SQLMISC_CATEGORY"},
};

struct Field {
  enum Kind { kText, kNone, kUsage } kind = kText;
  std::string text;
};

struct ParseError {
  std::string what;
};

// Reads the fields of one entry line: quoted texts, "-" or USAGE, separated by "|".
std::vector<Field> splitFields(const std::string& line) {
  std::vector<Field> fields;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  for (;;) {
    skipBlanks();
    Field field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) throw ParseError{"unterminated text"};
        char c = line[i++];
        if (c == '"') break;
        if (c == '\\') {
          if (i >= line.size() || (line[i] != '"' && line[i] != '\\'))
            throw ParseError{"only \\\" and \\\\ may follow a backslash"};
          c = line[i++];
        }
        field.text += c;
      }
    } else if (line.compare(i, 1, "-") == 0) {
      field.kind = Field::kNone;
      i += 1;
    } else if (line.compare(i, 5, "USAGE") == 0) {
      field.kind = Field::kUsage;
      i += 5;
    } else {
      throw ParseError{"expected a quoted text, - or USAGE"};
    }
    fields.push_back(field);
    skipBlanks();
    if (i == line.size()) break;
    if (line[i] != '|') throw ParseError{"expected |"};
    ++i;
  }
  return fields;
}

// A C++ string literal holding `text`.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// An expression for a text that a CKZLString is made from: literal pieces joined by the
// product-name constant.
std::string textExpression(const Field& field) {
  if (field.kind == Field::kNone) return "CKZLString()";
  if (field.kind == Field::kUsage) return "EH_SERVER_USAGE_TEXT";
  if (field.text.empty()) return "CKZLString()";
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = field.text.find(kProductName, from)) != std::string::npos;) {
    if (at > from) parts.push_back(literal(field.text.substr(from, at - from)));
    parts.push_back("EH_PRODUCT_NAME");
    from = at + kProductName.size();
  }
  if (from < field.text.size()) parts.push_back(literal(field.text.substr(from)));
  if (parts.size() == 1) return parts[0] == "EH_PRODUCT_NAME" ? parts[0] : "CKZLString(" + parts[0] + ")";
  // Two literals never meet: a product name stands between any two, so the sum is a CEHText.
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? " + " : "") + parts[k];
  return out;
}

// Replaces the file `path` with `text`, through a temporary, so that a failed run leaves no
// partial file behind. A file that already holds `text` is left alone: its time stays, so that a
// change to a catalog text does not rebuild every unit that includes the codes.
bool writeReplacing(const std::string& path, const std::string& text) {
  {
    std::ifstream existing(path, std::ios::binary);
    std::ostringstream held;
    held << existing.rdbuf();
    if (existing && held.str() == text) return true;
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::cerr << temporary << ": cannot be written\n";
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << path << ": cannot be replaced\n";
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool isCode(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gencatalog <catalog data> <table output> <code header output>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated from tools/errcatalog.txt by tools/gencatalog.cpp: edit the data file instead.\n"
         "// One EH_CATALOG_ENTRY(category, code, message, suggestion) per catalog entry, in table order.\n";
  std::ostringstream codes;
  codes << "// Generated from tools/errcatalog.txt by tools/gencatalog.cpp: edit the data file instead.\n"
           "// One constant per catalog entry, in table order: EH_CODE_<code> holds the entry's code.\n"
           "#pragma once\n"
           "\n"
           "#include \"vrnk/ehtext.h\"\n"
           "\n";
  std::string line, previousCode;
  int lineNumber = 0, entries = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    try {
      const std::vector<Field> f = splitFields(line);
      if (f.size() != 4) throw ParseError{"an entry has four fields"};
      for (int k = 0; k < 3; ++k)
        if (f[k].kind != Field::kText) throw ParseError{"category, code and message are quoted texts"};
      const auto category = kCategoryConstants.find(f[0].text);
      if (category == kCategoryConstants.end()) throw ParseError{"unknown category " + f[0].text};
      if (!isCode(f[1].text)) throw ParseError{"a code is four digits"};
      if (!previousCode.empty() && f[1].text <= previousCode)
        throw ParseError{"code " + f[1].text + " does not follow " + previousCode};
      previousCode = f[1].text;
      out << "EH_CATALOG_ENTRY(" << category->second << ", EH_CODE_" << f[1].text << ", "
          << textExpression(f[2]) << ", " << textExpression(f[3]) << ")\n";
      codes << "inline constexpr CEHText EH_CODE_" << f[1].text << "{\"" << f[1].text << "\"};\n";
      ++entries;
    } catch (const ParseError& e) {
      std::cerr << argv[1] << ":" << lineNumber << ": " << e.what << "\n";
      return 1;
    }
  }
  if (entries == 0) {
    std::cerr << argv[1] << ": no entries\n";
    return 1;
  }

  // The header first: the table names its constants, so a table is never newer than its codes.
  if (!writeReplacing(argv[3], codes.str()) || !writeReplacing(argv[2], out.str())) return 1;
  return 0;
}
