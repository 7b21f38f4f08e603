#pragma once

#include <QObject>

namespace kestro {

// While a pop-up is open (a drop-down's list, a menu), Escape belongs to it and closes it alone; while a drop-down's
// list is open, Return and Enter pick its current item alone. On X11 a key is first offered to the pop-up's list,
// which may close the pop-up without claiming the key, so a shortcut of the window below (a sheet's Cancel, its
// default button) would take it next and act on that window too. This filter claims the keys for the pop-up before
// any shortcut is looked up. Menus and completers pick on the key press itself, which reaches them untouched.
class PopupKeys : public QObject {
    Q_OBJECT

public:
    // Filters every event of the application, from the first call on.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PopupKeys(QObject *parent);

    // Return or Enter was picked by an open list: its key press goes nowhere else.
    bool pickPressPending_ = false;
};

} // namespace kestro
