#include "allocation_count.h"

#include <cstdlib>
#include <new>

// Kept in a file of its own: seen together with code that uses new and
// delete, the compiler takes malloc and free here for a mismatched pair.
namespace {
unsigned long allocations = 0;
}

unsigned long allocation_count() {
    return allocations;
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
