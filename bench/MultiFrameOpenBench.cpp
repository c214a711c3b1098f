// A multi-frame JPEG 2000 cine opened in the viewer beside GDCM decoding the same file
// (`gdcmconv --raw`, which lets OpenJPEG use its threads), in the same run:
//  - BM_CommandLine: `orlinview file` started as a child process on the offscreen platform
//    (ORLINVIEW_REPORT_FIRST_PAINT=1); first_frame_ms is the spawn to the parent reading the
//    view's first-paint mark, whole_ms the spawn to the file-loaded mark (every frame decoded and
//    the document's content made), event_loop_ms to the program's event loop; .../folder: a
//    folder holding the file alone, loaded as a series of one file (whole_ms to the event loop);
//  - BM_FileOpen: File > Open in this process (the real main window on the offscreen platform,
//    the chooser answering the path): first_frame_ms to the view's first paint of a frame,
//    whole_ms to the command's return, with the document made;
//  - BM_LoadFile: the loader alone (no window), on one thread and on every core;
//  - BM_GdcmRaw: `gdcmconv --raw file out`, wall time.
// The cines, written once into multiframe-bench/ beside this program: 200 frames of 512 x 512
// 8-bit XA (a moving pattern with noise, about 22 MB as JPEG 2000) and 300 frames of 640 x 480
// RGB ultrasound, both through `gdcmconv --j2k`. ORLINVIEW_BENCH_SMALL=1: 20 and 30 frames.
// BM_CommandLine/<cine>/<kind>: the same cines native (about 52 and 276 MB), and through
// `gdcmconv --jpeg` (lossless), `--jpeg --lossy` (baseline) and `--rle`.
// Goal: first frame within 0.4 s of the start, the whole file within 0.5 x GDCM's time.
// A lone big frame beside OpenJPEG, in the same run:
//  - BM_BigFrame/command-line and /file-open: one 8000 x 8000 12-bit frame (pydicom writes the
//    native pixels, `gdcmconv --j2k` compresses them; about 60 MB), first frame on screen and whole
//    file as above (for one frame they are one);
//  - BM_OpjDecompress/<threads>: `opj_decompress -threads N` on the file's own code stream (taken
//    out by pydicom), wall time, the picture written as raw samples;
//  - BM_ReadCat, BM_ReadDcmdump(PrintAll): `cat`, `dcmdump -q` (and `-q +L`) reading each cine
//    (JPEG 2000 and .../native), beside BM_ReadOnly (our read before any frame is decoded) and
//    BM_ReadFile (the stream reader alone, no frames made).

#include "MainWindowOpen.h"
#include "PeerFixtures.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "document/ui/ProgressWindows.h"
#include "imaging/CDicomFile.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "view/ui/COrlinDICOMView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

struct Cine
{
    const char* name;
    int frames;
    int columns;
    int rows;
    bool colour;
};

const Cine kCines[] = {
    {"xa-512", 200, 512, 512, false},
    {"us-640x480-rgb", 300, 640, 480, true},
};

int Frames(const Cine& cine)
{
    return peer::Small() ? cine.frames / 10 : cine.frames;
}

std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

QString Folder()
{
    return QString::fromStdString(ProgramFolder()) + (peer::Small() ? "/multiframe-bench-small" : "/multiframe-bench");
}

void Put16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8));
}

void Element(QByteArray& b, std::uint16_t g, std::uint16_t e, const char* vr, QByteArray value)
{
    if (value.size() % 2)
        value.append(QByteArray(vr) == "UI" ? '\0' : ' ');
    Put16(b, g);
    Put16(b, e);
    b.append(vr, 2);
    Put16(b, std::uint16_t(value.size()));
    b.append(value);
}

void US(QByteArray& b, std::uint16_t g, std::uint16_t e, std::uint16_t v)
{
    QByteArray value;
    Put16(value, v);
    Element(b, g, e, "US", value);
}

