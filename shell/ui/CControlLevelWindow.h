#pragma once

#include <QObject>

#include <functional>

class COrlinDICOMDoc;
class QMenu;

// The presets drop-down of the command bars and of the level/window pane: each time the menu
// opens it is rebuilt with one entry per preset (command id 36000 + index, object name
// "cmd<id>", the preset's name as text); an entry gives its preset to the target document.
class CControlLevelWindow : public QObject
{
    Q_OBJECT
public:
    // The menu is not owned; the target gives the document to act on (may give null).
    CControlLevelWindow(QMenu* menu, std::function<COrlinDICOMDoc*()> target, QObject* parent = nullptr);

    // Rebuilds the entries now.
    void Rebuild();

signals:
    // After a preset was given to a document.
    void presetApplied(COrlinDICOMDoc* document);

private:
    QMenu* m_menu;
    std::function<COrlinDICOMDoc*()> m_target;
};
