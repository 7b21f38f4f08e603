/*
 * Lays out a scrolling page as a column with the title first and a stretch last; addSection and
 * addWidget put new sections between the two in call order. Text keys double as object names for
 * sections and switches.
 */
#include "Features/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {

SettingsForm::SettingsForm(std::string_view titleKey, QWidget *parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Tab goes from the page list straight to the first control, which then scrolls into view; a frame without a
    // border would be a stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(18, 12, 18, 12);
    column_->setSpacing(18);
    auto *title = new QLabel(localized(titleKey));
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(KestroTypography::pageTitle());
    column_->addWidget(title);
    column_->addStretch(1);
    // The scroll area takes ownership of the content, which already has its layout by now.
    setWidget(content);
}

SettingsSection SettingsForm::addSection(std::string_view headerKey, std::string_view footerKey) {
    auto *box = new QGroupBox(headerKey.empty() ? QString() : localized(headerKey));
    // Without a header key the object name is empty as well, so such a section cannot be found by
    // name.
    box->setObjectName(QString::fromUtf8(headerKey.data(), static_cast<qsizetype>(headerKey.size())));
    auto *rows = new QVBoxLayout(box);
    rows->setSpacing(6);
    auto *form = new QFormLayout;
    form->setSpacing(6);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The form sits inside an outer column so that a note, or a widget that a page adds to the
    // box's layout, can follow below the rows.
    rows->addLayout(form);
    if (!footerKey.empty()) {
        rows->addWidget(note(footerKey));
    }
    addWidget(box);
    return {box, form};
}

// A new page has two entries, title and stretch, so the first section goes in at index 1 and the
// next at 2.
void SettingsForm::addWidget(QWidget *widget) {
    // Before the trailing stretch, which keeps the sections at the top.
    column_->insertWidget(column_->count() - 1, widget);
}

QCheckBox *SettingsForm::addSwitch(QFormLayout *form, std::string_view key) {
    auto *box = new QCheckBox(localized(key));
    box->setObjectName(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    form->addRow(box);
    return box;
}

// The label has no parent yet; adding it to the layout of a widget gives it one.
QWidget *SettingsForm::note(std::string_view key) {
    auto *label = new SecondaryLabel(localized(key));
    label->setWordWrap(true);
    label->setFont(KestroTypography::caption());
    return label;
}

} // namespace kestro
