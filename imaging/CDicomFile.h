#pragma once

#include "dicom/CDicomHeader.h"
#include "imaging/DecodeCount.h"
#include "imaging/FragmentFrames.h"
#include "imaging/FrameLayout.h"
#include "imaging/MCImage.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CDicomTag7FE0;
class QFile;

// 12-bit packed samples (two in three bytes) to 16-bit words; empty when byteCount is too short.
std::vector<uint16_t> Unpack12Bit(uint64_t pixelCount, const uint8_t* bytes, uint64_t byteCount);

// One DICOM file in memory with one image slot per frame.
//
// Slots either own their image or refer to one that a caller took over
// (TakeFrame); only owned images are ever deleted here. Decoding keeps all
// state on the stack of the call, so different files (or const queries) can be
// used from several threads; one CDicomFile is used by one thread at a time.
class CDicomFile : public CDicomHeader
{
public:
    CDicomFile();
    // A copy of the source's header without group 7FE0 and without frames; null gives an empty file.
    explicit CDicomFile(const CDicomFile* source);
    static std::unique_ptr<CDicomFile> FromHeader(const CDicomFile* source)
    {
        return std::make_unique<CDicomFile>(source);
    }
    CDicomFile(const CDicomFile&) = delete;
    CDicomFile& operator=(const CDicomFile&) = delete;
    ~CDicomFile() override;

    // Opening. Each clears the object first and reports failure only as false.
    bool Open(const QString& path, bool decodeAll);
    bool OpenLazy(const QString& path, bool keepPixelData);
    // A preview: the first frame read and decoded, and only it (of encapsulated data only the
    // fragments it takes are read); the frame count is what the file holds. The read stop
    // (SetReadStop) also stops the decode, and the open fails.
    bool OpenPreview(const QString& path);
    // Open from bytes in memory (tests, fuzzing, previews of data not on disk).
    bool OpenFromMemory(const QByteArray& bytes, bool decodeAll);
    // Open(path, true) with the frames decoded by the caller, several at once: OpenForFrames reads
    // the file as that open does and makes its slots; DecodeFrameInto then decodes one frame into
    // its slot as that open does (its value range in lo, hi; false when it failed), and may run
    // on several threads at once for different frames while nothing else touches the file;
    // FinishFrames, once every frame was tried, leaves the file as that open does. lastDecoded is
    // the highest frame that decoded, with its range (none: no frame decoded). A decode given up
    // by stop (JPEG stops inside the frame) is false and leaves the frame as never tried.
    bool OpenForFrames(const QString& path);
    bool DecodeFrameInto(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop = nullptr);
    struct DecodedRange
    {
        uint32_t frame = 0;
        int32_t lo = 0;
        int32_t hi = 255;
    };
    void FinishFrames(std::optional<DecodedRange> lastDecoded);
    // The opens from a file stop reading once stop is set (at the next piece of at most a few MB)
    // and fail; null: they read to the end. stop must outlive the open.
    void SetReadStop(const std::atomic<bool>* stop) { m_readStop = stop; }
    // The opens from a file tell count, before each piece they read, how many of the file's bytes
    // lie before it (what a progress bar shows of the read); null: none. count must outlive the open.
    void SetReadCount(std::atomic<uint64_t>* count) { m_readCount = count; }
    // Threads one frame's decode may use (0: one per core). 1 by default: a series or a file of
    // several frames decodes its frames side by side, each on one thread; a lone frame may take
    // every core.
    void SetDecodeThreads(int threads) { m_decodeThreads = threads; }
    // A preview shown within width x height: a JPEG 2000 frame is decoded at the lowest of its
    // resolutions that still covers it (its image then smaller than the header's rows and
    // columns). 0 x 0: whole frames, the default.
    void SetPreviewBound(uint32_t width, uint32_t height)
    {
        m_previewWidth = width;
        m_previewHeight = height;
    }
    int GetDecodeThreads() const { return m_decodeThreads; }
    // The frames decoded from now on tell count how far each has gone (a decoder that can:
    // JPEG 2000); null: none. A decode keeps count as long as it runs.
    void SetDecodeCount(std::shared_ptr<DecodeCount> count) { m_decodeCount = std::move(count); }
    // Called on the reading thread before each piece of a file's bytes that an open is about to
    // read (bytes [from, to) of the file; preview: the open reads the first frame only), unless
    // the read was stopped; lets a test hold a read where it wants. Empty: none. Set it while
    // nothing is read.
    using ReadHook = std::function<void(uint64_t from, uint64_t to, bool preview)>;
    static void SetReadHook(ReadHook hook);
    // Between OpenForFrames and FinishFrames: frame index as another open of the same file decoded
    // it (an empty image: it failed), taken in place of decoding it here. A palette colour frame
    // then holds this file's colour table, shared with its other frames, in place of its own.
    void AdoptDecodedFrame(uint32_t index, MCImage image);
    void Clear();

