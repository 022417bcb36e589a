#pragma once

#include <cstddef>

// Sanitizer builds bring their own allocator, which the counter cannot stand in front of: there
// the counter is not built and the tests that need it skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define BRELVA_COUNTS_ALLOCATIONS 0
#else
 #define BRELVA_COUNTS_ALLOCATIONS 1
#endif

// Skips the calling test where allocations cannot be counted.
#define BRELVA_REQUIRE_ALLOCATION_COUNTER() \
    if (! BRELVA_COUNTS_ALLOCATIONS)       \
        GTEST_SKIP() << "allocations are not counted in sanitizer builds"

namespace brelva::test
{
// Counts heap calls (operator new and delete in every form, and malloc, calloc, realloc and free,
// which the framework's containers use directly) made on the calling thread while an instance is
// alive.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
} // namespace brelva::test
