// Included by exactly one source file of each program that runs OpenAL Soft.
// Its mixer thread and the calls into the library synchronise through atomics
// inside the library, which ThreadSanitizer cannot see (the library is not
// instrumented): races it reports from inside the library are not ours.
#pragma once

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libopenal.so\n";
}
