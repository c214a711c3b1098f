/*
 * Carries out the tool, zoom and display-switch commands and reports their menu state. OnCommand
 * writes the tool mode and the display flags into the shared app state. It writes the zoom
 * sub-tool and the policy into the shell state, and the policy also into the user options, then
 * calls the matching hook. OnUpdateCommand reads the same fields back to check and enable the
 * items, so both switches must name the same ids. Both return false for an id they do not own,
 * leaving it unhandled here.
 */
#include "shell/MCToolCommands.h"

#include "services/MCAppState.h"
#include "services/MCUserOptions.h"
#include "shell/CommandIds.h"

void MCToolCommands::SetTool(std::int32_t mode)
{
    // Leaving tool 15 ends a running cine: its loop runs only while the tool is 15.
    m_app.toolMode = mode;
    // Each hook may be empty. toolChanged fires on every SetTool call, even when the mode is
    // unchanged.
    if (m_hooks.toolChanged)
        m_hooks.toolChanged();
}

bool MCToolCommands::OnCommand(int id)
{
    switch (id) {
    case cmd::kToolPan: SetTool(kToolPan); return true;
    case cmd::kToolLevelWindow: SetTool(MCShellState::kToolLevelWindow); return true;
    // Picking a drawing tool turns on the display of its objects. While that tool is active, the
    // matching toggle below can't turn the display off.
    case cmd::kToolDistance: m_app.showMeasurements = 1; SetTool(kToolDistance); return true;
    case cmd::kToolAngle: m_app.showMeasurements = 1; SetTool(kToolAngle); return true;
    case cmd::kToolText: m_app.showAnnotations = 1; SetTool(kToolText); return true;
    case cmd::kToolArrow: m_app.showAnnotations = 1; SetTool(kToolArrow); return true;
    case cmd::kToolMoveAnnotation: SetTool(MCShellState::kToolMoveAnnotation); return true;
    case cmd::kToolEraseAnnotation: SetTool(MCShellState::kToolEraseAnnotation); return true;
    case cmd::kToolZoom: SetTool(MCShellState::kToolZoom); return true;
    case cmd::kToolZoomInOut:
    case cmd::kToolZoomWindow:
    case cmd::kToolDynamicZoom:
        // The three zoom commands share the zoom tool and differ only in the sub-tool. It is set
        // before SetTool, so the toolChanged hook already sees it.
        m_shell.zoomSubTool = id == cmd::kToolZoomInOut    ? MCShellState::kZoomInOut
                              : id == cmd::kToolZoomWindow ? MCShellState::kZoomWindow
                                                           : MCShellState::kZoomDynamic;
        SetTool(MCShellState::kToolZoom);
        return true;
    case cmd::kPolicyNone:
    case cmd::kPolicyFitAlways:
    case cmd::kPolicyEnlargeToFit:
    case cmd::kPolicyShrinkToFit: {
        const std::int32_t policy = id == cmd::kPolicyNone        ? MCShellState::kPolicyNone
                                    : id == cmd::kPolicyFitAlways ? MCShellState::kPolicyFitAlways
                                    : id == cmd::kPolicyEnlargeToFit ? MCShellState::kPolicyEnlargeToFit
                                                                     : MCShellState::kPolicyShrinkToFit;
        // The policy goes both into the running shell state and into the stored options.
        m_shell.zoomPolicy = policy;
        m_options.zoomPolicy = policy;
        return true;
    }
    case cmd::kPolicyKeepZoom:
        // Lasts for this run only: the stored option keeps the last of the other four.
        m_shell.zoomPolicy = MCShellState::kPolicyKeepZoom;
        if (m_hooks.storeKeptZoom)
            m_hooks.storeKeptZoom();
        return true;
    case cmd::kToggleOverlayText:
    case cmd::kToggleAnnotations:
    case cmd::kToggleMeasurements: {
        // The reference points into the app state, so flipping it changes the shown setting
        // directly.
        std::uint8_t& flag = id == cmd::kToggleOverlayText  ? m_app.showOverlayText
                             : id == cmd::kToggleAnnotations ? m_app.showAnnotations
                                                             : m_app.showMeasurements;
        // A drawing tool keeps its own objects visible.
        if ((id == cmd::kToggleAnnotations && (m_app.toolMode == kToolText || m_app.toolMode == kToolArrow))
            || (id == cmd::kToggleMeasurements && (m_app.toolMode == kToolDistance || m_app.toolMode == kToolAngle)))
            return true;
        // After a toggle the flag is always 0 or 1, whatever nonzero value it held before.
        flag = flag ? 0 : 1;
        if (m_hooks.invalidateActiveView)
            m_hooks.invalidateActiveView();
        return true;
    }
    default:
        return false;
    }
}

