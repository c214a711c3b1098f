/*
 * Builds the modal parameter dialogs for the image-processing commands and installs the hook that
 * runs them. A shared base dialog keeps a slider, an edit and a spin box per parameter row in
 * step. It previews the operation on the bound frame by swapping the frame's image for a computed
 * one, and puts the original image back on cancel, on rebinding and on destruction. Derived
 * dialogs add an edge amount, a brightness/contrast pair with a histogram, radius and threshold
 * filters, and a mask editor whose values come from its own edits. The installed run callback
 * binds a dialog to the document with SetDocument, shows it, and then hands the shown preview and
 * its values to the apply step.
 */
#include "processing/ui/MCParameterDialogs.h"

#include "processing/ui/MCHistogramPanel.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "imaging/Histogram.h"
#include "processing/ConvolutionMask.h"
#include "imaging/MCImage.h"
#include "processing/ProcessingCommands.h"
#include "services/Help.h"
#include "services/IDocumentView.h"
#include "services/WaitCursor.h"
#include "services/ui/MCEditDisabled.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// Gives a control an object name built from its numeric id: 1228 gives "ctl1228". OK is 1, Cancel
// 2 and Help 1367 in every dialog; Preview is 1228 except in the mask editor.
QString CtlName(int id)
{
    return QStringLiteral("ctl%1").arg(id);
}

// Help topics of the dialogs whose topic is not the opening command's (0x10000 + id).
constexpr int kHelpEdgeEnhancement = 0x10000 + ProcCmd::kEdgeEnhance;
constexpr int kHelpBrightnessContrast = 131369;
constexpr int kHelpSimpleMask = 131423;

} // namespace

// Preview requests are coalesced through a zero-interval single-shot timer, which fires once the
// event loop has handled the events already queued.
MCParameterDialog::MCParameterDialog(const QString& title, std::vector<MCParameterRow> rows, Operation op,
                                     QWidget* parent)
    : QDialog(parent), m_rows(std::move(rows)), m_op(std::move(op))
{
    setWindowTitle(title);
    m_coalesce = new QTimer(this);
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(0);
    // The pending flag is checked because Preview or CancelPendingPreview may already have served
    // the request.
    connect(m_coalesce, &QTimer::timeout, this, [this] {
        if (m_previewPending)
            Preview();
    });
}

MCParameterDialog::~MCParameterDialog()
{
    // A dialog destroyed while its preview shows leaves the frame as it found it.
    Restore();
}

// Each row lands at the grid's current row count, so rows stack downward. The index i captured by
// the lambdas is valid in both m_rows and m_controls because both are filled in the same order.
// The edit is not connected to anything: its text is only read back by Values.
void MCParameterDialog::AddRowWidgets(QGridLayout* grid)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const MCParameterRow& row = m_rows[i];
        Controls c;
        c.slider = new QSlider(Qt::Horizontal, this);
        c.slider->setObjectName(CtlName(row.sliderId));
        c.slider->setRange(row.minimum, row.maximum);
        c.slider->setValue(row.value);
        c.edit = new MCEditDisabled(this);
        c.edit->setText(QString::number(row.value));
        c.edit->setObjectName(CtlName(row.editId));
        c.edit->ShowOneLine();
        c.edit->setMaximumWidth(60);
        c.spin = new QSpinBox(this);
        c.spin->setObjectName(CtlName(row.spinId));
        c.spin->setRange(row.minimum, row.maximum);
        c.spin->setValue(row.value);
        c.spin->setFixedWidth(20);
        c.spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        const int r = grid->rowCount();
        if (!row.label.isEmpty())
            grid->addWidget(new QLabel(row.label, this), r, 0);
        grid->addWidget(c.slider, r, 1);
        grid->addWidget(c.edit, r, 2);
        grid->addWidget(c.spin, r, 3);
        m_controls.push_back(c);
        connect(c.slider, &QSlider::valueChanged, this, [this, i](int v) { ShowValue(i, v); });
        connect(c.spin, &QSpinBox::valueChanged, this, [this, i](int v) { ShowValue(i, v); });
    }
}

// Setting the slider and spin below emits valueChanged again, which re-enters here; m_updating
// turns that echo into a no-op, so each user change reaches ValueChanged once. Example with range
// -100..100: the spin stepped to 40 sets the slider to 40 and the edit to "40", then reports one
// change.
void MCParameterDialog::ShowValue(std::size_t row, int value)
{
    if (m_updating)
        return;
    value = std::clamp(value, m_rows[row].minimum, m_rows[row].maximum);
    m_updating = true;
    m_rows[row].value = value;
    m_controls[row].slider->setValue(value);
    m_controls[row].spin->setValue(value);
    m_controls[row].edit->setText(QString::number(value));
    m_updating = false;
    ValueChanged();
}

