/*
 * Builds and runs the right-press menus for overlay objects on the current frame. SelectForMenu
 * hit-tests the press, selects what it hits through the document, and picks a menu id from the
 * tool and the object's type. CreateMenu fills a QMenu from the command table's layout for that
 * id, and Show joins the two and pops the menu up without a modal loop. Each command goes through
 * Run, which checks IsEnabled again against the current selection, changes the frame's overlay
 * list or the document, and then tells the document the annotations were edited. The color, font
 * and text callbacks default to dialogs on the view's window and can be replaced.
 */
#include "view/ui/MCOverlayMenus.h"

#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "document/MCOverlayList.h"
#include "document/MCOverlayObject.h"
#include "imaging/CDicomFile.h"
#include "services/CommandTable.h"
#include "view/MCDocumentAnnotations.h"
#include "view/ui/COrlinDICOMView.h"
#include "view/ui/MCDlgAddAnnotation.h"
#include "view/ui/MCViewMouseTools.h"

#include <QAction>
#include <QMenu>

#include <set>
#include <vector>

namespace
{
// Tool modes under which SelectForMenu takes its measurement branch; under the distance one, an
// ultrasound file can also lead to the regions menu.
constexpr std::int32_t kToolDistanceMode = 13;
constexpr std::int32_t kToolAngleMode = 14;

// True only for a non-null distance or angle object, so the raw hit-test result or Selected() can
// be passed as is.
bool IsMeasurement(const MCOverlayObject* o)
{
    return o && (o->type == MCOverlayObject::TypeDistance || o->type == MCOverlayObject::TypeAngle);
}
} // namespace

MCOverlayMenus::MCOverlayMenus(COrlinDICOMView& view)
    : m_view(view)
{
    // The default callbacks capture the view by reference, as m_view does, so they rely on the
    // same view staying alive as long as this object.
    m_color = [&view](COLORREF& color) { return ChooseViewColor(view.window(), color); };
    // The text editor shows the add-annotation dialog on the object; with no document or on cancel
    // it answers false and the object is left untouched.
    m_text = [&view](MCOverlayObject& object) {
        COrlinDICOMDoc* doc = view.GetDocument();
        if (doc == nullptr)
            return false;
        MCDocumentAnnotations annotations(doc);
        MCDlgAddAnnotation dialog(view.window(), doc, &annotations);
        dialog.SetTitle(QStringLiteral("Edit Annotation"));
        dialog.SetObject(object);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // The dialog's object replaces the caller's, but its id is put back so the edited object
        // still matches the one in the overlay list.
        const std::int32_t id = object.id;
        object = dialog.GetObject();
        object.id = id;
        return true;
    };
    m_font = [&view](MCOverlayObject& object) { return MCDlgAddAnnotation::ChooseFont(view.window(), object); };
}

// First selected object in the current frame's overlay list, or null when there is no document, no
// frame state or no selection; every command handler finds its target through this.
MCOverlayObject* MCOverlayMenus::Selected() const
{
    COrlinDICOMDoc* doc = m_view.GetDocument();
    MCFrameState* state = doc ? doc->GetSeries().GetCurrentFrameState() : nullptr;
    return state ? state->GetOverlayList().FirstSelected() : nullptr;
}

int MCOverlayMenus::SelectForMenu(std::int32_t tool, QPoint client)
{
    COrlinDICOMDoc* doc = m_view.GetDocument();
    MCFrameState* state = doc ? doc->GetSeries().GetCurrentFrameState() : nullptr;
    // A frame without a layer gives no menu and leaves the selection as it was.
    if (state == nullptr || !state->GetLayer())
        return kMenuNone;
    const MCOverlayObject* hit = MCViewMouseTools::ObjectAt(m_view, client);
    // A hit replaces the selection on the current frame; a miss keeps the old selection, and the
    // menu below then depends on the tool alone.
    if (hit)
        doc->SelectAnnotation(std::int32_t(doc->GetSeries().GetCurrentFrame()), hit->id);
    m_view.update();
    const int type = hit ? hit->type : 0;
    const bool textOrArrow = type == MCOverlayObject::TypeText || type == MCOverlayObject::TypeArrow;
    // Only used when textOrArrow holds; for other types it is kMenuArrow but never returned.
    const int textMenu = type == MCOverlayObject::TypeText ? kMenuText : kMenuArrow;
    // Example: the distance tool missing every object on an ultrasound file gives kMenuRegions,
    // while the angle tool's miss gives kMenuNone; a hit on a distance or angle wins over both.
    if (tool == kToolDistanceMode || tool == kToolAngleMode) {
        if (IsMeasurement(hit))
            return kMenuMeasurement;
        const CDicomFile* file = doc->GetSeries().GetFile(doc->GetSeries().GetCurrentFile());
        if (tool == kToolDistanceMode && file && file->IsUltrasound())
            return kMenuRegions;
        return textOrArrow ? textMenu : kMenuNone;
    }
    // With any other tool a text or arrow hit comes first, then a measurement.
    if (textOrArrow)
        return textMenu;
    return IsMeasurement(hit) ? kMenuMeasurement : kMenuNone;
}

