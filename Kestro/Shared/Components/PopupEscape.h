#pragma once

#include <QObject>

namespace kestro {

// While a pop-up is open (a drop-down's list, a menu), Escape belongs to it and closes it alone. On X11 the key is
// first offered to the pop-up's list, which closes the pop-up without claiming the key, so a shortcut of the window
// below (a sheet's Cancel) would take it next and close that window too. This filter claims the key for the pop-up
// before any shortcut is looked up.
class PopupEscape : public QObject {
    Q_OBJECT

public:
    // Filters every event of the application, from the first call on.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PopupEscape(QObject *parent);
};

} // namespace kestro