    // A document lists every frame: its frame state and its entries in the Thumbnails pane and the
    // frame lists, about kListEntryBytes. Opens for a document weigh these with the file's decoded
    // frames (see imaging/DecodeWeight.h): a small file of thousands of tiny frames whose list
    // alone its bytes do not answer for is refused, and the open says why (GetOpenRefusal).
    // Thumbnails are not counted: the document makes them only for the items the pane shows and
    // keeps a bounded number. Kept across opens and Clear.
    static constexpr uint64_t kListEntryBytes = 3 * 1024;
    void SetFramesListed(bool listed) { m_framesListed = listed; }
    // What listing one frame of this file holds (its frame state and entries).
    uint64_t GetListedFrameBytes() const;
    // Bytes of one frame's slot and image objects and of the palette its image holds alone, pixels
    // aside (a 16-bit colour table the frames share is counted once for the file, not here).
    uint64_t GetFrameObjectBytes() const;
    // What the frames' list takes for the whole file (0 unless the frames are listed).
    uint64_t GetListedBytes() const;
    // Why the last open refused the file whole (more frames than its bytes answer for, pixel data
    // short of its frames, a transfer syntax the reader refuses), in words for a message that names
    // the file before them; empty when it was not refused so.
    const QString& GetOpenRefusal() const { return m_openRefusal; }

    // Frames. GetFrame decodes an empty slot on demand; null when the frame is absent. A frame
    // whose decoding failed is never decoded again (GetFrame, DecodeFrame, DecodeFrameImage), until
    // its pixel data is written anew: a failing frame can cost as much as the decode of a whole one.
    MCImage* GetFrame(uint32_t index);
    // On-demand mode only: deletes the slot's image (when owned) and empties the slot.
    void ReleaseFrame(uint32_t index);
    // Decode-all mode: the slot owns image from now on, the previous owned image is deleted
    // unless it is the same object. On-demand mode: the slot is untouched and the image is
    // handed back to the caller (written back into the pixel data once re-encoding exists).
    std::unique_ptr<MCImage> SetFrame(uint32_t index, std::unique_ptr<MCImage> image);
    // The slot refers to an image owned elsewhere (never deleted here).
    void SetFrameView(uint32_t index, MCImage* image);
    // Ownership of the slot's image passes to the caller; the slot keeps referring to it.
    // Null when the slot is empty or not owned.
    std::unique_ptr<MCImage> TakeFrame(uint32_t index);
    // The slot's owned image is handed over and the slot emptied.
    std::unique_ptr<MCImage> DetachFrame(uint32_t index);
    void SwitchToLazy();

    uint32_t GetFrameImageCount() const { return static_cast<uint32_t>(m_slots.size()); }
    // Frames of a file that was read: Number of Frames clamped to what its pixel data holds
    // (native frames present, or frames found among the fragments). The declared count is
    // kept for files built in memory and header copies.
    uint64_t GetFrameCount() const;
    uint64_t GetDeclaredFrameCount() const { return CDicomHeader::GetFrameCount(); }
    bool IsFrameCountClamped() const { return GetFrameCount() < GetDeclaredFrameCount(); }
    // Fragments [first, last) of each frame of encapsulated pixel data; empty for native data.
    std::vector<FragmentRange> GetFrameFragments() const;
    bool GetFrameFragmentRange(uint32_t index, FragmentRange& range) const;
    bool HasSlotArray() const { return m_hasSlots; }
    // True when decoding of the frame was tried and failed.
    bool IsFrameFailed(uint32_t index) const;
    // True while the frame's slot holds its image (nothing is decoded to answer).
    bool HoldsFrame(uint32_t index) const { return index < m_slots.size() && m_slots[index].image != nullptr; }
    // True while every non-empty slot is owned by this file.
    bool GetOwnsImages() const;

    bool GetDecodeAll() const { return m_decodeAll; }
    bool GetKeepPixelData() const { return m_keepPixelData; }
    bool IsOnDemand() const { return m_onDemand; }
    int32_t GetMinPixelValue() const { return m_minPixelValue; }
    int32_t GetMaxPixelValue() const { return m_maxPixelValue; }

