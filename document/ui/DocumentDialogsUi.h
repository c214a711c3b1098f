#pragma once

#include "document/DocumentDialogs.h"
#include "services/ColorRef.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The document's dialogs as widgets, modal over the given parent.
class MCDocumentDialogsUi : public IDocumentDialogs
{
public:
    explicit MCDocumentDialogsUi(QWidget* parent = nullptr) : m_parent(parent) {}

    // The DICOMDIR browser belongs to the application shell; it is reached through this call.
    void SetViewDicomDirHandler(std::function<void(COrlinDICOMDoc&)> handler) { m_viewDicomDir = std::move(handler); }
    // So is the colour dialog that keeps the shared custom colours; without it no colour is chosen.
    using ColorChooser = std::function<bool(QWidget* parent, COLORREF& color)>;
    void SetColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }

    bool RunCineOptions(MCCineOptionsData& data) override;
    bool RunPixelSpacing(MCPixelSpacingData& data) override;
    void RunRegionDetails(COrlinDICOMDoc& document) override;
    void RunViewDicomDir(COrlinDICOMDoc& document) override;
    FileChooserResult RunSaveWithQuality(const FileChooserRequest& request, int& quality) override;
    bool RunColorDialog(QColor& color) override;

private:
    QPointer<QWidget> m_parent;
    std::function<void(COrlinDICOMDoc&)> m_viewDicomDir;
    ColorChooser m_chooseColor;
};
