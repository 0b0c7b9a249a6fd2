#include "allocation_count.h"

#include <cstdlib>
#include <new>

// Every form of operator new and delete that a library may pair is replaced
// together, so that memory from any of them goes back the way it came.
// Kept in a file of its own: seen together with code that uses new and
// delete, the compiler takes malloc and free here for a mismatched pair.
namespace {

unsigned long allocations = 0;

// The failing switch of one thread; plain values, so that reading them never
// allocates.
struct FailingSwitch {
    bool armed = false;
    unsigned long allowed = 0; // allocations still let through
    std::size_t largest = 0;   // larger ones fail; 0: no limit on size
    unsigned long refused = 0;
};
thread_local FailingSwitch failing;

bool refuse(std::size_t size) {
    if (!failing.armed)
        return false;
    if (failing.largest != 0 ? size <= failing.largest : failing.allowed > 0) {
        if (failing.largest == 0)
            --failing.allowed;
        return false;
    }
    ++failing.refused;
    return true;
}

void* allocate(std::size_t size) noexcept {
    ++allocations;
    if (refuse(size))
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

unsigned long allocation_count() {
    return allocations;
}

void fail_allocations_after(unsigned long allowed) {
    failing = FailingSwitch{true, allowed, 0, 0};
}

void fail_allocations_over(std::size_t bytes) {
    failing = FailingSwitch{true, 0, bytes == 0 ? 1 : bytes, 0};
}

void stop_failing_allocations() {
    failing.armed = false;
}

unsigned long allocations_refused() {
    return failing.refused;
}

void* operator new(std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
