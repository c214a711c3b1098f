// Tool, zoom-policy and display-switch commands, and the route a command takes.

#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "shell/CommandIds.h"
#include "shell/MCCommandRouter.h"
#include "shell/MCToolCommands.h"

#include <gtest/gtest.h>

namespace
{
// Holds the app, shell and option state that MCToolCommands reads and writes, plus three counters
// that its hooks bump, so a test can count tool changes, Keep Zoom applications and redraws.
struct Fixture
{
    MCAppState app;
    MCShellState shell;
    MCUserOptions options;
    int toolChanges = 0;
    int keptZooms = 0;
    int redraws = 0;
    // Declared after the state and the counters: members are built in declaration order, so the
    // references handed in and the captured this already point at built members. The hooks bump,
    // in order, toolChanges, keptZooms and redraws.
    MCToolCommands commands{app, shell, options,
                            MCToolCommands::Hooks{[this] { ++toolChanges; }, [this] { ++keptZooms; },
                                                  [this] { ++redraws; }}};

    // If the commands do not claim the id, the test fails with the id printed, but the state is
    // still returned so the caller's checks run.
    MCCommandState Update(int id)
    {
        MCCommandState state;
        EXPECT_TRUE(commands.OnUpdateCommand(id, state)) << id;
        return state;
    }
};
} // namespace

TEST(ToolCommands, EachToolCommandSetsItsToolAndOnlyItsEntryIsChecked)
{
    // Pairs of command id and expected app.toolMode. The three zoom entries share mode 20, so the
    // check loop shows that the checked mark follows the chosen zoom sub-tool and not just the
    // mode.
    const std::pair<int, int> tools[] = {
        {cmd::kToolPan, 1}, {cmd::kToolLevelWindow, 2}, {cmd::kToolDistance, 13}, {cmd::kToolAngle, 14},
        {cmd::kToolText, 16}, {cmd::kToolArrow, 17}, {cmd::kToolMoveAnnotation, 18},
        {cmd::kToolEraseAnnotation, 19}, {cmd::kToolZoomInOut, 20}, {cmd::kToolZoomWindow, 20},
        {cmd::kToolDynamicZoom, 20},
    };
    Fixture f;
    int changes = 0;
    for (const auto& [id, tool] : tools) {
        ASSERT_TRUE(f.commands.OnCommand(id));
        EXPECT_EQ(f.app.toolMode, tool) << id;
        // Every command counts one tool change, including a switch between two zoom sub-tools that
        // leaves the mode at 20.
        EXPECT_EQ(f.toolChanges, ++changes);
        // After each choice, every entry stays enabled and only the chosen one is checked. For
        // example, after kToolZoomWindow, kToolZoomInOut is unchecked although both have mode 20.
        for (const auto& [other, otherTool] : tools) {
            const MCCommandState state = f.Update(other);
            EXPECT_TRUE(state.enabled);
            EXPECT_EQ(state.checked, other == id) << "after " << id << ", entry " << other;
        }
    }
}

TEST(ToolCommands, ZoomToolKeepsItsSubTool)
{
    Fixture f;
    f.commands.OnCommand(cmd::kToolZoomInOut);
    f.commands.OnCommand(cmd::kToolPan);
    // The generic zoom command brings back the last sub-tool chosen (in/out here), even with Pan
    // chosen in between.
    f.commands.OnCommand(cmd::kToolZoom);
    EXPECT_EQ(f.shell.zoomSubTool, MCShellState::kZoomInOut);
    f.commands.OnCommand(cmd::kToolDynamicZoom);
    f.commands.OnCommand(cmd::kToolPan);
    f.commands.OnCommand(cmd::kToolZoom);
    EXPECT_EQ(f.app.toolMode, 20);
    EXPECT_EQ(f.shell.zoomSubTool, MCShellState::kZoomDynamic);
    EXPECT_TRUE(f.Update(cmd::kToolDynamicZoom).checked);
    EXPECT_TRUE(f.Update(cmd::kToolZoom).checked);
}

TEST(ToolCommands, ChoosingAToolEndsACine)
{
    Fixture f;
    f.app.toolMode = kToolCineRunning;
    f.app.cineMode = kCineLoop;
    f.commands.OnCommand(cmd::kToolLevelWindow);
    // The cine is ended by the app's idle pass, not by the command itself, so OnIdle must run
    // before the check.
    f.app.OnIdle();
    EXPECT_EQ(f.app.cineMode, kCineNone);
}

TEST(ToolCommands, ZoomPolicyAndKeepZoom)
{
    Fixture f;
    const std::pair<int, int> policies[] = {
        {cmd::kPolicyNone, 0}, {cmd::kPolicyFitAlways, 2}, {cmd::kPolicyEnlargeToFit, 3}, {cmd::kPolicyShrinkToFit, 4}};
    // Each policy is written both to the shell state of this run and to the stored option, and its
    // entry becomes checked.
    for (const auto& [id, policy] : policies) {
        f.commands.OnCommand(id);
        EXPECT_EQ(f.shell.zoomPolicy, policy);
        EXPECT_EQ(f.options.zoomPolicy, policy);
        EXPECT_TRUE(f.Update(id).checked);
    }
    // Keep Zoom lasts for the run: the stored option keeps the last of the others.
    f.commands.OnCommand(cmd::kPolicyKeepZoom);
    EXPECT_EQ(f.shell.zoomPolicy, MCShellState::kPolicyKeepZoom);
    // 4 is the Shrink to Fit value from the last loop pass. Keep Zoom changes only the shell state
    // and calls its hook once.
    EXPECT_EQ(f.options.zoomPolicy, 4);
    EXPECT_EQ(f.keptZooms, 1);
    EXPECT_TRUE(f.Update(cmd::kPolicyKeepZoom).checked);
    EXPECT_FALSE(f.Update(cmd::kPolicyShrinkToFit).checked);
}

