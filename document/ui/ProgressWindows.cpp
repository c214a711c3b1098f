#include "document/ui/ProgressWindows.h"

#include "document/ui/MCDlgWait.h"
#include "document/ui/MCDlgWaitCancel.h"
#include "document/ui/MCDlgWaitCancel2.h"
#include "document/ui/MCDlgWaitForDICOMDIR.h"
#include "document/ui/MCDlgWaitProgress.h"

#include <memory>

namespace
{
std::unique_ptr<MCProgressDialog> Make(ProgressKind kind, QWidget* parent)
{
    switch (kind)
    {
    case ProgressKind::Wait:
        return std::make_unique<MCDlgWait>(parent);
    case ProgressKind::WaitProgress:
        return std::make_unique<MCDlgWaitProgress>(parent);
    case ProgressKind::WaitCancel:
        return std::make_unique<MCDlgWaitCancel>(nullptr, parent);
    case ProgressKind::WaitCancel2:
        return std::make_unique<MCDlgWaitCancel2>(parent);
    case ProgressKind::WaitForDicomDir:
        return std::make_unique<MCDlgWaitForDICOMDIR>(parent);
    case ProgressKind::WaitForFolder:
        return std::make_unique<MCDlgWaitForDICOMDIR>(parent, true);
    }
    return std::make_unique<MCDlgWaitProgress>(parent);
}
} // namespace

void InstallProgressWindows()
{
    SetProgressFactory([](ProgressKind kind) -> std::unique_ptr<IProgress> {
        // No parent widget: the operation owns the window, which may outlive a window it came
        // over; the window keeps itself above that one (transient for it) instead.
        std::unique_ptr<MCProgressDialog> dialog = Make(kind, nullptr);
        dialog->Create();
        return dialog;
    });
}
