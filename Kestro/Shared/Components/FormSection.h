#pragma once

#include <string_view>

#include <QWidget>

class QFormLayout;

namespace kestro {

// One group of a settings page: a bold header, the rows, and an optional footer in small secondary text.
class FormSection : public QWidget {
    Q_OBJECT

public:
    FormSection(std::string_view headerKey, std::string_view footerKey, QWidget *parent = nullptr);

    // A row with a label taken from `labelKey`; an empty key spans the whole width.
    void addRow(std::string_view labelKey, QWidget *field);
    void addRow(std::string_view labelKey, QLayout *field);

private:
    QFormLayout *rows_;
};

} // namespace kestro
