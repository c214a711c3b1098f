#include "platform/CSettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <map>
#include <utility>

namespace
{
QString Key(const QString& section, const QString& name)
{
    return section + QLatin1Char('/') + name;
}

int ToInt(const QVariant& value, int defaultValue)
{
    bool ok = false;
    const int result = value.toInt(&ok);
    return ok ? result : defaultValue;
}

class QSettingsStore final : public CSettingsStore
{
public:
    explicit QSettingsStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

    int GetInt(const QString& section, const QString& name, int defaultValue) const override
    {
        const QVariant value = m_settings->value(Key(section, name));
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
    bool Flush() override { return true; }

private:
    std::map<QString, QVariant> m_values;
};

QString ApplicationName()
{
    QString name = QCoreApplication::applicationName();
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
