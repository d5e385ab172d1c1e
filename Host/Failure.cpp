#include "Failure.h"

#include <cstdio>
#include <iostream>

namespace host {

void report(const std::string& message) {
    // Whatever the game printed comes first.
    std::cout.flush();
    std::fflush(stdout);
    std::cerr << "morris: " << message;
    if (message.empty() || message.back() != '\n') std::cerr << '\n';
    std::cerr.flush();
}

} // namespace host
