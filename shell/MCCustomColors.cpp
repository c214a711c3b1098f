/*
 * Holds the 16 custom colours twice: a working set and a stored copy that mirrors the settings
 * store, so a save writes only the slots that changed. GetCustomColors answers with an installed
 * set, or else with a process-wide static one.
 */
#include "shell/MCCustomColors.h"

#include "platform/CSettingsStore.h"
#include "services/Profile.h"

namespace
{
const QString kSection = QStringLiteral("Custom Colors");
MCCustomColors* g_installed = nullptr;
} // namespace

void MCCustomColors::LoadCustomColors()
{
    if (m_loaded)
        return;
    for (int i = 0; i < kCount; ++i)
    {
        const auto value = static_cast<COLORREF>(GetProfileInt(kSection, QString::number(i), int(kWhite)));
        // Only the low 24 bits are kept, so a stored value with a high byte set compares as its
        // plain colour.
        m_colors[size_t(i)] = value & 0xFFFFFF;
        m_stored[size_t(i)] = m_colors[size_t(i)];
    }
    m_loaded = true;
}

void MCCustomColors::SaveCustomColors()
{
    for (int i = 0; i < kCount; ++i)
    {
        const COLORREF value = m_colors[size_t(i)];
        if (value == m_stored[size_t(i)])
            continue;
        // White is the load default, so removing the entry keeps the slot white without storing
        // it.
        if (value == kWhite)
            GetProfileStore().Remove(kSection, QString::number(i));
        else
            WriteProfileInt(kSection, QString::number(i), int(value));
        m_stored[size_t(i)] = value;
    }
}

COLORREF MCCustomColors::Get(int index) const
{
    return index >= 0 && index < kCount ? m_colors[size_t(index)] : kWhite;
}

void MCCustomColors::Set(int index, COLORREF color)
{
    if (index >= 0 && index < kCount)
        m_colors[size_t(index)] = color & 0xFFFFFF;
}

MCCustomColors& GetCustomColors()
{
    if (g_installed)
        return *g_installed;
    static MCCustomColors own;
    return own;
}

MCCustomColors* SetCustomColors(MCCustomColors* colors)
{
    MCCustomColors* previous = g_installed;
    g_installed = colors;
    return previous;
}
