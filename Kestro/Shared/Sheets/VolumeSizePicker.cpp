/*
 * Keeps a drop-down and a text field in step with a size that lives behind the binding. A user's
 * pick goes through select(), which writes the binding and then calls refresh() to redraw both
 * controls from it; typing goes straight to the binding. The binding can't tell "none" from
 * "custom" while no preset is set, so isCustom_ remembers that here.
 */
#include "Shared/Sheets/VolumeSizePicker.h"

#include <utility>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "KestroCore/VolumeSize.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

using Kind = VolumeSizePicker::Choice::Kind;
constexpr int kindRole = Qt::UserRole;
constexpr int sizeRole = Qt::UserRole + 1;

} // namespace

VolumeSizePicker::VolumeSizePicker(std::string_view titleKey, bool allowsNone, Binding binding, QFormLayout *form,
                                   QObject *parent)
    : QObject(parent), allowsNone_(allowsNone), binding_(std::move(binding)), form_(form), menu_(new QComboBox),
      fieldLabel_(new QLabel(localized("compress.volumes.customField"))), field_(new QLineEdit) {
    // Each item carries its kind and size as data, from which a Choice is rebuilt later, so the
    // code never depends on item positions, which shift by one when "none" is left out.
    const auto addItem = [this](const QString &text, Choice choice) {
        menu_->addItem(text);
        menu_->setItemData(menu_->count() - 1, static_cast<int>(choice.kind), kindRole);
        menu_->setItemData(menu_->count() - 1, QVariant::fromValue<qlonglong>(choice.size), sizeRole);
    };
    if (allowsNone_) {
        addItem(localized("compress.volumes.none"), {Kind::none, 0});
    }
    for (const std::int64_t size : VolumeSize::presets) {
        addItem(QString::fromStdString(VolumeSize::format(size)), {Kind::preset, size});
    }
    addItem(localized("compress.volumes.custom"), {Kind::custom, 0});

    auto *title = new QLabel(localized(titleKey));
    title->setBuddy(menu_);
    menu_->setAccessibleName(withoutMnemonic(title->text()).remove(QLatin1Char(':')));
    form->addRow(title, menu_);
    field_->setPlaceholderText(QStringLiteral("500M · 2G · 4096M"));
    field_->setAccessibleName(withoutMnemonic(fieldLabel_->text()).remove(QLatin1Char(':')));
    fieldLabel_->setBuddy(field_);
    form->addRow(fieldLabel_, field_);

    // Connected after the items are added, because the first item added to an empty menu becomes
    // current and would otherwise be written to the binding as a pick. The guard likewise ignores
    // the index changes refresh() makes.
    connect(menu_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_ || index < 0) {
            return;
        }
        select({static_cast<Kind>(menu_->itemData(index, kindRole).toInt()),
                menu_->itemData(index, sizeRole).toLongLong()});
    });
    // textEdited reports only the user's edits, so the setText in refresh() isn't written back.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString &text) { binding_.setCustomText(text.toStdString()); });

    // With no preset, a held text such as "700M" starts as custom, and an empty one as none; where
    // none isn't allowed, an empty text starts as custom too.
    isCustom_ = !binding_.preset() && (!allowsNone_ || !binding_.customText().empty());
    refresh();
}

// A preset in the binding wins over isCustom_.
VolumeSizePicker::Choice VolumeSizePicker::selection() const {
    if (const auto preset = binding_.preset()) {
        return {Kind::preset, *preset};
    }
    return {isCustom_ ? Kind::custom : Kind::none, 0};
}

// Only "none" clears the typed text; a preset leaves it, so going back to custom shows it again.
// isCustom_ is set before the binding is written, so a setter that leads to refresh() already sees
// the new kind.
void VolumeSizePicker::select(Choice choice) {
    switch (choice.kind) {
    case Kind::none:
        isCustom_ = false;
        binding_.setPreset(std::nullopt);
        binding_.setCustomText({});
        break;
    case Kind::preset:
        isCustom_ = false;
        binding_.setPreset(choice.size);
        break;
    case Kind::custom:
        isCustom_ = true;
        binding_.setPreset(std::nullopt);
        break;
    }
    refresh();
}

void VolumeSizePicker::refresh() {
    refreshing_ = true;
    const Choice shown = selection();
    // Stays -1, which leaves the menu without a current item, when the binding holds a size that
    // isn't among the presets.
    int index = -1;
    for (int item = 0; item < menu_->count(); ++item) {
        const Choice itemChoice{static_cast<Kind>(menu_->itemData(item, kindRole).toInt()),
                                menu_->itemData(item, sizeRole).toLongLong()};
        if (itemChoice == shown) {
            index = item;
        }
    }
    menu_->setCurrentIndex(index);
    form_->setRowVisible(field_, isCustom_);
    const QString text = QString::fromStdString(binding_.customText());
    // Setting an equal text would still move the cursor to the end, which would disturb typing in
    // the middle when the host refreshes after each edit.
    if (field_->text() != text) {
        field_->setText(text);
    }
    refreshing_ = false;
}

} // namespace kestro