QMenu* MCOverlayMenus::CreateMenu(int menu, QWidget* parent)
{
    // Only the four menu ids build a menu; the caller owns the returned QMenu, and Show sets it to
    // delete itself on close.
    if (menu != kMenuMeasurement && menu != kMenuText && menu != kMenuArrow && menu != kMenuRegions)
        return nullptr;
    auto* popup = new QMenu(parent);
    for (const MCPlaceEntry& entry : commands::Layout(QStringLiteral("menu%1").arg(menu))) {
        // Separators, and ids the command table does not know, both become separators.
        const MCCommandInfo* row = entry.separator ? nullptr : commands::Find(entry.id);
        if (row == nullptr) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(row->text);
        action->setObjectName(QStringLiteral("cmd%1").arg(entry.id));
        action->setData(entry.id);
        action->setStatusTip(row->statusTip);
        const int command = entry.id;
        if (menu == kMenuRegions) {
            // These belong to the document, and so does their update rule.
            QPointer<COrlinDICOMDoc> doc = m_view.GetDocument();
            MCCommandState state;
            action->setEnabled(doc && doc->OnUpdateCommand(command, state) && state.enabled);
            QObject::connect(action, &QAction::triggered, popup, [doc, command] {
                if (doc)
                    doc->RouteCommand(command);
            });
        } else {
            // The enabled state is fixed when the menu is built; Run checks IsEnabled again on
            // trigger, so a selection changed meanwhile turns the action into a no-op.
            action->setEnabled(IsEnabled(command));
            QObject::connect(action, &QAction::triggered, popup, [this, command] { Run(command); });
        }
    }
    return popup;
}

void MCOverlayMenus::Show(std::int32_t tool, QPoint client, QPoint global)
{
    QMenu* popup = CreateMenu(SelectForMenu(tool, client), &m_view);
    if (popup == nullptr)
        return;
    // Each Show builds a fresh menu; deleting on close keeps earlier ones from piling up under the
    // view.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->popup(global);
}

bool MCOverlayMenus::IsEnabled(int command) const
{
    // Decided from the first selected object's type alone; the add-to-all commands also need more
    // than one frame. Unknown commands are disabled, so Run refuses them.
    const MCOverlayObject* o = Selected();
    COrlinDICOMDoc* doc = m_view.GetDocument();
    const bool several = doc && doc->GetSeries().GetFrameCount() > 1;
    const bool text = o && o->type == MCOverlayObject::TypeText;
    const bool arrow = o && o->type == MCOverlayObject::TypeArrow;
    switch (command) {
    case kCmdEditText:
    case kCmdDeleteText:
        return text;
    case kCmdAddTextToAll:
        return text && several;
    case kCmdArrowColor:
    case kCmdDeleteArrow:
        return arrow;
    case kCmdAddArrowToAll:
        return arrow && several;
    case kCmdMeasurementFont:
    case kCmdMeasurementColor:
    case kCmdDeleteMeasurement:
        return IsMeasurement(o);
    case kCmdAddMeasurementToAll:
        return IsMeasurement(o) && several;
    default:
        return false;
    }
}

bool MCOverlayMenus::Run(int command)
{
    // Passing this check guarantees a document and a selected object of the right kind, so the
    // handlers below use both without testing.
    if (!IsEnabled(command))
        return false;
    COrlinDICOMDoc* doc = m_view.GetDocument();
    switch (command) {
    case kCmdDeleteText:
        // Text deletion follows the document's apply-to-all switch and takes every selected text
        // object on this frame, not only the first.
        DeleteSelected(doc->GetApplyAnnotationsToAll(), MCOverlayObject::TypeText);
        break;
    case kCmdDeleteArrow:
    case kCmdDeleteMeasurement:
        // The menu's object on this frame only, whatever the apply-to-all switch says.
        DeleteSelected(false, 0);
        break;
    case kCmdAddTextToAll:
    case kCmdAddArrowToAll:
    case kCmdAddMeasurementToAll:
        AddSelectedToAll();
        break;
    case kCmdArrowColor:
    case kCmdMeasurementColor:
        Recolor();
        break;
    case kCmdMeasurementFont:
        ChangeFont();
        break;
    case kCmdEditText:
        Restyle(m_text);
        break;
    default:
        return false;
    }
    // A step in the frames' histories: the panes' Undo and Redo follow it.
    doc->NotifyAnnotationsEdited();
    // Reached also when a dialog was cancelled: Run answers true because the command ran, whether
    // or not anything changed.
    m_view.update();
    return true;
}

