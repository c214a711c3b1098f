#pragma once
// How long tests wait for what surely comes: a reference tool or fixture encoder to end, an event
// the program posts, a window to show. A loaded machine (several busy processes a core, under the
// sanitizers) must never reach these limits; they only turn a hang into a loud failure before
// ctest's own timeout (600 s) ends the test with nothing said.
#include <QtCore/qtestsupport_core.h>

#include <utility>

namespace patience
{
// A child process (encoder, decoder, dump tool, python script) started to its end.
inline constexpr int kProcessMs = 8 * 60 * 1000;
// Something the program does on its own event loop or threads.
inline constexpr int kEventMs = 4 * 60 * 1000;

// QTest::qWaitFor with the events handled, for a condition that surely comes.
template <typename Condition>
[[nodiscard]] bool Until(Condition&& condition)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), kEventMs);
}
} // namespace patience
