#pragma once

#include "dicom/CTagArray.h"
#include "dicom/CUltrasoundRegion.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CDicomTag;
class QIODevice;

// Thrown inside a load when its elements would take more memory than the load's budget; the load
// boundary catches it and fails the load.
struct LoadBudgetExceeded
{
};

// True when a two-character text names one of the VRs that a bare explicit-VR file may start with.
bool IsVRName(const QString& text);

// One DICOM file held in memory: the parsed data set (through CTagArray), where it came from,
// its preamble, the raw bytes after the pixel data, a memory estimate and the ultrasound regions.
class CDicomHeader : public CTagArray
{
public:
    // File kinds.
    enum : int32_t { KindNone = 0, KindImage = 1, KindWaveform = 2, KindDicomDir = 3, KindDataSet = 5 };

    // What a load reads; the six path loads each use one of these. Weigh reads as File does but
    // leaves the pixel data's values in the file (see ReadForWeight).
    enum class LoadMode { Header, File, FirstFrame, DicomDir, DataSet, Weigh };

    static constexpr int MaxSequenceDepth = 64;

    // What a load may hold in memory, beyond the file's own bytes: a small multiple of the file
    // size plus an allowance for small files. A file whose elements would cost more (millions of
    // empty items, say) is refused like any unreadable file.
    static constexpr uint64_t LoadMemoryFactor = 8;
    static constexpr uint64_t LoadMemoryAllowance = 32ull * 1024 * 1024;
    static uint64_t LoadMemoryBudget(uint64_t fileSize)
    {
        return fileSize > (UINT64_MAX - LoadMemoryAllowance) / LoadMemoryFactor
                   ? UINT64_MAX
                   : fileSize * LoadMemoryFactor + LoadMemoryAllowance;
    }

    CDicomHeader();
    CDicomHeader(const CDicomHeader& source);
    // A null source gives an empty header.
    explicit CDicomHeader(const CDicomHeader* source);
    CDicomHeader& operator=(const CDicomHeader&) = delete;
    virtual ~CDicomHeader();

    // Frees everything read; the ultrasound regions are cleared as well.
    void Reset();

    // Loads. Each returns false (with an empty data set) when the file cannot be read as DICOM.
    bool ReadHeader(const QString& path);
    bool ReadFile(const QString& path);
    bool ReadFirstFrame(const QString& path);
    bool ReadDicomDir(const QString& path);
    bool ReadDataSet(const QString& path);
    // ReadFile for what the file weighs, not for its pixels: the same elements, but the fragments
    // of encapsulated pixel data keep their length and position without their values (those
    // FirstFrameFragmentCount asks for aside), native pixel data that the read buffer does not
    // hold yet is offered to ReadNativePixelsItself, and the bytes after the pixel data are not
    // kept. Memory is charged as ReadFile charges it, so a file refused for its elements is
    // refused here too.
    bool ReadForWeight(const QString& path);

    // The same loads from an open, readable, random-access device, or from the bytes of a whole
    // file in memory (shared, not copied). The path strings are left empty; file kind and
    // estimate follow the mode as for the path loads.
    bool LoadFromDevice(QIODevice& device, LoadMode mode);
    bool LoadFromMemory(const QByteArray& bytes, LoadMode mode);

    void SetFilePath(const QString& path);
    QString GetFileName() const { return m_fileName; }
    QString GetFolder() const { return m_folder; }
    QString GetFilePath() const { return m_filePath; }

    void UpdateFileKind();
    void UpdateMemoryEstimate();

    int32_t GetFileKind() const { return m_fileKind; }
    void SetFileKind(int32_t kind) { m_fileKind = kind; }
    // Byte size of the file being or last read.
    uint32_t GetFileSize() const { return static_cast<uint32_t>(m_fileSize); }
    uint64_t GetMemoryEstimate() const { return m_memoryEstimate; }
    // What the elements other than the pixel data hold as a document keeps them, for the memory
    // figure: every value's buffer (CTagData::HeldBytes, whatever its size) and each element's
    // objects in the header copies a document keeps.
    uint64_t GetHeldValueBytes() const;
    // Elements the read made (items and delimiters included).
    uint64_t GetElementCount() const { return m_elementCount; }
    // Native pixel data that holds fewer bytes than its declared frames need (a cut file, an
    // undefined length, a length past the end of the file, a value too short), as the last load
    // from a file or bytes found it, also when that load failed for it. Nothing when the pixels
    // were whole, encapsulated or not read.
    struct ShortPixelData
    {
        uint64_t held = 0;    // bytes of the value there in the file
        uint64_t needed = 0;  // bytes the declared frames take
        uint64_t frames = 0;  // frames declared
        // A value of undefined length: held counts the bytes to the end of the file, which an
        // uncompressed value cannot end on whatever their number.
        bool undefinedLength = false;
    };
    const std::optional<ShortPixelData>& GetShortPixelData() const { return m_shortPixelData; }
    // Why the last load from a file or bytes refused the data set, where the reader knows it (a
    // transfer syntax it does not read, elements beyond the load's memory, sequences nested too
    // deep, a value of undefined length where none may be), in words for a message that names the
    // file before them; empty when it read or failed for no such reason. Kept past the failed load,
    // as the note above.
    const QString& GetReadRefusal() const { return m_readRefusal; }
    uint16_t GetJpegQuality() const { return m_jpegQuality; }

