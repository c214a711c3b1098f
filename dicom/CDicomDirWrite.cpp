// Writing the directory tree as a DICOMDIR file.

#include "dicom/CDicomDir.h"

#include "dicom/CDicomDirFileID.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CharacterSet.h"
#include "dicom/DicomUtil.h"
#include "dicom/NewUID.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <vector>

namespace
{
// The first four constants are the UIDs written into the meta group and image records. kUnknownUID
// is written when a file has neither UID element that UidFrom looks for.
constexpr char kDirectoryStorage[] = "1.2.840.10008.1.3.10";
constexpr char kExplicitLittle[] = "1.2.840.10008.1.2.1";
constexpr char kImplicitLittle[] = "1.2.840.10008.1.2";
constexpr char kExplicitBig[] = "1.2.840.10008.1.2.2";
constexpr char kUnknownUID[] = "1.840.99999.99.99.9";
constexpr int kMaxFileIDBytes = 4095;

struct Key
{
    uint16_t group;
    uint16_t element;
};
// Each key list is in ascending tag order. AppendKeys appends in list order, so record elements
// stay ascending behind those that NewRecord and Write add first.
constexpr std::array<Key, 5> kPatientKeys{{{0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030},
                                           {0x0010, 0x0040}}};
constexpr std::array<Key, 8> kStudyKeys{{{0x0008, 0x0005}, {0x0008, 0x0020}, {0x0008, 0x0030}, {0x0008, 0x0050},
                                         {0x0008, 0x0090}, {0x0008, 0x1030}, {0x0020, 0x000D}, {0x0020, 0x0010}}};
constexpr std::array<Key, 9> kSeriesKeys{{{0x0008, 0x0005}, {0x0008, 0x0060}, {0x0008, 0x0070}, {0x0008, 0x0080},
                                          {0x0008, 0x0081}, {0x0008, 0x103E}, {0x0008, 0x1050}, {0x0020, 0x000E},
                                          {0x0020, 0x0011}}};
constexpr std::array<Key, 6> kImageKeys{{{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023}, {0x0008, 0x0033},
                                         {0x0018, 0x0015}, {0x0020, 0x0013}}};

// The record of a referenced file: its type and keys (ascending tags, after the four
// Referenced ... in File elements). Sequences among the keys are copied whole.
struct RecordKind
{
    const char* type;
    std::vector<Key> keys;
};

// The record types that the standard gives the non-image storage classes, by SOP Class UID (a
// UID ending in "." stands for every class below it); any other class is an IMAGE.
const RecordKind& RecordKindOf(const QByteArray& sopClass)
{
    // Built once on first call and returned by reference, so callers may keep the reference.
    static const RecordKind image{"IMAGE", {kImageKeys.begin(), kImageKeys.end()}};
    static const std::vector<Key> content{{0x0008, 0x0005}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013}};
    static const std::vector<Key> contentLabel{{0x0008, 0x0005}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013},
                                               {0x0070, 0x0080}, {0x0070, 0x0081}, {0x0070, 0x0084}};
    static const RecordKind dose{"RT DOSE", {{0x0008, 0x0005}, {0x0020, 0x0013}, {0x3004, 0x0006}, {0x3004, 0x000A}}};
    static const RecordKind structures{
        "RT STRUCTURE SET",
        {{0x0008, 0x0005}, {0x0020, 0x0013}, {0x3006, 0x0002}, {0x3006, 0x0004}, {0x3006, 0x0008}, {0x3006, 0x0009}}};
    static const RecordKind plan{
        "RT PLAN",
        {{0x0008, 0x0005}, {0x0020, 0x0013}, {0x300A, 0x0002}, {0x300A, 0x0003}, {0x300A, 0x0006}, {0x300A, 0x0007}}};
    static const RecordKind treatment{"RT TREAT RECORD",
                                      {{0x0008, 0x0005}, {0x0020, 0x0013}, {0x3008, 0x0250}, {0x3008, 0x0251}}};
    static const RecordKind presentation{"PRESENTATION",
                                         {{0x0008, 0x0005}, {0x0008, 0x1115}, {0x0020, 0x0013}, {0x0070, 0x0080},
                                          {0x0070, 0x0081}, {0x0070, 0x0082}, {0x0070, 0x0083}, {0x0070, 0x0084}}};
    static const RecordKind report{"SR DOCUMENT",
                                   {{0x0008, 0x0005}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013},
                                    {0x0040, 0xA030}, {0x0040, 0xA043}, {0x0040, 0xA491}, {0x0040, 0xA493}}};
    static const RecordKind keyObjects{
        "KEY OBJECT DOC", {{0x0008, 0x0005}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013}, {0x0040, 0xA043}}};
    static const RecordKind waveform{"WAVEFORM", content};
    static const RecordKind rawData{"RAW DATA", content};
    static const RecordKind spectroscopy{"SPECTROSCOPY",
                                         {{0x0008, 0x0005}, {0x0008, 0x0008}, {0x0008, 0x0023}, {0x0008, 0x0033},
                                          {0x0008, 0x9092}, {0x0020, 0x0013}, {0x0028, 0x0008}, {0x0028, 0x0010},
                                          {0x0028, 0x0011}, {0x0028, 0x9001}, {0x0028, 0x9002}}};
    static const RecordKind registration{"REGISTRATION", contentLabel};
    static const RecordKind fiducial{"FIDUCIAL", contentLabel};
    static const RecordKind valueMap{"VALUE MAP", contentLabel};
    static const RecordKind document{"ENCAP DOC",
                                     {{0x0008, 0x0005}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013},
                                      {0x0040, 0xA043}, {0x0040, 0xE001}, {0x0042, 0x0010}, {0x0042, 0x0012}}};
    // Searched top to bottom and the first match wins. The exact "...88.59" entry must therefore
    // stay before the "...88." prefix that also covers it. Example: "...88.59" gives keyObjects,
    // "...88.11" gives report. "...66" matches only itself; ".66.1" to ".66.3" have their own
    // entries.
    static const std::pair<const char*, const RecordKind*> kinds[] = {
        {"1.2.840.10008.5.1.4.1.1.481.2", &dose},
        {"1.2.840.10008.5.1.4.1.1.481.3", &structures},
        {"1.2.840.10008.5.1.4.1.1.481.4", &treatment},
        {"1.2.840.10008.5.1.4.1.1.481.5", &plan},
        {"1.2.840.10008.5.1.4.1.1.481.6", &treatment},
        {"1.2.840.10008.5.1.4.1.1.481.7", &treatment},
        {"1.2.840.10008.5.1.4.1.1.481.8", &plan},
        {"1.2.840.10008.5.1.4.1.1.481.9", &treatment},
        {"1.2.840.10008.5.1.4.1.1.11.", &presentation},
        {"1.2.840.10008.5.1.4.1.1.131", &presentation},
        {"1.2.840.10008.5.1.4.1.1.88.59", &keyObjects},
        {"1.2.840.10008.5.1.4.1.1.88.", &report},
        {"1.2.840.10008.5.1.4.1.1.9.", &waveform},
        {"1.2.840.10008.5.1.4.1.1.4.2", &spectroscopy},
        {"1.2.840.10008.5.1.4.1.1.66", &rawData},
        {"1.2.840.10008.5.1.4.1.1.66.1", &registration},
        {"1.2.840.10008.5.1.4.1.1.66.2", &fiducial},
        {"1.2.840.10008.5.1.4.1.1.66.3", &registration},
        {"1.2.840.10008.5.1.4.1.1.67", &valueMap},
        {"1.2.840.10008.5.1.4.1.1.104.", &document},
    };
    for (const auto& [uid, kind] : kinds)
    {
        const QByteArrayView wanted(uid);
        // A prefix entry keeps its trailing dot, so "...1.1.9." matches "...1.1.9.1.1" but not
        // "...1.1.90".
        if (wanted.endsWith('.') ? sopClass.startsWith(wanted) : sopClass == wanted)
            return *kind;
    }
    // An empty or unlisted class, kUnknownUID included, gives the IMAGE kind.
    return image;
}

