// Folder import and DICOMDIR reading on a folder of many files, beside DCMTK's dcmmkdir and
// dcmdump on the same data (printed once as wall-clock times).

#include "dicom/CDicomDir.h"
#include "dicom/CDicomHeader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

namespace
{
// 5000 copies of one file, 100 to a folder, make folders F000 to F049.
constexpr int kFiles = 5000;
const char* kSource = ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/77654033/CR1/6154";

// DATA/Fnnn/IMnnnnnn: 100 files per folder, names dcmmkdir accepts.
struct Disc
{
    QTemporaryDir temp;
    // Becomes true only when every copy is written and the DICOMDIR write succeeds; each early
    // return leaves it false.
    bool ok = false;
    Disc()
    {
        QFile source(kSource);
        if (!temp.isValid() || !source.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = source.readAll();
        for (int i = 0; i < kFiles; ++i)
        {
            // Zero-padded numbers: file 4321 becomes DATA/F043/IM004321.
            const QString folder = temp.path() + QString("/DATA/F%1").arg(i / 100, 3, 10, QChar('0'));
            QDir().mkpath(folder);
            QFile out(folder + QString("/IM%1").arg(i, 6, 10, QChar('0')));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return;
        }
        // Writes the DICOMDIR that LoadDicomdir reads back.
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

// Returns wall-clock seconds, including process start-up, or -1 when the tool runs past 600000 ms
// (ten minutes) or exits with a non-zero code.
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
    // Items are counted as files, 5000 per iteration.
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

// A DICOMDIR whose one record holds 80,000 empty elements (8 bytes each, 640 KB), in tag order or
// in reverse order: loading it must not search the record once per element.
void PutLE16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void PutLE32(QByteArray& b, uint32_t v)
{
    PutLE16(b, uint16_t(v & 0xFFFF));
    PutLE16(b, uint16_t(v >> 16));
}

// The length is always 16-bit and the value is not padded, so callers pass even-length values such
// as "PATIENT " or the UIDs that end in an explicit NUL.
void PutShortElement(QByteArray& b, uint16_t group, uint16_t element, const char* vr, const QByteArray& value)
{
    PutLE16(b, group);
    PutLE16(b, element);
    b.append(vr, 2);
    PutLE16(b, uint16_t(value.size()));
    b.append(value);
}

struct WideRecordDicomdir
{
    static constexpr int kElements = 80000;
    QTemporaryDir temp;
    bool ok = false;
    explicit WideRecordDicomdir(bool reversed)
    {
        QByteArray record;
        PutShortElement(record, 0x0004, 0x1430, "CS", "PATIENT ");
        std::vector<uint32_t> tags;
        for (int i = 0; i < kElements; ++i)
            tags.push_back((uint32_t(0x0011 + 2 * (i / 0x8000)) << 16) | uint32_t(0x1000 + i % 0x8000));
        if (reversed)
            std::reverse(tags.begin(), tags.end());
        for (uint32_t tag : tags)
            PutShortElement(record, uint16_t(tag >> 16), uint16_t(tag & 0xFFFF), "LO", QByteArray());
        QByteArray file(128, '\0');
        file.append("DICM");
        QByteArray meta;
        PutShortElement(meta, 0x0002, 0x0002, "UI", QByteArray("1.2.840.10008.1.3.10"));
        PutShortElement(meta, 0x0002, 0x0003, "UI", QByteArray("2.25.1\0", 8));
        PutShortElement(meta, 0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1\0", 20));
        // A zero placeholder for the meta length; lengthAt points at its four value bytes, which
        // are filled in little-endian order once the meta size is known.
        PutShortElement(file, 0x0002, 0x0000, "UL", QByteArray("\0\0\0\0", 4));
        const qsizetype lengthAt = file.size() - 4;
        file.append(meta);
        const uint32_t metaLength = uint32_t(meta.size());
        for (int k = 0; k < 4; ++k)
            file[lengthAt + k] = char((metaLength >> (8 * k)) & 0xFF);
        PutShortElement(file, 0x0004, 0x1130, "CS", QByteArray());
        PutShortElement(file, 0x0004, 0x1200, "UL", QByteArray("\0\0\0\0", 4));
        PutShortElement(file, 0x0004, 0x1202, "UL", QByteArray("\0\0\0\0", 4));
        PutShortElement(file, 0x0004, 0x1212, "US", QByteArray("\0\0", 2));
        // The record sequence has the SQ VR, two reserved bytes and an undefined length of
        // 0xFFFFFFFF, so it ends with the delimiter written below.
        PutLE16(file, 0x0004);
        PutLE16(file, 0x1220);
        file.append("SQ\0\0", 4);
        PutLE32(file, 0xFFFFFFFFu);
        // An item tag with an explicit length holding the whole record.
        PutLE16(file, 0xFFFE);
        PutLE16(file, 0xE000);
        PutLE32(file, uint32_t(record.size()));
        file.append(record);
        // A sequence delimitation item with zero length closes the undefined-length sequence.
        PutLE16(file, 0xFFFE);
        PutLE16(file, 0xE0DD);
        PutLE32(file, 0);
        QFile out(temp.filePath("DICOMDIR"));
        ok = temp.isValid() && out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
    }
};

void LoadWideRecord(benchmark::State& state)
{
    // Both statics are built on the first call, whichever argument it has.
    static WideRecordDicomdir inOrder(false);
    static WideRecordDicomdir reversed(true);
    WideRecordDicomdir& disc = state.range(0) == 0 ? inOrder : reversed;
    if (!disc.ok)
    {
        state.SkipWithError("could not write the DICOMDIR");
        return;
    }
    for (auto _ : state)
    {
        CDicomDir dir;
        dir.Load(disc.temp.path() + "/", "DICOMDIR");
        // Expects 80001 tags: the 80000 empty elements plus the record-type element.
        if (dir.GetPatientCount() != 1 || dir.GetRecord(0) == nullptr
            || dir.GetRecord(0)->GetTagCount() != size_t(WideRecordDicomdir::kElements) + 1)
            state.SkipWithError("the record was not read whole");
    }
    state.SetLabel(state.range(0) == 0 ? "elements in tag order" : "elements in reverse order");
}
BENCHMARK(LoadWideRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WriteDicomdir(benchmark::State& state)
{
    Disc& disc = TheDisc();
    CDicomDir dir;
    // The import happens once, outside the timed loop, so each iteration times only the write.
    dir.ImportFolder(disc.temp.path(), true, QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(dir.Write());
}
BENCHMARK(WriteDicomdir)->Unit(benchmark::kMillisecond);
}  // namespace

// A custom main, so that the reference tools run and print their times once, after the test folder
// is built and before any benchmark. dcmmkdir runs inside the folder on "." and writes REFDIR,
// which dcmdump then reads; a time of -1 means that tool failed.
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
