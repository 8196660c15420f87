#pragma once
// Lock claims that clang checks at compile time (-Wthread-safety): a lock
// type is a capability, a member names the lock that guards it, a function
// names the lock it needs held or takes or leaves. Other compilers read
// nothing here: every macro expands to nothing.
//
// The analysis follows one function at a time. It knows a lock is held from
// a scoped holder made on it, from an acquire in the same function, or from
// the function's own TREL_REQUIRES; it does not see a lock that a caller
// took, nor a hold handed to another function. Where code does that, the
// function says so (TREL_NO_THREAD_SAFETY_ANALYSIS with the reason).

#if defined(__clang__)
#define TREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TREL_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define TREL_CAPABILITY(name) TREL_THREAD_ANNOTATION(capability(name))
// A holder that takes a lock for its own lifetime.
#define TREL_SCOPED_CAPABILITY TREL_THREAD_ANNOTATION(scoped_lockable)

// Data read only under a hold of the lock (any kind) and written only under
// its exclusive hold; PT_: the data a pointer points to.
#define TREL_GUARDED_BY(x) TREL_THREAD_ANNOTATION(guarded_by(x))
#define TREL_PT_GUARDED_BY(x) TREL_THREAD_ANNOTATION(pt_guarded_by(x))

// The caller holds the lock: exclusively, or at least shared.
#define TREL_REQUIRES(...) TREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TREL_REQUIRES_SHARED(...) TREL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The caller does not hold the lock (the function takes it).
#define TREL_EXCLUDES(...) TREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes or leaves the lock (for a member of a lock type with no
// argument: the lock itself; for a scoped holder: the locks it was made on).
#define TREL_ACQUIRE(...) TREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TREL_ACQUIRE_SHARED(...) TREL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define TREL_RELEASE(...) TREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TREL_RELEASE_SHARED(...) TREL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Leaves a hold of either kind.
#define TREL_RELEASE_GENERIC(...) TREL_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// Takes the lock when it answers the first argument (true or false).
#define TREL_TRY_ACQUIRE(...) TREL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TREL_TRY_ACQUIRE_SHARED(...) TREL_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))

// The function answers (a reference to) the named lock.
#define TREL_RETURN_CAPABILITY(x) TREL_THREAD_ANNOTATION(lock_returned(x))

// The analysis is not run on this function; it always carries a one-line
// reason why the analysis cannot follow it.
#define TREL_NO_THREAD_SAFETY_ANALYSIS TREL_THREAD_ANNOTATION(no_thread_safety_analysis)
