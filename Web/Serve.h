// `morris --web`: the board in a browser, served until Ctrl-C.
#pragma once

#include "Failure.h"
#include "Module.h"
#include "Options.h"

namespace web {

// Serves the board for `module` as the options say, printing its address as
// one line. Returns when a signal (SIGINT, SIGTERM, SIGHUP) stops it. Throws
// host::Failure when it cannot start.
host::ExitCode serve(const host::Options& options, const host::Module& module);

} // namespace web
