// Key functions of the engine interface: the classes' type identity lives in this library. The
// engines built into the kernel are found by name here.
#include "engine.h"

#include <strings.h>

#include "sqliteengine.h"

namespace vrnk::krnl {

EngineCursor::~EngineCursor() = default;

void EngineCursor::values(int count, EngineValue* out) const {
  for (int c = 1; c <= count; ++c) value(c, out[c - 1]);
}
EngineStatement::~EngineStatement() = default;
EngineCatalog::~EngineCatalog() = default;
EngineConnection::~EngineConnection() = default;
Engine::~Engine() = default;

Engine* findEngine(const std::string& name) {
  Engine& sqlite = sqliteEngine();
  if (strcasecmp(name.c_str(), sqlite.name()) == 0) return &sqlite;
  return nullptr;
}

}  // namespace vrnk::krnl
