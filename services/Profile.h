#pragma once

#include <QString>

class CSettingsStore;

// The program's own settings (sections and named values), as the rest of the program reads and
// writes them. The program installs the user's store at start; until then, and in tests that
// install nothing, an in-memory store of the process answers.
QString GetProfileString(const QString& section, const QString& name, const QString& defaultValue = QString());
void WriteProfileString(const QString& section, const QString& name, const QString& value);
int GetProfileInt(const QString& section, const QString& name, int defaultValue);
void WriteProfileInt(const QString& section, const QString& name, int value);

// The store the profile functions use.
CSettingsStore& GetProfileStore();
// Installs a store (not owned; null returns to the in-memory store); returns the previous one,
// null when that was the in-memory store.
CSettingsStore* SetProfileStore(CSettingsStore* store);
