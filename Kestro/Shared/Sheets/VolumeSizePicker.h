#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

namespace kestro {

// The volume-size control of the split and compress sheets: no volumes (where allowed), a preset size or a typed
// size. It owns no size: it edits the host model's preset and typed text through the binding, never parses the text
// and shows no message of its own. Its rows go into the host's form.
class VolumeSizePicker : public QObject {
    Q_OBJECT

public:
    struct Binding {
        std::function<std::optional<std::int64_t>()> preset;
        std::function<void(std::optional<std::int64_t>)> setPreset;
        std::function<std::string()> customText;
        std::function<void(std::string)> setCustomText;
    };

    // What the menu shows; `size` only for a preset.
    struct Choice {
        enum class Kind { none, preset, custom };
        Kind kind = Kind::none;
        std::int64_t size = 0;
        bool operator==(const Choice &) const = default;
    };

    VolumeSizePicker(std::string_view titleKey, bool allowsNone, Binding binding, QFormLayout *form,
                     QObject *parent = nullptr);

    Choice selection() const;
    void select(Choice choice);
    // Shows the binding's current values; the host calls it when they change.
    void refresh();

    QComboBox *menu() const { return menu_; }
    QLineEdit *customField() const { return field_; }

private:
    bool allowsNone_;
    Binding binding_;
    bool isCustom_ = false;
    bool refreshing_ = false;
    QFormLayout *form_;
    QComboBox *menu_;
    QLabel *fieldLabel_;
    QLineEdit *field_;
};

} // namespace kestro
