// Large arrays read at random (the tables while they are made and checked,
// and those that captures lead into) spend much of their time on page-table
// walks with 4 KB pages; 2 MB pages, where the kernel grants them on request
// (transparent huge pages in "madvise" mode), take most of those away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morris::tables {

namespace detail {

// Asks for huge pages for the whole 2 MB pages within `bytes` at `data`, and
// with `now` for gathering its pages into them at once (Linux 6.1 and later;
// older kernels refuse, which changes nothing). Only a wish: without it the
// memory is the same, only slower to reach at random.
inline void advise_huge(void* data, std::size_t bytes, bool now) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    constexpr std::size_t huge = std::size_t{2} << 20;
    auto* const bytes_at = static_cast<char*>(data);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::size_t skip = (huge - start % huge) % huge;
    if (bytes < skip + huge) return;
    char* const begin = bytes_at + skip;
    const std::size_t length = (bytes - skip) / huge * huge;
    madvise(begin, length, MADV_HUGEPAGE);
    if (now) madvise(begin, length, MADV_COLLAPSE);
#else
    (void)data, (void)bytes, (void)now;
#endif
}

} // namespace detail

// Makes room for n elements in `v`, asking for huge pages before the memory
// is first touched.
template <typename T>
void reserve_huge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    detail::advise_huge(v.data(), n * sizeof(T), false);
}

// Asks for huge pages for the memory that `v` holds already.
template <typename T>
void collapse_huge(std::vector<T>& v) {
    detail::advise_huge(v.data(), v.size() * sizeof(T), true);
}

} // namespace morris::tables
