#pragma once

#include <QString>

#include <functional>
#include <memory>

// The progress windows long operations show while they run on the user-interface thread.
enum class ProgressKind
{
    Wait,             // a text, no bar, no cancel
    WaitProgress,     // a text and a bar, no cancel
    WaitCancel,       // a text, a bar and Cancel (the caller's flag)
    WaitCancel2,      // two texts, two bars and Cancel
    WaitForDicomDir,  // outer and inner text and bar, and Cancel (opening a DICOMDIR's series)
    WaitForFolder,    // the same, opening the series of a folder of files
};

// What a long operation calls between its steps. Bars and texts are numbered from 0: the first
// (outer) one is 0, the second (inner) one 1; a window with one bar or text has only number 0, and
// calls for numbers it lacks change nothing.
class IProgress
{
public:
    static constexpr int kOuter = 0;
    static constexpr int kInner = 1;

    virtual ~IProgress() = default;

    // Whether the window exists. A window that was never created is a valid argument for the
    // loaders: they then show their own window and nothing can be cancelled.
    virtual bool IsShown() const = 0;
    // The bar's range becomes 0 .. steps - 1 (at least 0..0, at most a 16-bit upper bound), position 0.
    virtual void SetRange(int bar, int steps) = 0;
    virtual void SetPosition(int bar, int position) = 0;
    // A window whose Cancel resets its texts to "Please wait..." ignores texts after Cancel.
    virtual void SetText(int line, const QString& text) = 0;
    // Raises the window above the others.
    virtual void BringToTop() = 0;
    // Set once Cancel was pressed; never cleared.
    virtual bool IsCancelled() const = 0;
    // Lets the program handle what is waiting (drawing, timers, the window's own Cancel button),
    // never user input of other windows, unless LetInputThrough was called.
    virtual void PumpWaitingMessages() = 0;
    // From now on the window holds no input back from the other windows (the operation shows
    // what the user may look through while it runs), and the pump handles that input too.
    virtual void LetInputThrough() {}
};

// Makes progress windows; the program installs one that creates the real windows.
using ProgressFactory = std::function<std::unique_ptr<IProgress>(ProgressKind kind)>;

// A shown progress window of the given kind. Without an installed factory it is a silent one:
// shown, never cancelled, pumping only the waiting events.
std::unique_ptr<IProgress> CreateProgress(ProgressKind kind);

// Installs the factory (an empty function returns to the silent windows); returns the previous one.
ProgressFactory SetProgressFactory(ProgressFactory factory);
