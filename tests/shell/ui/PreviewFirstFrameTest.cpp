// The three previews of a DICOM file (the open dialog's, the DICOMDIR browser's and the study
// preview of a series) decode the first frame of a multi-frame file and no other: frames after the
// first that cannot be decoded change nothing and are never tried. The study preview of a series of
// one image decodes the frame it shows and no other.

#include "common/PreviewFrameFixtures.h"
#include "common/PreviewWait.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"
#include "shell/DicomPreviewOpen.h"
#include "shell/FilePreviewFacts.h"
#include "shell/StudyPreviewSource.h"
#include "shell/ui/COrlinDICOMApp.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/MCTreeDicomDir.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using namespace previewfixture;

// Each multi-frame file in two copies, intact and with every frame after the first spoiled, in a
// folder laid out as a disc (names a DICOMDIR can refer to), made once for the program.
struct Disc
{
    QTemporaryDir dir;
    QString native;
    struct Copy
    {
        const Coding* coding;
        QString intact;   // outside the disc
        QString spoiled;  // IMG/<n> on the disc
    };
    std::vector<Copy> copies;
    bool ok = false;

    Disc()
    {
        native = dir.filePath("native.dcm");
        if (!dir.isValid() || !WriteNative(native) || !QDir().mkpath(Root() + "IMG"))
            return;
        int n = 1;
        for (const Coding* c : {&kBaseline, &kLossless, &kJpeg2000}) {
            Copy copy{c, dir.filePath(QString(c->name) + ".dcm"), Root() + QString("IMG/XA%1").arg(n)};
            // Each its own instance, numbered in the order of the list.
            if (!Encode(*c, native, copy.intact)
                || !reftools::Run("dcmodify", {"-nb", "-gin", "-i", QString("(0020,0013)=%1").arg(n), copy.intact})
                || !SpoilFramesAfterFirst(copy.intact, copy.spoiled))
                return;
            copies.push_back(copy);
            ++n;
        }
        ok = true;
    }
    QString Root() const { return dir.path() + "/disc/"; }
};

Disc& Made()
{
    static Disc disc;
    return disc;
}

// What a preview held once open, for each file a preview opened.
struct Opened
{
    QString path;
    uint64_t frames = 0;
    bool firstHeld = false;  // decoded by the open
    int laterTried = 0;  // frames after the first whose decoding was tried
    int laterFragmentsRead = 0;
};

class WatchedPreviews
{
public:
    WatchedPreviews()
        : m_previous(SetDicomPreviewWatcher([this](const CDicomFile& file) {
              Opened o{file.GetFilePath(), file.GetFrameCount(), false, 0, 0};
              o.firstHeld = file.HoldsFrame(0);
              for (uint32_t i = 1; i < file.GetFrameCount(); ++i)
                  o.laterTried += file.IsFrameFailed(i) || file.HoldsFrame(i) ? 1 : 0;
              if (const CDicomTag* pixel = file.FindTag(0x7FE0, 0x0010))
                  for (size_t k = 2; k < pixel->GetChildCount(); ++k)
                      o.laterFragmentsRead += pixel->GetChild(k)->GetValue() != nullptr ? 1 : 0;
              opened.push_back(o);
          }))
    {
    }
    ~WatchedPreviews() { SetDicomPreviewWatcher(std::move(m_previous)); }

    // Each preview opened so far held the first frame and nothing of the others.
    void ExpectFirstFrameOnly(const QString& path) const
    {
        ASSERT_FALSE(opened.empty()) << "no preview opened";
        for (const Opened& o : opened) {
            EXPECT_EQ(o.path, path);
            EXPECT_EQ(o.frames, uint64_t(kFrames));
            EXPECT_TRUE(o.firstHeld);
            EXPECT_EQ(o.laterTried, 0) << "frames after the first were decoded";
            EXPECT_EQ(o.laterFragmentsRead, 0) << "fragments after the first frame were read";
        }
    }

    std::vector<Opened> opened;

private:
    DicomPreviewWatcher m_previous;
};

// A model holding one series of the given files (paths relative to root).
std::unique_ptr<CDicomDir> ModelOf(const QString& root, const QStringList& names)
{
    auto model = std::make_unique<CDicomDir>();
    model->SetRootFolder(AppendBackslash(root));
    CDicomDirPatient* patient = model->AddPatient(std::make_unique<CDicomDirPatient>(model.get(), nullptr));
    patient->SetPatientName("TEST^FIXTURE");
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    uint32_t number = 1;
    for (const QString& name : names)
        study->GetSeries(0)->AddImage(name, number++, nullptr);
    return model;
}
}  // namespace

// The open dialog's preview of each coding: the first frame as the intact file shows it.
TEST(PreviewFirstFrame, OpenDialogPreview)
{
    Disc& disc = Made();
    ASSERT_TRUE(disc.ok);
    for (const Disc::Copy& copy : disc.copies) {
        SCOPED_TRACE(copy.coding->name);
        const FilePreviewFacts intact = ReadFilePreviewFacts({copy.intact}, true);
        ASSERT_FALSE(intact.preview.isNull());
        WatchedPreviews watched;
        const FilePreviewFacts facts = ReadFilePreviewFacts({copy.spoiled}, true);
        EXPECT_EQ(facts.kind, FilePreviewFacts::Dicom);
        EXPECT_EQ(facts.frames, QStringLiteral("Frames : %1").arg(kFrames));
        EXPECT_EQ(facts.preview, intact.preview);
        EXPECT_EQ(watched.opened.size(), 1u);
        watched.ExpectFirstFrameOnly(copy.spoiled);
    }
}

