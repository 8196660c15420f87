#pragma once
// Freed heap memory given back to the system after large pieces of work.
//
// The allocator keeps what a thread frees in that thread's arena for the
// thread's next allocations, and gives back neither the free blocks between
// blocks still in use nor, in the arenas of threads other than the first,
// the free top of the arena below a bound that it raises to twice the
// largest block freed so far (up to 64 MiB). A pooled worker that once built
// a large answer (the whole vault's client tree: some hundred bytes a
// document, most of it freed again when the answer is sent) would so hold
// that much for the rest of its life, every worker its own.
//
// Two measures:
// - trel_LimitKeptHeap, once before the workers start: every arena gives its
//   free top beyond kKeptTop back as it frees, and blocks of kKeptTop or more
//   are mapped on their own and given back when freed (the bounds no longer
//   grow with the blocks freed);
// - a thread notes the bytes of what it builds and sends
//   (trel_NoteHeapWork); at the end of a unit of work (a request)
//   trel_ReturnHeapAfterWork gives back the free pages of every arena when
//   the thread's tally since its last call reached the large-work bound,
//   and starts a new tally. Building an answer churns several times its
//   size, so an answer of kLargeWork bytes stands for a few MB left free.
//
// Thread-safety: the tally is the calling thread's own; the rest may be
// called from any thread.
#include <cstddef>
#include <cstdint>

inline constexpr size_t kKeptTop = size_t{2} << 20;
inline constexpr size_t kLargeWork = size_t{256} << 10;

// Sets the arenas' bounds (once per process; later calls do nothing).
void trel_LimitKeptHeap();

// Adds bytes to the calling thread's tally.
void trel_NoteHeapWork(size_t bytes);

// The calling thread's tally since its last trel_ReturnHeapAfterWork.
size_t trel_HeapWorkTally();

// Ends the calling thread's tally: when it reached the large-work bound,
// gives the free pages of every arena back to the system and returns true.
bool trel_ReturnHeapAfterWork();

// How many times trel_ReturnHeapAfterWork gave memory back, in the whole
// process.
uint64_t trel_HeapReturnCount();

// Tests: the large-work bound (0 restores kLargeWork).
void trel_SetLargeHeapWorkForTest(size_t bytes);
