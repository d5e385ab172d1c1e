// The tables of up to eight pieces on the board but 3 against 5 (3v3, 3v4,
// 4v3, 4v4) and the placing phase of a start of three pieces each over them,
// generated once per test program into a temporary directory.
#pragma once

#include "TableSet.h"

#include <filesystem>

namespace tables_testing {

// The directory that holds them; removed when the program ends.
const std::filesystem::path& small_tables();

// The set opened from that directory.
const morris::tables::TableSet& small_set();

} // namespace tables_testing
