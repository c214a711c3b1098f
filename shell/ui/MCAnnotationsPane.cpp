/*
 * Provides the annotations pane, with controls for the tool font's face, size, styles and colour,
 * and a toolbar for apply-to-all, undo and redo. Every choice goes to the tool-font routing
 * functions along with the application state and any bound annotations. Afterwards the controls
 * redisplay the font from the application state and focus returns to the main window. BindDocument
 * creates and owns an annotations adapter for the document and refreshes the toolbar on the
 * document's signals. BindAnnotations uses an adapter supplied by the caller and does not own it.
 */
#include "shell/ui/MCAnnotationsPane.h"

#include "document/COrlinDICOMDoc.h"
#include "services/MCAppState.h"
#include "shell/MCToolFontRouting.h"
#include "shell/ui/CommandIcons.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorDialog.h"
#include "view/MCDocumentAnnotations.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Sizes offered in the size box. Index 3 is size 4, which the box starts on until ShowToolFont
// selects the stored height.
constexpr int kSizes[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

// Object names are "ctl" plus the id. Being checkable, a click reports the button's new checked
// state to the slot.
QToolButton* MakeStyleButton(QWidget* parent, int id, const QString& caption, const QFont& font)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    button->setText(caption);
    button->setFont(font);
    button->setCheckable(true);
    button->setAutoRaise(false);
    return button;
}
} // namespace

MCDlgFont::MCDlgFont(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MCDlgFont"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);

    m_toolbar = new QToolBar(QStringLiteral("Standard"), this);
    m_applyToAll = m_toolbar->addAction(QStringLiteral("Apply To All"));
    m_undo = m_toolbar->addAction(QStringLiteral("Undo"));
    m_redo = m_toolbar->addAction(QStringLiteral("Redo"));
    // Each toolbar action carries its command id as data and in its object name, and takes that
    // command's picture when one exists.
    for (auto [action, id] : {std::pair{m_applyToAll, int(kCmdApplyToAll)}, {m_undo, int(kCmdUndo)}, {m_redo, int(kCmdRedo)}})
    {
        action->setData(id);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        commandicons::ApplyCommandIcon(action, id);
    }
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Checkable so it can show whether apply-to-all is on; UpdateToolbar sets the check from the
    // annotations, not from the click.
    m_applyToAll->setCheckable(true);
    outer->addWidget(m_toolbar);

    auto* grid = new QGridLayout;
    m_faces = new QComboBox(this);
    m_faces->setObjectName(QStringLiteral("ctl1542"));
    m_sizes = new QComboBox(this);
    m_sizes->setObjectName(QStringLiteral("ctl1273"));
    // Each style button's caption is drawn in the pane's font with that style added.
    QFont boldFont = font();
    boldFont.setBold(true);
    QFont italicFont = font();
    italicFont.setItalic(true);
    QFont underlineFont = font();
    underlineFont.setUnderline(true);
    m_bold = MakeStyleButton(this, 1545, QStringLiteral("B"), boldFont);
    m_italic = MakeStyleButton(this, 1546, QStringLiteral("I"), italicFont);
    m_underline = MakeStyleButton(this, 1547, QStringLiteral("U"), underlineFont);
    m_color = new MCColorButton(this);
    m_color->setObjectName(QStringLiteral("ctl1050"));
    auto* colorLabel = new QLabel(QStringLiteral("Color"), this);
    colorLabel->setObjectName(QStringLiteral("ctl1544"));

    // The face list spans the first row. Size and the three style buttons share the second row,
    // and the colour button sits beside its label on the third.
    grid->addWidget(m_faces, 0, 0, 1, 5);
    grid->addWidget(m_sizes, 1, 0);
    grid->addWidget(m_bold, 1, 1);
    grid->addWidget(m_italic, 1, 2);
    grid->addWidget(m_underline, 1, 3);
    grid->addWidget(colorLabel, 2, 0);
    grid->addWidget(m_color, 2, 1, 1, 3);
    outer->addLayout(grid);
    outer->addStretch(1);

    FillFonts();
    m_faces->setCurrentIndex(m_faces->count() > 0 ? 0 : -1);
    m_sizes->setEditable(false);
    for (int size : kSizes)
        m_sizes->addItem(QString::number(size));
    // Size 4 until ShowToolFont below selects the stored height.
    m_sizes->setCurrentIndex(3);

    // activated fires only on a user choice, so ShowToolFont selecting entries does not loop back
    // into these slots.
    connect(m_faces, &QComboBox::activated, this, &MCDlgFont::OnFaceChosen);
    connect(m_sizes, &QComboBox::activated, this, &MCDlgFont::OnSizeChosen);
    connect(m_bold, &QToolButton::clicked, this, [this](bool on) { OnStyleClicked(IAnnotationEditing::kStyleBold, on); });
    connect(m_italic, &QToolButton::clicked, this,
            [this](bool on) { OnStyleClicked(IAnnotationEditing::kStyleItalic, on); });
    connect(m_underline, &QToolButton::clicked, this,
            [this](bool on) { OnStyleClicked(IAnnotationEditing::kStyleUnderline, on); });
    connect(m_color, &MCColorButton::clicked, this, &MCDlgFont::OnColorClicked);
    // The action has already toggled its own check mark; UpdateToolbar resets it to the
    // annotations' real state.
    connect(m_applyToAll, &QAction::triggered, this, [this] {
        if (m_annotations)
            m_annotations->SetApplyAnnotationsToAll(!m_annotations->GetApplyAnnotationsToAll());
        UpdateToolbar();
    });
    connect(m_undo, &QAction::triggered, this, [this] {
        if (m_annotations)
            m_annotations->OnAnnotationUndo();
        UpdateToolbar();
    });
    connect(m_redo, &QAction::triggered, this, [this] {
        if (m_annotations)
            m_annotations->OnAnnotationRedo();
        UpdateToolbar();
    });

    UpdateToolbar();
    ShowToolFont();
}