    // Rescale helpers: stored pixel units <-> modality units.
    void ModalityToStoredWindow(int32_t& width, int32_t& centre) const;
    void StoredToModalityWindow(int32_t& width, int32_t& centre) const;
    int32_t StoredToModalityValue(int32_t value) const;
    int32_t StoredToModalityWidth(int32_t width) const;
    int32_t GetModalityWindowCenter() const;

    // Header reads and edits.
    int16_t GetSamplesPerPixel() const;
    bool GetPixelPaddingValue(int32_t& value) const;
    bool GetSmallestPixelValue(int32_t& value) const;
    bool GetLargestPixelValue(int32_t& value) const;
    void SetImageSize(int32_t columns, int32_t rows);
    void SetPhotometricRgb8();
    // One 8-bit unsigned grey sample: MONOCHROME2, 8/8/7, no planar configuration or palette.
    void SetPhotometricMono8();
    const CUltrasoundRegion* GetUSRegion(size_t index) const { return GetUltrasoundRegion(index); }
    const CUltrasoundRegion* GetCurrentUSRegion() const { return GetCurrentUltrasoundRegion(); }

    // Writes the image back as frame index of the pixel data, in the file's transfer syntax and
    // stored form; a copy is encoded, the image itself never changes (CDicomFileEncode.cpp).
    // False, with the frame unchanged, when it cannot be written.
    bool EncodeFrame(uint32_t index, const MCImage& image);

    // Frame decoding (CDicomFileDecode.cpp).
    // stop: given up between frames, or inside a JPEG frame, once it is set (false then, the
    // frames left undecoded and not failed).
    bool DecodeAllFrames(const std::atomic<bool>* stop = nullptr);
    bool DecodeFrame(uint32_t index);
    // The image of one frame from the data in memory, without touching the slots or the
    // window block; empty when the frame cannot be decoded. Safe to call from several
    // threads at once on the same file while nothing modifies it.
    MCImage DecodeFrameImage(uint32_t index) const;
    // Called with the frame's index each time the bytes of a frame are decoded (tests count
    // decodes with it); returns the hook it replaces. Set it while no frame is being decoded.
    using FrameDecodeHook = std::function<void(uint32_t index)>;
    static FrameDecodeHook SetFrameDecodeHook(FrameDecodeHook hook);
    // The stored samples of one frame in native layout (codec output for encapsulated data).
    // Empty on failure. stop: see DecodeJpegStream; stopped, when given, tells whether the decode
    // was left because of it.
    QByteArray GetStoredFrame(uint32_t index, FrameLayout& layout, const std::atomic<bool>* stop = nullptr,
                              bool* stopped = nullptr) const;
    // The level-window block for a frame of pixel range lo..hi; the file's window is the one
    // given for that frame (0-based within this file).
    void InitDefaultWindow(int32_t lo, int32_t hi, uint32_t frame = 0);
    // Bits per pixel of the images made: 8, 16, 24 or 32.
    int GetImageDepth() const;
    // Why this file's frames cannot be shown whatever their bytes hold (a compression, a sample
    // size or a photometric form that has no decoder here); empty when they can be decoded.
    QString GetRefusedPixelsReason() const;
    // Why the file cannot be shown: the reason above, or, once decoding its first frame was tried
    // and failed, that the pixel data does not give the frame the header declares (pixels cut
    // short or missing); empty when nothing is known against it.
    QString GetUnshownPixelsReason() const;
    // What every frame of the file takes decoded, as kept and as shown (stretched by the pixel
    // aspect ratio) with what the decoders hold while they decode them (the coefficients progressive
    // JPEG frames are decoded into, the 32-bit samples of JPEG 2000 frames), and whether the file's
    // bytes answer for it and for what the decoder builds
    // for all its frames together (see imaging/DecodeWeight.h, imaging/Jpeg2000Header.h): frames
    // of a file that does not are never decoded.
    uint64_t GetDecodedBytes() const;
    // The decoded bytes and, for a document, what its list of the frames holds: one weight.
    uint64_t GetWeighedBytes() const;
    bool DecodedWithinFile() const;
    // How many of the file's frames the weighing lets decode at once, each with its decoder's
    // memory counted: JPEG 2000 frames as many as the file's bytes answer for, at least one and at
    // most one a core; 0 for frames whose decoding holds nothing the weighing counts per frame.
    uint32_t GetFramesDecodedAtOnce() const { return m_framesAtOnce; }
    // What showing the file takes in memory as the weighing counts it (opened with the frames
    // listed): the figure its refusal names when it is refused for its weight, else what its
    // frames, their list and the decoder take (GetWeighedBytes) with the large values read beside
    // the frames (GetHeldValueBytes).
    uint64_t GetWeighedEstimate() const;
    // The same for the file at path, weighed as an open for a document weighs it: its frames
    // present and what the decoder asks of them (nothing decoded), with no more of the file read
    // than the weighing looks at: the elements, the fragments' item headers and, of a compressed
    // frame, the start of its stream as far as the walk of its markers goes. The memory figure the
    // browser and the open dialog show, and the one a DICOMDIR series is weighed by. 0 when its
    // header does not read; once stop is set the read stops and the figure is its header's.
    static uint64_t WeighedEstimateOf(const QString& path);
    static uint64_t WeighFile(const QString& path, const std::atomic<bool>* stop);

protected:
    // Native 16-bit grey frames of a file opened with every frame decoded are read straight into
    // their images and masked where they lie: no buffer of the stored value, no copy.
    bool ReadNativePixelsItself(uint64_t offset, uint64_t count, uint64_t frameBits, size_t frames) override;
    // A preview reads the fragments of the first frame only.
    size_t FirstFrameFragmentCount(const CDicomTag& pixelData) const override;
    bool MayReadOn(uint64_t offset, uint64_t count) override;

private:
    struct Slot
    {
        MCImage* image = nullptr;
        std::unique_ptr<MCImage> owned;  // set when image is ours
        bool failed = false;
    };

