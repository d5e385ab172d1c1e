// Loads the engine library the way a host does: dlopen, then engine_create.
#pragma once

#include "Engine.h"

#include <memory>

namespace engine_testing {

using EnginePtr = std::unique_ptr<Engine>;

EnginePtr make_engine();

} // namespace engine_testing
