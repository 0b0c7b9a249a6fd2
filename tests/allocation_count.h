// Counts the allocations a program makes through operator new. Linked into a
// test program, it replaces the global operator new and delete for all of it.

#ifndef VANTOREL_TESTS_ALLOCATION_COUNT_H
#define VANTOREL_TESTS_ALLOCATION_COUNT_H

// How many times operator new has been called so far.
unsigned long allocation_count();

#endif