// The ranges are set under the guard because setRange can clamp the current value and emit
// valueChanged with a value nobody chose. ShowValue then clamps the requested value into the new
// range, syncs all three controls and reports a change, which may schedule an auto preview.
// Example: value 30 into 1..12 becomes 12.
void MCParameterDialog::SetRowRange(std::size_t row, int minimum, int maximum, int value)
{
    m_rows[row].minimum = minimum;
    m_rows[row].maximum = maximum;
    m_updating = true;
    m_controls[row].slider->setRange(minimum, maximum);
    m_controls[row].spin->setRange(minimum, maximum);
    m_updating = false;
    ShowValue(row, value);
}

void MCParameterDialog::ValueChanged()
{
    if (!m_autoPreview)
        return;
    // A drag moves the values faster than a large frame filters: a change only marks a preview as
    // due, and the one preview that runs when the event loop is idle takes the latest values.
    m_previewPending = true;
    // Starting only an idle timer keeps one timeout for a whole burst of changes.
    if (!m_coalesce->isActive())
        m_coalesce->start();
}

// Every path that previews, restores or rebinds calls this, so a stale timeout cannot run a second
// preview over a restored or rebound frame.
void MCParameterDialog::CancelPendingPreview()
{
    m_previewPending = false;
    if (m_coalesce)
        m_coalesce->stop();
}

// Topic 0 hides the button. The button may be made before or after this call, because
// MakeHelpButton reads the same member.
void MCParameterDialog::SetHelpTopic(int topicId)
{
    m_helpTopic = topicId;
    if (m_help)
        m_help->setHidden(topicId == 0);
}

QPushButton* MCParameterDialog::MakeHelpButton()
{
    m_help = new QPushButton(QStringLiteral("Help..."), this);
    m_help->setObjectName(CtlName(1367));
    m_help->setAutoDefault(false);
    m_help->setHidden(m_helpTopic == 0);
    // The topic is checked again at click time, so a topic set to 0 after creation opens no help.
    connect(m_help, &QPushButton::clicked, this, [this] {
        if (m_helpTopic != 0)
            ShowHelp(m_helpTopic);
    });
    return m_help;
}

// Hook between Preview and the operation; a dialog can override it to collect extra output, as the
// brightness/contrast dialog does for its histogram.
MCImageProc::Result MCParameterDialog::RunPreview(const MCFilterSource& source, const std::vector<int>& values)
{
    return m_op(source, values);
}

// A row's value comes from its edit's text when the whole trimmed text parses as an integer;
// otherwise the stored row value is used. Example with range 0..100: "250" gives 100, "-7" gives 0
// and "abc" gives the stored value.
std::vector<int> MCParameterDialog::Values() const
{
    std::vector<int> values;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        int v = m_rows[i].value;
        if (i < m_controls.size()) {
            // A typed number beyond 32 bits or beyond the range takes the nearest end.
            bool ok = false;
            const qlonglong typed = m_controls[i].edit->text().trimmed().toLongLong(&ok);
            if (ok)
                v = int(std::clamp<qlonglong>(typed, m_rows[i].minimum, m_rows[i].maximum));
        }
        values.push_back(std::clamp(v, m_rows[i].minimum, m_rows[i].maximum));
    }
    return values;
}

// Before rebinding, a due preview is cancelled and the old frame is restored, so a preview never
// stays on a frame the dialog no longer tracks. Frame, position and layer image are taken once
// here. m_base is the untouched image that every preview is computed from and that Restore puts
// back. With no frames, m_frame and m_base stay null and Preview only syncs the controls.
void MCParameterDialog::SetDocument(COrlinDICOMDoc* document)
{
    CancelPendingPreview();
    Restore();
    m_document = document;
    m_frame = nullptr;
    m_base = nullptr;
    if (document && document->GetSeries().GetFrameCount() > 0) {
        m_position = document->GetSeries().GetCurrentFrame();
        m_frame = document->GetCurrentFrameState();
        if (m_frame && m_frame->GetLayer())
            m_base = m_frame->GetLayer()->GetImage();
    }
}

