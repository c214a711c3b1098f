#pragma once

#include <QObject>

#include <optional>

class QLabel;
class QStatusBar;

// The "CAP", "NUM" and "SCRL" indicators after the status bar's message pane. On X11 they show
// the keyboard's lock lights (XKB), lit or greyed, read again when a key goes down or up and when
// the program gets the focus. Where the platform tells no lock state they stay empty.
class MCLockKeyIndicators : public QObject
{
    Q_OBJECT

public:
    enum Indicator
    {
        kCaps = 59137,
        kNum = 59138,
        kScroll = 59139,
    };
    struct LockState
    {
        bool caps = false;
        bool num = false;
        bool scroll = false;
    };

    explicit MCLockKeyIndicators(QStatusBar* statusBar);

    // The lock lights now, or nothing when the platform does not tell them.
    static std::optional<LockState> ReadLockState();
    // Reads the lights and shows them.
    void Refresh();
    // The indicator's label (object name "indicator<id>").
    QLabel* Label(Indicator id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_caps = nullptr;
    QLabel* m_num = nullptr;
    QLabel* m_scroll = nullptr;
};
