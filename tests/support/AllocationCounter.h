#pragma once

#include <cstddef>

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
