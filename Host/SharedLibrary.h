// A plugin library opened with dlopen, for game modules and engines alike.
#pragma once

#include <string>

namespace host {

class SharedLibrary {
public:
    // Opens the file at `path` (RTLD_NOW | RTLD_LOCAL). `kind` names what it
    // should be in messages, such as "module". Throws Failure
    // (ExitCode::module) naming the file and dlerror's reason.
    SharedLibrary(const std::string& path, const std::string& kind);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of `name`. Throws Failure (ExitCode::module) saying that the
    // file is not `what` for this host when the symbol is missing.
    void* require(const char* name, const std::string& what) const;

private:
    std::string path_;
    std::string kind_;
    void* handle_ = nullptr;
};

} // namespace host
