/*
 * Loads the shared library at MORRIS_ENGINE_PATH once, on the first call, and makes a new engine
 * on every call; a load that throws is tried again at the next call.
 */
#include "LoadedEngine.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace engine_testing {

EnginePtr make_engine() {
    static const EngineCreateFunction create = [] {
        void* library = dlopen(MORRIS_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) throw std::runtime_error(std::string("cannot load engine: ") + dlerror());
        void* symbol = dlsym(library, "engine_create");
        if (!symbol) throw std::runtime_error("engine has no engine_create");
        return reinterpret_cast<EngineCreateFunction>(symbol);
    }();
    return EnginePtr(create());
}

} // namespace engine_testing