std::unique_ptr<CDicomTag> MakeElement(uint16_t group, uint16_t element, const QByteArray& value)
{
    auto tag = std::make_unique<CDicomTag>(group, element);
    // An empty value, such as a key element with no value in the file, skips SetValue.
    if (!value.isEmpty())
        tag->SetValue(uint32_t(value.size()), value.constData());
    return tag;
}

std::unique_ptr<CDicomTag> MakeU32(uint16_t group, uint16_t element, uint32_t value)
{
    // Little-endian byte order, matching the explicit little-endian output that Write sets:
    // 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    auto tag = std::make_unique<CDicomTag>(group, element);
    tag->SetValue(4, bytes);
    return tag;
}

std::unique_ptr<CDicomTag> MakeU16(uint16_t group, uint16_t element, uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    auto tag = std::make_unique<CDicomTag>(group, element);
    tag->SetValue(2, bytes);
    return tag;
}

QByteArray ValueBytes(const CDicomTag& tag)
{
    const QByteArrayView view = tag.GetValueView();
    return QByteArray(view.data(), view.size());
}

// A UID from the file: its bytes, or the fallback text when the file has no such element.
QByteArray UidFrom(const CDicomHeader& file, Key first, Key second, const char* fallback)
{
    // The value is copied raw, padding included. The meta-group element is preferred over the
    // data-set one, and the second key is tried only when its group is not 0.
    if (const CDicomTag* tag = file.FindTag(first.group, first.element))
        return ValueBytes(*tag);
    if (second.group != 0)
        if (const CDicomTag* tag = file.FindTag(second.group, second.element))
            return ValueBytes(*tag);
    return QByteArray(fallback);
}

