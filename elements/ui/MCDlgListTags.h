#pragma once

#include "elements/ElementText.h"

#include <QDialog>
#include <memory>

class CDicomFile;
class CDicomHeader;
class MCElementListModel;
class QCheckBox;
class QPushButton;
class QTabBar;
class QTableView;

// The top-level elements of one data set: five tabs narrow the list, two switches hide empty and
// private elements, a double-click drills into an element, OK returns the chosen element, and the
// whole data set can be exported as text. Nothing in the data set changes.
class MCDlgListTags : public QDialog
{
    Q_OBJECT

public:
    // Without a document: the caller sets the data set and keeps it alive while the dialog runs.
    explicit MCDlgListTags(QWidget* parent = nullptr);
    // With a document: the dialog lists its own copy of the document file (without pixel data),
    // and exports under the document's path.
    MCDlgListTags(QWidget* parent, const CDicomFile& documentFile, const QString& documentPath);
    ~MCDlgListTags() override;

    void SetDataSet(const CDicomHeader* dataSet);
    const CDicomHeader* GetDataSet() const { return m_dataSet; }
    // Replaces the caption when not empty.
    void SetTitle(const QString& title);
    // The tag to preselect (-1 for none); after OK the chosen one.
    void SetChosenTag(int group, int element);
    int GetChosenGroup() const { return m_chosenGroup; }
    int GetChosenElement() const { return m_chosenElement; }
    const QString& GetChosenValueText() const { return m_chosenValue; }

    MCElementListModel* GetModel() const { return m_model; }
    QTableView* GetList() const { return m_list; }

    void FillList();
    void OnDblClkList(int row);
    void OnExport();
    void OnHelp();
    void accept() override;

private:
    void Build();
    void ReadSwitches();

    std::unique_ptr<CDicomFile> m_ownCopy;
    const CDicomHeader* m_dataSet = nullptr;
    QString m_documentPath;
    bool m_hasDocument = false;
    QString m_chosenValue;
    int m_chosenGroup = -1;
    int m_chosenElement = -1;
    ElementFilter m_filter;

    MCElementListModel* m_model = nullptr;
    QTabBar* m_tabs = nullptr;
    QTableView* m_list = nullptr;
    QCheckBox* m_hideZero = nullptr;
    QCheckBox* m_hidePrivate = nullptr;
    QPushButton* m_exportButton = nullptr;
};