    const std::array<uint8_t, 128>& GetPreamble() const { return m_preamble; }
    const std::array<uint8_t, 4>& GetMagic() const { return m_magic; }
    void SetPreamble(const std::array<uint8_t, 128>& preamble) { m_preamble = preamble; }
    void SetMagic(const std::array<uint8_t, 4>& magic) { m_magic = magic; }

    // Everything from the end of the Pixel Data element to the end of the file.
    const QByteArray& GetBytesAfterPixelData() const { return m_bytesAfterPixelData; }
    int32_t GetBytesAfterPixelDataCount() const { return static_cast<int32_t>(m_bytesAfterPixelData.size()); }

    bool GetStopAtPixelData() const { return m_stopAtPixelData; }
    bool GetFirstFrameOnly() const { return m_firstFrameOnly; }
    bool GetReadForWeight() const { return m_readForWeight; }

    // Stream reader entries.
    bool Parse();
    bool ReadDataSetElements();
    void UpdateTransferSyntaxFlags();

    // BEGIN writing
    // Writes the element with everything below it to out in this data set's encoding (the flags).
    // Elements of the meta group (0002) are always written explicit VR little endian. Defined
    // sequence and item lengths are brought up to date first. False when a write comes up short
    // or a length does not fit 32 bits; out then holds what was written so far.
    bool WriteTag(CDicomTag* element, QIODevice& out);
    // Bytes WriteTag writes for the element; also brings the defined lengths of the sequences and
    // items below it up to date.
    uint32_t GetWriteLength(CDicomTag* element);
    // An item: header, its elements, and a delimiter when its length is undefined.
    uint32_t GetItemWriteLength(CDicomTag* item);
    // The sum of the item sizes of a sequence (header not counted).
    uint32_t GetSequenceWriteLength(CDicomTag* sequence);
    // Preamble and "DICM" when the data set has a meta group, then every top-level element, then
    // the bytes that followed the pixel data when it was read (re-encoded when the data set's
    // encoding changed since). Group-length elements present are recomputed first. An empty data
    // set is refused (false, nothing written).
    bool WriteDataSet(QIODevice& out);
    // WriteDataSet to a file through a temporary file that replaces path only when complete;
    // a failed write (an empty data set included) leaves an existing file untouched and returns
    // false.
    bool WriteFile(const QString& path);

private:
    struct WriteEncoding
    {
        bool explicitVR = true;
        bool littleEndian = true;
    };
    WriteEncoding EncodingFor(const CDicomTag& element, WriteEncoding inherited) const;
    uint64_t MeasureElement(CDicomTag& element, WriteEncoding encoding);
    uint64_t MeasureItem(CDicomTag& item, WriteEncoding encoding);
    bool WriteElement(CDicomTag& element, QIODevice& out, WriteEncoding encoding);
    bool WriteItem(CDicomTag& item, QIODevice& out, WriteEncoding encoding);
    bool WriteBytesAfterPixelData(QIODevice& out);

public:
    // END writing

