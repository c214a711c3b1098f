/*
 * Builds the command, menu and toolbar tables by including CommandTable.def several times, each
 * time with only one of its macros expanding to an append and the others to nothing. Each table is
 * built once, on first use, into a function static and handed out by reference. Find indexes the
 * command rows by their first id, and Layout spreads every row's places, plus the submenus from
 * the menu table, into ordered entry lists per place with separators between position groups.
 */
#include "services/CommandTable.h"

#include <algorithm>
#include <map>

namespace
{
QStringList SplitList(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The prompt up to its first newline becomes the status tip and the rest the tool tip: "Open a
// file\nOpen" gives "Open a file" and "Open", while a prompt without a newline gives no tool tip.
// A place starting with "none:" is no place but the reason for having no entry: "none:internal"
// sets noEntryReason to "internal".
MCCommandInfo MakeRow(int id, int last, MCCommandOwner owner, bool checkable, const char* text,
                      const char* prompt, const char* keys, const char* places)
{
    MCCommandInfo row;
    row.id = id;
    row.last = last;
    row.owner = owner;
    row.checkable = checkable;
    row.text = QString::fromUtf8(text);
    const QString tip = QString::fromUtf8(prompt);
    const qsizetype newline = tip.indexOf(QLatin1Char('\n'));
    row.statusTip = newline < 0 ? tip : tip.left(newline);
    row.toolTip = newline < 0 ? QString() : tip.mid(newline + 1);
    row.keys = SplitList(keys);
    for (const QString& place : SplitList(places)) {
        if (place.startsWith(QLatin1String("none:")))
            row.noEntryReason = place.mid(5);
        else
            row.places << place;
    }
    return row;
}

std::vector<MCCommandInfo> BuildTable()
{
    using enum MCCommandOwner;
    std::vector<MCCommandInfo> rows;
// A single command is a run of one id, so its id is also its last.
#define COMMAND(name, id, owner, checkable, text, prompt, keys, places) \
    rows.push_back(MakeRow(id, id, owner, checkable, text, prompt, keys, places));
// A run's row is never checkable and has no prompt or keys, so it has no tips and no shortcuts.
#define RANGE(name, first, last, owner, text, places) \
    rows.push_back(MakeRow(first, last, owner, false, text, "", "", places));
#define MENU(path, title, position, documentOnly)
#define BAR(resource, title, newRow, hidden)
#include "services/CommandTable.def"
#undef COMMAND
#undef RANGE
#undef MENU
#undef BAR
    return rows;
}

std::vector<MCMenuInfo> BuildMenus()
{
    std::vector<MCMenuInfo> menus;
#define COMMAND(name, id, owner, checkable, text, prompt, keys, places)
#define RANGE(name, first, last, owner, text, places)
#define MENU(path, title, position, documentOnly) \
    menus.push_back({QStringLiteral(path), QStringLiteral(title), position, documentOnly});
#define BAR(resource, title, newRow, hidden)
#include "services/CommandTable.def"
#undef COMMAND
#undef RANGE
#undef MENU
#undef BAR
    return menus;
}

std::vector<MCBarInfo> BuildBars()
{
    std::vector<MCBarInfo> bars;
#define COMMAND(name, id, owner, checkable, text, prompt, keys, places)
#define RANGE(name, first, last, owner, text, places)
#define MENU(path, title, position, documentOnly)
#define BAR(resource, title, newRow, hidden) bars.push_back({resource, QStringLiteral(title), newRow, hidden});
#include "services/CommandTable.def"
#undef COMMAND
#undef RANGE
#undef MENU
#undef BAR
    return bars;
}

// "where@position" split; position 0 when none is given.
std::pair<QString, int> SplitPlace(const QString& place)
{
    // Only the last "@" splits, so "File@205" gives ("File", 205); a position that is not a number
    // becomes 0 through toInt.
    const qsizetype at = place.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return {place, 0};
    return {place.left(at), place.mid(at + 1).toInt()};
}
} // namespace

namespace commands
{
const std::vector<MCCommandInfo>& Table()
{
    static const std::vector<MCCommandInfo> table = BuildTable();
    return table;
}

const MCCommandInfo* Find(int id)
{
    // Keyed by each row's first id; emplace keeps the first row when two rows share an id. The
    // pointers stay valid because the table is a static that is never changed.
    static const std::map<int, const MCCommandInfo*> byId = [] {
        std::map<int, const MCCommandInfo*> map;
        for (const MCCommandInfo& row : Table())
            map.emplace(row.id, &row);
        return map;
    }();
    // upper_bound gives the first row starting after id; one step back is the row starting at or
    // before it, and id must not pass that row's last. With a run 100..109, Find(105) returns the
    // run and Find(110) returns null unless a row starts at 110.
    auto it = byId.upper_bound(id);
    if (it == byId.begin())
        return nullptr;
    --it;
    return id <= it->second->last ? it->second : nullptr;
}

const std::vector<MCMenuInfo>& Menus()
{
    static const std::vector<MCMenuInfo> menus = BuildMenus();
    return menus;
}

const std::vector<MCBarInfo>& Bars()
{
    static const std::vector<MCBarInfo> bars = BuildBars();
    return bars;
}

std::vector<MCPlaceEntry> Layout(const QString& place)
{
    // Every place's entries from one pass over the table: the main window asks for each menu and
    // bar while it is built.
    static const std::map<QString, std::vector<MCPlaceEntry>> layouts = [] {
        struct Item
        {
            int position;
            MCPlaceEntry entry;
        };
        std::map<QString, std::vector<Item>> items;
        for (const MCCommandInfo& row : Table())
            for (const QString& where : row.places) {
                const auto [name, position] = SplitPlace(where);
                items[name].push_back({position, MCPlaceEntry{row.id, {}, false}});
            }
        // A submenu sits in the menu its path names before the last slash.
        for (const MCMenuInfo& menu : Menus()) {
            const qsizetype slash = menu.path.lastIndexOf(QLatin1Char('/'));
            if (slash >= 0)
                items[menu.path.left(slash)].push_back({menu.position, MCPlaceEntry{0, menu.path, false}});
        }
        std::map<QString, std::vector<MCPlaceEntry>> result;
        for (auto& [name, list] : items) {
            // stable_sort keeps table order among entries of equal position.
            std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.position < b.position; });
            std::vector<MCPlaceEntry>& entries = result[name];
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Positions are grouped by hundreds: entries at 105 and 210 get a separator
                // between them, 105 and 150 do not.
                if (i > 0 && list[i].position / 100 != list[i - 1].position / 100)
                    entries.push_back(MCPlaceEntry{0, {}, true});
                entries.push_back(list[i].entry);
            }
        }
        return result;
    }();
    const auto it = layouts.find(place);
    // Returns a copy of the stored list; a place with no entries gives an empty one.
    return it == layouts.end() ? std::vector<MCPlaceEntry>() : it->second;
}

QString PlainText(const QString& text)
{
    QString plain = text;
    // "&Open\tCtrl+O" becomes "Open"; every "&" is removed, a doubled one included.
    const qsizetype tab = plain.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        plain = plain.left(tab);
    return plain.remove(QLatin1Char('&'));
}
} // namespace commands