// The study preview of a series of several images opens each file as a preview when it is shown.
TEST(PreviewFirstFrame, StudyPreviewOfASeries)
{
    Disc& disc = Made();
    ASSERT_TRUE(disc.ok);
    ScopedServices services;
    auto model = ModelOf(disc.Root(), {"IMG/XA1", "IMG/XA3"});
    MCStudyPreviewSource source(model->GetPatient(0)->GetStudy(0)->GetSeries(0));
    ASSERT_TRUE(source.Init());
    ASSERT_EQ(source.GetMode(), MCStudyPreviewSource::SeriesMode);
    for (int position : {0, 1}) {
        SCOPED_TRACE(position);
        const Disc::Copy& copy = disc.copies[position == 0 ? 0 : 2];
        WatchedPreviews watched;
        previewwait::LoadNow(source, position);
        EXPECT_FALSE(source.Picture().isNull());
        watched.ExpectFirstFrameOnly(copy.spoiled);
        // The picture is the first frame's, as the intact file gives it.
        auto intactModel = ModelOf(QFileInfo(copy.intact).path(), {QFileInfo(copy.intact).fileName(), "absent"});
        MCStudyPreviewSource intact(intactModel->GetPatient(0)->GetStudy(0)->GetSeries(0));
        ASSERT_TRUE(intact.Init());
        previewwait::LoadNow(intact, 0);
        EXPECT_EQ(source.Picture(), intact.Picture());
    }
}

// The DICOMDIR browser's preview, of a series (its first image) and of an image, each worked out once.
TEST(PreviewFirstFrame, DicomdirBrowserPreview)
{
    Disc& disc = Made();
    ASSERT_TRUE(disc.ok);
    ScopedServices services;
    ScopedMemoryProvider memory{100000.0};
    RecordingMessages messages;
    {
        CDicomDir imported;
        imported.ImportFolder(disc.Root(), true, QString());
        ASSERT_TRUE(imported.Write());
    }
    CDicomFile dicomdir;
    ASSERT_TRUE(dicomdir.ReadDicomDir(disc.Root() + "DICOMDIR"));
    CDicomDir model;
    model.Load(disc.Root(), QStringLiteral("DICOMDIR"));
    ASSERT_EQ(model.GetPatientCount(), 1u);
    const CDicomDirSeries* series = model.GetPatient(0)->GetStudy(0)->GetSeries(0);
    ASSERT_EQ(series->GetImageCount(), disc.copies.size());

    COrlinDICOMApp app;
    MCDlgOpenDicomdir browser(app, disc.Root(), &dicomdir);
    ASSERT_TRUE(browser.IsUsable());
    const QImage placeholder = browser.PreviewPicture();
    for (int image = -1; image < int(series->GetImageCount()); ++image) {
        SCOPED_TRACE(image);
        const MCDicomDirItem item = image < 0 ? MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, 0, 0}
                                              : MCDicomDirItem{MCDicomDirItem::kImage, 0, 0, 0, image};
        WatchedPreviews watched;
        ASSERT_TRUE(browser.SelectItem(item));
        QApplication::processEvents();
        ASSERT_TRUE(previewwait::PreviewShown(browser));
        EXPECT_NE(browser.PreviewPicture(), placeholder);
        // The series showed its first image already: it is kept, not read again.
        if (image == 0) {
            EXPECT_TRUE(watched.opened.empty());
            continue;
        }
        watched.ExpectFirstFrameOnly(series->GetImage(size_t(std::max(image, 0)))->GetFullPath());
    }
}

// A series of one multi-frame image: the file is read once and each frame decoded when it is shown,
// and only then, whatever memory is usable (nothing of it when the dialog starts); a spoiled frame
// shows black and says which, and the first frame comes back without a decode.
TEST(PreviewFirstFrame, StudyPreviewOfOneImageDecodesTheFrameShown)
{
    Disc& disc = Made();
    ASSERT_TRUE(disc.ok);
    ScopedServices services;
    auto model = ModelOf(disc.Root(), {"IMG/XA2"});
    std::mutex mutex;
    std::vector<uint32_t> decoded;
    auto previous = CDicomFile::SetFrameDecodeHook([&](uint32_t index) {
        std::lock_guard lock(mutex);
        decoded.push_back(index);
    });
    const auto decodes = [&] {
        std::lock_guard lock(mutex);
        return decoded;
    };
    for (const double usableMB : {0.001, 100000.0}) {
        SCOPED_TRACE(usableMB);
        ScopedMemoryProvider memory{usableMB};
        decoded.clear();
        MCStudyPreviewSource source(model->GetPatient(0)->GetStudy(0)->GetSeries(0));
        ASSERT_TRUE(source.Init());
        ASSERT_EQ(source.GetMode(), MCStudyPreviewSource::FileMode);
        ASSERT_EQ(source.Count(), kFrames);
        EXPECT_EQ(source.File(), nullptr);
        EXPECT_TRUE(decodes().empty());
        previewwait::LoadNow(source, 0);
        EXPECT_FALSE(source.Picture().isNull());
        EXPECT_EQ(decodes(), std::vector<uint32_t>{0});
        ASSERT_NE(source.File(), nullptr);
        previewwait::LoadNow(source, 2);
        EXPECT_TRUE(source.Picture().isNull());
        EXPECT_EQ(source.Refusal(), "its frame 3 could not be decoded");
        EXPECT_EQ(decodes(), (std::vector<uint32_t>{0, 2}));
        EXPECT_FALSE(source.Load(0));
        EXPECT_FALSE(source.Picture().isNull());
        EXPECT_TRUE(source.Refusal().isEmpty());
        EXPECT_EQ(decodes(), (std::vector<uint32_t>{0, 2}));
    }
    CDicomFile::SetFrameDecodeHook(std::move(previous));
}