MCDlgFont::~MCDlgFont() = default;

// Drops the previous document's connections and owned adapter first. A null document leaves
// nothing bound and the toolbar off.
void MCDlgFont::BindDocument(COrlinDICOMDoc* document)
{
    for (const QMetaObject::Connection& connection : m_documentConnections)
        disconnect(connection);
    m_documentConnections.clear();
    m_ownAnnotations.reset();
    m_annotations = nullptr;
    if (document)
    {
        m_ownAnnotations = std::make_unique<MCDocumentAnnotations>(
            document, [this](COLORREF& color) { return RunColorDialog(window(), color); });
        m_annotations = m_ownAnnotations.get();
        // Undo and Redo follow the current frame's history: another frame, an edit, a step of the
        // history, new content. A closed document leaves both off.
        for (auto signal : {&COrlinDICOMDoc::currentFrameChanged, &COrlinDICOMDoc::annotationsChanged,
                            &COrlinDICOMDoc::contentReplaced, &COrlinDICOMDoc::seriesLoaded})
            m_documentConnections << connect(document, signal, this, &MCDlgFont::UpdateToolbar);
        // Queued, so the refresh runs after the destruction finishes and sees the adapter without
        // a document.
        m_documentConnections << connect(document, &QObject::destroyed, this, &MCDlgFont::UpdateToolbar,
                                         Qt::QueuedConnection);
    }
    UpdateToolbar();
}

// The caller keeps the annotations alive. No signals are connected, so the toolbar refreshes only
// here and after the pane's own actions.
void MCDlgFont::BindAnnotations(IAnnotationEditing* annotations)
{
    for (const QMetaObject::Connection& connection : m_documentConnections)
        disconnect(connection);
    m_documentConnections.clear();
    m_ownAnnotations.reset();
    m_annotations = annotations;
    UpdateToolbar();
}

IAnnotationEditing* MCDlgFont::GetBoundAnnotations() const
{
    // An owned adapter whose document closed counts as no document.
    if (m_ownAnnotations && m_ownAnnotations->GetDocument() == nullptr)
        return nullptr;
    return m_annotations;
}

