#pragma once

#include <memory>

#include <QObject>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsNavigation.h"
#include "Features/Settings/SettingsPage.h"

class QSettings;

namespace kestro {

class SettingsRootView;

// Owns the one Settings window of the run: closing only hides it, so it keeps the page last shown. The window's
// frame is kept in `frames` (when given) each time it closes and when the program ends with it open, and the next
// run opens it there.
class SettingsWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr const char *frameKey = "settings/geometry";

    explicit SettingsWindowController(SettingsContext context, QSettings *frames = nullptr, QObject *parent = nullptr);
    ~SettingsWindowController() override;

    SettingsNavigation &navigation() { return navigation_; }
    SettingsRootView &window() const { return *window_; }

    // Shows the page the next time the window is on screen, or at once when it is; does not show the window.
    void select(SettingsPage page);
    // Shows the window, where it was last kept or else centred the first time, and brings it to the front with the
    // keyboard focus.
    void showWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepFrame();

    QSettings *frames_;
    SettingsNavigation navigation_;
    std::unique_ptr<SettingsRootView> window_;
    bool placed_ = false;
};

} // namespace kestro
