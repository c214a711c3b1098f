#pragma once
// The previews are made off the window's thread and shown when their work comes back: a test
// handles the window's events until the dialog shows what it asked for. The limit only keeps a
// broken build from hanging; it is not what the tests judge by.
#include "common/Patience.h"
#include "shell/StudyPreviewSource.h"

#include <QTest>

#include <atomic>
#include <functional>

namespace previewwait
{
inline bool Shown(const std::function<bool()>& pending)
{
    return QTest::qWaitFor([&] { return !pending(); }, patience::kEventMs);
}

template <typename Dialog>
bool PreviewShown(const Dialog& dialog)
{
    return Shown([&] { return dialog.IsPreviewPending(); });
}

// The study preview's source moved to a position, its work (when it needs one) done here.
inline void LoadNow(MCStudyPreviewSource& source, int position)
{
    if (StudyPreviewWork work = source.Load(position)) {
        const std::atomic<bool> go{false};
        StudyPreviewMade made = work(go);
        source.Take(made);
    }
}
}  // namespace previewwait
