// What a preview of a multi-frame file costs: CDicomFile::OpenPreview (the open dialog's preview,
// the DICOMDIR browser's and the study preview's) of a 200-frame 512 x 512 8-bit XA-like cine,
// native and through dcmcjpeg +e1 (JPEG lossless), dcmcjpeg +eb (baseline JPEG) and gdcmconv --j2k,
// beside the same open of a one-frame file holding the cine's first frame the same way: the cost of
// decoding the one frame a preview shows.
//
// Then Preview Series... of a DICOMDIR series holding the cine alone, as the browser's button runs
// it: from the click (the dialog made) to its first frame made and drawn, with the longest time the
// window's thread was held on the way (the frames are read and decoded off it); beside it the open
// with every frame decoded that the dialog used to run on the window's thread first.
//
//   bench_PreviewBench                       Google Benchmark over inputs made in a temporary folder
//   bench_PreviewBench --make <folder>       writes the inputs only
//   bench_PreviewBench --open <file> [n]     n previews of one file, for /usr/bin/time
//
// ORLINVIEW_BENCH_SMALL=1 makes a 20-frame cine.

#include "PeerFixtures.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/AbandonedWork.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "shell/ui/MCDlgStudyPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Smooth background, a few moving dark vessels and some noise: an XA run as far as the coders see it.
const char* const kCineScript = R"PY(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
path, frames = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(7)
y, x = np.mgrid[0:512, 0:512].astype(np.float32)
base = 90 + 60 * np.exp(-((x - 256) ** 2 + (y - 280) ** 2) / (2 * 140 ** 2))
data = np.empty((frames, 512, 512), np.uint8)
for f in range(frames):
    t = f / 200 * 2 * np.pi
    img = base.copy()
    for k in range(6):
        cx = 120 + 55 * k + 12 * np.sin(t + k)
        d = np.abs(x - (cx + 40 * np.sin(y / 70.0 + k + 0.3 * np.sin(t))))
        img -= 70 * np.exp(-d ** 2 / (2 * (3 + k % 3) ** 2))
    img += rng.normal(0, 3, img.shape)
    data[f] = np.clip(img, 0, 255).astype(np.uint8)
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.12.1'
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.Modality = 'XA'
ds.PatientName = 'CINE^XA'
ds.PatientID = '1'
ds.StudyInstanceUID = generate_uid()
ds.SeriesInstanceUID = generate_uid()
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.Rows = 512
ds.Columns = 512
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.NumberOfFrames = frames
ds.FrameIncrementPointer = (0x0018, 0x1063)
ds.FrameTime = 33.3
ds.PixelData = data.tobytes()
ds.is_little_endian = True
ds.is_implicit_VR = False
ds.save_as(path, write_like_original=False)
)PY";

struct Coding
{
    const char* name;
    std::vector<std::string> command;  // input and output paths appended
};

const Coding kCodings[] = {
    {"native", {}},
    {"jpeg-lossless", {"dcmcjpeg", "+e1"}},
    {"jpeg-baseline", {"dcmcjpeg", "+eb"}},
    {"jpeg2000", {"gdcmconv", "--j2k"}},
};

QString InputPath(const QString& folder, int frames, const char* coding)
{
    return folder + QStringLiteral("/xa-%1-%2.dcm").arg(frames).arg(QString::fromLatin1(coding));
}

bool MakeInputs(const QString& folder, int frames)
{
    for (int count : {frames, 1}) {
        const QString native = InputPath(folder, count, "native");
        if (!peer::RunQuiet({"/usr/bin/python3", "-c", kCineScript, native.toStdString(), std::to_string(count)}))
            return false;
        for (const Coding& c : kCodings) {
            if (c.command.empty())
                continue;
            std::vector<std::string> command = c.command;
            command.push_back(native.toStdString());
            command.push_back(InputPath(folder, count, c.name).toStdString());
            if (!peer::RunQuiet(command))
                return false;
        }
    }
    return true;
}

QString g_folder;
int g_frames = 200;

