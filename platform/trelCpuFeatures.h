#pragma once
// What the processor offers beyond the instruction set the program is built
// for, asked once per process. Code with a second, wider form of a hot loop
// takes the wide form only where its answer says so (and keeps a way to run
// the plain form, so that both are tested on any machine).

// True when the processor and the system run AVX2 instructions; false off
// x86-64.
bool trel_CpuHasAvx2();