void MCParameterDialog::Preview()
{
    CancelPendingPreview();
    const std::vector<int> values = Values();
    // Show the clamped values in every control.
    m_updating = true;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        m_rows[i].value = values[i];
        m_controls[i].slider->setValue(values[i]);
        m_controls[i].spin->setValue(values[i]);
        m_controls[i].edit->setText(QString::number(values[i]));
    }
    m_updating = false;
    // With nothing bound, no preview runs and m_shown keeps its earlier values.
    if (!m_frame || !m_base || !m_op)
        return;
    // The operation blocks the event loop: the wait cursor goes up before it starts and stays
    // until the view has drawn the result, drawn at once (left to the event loop, it would be
    // drawn after the cursor went).
    std::optional<WaitCursor> wait;
    if (m_previewWaits)
        wait.emplace();
    ++m_previewCount;
    // The input is always m_base, never the frame's current image, so a second preview replaces
    // the first rather than filtering its output.
    MCImageProc::Result result = RunPreview(MCImageProc::MakeSourceWithRegion(&m_frame->GetRegion(), m_base), values);
    // A failed operation leaves the previous preview on the frame and m_shown unchanged.
    if (!result)
        return;
    // The frame switches to the new image before m_previewImage takes ownership, so the old
    // preview is freed only after the frame no longer points at it.
    m_frame->ReplaceImage(result.get());
    m_previewImage = std::move(result);
    // m_shown records the values of the image now on the frame; accept compares against it and the
    // run callback applies it.
    m_shown = values;
    if (IDocumentView* view = m_document->GetView()) {
        view->InvalidateView();
        if (wait)
            view->UpdateView();
    }
}

// Only a shown preview is undone. Without a preview image the frame's image is left alone, and
// that also holds once TakePreview has moved the image out. m_base goes back onto the frame before
// the preview is freed.
void MCParameterDialog::Restore()
{
    if (m_frame && m_base && m_previewImage) {
        m_frame->ReplaceImage(m_base);
        if (m_document)
            if (IDocumentView* view = m_document->GetView())
                view->InvalidateView();
    }
    m_previewImage.reset();
    m_shown.clear();
}

// After this call m_previewImage is empty, so Restore no longer swaps the frame's image back.
std::unique_ptr<MCImage> MCParameterDialog::TakePreview()
{
    return std::move(m_previewImage);
}

// The cursor made on OK outlives accept and is dropped by EndWaitFromOk after the result is
// applied. A second call does nothing, and dialogs whose previews do not wait get no cursor here.
void MCParameterDialog::WaitFromOk()
{
    if (m_previewWaits && !m_okWait)
        m_okWait = std::make_unique<WaitCursor>();
}

// The view is drawn at once before the cursor goes, for the same reason as in Preview.
void MCParameterDialog::EndWaitFromOk()
{
    if (!m_okWait)
        return;
    if (m_document)
        if (IDocumentView* view = m_document->GetView())
            view->UpdateView();
    m_okWait.reset();
}

void MCParameterDialog::accept()
{
    WaitFromOk();
    // A preview still due is made here, with the values OK reads.
    CancelPendingPreview();
    // OK with no earlier preview previews here too, since an empty m_shown never equals Values.
    if (m_shown != Values())
        Preview();
    QDialog::accept();
}

void MCParameterDialog::reject()
{
    // Cancel stops any due preview and restores the frame's original image before the dialog
    // closes.
    CancelPendingPreview();
    Restore();
    QDialog::reject();
}