// The transfer syntax the file names, else the one it was read in.
QByteArray TransferSyntaxOf(const CDicomHeader& file)
{
    if (const CDicomTag* tag = file.FindTag(0x0002, 0x0010))
        return ValueBytes(*tag);
    // With no named syntax, implicit VR is taken as little endian; explicit VR picks by the byte
    // order the file was read in.
    if (!file.IsExplicitVR())
        return kImplicitLittle;
    return file.IsLittleEndian() ? kExplicitLittle : kExplicitBig;
}

// The Referenced File ID bytes of a tree file name; empty when it cannot be written faithfully.
QByteArray FileIDBytes(const QString& fileName)
{
    const QString id = CDicomDirFileID::FromFileName(fileName);
    if (id.isEmpty())
        return {};
    // Encoded with no character set named. It is accepted only if it decodes back to the same text
    // and fits in kMaxFileIDBytes, so a name that encoding cannot carry is refused rather than
    // written altered.
    QByteArray bytes = EncodeCodePageText(id, QString());
    if (bytes.isEmpty() || bytes.size() > kMaxFileIDBytes || DecodeCodePageText(bytes, QString()) != id)
        return {};
    // Padded to an even length: "IMG" becomes "IMG\0". An even value ending in a blank has that
    // blank turned into a NUL, so "ABC " becomes "ABC\0".
    if (bytes.size() % 2 != 0)
        bytes.append('\0');
    else if (bytes.endsWith(' '))
        bytes[bytes.size() - 1] = '\0';
    return bytes;
}

std::unique_ptr<CDicomTag> NewRecord(const char* type)
{
    // The next and lower offsets start at 0 and are patched by SetDirectoryRecordOffsets, which
    // finds these elements by tag. The item length starts at 0 and is refreshed when its write
    // length is computed.
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->SetLength(0);
    item->AddChild(MakeU32(0x0004, 0x1400, 0));
    item->AddChild(MakeU16(0x0004, 0x1410, 0xFFFF));
    item->AddChild(MakeU32(0x0004, 0x1420, 0));
    item->AddChild(MakeElement(0x0004, 0x1430, QByteArray(type)));
    return item;
}

template <typename Keys>
void AppendKeys(CDicomTag& item, const CDicomHeader& file, const Keys& keys)
{
    for (const Key& key : keys)
    {
        // Keys the file lacks are left out of the record rather than written empty.
        const CDicomTag* source = file.FindTag(key.group, key.element);
        if (!source)
            continue;
        // A sequence is cloned whole with its items; any other element is rebuilt by MakeElement
        // from its value bytes.
        if (source->IsVR('S', 'Q'))
            item.AddChild(source->Clone());
        else
            item.AddChild(MakeElement(key.group, key.element, ValueBytes(*source)));
    }
}

