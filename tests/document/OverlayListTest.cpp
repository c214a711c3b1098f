// The overlay list's history: random edit/undo/redo sequences against a plain model of
// snapshots, the cap, the cases of the undo rules and image resizes.
#include "document/MCOverlayList.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <random>

namespace {

// What the model tracks of an object.
struct Rec
{
    int32_t id = 0;
    int32_t type = 0;
    QPoint origin;
    bool selected = false;
    uint32_t color = 0;
    int32_t fontHeight = 0;
    std::vector<QPoint> points;
    QString text;
    bool operator==(const Rec&) const = default;
};

void PrintTo(const Rec& r, std::ostream* os)
{
    *os << "{id " << r.id << " type " << r.type << " origin " << r.origin.x() << "," << r.origin.y() << " sel "
        << r.selected << " color " << std::hex << r.color << std::dec << " h " << r.fontHeight << " text "
        << r.text.toStdString() << "}";
}

Rec RecOf(const MCOverlayObject& o)
{
    return {o.id, o.type, o.origin, o.selected, o.color, o.fontHeight, o.points, o.text};
}

std::vector<Rec> RecsOf(const MCOverlayList& list)
{
    std::vector<Rec> out;
    for (const MCOverlayObject& o : list.GetObjects())
        out.push_back(RecOf(o));
    return out;
}

// Snapshots and a position; an edit that changes nothing (other than an add) keeps everything.
class Model
{
public:
    explicit Model(int cap) : m_cap(cap) {}
    std::vector<Rec> Current() const { return m_pos < 0 ? std::vector<Rec>() : m_states[size_t(m_pos)]; }
    void Edit(std::vector<Rec> next, bool add)
    {
        if (!add && next == Current())
            return;
        m_states.resize(size_t(m_pos + 1));
        m_states.push_back(std::move(next));
        while (int(m_states.size()) > m_cap) {
            m_states.pop_front();
            m_floor = 0;
        }
        m_pos = int(m_states.size()) - 1;
    }
    void Undo()
    {
        if (m_pos > m_floor)
            --m_pos;
    }
    void Redo()
    {
        if (m_pos + 1 < int(m_states.size()))
            ++m_pos;
    }
    void Truncate() { m_states.resize(size_t(m_pos + 1)); }
    int Pos() const { return m_pos; }
    int Count() const { return int(m_states.size()); }

private:
    std::deque<std::vector<Rec>> m_states;
    int m_pos = -1;
    int m_floor = -1;
    int m_cap;
};

MCOverlayDefaults Defaults()
{
    MCOverlayDefaults d;
    d.annoColor = 0x00112233;
    d.distColor = 0x00445566;
    d.angleColor = 0x00778899;
    return d;
}

void RunRandomSequence(uint32_t seed, int cap, int operations)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed << " cap " << cap);
    std::mt19937 rng(seed);
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetHistoryCap(cap);
    list.SetImageSize(200, 150);
    list.SetDefaultFontHeight(11);
    Model model(cap);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int step = 0; step < operations; ++step) {
        std::vector<Rec> next = model.Current();
        const int op = pick(11);
        switch (op) {
        case 0: { // arrow
            const int x0 = pick(200), y0 = pick(150), x1 = pick(200), y1 = pick(150);
            const int32_t expectedId = MCOverlayObject::LastId() + 1;
            MCOverlayObject* o = list.AddArrow(x0, y0, x1, y1);
            ASSERT_NE(o, nullptr);
            ASSERT_EQ(o->id, expectedId);
            // Arrows take the default height of the image width: 200 / 40 = 5 -> the table's 6.
            next.push_back({expectedId, MCOverlayObject::TypeArrow, {}, false, 0x00332211, 6, {{x0, y0}, {x1, y1}}, {}});
            model.Edit(next, true);
            break;
        }
        case 1: { // text
            const QString text = QStringLiteral("t%1").arg(step);
            MCOverlayObject* o = list.AddText(text);
            next.push_back({o->id, MCOverlayObject::TypeText, {}, false, 0x00FF00, 11, {}, text});
            model.Edit(next, true);
            break;
        }
        case 2: { // distance
            const int x0 = pick(200), y0 = pick(150), x1 = pick(200), y1 = pick(150);
            MCOverlayObject* o = list.AddDistance(x0, y0, x1, y1);
            const double length = std::trunc(std::hypot(x1 - x0, y1 - y0) + 0.5);
            next.push_back({o->id, MCOverlayObject::TypeDistance, {}, false, 0x00665544, 11, {{x0, y0}, {x1, y1}},
                            QString::number(length, 'f', 2)});
            model.Edit(next, true);
            break;
        }
        case 3: { // copy of an existing object: the only selected one
            if (next.empty())
                continue;
            const int i = pick(int(next.size()));
            const MCOverlayObject source = list.GetObjects()[size_t(i)];
            list.AddCopy(source);
            for (Rec& r : next)
                r.selected = false;
            Rec copy = next[size_t(i)];
            copy.selected = true;
            next.push_back(copy);
            model.Edit(next, true);
            break;
        }
        case 4: { // delete an id (sometimes one that is not there)
            const int32_t id = next.empty() || pick(5) == 0 ? -7 : next[size_t(pick(int(next.size())))].id;
            list.DeleteById(id);
            std::erase_if(next, [id](const Rec& r) { return r.id == id; });
            for (Rec& r : next)
                r.selected = false;
            if (!next.empty())
                next.back().selected = true;
            model.Edit(next, false);
            break;
        }
        case 5: { // move the selected ones (often to where they are)
            const QPoint to = pick(2) ? QPoint(0, 0) : QPoint(pick(50), pick(50));
            list.MoveSelected(to.x(), to.y());
            for (Rec& r : next)
                if (r.selected)
                    r.origin = to;
            model.Edit(next, false);
            break;
        }
        case 6: { // colour
            const uint32_t color = pick(2) ? 0x00FF00u : 0x123456u;
            list.SetSelectedColor(color);
            for (Rec& r : next)
                if (r.selected)
                    r.color = color;
            model.Edit(next, false);
            break;
        }
        case 7: { // font height
            const int height = 9 + pick(3);
            list.SetSelectedFontHeight(height, 0, 0);
            for (Rec& r : next)
                if (r.selected)
                    r.fontHeight = height;
            model.Edit(next, false);
            break;
        }
        case 8:
        case 9:
            if (op == 8) {
                list.Undo();
                model.Undo();
            } else {
                list.Redo();
                model.Redo();
            }
            break;
        default:
            if (pick(4) == 0) {
                list.TruncateRedo();
                model.Truncate();
            } else {
                list.Undo();
                model.Undo();
            }
            break;
        }
        ASSERT_EQ(RecsOf(list), model.Current()) << "after operation " << step << " (" << op << ")";
        ASSERT_EQ(list.GetPosition(), model.Pos()) << "after operation " << step;
        ASSERT_EQ(list.GetStepCount(), model.Count()) << "after operation " << step;
        ASSERT_LE(list.GetStepCount(), cap);
    }
}

} // namespace

