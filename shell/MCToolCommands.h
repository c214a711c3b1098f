#pragma once

#include "services/MCAppState.h"
#include "shell/MCCommandRouter.h"

#include <cstdint>
#include <functional>

class MCAppState;
class MCUserOptions;

// Application-wide state the shared state object does not hold yet: the zoom policy and the zoom
// sub-tool (the view reads them when it handles the mouse and fits images).
struct MCShellState
{
    enum ZoomPolicy : std::int32_t
    {
        kPolicyNone = 0,
        kPolicyKeepZoom = 1,
        kPolicyFitAlways = 2,
        kPolicyEnlargeToFit = 3,
        kPolicyShrinkToFit = 4,
    };
    enum ZoomSubTool : std::int32_t
    {
        kZoomInOut = 0,
        kZoomWindow = 1,
        kZoomDynamic = 2,
    };
    static constexpr std::int32_t kToolLevelWindow = ::kToolLevelWindow;
    static constexpr std::int32_t kToolMoveAnnotation = ::kToolMoveAnnotation;
    static constexpr std::int32_t kToolEraseAnnotation = ::kToolEraseAnnotation;
    static constexpr std::int32_t kToolZoom = ::kToolZoom;

    std::int32_t zoomPolicy = kPolicyFitAlways;
    std::int32_t zoomSubTool = kZoomInOut;
};

// The application's tool, zoom-policy and display-switch commands. They change only the shared
// state; the hooks tell the main frame (tool change, kept zoom) and redraw the active view.
class MCToolCommands final : public ICommandTarget
{
public:
    struct Hooks
    {
        std::function<void()> toolChanged;          // after every tool change
        std::function<void()> storeKeptZoom;        // "Keep Zoom"
        std::function<void()> invalidateActiveView; // after a display switch
    };

    MCToolCommands(MCAppState& app, MCShellState& shell, MCUserOptions& options, Hooks hooks)
        : m_app(app), m_shell(shell), m_options(options), m_hooks(std::move(hooks))
    {
    }

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, MCCommandState& state) override;

private:
    void SetTool(std::int32_t mode);

    MCAppState& m_app;
    MCShellState& m_shell;
    MCUserOptions& m_options;
    Hooks m_hooks;
};
