#pragma once
// The "locale case-insensitive" order of names shown to users (children in
// the memory tree, reports): a root-locale collator at secondary strength,
// so letter case and full-width forms do not count, with hyphens and
// apostrophes ignored as in a word sort. Texts that collate equal are
// ordered ordinally over their folded text, so the order is total and two
// different names never compare 0 unless they fold to the same text.
//
// This orders only: whether two names are the same item is decided by
// trel_EqualsNoCase, never here. Thread-safety: safe from any thread (one
// collator per thread, made on first use).
#include "platform/trelString.h"

// <0, 0, >0.
int trel_CollateNoCase(trelStringView a, trelStringView b);
