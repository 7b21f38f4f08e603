/*
 * Builds one check box per flag and ties it to the caller's value through read_ and write_,
 * holding no copy of that value. flags, keys and switches_ run in parallel: index 1 is playSound
 * in each, so a reorder has to touch flags and keys together.
 */
#include "Features/Settings/PostActionsSection.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "Features/Settings/SettingsForm.h"
#include "Shared/Components/LocalizedText.h"

namespace kestro {
namespace {

using Flag = bool PostActions::*;
constexpr std::array<Flag, 4> flags{&PostActions::openDestination, &PostActions::playSound, &PostActions::notify,
                                    &PostActions::trashSource};

} // namespace

PostActionsSection::PostActionsSection(Read read, Write write, std::string trashKey, std::string footerKey,
                                       QWidget *parent)
    : QGroupBox(localized("settings.after.section"), parent), read_(std::move(read)), write_(std::move(write)) {
    setObjectName(QStringLiteral("settings.after.section"));
    const std::array<std::string, 4> keys{"settings.after.openDestination", "settings.after.playSound",
                                          "settings.after.notify", std::move(trashKey)};
    auto *rows = new QVBoxLayout(this);
    rows->setSpacing(6);
    for (std::size_t index = 0; index < switches_.size(); ++index) {
        auto *box = new QCheckBox(localized(keys[index]));
        box->setObjectName(QString::fromStdString(keys[index]));
        rows->addWidget(box);
        // The value is read afresh on each click, so fields without a switch, and flags changed
        // elsewhere, are written back as they are now. setChecked does not emit clicked, so
        // refresh never writes.
        connect(box, &QCheckBox::clicked, this, [this, flag = flags[index]](bool on) {
            PostActions actions = read_();
            actions.*flag = on;
            write_(actions);
        });
        switches_[index] = box;
    }
    rows->addWidget(SettingsForm::note(footerKey));
    refresh();
}

void PostActionsSection::refresh() {
    const PostActions actions = read_();
    for (std::size_t index = 0; index < switches_.size(); ++index) {
        switches_[index]->setChecked(actions.*flags[index]);
    }
}

} // namespace kestro
