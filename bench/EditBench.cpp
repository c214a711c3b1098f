// Cost of one character-set change on a data set with a large sequence (a DICOMDIR-sized edit).
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{
// The length comes from strlen, so the value carries no terminator or padding.
std::unique_ptr<CDicomTag> Text(uint16_t group, uint16_t element, const char* value)
{
    return std::make_unique<CDicomTag>(group, element, uint32_t(std::strlen(value)), value);
}

void BM_ReencodeSequence(benchmark::State& state)
{
    const int items = int(state.range(0));
    for (auto _ : state) {
        // Setup is left out of the timing: items items of three children each, a sequence, and the
        // starting character set.
        state.PauseTiming();
        CDicomHeader header;
        auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
        for (int i = 0; i < items; ++i) {
            auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
            item->AddChild(std::make_unique<CDicomTag>(0x0010, 0x0000));
            item->AddChild(Text(0x0010, 0x0010, "M\xC3\xBCller^Hans"));
            item->AddChild(Text(0x0010, 0x0020, "ID12345"));
            sequence->AddChild(std::move(item));
        }
        auto utf8 = Text(0x0008, 0x0005, "ISO_IR 192");
        // The ISO_IR 192 character-set element is set before the sequence is added.
        header.SetTag(utf8.get());
        header.SetTag(sequence.get());
        auto latin1 = Text(0x0008, 0x0005, "ISO_IR 100");
        state.ResumeTiming();
        // Only this replacement of the character-set element is timed.
        header.SetTag(latin1.get());
    }
    // Lets Complexity() fit the timings against the item count.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReencodeSequence)->RangeMultiplier(4)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