namespace {

// Edge enhancement takes one unlabelled amount from 0 to 100, starting at 50.
class AmountDialog : public MCParameterDialog {
public:
    explicit AmountDialog(QWidget* parent)
        : MCParameterDialog(QStringLiteral("Amount"), {{QString(), 1179, 1113, 1180, 0, 100, 50}},
                            [](const MCFilterSource& s, const std::vector<int>& v) {
                                return MCImageProc::EdgeEnhance(s, v[0]);
                            },
                            parent)
    {
        auto* layout = new QVBoxLayout(this);
        auto* grid = new QGridLayout;
        layout->addLayout(grid);
        AddRowWidgets(grid);
        auto* buttons = new QHBoxLayout;
        m_preview = new QPushButton(QStringLiteral("Preview"), this);
        m_preview->setObjectName(CtlName(1228));
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(CtlName(1));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(CtlName(2));
        buttons->addWidget(m_preview);
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        buttons->addWidget(MakeHelpButton());
        layout->addLayout(buttons);
        SetHelpTopic(kHelpEdgeEnhancement);
        connect(m_preview, &QPushButton::clicked, this, &MCParameterDialog::Preview);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
};

// Brightness and contrast each run from -100 to 100, starting at 0, above a histogram panel. In
// Auto mode each change schedules a coalesced preview; in Manual mode only the Preview button
// previews.
class BrightnessContrastDialog : public MCParameterDialog {
public:
    explicit BrightnessContrastDialog(QWidget* parent)
        : MCParameterDialog(QStringLiteral("Brightness - Contrast"),
                            {{QStringLiteral("Brightness "), 1290, 1291, 1292, -100, 100, 0},
                             {QStringLiteral("Contrast "), 1293, 1295, 1294, -100, 100, 0}},
                            [](const MCFilterSource& s, const std::vector<int>& v) {
                                return MCImageProc::BrightnessContrast(nullptr, s, v[0], v[1]);
                            },
                            parent)
    {
        auto* layout = new QVBoxLayout(this);
        m_panel = new MCHistogramPanel(this);
        m_panel->setObjectName(CtlName(1002));
        layout->addWidget(m_panel);
        auto* grid = new QGridLayout;
        layout->addLayout(grid);
        AddRowWidgets(grid);
        auto* box = new QGroupBox(QStringLiteral("Preview"), this);
        auto* boxLayout = new QHBoxLayout(box);
        auto* autoMode = new QRadioButton(QStringLiteral("Auto"), box);
        autoMode->setObjectName(CtlName(1148));
        auto* manual = new QRadioButton(QStringLiteral("Manual"), box);
        manual->setObjectName(CtlName(1149));
        m_preview = new QPushButton(QStringLiteral("Preview"), box);
        m_preview->setObjectName(CtlName(1228));
        boxLayout->addWidget(autoMode);
        boxLayout->addWidget(manual);
        boxLayout->addWidget(m_preview);
        layout->addWidget(box);
        m_mode = new QButtonGroup(this);
        m_mode->addButton(autoMode, 0);
        m_mode->addButton(manual, 1);
        autoMode->setChecked(true);
        SetAutoPreview(true);
        // With this off, neither the previews nor OK (WaitFromOk checks this flag) show a wait
        // cursor.
        m_previewWaits = false;
        m_preview->setEnabled(false);
        // Choosing Auto does not preview at once; the next value change does.
        connect(m_mode, &QButtonGroup::idClicked, this, [this](int id) {
            SetAutoPreview(id == 0);
            m_preview->setEnabled(id == 1);
        });
        auto* buttons = new QHBoxLayout;
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(CtlName(1));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(CtlName(2));
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        buttons->addWidget(MakeHelpButton());
        layout->addLayout(buttons);
        SetHelpTopic(kHelpBrightnessContrast);
        connect(m_preview, &QPushButton::clicked, this, &MCParameterDialog::Preview);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    // The panel starts with the counts of the bound frame's unfiltered image within its region;
    // with no image the bins are empty.
    void SetDocument(COrlinDICOMDoc* document) override
    {
        MCParameterDialog::SetDocument(document);
        std::vector<std::int32_t> bins;
        if (m_base && m_base->GetBlock())
            BuildLuminanceHistogram(m_base->GetBlock(), m_base, m_frame ? &m_frame->GetRegion() : nullptr, bins);
        m_panel->SetBins(std::move(bins));
    }

protected:
    // The panel follows the preview: the counts of its result.
    MCImageProc::Result RunPreview(const MCFilterSource& source, const std::vector<int>& values) override
    {
        std::vector<std::int32_t> bins;
        // Unlike the stored operation, which passes no bins and so leaves the panel alone when
        // other frames are processed, this call asks for counts. A failed result keeps the panel's
        // earlier bins.
        MCImageProc::Result result = MCImageProc::BrightnessContrast(&bins, source, values[0], values[1]);
        if (result)
            m_panel->SetBins(std::move(bins));
        return result;
    }

private:
    MCHistogramPanel* m_panel = nullptr;
    QButtonGroup* m_mode = nullptr;
};

// Builds the shared Preview/OK/Cancel/Help row. Preview comes back through the reference and is
// left unconnected for the caller to wire.
void AddButtons(QDialog* dialog, QBoxLayout* layout, QPushButton*& preview, QPushButton* help)
{
    auto* buttons = new QHBoxLayout;
    preview = new QPushButton(QStringLiteral("Preview"), dialog);
    preview->setObjectName(CtlName(1228));
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(CtlName(1));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(CtlName(2));
    buttons->addWidget(preview);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Radius (1 to a limit from the image size), and a threshold (0 to the image's range) and an
// amount (0 to 500 %) where the filter takes them.
class FilterDialog : public MCParameterDialog {
public:
    // None means there is no threshold row. Range starts the threshold at the image's full value
    // range and Zero starts it at 0; in every list built below the threshold is the last row.
    enum class Threshold { None, Range, Zero };
    FilterDialog(const QString& caption, std::vector<MCParameterRow> rows, Operation op, Threshold threshold,
                 QWidget* parent)
        : MCParameterDialog(caption, std::move(rows), std::move(op), parent), m_threshold(threshold)
    {
        auto* layout = new QVBoxLayout(this);
        auto* grid = new QGridLayout;
        layout->addLayout(grid);
        AddRowWidgets(grid);
        AddButtons(this, layout, m_preview, MakeHelpButton());
        connect(m_preview, &QPushButton::clicked, this, &MCParameterDialog::Preview);
    }

    // The ranges follow the bound image. The radius limit is min(width, height) / 2 - 1, clamped
    // to 1..kMaxRadius: 300 x 512 gives 149, and 3 x 8 gives 0, raised to 1. The threshold's range
    // is maxValue - minValue, never below 0. The radius keeps its value, clamped into the new
    // range. Without an image the radius is 1..1 and the threshold 0..0.
    void SetDocument(COrlinDICOMDoc* document) override
    {
        MCParameterDialog::SetDocument(document);
        int limit = 1;
        int range = 0;
        if (m_base && m_base->GetBlock()) {
            const int h = std::min(m_base->GetWidth(), m_base->GetHeight()) / 2;
            limit = std::clamp(h - 1, 1, MCImageProc::kMaxRadius);
            const MCImageHeader* header = m_base->GetHeader();
            range = std::max(0, header->maxValue - header->minValue);
        }
        SetRowRange(0, 1, limit, m_rows[0].value);
        const std::size_t t = m_rows.size() - 1;
        if (m_threshold != Threshold::None)
            SetRowRange(t, 0, range, m_threshold == Threshold::Range ? range : 0);
    }

private:
    Threshold m_threshold;
};

// A typed number: its leading integer (sign included), 0 without one, kept within the cell range.
std::int32_t LeadingNumber(const QString& text)
{
    // Examples: " -12x" gives -12, "+7" gives 7, and "x5", "-" and "" give 0.
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == '-' || t[end] == '+'))
        ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    bool ok = false;
    // At most 19 characters are parsed; a longer sign-and-digit run takes the limit with the
    // text's sign, and ClampMaskValue bounds the result either way.
    const qlonglong v = t.left(std::min(end, 19)).toLongLong(&ok);
    if (!ok)
        return 0;
    // More than 18 digits is far beyond the range either way.
    const qlonglong sign = t.startsWith('-') ? -1 : 1;
    return ClampMaskValue(end > 19 ? sign * kMaskValueLimit : v);
}

// The values come in the layout MaskEditorDialog::Values builds: the size index first, then one
// value per grid cell, with the divider at 50 and the offset at 51.
MCImageProc::Result RunEditorMask(const MCFilterSource& s, const std::vector<int>& v)
{
    std::array<std::int32_t, kMaskGridCells> cells{};
    for (int i = 0; i < kMaskGridCells; ++i)
        cells[std::size_t(i)] = v[std::size_t(1 + i)];
    return MCImageProc::Convolve(s, MakeEditorMask(v[0], cells, v[50], v[51]));
}

// A mask editor built with no parameter rows: the grid of edits gives the weights, the size combo
// enables part of the grid, and the divider and offset live in members. For that reason it
// overrides Values.
class MaskEditorDialog : public MCParameterDialog {
public:
    explicit MaskEditorDialog(QWidget* parent)
        : MCParameterDialog(QStringLiteral("Simple Mask"), {}, &RunEditorMask, parent)
    {
        auto* layout = new QVBoxLayout(this);
        auto* grid = new QGridLayout;
        for (int r = 0; r < kMaskGridSide; ++r)
            for (int c = 0; c < kMaskGridSide; ++c) {
                auto* cell = new QLineEdit(QStringLiteral("0"), this);
                cell->setObjectName(CtlName(1178 + kMaskGridSide * r + c));
                cell->setMaximumWidth(50);
                grid->addWidget(cell, r, c);
                m_cells.push_back(cell);
                connect(cell, &QLineEdit::textChanged, this, [this](const QString& text) {
                    // An emptied cell changes nothing until it holds text again. During a reset
                    // the per-cell recalculation is skipped, because ResetGrid sets the divider
                    // itself.
                    if (!text.isEmpty() && !m_resetting) {
                        TakeFromControls();
                        UpdateDivider();
                    }
                });
            }
        layout->addLayout(grid);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Size:"), this));
        m_size = new QComboBox(this);
        m_size->setObjectName(CtlName(1273));
        m_size->addItems({QStringLiteral("2 X 2"), QStringLiteral("3 X 3"), QStringLiteral("5 X 5"),
                          QStringLiteral("7 X 7")});
        m_size->setCurrentIndex(1);
        row->addWidget(m_size);
        row->addWidget(new QLabel(QStringLiteral("Divider:"), this));
        m_divider = new QLineEdit(QStringLiteral("1"), this);
        m_divider->setObjectName(CtlName(1279));
        row->addWidget(m_divider);
        row->addWidget(new QLabel(QStringLiteral("Offset:"), this));
        m_offset = new QLineEdit(QStringLiteral("0"), this);
        m_offset->setObjectName(CtlName(1482));
        row->addWidget(m_offset);
        auto* reset = new QPushButton(QStringLiteral("Reset array"), this);
        reset->setObjectName(CtlName(1391));
        row->addWidget(reset);
        layout->addLayout(row);
        AddButtons(this, layout, m_preview, MakeHelpButton());
        // The editor's Preview button has its own id.
        m_preview->setObjectName(CtlName(365));
        SetHelpTopic(kHelpSimpleMask);
        connect(m_preview, &QPushButton::clicked, this, [this] {
            TakeFromControls();
            Preview();
        });
        connect(reset, &QPushButton::clicked, this, [this] { ResetGrid(); });
        connect(m_size, &QComboBox::currentIndexChanged, this, [this](int index) {
            // Only a real change of size clears the grid.
            if (index == m_sizeIndex)
                return;
            // The typed offset is kept; ResetGrid sets the divider back to 1 regardless.
            TakeFromControls();
            m_sizeIndex = index;
            EnableCells();
            ResetGrid();
        });
        // A divider of 0 shows as 1 as soon as it is typed.
        connect(m_divider, &QLineEdit::textChanged, this, [this] {
            // Show's setText re-enters this handler once, reads 1, and stops there.
            TakeFromControls();
            if (m_dividerValue == 0) {
                m_dividerValue = 1;
                Show(m_divider, m_dividerValue);
            }
        });
        EnableCells();
    }

