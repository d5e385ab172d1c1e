// The presenter of a game module, when one lies beside it: a plugin that
// puts the game into words (Interface/Presenter.h). Optional: without one the
// host shows only what the module itself says.
#pragma once

#include "Module.h"
#include "SharedLibrary.h"

#include "Presenter.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The presenter that goes with a module: "NAME_presenter.so" beside "NAME.so".
std::string default_presenter_path(const std::string& module_path);

// What a presenter may add to a drawing of the module: each line of
// `annotated` that is the same line of `drawing` followed by printable
// characters, within `width` columns; every other line as the module drew
// it. `drawing` itself when the two differ in their number of lines.
std::string keep_drawing(const std::string& drawing, const std::string& annotated,
                         std::size_t width);

// A loaded presenter. Every call catches what the plugin throws and answers
// as if there were no presenter: words are an extra, never a reason to stop.
class Words {
public:
    // Loads the presenter beside `module`; with none there, or one that does
    // not load (a line on standard error says why), the object stays empty.
    explicit Words(const Module& module);
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    ~Words();

    bool present() const { return presenter_ != nullptr; }

    // The calls of Presenter; empty texts (and no reading) without one or
    // when it fails.
    std::string describe(const std::string& state, const std::vector<std::string>& moves,
                         std::int32_t viewer) const;
    std::string end_reason(const std::string& state, const std::vector<std::string>& moves) const;
    std::optional<PresenterReading> read(const std::string& state,
                                         const std::vector<std::string>& moves,
                                         const std::string& typed) const;
    std::string help() const;
    // The drawing with the presenter's marks of the last move, as
    // keep_drawing keeps them; `drawing` itself without a presenter or
    // when it fails.
    std::string annotate(const std::string& state, const std::vector<std::string>& moves,
                         const std::string& drawing, std::size_t width) const;

private:
    std::unique_ptr<SharedLibrary> library_;
    std::unique_ptr<Presenter> presenter_;
};

} // namespace host
