/*
 * Adds a presenter's words and board marks to a game when its library lies beside the module, and
 * goes on without them otherwise. The constructor of Words loads the library and makes the
 * presenter; the other methods pass their arguments on to it. Without a presenter, or when it
 * throws, they answer with empty text, nothing or the unchanged drawing. Annotated boards also go
 * through keep_drawing, which lets through only additions at the end of a line.
 */
#include "PresenterLibrary.h"

#include "Failure.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

namespace host {

// Only the last extension is replaced: games/morris.so gives games/morris_presenter.so.
std::string default_presenter_path(const std::string& module_path) {
    const std::filesystem::path module(module_path);
    return (module.parent_path() / (module.stem().string() + "_presenter.so")).string();
}

namespace {

// Each view keeps its line end, so "a\nb" gives "a\n" and "b", and a final line end adds no empty
// line. The views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at + (end < text.size() ? 1 : 0)));
        at = end + 1;
    }
    return lines;
}

} // namespace

// Takes an annotated line only if it starts with the drawn line and adds nothing but printable
// ASCII within width, counted in bytes. With a width of 10, "ab  <- X" is kept for "ab", while
// "aX" falls back to "ab".
std::string keep_drawing(const std::string& drawing, const std::string& annotated,
                         std::size_t width) {
    const std::vector<std::string_view> own = lines_of(drawing);
    const std::vector<std::string_view> marked = lines_of(annotated);
    // With different line counts the lines cannot be paired, so all the marks are dropped.
    if (own.size() != marked.size()) return drawing;
    std::string kept;
    kept.reserve(annotated.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        // Both with their line ends, which must agree.
        const bool ended = !own[i].empty() && own[i].back() == '\n';
        const std::string_view body = own[i].substr(0, own[i].size() - (ended ? 1 : 0));
        std::string_view line = marked[i];
        const bool marked_ended = !line.empty() && line.back() == '\n';
        if (marked_ended == ended) line.remove_suffix(ended ? 1 : 0);
        // The order matters: the iterator past body is formed only after the prefix test has shown
        // that line is at least that long. Refusing control characters keeps escape sequences out
        // of the added text.
        const bool fits = marked_ended == ended && line.size() <= width &&
                          line.substr(0, body.size()) == body &&
                          std::all_of(line.begin() + static_cast<long>(body.size()), line.end(),
                                      [](char c) { return c >= ' ' && c <= '~'; });
        kept += fits ? line : body;
        if (ended) kept += '\n';
    }
    return kept;
}

Words::Words(const Module& module) {
    const std::string path = default_presenter_path(module.path());
    std::error_code error;
    // A missing presenter is normal and goes unreported; one that exists but fails to load is
    // reported on standard error.
    if (!std::filesystem::exists(path, error)) return;
    try {
        library_ = std::make_unique<SharedLibrary>(path, "presenter");
        const auto create = reinterpret_cast<PresenterCreateFunction>(
            library_->require("presenter_create", "a presenter"));
        // A null result simply leaves presenter_ empty, as if there were no library.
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
        // The catch below takes exceptions of every type, so a failing description costs only its
        // text and not the game.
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

std::string Words::annotate(const std::string& state, const std::vector<std::string>& moves,
                            const std::string& drawing, std::size_t width) const {
    if (!presenter_) return drawing;
    try {
        // The check runs inside the try as well, so an exception from either call gives back the
        // plain drawing.
        return keep_drawing(drawing, presenter_->annotateBoard(state, moves, drawing), width);
    } catch (...) {
        return drawing;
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