TEST(OverlayList, RandomEditsUndoAndRedoFollowTheModel)
{
    for (uint32_t seed = 1; seed <= 12; ++seed)
        RunRandomSequence(seed, seed % 3 == 0 ? 5 : MCOverlayList::kDefaultHistoryCap, 400);
}

// A list with a cap drops its oldest steps beyond it.
TEST(OverlayList, HistoryIsCappedAndKeepsTheNewestSteps)
{
    const int cap = 100;
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetHistoryCap(cap);
    list.SetImageSize(100, 100);
    const int adds = cap + 37;
    std::vector<int32_t> ids;
    for (int i = 0; i < adds; ++i)
        ids.push_back(list.AddArrow(i % 100, 0, 99, 99)->id);
    EXPECT_EQ(list.GetStepCount(), cap);
    EXPECT_EQ(list.GetPosition(), cap - 1);
    EXPECT_EQ(list.GetCount(), adds);
    // Undo as far as it goes: back to the oldest kept step, never to an empty list the kept
    // steps do not lead to.
    int undos = 0;
    while (list.CanUndo()) {
        list.Undo();
        ++undos;
    }
    EXPECT_EQ(undos, cap - 1);
    EXPECT_EQ(list.GetPosition(), 0);
    EXPECT_EQ(list.GetCount(), adds - cap + 1);
    list.Undo();
    EXPECT_EQ(list.GetCount(), adds - cap + 1);
    EXPECT_EQ(list.GetObjects().back().id, ids[size_t(adds - cap)]);
    // Free returns to the empty start.
    list.Free();
    EXPECT_EQ(list.GetPosition(), -1);
    list.AddText(QStringLiteral("a"));
    list.Undo();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetPosition(), -1);
}

// A frame's history keeps every edit up to what a 16-bit step count holds: 150 adds undo back to
// the empty start and redo again.
TEST(OverlayList, EveryEditIsUndoableBackToTheFirst)
{
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetImageSize(200, 200);
    EXPECT_EQ(list.GetHistoryCap(), 32767);
    const int edits = 150;
    for (int i = 0; i < edits; ++i)
        list.AddArrow(i, 0, 199, 199);
    EXPECT_EQ(list.GetStepCount(), edits);
    int undos = 0;
    while (list.CanUndo()) {
        list.Undo();
        ++undos;
    }
    EXPECT_EQ(undos, edits);
    EXPECT_EQ(list.GetPosition(), -1);
    EXPECT_EQ(list.GetCount(), 0);
    for (int i = 0; i < edits; ++i)
        list.Redo();
    ASSERT_EQ(list.GetCount(), edits);
    EXPECT_EQ(list.GetObjects().front().points.at(0), QPoint(0, 0));
    EXPECT_EQ(list.GetObjects().back().points.at(0), QPoint(edits - 1, 0));
}

