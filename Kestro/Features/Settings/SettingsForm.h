#pragma once

#include <string_view>

#include <QScrollArea>

class QCheckBox;
class QFormLayout;
class QGroupBox;
class QVBoxLayout;

namespace kestro {

// One titled group of a settings page: its rows in a form, and an optional note below them.
struct SettingsSection {
    QGroupBox *box;
    QFormLayout *form;
};

// The scaffold of a settings page: the page title over a scrolling column of sections.
class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    SettingsForm(std::string_view titleKey, QWidget *parent = nullptr);

    // An empty header key makes a section without a title; an empty footer key one without a note.
    SettingsSection addSection(std::string_view headerKey, std::string_view footerKey = {});
    // Adds a ready-made section widget (e.g. a shared one) to the column.
    void addWidget(QWidget *widget);

    // A switch spanning the form's width, named after its key so that it can be found.
    static QCheckBox *addSwitch(QFormLayout *form, std::string_view key);
    // The secondary-coloured, wrapping note style of section footers.
    static QWidget *note(std::string_view key);

private:
    QVBoxLayout *column_;
};

} // namespace kestro
