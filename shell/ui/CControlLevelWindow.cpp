/*
 * Keeps a preset menu in step with the application's preset list by rebuilding it every time it is
 * about to show. Each entry applies its preset to the document the target function returns at the
 * moment of the click.
 */
#include "shell/ui/CControlLevelWindow.h"

#include "document/COrlinDICOMDoc.h"
#include "services/MCWindowPresets.h"
#include "shell/WindowPresetCommands.h"

#include <QAction>
#include <QMenu>

CControlLevelWindow::CControlLevelWindow(QMenu* menu, std::function<COrlinDICOMDoc*()> target, QObject* parent)
    : QObject(parent), m_menu(menu), m_target(std::move(target))
{
    connect(menu, &QMenu::aboutToShow, this, &CControlLevelWindow::Rebuild);
}

void CControlLevelWindow::Rebuild()
{
    m_menu->clear();
    for (const auto& [id, caption] : WindowPresetMenuEntries()) {
        QAction* action = m_menu->addAction(caption);
        action->setData(id);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        // The index is the command id less the first preset id, e.g. 36002 gives index 2.
        const int index = id - windowpresets::kFirstCommand;
        connect(action, &QAction::triggered, this, [this, index] {
            // An empty target function or a null document makes the click do nothing and emit
            // nothing.
            COrlinDICOMDoc* document = m_target ? m_target() : nullptr;
            if (document && ApplyWindowPreset(document, index))
                emit presetApplied(document);
        });
    }
}
