/*
 * Holds one frame's image for display and caches the picture rendered from it. In the on-demand
 * form GetImage decodes the frame from the file, takes the pixels over and stamps the layer's
 * palette and window/level onto them. GetDisplayBitmap renders from that image once and reuses the
 * result. SetImage and SetOwnedImage replace the image and drop the cached picture, so the next
 * GetDisplayBitmap renders again.
 */
#include "document/MCLayer.h"

#include "document/DisplayRendering.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "services/MessageBox.h"

MCLayer::MCLayer(CDicomFile* file, MCImage* image, bool inverted)
    : m_image(image), m_inverted(inverted), m_file(file)
{
}

// Inversion follows the file's MONOCHROME1 interpretation. A negative frameIndex makes GetImage
// return null.
MCLayer::MCLayer(CDicomFile* file, std::int32_t frameIndex)
    : m_inverted(file != nullptr && file->IsMonochrome1()), m_file(file), m_frameIndex(frameIndex), m_ownsImage(true)
{
}

MCLayer::~MCLayer() = default;

// Outside the on-demand form the image pointer is kept, because the layer does not own it.
void MCLayer::Release()
{
    m_displayBitmap = QImage();
    if (IsOnDemand()) {
        m_ownedImage.reset();
        m_image = nullptr;
    }
    m_name.clear();
}

void MCLayer::ApplyToImage(MCImage& image) const
{
    image.SetPaletteIndex(m_paletteIndex);
    if (MCImageHeader* h = image.GetHeader()) {
        h->windowCentre = m_wl.centre;
        h->windowWidth = m_wl.width;
    }
}

MCImage* MCLayer::GetImage()
{
    if (m_image != nullptr)
        return m_image;
    // A negative frame index means there is no frame to decode.
    if (m_file == nullptr || m_frameIndex < 0)
        return nullptr;
    MCImage* decoded = m_file->GetFrame(static_cast<std::uint32_t>(m_frameIndex));
    if (decoded == nullptr)
        return nullptr;
    // If DetachFrame yields nothing, the decoded frame is copied so the layer still owns its
    // pixels.
    if (m_file->IsOnDemand()) {
        // The layer alone owns the pixels from here on.
        m_ownedImage = m_file->DetachFrame(static_cast<std::uint32_t>(m_frameIndex));
        if (!m_ownedImage)
            m_ownedImage = std::make_unique<MCImage>(*decoded);
        m_image = m_ownedImage.get();
    } else {
        // A file that keeps its frames keeps owning them; the layer only points at the slot.
        m_image = decoded;
    }
    // An empty image counts as a failed decode and is freed, so the next call tries decoding
    // again.
    if (m_image->IsEmpty()) {
        m_ownedImage.reset();
        m_image = nullptr;
        return nullptr;
    }
    // The layer's palette and window/level override the decoded header's values, so a re-decoded
    // frame keeps the user's settings.
    ApplyToImage(*m_image);
    return m_image;
}

bool MCLayer::GetDisplayBitmap()
{
    if (!m_displayBitmap.isNull())
        return true;
    MCImage* image = GetImage();
    if (image == nullptr)
        return false;
    // A false result and an MCError both leave the picture null. The error text goes to the sink,
    // or to a message box when no sink is set.
    try {
        // 8-bit colour shows as its 24-bit colours would, straight from the palette: no copy of
        // the image at 3 bytes a pixel.
        if (!ToLayerBitmapInto(*image, m_file, m_inverted, m_useVoiLut, m_voiLutIndex, m_displayBitmap))
            m_displayBitmap = QImage();
    } catch (const MCError& error) {
        m_displayBitmap = QImage();
        if (m_errorSink)
            m_errorSink(error.text);
        else
            ShowMessage(0, error.text, MessageButtons::Ok, MessageIcon::Error);
    }
    return !m_displayBitmap.isNull();
}

void MCLayer::ReleaseOnDemandImage()
{
    if (!IsOnDemand())
        return;
    m_displayBitmap = QImage();
    m_ownedImage.reset();
    m_image = nullptr;
}

void MCLayer::SetImage(MCImage* image)
{
    if (IsOnDemand()) {
        // Passing the image already held keeps it. Any other image is copied into the layer and
        // handed to the file to encode back into its frame.
        if (image != m_image) {
            m_ownedImage = image ? std::make_unique<MCImage>(*image) : nullptr;
            m_image = m_ownedImage.get();
            if (m_image != nullptr && m_file != nullptr)
                m_file->EncodeFrame(static_cast<std::uint32_t>(m_frameIndex), *m_image);
        }
    } else {
        m_image = image;
    }
    m_displayBitmap = QImage();
}

void MCLayer::SetOwnedImage(std::unique_ptr<MCImage> image)
{
    m_ownedImage = std::move(image);
    m_image = m_ownedImage.get();
    // Only a layer built on a file frame writes back. A layer over a plain image just takes the
    // pixels.
    if (m_image != nullptr && m_file != nullptr && m_ownsImage)
        m_file->EncodeFrame(static_cast<std::uint32_t>(m_frameIndex), *m_image);
    m_displayBitmap = QImage();
}

std::unique_ptr<MCBitmap> MCLayer::BuildDib()
{
    MCImage* image = GetImage();
    if (image == nullptr)
        return nullptr;
    // The bitmap is always 32-bit. An empty result is reported as null.
    auto bitmap = std::make_unique<MCBitmap>(MCBitmap::FromImage32(image, m_inverted));
    if (bitmap->IsEmpty())
        return nullptr;
    return bitmap;
}

void MCLayer::SetWindowLevelState(const MCWindowLevelState& state)
{
    m_wl = state;
    // An image not decoded yet gets these values later from ApplyToImage.
    if (m_image != nullptr)
        if (MCImageHeader* h = m_image->GetHeader()) {
            h->windowCentre = m_wl.centre;
            h->windowWidth = m_wl.width;
        }
}

void MCLayer::SetPaletteIndex(std::int32_t index)
{
    m_paletteIndex = index;
    if (m_image != nullptr)
        m_image->SetPaletteIndex(index);
}
