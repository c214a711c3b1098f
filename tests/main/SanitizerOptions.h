#pragma once
// Defaults for AddressSanitizer in every test program; ASAN_OPTIONS still overrides them.
// Include from the program's main source only.
//
// intercept_tls_get_addr=0: with it on, the runtime guesses the size of each thread's dynamic TLS
// block from 16 bytes before it, taking a block that glibc got from malloc at 16 bytes into a
// page for one glibc allocated itself. The guess reads a chunk header as a range, and the leak
// check at exit then dies in its tracer ("Tracer caught signal 11"), by chance of where the heap
// put the block. The blocks still reach the leak check through the thread's DTV on the heap.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