bool MCToolCommands::OnUpdateCommand(int id, MCCommandState& state)
{
    // The state is reset first, so every field not set below starts from its default. Every owned
    // id is enabled, except the two toggles while their drawing tools are active, which matches
    // the early return in OnCommand.
    state = MCCommandState{};
    state.enabled = true;
    const std::int32_t tool = m_app.toolMode;
    const std::int32_t sub = m_shell.zoomSubTool;
    switch (id) {
    case cmd::kToolPan: state.checked = tool == kToolPan; return true;
    case cmd::kToolLevelWindow: state.checked = tool == MCShellState::kToolLevelWindow; return true;
    case cmd::kToolDistance: state.checked = tool == kToolDistance; return true;
    case cmd::kToolAngle: state.checked = tool == kToolAngle; return true;
    case cmd::kToolText: state.checked = tool == kToolText; return true;
    case cmd::kToolArrow: state.checked = tool == kToolArrow; return true;
    case cmd::kToolMoveAnnotation: state.checked = tool == MCShellState::kToolMoveAnnotation; return true;
    case cmd::kToolEraseAnnotation: state.checked = tool == MCShellState::kToolEraseAnnotation; return true;
    case cmd::kToolZoom: state.checked = tool == MCShellState::kToolZoom; return true;
    // Sub-tool items are checked only while the zoom tool is active. With the pan tool and the
    // sub-tool kZoomWindow, none of the three is checked.
    case cmd::kToolZoomInOut: state.checked = tool == MCShellState::kToolZoom && sub == MCShellState::kZoomInOut; return true;
    case cmd::kToolZoomWindow: state.checked = tool == MCShellState::kToolZoom && sub == MCShellState::kZoomWindow; return true;
    case cmd::kToolDynamicZoom: state.checked = tool == MCShellState::kToolZoom && sub == MCShellState::kZoomDynamic; return true;
    case cmd::kPolicyNone: state.checked = m_shell.zoomPolicy == MCShellState::kPolicyNone; return true;
    case cmd::kPolicyFitAlways: state.checked = m_shell.zoomPolicy == MCShellState::kPolicyFitAlways; return true;
    case cmd::kPolicyEnlargeToFit: state.checked = m_shell.zoomPolicy == MCShellState::kPolicyEnlargeToFit; return true;
    case cmd::kPolicyShrinkToFit: state.checked = m_shell.zoomPolicy == MCShellState::kPolicyShrinkToFit; return true;
    // The check comes from the shell state alone, so Keep Zoom shows as checked only for this run.
    case cmd::kPolicyKeepZoom: state.checked = m_shell.zoomPolicy == MCShellState::kPolicyKeepZoom; return true;
    case cmd::kToggleOverlayText: state.checked = m_app.showOverlayText != 0; return true;
    case cmd::kToggleAnnotations:
        state.enabled = tool != kToolText && tool != kToolArrow;
        state.checked = m_app.showAnnotations != 0;
        return true;
    case cmd::kToggleMeasurements:
        state.enabled = tool != kToolDistance && tool != kToolAngle;
        state.checked = m_app.showMeasurements != 0;
        return true;
    default:
        return false;
    }
}
