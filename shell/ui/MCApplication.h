#pragma once

#include <QApplication>

// The process's application: a QApplication that hands files the desktop asks it to open to the
// application object.
class MCApplication : public QApplication
{
    Q_OBJECT

public:
    MCApplication(int& argc, char** argv);

protected:
    bool event(QEvent* event) override;
};