    // BEGIN editing
    // A deep copy of the first top-level element with the tag (the caller owns it), or null.
    std::unique_ptr<CDicomTag> CopyTag(uint16_t group, uint16_t element) const;
    // Stores a copy of element at its place in tag order, or copies it onto the listed element of
    // that tag (which keeps its identity). Keeps the group length of its group; a new Specific
    // Character Set re-encodes the text values. False only for null.
    bool SetTag(const CDicomTag* element);
    // SetTag that always inserts a plain copy (no frames), as used for directory records.
    bool SetPlainTag(const CDicomTag* element);
    // Deletes an element and keeps its group's length. False when out of range / not listed.
    bool RemoveTagAt(size_t index);
    bool RemoveTag(uint16_t group, uint16_t element);
    // Re-encodes every text value (SH, LO, ST, LT, PN, UT), items included, from one Specific
    // Character Set to another; items with their own character set are left alone.
    void ReencodeText(const QString& oldCharacterSet, const QString& newCharacterSet);
    void ReencodeSequence(CDicomTag* sequence, const QString& oldCharacterSet, const QString& newCharacterSet);
    // An element of the item at itemIndex of a sequence; an empty item matches its own tag.
    static CDicomTag* FindItemTag(const CDicomTag* sequence, size_t itemIndex, uint16_t group, uint16_t element);
    // After an edit below element (a sequence or an item): refreshes the defined lengths and item
    // group lengths from element up to the top level, then the top-level group length.
    void UpdateSequenceLengths(CDicomTag* element);
    // Guards of the tag editor.
    static bool IsTextEditableTag(uint16_t group, uint16_t element);
    static bool IsEditableTag(uint16_t group, uint16_t element);
    // Gives a data set read without a meta group a file meta group (explicit VR transfer syntax).
    void AddFileMetaGroup();
    // Inserts the meta elements (0002,0001) to (0002,0016) and the meta group length (0002,0000).
    void AddFileMetaElements(const QByteArray& sopClassUID, const QByteArray& sopInstanceUID,
                             const QByteArray& transferSyntaxUID);

private:
    bool SetTagImpl(const CDicomTag* element, bool plain);
    // The top-level (group,0000) in line with the group: cost is the size of that group only.
    void RefreshGroupLength(uint16_t group);
    // Every (g,0000) child of an item set to the size of the item's other elements of group g.
    void RefreshItemGroupLengths(CDicomTag& item, WriteEncoding encoding);
    void ReencodeSequenceItems(CDicomTag& sequence, const QString& oldCharacterSet, const QString& newCharacterSet);
    static void ReencodeElement(CDicomTag& element, const QString& oldCharacterSet, const QString& newCharacterSet);

public:
    // END editing

    // BEGIN geometry
    // The readers below answer for one frame of the file (0-based; 0 for a single-frame file).
    // An element at the top level with a value wins; otherwise enhanced multi-frame files hold it
    // in the frame's item of the Per-frame Functional Groups Sequence (5200,9230), else in the
    // Shared Functional Groups Sequence (5200,9229), inside the first item of the macro's sequence.

    // That element: the top-level one when it holds a value, else the functional groups' one, else
    // the top-level one (empty) or null.
    const CDicomTag* FindFrameGeometryTag(uint32_t frame, uint16_t macroGroup, uint16_t macroElement,
                                          uint16_t group, uint16_t element) const;
    // Only the functional groups' element with a value (the frame's own before the shared one), or null.
    const CDicomTag* FindFunctionalGroupTag(uint32_t frame, uint16_t macroGroup, uint16_t macroElement,
                                            uint16_t group, uint16_t element) const;
    // Window Center (0028,1050) or Window Width (0028,1051) of one frame, found as the geometry is:
    // the Frame VOI LUT Sequence (0028,9132) holds them in the functional groups.
    const CDicomTag* FindFrameWindowTag(uint32_t frame, uint16_t element) const;
    // Pixel spacing in millimetres, in element order: the row spacing (vertical distance between
    // the centres of adjacent rows) first, then the column spacing (horizontal). CR, DX and MG use
    // Imager Pixel Spacing (0018,1164), every other modality Pixel Spacing (0028,0030); the
    // functional groups' Pixel Measures Sequence (0028,9110) serves both. True when both are above
    // 0; a missing element leaves both outputs untouched.
    bool GetPixelSpacing(double& rowSpacing, double& columnSpacing, uint32_t frame = 0) const;
    // Writes the spacing, in element order, into the element GetPixelSpacing reads for this
    // modality, at the top level. False when nothing could be stored.
    bool SetPixelSpacing(double rowSpacing, double columnSpacing);
    // Slice Thickness (0018,0050), also from the Pixel Measures Sequence; false when missing, an
    // empty value gives 0.
    bool GetSliceThickness(double& thickness, uint32_t frame = 0) const;
    bool SetSliceThickness(double thickness);
    // The six direction cosines of (0020,0037), also from the Plane Orientation Sequence
    // (0020,9116); true only for exactly six values.
    bool GetImageOrientation(double& rowX, double& rowY, double& rowZ,
                             double& columnX, double& columnY, double& columnZ, uint32_t frame = 0) const;
    // Letters of the patient directions that the left, right, top and bottom image edges face,
    // from the cosines or, without them, from Patient Orientation (0020,0020). False when
    // neither is there; the labels are then untouched.
    bool GetOrientationLabels(QString& left, QString& right, QString& top, QString& bottom, uint32_t frame = 0) const;

