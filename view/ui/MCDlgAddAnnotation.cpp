/*
 * Runs the modal dialog that prepares a text overlay object. The object starts from the annotation
 * tool's font and colour, sized to the current frame's image. The user then edits its text, font,
 * colour or header element. The caller may call SetTitle and SetObject before exec, which shows
 * the object's text again. Accept writes the edited text into the object and the apply-to-all
 * switch into the annotation interface. A process-wide services record, swapped by
 * SetAddAnnotationServices, supplies the colour and element choosers that the dialog does not own.
 */
#include "view/ui/MCDlgAddAnnotation.h"

#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "services/Help.h"
#include "services/MCAppState.h"
#include "services/ui/MCFontDialog.h"
#include "view/IAnnotationEditing.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace
{
// A function-local static is built on first use, so every dialog shares one services record
// whatever the order of static initialisation.
MCAddAnnotationServices& Services()
{
    static MCAddAnnotationServices services;
    return services;
}

// The object name comes from the id, e.g. 352 gives "ctl352"; autoDefault is off so focus never
// makes a button the default, and Enter stays with OK.
QPushButton* Button(QWidget* parent, int id, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    button->setAutoDefault(false);
    return button;
}
} // namespace

MCAddAnnotationServices SetAddAnnotationServices(MCAddAnnotationServices services)
{
    // The current services are moved out before the new ones go in, so the caller gets back what
    // it needs to restore them.
    MCAddAnnotationServices previous = std::move(Services());
    Services() = std::move(services);
    return previous;
}

bool ChooseViewColor(QWidget* parent, COLORREF& color)
{
    // An installed chooser takes over completely; otherwise the non-native Qt dialog runs, and a
    // cancel returns an invalid colour, so false comes back with `color` untouched.
    if (Services().chooseColor)
        return Services().chooseColor(parent, color);
    const QColor picked =
        QColorDialog::getColor(ColorRefToQColor(color), parent, QString(), QColorDialog::DontUseNativeDialog);
    if (!picked.isValid())
        return false;
    color = QColorToColorRef(picked);
    return true;
}

MCDlgAddAnnotation::MCDlgAddAnnotation(QWidget* parent, COrlinDICOMDoc* document, IAnnotationEditing* annotations)
    : QDialog(parent), m_document(document), m_annotations(annotations)
{
    setObjectName(QStringLiteral("MCDlgAddAnnotation"));
    m_object.InitByType(MCOverlayObject::TypeText);
    const MCAnnotationToolFont& tool = GetAppState().annotationFont;
    MCOverlayFont font = m_object.font.value_or(MCOverlayFont{});
    font.faceName = tool.face;
    // A bold tool font maps to weight 800, any other to 400.
    font.weight = tool.bold ? 800 : 400;
    font.italic = tool.italic != 0;
    font.underline = tool.underline != 0;
    m_object.font = font;
    m_object.fontHeight = tool.height;
    m_object.color = ColorRefToRgb(tool.color);
    // The image rectangle is set only when document, frame state, layer and image all exist;
    // otherwise the object keeps the rectangle InitByType gave it.
    if (document)
        if (MCFrameState* state = document->GetCurrentFrameState())
            if (MCLayer* layer = state->GetLayer())
                if (MCImage* image = layer->GetImage())
                    m_object.SetImageRect(MCOverlayRect{0, 0, image->GetWidth(), image->GetHeight()});
    m_object.type = MCOverlayObject::TypeText;

    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Annotation"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("ctl1074"));
    m_text->setMaxLength(kMaxTextLength);
    label->setBuddy(m_text);
    layout->addWidget(label);
    layout->addWidget(m_text);

    auto* row = new QHBoxLayout;
    auto* fontButton = Button(this, 352, QStringLiteral("Font..."));
    auto* colorButton = Button(this, 369, QStringLiteral("Color..."));
    m_fromHeader = Button(this, 1075, QStringLiteral("From Header..."));
    row->addWidget(fontButton);
    row->addWidget(colorButton);
    row->addWidget(m_fromHeader);
    layout->addLayout(row);

    m_applyBox = new QCheckBox(QStringLiteral("Apply to all frames"), this);
    m_applyBox->setObjectName(QStringLiteral("ctl1043"));
    layout->addWidget(m_applyBox);

    auto* buttons = new QHBoxLayout;
    auto* ok = Button(this, 1, QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = Button(this, 2, QStringLiteral("Cancel"));
    auto* help = Button(this, 1367, QStringLiteral("Help..."));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &MCDlgAddAnnotation::accept);
    connect(cancel, &QPushButton::clicked, this, &MCDlgAddAnnotation::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelp(kHelpTopic); });
    connect(fontButton, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFont);
    connect(colorButton, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnColor);
    connect(m_fromHeader, &QPushButton::clicked, this, &MCDlgAddAnnotation::OnFromHeader);
    // Toggles keep the flag current while the dialog is open; accept reads the box once more
    // anyway.
    connect(m_applyBox, &QCheckBox::toggled, this, [this](bool on) { m_applyToAll = on; });

    // The state the dialog opens with; exec() shows the object's text again, as the caller may
    // have replaced the object since.
    const std::uint32_t frames = document ? document->GetSeries().GetFrameCount() : 0;
    // The annotation interface's switch wins; without it the document's is used, and without a
    // document the box starts unchecked.
    m_applyToAll = m_annotations ? m_annotations->GetApplyAnnotationsToAll()
                                 : document != nullptr && document->GetApplyAnnotationsToAll();
    m_applyBox->setChecked(m_applyToAll);
    // With one frame or none, the box is greyed.
    m_applyBox->setEnabled(frames > 1);
    // "From Header..." needs a DICOM series and an installed element chooser.
    m_fromHeader->setEnabled(document != nullptr && document->GetSeries().IsDicom() && Services().chooseElement);
    SetTitle(m_title);
    ShowText();
}

