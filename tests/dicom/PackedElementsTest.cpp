// A header whose elements wait packed (CTagArray::PackElements) reads back as the same header: over
// every file pydicom ships, as read for its header and as opened with its frames, whichever call
// reads it first and from however many threads; changes to a packed header act as on an unpacked one.

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/CDicomFile.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
QStringList PydicomFiles()
{
    QStringList files;
    for (const char* sub : {"test_files", "charset_files", "palettes"})
    {
        QDirIterator it(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/") + sub, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString path = it.next();
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (suffix != "py" && suffix != "pyc" && suffix != "gz" && suffix != "json" && suffix != "txt")
                files << path;
        }
    }
    files.sort();
    return files;
}

// Every field an element carries, through the subtree, and the parents of the copy.
::testing::AssertionResult SameTree(const CDicomTag& a, const CDicomTag& b, const CDicomTag* parent)
{
    if (!CDicomTag::IsEqual(&a, &b) || a.GetStoredName() != b.GetStoredName() || !(a.GetVRObject() == b.GetVRObject())
        || a.GetValuePosition() != b.GetValuePosition() || a.GetTagData().HasBuffer() != b.GetTagData().HasBuffer()
        || b.GetParent() != parent || (a.AsPixelTag() == nullptr) != (b.AsPixelTag() == nullptr)
        || a.GetFrameCount() != b.GetFrameCount() || a.GetChildCount() != b.GetChildCount())
        return ::testing::AssertionFailure() << "(" << std::hex << a.GetGroup() << "," << a.GetElement() << ")";
    for (size_t i = 0; i < a.GetChildCount(); ++i)
        if (::testing::AssertionResult r = SameTree(*a.GetChild(i), *b.GetChild(i), &b); !r)
            return r;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameElements(const CTagArray& a, const CTagArray& b)
{
    if (a.GetTagCount() != b.GetTagCount())
        return ::testing::AssertionFailure() << a.GetTagCount() << " elements against " << b.GetTagCount();
    for (size_t i = 0; i < a.GetTagCount(); ++i)
        if (::testing::AssertionResult r = SameTree(*a.GetTag(i), *b.GetTag(i), nullptr); !r)
            return r << " at " << std::dec << i;
    return ::testing::AssertionSuccess();
}

// The index of the first element with no packed form (the pixel element of an opened file), or
// the element count.
size_t FirstUnpackable(const CTagArray& set)
{
    for (size_t i = 0; i < set.GetTagCount(); ++i)
    {
        QByteArray ignored;
        if (!set.GetTag(i)->Pack(ignored))
            return i;
    }
    return set.GetTagCount();
}
}  // namespace

// Each first reader unpacks the whole list: the element count, a search, the list itself, a copy.
TEST(PackedElements, EveryPydicomFileReadsBackTheSame)
{
    const QStringList files = PydicomFiles();
    ASSERT_GT(files.size(), 100);
    int opened = 0;
    int withKeptTail = 0;
    for (const QString& path : files)
    {
        SCOPED_TRACE(path.toStdString());
        CDicomFile reference;
        if (!reference.Open(path, true))
            continue;
        ++opened;
        for (int reader = 0; reader < 4; ++reader)
        {
            CDicomFile file;
            ASSERT_TRUE(file.Open(path, true));
            const size_t kept = file.GetTagCount() - FirstUnpackable(file);
            const CDicomTag* tail = kept > 0 ? file.GetTag(file.GetTagCount() - kept) : nullptr;
            if (FirstUnpackable(file) == 0)
            {
                EXPECT_FALSE(file.PackElements());
                continue;
            }
            ASSERT_TRUE(file.PackElements());
            ASSERT_TRUE(file.ElementsPacked());
            EXPECT_FALSE(file.GetPackedElements().isEmpty());
            switch (reader)
            {
            case 0:
                EXPECT_EQ(file.GetTagCount(), reference.GetTagCount());
                break;
            case 1:
                EXPECT_TRUE(CDicomTag::IsEqual(file.FindTag(0x0008, 0x0016), reference.FindTag(0x0008, 0x0016))
                            || reference.FindTag(0x0008, 0x0016) == nullptr);
                break;
            case 2:
                EXPECT_EQ(file.GetTags().size(), reference.GetTags().size());
                break;
            case 3:
            {
                const CDicomHeader copy(static_cast<const CDicomHeader*>(&file));
                EXPECT_TRUE(SameElements(CDicomHeader(static_cast<const CDicomHeader*>(&reference)), copy));
                // The copy is read from the packed bytes: the elements still wait packed, until read.
                EXPECT_TRUE(file.ElementsPacked());
                EXPECT_EQ(file.GetTagCount(), reference.GetTagCount());
                break;
            }
            }
            EXPECT_FALSE(file.ElementsPacked());
            EXPECT_TRUE(file.GetPackedElements().isEmpty());
            EXPECT_TRUE(SameElements(reference, file));
            // The elements kept as objects are the same objects.
            if (tail != nullptr)
            {
                ++withKeptTail;
                EXPECT_EQ(file.GetTag(file.GetTagCount() - kept), tail);
            }
        }
        // The header alone, without the pixel data.
        CDicomHeader header;
        CDicomHeader packed;
        ASSERT_TRUE(header.ReadHeader(path));
        ASSERT_TRUE(packed.ReadHeader(path));
        if (packed.GetTagCount() > 0 && FirstUnpackable(packed) > 0) {
            ASSERT_TRUE(packed.PackElements());
        }
        EXPECT_TRUE(SameElements(header, packed));
    }
    EXPECT_GT(opened, 100);
    EXPECT_GT(withKeptTail, 0);
}