    // Ultrasound regions, one per item of (0018,6011), rebuilt for a "US" header.
    void ReadUltrasoundRegions();
    void ClearUltrasoundRegions();
    size_t GetUltrasoundRegionCount() const { return m_ultrasoundRegions.size(); }
    // Null past the end of the list.
    const CUltrasoundRegion* GetUltrasoundRegion(size_t index) const
    {
        return index < m_ultrasoundRegions.size() ? &m_ultrasoundRegions[index] : nullptr;
    }
    const CUltrasoundRegion* GetCurrentUltrasoundRegion() const { return GetUltrasoundRegion(m_currentRegion); }
    uint32_t GetCurrentRegion() const { return m_currentRegion; }
    void SetCurrentRegion(uint32_t index) { m_currentRegion = index; }
    bool GetShowAllRegions() const { return m_showAllRegions; }

    // Appends the dump lines of an element and its subtree (UTF-16LE, CR LF) to out. depth is the
    // nesting level of the element's parent (-1 for a top-level element); characterSet is the
    // Specific Character Set text in force. See HeaderDump.h for whole files.
    static void WriteTextDump(QByteArray& out, const CDicomTag* element, int depth, QString characterSet);
    // END geometry

private:
    // Where a load reads from: a device, the bytes of a whole file, or an open file descriptor of
    // `size` bytes.
    struct LoadSource
    {
        QIODevice* device = nullptr;
        const QByteArray* bytes = nullptr;
        int fd = -1;
        uint64_t size = 0;
    };
    bool LoadPath(const QString& path, LoadMode mode);
    bool LoadBody(const LoadSource& source, LoadMode mode);
    bool LoadChecked(const LoadSource& source, LoadMode mode);
    void ClearReadState();

    // Reader steps; each advances the read offset. `limit` is the end of the enclosing value
    // (the file size at the top level); nothing is read past it.
    bool ReadMetaGroup();
    bool ReadVRAndLength(CDicomTag& tag, uint64_t limit);
    bool ReadValue(CDicomTag& tag, uint32_t length);
    bool ReadNativePixelData(CDicomTag& tag, uint32_t length);
    bool ReadSequence(CDicomTag& sequence, uint64_t limit, int depth);
    // The items of an undefined-length sequence up to its delimiter, with the current encoding.
    bool ReadUndefinedLengthItems(CDicomTag& sequence, uint64_t limit, int depth);
    bool ReadItem(CDicomTag& item, uint64_t limit, int depth);
    bool ReadItemElement(CDicomTag& item, uint64_t limit, int depth, bool& atEnd);
    bool ReadEncapsulatedPixelData(CDicomTag& pixelData, uint64_t limit);
    // The top-level encapsulated pixel data of a preview read: every item's length and position,
    // but only the values FirstFrameFragmentCount asks for (and the offset table's).
    bool ReadFirstFrameFragments(CDicomTag& pixelData, uint64_t limit);
    // count bytes at offset: what the read buffer holds of them from it, the rest from the source.
    bool ReadBytesAt(uint64_t offset, uint64_t count, char* out);
    // The value of count bytes at offset into the element's own buffer (padded as ReplaceValue
    // pads): a large one, or one away from the read offset, that the read buffer does not hold
    // is read straight from the source into it.
    bool ReadValueAt(CDicomTag& tag, uint64_t offset, uint32_t count);
    // True when the read buffer holds count bytes at offset.
    bool InBuffer(uint64_t offset, uint64_t count) const;
    bool EnsureAvailable(uint64_t count);
    bool GrowReadBuffer(uint64_t end);
    // True while a load reads from a file or device (not from bytes in memory).
    bool HasFileSource() const { return m_device != nullptr || m_fd >= 0; }
    // Reads count bytes at offset of the file or device being loaded; false when they are not all there.
    bool ReadSourceBytes(uint64_t offset, uint64_t count, char* out);
    bool ReadSourcePiece(uint64_t offset, uint64_t count, char* out);