void MCDlgAddAnnotation::SetTitle(const QString& title)
{
    m_title = title;
    setWindowTitle(title);
}

void MCDlgAddAnnotation::SetObject(const MCOverlayObject& object)
{
    m_object = object;
    ShowText();
}

void MCDlgAddAnnotation::ShowText()
{
    m_text->setText(m_object.text);
    // Selecting all text means typing replaces it; an empty field has nothing to select.
    if (!m_text->text().isEmpty())
        m_text->selectAll();
    m_text->setFocus();
}

int MCDlgAddAnnotation::exec()
{
    // m_document is a QPointer, so a document destroyed since construction also gives -1 without
    // showing the dialog.
    if (!m_document)
        return -1;
    // The caller may have changed the object through GetObject since construction, so its text is
    // loaded again.
    ShowText();
    return QDialog::exec();
}

void MCDlgAddAnnotation::accept()
{
    m_applyToAll = m_applyBox->isChecked();
    // The switch is written only when it differs, and never without the annotation interface.
    if (m_annotations && m_annotations->GetApplyAnnotationsToAll() != m_applyToAll)
        m_annotations->SetApplyAnnotationsToAll(m_applyToAll);
    // The typed text reaches the object only on OK; a rejected run leaves the object's text as it
    // was.
    m_object.SetText(m_text->text());
    QDialog::accept();
}

bool MCDlgAddAnnotation::ChooseFont(QWidget* parent, MCOverlayObject& object)
{
    MCOverlayFont font = object.font.value_or(MCOverlayFont{});
    // The dialog starts from the object's current face, height in points, weight and slant.
    MCFontChoice choice{font.faceName, object.fontHeight, font.weight, font.italic};
    if (!MCFontDialog::Run(parent, choice))
        return false;
    // Underline is not a choice of the font dialog: the object keeps its own.
    font.faceName = choice.face;
    font.weight = choice.weight;
    font.italic = choice.italic;
    object.font = font;
    object.fontHeight = choice.points;
    return true;
}

void MCDlgAddAnnotation::OnFont()
{
    // The result is ignored: a cancelled font dialog leaves the object unchanged.
    ChooseFont(this, m_object);
    m_text->setFocus();
}

void MCDlgAddAnnotation::OnColor()
{
    // The object keeps RGB while the chooser works on COLORREF, so the value is converted both
    // ways.
    COLORREF color = RgbToColorRef(m_object.color);
    if (ChooseViewColor(this, color))
        m_object.color = ColorRefToRgb(color);
    m_text->setFocus();
}

void MCDlgAddAnnotation::OnFromHeader()
{
    if (!m_document || !Services().chooseElement)
        return;
    MCImageSeries& series = m_document->GetSeries();
    // The current frame's header is tried first, then the series header; with neither, nothing
    // happens.
    const CDicomFile* file = m_document->GetCurrentFileHeader();
    if (!file)
        file = series.GetSeriesHeader();
    if (!file)
        return;
    ChosenElement chosen;
    // A previously linked element is preselected in the chooser.
    if (series.IsDicom() && m_object.hasHeaderElement && m_object.headerElement)
    {
        chosen.group = m_object.headerElement->GetGroup();
        chosen.element = m_object.headerElement->GetElement();
    }
    // An empty value text counts like a cancel and leaves the object as it was.
    if (Services().chooseElement(this, *file, m_document->GetPathNameCopy(), chosen) && !chosen.valueText.isEmpty())
    {
        m_object.SetText(chosen.valueText);
        // The linked element is copied from the series header, not from the file shown, and only
        // for text-value tags with non-negative group and element.
        if (chosen.group >= 0 && chosen.element >= 0
            && CDicomTag::IsTextValueTag(std::uint16_t(chosen.group), std::uint16_t(chosen.element)))
        {
            if (const CDicomFile* header = series.GetSeriesHeader())
            {
                if (const CDicomTag* element = header->FindTag(std::uint16_t(chosen.group), std::uint16_t(chosen.element)))
                {
                    m_object.headerElement = std::make_shared<const CDicomTag>(*element);
                    m_object.hasHeaderElement = true;
                }
            }
        }
        ShowText();
    }
    m_text->setFocus();
}
