/*
 * Implements the option store twice behind one interface: over a QSettings INI file (the user's,
 * or one at a given path) and over an in-memory map. Both address a value by its section and name
 * joined into one key, and both read integers through one range-checked conversion, so a stored
 * text that is no number or does not fit an int yields the caller's default. The user's store is
 * named after the application name, or else the executable's name.
 */
#include "platform/CSettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <limits>
#include <map>
#include <utility>

namespace
{
// The slash is QSettings's group separator, so in the INI file the section becomes a [section]
// group holding name; the memory store uses the same joined text as its map key.
QString Key(const QString& section, const QString& name)
{
    return section + QLatin1Char('/') + name;
}

int ToInt(const QVariant& value, int defaultValue)
{
    // Through 64 bits: the variant's own conversion of a text to int wraps a larger number
    // around ("2147483648" would read as -2147483648) and calls it a success.
    bool ok = false;
    const qlonglong result = value.toLongLong(&ok);
    // An unparsable or out-of-range value gives the default: "2147483648" parses as 2147483648,
    // above the int maximum 2147483647, so the default is returned; "abc" leaves ok false.
    return ok && result >= std::numeric_limits<int>::min() && result <= std::numeric_limits<int>::max()
               ? static_cast<int>(result)
               : defaultValue;
}

class QSettingsStore final : public CSettingsStore
{
public:
    explicit QSettingsStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

    int GetInt(const QString& section, const QString& name, int defaultValue) const override
    {
        const QVariant value = m_settings->value(Key(section, name));
        // An invalid variant means the key is absent, which gives the default rather than a
        // conversion of nothing.
        return value.isValid() ? ToInt(value, defaultValue) : defaultValue;
    }
    void SetInt(const QString& section, const QString& name, int value) override
    {
        m_settings->setValue(Key(section, name), value);
    }
    QString GetString(const QString& section, const QString& name, const QString& defaultValue) const override
    {
        const QVariant value = m_settings->value(Key(section, name));
        return value.isValid() ? value.toString() : defaultValue;
    }
    void SetString(const QString& section, const QString& name, const QString& value) override
    {
        m_settings->setValue(Key(section, name), value);
    }
    bool Contains(const QString& section, const QString& name) const override
    {
        return m_settings->contains(Key(section, name));
    }
    void Remove(const QString& section, const QString& name) override { m_settings->remove(Key(section, name)); }
    bool Flush() override
    {
        // sync writes pending changes and rereads the file; whether that worked shows only in
        // status afterwards.
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryStore final : public CSettingsStore
{
public:
    int GetInt(const QString& section, const QString& name, int defaultValue) const override
    {
        const auto it = m_values.find(Key(section, name));
        // A value put in with SetString reads as an int when its text is a number in range, as in
        // the file-backed store.
        return it != m_values.end() ? ToInt(it->second, defaultValue) : defaultValue;
    }
    void SetInt(const QString& section, const QString& name, int value) override { m_values[Key(section, name)] = value; }
    QString GetString(const QString& section, const QString& name, const QString& defaultValue) const override
    {
        const auto it = m_values.find(Key(section, name));
        return it != m_values.end() ? it->second.toString() : defaultValue;
    }
    void SetString(const QString& section, const QString& name, const QString& value) override
    {
        m_values[Key(section, name)] = value;
    }
    bool Contains(const QString& section, const QString& name) const override
    {
        return m_values.count(Key(section, name)) != 0;
    }
    void Remove(const QString& section, const QString& name) override { m_values.erase(Key(section, name)); }
    // There is nothing to write, so it never fails.
    bool Flush() override { return true; }

private:
    std::map<QString, QVariant> m_values;
};

QString ApplicationName()
{
    QString name = QCoreApplication::applicationName();
    // Without a set application name, the last path component of the resolved /proc/self/exe link
    // is used; that is empty when the link cannot be resolved.
    if (name.isEmpty())
        name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        name = QStringLiteral("orlinview");
    return name;
}
}

std::unique_ptr<CSettingsStore> CSettingsStore::CreateUserStore()
{
    return std::make_unique<QSettingsStore>(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orlinware"), ApplicationName()));
}

std::unique_ptr<CSettingsStore> CSettingsStore::CreateFileStore(const QString& iniPath)
{
    return std::make_unique<QSettingsStore>(std::make_unique<QSettings>(iniPath, QSettings::IniFormat));
}

std::unique_ptr<CSettingsStore> CSettingsStore::CreateMemoryStore()
{
    return std::make_unique<MemoryStore>();
}