    // Disabled cells count as 0 whatever their text holds. The divider and offset are the values
    // in force, not the edits' text, so TakeFromControls must run first to pick up typed edits. A
    // divider of 0 is sent as 1.
    std::vector<int> Values() const override
    {
        std::vector<int> v;
        v.push_back(m_sizeIndex);
        for (int r = 0; r < kMaskGridSide; ++r)
            for (int c = 0; c < kMaskGridSide; ++c)
                v.push_back(IsMaskCellEnabled(m_sizeIndex, r, c)
                                ? LeadingNumber(m_cells[std::size_t(kMaskGridSide * r + c)]->text())
                                : 0);
        v.push_back(m_dividerValue == 0 ? 1 : m_dividerValue);
        v.push_back(m_offsetValue);
        return v;
    }

    // OK keeps a preview made before later edits, with its mask; without one it previews first.
    void accept() override
    {
        WaitFromOk();
        // The typed divider and offset are taken first, so a preview made here uses them.
        TakeFromControls();
        CancelPendingPreview();
        if (m_shown.empty())
            Preview();
        QDialog::accept();
    }

private:
    // The first enabled cell in row-major order gets focus with its text selected, so typing
    // replaces it.
    void EnableCells()
    {
        QLineEdit* first = nullptr;
        for (int r = 0; r < kMaskGridSide; ++r)
            for (int c = 0; c < kMaskGridSide; ++c) {
                QLineEdit* cell = m_cells[std::size_t(kMaskGridSide * r + c)];
                const bool on = IsMaskCellEnabled(m_sizeIndex, r, c);
                cell->setEnabled(on);
                if (on && !first)
                    first = cell;
            }
        if (first) {
            first->setFocus();
            first->selectAll();
        }
    }
    // m_resetting stops each cell's textChanged from recomputing the divider; the divider is set
    // to 1 directly and the offset is left as it is.
    void ResetGrid()
    {
        m_resetting = true;
        for (QLineEdit* cell : m_cells)
            cell->setText(QStringLiteral("0"));
        m_dividerValue = 1;
        m_divider->setText(QStringLiteral("1"));
        m_resetting = false;
    }
    // MaskDivider derives the divider from all cells for the current size. The offset is shown
    // again from its value in force, and Show leaves any edit whose text starts with "-" as typed.
    void UpdateDivider()
    {
        std::array<std::int32_t, kMaskGridCells> cells{};
        for (int i = 0; i < kMaskGridCells; ++i)
            cells[std::size_t(i)] = LeadingNumber(m_cells[std::size_t(i)]->text());
        m_dividerValue = MaskDivider(m_sizeIndex, cells);
        Show(m_divider, m_dividerValue);
        Show(m_offset, m_offsetValue);
    }
    // The divider and the offset in force are taken from their edits, except from a text that
    // begins with "-" or has no number: the value in force stays, and the text as typed.
    static bool Taken(const QString& text)
    {
        // Examples: "12" and "+3" are taken; "-2", "abc", "+" and "" are not.
        const QString t = text.trimmed();
        const int digit = t.startsWith('+') ? 1 : 0;
        return !text.startsWith('-') && digit < t.size() && t[digit].isDigit();
    }
    // Reads only the divider and the offset; the cells are read directly by Values and
    // UpdateDivider.
    void TakeFromControls()
    {
        if (Taken(m_divider->text()))
            m_dividerValue = LeadingNumber(m_divider->text());
        if (Taken(m_offset->text()))
            m_offsetValue = LeadingNumber(m_offset->text());
    }
    // Shows a value in force; an edit whose text begins with "-" keeps it.
    static void Show(QLineEdit* edit, std::int32_t value)
    {
        const QString text = QString::number(value);
        if (!edit->text().startsWith('-') && edit->text() != text)
            edit->setText(text);
    }