// With type 0 only the object Selected() returns is collected; with any other type, every selected
// object of that type on the current frame.
void MCOverlayMenus::DeleteSelected(bool everyFrame, int type)
{
    COrlinDICOMDoc* doc = m_view.GetDocument();
    MCFrameState* current = doc->GetSeries().GetCurrentFrameState();
    // The ids come from the current frame's selection: other frames lose only their copies of
    // these objects, never something that merely happens to be selected there.
    std::set<std::int32_t> ids;
    for (const MCOverlayObject& o : current->GetOverlayList().GetObjects())
        if (o.selected && (type == 0 ? &o == Selected() : o.type == type))
            ids.insert(o.id);
    if (everyFrame) {
        // Every frame with a state is visited, the current one included; an id is deleted only
        // where FindById finds it. Example: ids {4, 7}, and frame 2 holds only 7: frame 2 loses
        // just 7.
        for (std::uint32_t p = 0; p < doc->GetSeries().GetFrameCount(); ++p)
            if (MCFrameState* state = doc->GetSeries().GetFrameState(p))
                for (std::int32_t id : ids)
                    if (state->GetOverlayList().FindById(id))
                        state->GetOverlayList().DeleteById(id);
    } else {
        for (std::int32_t id : ids)
            current->GetOverlayList().DeleteById(id);
    }
}

void MCOverlayMenus::AddSelectedToAll()
{
    COrlinDICOMDoc* doc = m_view.GetDocument();
    // The current frame is skipped and keeps its original; each other frame with a state gets one
    // copy through AddCopy, and frames without a state are passed over.
    const MCOverlayObject copy = *Selected();
    const std::uint32_t current = doc->GetSeries().GetCurrentFrame();
    for (std::uint32_t p = 0; p < doc->GetSeries().GetFrameCount(); ++p)
        if (MCFrameState* state = p != current ? doc->GetSeries().GetFrameState(p) : nullptr)
            state->GetOverlayList().AddCopy(copy);
}

void MCOverlayMenus::Recolor()
{
    MCOverlayObject* o = Selected();
    // The color goes out to the chooser as a COLORREF and comes back as RGB for the overlay list.
    COLORREF color = RgbToColorRef(o->color);
    if (!m_color || !m_color(color))
        return;
    // The id is read before the change so the object can be selected again through the document
    // afterwards.
    const std::int32_t id = o->id;
    COrlinDICOMDoc* doc = m_view.GetDocument();
    doc->GetSeries().GetCurrentFrameState()->GetOverlayList().SetSelectedColor(ColorRefToRgb(color));
    doc->SelectAnnotation(std::int32_t(doc->GetSeries().GetCurrentFrame()), id);
}

void MCOverlayMenus::Restyle(const ObjectEditor& editor)
{
    // The editor works on a copy; only on OK does the document restyle its selected annotations
    // from it, after which the copy's id is selected again.
    MCOverlayObject copy = *Selected();
    if (!editor || !editor(copy))
        return;
    COrlinDICOMDoc* doc = m_view.GetDocument();
    doc->RestyleSelectedAnnotations(copy);
    doc->SelectAnnotation(std::int32_t(doc->GetSeries().GetCurrentFrame()), copy.id);
}

void MCOverlayMenus::ChangeFont()
{
    MCOverlayObject copy = *Selected();
    if (!m_font || !m_font(copy))
        return;
    // The menu's object on this frame only, whatever the apply-to-all switch says: on other frames
    // the selected objects may be of other kinds.
    COrlinDICOMDoc* doc = m_view.GetDocument();
    // The label extent is taken from the edited copy, so the size of the new font is what
    // RestyleSelected receives.
    const QSize extent = copy.GetLabelExtent();
    doc->GetSeries().GetCurrentFrameState()->GetOverlayList().RestyleSelected(copy, extent.width(), extent.height());
    doc->SelectAnnotation(std::int32_t(doc->GetSeries().GetCurrentFrame()), copy.id);
}
