#pragma once

#include <memory>

#include <QObject>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsNavigation.h"
#include "Features/Settings/SettingsPage.h"

namespace kestro {

class SettingsRootView;

// Owns the one Settings window of the run: closing only hides it, so it keeps the page last shown.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    explicit SettingsWindowController(SettingsContext context, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    SettingsNavigation &navigation() { return navigation_; }
    SettingsRootView &window() const { return *window_; }

    // Shows the page the next time the window is on screen, or at once when it is; does not show the window.
    void select(SettingsPage page);
    // Shows the window, centred the first time, and brings it to the front with the keyboard focus.
    void showWindow();

private:
    SettingsNavigation navigation_;
    std::unique_ptr<SettingsRootView> window_;
    bool placed_ = false;
};

} // namespace kestro