    void FreeSlots();
    void MakeSlots(uint64_t count);
    // Why the file's frames are refused before anything is made for them, empty when they are
    // not: one slot and one image per frame, its own palette included, and the colour table the
    // frames share must stay within the load's memory budget (a small multiple of the file size),
    // so that a file of millions of tiny frames is not decoded; and with the
    // frames listed, what the list holds must be answered for by the file's bytes as decoded
    // frames are.
    QString FramesRefusal() const;
    // The bytes FramesRefusal names, 0 when it refuses nothing.
    uint64_t FramesRefusedBytes() const;
    // The bytes the refusal of frames beyond what the file's bytes answer for names
    // (GetRefusedPixelsReason), 0 when they are within.
    uint64_t DecodedRefusedBytes() const;
    // Why the file is refused when its native pixel data holds fewer bytes than its frames need
    // (GetShortPixelData), empty when it does not.
    QString ShortPixelDataRefusal() const;
    // Bytes of the palette each decoded frame's image holds of its own (8-bit images).
    uint64_t GetFramePaletteBytes() const;
    // Bytes of the colour table all the file's 16-bit palette colour frames share, once for the file.
    uint64_t GetSharedPaletteBytes() const;
    // The frames' objects together with the table they share (frames x GetFrameObjectBytes, plus
    // GetSharedPaletteBytes), saturating.
    uint64_t GetFramesObjectBytes(uint64_t frames) const;
    // The colour table of the file's 16-bit palette colour frames, empty when its tables give none.
    MCPalette GetSharedPalette() const;
    // Weighs what the decoder builds for all the frames' streams together (JPEG 2000 only). After
    // a read for the weighing only what the decoder holds is weighed (the figure), from as much of
    // each stream as that takes; false when a read of those bytes failed or was stopped.
    bool WeighDecoderWork();
    // An open that reads the file for its weight alone (ReadForWeight): FinishOpen's checks and
    // figures, with no frame and no slot made.
    bool OpenForWeight(const QString& path);
    // Appends to `bytes` the bytes of the stream of the fragments `range` from bytes.size() on, up
    // to `want` from its start or its end; its whole length in `length`. A fragment's value the
    // read left in the file is read from it here, each piece asked for (MayReadOn) first. False
    // when a read fails or is stopped.
    bool ReadStreamStart(const CDicomTag& pixel, FragmentRange range, uint64_t want, QByteArray& bytes,
                         uint64_t& length);
    bool OpenChecked(const QString* path, const QByteArray* bytes, bool decodeAll);
    bool OpenLazyChecked(const QString& path, bool keepPixelData);
    bool OpenPreviewChecked(const QString& path);
    void StoreImage(uint32_t index, MCImage image);
    bool FinishOpen(bool readOk);
    bool BorrowPixelData();
    MCImage BuildFrame(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop = nullptr,
                       bool* stopped = nullptr) const;
    // Where a compressed frame's samples are decoded to: given the layout decoded and its bytes, memory
    // of that many bytes, or null for a frame of its own.
    using StoredTarget = std::function<uint8_t*(const FrameLayout& layout, uint64_t bytes)>;
    // GetStoredFrame, and whether the codec made RGB of samples stored otherwise (a JPEG 2000 frame
    // of 4:2:2 or 4:2:0 colour, converted as opj_decompress converts it). A compressed frame goes
    // where into says when it gives memory: the frame is then empty and decodedInto set once the
    // decode succeeded.
    QByteArray ReadStoredFrame(uint32_t index, FrameLayout& layout, bool& madeRgb,
                               const std::atomic<bool>* stop = nullptr, bool* stopped = nullptr,
                               const StoredTarget* into = nullptr, bool* decodedInto = nullptr) const;
    // The frame decoded while the file was read, taken out of it, or else decoded now.
    MCImage TakeOrBuildFrame(uint32_t index, int32_t& lo, int32_t& hi, const std::atomic<bool>* stop = nullptr,
                             bool* stopped = nullptr);
    // The window a frame of value range lo..hi gets in its own header (not the file's block).
    void SetFrameWindow(MCImage& image, uint32_t index, int32_t lo, int32_t hi) const;
    void ApplyWindow(MCImage& image, uint32_t frame, int32_t lo, int32_t hi);
    void ApplyAspectRatio();
    // One frame's image stretched by the pixel aspect ratio, as ApplyAspectRatio does.
    void StretchForAspectRatio(MCImage& image) const;
    bool SetShortTag(uint16_t group, uint16_t element, const QByteArray& value, const char* vr);
    void CountFramesPresent();
    void RefreshFragmentMap();

