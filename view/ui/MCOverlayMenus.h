#pragma once

#include "services/CommandTable.h"

#include "services/ColorRef.h"

#include <QPoint>

#include <cstdint>
#include <functional>

class COrlinDICOMView;
class MCOverlayObject;
class QMenu;
class QWidget;

// The context menus of annotations and measurements: a right press with a measurement or
// annotation tool selects the object under it and opens the menu of its kind. The commands act
// on the selected object of the current frame.
class MCOverlayMenus
{
public:
    enum Menu : int
    {
        kMenuNone = 0,
        kMenuMeasurement = 146,
        kMenuText = 199,
        kMenuArrow = 206,
        kMenuRegions = 544,
    };
    enum Command : int
    {
        kCmdEditText = cmd::kEditText,
        kCmdDeleteText = cmd::kDeleteText,
        kCmdAddTextToAll = cmd::kAddTextToAll,
        kCmdArrowColor = cmd::kArrowColor,
        kCmdDeleteArrow = cmd::kDeleteArrow,
        kCmdAddArrowToAll = cmd::kAddArrowToAll,
        kCmdMeasurementColor = cmd::kMeasurementColor,
        kCmdMeasurementFont = cmd::kMeasurementFont,
        kCmdDeleteMeasurement = cmd::kDeleteMeasurement,
        kCmdAddMeasurementToAll = cmd::kAddMeasurementToAll,
    };
    // Dialogs, replaceable by tests: each edits its value and answers true on OK.
    using ColorChooser = std::function<bool(COLORREF& color)>;
    using ObjectEditor = std::function<bool(MCOverlayObject& object)>;

    explicit MCOverlayMenus(COrlinDICOMView& view);

    // Selects the object under the press and answers the menu that opens for it (kMenuNone:
    // none).
    int SelectForMenu(std::int32_t tool, QPoint client);
    // The menu's entries, each action's data its command, enabled by IsEnabled; triggering one
    // runs it.
    QMenu* CreateMenu(int menu, QWidget* parent);
    // SelectForMenu and the menu at the global point (not modal: no event loop in the press).
    void Show(std::int32_t tool, QPoint client, QPoint global);

    bool IsEnabled(int command) const;
    bool Run(int command);

    void SetColorChooser(ColorChooser chooser) { m_color = std::move(chooser); }
    void SetFontEditor(ObjectEditor editor) { m_font = std::move(editor); }
    void SetTextEditor(ObjectEditor editor) { m_text = std::move(editor); }

private:
    MCOverlayObject* Selected() const;
    void DeleteSelected(bool everyFrame, int type);
    void AddSelectedToAll();
    void Recolor();
    void ChangeFont();
    void Restyle(const ObjectEditor& editor);

    COrlinDICOMView& m_view;
    ColorChooser m_color;
    ObjectEditor m_font;
    ObjectEditor m_text;
};
