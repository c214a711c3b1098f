#pragma once

// Google Benchmark's own main, for the programs that set up something of theirs first (an
// application object, a note on the build).

#include <benchmark/benchmark.h>

namespace bench
{
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace bench
