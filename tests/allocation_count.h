// Counts the allocations a program makes through operator new, and makes them
// fail on request, as when memory runs out. Linked into a test program, it
// replaces the global operator new and delete for all of it.
//
// Failing is armed for the calling thread only, so that other threads (an
// OpenGL driver's, say) allocate as usual. While armed, the throwing forms of
// operator new throw std::bad_alloc and the nothrow forms return null.

#ifndef VANTOREL_TESTS_ALLOCATION_COUNT_H
#define VANTOREL_TESTS_ALLOCATION_COUNT_H

#include <cstddef>

// How many times operator new has been called so far.
unsigned long allocation_count();

// Lets the next `allowed` allocations of this thread through, then fails
// every one after them, until stop_failing_allocations().
void fail_allocations_after(unsigned long allowed);

// Fails every allocation of this thread of more than `bytes`, as a memory
// limit stops a buffer that keeps growing, until stop_failing_allocations().
void fail_allocations_over(std::size_t bytes);

void stop_failing_allocations();

// How many allocations of this thread were refused since failing was last
// armed.
unsigned long allocations_refused();

#endif
