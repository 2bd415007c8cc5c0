// The JDBC escape clauses of a statement text turned into plain SQL: {d 'x'}, {t 'x'} and
// {ts 'x'} become the literal, {fn f(...)} the call, {oj ...} the join, {escape 'c'} an ESCAPE
// clause. Braces inside quoted literals, quoted names and comments are text; call escapes and
// unknown clauses stay as they are. Private to libvrnkkrnl.so.
#pragma once

#include <string>

namespace vrnk::krnl {

std::string translateEscapes(const std::string& sql);

}  // namespace vrnk::krnl
