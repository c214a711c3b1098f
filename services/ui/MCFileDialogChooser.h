#pragma once

#include "services/FileChooser.h"

class QFileDialog;

// Answers the choosers with a non-native QFileDialog over the active window.
class MCFileDialogChooser final : public IFileChooser
{
public:
    FileChooserResult Choose(const FileChooserRequest& request) override;

    // The dialog for a request, not yet shown (the caller owns it), and the result it ended with.
    static QFileDialog* MakeDialog(const FileChooserRequest& request);
    static FileChooserResult ResultOf(const QFileDialog& dialog, const FileChooserRequest& request, bool accepted);
};