// A UID value as text: up to a NUL, without trailing blanks.
QByteArray UidText(QByteArray value)
{
    // Example: "1.2.3\0" and "1.2.3 " both give "1.2.3". Only this trimmed text picks the record
    // kind; the raw bytes still go into the record.
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0)
        value.truncate(nul);
    return value.trimmed();
}

// Reads the files of the tree, each once even when it supplies the keys of several levels.
class FileReader
{
public:
    const CDicomHeader* Read(const CDicomDirImage& image)
    {
        // Images whose name FileIDBytes refuses are treated as unreadable, so no record is ever
        // made without a File ID.
        if (FileIDBytes(image.GetFileName()).isEmpty())
            return nullptr;
        const QString path = image.GetFullPath();
        // Only the last path is kept. Reading the same image for the patient, study, series and
        // image records in a row costs one ReadHeader. The returned pointer is valid only until
        // Read is called for another path.
        if (path != m_path)
        {
            m_path = path;
            // A failed read is remembered too, so the same unreadable path is not retried on the
            // next call.
            m_ok = m_header.ReadHeader(path);
        }
        return m_ok ? &m_header : nullptr;
    }

private:
    QString m_path;
    bool m_ok = false;
    CDicomHeader m_header;
};

const CDicomHeader* FirstReadable(FileReader& reader, const CDicomDirSeries& series)
{
    // The first image whose file reads supplies the series keys. A series with none gives null,
    // and Write then leaves out its record and all records below it.
    for (size_t i = 0; i < series.GetImageCount(); ++i)
        if (const CDicomHeader* file = reader.Read(*series.GetImage(i)))
            return file;
    return nullptr;
}

const CDicomHeader* FirstReadable(FileReader& reader, const CDicomDirStudy& study)
{
    for (size_t i = 0; i < study.GetSeriesCount(); ++i)
        if (const CDicomHeader* file = FirstReadable(reader, *study.GetSeries(i)))
            return file;
    return nullptr;
}

const CDicomHeader* FirstReadable(FileReader& reader, const CDicomDirPatient& patient)
{
    // Depth first through studies and series, so a patient's keys come from the same file as its
    // first readable study's keys.
    for (size_t i = 0; i < patient.GetStudyCount(); ++i)
        if (const CDicomHeader* file = FirstReadable(reader, *patient.GetStudy(i)))
            return file;
    return nullptr;
}

void SetU32(CDicomTag* tag, uint32_t value)
{
    // A record without an offset element is simply left without one.
    if (!tag)
        return;
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    tag->ReplaceValue(4, bytes);
}

QString RecordTypeText(const CDicomTag& element)
{
    const QByteArrayView view = element.GetValueView();
    QByteArray text(view.data(), view.size());
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    // Read as Latin-1, cut at a NUL and trimmed, so "SERIES \0" gives "SERIES". The comparisons
    // below ignore case.
    return QString::fromLatin1(text).trimmed();
}
}  // namespace

