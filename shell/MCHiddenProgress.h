#pragma once

#include "services/IProgress.h"

// A progress window that was never created: loaders given it show their own window, and nothing
// can be cancelled through it.
class MCHiddenProgress final : public IProgress
{
public:
    bool IsShown() const override { return false; }
    void SetRange(int, int) override {}
    void SetPosition(int, int) override {}
    void SetText(int, const QString&) override {}
    void BringToTop() override {}
    bool IsCancelled() const override { return false; }
    void PumpWaitingMessages() override {}
};
