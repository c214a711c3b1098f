#pragma once

#include "services/MessageBox.h"

class QMessageBox;

// Shows each message in a QMessageBox over the active window, titled with the program's name.
class MCMessageBoxResponder final : public IMessageResponder
{
public:
    MessageResult Respond(const MessageRequest& request) override;
    // Shows the box without a loop of its own and returns: above the main window (or the modal
    // window the user is in), clear of the windows already shown above that one (a progress
    // window and its Cancel), gone once answered.
    void Tell(const MessageRequest& request) override;

    // The box for a message, not yet shown (the caller owns it).
    static QMessageBox* MakeBox(const MessageRequest& request);
    // The answer for the button that closed the box.
    static MessageResult ResultOf(int standardButton);
};