bool SetDirectoryRecordOffsets(CDicomHeader& output)
{
    CDicomTag* sequence = output.FindTag(0x0004, 0x1220);
    if (!sequence)
        return false;
    // Adds the write lengths of the elements before the sequence to the file's fixed start, giving
    // the sequence's own position. This holds only while GetWriteLength matches what WriteDataSet
    // later writes.
    uint64_t position = 132;
    for (const auto& tag : output.GetTags())
    {
        if (tag.get() == sequence)
            break;
        position += output.GetWriteLength(tag.get());
    }
    output.GetWriteLength(sequence);  // brings the item lengths up to date
    // Moves from the sequence's start to its first item. This is the value the reader loads as
    // m_firstRecordOffset and compares with item value positions minus 8.
    position += 12;
    if (position > UINT32_MAX)
        return false;
    // Both elements first get the first item's position; the second is overwritten below with the
    // last PATIENT record's offset.
    SetU32(output.FindTag(0x0004, 0x1200), uint32_t(position));
    SetU32(output.FindTag(0x0004, 0x1202), uint32_t(position));

    // Each item's position, plus pointers to its own next and lower offset elements, so they can
    // be patched once every position is known.
    struct Entry
    {
        uint32_t offset;
        CDicomTag* next;
        CDicomTag* lower;
        QString type;
    };
    std::vector<Entry> entries;
    for (const auto& item : sequence->GetChildren())
    {
        // Every offset must fit in 32 bits; a sequence that reaches past that fails the whole
        // write.
        if (position > UINT32_MAX)
            return false;
        Entry entry{uint32_t(position), nullptr, nullptr, QString()};
        // Only the first of each of the three elements is used. An item with unequal counts, for
        // example a type but no next offset, fails the write. An item with none of them passes,
        // with null pointers that SetU32 skips.
        int counts[3] = {0, 0, 0};
        for (const auto& child : item->GetChildren())
        {
            if (child->GetGroup() != 0x0004)
                continue;
            if (child->GetElement() == 0x1400 && counts[0]++ == 0)
                entry.next = child.get();
            else if (child->GetElement() == 0x1420 && counts[1]++ == 0)
                entry.lower = child.get();
            else if (child->GetElement() == 0x1430 && counts[2]++ == 0)
                entry.type = RecordTypeText(*child);
        }
        if (counts[0] != counts[1] || counts[1] != counts[2])
            return false;
        entries.push_back(entry);
        // The next item starts after this item's 8-byte header and its length, which the
        // GetWriteLength call above brought up to date.
        position += 8 + uint64_t(item->GetLength());
    }

    const auto is = [](const QString& type, const char* name) {
        return type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Stays 0 when no record is a PATIENT.
    uint32_t lastPatient = 0;
    for (const Entry& entry : entries)
        if (is(entry.type, "PATIENT"))
            lastPatient = entry.offset;
    SetU32(output.FindTag(0x0004, 0x1202), lastPatient);

    // Records below a series (IMAGE, RT DOSE, SR DOCUMENT, ...) form one entity, whatever their types.
    const auto levelOf = [&is](const QString& type) {
        return is(type, "PATIENT") ? 1 : is(type, "STUDY") ? 2 : is(type, "SERIES") ? 3 : 4;
    };
    std::vector<int> levels;
    levels.reserve(entries.size());
    for (const Entry& entry : entries)
        levels.push_back(levelOf(entry.type));
    // Next is the first later record on the same level that comes before any shallower record, so
    // records chain only within one parent. Example, types PATIENT, STUDY, SERIES, IMAGE, IMAGE,
    // SERIES, IMAGE: the first SERIES points to the second, the first IMAGE to the second IMAGE,
    // and the second IMAGE gets 0 because the SERIES after it is shallower.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const int level = levels[i];
        uint32_t next = 0;
        for (size_t j = i + 1; j < entries.size() && levels[j] >= level; ++j)
        {
            if (levels[j] == level)
            {
                next = entries[j].offset;
                break;
            }
        }
        uint32_t lower = 0;
        // Skips the same-level records that follow directly, then takes the next record only if it
        // is exactly one level deeper. Otherwise lower is 0, as it always is on level 4.
        if (level < 4)
        {
            size_t j = i + 1;
            while (j < entries.size() && levels[j] == level)
                ++j;
            if (j < entries.size() && levels[j] == level + 1)
                lower = entries[j].offset;
        }
        SetU32(entries[i].next, next);
        SetU32(entries[i].lower, lower);
    }
    return true;
}

