#include "PresenterLibrary.h"

#include "Failure.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace host {

std::string default_presenter_path(const std::string& module_path) {
    const std::filesystem::path module(module_path);
    return (module.parent_path() / (module.stem().string() + "_presenter.so")).string();
}

Words::Words(const Module& module) {
    const std::string path = default_presenter_path(module.path());
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    try {
        library_ = std::make_unique<SharedLibrary>(path, "presenter");
        const auto create = reinterpret_cast<PresenterCreateFunction>(
            library_->require("presenter_create", "a presenter"));
        presenter_.reset(create(module.factory()));
    } catch (const std::exception& failure) {
        std::cerr << "morris: going on without the presenter: " << failure.what() << '\n';
        presenter_.reset();
    }
}

Words::~Words() {
    // The object's code lives in the library: it goes first.
    presenter_.reset();
}

std::string Words::describe(const std::string& state, const std::vector<std::string>& moves,
                            std::int32_t viewer) const {
    if (!presenter_) return "";
    try {
        return presenter_->describeMove(state, moves, viewer);
    } catch (...) {
        return "";
    }
}

std::string Words::end_reason(const std::string& state,
                              const std::vector<std::string>& moves) const {
    if (!presenter_) return "";
    try {
        return presenter_->endReason(state, moves);
    } catch (...) {
        return "";
    }
}

std::optional<PresenterReading> Words::read(const std::string& state,
                                            const std::vector<std::string>& moves,
                                            const std::string& typed) const {
    if (!presenter_) return std::nullopt;
    try {
        return presenter_->read(state, moves, typed);
    } catch (...) {
        return std::nullopt;
    }
}

std::string Words::help() const {
    if (!presenter_) return "";
    try {
        return presenter_->help();
    } catch (...) {
        return "";
    }
}

} // namespace host
