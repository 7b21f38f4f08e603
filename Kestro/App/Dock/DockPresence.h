#pragma once

#include <memory>

#include <QObject>

#include "App/Dock/ActivationPolicy.h"

class QWidget;

namespace kestro {

// Keeps the program a regular application exactly while one of its normal windows is visible, and an accessory
// otherwise. Follows the window events of the whole program once started. Main thread only.
class DockPresence : public QObject {
    Q_OBJECT

public:
    explicit DockPresence(std::unique_ptr<ActivationPolicyTarget> target = std::make_unique<DesktopActivationPolicy>(),
                          QObject *parent = nullptr);

    ActivationPolicyTarget &target() { return *target_; }

    // Starts following the windows and applies the policy once; a second call does nothing.
    void start();
    // Computes the policy from the program's windows, leaving `excluding` out, and applies it when it changed.
    void update(const QWidget *excluding = nullptr);

    // Visible (and not minimised), titled, neither a tool window, popup or other panel, nor a sheet.
    static bool counts(const QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<ActivationPolicyTarget> target_;
    bool started_ = false;
};

} // namespace kestro
