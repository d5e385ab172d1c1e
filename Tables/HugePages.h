// Large arrays read at random (the tables while they are made and checked)
// spend much of their time on page-table walks with 4 KB pages; 2 MB pages,
// where the kernel grants them on request (transparent huge pages in
// "madvise" mode), take most of those away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morris::tables {

// Makes room for n elements in `v`, asking for huge pages before the memory
// is first touched. Only a wish: without it the memory is the same, only
// slower to reach at random.
template <typename T>
void reserve_huge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + n * sizeof(T)) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Asks for huge pages for memory that `v` holds already (Linux 6.1 and
// later gather its pages at once; older kernels refuse, which changes
// nothing).
template <typename T>
void collapse_huge(std::vector<T>& v) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t begin = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (start + v.size() * sizeof(T)) & ~(huge - 1);
    if (end <= begin) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_COLLAPSE);
#else
    (void)v;
#endif
}

} // namespace morris::tables
