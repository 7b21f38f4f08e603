#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QObject>

#include "KestroSupport/Url.h"

class QButtonGroup;
class QFormLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kestro {

class ElidingLabel;

// The "save to" rows of the split, join and compress sheets: beside the input or in a chosen folder, and while the
// folder choice is on, the chosen folder's path with a button to change it. The host's model holds the values.
class SaveLocationRows : public QObject {
    Q_OBJECT

public:
    // `pickTarget` receives true for the chosen-folder choice; `change` asks for another folder.
    SaveLocationRows(QFormLayout *form, QWidget *owner, std::string_view besideKey,
                     std::function<void(bool custom)> pickTarget, std::function<void()> change);

    void show(bool custom, const std::optional<Url> &folder);

    QRadioButton *besideChoice() const { return beside_; }
    QRadioButton *folderChoice() const { return custom_; }
    QPushButton *changeButton() const { return change_; }

private:
    QFormLayout *form_;
    QRadioButton *beside_;
    QRadioButton *custom_;
    QWidget *chosenRow_;
    ElidingLabel *chosenPath_;
    QPushButton *change_;
};

} // namespace kestro
