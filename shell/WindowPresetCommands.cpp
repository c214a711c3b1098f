#include "shell/WindowPresetCommands.h"

#include "document/COrlinDICOMDoc.h"
#include "services/IMainFrame.h"
#include "services/MCWindowPresets.h"

bool ApplyWindowPreset(COrlinDICOMDoc* document, int index)
{
    const MCWindowPreset* preset = GetWindowPresets().At(index);
    if (!document || !preset)
        return false;
    // A level/window drag in progress ends first (its start comes back); the preset is its own step.
    document->ResetViewTools();
    // The document shows the new values on the main frame itself.
    document->SetWindowLevel(preset->level, preset->width);
    return true;
}

bool OnWindowPresetCommand(int commandId)
{
    if (commandId < windowpresets::kFirstCommand || commandId > windowpresets::kLastCommand)
        return false;
    return ApplyWindowPreset(GetActiveDocument(), commandId - windowpresets::kFirstCommand);
}

std::vector<std::pair<int, QString>> WindowPresetMenuEntries()
{
    std::vector<std::pair<int, QString>> entries;
    const auto& items = GetWindowPresets().Items();
    for (size_t i = 0; i < items.size(); ++i) {
        const int id = windowpresets::kFirstCommand + int(i);
        if (id > windowpresets::kLastCommand)
            break;
        entries.emplace_back(id, items[i].DisplayName());
    }
    return entries;
}
