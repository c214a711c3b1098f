/*
 * Forwards the profile reads and writes to whichever store is installed, falling back to one
 * in-memory store made on first use.
 */
#include "services/Profile.h"

#include "platform/CSettingsStore.h"

#include <memory>

namespace
{
CSettingsStore* g_store = nullptr;

CSettingsStore& MemoryStore()
{
    // Made on the first call and kept for the life of the process, so values written to it are
    // still there after SetProfileStore(nullptr) returns to it.
    static const std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    return *store;
}
} // namespace

CSettingsStore& GetProfileStore()
{
    return g_store ? *g_store : MemoryStore();
}

CSettingsStore* SetProfileStore(CSettingsStore* store)
{
    CSettingsStore* previous = g_store;
    g_store = store;
    return previous;
}

QString GetProfileString(const QString& section, const QString& name, const QString& defaultValue)
{
    return GetProfileStore().GetString(section, name, defaultValue);
}

void WriteProfileString(const QString& section, const QString& name, const QString& value)
{
    GetProfileStore().SetString(section, name, value);
}

int GetProfileInt(const QString& section, const QString& name, int defaultValue)
{
    return GetProfileStore().GetInt(section, name, defaultValue);
}

void WriteProfileInt(const QString& section, const QString& name, int value)
{
    GetProfileStore().SetInt(section, name, value);
}
