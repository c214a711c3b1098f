#pragma once

#include "services/IProgress.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QAbstractNativeEventFilter;
class QLabel;
class QProgressBar;
class QPushButton;

// The common frame of the progress windows: up to two texts and two bars, and a Cancel button
// where the window has one. Controls carry the object names "ctl<id>". The window exists only
// between Create() and Destroy(); while it is shown it holds back the user's input to every other
// window (as an application-modal window would), so pumping events cannot let a command of another
// window change what the running operation works on, until the operation lets input through. It
// is never hidden and shown again meanwhile, so it stays where it first came. It is a transient
// window of the window it came over (else the main window), kept above that one.
class MCProgressDialog : public QDialog, public IProgress
{
    Q_OBJECT

public:
    struct Layout
    {
        int templateId = 0;
        QString caption;
        std::vector<int> textIds;        // first (outer) text first
        std::vector<QString> texts;      // initial texts, one per text id
        std::vector<int> barIds;         // first (outer) bar first
        bool cancelButton = false;
    };

    static constexpr int kCancelId = 2;

    // The text the windows start with and show after Cancel.
    static QString PleaseWaitText();
    static constexpr int kMaxBarUpper = 0xFFFF;

    ~MCProgressDialog() override;

    // Creates the window: bars at 0, shown holding the input of the other windows back, given the
    // keys.
    void Create();
    // Closes the window; the object stays valid (IsShown() is then false).
    void Destroy();

    int TemplateId() const { return m_layout.templateId; }
    QLabel* Text(int line) const;
    QProgressBar* Bar(int bar) const;
    QPushButton* CancelButton() const { return m_cancel; }
    // The bar's upper bound as the operation set it (0 for a one-step bar).
    int BarUpper(int bar) const;
    // Whether the user's input to the other windows is held back now.
    bool HoldsInput() const;

    // IProgress
    bool IsShown() const override;
    void SetRange(int bar, int steps) override;
    void SetPosition(int bar, int position) override;
    void SetText(int line, const QString& text) override;
    void BringToTop() override;
    bool IsCancelled() const override;
    void PumpWaitingMessages() override;
    void LetInputThrough() override;

protected:
    MCProgressDialog(const Layout& layout, std::int32_t* cancelFlag, QWidget* parent);

    // Cancel button, Escape or the window's close box, while Cancel is enabled.
    virtual void OnCancel();
    // True when texts are no longer taken (after Cancel, for the windows that reset their texts).
    virtual bool TextsLocked() const { return false; }

    void SetTextNow(int line, const QString& text);
    void MoveBarsToEnd();
    std::int32_t& Flag() { return *m_flag; }
    std::int32_t Flag() const { return *m_flag; }

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Makes the window transient for the window it belongs to, so that it stays above that one
    // while input goes through to it.
    void KeepAboveOwner();
    // While shown: whenever the desktop restacks its windows and the window this one belongs to
    // ended above it (raised by its title bar, the window manager's keys, a click inside), this
    // one goes back above it.
    void WatchRestacks(bool watch);
    void RaiseIfOwnerAbove();
    // Gives the owner the keys again when the desktop left them with this window.
    void AskKeysBack();
    void ReleaseInput();

    Layout m_layout;
    std::vector<QLabel*> m_texts;
    std::vector<QProgressBar*> m_bars;
    std::vector<int> m_barUpper;
    QPushButton* m_cancel = nullptr;
    std::int32_t m_ownFlag = 0;
    std::int32_t* m_flag;
    bool m_created = false;
    bool m_inputThrough = false;
    // The window that was active when this one came, given the keys back when input goes through.
    QPointer<QWidget> m_before;
    // The window this one is kept above.
    QPointer<QWidget> m_owner;
    std::unique_ptr<QAbstractNativeEventFilter> m_restacks;
    // Asks of the desktop left to give the owner the keys back after input went through.
    int m_keysBackAsks = 0;
};