TEST(ToolCommands, DisplaySwitchesAndTheirGuards)
{
    Fixture f;
    f.commands.OnCommand(cmd::kToggleOverlayText);
    // Overlay text starts on, so one toggle turns it off and leaves annotations and measurements
    // at 1, with one redraw.
    EXPECT_EQ(f.app.showOverlayText, 0);
    EXPECT_EQ(f.app.showAnnotations, 1);
    EXPECT_EQ(f.app.showMeasurements, 1);
    EXPECT_FALSE(f.Update(cmd::kToggleOverlayText).checked);
    EXPECT_EQ(f.redraws, 1);

    f.commands.OnCommand(cmd::kToggleAnnotations);
    EXPECT_EQ(f.app.showAnnotations, 0);
    // The text tool turns annotations on and keeps them on.
    f.commands.OnCommand(cmd::kToolText);
    EXPECT_EQ(f.app.showAnnotations, 1);
    // While the text tool is active, the annotations toggle is disabled, and a command sent to it
    // anyway leaves the value at 1.
    EXPECT_FALSE(f.Update(cmd::kToggleAnnotations).enabled);
    f.commands.OnCommand(cmd::kToggleAnnotations);
    EXPECT_EQ(f.app.showAnnotations, 1);

    // Pan lifts the text tool's guard so the measurements toggle works. The angle tool then forces
    // measurements on and disables their toggle, while the annotations toggle is enabled again.
    f.commands.OnCommand(cmd::kToolPan);
    f.commands.OnCommand(cmd::kToggleMeasurements);
    EXPECT_EQ(f.app.showMeasurements, 0);
    f.commands.OnCommand(cmd::kToolAngle);
    EXPECT_EQ(f.app.showMeasurements, 1);
    EXPECT_FALSE(f.Update(cmd::kToggleMeasurements).enabled);
    EXPECT_TRUE(f.Update(cmd::kToggleAnnotations).enabled);
}

namespace
{
// Stub target that claims only its listed ids. When it handles one, it appends its name to a log
// shared between targets. On update it marks checked and reports enabled unless its name is 2, so
// a test can tell which target answered.
class Target final : public ICommandTarget
{
public:
    Target(std::vector<int> ids, std::vector<int>& log, int name) : m_ids(std::move(ids)), m_log(log), m_name(name) {}
    bool OnCommand(int id) override
    {
        if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end())
            return false;
        m_log.push_back(m_name);
        return true;
    }
    bool OnUpdateCommand(int id, MCCommandState& state) override
    {
        if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end())
            return false;
        state.checked = true;
        state.enabled = m_name != 2;
        return true;
    }

private:
    std::vector<int> m_ids;
    // Refers to the test's log, which must outlive the target.
    std::vector<int>& m_log;
    int m_name;
};
} // namespace

TEST(CommandRouter, FirstTargetOnTheRouteWinsAndUnknownCommandsAreDisabled)
{
    std::vector<int> log;
    // The ids overlap: 1 is claimed by view and document, 2 by document and frame. The order on
    // the route decides which target acts.
    Target view({1}, log, 1), document({1, 2}, log, 2), frame({2, 3}, log, 3), app({4}, log, 4);
    bool withView = true;
    // The route is built anew on each call. withView is captured by reference, so flipping it
    // changes later routes. The nullptr sits between document and frame, yet id 3 still reaches
    // the frame.
    MCCommandRouter router([&] {
        std::vector<ICommandTarget*> route;
        if (withView)
            route.push_back(&view);
        route.insert(route.end(), {&document, nullptr, &frame, &app});
        return route;
    });
    // Id 4 is refused even though the app target claims it: Execute returns false and nothing is
    // logged.
    router.SetUnavailable({4});
    EXPECT_TRUE(router.Execute(1));
    EXPECT_TRUE(router.Execute(2));
    EXPECT_TRUE(router.Execute(3));
    EXPECT_FALSE(router.Execute(4));
    EXPECT_FALSE(router.Execute(5));
    // Id 1 went to the view, 2 to the document ahead of the frame, and 3 to the frame. Neither 4
    // nor 5 was logged.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    withView = false;
    EXPECT_TRUE(router.Execute(1));
    // Without the view, the document is first for id 1.
    EXPECT_EQ(log.back(), 2);

    EXPECT_FALSE(router.Update(2).enabled);  // the document decides
    EXPECT_TRUE(router.Update(3).enabled);
    EXPECT_FALSE(router.Update(4).enabled);  // not part of the program yet
    EXPECT_FALSE(router.Update(4).checked);
    EXPECT_FALSE(router.Update(5).enabled);

    // A route asked for once serves many updates in a row: the route of that moment.
    const std::vector<ICommandTarget*> kept = router.CurrentRoute();
    withView = true;
    EXPECT_FALSE(router.Update(1, kept).enabled); // the document, as the view was not there
    EXPECT_TRUE(router.Update(1).enabled);        // the view now
    EXPECT_TRUE(router.Update(3, kept).enabled);
    EXPECT_FALSE(router.Update(4, kept).enabled); // still not part of the program
    EXPECT_FALSE(router.Update(5, kept).enabled);
}
