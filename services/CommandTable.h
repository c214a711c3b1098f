#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The command ids, named once from the table in CommandTable.def. Other classes' command names
// are aliases of these.
namespace cmd
{
enum : int
{
#define COMMAND(name, id, owner, checkable, text, prompt, keys, places) name = id,
#define RANGE(name, first, last, owner, text, places) name##First = first, name##Last = last,
#define MENU(path, title, position, documentOnly)
#define BAR(resource, title, newRow, hidden)
#include "services/CommandTable.def"
#undef COMMAND
#undef RANGE
#undef MENU
#undef BAR
};
} // namespace cmd

// Which object answers a command on the route (or, for pane and dialog buttons, off it).
enum class MCCommandOwner
{
    Application,
    MainFrame,
    ChildFrame,
    Document,
    View,
    Dialog,
};

// One row of the table: a command, or a run of ids answered together (last > id).
struct MCCommandInfo
{
    int id = 0;
    int last = 0;
    MCCommandOwner owner = MCCommandOwner::MainFrame;
    bool checkable = false;
    QString text;       // with its "&"
    QString statusTip;  // first line of the prompt
    QString toolTip;    // second line of the prompt
    QStringList keys;   // default shortcuts, portable text
    // Where it sits: "File", "File/Export", "bar128", "menu146", "rulers", "pane653", ...
    QStringList places;
    // Why it has no entry of its own (empty when it has one).
    QString noEntryReason;
};

// A menu of the menu bar or a submenu ("File/Export").
struct MCMenuInfo
{
    QString path;
    QString title;
    int position = 0;
    bool documentOnly = false;
};

struct MCBarInfo
{
    int resource = 0;
    QString title;
    bool newRow = false;
    bool hidden = false;
};

// One entry of a place in order: a command id, a submenu path, or a separator.
struct MCPlaceEntry
{
    int id = 0;          // 0 for a separator or a submenu
    QString submenu;     // the submenu's path
    bool separator = false;
};

namespace commands
{
const std::vector<MCCommandInfo>& Table();
// The row of an id (a run's row for an id inside it); null when the id is no command.
const MCCommandInfo* Find(int id);
const std::vector<MCMenuInfo>& Menus();
const std::vector<MCBarInfo>& Bars();
// The entries of a place in order, with separators where the position's hundreds change;
// submenus of a menu stand at their own positions.
std::vector<MCPlaceEntry> Layout(const QString& place);
// The menu text without "&" and without what follows a tab.
QString PlainText(const QString& text);
} // namespace commands