bool CDicomDir::Write() const
{
    // With no root folder set, nothing is read or written.
    if (m_rootFolder.isEmpty())
        return false;

    // The output syntax is the one kExplicitLittle names in the meta group below.
    CDicomHeader output;
    output.SetHasMetaGroup(true);
    output.SetExplicitVR(true);
    output.SetLittleEndian(true);
    output.SetGroupLengthsFlag(false);

    // Meta and file-set elements in ascending tag order. The two 32-bit offset elements start at 0
    // and are patched by SetDirectoryRecordOffsets. NewUID gives a new instance UID on every
    // write.
    std::array<std::unique_ptr<CDicomTag>, 10> fileSet{
        MakeU32(0x0002, 0x0000, 0),
        MakeElement(0x0002, 0x0001, QByteArray("\x00\x01", 2)),
        MakeElement(0x0002, 0x0002, kDirectoryStorage),
        MakeElement(0x0002, 0x0003, NewUID()),
        MakeElement(0x0002, 0x0010, kExplicitLittle),
        MakeElement(0x0002, 0x0012, kImplementationClassUID),
        MakeElement(0x0004, 0x1130, "ORLINWARE "),
        MakeU32(0x0004, 0x1200, 0),
        MakeU32(0x0004, 0x1202, 0),
        MakeU16(0x0004, 0x1212, 0),
    };
    for (auto& element : fileSet)
        output.AppendTag(std::move(element));

    // Records are appended depth first: patient, study, series, then that series' files.
    // SetDirectoryRecordOffsets derives every link from this order.
    auto sequence = std::make_unique<CDicomTag>(0x0004, 0x1220);
    sequence->SetLength(0);
    // One reader serves the whole walk, so the file read for a patient's keys is reused for its
    // first study, series and image.
    FileReader reader;
    for (const auto& patient : m_patients)
    {
        const CDicomHeader* patientFile = FirstReadable(reader, *patient);
        // A patient, study or series with no readable file is left out together with all its
        // records.
        if (!patientFile)
            continue;
        auto patientRecord = NewRecord("PATIENT");
        AppendKeys(*patientRecord, *patientFile, kPatientKeys);
        sequence->AddChild(std::move(patientRecord));
        for (size_t s = 0; s < patient->GetStudyCount(); ++s)
        {
            const CDicomDirStudy& study = *patient->GetStudy(s);
            const CDicomHeader* studyFile = FirstReadable(reader, study);
            if (!studyFile)
                continue;
            auto studyRecord = NewRecord("STUDY");
            AppendKeys(*studyRecord, *studyFile, kStudyKeys);
            sequence->AddChild(std::move(studyRecord));
            for (size_t r = 0; r < study.GetSeriesCount(); ++r)
            {
                const CDicomDirSeries& series = *study.GetSeries(r);
                const CDicomHeader* seriesFile = FirstReadable(reader, series);
                if (!seriesFile)
                    continue;
                auto seriesRecord = NewRecord("SERIES");
                AppendKeys(*seriesRecord, *seriesFile, kSeriesKeys);
                sequence->AddChild(std::move(seriesRecord));
                for (size_t i = 0; i < series.GetImageCount(); ++i)
                {
                    const CDicomDirImage& image = *series.GetImage(i);
                    const CDicomHeader* file = reader.Read(image);
                    // An unreadable image, or one whose name cannot become a File ID, gets no
                    // record; its series record stays.
                    if (!file)
                        continue;
                    // The raw bytes go into the record, while the trimmed copy from UidText picks
                    // the record type and keys.
                    const QByteArray sopClass = UidFrom(*file, {0x0002, 0x0002}, {0x0008, 0x0016}, kUnknownUID);
                    const RecordKind& kind = RecordKindOf(UidText(sopClass));
                    auto imageRecord = NewRecord(kind.type);
                    // reader.Read has already refused names whose FileIDBytes are empty, so this
                    // value is not empty.
                    imageRecord->AddChild(MakeElement(0x0004, 0x1500, FileIDBytes(image.GetFileName())));
                    imageRecord->AddChild(MakeElement(0x0004, 0x1510, sopClass));
                    imageRecord->AddChild(MakeElement(0x0004, 0x1511,
                                                      UidFrom(*file, {0x0002, 0x0003}, {0x0008, 0x0018}, kUnknownUID)));
                    imageRecord->AddChild(MakeElement(0x0004, 0x1512, TransferSyntaxOf(*file)));
                    AppendKeys(*imageRecord, *file, kind.keys);
                    sequence->AddChild(std::move(imageRecord));
                }
            }
        }
    }
    output.AppendTag(std::move(sequence));
    // Offsets past 32 bits, or a record with unequal offset and type elements, stop the write
    // before any file is touched.
    if (!SetDirectoryRecordOffsets(output))
        return false;

    const QString path = m_rootFolder + QStringLiteral("DICOMDIR");
    // A read-only DICOMDIR is replaced; when the write fails it keeps its read-only permissions.
    return ReplaceFile(path, [&output](QIODevice& out) { return output.WriteDataSet(out); });
}
