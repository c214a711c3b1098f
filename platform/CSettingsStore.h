#pragma once

#include <QString>
#include <memory>

// The user's option store: named values grouped in sections, integers and texts. The program keeps its
// options in an INI file of the user (organisation "Orlinware", application the executable's base
// name); tests use the in-memory store. Colours are stored as 0x00BBGGRR integers.
class CSettingsStore
{
public:
    virtual ~CSettingsStore() = default;

    // The value, or the default when the value is missing or is not an integer.
    virtual int GetInt(const QString& section, const QString& name, int defaultValue) const = 0;
    virtual void SetInt(const QString& section, const QString& name, int value) = 0;

    // The value, or the default when the value is missing.
    virtual QString GetString(const QString& section, const QString& name, const QString& defaultValue) const = 0;
    virtual void SetString(const QString& section, const QString& name, const QString& value) = 0;

    virtual bool Contains(const QString& section, const QString& name) const = 0;
    virtual void Remove(const QString& section, const QString& name) = 0;

    // Writes pending changes to permanent storage; false when that failed.
    virtual bool Flush() = 0;

    // The user's store of this program.
    static std::unique_ptr<CSettingsStore> CreateUserStore();
    // A store in the given INI file (created when first written).
    static std::unique_ptr<CSettingsStore> CreateFileStore(const QString& iniPath);
    // A store that lives only as long as the object.
    static std::unique_ptr<CSettingsStore> CreateMemoryStore();
};
