#pragma once

#include <QString>

#include <utility>
#include <vector>

class COrlinDICOMDoc;

// Gives the document preset `index` of the application's list (level and width in modality units)
// (the document shows the new values on the main frame); false without document or preset.
bool ApplyWindowPreset(COrlinDICOMDoc* document, int index);
// Command 36000 + i on the active document; false for an id outside 36000..36399.
bool OnWindowPresetCommand(int commandId);
// The entries of the command-bar preset list: command id and caption, one per preset (the ids
// end at 36399).
std::vector<std::pair<int, QString>> WindowPresetMenuEntries();
