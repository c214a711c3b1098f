// Folder import and DICOMDIR reading on a folder of many files, beside DCMTK's dcmmkdir and
// dcmdump on the same data (printed once as wall-clock times).

#include "dicom/CDicomDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kFiles = 5000;
const char* kSource = ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/77654033/CR1/6154";

// DATA/Fnnn/IMnnnnnn: 100 files per folder, names dcmmkdir accepts.
struct Disc
{
    QTemporaryDir temp;
    bool ok = false;
    Disc()
    {
        QFile source(kSource);
        if (!temp.isValid() || !source.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = source.readAll();
        for (int i = 0; i < kFiles; ++i)
        {
            const QString folder = temp.path() + QString("/DATA/F%1").arg(i / 100, 3, 10, QChar('0'));
            QDir().mkpath(folder);
            QFile out(folder + QString("/IM%1").arg(i, 6, 10, QChar('0')));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return;
        }
        CDicomDir dir;
        dir.ImportFolder(temp.path(), true, QString());
        ok = dir.Write();
    }
};

Disc& TheDisc()
{
    static Disc disc;
    return disc;
}

double TimeTool(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return double(timer.elapsed()) / 1000.0;
}

void ImportFolder(benchmark::State& state)
{
    Disc& disc = TheDisc();
    if (!disc.ok)
    {
        state.SkipWithError("could not build the folder");
        return;
    }
    for (auto _ : state)
    {
        CDicomDir dir;
        dir.ImportFolder(disc.temp.path(), true, QString());
        benchmark::DoNotOptimize(dir.GetPatientCount());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(ImportFolder)->Unit(benchmark::kMillisecond);

void LoadDicomdir(benchmark::State& state)
{
    Disc& disc = TheDisc();
    if (!disc.ok)
    {
        state.SkipWithError("could not build the folder");
        return;
    }
    for (auto _ : state)
    {
        CDicomDir dir;
        dir.Load(disc.temp.path(), "DICOMDIR");
        benchmark::DoNotOptimize(dir.GetPatientCount());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(LoadDicomdir)->Unit(benchmark::kMillisecond);

void WriteDicomdir(benchmark::State& state)
{
    Disc& disc = TheDisc();
    CDicomDir dir;
    dir.ImportFolder(disc.temp.path(), true, QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(dir.Write());
}
BENCHMARK(WriteDicomdir)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Disc& disc = TheDisc();
    if (disc.ok)
    {
        const double mkdir = TimeTool("dcmmkdir", {"-q", "+r", "+I", "+id", ".", "+D", disc.temp.path() + "/REFDIR"},
                                      disc.temp.path());
        const double dump = TimeTool("dcmdump", {"-q", disc.temp.path() + "/REFDIR"}, disc.temp.path());
        std::printf("reference, %d files: dcmmkdir %.3f s, dcmdump of its DICOMDIR %.3f s\n", kFiles, mkdir, dump);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