// The default cap is reached with one small object moved about (each step one copy): of the add
// and 32,771 moves the 32,767 newest steps stay, the oldest kept one the fifth move.
TEST(OverlayList, DefaultCapIsWhatASixteenBitStepCountHolds)
{
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetImageSize(300, 300);
    list.AddText(QStringLiteral("a"))->selected = true;
    const int moves = 32767 + 4;
    for (int i = 0; i < moves; ++i)
        list.MoveSelected(1 + i % 150, 1 + i / 150);
    EXPECT_EQ(list.GetStepCount(), 32767);
    EXPECT_EQ(list.GetPosition(), 32766);
    int undos = 0;
    while (list.CanUndo()) {
        list.Undo();
        ++undos;
    }
    EXPECT_EQ(undos, 32766);
    ASSERT_EQ(list.GetCount(), 1);
    // The add and the first four moves went.
    EXPECT_EQ(list.GetObjects().front().origin, QPoint(5, 1));
}

TEST(OverlayList, UndoRedoAndTruncation)
{
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetImageSize(300, 300);
    list.AddArrow(1, 1, 50, 50);
    list.AddText(QStringLiteral("x"));
    list.AddDistance(0, 0, 100, 100);
    EXPECT_EQ(list.GetObjects().back().text, QStringLiteral("141.00"));
    for (int i = 0; i < 3; ++i)
        list.Undo();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetPosition(), -1);
    EXPECT_FALSE(list.CanUndo());
    list.Undo();
    EXPECT_EQ(list.GetPosition(), -1);
    for (int i = 0; i < 3; ++i)
        list.Redo();
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.CanRedo());

    list.Undo();
    list.Undo();
    list.AddArrow(2, 2, 3, 3);
    EXPECT_FALSE(list.CanRedo());
    EXPECT_EQ(list.GetStepCount(), 2);

    // Deleting the last object leaves a step with an empty list; undo brings it back.
    list.Free();
    MCOverlayObject* only = list.AddArrow(5, 5, 9, 9);
    const int32_t id = only->id;
    list.DeleteById(id);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetStepCount(), 2);
    list.Undo();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindById(id), &list.GetObjects()[0]);
    EXPECT_EQ(list.IndexOfId(id), 0);
    EXPECT_EQ(list.FindById(id + 1000), nullptr);

    // A move with nothing selected, or onto the same place, records nothing (the redo step of
    // the delete survives it).
    const int steps = list.GetStepCount();
    list.MoveSelected(10, 10);
    EXPECT_EQ(list.GetStepCount(), steps);
    EXPECT_TRUE(list.CanRedo());
    list.GetObjects()[0].selected = true;
    list.MoveSelected(10, 10);
    EXPECT_EQ(list.GetStepCount(), 2); // the delete's step gave way to the move
    EXPECT_EQ(list.GetPosition(), 1);
    list.MoveSelected(10, 10);
    EXPECT_EQ(list.GetStepCount(), 2);
    EXPECT_EQ(list.FirstSelected()->origin, QPoint(10, 10));
    list.Undo();
    EXPECT_EQ(list.GetObjects()[0].origin, QPoint(0, 0)); // the earlier step kept its own copy
}

TEST(OverlayList, ShrinkingTheImageDropsTheAnnotations)
{
    struct Case
    {
        int width, height;
        bool kept;
    } cases[] = {{120, 90, true}, {121, 95, true}, {120, 89, false}, {119, 90, false}};
    for (const Case& c : cases) {
        MCOverlayList list;
        MCOverlayDefaults d = Defaults();
        d.fontSizeType = 0;
        d.annoHeight = 13;
        list.SetDefaults(d);
        list.SetImageSize(120, 90);
        list.AddArrow(1, 1, 10, 10);
        list.AddArrow(2, 2, 20, 20);
        list.SetImageSize(c.width, c.height);
        EXPECT_EQ(list.GetCount(), c.kept ? 2 : 0) << c.width << " x " << c.height;
        EXPECT_EQ(list.GetStepCount(), c.kept ? 2 : 0);
        EXPECT_EQ(list.GetPosition(), c.kept ? 1 : -1);
        for (const MCOverlayObject& o : list.GetObjects()) {
            EXPECT_EQ(o.imageRect, (MCOverlayRect{0, 0, c.width, c.height}));
            EXPECT_EQ(o.fontHeight, 13); // arrows had none; the resize gives the default
        }
    }
}

TEST(OverlayList, HitTestFindsTheFirstObjectInListOrder)
{
    MCOverlayList list;
    list.SetDefaults(Defaults());
    list.SetImageSize(200, 200);
    const int32_t first = list.AddArrow(10, 50, 110, 50)->id;
    const int32_t second = list.AddArrow(60, 10, 60, 110)->id;
    list.AddAngle(150, 150, 190, 150, 150, 110);
    EXPECT_EQ(list.HitTest(60, 50)->id, first);   // both bands: the first wins
    EXPECT_EQ(list.HitTest(60, 100)->id, second);
    EXPECT_EQ(list.GetTypeAt(152, 148), MCOverlayObject::TypeAngle);
    EXPECT_EQ(list.GetTypeAt(5, 195), 0);
    EXPECT_EQ(list.HitTest(5, 195), nullptr);
}
