// Reading beside DCMTK and GDCM, on the same files:
//  - browsing a folder: header reads that stop at the pixel data, over 500 generated CT files and
//    over 500 copies of pydicom's test files (one broken file of those is timed on its own);
//  - opening one large multi-frame file (200 frames of 512 x 512 x 16 bits) whole.
// A plain read of the same bytes is the floor under every reader.
#include "PeerFixtures.h"

#include "dicom/CDicomHeader.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <gdcmReader.h>
#include <gdcmTrace.h>

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <set>

namespace
{
// Dcmtk and DcmtkAll, like Bytes and BytesFresh, share one case in ReadOneHeader. They differ only
// in BM_ReadWholeFile.
enum class Reader { Ours, Dcmtk, DcmtkAll, Gdcm, Bytes, BytesFresh };
enum class FolderKind { Ct, Pydicom };

// Once per process, like SetUpPeers in the decode benchmark, but without registering codecs, since
// nothing here decompresses.
void QuietPeers()
{
    static const bool done = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetError(false);
        return true;
    }();
    (void)done;
}

// A truncated, misencoded file that GDCM spends seconds on (it tries one encoding after another);
// copied 500 times into the folder it would hide every other difference, so it is measured alone.
constexpr const char* kBrokenFile = "SC_rgb_jpeg.dcm";

// A folder of at most SeriesSize files, either generated CT slices or copies of pydicom's test
// files. GetFolder builds each kind once, and the QTemporaryDir member deletes the copies when the
// Folder is destroyed.
struct Folder
{
    QTemporaryDir dir;
    QStringList files;
    std::vector<std::string> paths;
    uint64_t bytes = 0;

    explicit Folder(FolderKind kind)
    {
        const int count = peer::SeriesSize();
        if (kind == FolderKind::Ct) {
            for (int i = 0; i < count; ++i) {
                const QString path = dir.filePath(QStringLiteral("CT%1.dcm").arg(i, 4, 10, QLatin1Char('0')));
                // {} is the default geometry: one 512 x 512 frame.
                if (!peer::WriteCt(path, i, {}))
                    break;
                files << path;
            }
        } else {
            QStringList sources;
            // Only *.dcm files directly inside test_files, since no subdirectory flag is given.
            QDirIterator it(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files"), {QStringLiteral("*.dcm")}, QDir::Files);
            while (it.hasNext()) {
                const QString source = it.next();
                // Matched by file name suffix, so the broken file never enters the folder and is
                // timed only by BM_HeaderBrokenFile.
                if (!source.endsWith(QLatin1String(kBrokenFile)))
                    sources << source;
            }
            // Sorting fixes which source each copy comes from, run after run.
            sources.sort();
            // Copies cycle through the sources. With 120 sources, IM0120.dcm is again a copy of
            // the first. The isEmpty test keeps the modulo from dividing by zero when no source
            // was found.
            for (int i = 0; !sources.isEmpty() && i < count; ++i) {
                const QString path = dir.filePath(QStringLiteral("IM%1.dcm").arg(i, 4, 10, QLatin1Char('0')));
                // The loop stops at the first failed copy, leaving files with the copies made so
                // far.
                if (!QFile::copy(sources[i % sources.size()], path))
                    break;
                files << path;
            }
        }
        for (const QString& f : files)
            bytes += uint64_t(QFileInfo(f).size());
        paths = peer::ToStd(files);
    }
};

// Both statics are declared on every call, so the first call builds both folders, whichever kind
// it asks for.
Folder& GetFolder(FolderKind kind)
{
    static Folder ct(FolderKind::Ct);
    static Folder pydicom(FolderKind::Pydicom);
    return kind == FolderKind::Ct ? ct : pydicom;
}

// The Bytes floor for headers reads only the first 16 KiB of each file.
constexpr uint64_t kHeaderBytes = 16 * 1024;

bool ReadOneHeader(Reader reader, const QString& file, const std::string& path, std::vector<char>& buffer)
{
    switch (reader) {
    case Reader::Ours: {
        CDicomHeader header;
        return header.ReadHeader(file);
    }
    case Reader::Dcmtk:
    case Reader::DcmtkAll: {
        DcmFileFormat format;
        // Reading stops at Pixel Data. The transfer syntax and the file or dataset form are
        // detected from the file itself, and values longer than DCM_MaxReadLength are not loaded
        // into memory.
        return format
            .loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect, DCM_PixelData)
            .good();
    }
    case Reader::Gdcm: {
        // Pixel Data named as the end alone is read with its value; skipped, GDCM stops where
        // ours and DCMTK's loadFileUntilTag stop.
        static const std::set<gdcm::Tag> kSkip{gdcm::Tag(0x7FE0, 0x0010)};
        gdcm::Reader r;
        r.SetFileName(path.c_str());
        return r.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010), kSkip);
    }
    case Reader::Bytes:
    case Reader::BytesFresh:
        // Success only needs one byte read, so a file shorter than 16 KiB still counts.
        return peer::ReadBytes(path, buffer, kHeaderBytes) > 0;
    }
    return false;
}

