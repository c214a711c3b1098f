// What the element list costs when it shows a large number array: the whole value text against the
// capped cell text, and the fill of a list of a data set holding such an element.
#include "dicom/CTagArray.h"
#include "elements/MCElementListModel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<CDicomTag> FloatArray(size_t bytes)
{
    QByteArray value(qsizetype(bytes), '\0');
    auto tag = std::make_unique<CDicomTag>(0x0042, 0x1000);
    tag->SetVR(QStringLiteral("FL"));
    tag->SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

void BM_ValueTextWhole(benchmark::State& state)
{
    const auto tag = FloatArray(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tag->GetValueText(QString()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ValueTextWhole)->Arg(1 << 16)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_ValueTextCapped(benchmark::State& state)
{
    const auto tag = FloatArray(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tag->GetValueTextCapped(QString()));
}
BENCHMARK(BM_ValueTextCapped)->Arg(1 << 16)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

// One fill and one paint's worth of cell texts of a data set with a 64 MiB array among 100 elements.
void BM_ElementListFill(benchmark::State& state)
{
    CTagArray set;
    for (uint16_t e = 1; e < 100; ++e)
    {
        auto tag = std::make_unique<CDicomTag>(0x0011, e);
        tag->SetVR(QStringLiteral("LO"));
        tag->SetValue(8, "ABCDEFGH");
        set.AppendTag(std::move(tag));
    }
    set.AppendTag(FloatArray(64 << 20));
    for (auto _ : state)
    {
        MCElementListModel model(MCElementListModel::Place::TopLevel);
        model.SetElements(&set.GetTags(), QString());
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < MCElementListModel::ColumnCount; ++c)
                benchmark::DoNotOptimize(model.CellText(r, c));
    }
}
BENCHMARK(BM_ElementListFill)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
