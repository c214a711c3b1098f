#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// One layout of command bars and panes: the bars' and panes' window state (as the main window
// saves it), the keyboard shortcuts (command id, key sequence text) and whether each part was there.
struct MCLayoutSection
{
    bool hasCommandBars = false;
    QByteArray commandBars;
    bool hasShortcuts = false;
    std::vector<std::pair<int, QString>> shortcuts;
    bool hasOptions = false;
    bool hasDockingPane = false;
    QByteArray dockingPane;
};

// The layout file "config02.xml": root "Settings" with the sections "NormalLayout" (applied at
// start) and "FullScreenLayout" (the layout of the first switch to full screen). The program only
// reads it. Window states are base64 text; shortcuts are <Shortcut Command="id" Keys="Ctrl+O"/>.
struct MCLayoutFile
{
    std::optional<MCLayoutSection> normal;
    std::optional<MCLayoutSection> fullScreen;

    // Empty when the file is missing, is not well formed or has another root.
    static std::optional<MCLayoutFile> Read(const QString& path);
    static std::optional<MCLayoutFile> Parse(const QByteArray& xml);
};
