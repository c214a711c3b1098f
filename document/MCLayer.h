#pragma once

#include "document/MCWindowLevelState.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CDicomFile;
class MCBitmap;
class MCImage;

// The display layer of one frame: its image and the cached display picture rendered through
// the frame's level/window, palette, inversion and VOI LUT.
//
// In the on-demand form (a file and an owned image) the layer decodes its frame from the file
// when asked and gives the pixels back on release. Otherwise the image belongs to the frame's
// undo stack and the layer only points at it.
class MCLayer
{
public:
    // Error type of the rendering step; its text is what the user is shown.
    struct MCError
    {
        QString text;
    };

    // Where rendering errors go; unset, they are shown in a message box with the error icon.
    using ErrorSink = std::function<void(const QString&)>;

    // Over an image the layer does not own (file may be null for a plain image).
    MCLayer(CDicomFile* file, MCImage* image, bool inverted);
    // On-demand form over frame frameIndex of file.
    MCLayer(CDicomFile* file, std::int32_t frameIndex);
    MCLayer(const MCLayer&) = delete;
    MCLayer& operator=(const MCLayer&) = delete;
    ~MCLayer();

    void Release();

    // The frame's image, decoded first in the on-demand form; null when decoding failed.
    MCImage* GetImage();
    // The image without decoding.
    MCImage* PeekImage() const { return m_image; }
    bool IsOnDemand() const { return m_file != nullptr && m_ownsImage; }

    // Builds the display picture when it is missing; true when the layer then has one.
    bool GetDisplayBitmap();
    bool HasDisplayBitmap() const { return !m_displayBitmap.isNull(); }
    // The cached picture (null when not built); writable for the overlay-plane burn-in.
    QImage& DisplayBitmap() { return m_displayBitmap; }
    const QImage& DisplayBitmap() const { return m_displayBitmap; }
    void DropDisplayBitmap() { m_displayBitmap = QImage(); }
    // On-demand form: frees the image (decoded again on next use) and the picture.
    void ReleaseOnDemandImage();

    // Normal form: the layer points at another image. On-demand form: the layer takes the
    // image over and the file is given it to write back.
    void SetImage(MCImage* image);
    void SetOwnedImage(std::unique_ptr<MCImage> image);

    // A new DIB of the image (32-bit), or null without image.
    std::unique_ptr<MCBitmap> BuildDib();

    void SetWindowLevelState(const MCWindowLevelState& state);
    const MCWindowLevelState& GetWindowLevelState() const { return m_wl; }

    const QString& GetName() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    bool IsInverted() const { return m_inverted; }
    void SetInverted(bool inverted) { m_inverted = inverted; }
    CDicomFile* GetFile() const { return m_file; }
    std::int32_t GetFrameIndex() const { return m_frameIndex; }
    std::int32_t GetPaletteIndex() const { return m_paletteIndex; }
    void SetPaletteIndex(std::int32_t index);
    bool GetUseVoiLut() const { return m_useVoiLut; }
    void SetUseVoiLut(bool use) { m_useVoiLut = use; }
    std::int32_t GetVoiLutIndex() const { return m_voiLutIndex; }
    void SetVoiLutIndex(std::int32_t index) { m_voiLutIndex = index; }
    bool OwnsImage() const { return m_ownsImage; }

    void SetErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }

private:
    void ApplyToImage(MCImage& image) const;

    QString m_name;
    MCImage* m_image = nullptr;
    std::unique_ptr<MCImage> m_ownedImage; // the on-demand image
    bool m_inverted = false;
    QImage m_displayBitmap;
    CDicomFile* m_file = nullptr;
    std::int32_t m_frameIndex = 0;
    std::int32_t m_paletteIndex = 7;
    MCWindowLevelState m_wl;
    bool m_ownsImage = false;
    bool m_useVoiLut = false;
    std::int32_t m_voiLutIndex = 0;
    ErrorSink m_errorSink;
};
