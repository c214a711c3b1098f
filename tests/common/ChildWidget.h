#pragma once
// A named child of a widget in widget tests; a missing child is a test failure (and nullptr).
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

template <typename T>
T* Child(QWidget& parent, const QString& name)
{
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

template <typename T>
T* Child(QWidget& parent, const char* name)
{
    return Child<T>(parent, QString::fromLatin1(name));
}

// The control a dialog or pane names "ctl<id>", or nullptr (some tests check a control is absent).
template <typename T>
T* Control(QWidget* parent, int id)
{
    return parent->findChild<T*>(QStringLiteral("ctl%1").arg(id));
}
