#pragma once

#include <QCursor>

// The view's cursors by their use: Qt's own shapes where one says the same, small pictures drawn
// here for the zoom, erase, level/window and cine cursors.
class MCViewCursors
{
public:
    enum Kind
    {
        None, // the widget's default (no cursor of the view's own)
        Arrow,
        Cross,
        Panning,
        LevelWindow,
        DynamicZoom,
        ZoomIn,
        ZoomOut,
        ZoomLimit,
        Text,
        Move,
        Erase,       // over an object
        EraseNothing, // elsewhere on the image
        Cine,
    };

    static QCursor Cursor(Kind kind);
};
