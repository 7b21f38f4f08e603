/*
 * Builds a group of form rows with an optional bold header above and an optional small footer
 * below. The constructor fixes that order, so rows added later still land between the two. Texts
 * come in as localization keys, and an empty key leaves its text out.
 */
#include "Shared/Components/FormSection.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {

FormSection::FormSection(std::string_view headerKey, std::string_view footerKey, QWidget *parent)
    : QWidget(parent), rows_(new QFormLayout) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!headerKey.empty()) {
        auto *header = new QLabel(QString::fromStdString(L10n::string(headerKey)), this);
        auto font = header->font();
        font.setBold(true);
        header->setFont(font);
        layout->addWidget(header);
    }
    rows_->setContentsMargins(12, 0, 0, 0);
    rows_->setHorizontalSpacing(12);
    rows_->setVerticalSpacing(6);
    rows_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The row layout was created without a parent; adding it here hands it to the outer layout.
    layout->addLayout(rows_);
    if (!footerKey.empty()) {
        auto *footer = new QLabel(QString::fromStdString(L10n::string(footerKey)), this);
        footer->setWordWrap(true);
        footer->setFont(KestroTypography::caption());
        footer->setForegroundRole(QPalette::PlaceholderText);
        footer->setContentsMargins(12, 0, 0, 0);
        layout->addWidget(footer);
    }
}

void FormSection::addRow(std::string_view labelKey, QWidget *field) {
    if (labelKey.empty()) {
        // Without a label the field spans both columns.
        rows_->addRow(field);
    } else {
        auto *label = new QLabel(QString::fromStdString(L10n::string(labelKey)) + QLatin1Char(':'), this);
        // A label passed as a widget gets no buddy from the form layout, so it is linked by hand.
        label->setBuddy(field);
        rows_->addRow(label, field);
    }
}

void FormSection::addRow(std::string_view labelKey, QLayout *field) {
    if (labelKey.empty()) {
        rows_->addRow(field);
    } else {
        // A layout is no single widget to link to, so the form layout makes the label itself.
        rows_->addRow(QString::fromStdString(L10n::string(labelKey)) + QLatin1Char(':'), field);
    }
}

} // namespace kestro
