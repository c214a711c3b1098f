#pragma once

#include "printing/IPrintSource.h"

#include <QPointer>

class COrlinDICOMDoc;

// The printed content of an open document: the series header's top-level elements and each
// frame's display picture with its overlay planes, as the view shows it. A closed document
// prints nothing.
class MCDocumentPrintSource final : public IPrintSource
{
public:
    explicit MCDocumentPrintSource(COrlinDICOMDoc* document);

    bool IsDicom() const override;
    bool HasHeader() const override;
    int GetElementCount() const override;
    MCPrintElementRow GetElementRow(int index) const override;
    int GetFrameCount() const override;
    int GetCurrentFrame() override;
    QSize GetCurrentImageSize() const override;
    QImage RenderFrame(int index) override;

    // Values longer than this many bytes are not formatted: their printed text would be cut anyway.
    static constexpr std::uint32_t kMaxFormattedValueBytes = 4096;

private:
    QPointer<COrlinDICOMDoc> m_document;
};