void BM_Preview(benchmark::State& state, const char* coding, bool oneFrame)
{
    const QString path = InputPath(g_folder, oneFrame ? 1 : g_frames, coding);
    for (auto _ : state) {
        CDicomFile file;
        if (!file.OpenPreview(path) || file.GetFrame(0) == nullptr) {
            state.SkipWithError("no preview");
            return;
        }
        benchmark::DoNotOptimize(file.GetFrame(0)->GetWidth());
    }
}

// A DICOMDIR series of the one file, as the browser hands it to Preview Series...
std::unique_ptr<CDicomDir> SeriesOf(const QString& path)
{
    auto model = std::make_unique<CDicomDir>();
    model->SetRootFolder(QFileInfo(path).path() + QLatin1Char('/'));
    CDicomDirPatient* patient = model->AddPatient(std::make_unique<CDicomDirPatient>(model.get(), nullptr));
    patient->SetPatientName("CINE^XA");
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    study->GetSeries(0)->AddImage(QFileInfo(path).fileName(), 1, nullptr);
    return model;
}

void BM_PreviewSeriesFirstFrame(benchmark::State& state, const char* coding)
{
    const auto model = SeriesOf(InputPath(g_folder, g_frames, coding));
    const CDicomDirSeries* series = model->GetPatient(0)->GetStudy(0)->GetSeries(0);
    double longestMs = 0;
    for (auto _ : state) {
        QElapsedTimer click;
        click.start();
        MCDlgStudyPreview dialog(series);
        double held = double(click.nsecsElapsed()) / 1e6;
        dialog.show();
        // The first frame is made once the picture is there (the file is read whole after it).
        while (dialog.Source().Picture().isNull()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            held = std::max(held, double(turn.nsecsElapsed()) / 1e6);
            if (!dialog.IsPositionPending() && dialog.Source().Picture().isNull()) {
                state.SkipWithError("no first frame");
                return;
            }
        }
        // Drawn: the picture as the widget paints it.
        QElapsedTimer paint;
        paint.start();
        dialog.Picture()->repaint();
        held = std::max(held, double(paint.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(click.nsecsElapsed()) / 1e9);
        // The whole file's read behind it holds the window no longer.
        while (dialog.IsPositionPending()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            held = std::max(held, double(turn.nsecsElapsed()) / 1e6);
        }
        longestMs = std::max(longestMs, held);
    }
    state.counters["longest_block_ms"] = longestMs;
    AbandonedWork::WaitAll();
}

void BM_OpenEveryFrame(benchmark::State& state, const char* coding)
{
    const QString path = InputPath(g_folder, g_frames, coding);
    for (auto _ : state) {
        CDicomFile file;
        if (!file.Open(path, true) || file.GetFrame(0) == nullptr) {
            state.SkipWithError("no open");
            return;
        }
    }
}

int OpenMany(const QString& path, int times)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; i < times; ++i) {
        CDicomFile file;
        if (!file.OpenPreview(path) || file.GetFrame(0) == nullptr) {
            std::fprintf(stderr, "no preview of %s\n", qPrintable(path));
            return 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%s: %.2f ms a preview (%d)\n", qPrintable(path), ms / times, times);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // The study preview is a window: drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--open") == 0)
        return OpenMany(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1);
    g_frames = peer::Small() ? 20 : 200;
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0)
        return MakeInputs(QString::fromLocal8Bit(argv[2]), g_frames) ? 0 : 1;

    QTemporaryDir temp;
    if (!temp.isValid() || !MakeInputs(temp.path(), g_frames)) {
        std::fprintf(stderr, "inputs could not be made (python3-pydicom, dcmtk and libgdcm-tools)\n");
        return 1;
    }
    g_folder = temp.path();
    for (const Coding& c : kCodings) {
        for (bool oneFrame : {false, true}) {
            const std::string name = std::string("Preview/") + c.name + (oneFrame ? "/one-frame" : "/cine");
            benchmark::RegisterBenchmark(name.c_str(), BM_Preview, c.name, oneFrame)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("PreviewSeries/jpeg2000/first-frame-from-click", BM_PreviewSeriesFirstFrame, "jpeg2000")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PreviewSeries/jpeg2000/every-frame-open", BM_OpenEveryFrame, "jpeg2000")
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