// The same elements packed elsewhere share their bytes; other bytes are not taken.
TEST(PackedElements, SameBytesAreShared)
{
    const QString path = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, true));
    CDicomFile copy(static_cast<const CDicomFile*>(&file));  // the header as loaded, without pixel data
    ASSERT_TRUE(copy.PackElements());
    const QByteArray copyBytes = copy.GetPackedElements();
    ASSERT_FALSE(copyBytes.isEmpty());

    CDicomFile other;
    ASSERT_TRUE(other.Open(path, true));
    ASSERT_TRUE(other.PackElements(copyBytes));
    EXPECT_EQ(other.GetPackedElements().constData(), copyBytes.constData());
    CDicomFile reference;
    ASSERT_TRUE(reference.Open(path, true));
    EXPECT_TRUE(SameElements(reference, other));

    // One byte different: a copy of its own, still the file's elements.
    QByteArray changed = copyBytes;
    changed[changed.size() - 1] = char(changed[changed.size() - 1] ^ 0x5A);
    CDicomFile third;
    ASSERT_TRUE(third.Open(path, true));
    ASSERT_TRUE(third.PackElements(changed));
    EXPECT_NE(third.GetPackedElements().constData(), changed.constData());
    EXPECT_NE(third.GetPackedElements(), changed);
    EXPECT_TRUE(SameElements(reference, third));
    // And the copy still reads as the file's header without its pixel element.
    EXPECT_EQ(copy.FindTag(0x7FE0, 0x0010), nullptr);
    EXPECT_TRUE(CDicomTag::IsEqual(copy.FindTag(0x0020, 0x000D), reference.FindTag(0x0020, 0x000D)));
}

// Many threads reading a packed header at once see one list.
TEST(PackedElements, ThreadsReadingAtOnceSeeOneList)
{
    const QString path = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/MR_small.dcm");
    CDicomFile reference;
    ASSERT_TRUE(reference.Open(path, true));
    for (int round = 0; round < 20; ++round)
    {
        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        ASSERT_TRUE(file.PackElements());
        constexpr int kThreads = 8;
        std::vector<const CDicomTag*> found(kThreads, nullptr);
        std::vector<size_t> counts(kThreads, 0);
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                found[size_t(t)] = file.FindTag(0x0010, 0x0010);
                counts[size_t(t)] = file.GetTagCount();
            });
        for (std::thread& t : threads)
            t.join();
        for (int t = 0; t < kThreads; ++t)
        {
            EXPECT_EQ(found[size_t(t)], found[0]);
            EXPECT_EQ(counts[size_t(t)], reference.GetTagCount());
        }
        ASSERT_NE(found[0], nullptr);
        EXPECT_TRUE(CDicomTag::IsEqual(found[0], reference.FindTag(0x0010, 0x0010)));
        EXPECT_TRUE(SameElements(reference, file));
    }
}

// Changes to a packed header: the same result as on the unpacked one.
TEST(PackedElements, ChangesActAsOnTheUnpackedHeader)
{
    const QString path = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");
    const auto name = std::make_unique<CDicomTag>(0x0010, 0x0010, QStringLiteral("Packed^Changed"), QString());
    const std::vector<std::function<void(CDicomFile&)>> changes = {
        [&](CDicomFile& f) { f.SetTag(name.get()); },
        [](CDicomFile& f) { f.RemoveTag(0x0008, 0x0016); },
        [](CDicomFile& f) { f.AppendTag(std::make_unique<CDicomTag>(0xFFFC, 0xFFFC)); },
        [](CDicomFile& f) { f.InsertTagAt(0, std::make_unique<CDicomTag>(0x0002, 0x0000)); },
        [](CDicomFile& f) { f.TakeTag(3); },
        [](CDicomFile& f) { f.RemoveAllTags(); },
    };
    for (size_t c = 0; c < changes.size(); ++c)
    {
        SCOPED_TRACE(c);
        CDicomFile plain;
        CDicomFile packed;
        ASSERT_TRUE(plain.Open(path, true));
        ASSERT_TRUE(packed.Open(path, true));
        ASSERT_TRUE(packed.PackElements());
        changes[c](plain);
        changes[c](packed);
        EXPECT_FALSE(packed.ElementsPacked());
        EXPECT_TRUE(SameElements(plain, packed));
    }
}