    std::vector<QLineEdit*> m_cells;
    QComboBox* m_size = nullptr;
    QLineEdit* m_divider = nullptr;
    QLineEdit* m_offset = nullptr;
    // The divider in force; the divider handler replaces a typed 0 with 1.
    std::int32_t m_dividerValue = 1;
    std::int32_t m_offsetValue = 0;
    // Index into the size combo (1 is 3 X 3), passed to IsMaskCellEnabled, to MaskDivider and,
    // through Values, to the mask.
    int m_sizeIndex = 1;
    bool m_resetting = false;
};

} // namespace

std::unique_ptr<MCParameterDialog> MakeMaskEditorDialog(QWidget* parent)
{
    return std::make_unique<MaskEditorDialog>(parent);
}

namespace {

// The radius row starts at 1..1 and the threshold at 0..0 until FilterDialog::SetDocument sets
// their ranges from the image. The constructor's caption becomes the window title, then the
// filter's name replaces it. An unknown id gives null.
std::unique_ptr<MCParameterDialog> FilterDialogOf(int id, QWidget* parent)
{
    using P = MCImageProc;
    using V = const std::vector<int>&;
    using S = const MCFilterSource&;
    const MCParameterRow radius{QStringLiteral("Radius"), 1090, 1088, 1089, 1, 1, 1};
    const MCParameterRow threshold{QStringLiteral("Threshold"), 1177, 1105, 1227, 0, 0, 0};
    const MCParameterRow amount{QStringLiteral("Amount %"), 1179, 1113, 1180, 0, 500, 100};
    // Adapts a function of source and radius to the Operation signature, with the radius in v[0].
    const auto radiusOnly = [&](const QString& title, P::Result (*op)(S, int)) {
        auto d = std::make_unique<FilterDialog>(QStringLiteral("Radius"), std::vector<MCParameterRow>{radius},
                                                [op](S s, V v) { return op(s, v[0]); }, FilterDialog::Threshold::None,
                                                parent);
        d->setWindowTitle(title);
        return d;
    };
    std::unique_ptr<FilterDialog> d;
    switch (id) {
    case ProcCmd::kSmoothing: return radiusOnly(QStringLiteral("Smoothing"), &P::BoxMean);
    case ProcCmd::kMinMask: return radiusOnly(QStringLiteral("Min Mask"), &P::MinimumFilter);
    case ProcCmd::kMaxMask: return radiusOnly(QStringLiteral("Max Mask"), &P::MaximumFilter);
    case ProcCmd::kMedianMask: return radiusOnly(QStringLiteral("Median Mask"), &P::MedianFilter);
    case ProcCmd::kLocalAveraging:
        d = std::make_unique<FilterDialog>(QStringLiteral("Radius and Threshold"),
                                           std::vector<MCParameterRow>{radius, threshold},
                                           [](S s, V v) { return P::LocalAverage(s, v[0], v[1]); },
                                           FilterDialog::Threshold::Range, parent);
        d->setWindowTitle(QStringLiteral("Local Averaging"));
        return d;
    case ProcCmd::kDustAndScratches:
        d = std::make_unique<FilterDialog>(QStringLiteral("Radius and Threshold"),
                                           std::vector<MCParameterRow>{radius, threshold},
                                           [](S s, V v) { return P::DustAndScratches(s, v[0], v[1]); },
                                           FilterDialog::Threshold::Zero, parent);
        d->setWindowTitle(QStringLiteral("Dust and Scratches"));
        return d;
    case ProcCmd::kUnsharpMask:
        // The values arrive in row order: radius, amount %, threshold.
        d = std::make_unique<FilterDialog>(QStringLiteral("Radius, Amount and Threshold"),
                                           std::vector<MCParameterRow>{radius, amount, threshold},
                                           [](S s, V v) { return P::UnsharpMask(s, v[0], v[1], v[2]); },
                                           FilterDialog::Threshold::Zero, parent);
        d->setWindowTitle(QStringLiteral("Unsharp Mask"));
        return d;
    default: return nullptr;
    }
}

} // namespace

std::unique_ptr<MCParameterDialog> MakeFilterDialog(int id, QWidget* parent)
{
    // A filter's help topic is 0x10000 plus its command id; a null dialog passes through
    // unchanged.
    std::unique_ptr<MCParameterDialog> dialog = FilterDialogOf(id, parent);
    // Each filter's help topic is its command's.
    if (dialog)
        dialog->SetHelpTopic(0x10000 + id);
    return dialog;
}

std::unique_ptr<MCParameterDialog> MakeAmountDialog(QWidget* parent)
{
    return std::make_unique<AmountDialog>(parent);
}

std::unique_ptr<MCParameterDialog> MakeBrightnessContrastDialog(QWidget* parent)
{
    return std::make_unique<BrightnessContrastDialog>(parent);
}

void InstallParameterDialogs(std::function<QWidget*()> parent)
{
    MCProcessingDialogs dialogs;
    // Lists the command ids that run can open a dialog for.
    dialogs.provides = [](int id) {
        switch (id) {
        case ProcCmd::kEdgeEnhance:
        case ProcCmd::kBrightnessContrast:
        case ProcCmd::kSmoothing:
        case ProcCmd::kMinMask:
        case ProcCmd::kMaxMask:
        case ProcCmd::kMedianMask:
        case ProcCmd::kLocalAveraging:
        case ProcCmd::kDustAndScratches:
        case ProcCmd::kUnsharpMask:
        case ProcCmd::kSimpleMask:
            return true;
        default:
            return false;
        }
    };
    dialogs.run = [parent](COrlinDICOMDoc& document, int id) {
        // An empty parent callback leaves the dialog without an owner.
        QWidget* owner = parent ? parent() : nullptr;
        std::unique_ptr<MCParameterDialog> dialog;
        if (id == ProcCmd::kEdgeEnhance) {
            dialog = MakeAmountDialog(owner);
            dialog->setWindowTitle(QStringLiteral("Edge Enhancement"));
        } else if (id == ProcCmd::kSimpleMask) {
            dialog = MakeMaskEditorDialog(owner);
        } else if (id == ProcCmd::kBrightnessContrast) {
            dialog = MakeBrightnessContrastDialog(owner);
        } else {
            dialog = MakeFilterDialog(id, owner);
        }
        if (!dialog)
            return;
        dialog->SetDocument(&document);
        // A rejected dialog has already restored the frame, so there is nothing left to undo.
        if (dialog->exec() != QDialog::Accepted)
            return;
        // Without a preview (the operation made no result) there is nothing to apply: said, as
        // any failed operation is.
        if (dialog->ShownValues().empty()) {
            dialog->EndWaitFromOk();
            SayImageOperationFailed();
            return;
        }
        // The frame bound at open, whatever became current meanwhile, takes the preview it shows
        // as its step, not computed again; the other frames get the values it was made with.
        const std::vector<int> values = dialog->ShownValues();
        if (document.GetSeries().GetCurrentFrame() != dialog->BoundPosition())
            document.GetSeries().SetCurrentFrame(dialog->BoundPosition());
        const MCParameterDialog::Operation op = dialog->GetOperation();
        // The operation captures a copy of the previewed values, so every other frame is processed
        // with exactly those numbers. The second callback hands over the preview image, after
        // which the dialog no longer owns it.
        ApplyImageOperation(
            document, [op, values](const MCFilterSource& s) { return op(s, values); },
            [&dialog] { return dialog->TakePreview(); });
        // A run that changed nothing left the preview with the dialog: the frame gets its image back.
        dialog->RestoreBoundImage();
        // The wait cursor from OK goes only now, after the result has been applied.
        dialog->EndWaitFromOk();
    };
    SetProcessingDialogs(std::move(dialogs));
}
