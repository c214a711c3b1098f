#pragma once

#include "services/CommandTable.h"

#include "shell/StudyPreviewSource.h"

#include <QDialog>
#include <QWidget>

class CDicomDirSeries;
class COrlinDICOMDoc;
class QAction;
class PreviewWork;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The picture of the study preview: the display picture fitted into the widget with a margin of
// one pixel, on black, with the corner texts of its file, sized as the view sizes them for a
// picture drawn that large (never smaller than for the frame's own pixels).
class MCStudyPreviewPicture : public QWidget
{
    Q_OBJECT

public:
    explicit MCStudyPreviewPicture(const MCStudyPreviewSource& source, QWidget* parent = nullptr);
    // What paintEvent draws, at a given size.
    QImage Render(const QSize& size) const;
    // The picture fitted into kFrameSide on its longer side (a small frame enlarged, a large one
    // reduced), with its margin; never below the least size.
    QSize sizeHint() const override;

    static constexpr int kFrameSide = 512;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MCStudyPreviewSource& m_source;
};

// "Study Preview": pages through a DICOMDIR series, the frames of its one file, or the frames of a
// document, with first / previous / next / last, a frame combo, and the header of each file.
class MCDlgStudyPreview : public QDialog
{
    Q_OBJECT

public:
    enum Command : int
    {
        kCmdFirst = cmd::kPreviewFirst,
        kCmdPrevious = cmd::kPreviewPrevious,
        kCmdNext = cmd::kPreviewNext,
        kCmdLast = cmd::kPreviewLast,
        kCmdFrameCombo = cmd::kPreviewFrameCombo,
    };

    MCDlgStudyPreview(const CDicomDirSeries* series, QWidget* parent = nullptr);
    MCDlgStudyPreview(COrlinDICOMDoc* document, QWidget* parent = nullptr);

    // False when there is nothing to show; exec() then returns -1 at once.
    bool IsValid() const { return m_valid; }
    int exec() override;

    void OnCommand(int id);
    void GoTo(int position);
    // The position's picture is being made (off the window's thread).
    bool IsPositionPending() const;
    void UpdateCommands();
    // A double-click on a header row: the element's items, bytes or numbers, as in the element list.
    void OnListDblClk(QTreeWidgetItem* row);

    const MCStudyPreviewSource& Source() const { return m_source; }
    MCStudyPreviewPicture* Picture() const { return m_picture; }
    QTreeWidget* HeaderList() const { return m_list; }
    QTabBar* Tabs() const { return m_tabs; }
    QComboBox* FrameCombo() const { return m_combo; }
    QAction* Action(int id) const;

private:
    void Build();
    void ShowPosition();
    void FillCombo();
    void RunWork(StudyPreviewWork work);

    MCStudyPreviewSource m_source;
    PreviewWork* m_work = nullptr;
    QLabel* m_reason = nullptr;
    bool m_valid = false;
    MCStudyPreviewPicture* m_picture = nullptr;
    QTreeWidget* m_list = nullptr;
    QTabBar* m_tabs = nullptr;
    QComboBox* m_combo = nullptr;
    QToolBar* m_toolbar = nullptr;
    QPushButton* m_open = nullptr;
};

// Runs the preview modally; returns the dialog's result (-1 when it could not start).
int RunStudyPreview(const CDicomDirSeries* series, QWidget* parent);
int RunStudyPreview(COrlinDICOMDoc* document, QWidget* parent);
