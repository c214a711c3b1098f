/*
 * Every path given is relative to the temporary folder, which is removed with the object. Root()
 * is the path to hand to the code under test. Write creates any missing parent folders and
 * replaces earlier content.
 */
#pragma once
// A temporary folder standing for the file system root that the system information reads
// (/proc, /sys), filled by the test.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

class FakeSysRoot
{
public:
    FakeSysRoot() { EXPECT_TRUE(m_dir.isValid()); }
    QString Root() const { return m_dir.path(); }

    void Write(const QString& relative, const QByteArray& content)
    {
        const QString path = m_dir.filePath(relative);
        // ASSERT_TRUE in a void helper returns only from this helper, so the test goes on after a
        // failed write with the failure recorded.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    void MakeDir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(m_dir.filePath(relative))); }

    // A network interface as /sys/class/net shows it.
    void Interface(const QString& name, int ifindex, int type, const QByteArray& address, const QByteArray& operstate,
                   const QByteArray& speed = {}, bool wireless = false)
    {
        const QString dir = QStringLiteral("sys/class/net/") + name + QLatin1Char('/');
        Write(dir + QStringLiteral("ifindex"), QByteArray::number(ifindex) + '\n');
        Write(dir + QStringLiteral("type"), QByteArray::number(type) + '\n');
        Write(dir + QStringLiteral("address"), address + '\n');
        Write(dir + QStringLiteral("operstate"), operstate + '\n');
        // Each value ends with a newline; an empty speed writes no speed file at all.
        if (!speed.isEmpty())
            Write(dir + QStringLiteral("speed"), speed + '\n');
        // Only an empty wireless folder is made, with no files in it.
        if (wireless)
            MakeDir(dir + QStringLiteral("wireless"));
    }

private:
    QTemporaryDir m_dir;
};
