#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

// One row of the printed element table: the cells as they are printed.
struct MCPrintElementRow
{
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    QString name;
    QString vr;
    std::int64_t length = 0;  // -1 for an undefined length
    QString value;            // empty when the value is too long to print
};

// What the printed pages show of a document: the element table of its series header and its
// frames. The page layout and renderer see only this, so they are tested over fakes and the
// document can change its rendering underneath.
class IPrintSource
{
public:
    virtual ~IPrintSource() = default;

    // A DICOM series (opened from a file or a DICOMDIR): the element table exists.
    virtual bool IsDicom() const = 0;
    // The series header exists (a DICOM series without one prints nothing).
    virtual bool HasHeader() const = 0;
    // Top-level elements of the series header.
    virtual int GetElementCount() const = 0;
    virtual MCPrintElementRow GetElementRow(int index) const = 0;

    virtual int GetFrameCount() const = 0;
    // The display position shown, made a present frame first when needed.
    virtual int GetCurrentFrame() = 0;
    // Size of the current image, which sizes the image boxes; empty without image.
    virtual QSize GetCurrentImageSize() const = 0;
    // Frame i as it is printed; null when it cannot be rendered (its box stays empty).
    virtual QImage RenderFrame(int index) = 0;
};
