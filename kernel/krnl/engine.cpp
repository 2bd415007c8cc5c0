// Key functions of the engine interface: the classes' type identity lives in this library.
#include "engine.h"

namespace vrnk::krnl {

EngineCursor::~EngineCursor() = default;
EngineStatement::~EngineStatement() = default;
EngineCatalog::~EngineCatalog() = default;
EngineConnection::~EngineConnection() = default;
Engine::~Engine() = default;

}  // namespace vrnk::krnl