// A native cine: a pattern that moves from frame to frame, with noise (what a lossless coder cannot
// squeeze), grey or with a coloured box.
bool WriteNative(const Cine& cine, const QString& path)
{
    const int frames = Frames(cine);
    const char* sopClass = cine.colour ? "1.2.840.10008.5.1.4.1.1.3.1" : "1.2.840.10008.5.1.4.1.1.12.1";
    QByteArray body;
    {
        // OB needs the long form.
        QByteArray b;
        Put16(b, 0x0002);
        Put16(b, 0x0001);
        b.append("OB\0\0", 4);
        b.append(char(2)).append(char(0)).append(char(0)).append(char(0));
        b.append("\0\1", 2);
        body += b;
    }
    Element(body, 0x0002, 0x0002, "UI", sopClass);
    Element(body, 0x0002, 0x0003, "UI", "2.25.77001");
    Element(body, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    QByteArray head(128, '\0');
    head += "DICM";
    Put16(head, 0x0002);
    Put16(head, 0x0000);
    head.append("UL", 2);
    Put16(head, 4);
    const std::uint32_t metaLength = std::uint32_t(body.size());
    Put16(head, std::uint16_t(metaLength & 0xFFFF));
    Put16(head, std::uint16_t(metaLength >> 16));
    QByteArray ds;
    Element(ds, 0x0008, 0x0016, "UI", sopClass);
    Element(ds, 0x0008, 0x0018, "UI", "2.25.77001");
    Element(ds, 0x0008, 0x0060, "CS", cine.colour ? "US" : "XA");
    Element(ds, 0x0010, 0x0010, "PN", "Bench^Cine");
    Element(ds, 0x0020, 0x000D, "UI", "2.25.77002");
    Element(ds, 0x0020, 0x000E, "UI", "2.25.77003");
    US(ds, 0x0028, 0x0002, cine.colour ? 3 : 1);
    Element(ds, 0x0028, 0x0004, "CS", cine.colour ? "RGB" : "MONOCHROME2");
    if (cine.colour)
        US(ds, 0x0028, 0x0006, 0);
    Element(ds, 0x0028, 0x0008, "IS", QByteArray::number(frames));
    US(ds, 0x0028, 0x0010, std::uint16_t(cine.rows));
    US(ds, 0x0028, 0x0011, std::uint16_t(cine.columns));
    US(ds, 0x0028, 0x0100, 8);
    US(ds, 0x0028, 0x0101, 8);
    US(ds, 0x0028, 0x0102, 7);
    US(ds, 0x0028, 0x0103, 0);
    const int samples = cine.colour ? 3 : 1;
    const std::uint64_t frameBytes = std::uint64_t(cine.columns) * cine.rows * samples;
    const std::uint64_t total = frameBytes * std::uint64_t(frames);
    Put16(ds, 0x7FE0);
    Put16(ds, 0x0010);
    ds.append("OB\0\0", 4);
    Put16(ds, std::uint16_t(total & 0xFFFF));
    Put16(ds, std::uint16_t(total >> 16));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(head + body + ds);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> chroma(-2, 2);
    QByteArray frame(qsizetype(frameBytes), '\0');
    for (int k = 0; k < frames; ++k) {
        for (int y = 0; y < cine.rows; ++y)
            for (int x = 0; x < cine.columns; ++x) {
                const double v = 120 + 60 * std::sin(x / 17.0 + k / 10.0) * std::cos(y / 23.0 - k / 15.0)
                    + 30 * std::exp(-((x - 250 - k) * (x - 250 - k) + (y - 200) * (y - 200)) / 2000.0);
                const int grey = std::clamp(int(v) + noise(random), 0, 255);
                const std::size_t at = (std::size_t(y) * cine.columns + x) * samples;
                if (!cine.colour) {
                    frame[qsizetype(at)] = char(grey);
                    continue;
                }
                const bool box = x > 200 && x < 360 && y > 120 && y < 280;
                const int red = box ? std::clamp(grey + 60 + chroma(random), 0, 255) : grey;
                const int blue = box ? std::clamp(grey - 40 + chroma(random), 0, 255) : grey;
                frame[qsizetype(at)] = char(red);
                frame[qsizetype(at + 1)] = char(grey);
                frame[qsizetype(at + 2)] = char(blue);
            }
        if (file.write(frame) != frame.size())
            return false;
    }
    return true;
}

// How the cine's frames are stored: native, or through gdcmconv with these switches.
struct Codec
{
    const char* name;
    std::vector<std::string> gdcmconv;  // empty: the native cine itself
};

const Codec kJ2k{"j2k", {"--j2k"}};
const Codec kCodecs[] = {
    {"native", {}},
    {"jpeg-lossless", {"--jpeg"}},
    {"jpeg-baseline", {"--jpeg", "--lossy"}},
    kJ2k,
    {"rle", {"--rle"}},
};

// The cine as the codec stores it (made once).
QString CinePath(const Cine& cine, const Codec& codec = kJ2k)
{
    const QString path = Folder() + "/" + cine.name + "-" + codec.name + ".dcm";
    if (QFileInfo::exists(path + ".complete"))
        return path;
    QDir().mkpath(Folder());
    if (codec.gdcmconv.empty()) {
        if (!WriteNative(cine, path))
            return {};
    } else {
        const QString native = CinePath(cine, kCodecs[0]);
        std::vector<std::string> command{"gdcmconv"};
        command.insert(command.end(), codec.gdcmconv.begin(), codec.gdcmconv.end());
        command.push_back(QFile::encodeName(native).toStdString());
        command.push_back(QFile::encodeName(path).toStdString());
        if (native.isEmpty() || !peer::RunQuiet(command))
            return {};
    }
    QFile stamp(path + ".complete");
    return stamp.open(QIODevice::WriteOnly) ? path : QString();
}

std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("ORLINVIEW_REPORT_FIRST_PAINT=", 0) != 0
            && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

struct Launch
{
    bool ok = false;
    double firstFrameMs = 0;
    std::map<std::string, double> marksMs;
    std::string error;
};

// A folder holding the cine alone (made once).
QString CineFolder(const Cine& cine)
{
    const QString path = CinePath(cine);
    if (path.isEmpty())
        return {};
    const QString folder = Folder() + "/" + cine.name + "-folder";
    const QString copy = folder + "/" + cine.name + ".dcm";
    if (QFileInfo(copy).size() == QFileInfo(path).size())
        return folder;
    QDir().mkpath(folder);
    QFile::remove(copy);
    return QFile::copy(path, copy) ? folder : QString();
}

// `orlinview path`, read until its loaded mark (done) and its event loop's, then killed.
Launch StartViewer(const QString& path, const std::string& done = "file-loaded")
{
    Launch launch;
    const std::string config = Folder().toStdString() + "/config";
    std::filesystem::create_directories(config);
    std::vector<std::string> environment =
        Environment({"QT_QPA_PLATFORM=offscreen", "ORLINVIEW_REPORT_FIRST_PAINT=1", "XDG_CONFIG_HOME=" + config});
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = ProgramFolder() + "/orlinview";
    const std::string file = QFile::encodeName(path).toStdString();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        launch.error = "pipe failed";
        return launch;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        launch.error = "could not start " + program;
        return launch;
    }
    const long long startUs = std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count();
    std::string pending;
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    while (launch.marksMs.count(done) == 0 || launch.marksMs.count("event-loop") == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, int(left)) <= 0) {
            launch.error = "no " + done + " mark within 120 s";
            break;
        }
        char buffer[4096];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) {
            launch.error = "the viewer ended before loading";
            break;
        }
        const Clock::time_point now = Clock::now();
        pending.append(buffer, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            char name[64];
            long long us = 0;
            if (std::sscanf(pending.substr(0, end).c_str(), "orlinview-mark %63s %lld", name, &us) != 2)
                continue;
            launch.marksMs[name] = double(us - startUs) / 1000.0;
            if (std::string(name) == "first-paint" && launch.firstFrameMs == 0)
                launch.firstFrameMs = std::chrono::duration<double, std::milli>(now - start).count();
        }
    }
    launch.ok = launch.error.empty();
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(pipeFds[0]);
    return launch;
}

