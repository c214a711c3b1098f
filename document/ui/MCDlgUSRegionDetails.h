#pragma once

#include <QDialog>

class CDicomFile;
class COrlinDICOMDoc;
class QComboBox;
class QLabel;

// "US Region Details": the calibrated regions of the current frame's file; choosing one makes
// it the file's current region at once.
class MCDlgUSRegionDetails : public QDialog
{
    Q_OBJECT

public:
    explicit MCDlgUSRegionDetails(COrlinDICOMDoc& document, QWidget* parent = nullptr);

    // False when the current frame has no file (the dialog then ends at once).
    bool HasHeader() const { return m_header != nullptr; }
    int SelectedIndex() const { return m_selected; }
    int exec() override;

private:
    void ShowDetails(int index);
    void OnSelected(int index);

    COrlinDICOMDoc& m_document;
    CDicomFile* m_header = nullptr;
    int m_selected = -1;
    QComboBox* m_list = nullptr;
    QLabel* m_texts[5] = {};
};
