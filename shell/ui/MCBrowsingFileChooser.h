#pragma once

#include "services/CommandTable.h"

#include "services/FileChooser.h"

class QFileDialog;

// The program's choosers with the browsing additions: "Open File..." (id 57601) gets the open-file
// dialog with preview, every other file dialog the Favorites button; folders as before.
class MCBrowsingFileChooser final : public IFileChooser
{
public:
    static constexpr int kOpenFileId = cmd::kFileOpen;

    FileChooserResult Choose(const FileChooserRequest& request) override;
    // The dialog for a request, not yet shown; the caller owns it.
    static QFileDialog* MakeDialog(const FileChooserRequest& request);
};
