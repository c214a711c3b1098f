#pragma once

#include <QString>

// Buttons and icons of a message box; the answers carry the numbers the command code compares with.
enum class MessageButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
    AbortRetryIgnore,
};

enum class MessageIcon
{
    None,
    Error,
    Warning,
    Question,
    Information,
};

enum class MessageResult
{
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

// One message as shown: the id of its text in the string table (0 for a text without id, such as
// an error text), the final text (formatted, trailing blanks kept), buttons and icon.
struct MessageRequest
{
    int stringId = 0;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Answers message boxes. The program installs one that shows a QMessageBox; tests install one
// that answers by string id and records what was shown.
class IMessageResponder
{
public:
    virtual ~IMessageResponder() = default;
    virtual MessageResult Respond(const MessageRequest& request) = 0;
    // A message with OK only whose answer nobody waits for (see TellMessage): by default it is
    // answered as any other.
    virtual void Tell(const MessageRequest& request) { Respond(request); }
};

// Shows a message through the installed responder and returns the button pressed. Without a
// responder the message goes to the log and the answer is the first button (Ok, Yes, Retry or Abort).
MessageResult ShowMessage(int stringId, const QString& text, MessageButtons buttons = MessageButtons::Ok,
    MessageIcon icon = MessageIcon::None);

// Shows a message with OK only and returns at once, the box left to the user: what is said while a
// long operation runs on this thread (another file dropped during a load) must not hold it up nor
// cover its window.
void TellMessage(int stringId, const QString& text, MessageIcon icon = MessageIcon::None);

// How many messages were shown so far: an opener that failed tells it only when the open itself
// said nothing.
unsigned long long ShownMessageCount();

// The button a box without a user would report: its first one.
MessageResult DefaultMessageResult(MessageButtons buttons);

// Installs the responder (not owned; null removes it); returns the previous one.
IMessageResponder* SetMessageResponder(IMessageResponder* responder);
IMessageResponder* GetMessageResponder();
