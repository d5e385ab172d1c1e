/*
 * Captures what a function prints about a game, flushing stdout first so that earlier buffered
 * output stays out.
 */
#include "LoadedModule.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace testing_support {

std::string capture_stdout(void (*body)(const Game&), const Game& game) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body(game);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace testing_support
