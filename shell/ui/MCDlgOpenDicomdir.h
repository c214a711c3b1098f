#pragma once

#include "dicom/CDicomDir.h"
#include "shell/MCDicomDirNodes.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <optional>

class CDicomDirImage;
class CDicomHeader;
class COrlinDICOMApp;
class MCSliderButton;
class PreviewWork;
class MCTreeDicomDir;
class QCheckBox;
class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The DICOMDIR browser: the tree of a DICOMDIR's patients, studies, series and images, the
// elements of the selected record, a preview of an image, the memory a series needs beside the
// memory the program may use, and the commands that open a series or a file. Series open into new
// documents while the browser stays open.
class MCDlgOpenDicomdir : public QDialog
{
    Q_OBJECT

public:
    // `folder` holds the DICOMDIR; `dicomdirFile` is the parsed file (not owned, outlives the dialog).
    MCDlgOpenDicomdir(COrlinDICOMApp& app, const QString& folder, const CDicomHeader* dicomdirFile,
                      QWidget* parent = nullptr);

    // False when there is nothing to show (no file or no folder): the dialog then ends at once.
    bool IsUsable() const { return m_usable; }
    const CDicomDir& Model() const { return m_model; }
    MCTreeDicomDir* Tree() const { return m_tree; }
    QTreeWidget* ElementList() const { return m_elements; }
    bool IsBusy() const { return m_busy; }
    double RequiredMemory() const { return m_requiredMB; }
    QImage PreviewPicture() const { return m_preview; }
    // An image's preview is being worked out (off the window's thread).
    bool IsPreviewPending() const;

    // Selects the item with that record in the tree (as a click would).
    bool SelectItem(const MCDicomDirItem& item);

    void OnOpenSeries();
    void OnOpenFile();
    void OnExportText();
    void OnPreviewSeries();
    void OnViewHeader();
    void OnCopyToFolder();
    // A double-click on an element row.
    void OnListDblClk(QTreeWidgetItem* row);

public slots:
    void done(int result) override;

private:
    void OnSelChanged();
    void FillElementList(const CDicomHeader* header);
    // The width of the button column beside the element list, spacing included.
    int BesideElementList() const;
    void UpdateButtons();
    void UpdatePreview();
    void ShowAvailableMemory();
    void OnTimer();
    void OnImageNumberChange();
    void OnSliderValue(int value);
    QString SelectedImagePath() const;
    // Says which file of the image did not open and why (`reason`, or what is wrong with the file).
    void SayFileNotOpened(const CDicomDirImage& image, const QString& reason);

    COrlinDICOMApp& m_app;
    QString m_folder;
    const CDicomHeader* m_file = nullptr;
    CDicomDir m_model;
    bool m_usable = false;
    bool m_busy = false;
    double m_requiredMB = 0.0;
    int m_imageNumber = 0;
    QImage m_preview;
    // The image the preview was last asked for.
    QString m_previewPath;
    QTimer m_blink;
    PreviewWork* m_previewWork = nullptr;
    QLabel* m_previewReason = nullptr;

    MCTreeDicomDir* m_tree = nullptr;
    QTreeWidget* m_elements = nullptr;
    QCheckBox* m_showPreview = nullptr;
    QCheckBox* m_calculateMemory = nullptr;
    QToolButton* m_previewButton = nullptr;
    QPushButton* m_openSeries = nullptr;
    QPushButton* m_previewSeries = nullptr;
    QPushButton* m_openFile = nullptr;
    QPushButton* m_viewHeader = nullptr;
    QPushButton* m_exportText = nullptr;
    QPushButton* m_copyToFolder = nullptr;
    QLabel* m_required = nullptr;
    QLabel* m_available = nullptr;
    MCSliderButton* m_imageEdit = nullptr;
    QLayout* m_buttonColumn = nullptr;
};