    // Frames the pixel data held when the file was read; valid when m_framesKnown.
    bool m_framesKnown = false;
    uint64_t m_framesPresent = 0;
    // Fragment map of the pixel data element it was made for (checked on use).
    std::vector<FragmentRange> m_fragmentFrames;
    const CDicomTag* m_mappedPixel = nullptr;
    size_t m_mappedChildren = 0;

    std::vector<Slot> m_slots;
    bool m_hasSlots = false;
    // Frames decoded while the file was read (ReadNativePixelsItself), until DecodeAllFrames
    // takes them into the slots.
    struct FrameRead
    {
        MCImage image;
        int32_t lo = 0;
        int32_t hi = 0;
    };
    std::vector<FrameRead> m_framesRead;
    // Native frames a read for the weighing counted and left in the file.
    std::optional<uint64_t> m_framesNotRead;
    // The file that a read for the weighing left the pixel data's values in, once they are read.
    std::unique_ptr<QFile> m_streamFile;
    bool m_decodeWhileReading = false;
    bool m_decodeAll = true;
    bool m_keepPixelData = false;
    bool m_onDemand = false;
    bool m_framesListed = false;
    const std::atomic<bool>* m_readStop = nullptr;
    uint32_t m_previewWidth = 0;
    uint32_t m_previewHeight = 0;
    std::atomic<uint64_t>* m_readCount = nullptr;
    int m_decodeThreads = 1;
    std::shared_ptr<DecodeCount> m_decodeCount;
    QString m_openRefusal;
    // What the open refused the file for, in bytes, when it was refused for its frames.
    uint64_t m_openRefusedBytes = 0;
    // Why the decoder's structures for all the file's JPEG 2000 frames together are beyond what
    // its bytes answer for (weighed once, at the open); empty when they are not.
    QString m_decoderWorkRefusal;
    // What the decoders hold beyond the frames while they decode them: the coefficients JPEG
    // frames of several scans are decoded into first (all frames together), the 32-bit samples of
    // JPEG 2000 frames (the largest frame's, once for each frame decoded at once).
    uint64_t m_decoderBytes = 0;
    uint32_t m_framesAtOnce = 0;
    // The first frame's JPEG 2000 components are sampled in a way no frame is made of (read at the
    // open with the decoder's work, said when that frame fails).
    bool m_firstFrameSamplingRefused = false;
    // Why the decoder is not given the first frame's JPEG 2000 stream, where the stream tells (read
    // with the sampling, said when that frame fails); empty when it does not.
    QString m_firstFrameStreamRefusal;
    // The table GetSharedPalette gives every frame: made by the first frame built (frames are built
    // on several threads at once) and again only when the file's tables it was made from change.
    struct SharedPalette
    {
        std::mutex mutex;
        bool made = false;
        QByteArray red, green, blue;  // the file's tables it was made from
        int32_t description[9] = {};
        MCPalette table;
    };
    mutable SharedPalette m_sharedPalette;
    int32_t m_minPixelValue = 0;
    int32_t m_maxPixelValue = 0;
};