    // Primitives on the buffered stream, in the data set's byte order.
    bool Fits(uint64_t count, uint64_t limit) const;
    bool ReadTag(uint16_t& group, uint16_t& element, uint64_t limit);
    bool PeekTag(uint16_t group, uint16_t element, uint64_t limit);
    bool SkipDelimiter(uint64_t limit);
    bool ReadU16(uint16_t& value, uint64_t limit);
    bool ReadU32(uint32_t& value, uint64_t limit);
    const uint8_t* Current() const;
    bool ByteOrderTest(bool littleEndian);
    // The group of the first tag alone, read in that byte order, at most 0x0028.
    bool FirstGroupTest(bool littleEndian);
    // Notes native pixel data whose value, starting at valueStart, holds `held` bytes, when that
    // is fewer than the frames it declares need, or when its length is undefined.
    void NoteShortPixelData(uint64_t held, uint64_t valueStart, bool undefinedLength = false);
    bool KeepBytesAfterPixelData();
    bool ReadDirect(uint64_t offset, uint64_t count, QByteArray& out);
    void DropElements();
    bool IsDeflatedTransferSyntax() const;
    // True (and the refusal noted) when the data set's transfer syntax is one the reader refuses.
    bool RefusesTransferSyntax();
    // False, with the reason noted, for a value of undefined length that is neither a sequence nor
    // pixel data: no length of the file's bytes can end it.
    bool DefinedOrRefused(const CDicomTag& tag);
    std::unique_ptr<CDicomTag> MakeElement(uint16_t group, uint16_t element);
    // Counts memory the load takes; past the budget the load is abandoned (an exception caught
    // at the load boundary).
    void ChargeLoad(uint64_t bytes);

    QString m_fileName;
    QString m_folder;
    QString m_filePath;

    // Reading state; lives only during a load.
    QIODevice* m_device = nullptr;
    int m_fd = -1;
    // Bytes of the file from m_bufferStart on (for bytes in memory: all of them, from 0).
    QByteArray m_readBuffer;
    uint64_t m_bufferStart = 0;
    uint64_t m_fileSize = 0;
    uint64_t m_readOffset = 0;
    uint64_t m_loadCharge = 0;
    uint64_t m_loadBudget = UINT64_MAX;

    int32_t m_fileKind = KindNone;
    std::array<uint8_t, 128> m_preamble{};
    std::array<uint8_t, 4> m_magic{};
    QByteArray m_bytesAfterPixelData;
    // The encoding those bytes were read in.
    bool m_afterExplicitVR = true;
    bool m_afterLittleEndian = true;
    bool m_stopAtPixelData = false;
    bool m_firstFrameOnly = false;
    bool m_readForWeight = false;
    uint16_t m_jpegQuality = 96;
    uint64_t m_memoryEstimate = 0;
    uint64_t m_heldValueBytes = 0;
    uint64_t m_elementCount = 0;
    std::optional<ShortPixelData> m_shortPixelData;
    QString m_readRefusal;

protected:
    // A native Pixel Data value of `count` bytes lies in the file at `offset`, holding `frames`
    // frames of `frameBits` bits, and is about to be read into the element. A subclass that makes
    // its own use of the bytes may read them itself (ReadFileBytes) and return true: the element is
    // then kept without its value or frames. Called during a load from a file only, with the
    // elements before Pixel Data read and filled in.
    virtual bool ReadNativePixelsItself(uint64_t offset, uint64_t count, uint64_t frameBits, size_t frames)
    {
        (void)offset, (void)count, (void)frameBits, (void)frames;
        return false;
    }
    // Asked before each piece of the file is read (count bytes from offset, at most a few MB): false
    // stops the load there, which then fails.
    virtual bool MayReadOn(uint64_t offset, uint64_t count)
    {
        (void)offset, (void)count;
        return true;
    }
    // Reads count bytes of the file being loaded, from offset, into out; false when they are not
    // all there.
    bool ReadFileBytes(uint64_t offset, uint64_t count, void* out);
    // A preview read (LoadMode::FirstFrame) and a read for the weighing walk the fragment items of
    // encapsulated pixel data first, then read the values of the first n fragments only, n being
    // what this returns for the walked element (its offset table read, each fragment with its length and position but
    // no value yet; the elements before it read and filled in). The other fragments keep their
    // length and position without a value. By default every fragment is read.
    virtual size_t FirstFrameFragmentCount(const CDicomTag& pixelData) const
    {
        return pixelData.GetChildCount() > 0 ? pixelData.GetChildCount() - 1 : 0;
    }

    // Ultrasound regions: filled and queried by the geometry operations.
    std::vector<CUltrasoundRegion> m_ultrasoundRegions;
    uint32_t m_currentRegion = 0;
    bool m_showAllRegions = true;
};