void MCDlgFont::FillFonts()
{
    m_faces->clear();
    // Outline fonts only (the scalable ones); the list is sorted.
    QStringList faces;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family) && !QFontDatabase::isPrivateFamily(family))
            faces << family;
    faces.sort(Qt::CaseInsensitive);
    // Each entry is drawn in its own face at 11 points.
    for (const QString& face : faces)
    {
        QFont sample(face);
        sample.setPointSize(11);
        m_faces->addItem(face);
        m_faces->setItemData(m_faces->count() - 1, sample, Qt::FontRole);
    }
}

void MCDlgFont::SelectFace(const QString& face)
{
    if (face.isEmpty())
        return;
    const int index = m_faces->findText(face, Qt::MatchFixedString);   // case-insensitive
    if (index >= 0)
    {
        m_faces->setCurrentIndex(index);
        // A face that is found removes any placeholder and tooltip left by a missing face.
        m_faces->setPlaceholderText(QString());
        m_faces->setToolTip(QString());
        return;
    }
    // A face this computer lacks (settings or a file from elsewhere) is shown by its own name, in
    // the placeholder colour, with no entry selected: showing an unrelated installed face would
    // mislead, and only the user's own choice of an entry writes a face.
    m_faces->setCurrentIndex(-1);
    m_faces->setPlaceholderText(face);
    m_faces->setToolTip(QStringLiteral("%1 is not installed on this computer").arg(face));
}

void MCDlgFont::SelectSize(int size)
{
    // A height not in the list, such as 5, finds no entry and leaves the previous selection shown.
    const int index = m_sizes->findText(QString::number(size), Qt::MatchExactly);
    if (index >= 0)
        m_sizes->setCurrentIndex(index);
}

void MCDlgFont::ShowToolFont()
{
    // The controls always show what the application state reports, whatever was just clicked.
    const MCShownToolFont shown = GetShownToolFont(GetAppState());
    SelectFace(shown.face);
    SelectSize(shown.height);
    m_color->SetColor(shown.color);
    m_bold->setChecked(shown.bold);
    m_italic->setChecked(shown.italic);
    m_underline->setChecked(shown.underline);
}

void MCDlgFont::OnFaceChosen(int index)
{
    // Index -1 (no entry) writes nothing, but the controls are still redrawn.
    if (index >= 0)
        SetToolFontFace(GetAppState(), GetBoundAnnotations(), m_faces->itemText(index));
    ShowToolFont();
    FocusMainWindow();
}

void MCDlgFont::OnSizeChosen(int index)
{
    bool ok = false;
    // An entry that does not parse as a number is passed on as size 0.
    const int size = index >= 0 ? m_sizes->itemText(index).toInt(&ok) : 0;
    SetToolFontSize(GetAppState(), GetBoundAnnotations(), ok ? size : 0);
    ShowToolFont();
    FocusMainWindow();
}

void MCDlgFont::OnStyleClicked(int style, bool on)
{
    SetToolFontStyle(GetAppState(), GetBoundAnnotations(), style, on);
    ShowToolFont();
    FocusMainWindow();
}

void MCDlgFont::OnColorClicked()
{
    // With bound annotations, their own colour command picks the colour. Otherwise the dialog
    // edits the tool colour in the application state directly.
    if (IAnnotationEditing* annotations = GetBoundAnnotations())
    {
        annotations->OnAnnotationColor();
    }
    else
    {
        COLORREF color = GetToolColor(GetAppState());
        if (RunColorDialog(window(), color))
            SetToolColor(GetAppState(), color);
    }
    ShowToolFont();
    FocusMainWindow();
}

void MCDlgFont::FocusMainWindow()
{
    // The keyboard goes back to the main window (and its view) after every choice in the pane.
    QWidget* main = window();
    // When the pane is its own top-level window, focus stays where it is.
    if (main != this)
        main->setFocus(Qt::OtherFocusReason);
}

void MCDlgFont::UpdateToolbar()
{
    IAnnotationEditing* annotations = GetBoundAnnotations();
    // Apply-to-all needs more than one frame; a single-frame document leaves it disabled.
    m_applyToAll->setEnabled(annotations && annotations->GetFrameCount() > 1);
    m_applyToAll->setChecked(annotations && annotations->GetApplyAnnotationsToAll());
    m_undo->setEnabled(annotations && annotations->CanAnnotationUndo());
    m_redo->setEnabled(annotations && annotations->CanAnnotationRedo());
}
