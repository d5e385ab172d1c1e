// `morris --web`: the board in a browser, served until Ctrl-C.
#pragma once

#include "Failure.h"
#include "Module.h"
#include "Options.h"

namespace web {

// Serves the board for `module` as the options say, printing its address as
// one line, until a signal ends the program (the host's SignalWatch, made
// first in main, exits with 128 plus its number). Throws host::Failure when it
// cannot start or stops listening.
[[noreturn]] void serve(const host::Options& options, const host::Module& module);

} // namespace web