// folder: the cine's folder on the command line, loaded as a series of one file (its event loop
// starts once the series is in).
void BM_CommandLine(benchmark::State& state, const Cine& cine, const Codec& codec, bool folder)
{
    const QString path = folder ? CineFolder(cine) : CinePath(cine, codec);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    const std::string done = folder ? "event-loop" : "file-loaded";
    StartViewer(path, done);  // untimed: the page cache and the font cache warm
    double first = 0, whole = 0, loop = 0;
    for (auto _ : state) {
        const Launch launch = StartViewer(path, done);
        if (!launch.ok) {
            state.SkipWithError(launch.error.c_str());
            return;
        }
        first += launch.firstFrameMs;
        whole += launch.marksMs.at(done);
        loop += launch.marksMs.at("event-loop");
        state.SetIterationTime(launch.marksMs.at(done) / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["first_frame_ms"] = first / n;
    state.counters["whole_ms"] = whole / n;
    state.counters["event_loop_ms"] = loop / n;
    state.counters["frames"] = Frames(cine);
}

void BM_GdcmRaw(benchmark::State& state, const Cine& cine)
{
    const QString path = CinePath(cine);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    const std::string out = Folder().toStdString() + "/gdcm-raw-out.dcm";
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!peer::RunQuiet({"gdcmconv", "--raw", QFile::encodeName(path).toStdString(), out})) {
            state.SkipWithError("gdcmconv --raw failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::filesystem::remove(out);
}

void BM_LoadFile(benchmark::State& state, const Cine& cine, bool allCores)
{
    const QString path = CinePath(cine);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    double first = 0;
    for (auto _ : state) {
        MCImageSeries series;
        series.SetLoaderThreads(allCores ? 0 : 1);
        const Clock::time_point start = Clock::now();
        MCImageSeries::LoadObserver observer;
        observer.firstFrame = [&](const MCFrameState&) {
            first += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        series.SetLoadObserver(observer);
        if (!series.LoadFile(path) || series.GetFrameCount() != std::uint32_t(Frames(cine))) {
            state.SkipWithError("load failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        series.Clear();
        state.ResumeTiming();
    }
    state.counters["first_frame_ms"] = first / double(state.iterations());
}

// The read alone (the file's bytes and the checks before any frame is decoded), what the first
// frame waits for besides its own decode.
void BM_ReadOnly(benchmark::State& state, const Cine& cine, const Codec& codec)
{
    const QString path = CinePath(cine, codec);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    for (auto _ : state) {
        CDicomFile file;
        if (!file.OpenForFrames(path)) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(path).size());
}

// The stream reader alone on the whole file (no frames made), the bytes' way into memory.
void BM_ReadFile(benchmark::State& state, const Cine& cine, const Codec& codec)
{
    const QString path = CinePath(cine, codec);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    for (auto _ : state) {
        CDicomHeader header;
        if (!header.ReadFile(path)) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(path).size());
}

// The lone big frame and its code stream (made once); empty when pydicom or gdcmconv failed.
constexpr int kBigSide = 8000;

QString BigFramePath()
{
    const QString path = Folder() + "/big8000-j2k.dcm";
    if (QFileInfo::exists(path + ".complete"))
        return path;
    QDir().mkpath(Folder());
    const QString native = Folder() + "/big8000-native.dcm";
    const QString script = Folder() + "/make-big.py";
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // A smooth pattern with noise, 12 of 16 bits, as a CR plate stores it.
        file.write(R"(import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
side = int(sys.argv[2])
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.1'
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.Modality = 'CR'
ds.PatientName = 'Bench^Big'
ds.StudyInstanceUID = generate_uid()
ds.SeriesInstanceUID = generate_uid()
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.Rows = side
ds.Columns = side
ds.BitsAllocated = 16
ds.BitsStored = 12
ds.HighBit = 11
ds.PixelRepresentation = 0
y, x = np.mgrid[0:side, 0:side].astype(np.float32)
v = 2048 + 1500 * np.sin(x / 300) * np.cos(y / 410) + np.random.default_rng(3).integers(-40, 40, (side, side))
ds.PixelData = np.clip(v, 0, 4095).astype(np.uint16).tobytes()
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(sys.argv[1], write_like_original=False)
)");
    }
    if (!peer::RunQuiet({"/usr/bin/python3", script.toStdString(), native.toStdString(), std::to_string(kBigSide)})
        || !peer::RunQuiet({"gdcmconv", "--j2k", native.toStdString(), path.toStdString()}))
        return {};
    QFile::remove(native);
    QFile stamp(path + ".complete");
    return stamp.open(QIODevice::WriteOnly) ? path : QString();
}

QString BigCodeStream()
{
    const QString path = BigFramePath();
    if (path.isEmpty())
        return {};
    const QString stream = Folder() + "/big8000.j2k";
    if (QFileInfo::exists(stream))
        return stream;
    const std::string take = "import sys, pydicom\n"
                             "from pydicom.encaps import generate_pixel_data_frame\n"
                             "ds = pydicom.dcmread(sys.argv[1])\n"
                             "open(sys.argv[2], 'wb').write(next(generate_pixel_data_frame(ds.PixelData)))\n";
    return peer::RunQuiet({"/usr/bin/python3", "-c", take, path.toStdString(), stream.toStdString()}) ? stream
                                                                                                      : QString();
}

void BM_BigFrameCommandLine(benchmark::State& state)
{
    const QString path = BigFramePath();
    if (path.isEmpty()) {
        state.SkipWithError("big frame not written (pydicom, gdcmconv?)");
        return;
    }
    // A lone frame is painted once the file is loaded: the run ends at the paint.
    StartViewer(path, "first-paint");  // untimed: the page cache warm
    double first = 0, whole = 0;
    for (auto _ : state) {
        const Launch launch = StartViewer(path, "first-paint");
        if (!launch.ok) {
            state.SkipWithError(launch.error.c_str());
            return;
        }
        first += launch.firstFrameMs;
        whole += launch.marksMs.at("file-loaded");
        state.SetIterationTime(launch.firstFrameMs / 1000.0);
    }
    state.counters["first_frame_ms"] = first / double(state.iterations());
    state.counters["whole_ms"] = whole / double(state.iterations());
}

void BM_OpjDecompress(benchmark::State& state)
{
    const QString stream = BigCodeStream();
    if (stream.isEmpty()) {
        state.SkipWithError("code stream not taken out (pydicom?)");
        return;
    }
    const std::string out = Folder().toStdString() + "/big8000-out.raw";
    const std::string threads = std::to_string(state.range(0));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!peer::RunQuiet({"opj_decompress", "-i", stream.toStdString(), "-o", out, "-threads", threads})) {
            state.SkipWithError("opj_decompress failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::filesystem::remove(out);
}

// A reference tool reading a cine, wall time (standard output to /dev/null).
void BM_ToolRead(benchmark::State& state, const Cine& cine, const Codec& codec, const std::vector<std::string>& tool)
{
    const QString path = CinePath(cine, codec);
    if (path.isEmpty()) {
        state.SkipWithError("cine not written (gdcmconv?)");
        return;
    }
    std::vector<std::string> command = tool;
    command.push_back(QFile::encodeName(path).toStdString());
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!peer::RunQuiet(command)) {
            state.SkipWithError((tool.front() + " failed").c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * QFileInfo(path).size());
}

void FileOpen(benchmark::State& state, const QString& path, std::uint32_t frames)
{
    if (path.isEmpty()) {
        state.SkipWithError("file not written (gdcmconv?)");
        return;
    }
    bench::MainWindowOpens opens;
    COrlinDICOMApp& app = opens.App();
    if (!opens.Start(Folder() + "/empty", path)) {
        state.SkipWithError("the application did not start");
        return;
    }
    double first = 0;
    for (auto _ : state) {
        bench::FirstPaint paint;
        qApp->installEventFilter(&paint);
        const Clock::time_point start = Clock::now();
        app.OnFileOpen();
        const Clock::time_point end = Clock::now();
        // A lone frame is painted after the command returned.
        for (const Clock::time_point limit = end + std::chrono::seconds(10); !paint.seen && Clock::now() < limit;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        qApp->removeEventFilter(&paint);
        const std::vector<COrlinDICOMDoc*> documents = app.Documents();
        if (documents.size() != 1 || documents.front()->GetSeries().GetFrameCount() != frames) {
            state.SkipWithError("open failed");
            break;
        }
        first += paint.seen ? std::chrono::duration<double, std::milli>(paint.at - start).count() : 0;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        opens.CloseUntimed(state, documents.front());
    }
    state.counters["first_frame_ms"] = first / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_FileOpen(benchmark::State& state, const Cine& cine)
{
    FileOpen(state, CinePath(cine), std::uint32_t(Frames(cine)));
}

void BM_BigFrameFileOpen(benchmark::State& state)
{
    FileOpen(state, BigFramePath(), 1);
}
} // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessNamed();
    QApplication application(argc, argv);
    InstallProgressWindows();
    for (const Cine& cine : kCines) {
        const std::string name = cine.name;
        benchmark::RegisterBenchmark(("BM_CommandLine/" + name).c_str(), BM_CommandLine, cine, kJ2k, false)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("BM_CommandLine/" + name + "/folder").c_str(), BM_CommandLine, cine, kJ2k, true)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        // Every multi-frame kind from the command line (JPEG 2000 above).
        for (const Codec& codec : kCodecs)
            if (std::string(codec.name) != kJ2k.name)
                benchmark::RegisterBenchmark(("BM_CommandLine/" + name + "/" + codec.name).c_str(), BM_CommandLine,
                                             cine, codec, false)
                    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("BM_GdcmRaw/" + name).c_str(), BM_GdcmRaw, cine)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("BM_FileOpen/" + name).c_str(), BM_FileOpen, cine)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        // The read beside `cat` and `dcmdump` on the same file, JPEG 2000 and native.
        for (const Codec& codec : {kJ2k, kCodecs[0]}) {
            const std::string suffix = name + (std::string(codec.name) == kJ2k.name ? "" : "/native");
            benchmark::RegisterBenchmark(("BM_ReadOnly/" + suffix).c_str(), BM_ReadOnly, cine, codec)
                ->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark(("BM_ReadFile/" + suffix).c_str(), BM_ReadFile, cine, codec)
                ->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark(("BM_ReadCat/" + suffix).c_str(), BM_ToolRead, cine, codec,
                                         std::vector<std::string>{"cat"})
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark(("BM_ReadDcmdump/" + suffix).c_str(), BM_ToolRead, cine, codec,
                                         std::vector<std::string>{"dcmdump", "-q"})
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
            // +L prints every value whole: the pixel data as text, many times the read.
            benchmark::RegisterBenchmark(("BM_ReadDcmdumpPrintAll/" + suffix).c_str(), BM_ToolRead, cine, codec,
                                         std::vector<std::string>{"dcmdump", "-q", "+L"})
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
        }
        benchmark::RegisterBenchmark(("BM_LoadFile/" + name + "/all-cores").c_str(), BM_LoadFile, cine, true)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("BM_LoadFile/" + name + "/one-thread").c_str(), BM_LoadFile, cine, false)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::RegisterBenchmark("BM_BigFrame/command-line", BM_BigFrameCommandLine)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_BigFrame/file-open", BM_BigFrameFileOpen)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_OpjDecompress", BM_OpjDecompress)
        ->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
