#pragma once

#include "services/ColorRef.h"

#include <array>

// The 16 custom colours every colour dialog of the program offers, kept in section
// "Custom Colors" of the settings store (values "0" to "15", 0x00BBGGRR; missing means white).
// One set per process: loaded once, before the first colour dialog, and saved after each one.
class MCCustomColors
{
public:
    static constexpr int kCount = 16;
    static constexpr COLORREF kWhite = 0xFFFFFF;

    // Reads the 16 values into both the working and the stored set; later calls do nothing.
    void LoadCustomColors();
    // Writes the values of the working set that differ from what was last read or written; a
    // value set back to white is removed from the store.
    void SaveCustomColors();
    bool IsLoaded() const { return m_loaded; }

    COLORREF Get(int index) const;
    void Set(int index, COLORREF color);

private:
    std::array<COLORREF, kCount> m_colors{};
    std::array<COLORREF, kCount> m_stored{};
    bool m_loaded = false;
};

// The set of this run.
MCCustomColors& GetCustomColors();
// Installs the set GetCustomColors answers with (not owned; null returns to the process's own);
// returns the previous one. Tests install a fresh set so the load runs again.
MCCustomColors* SetCustomColors(MCCustomColors* colors);
