#pragma once

// The real main window opening a file in this process: File > Open answered with one path, and the
// time of the view's first paint of a frame.

#include "common/FirstFramePaint.h"
#include "services/FileChooser.h"

#include <QStringList>

#include <chrono>

namespace bench
{
// Answers File > Open with one path.
class OneFileChooser final : public IFileChooser
{
public:
    QString path;
    FileChooserResult Choose(const FileChooserRequest& request) override
    {
        FileChooserResult result;
        result.accepted = true;
        result.paths = QStringList{path};
        result.filterIndex = request.filterIndex;
        return result;
    }
};

// The view's first paint of a frame, and when it came.
struct FirstPaint : FirstFramePaint
{
    std::chrono::steady_clock::time_point at;
    FirstPaint()
    {
        onFirst = [this](COrlinDICOMView*) { at = std::chrono::steady_clock::now(); };
    }
};
} // namespace bench
