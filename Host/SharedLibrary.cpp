#include "SharedLibrary.h"

#include "Failure.h"

#include <dlfcn.h>

namespace host {

SharedLibrary::SharedLibrary(const std::string& path, const std::string& kind)
    : path_(path), kind_(kind) {
    // A name without a slash would be looked up in the library search path;
    // the user means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* error = dlerror();
        throw Failure(ExitCode::module, "cannot load " + kind_ + " '" + path_ +
                                            "': " + (error ? error : "unknown error"));
    }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::require(const char* name, const std::string& what) const {
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (!symbol)
        throw Failure(ExitCode::module, kind_ + " '" + path_ + "' has no " + name + ": it is not " +
                                            what + " for this host");
    return symbol;
}

} // namespace host
