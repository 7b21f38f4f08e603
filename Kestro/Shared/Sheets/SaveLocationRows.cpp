/*
 * Builds two form rows, one with the choice of target and one with the chosen folder, and reports
 * the user's clicks through callbacks. It keeps no choice or folder of its own: the host reacts to
 * a callback and calls show() to bring the widgets in line with its values.
 */
#include "Shared/Sheets/SaveLocationRows.h"

#include <utility>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Shared/Components/ElidingLabel.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

SaveLocationRows::SaveLocationRows(QFormLayout *form, QWidget *owner, std::string_view besideKey,
                                   std::function<void(bool custom)> pickTarget, std::function<void()> change)
    : QObject(owner), form_(form) {
    auto *choices = new QWidget(owner);
    auto *column = new QVBoxLayout(choices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SheetStyle::spacing);
    // The shared parent makes the two radio buttons exclude each other, so show() needs to check
    // only one.
    beside_ = new QRadioButton(localized(besideKey), choices);
    custom_ = new QRadioButton(localized("compress.saveTo.choose"), choices);
    for (auto *radio : {beside_, custom_}) {
        radio->setAccessibleName(withoutMnemonic(radio->text()));
        column->addWidget(radio);
    }
    auto *label = new QLabel(localized("compress.saveTo"), owner);
    label->setBuddy(beside_);
    form->addRow(label, choices);

    chosenRow_ = new QWidget(owner);
    auto *row = new QHBoxLayout(chosenRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(SheetStyle::spacing);
    // Elided to the width the row gives it, again whenever that width changes.
    chosenPath_ = new ElidingLabel(Qt::ElideMiddle, chosenRow_);
    chosenPath_->setObjectName(QStringLiteral("chosenPath"));
    SheetStyle::makeSecondary(chosenPath_);
    row->addWidget(chosenPath_, 1);
    change_ = new QPushButton(localized("compress.saveTo.change"), chosenRow_);
    change_->setAccessibleName(withoutMnemonic(change_->text()));
    row->addWidget(change_);
    form->addRow(localized("compress.saveTo.chosen"), chosenRow_);

    // The clicked signal is not emitted by setChecked(), so show() can set a choice without
    // calling the host back.
    connect(beside_, &QRadioButton::clicked, this, [pickTarget] { pickTarget(false); });
    connect(custom_, &QRadioButton::clicked, this, [pickTarget] { pickTarget(true); });
    connect(change_, &QPushButton::clicked, this, std::move(change));
}

void SaveLocationRows::show(bool custom, const std::optional<Url> &folder) {
    (custom ? custom_ : beside_)->setChecked(true);
    // Hiding the whole form row takes its caption away too, which hiding chosenRow_ alone would
    // not promise.
    form_->setRowVisible(chosenRow_, custom);
    const QString path = folder ? QString::fromStdString(folder->path()) : localized("extract.destination.none");
    chosenPath_->setFullText(path);
}

} // namespace kestro