// Times one reader over the whole folder per iteration. The readable counter is successes per
// iteration, so 500 means every file was read in each pass.
void BM_HeaderFolder(benchmark::State& state, FolderKind kind, Reader reader)
{
    QuietPeers();
    Folder& folder = GetFolder(kind);
    if (folder.files.isEmpty()) {
        state.SkipWithError("no input files");
        return;
    }
    std::vector<char> buffer;
    int64_t readable = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < folder.files.size(); ++i)
            readable += ReadOneHeader(reader, folder.files[i], folder.paths[size_t(i)], buffer) ? 1 : 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.files.size());
    state.counters["files"] = double(folder.files.size());
    state.counters["readable"] = double(readable) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}

// Ours and GDCM's ReadUpToTag over the same folder, alternating within each iteration so both
// see the same machine load; the counters give each one's time per folder and their ratio.
void BM_HeaderRatioToGdcm(benchmark::State& state, FolderKind kind)
{
    QuietPeers();
    Folder& folder = GetFolder(kind);
    if (folder.files.isEmpty()) {
        state.SkipWithError("no input files");
        return;
    }
    std::vector<char> buffer;
    double ours = 0.0;
    double gdcm = 0.0;
    // Times one pass over the folder in milliseconds. DoNotOptimize keeps each read's result from
    // being discarded.
    auto timeFolder = [&](Reader reader) {
        const auto start = std::chrono::steady_clock::now();
        for (qsizetype i = 0; i < folder.files.size(); ++i)
            benchmark::DoNotOptimize(ReadOneHeader(reader, folder.files[i], folder.paths[size_t(i)], buffer));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        // Ours always runs first within each iteration, right before GDCM.
        ours += timeFolder(Reader::Ours);
        gdcm += timeFolder(Reader::Gdcm);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["ours_ms"] = ours / n;
    state.counters["gdcm_ms"] = gdcm / n;
    state.counters["ours_to_gdcm"] = gdcm > 0.0 ? ours / gdcm : 0.0;
}

void BM_HeaderBrokenFile(benchmark::State& state, Reader reader)
{
    QuietPeers();
    // The original file is read, not a copy.
    const QString file = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/") + QLatin1String(kBrokenFile);
    if (!QFile::exists(file)) {
        state.SkipWithError("file not found");
        return;
    }
    const std::string path = QFile::encodeName(file).toStdString();
    std::vector<char> buffer;
    int64_t readable = 0;
    for (auto _ : state)
        readable += ReadOneHeader(reader, file, path, buffer) ? 1 : 0;
    state.counters["readable"] = double(readable) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}

// One multi-frame file of MultiFrameCount frames, written once. If the write fails, file stays
// empty and BM_ReadWholeFile skips.
struct MultiFrame
{
    QTemporaryDir dir;
    QString file;
    std::string path;
    uint64_t bytes = 0;
    MultiFrame()
    {
        const QString candidate = dir.filePath(QStringLiteral("multiframe.dcm"));
        if (peer::WriteCt(candidate, 0, {512, 512, peer::MultiFrameCount()})) {
            file = candidate;
            path = QFile::encodeName(file).toStdString();
            // Taken from the disk after writing, so it includes the header as well as the pixels.
            bytes = uint64_t(QFileInfo(file).size());
        }
    }
};

MultiFrame& GetMultiFrame()
{
    static MultiFrame multi;
    return multi;
}

// Reads the multi-frame file whole with one reader per benchmark. Every iteration must succeed,
// and throughput is counted in file bytes.
void BM_ReadWholeFile(benchmark::State& state, Reader reader)
{
    QuietPeers();
    MultiFrame& multi = GetMultiFrame();
    if (multi.file.isEmpty()) {
        state.SkipWithError("could not write the multi-frame file");
        return;
    }
    std::vector<char> buffer;
    int64_t ok = 0;
    for (auto _ : state) {
        bool good = false;
        switch (reader) {
        case Reader::Ours: {
            CDicomHeader header;
            good = header.ReadFile(multi.file);
            break;
        }
        case Reader::Dcmtk: {
            // DCMTK's default: values above 4 KiB stay in the file until first used.
            DcmFileFormat format;
            good = format.loadFile(multi.path.c_str()).good();
            break;
        }
        case Reader::DcmtkAll: {
            DcmFileFormat format;
            // loadAllDataIntoMemory then pulls the values left in the file, so this variant times
            // the full read.
            good = format.loadFile(multi.path.c_str()).good() && format.loadAllDataIntoMemory().good();
            break;
        }
        case Reader::Gdcm: {
            gdcm::Reader r;
            r.SetFileName(multi.path.c_str());
            good = r.Read();
            break;
        }
        case Reader::Bytes:
            // The buffer is reused across iterations, so only the first allocates. Success needs
            // the whole file to be read.
            good = peer::ReadBytes(multi.path, buffer) == multi.bytes;
            benchmark::DoNotOptimize(buffer.data());
            break;
        case Reader::BytesFresh: {
            // Into memory never touched before, as every reader's value buffer is: the page
            // faults of a fresh 100 MiB block are part of any load.
            std::unique_ptr<char[]> fresh(new char[multi.bytes]);
            std::FILE* f = std::fopen(multi.path.c_str(), "rb");
            // Success needs the file to open and every byte to be read.
            good = f && std::fread(fresh.get(), 1, multi.bytes, f) == multi.bytes;
            if (f)
                std::fclose(f);
            benchmark::DoNotOptimize(fresh.get());
            break;
        }
        }
        ok += good ? 1 : 0;
    }
    if (ok != int64_t(state.iterations()))
        state.SkipWithError("a read failed");
    // File bytes times iterations, so every reader is rated against the same total.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(multi.bytes));
    state.counters["MiB"] = double(multi.bytes) / (1024.0 * 1024.0);
}
} // namespace

