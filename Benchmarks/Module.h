// The module under measurement, loaded the way a host loads it.
#pragma once

#include "LoadedModule.h"

namespace bench {

using testing_support::GamePtr;
using testing_support::make_game;
using testing_support::morris_create;
using testing_support::state;

} // namespace bench