// Single-threaded reads, so the default CPU-time measurement is kept.
BENCHMARK_CAPTURE(BM_HeaderFolder, ct_ours, FolderKind::Ct, Reader::Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, ct_dcmtk, FolderKind::Ct, Reader::Dcmtk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, ct_gdcm, FolderKind::Ct, Reader::Gdcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, ct_bytes16k, FolderKind::Ct, Reader::Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, pydicom_ours, FolderKind::Pydicom, Reader::Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, pydicom_dcmtk, FolderKind::Pydicom, Reader::Dcmtk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, pydicom_gdcm, FolderKind::Pydicom, Reader::Gdcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderFolder, pydicom_bytes16k, FolderKind::Pydicom, Reader::Bytes)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_HeaderRatioToGdcm, ct, FolderKind::Ct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeaderRatioToGdcm, pydicom, FolderKind::Pydicom)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_HeaderBrokenFile, ours, Reader::Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HeaderBrokenFile, dcmtk, Reader::Dcmtk)->Unit(benchmark::kMicrosecond);
// A single timed iteration, because GDCM takes seconds on this file.
BENCHMARK_CAPTURE(BM_HeaderBrokenFile, gdcm, Reader::Gdcm)->Unit(benchmark::kMicrosecond)->Iterations(1);

BENCHMARK_CAPTURE(BM_ReadWholeFile, ours, Reader::Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, dcmtk_lazy, Reader::Dcmtk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, dcmtk_all_in_memory, Reader::DcmtkAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, gdcm, Reader::Gdcm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, bytes_fread_reused_buffer, Reader::Bytes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadWholeFile, bytes_fread_fresh_buffer, Reader::BytesFresh)->Unit(benchmark::kMillisecond);

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
