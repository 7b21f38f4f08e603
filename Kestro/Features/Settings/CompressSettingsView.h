/*
 * Declares a settings page that edits two stores held through its context and reloads its controls
 * whenever either store reports a change.
 */
#pragma once

#include <vector>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace kestro {

class PostActionsSection;

// The defaults of new archives: format, level, compatibility, exclusion rules, verification and post-actions.
class CompressSettingsView : public SettingsForm {
    Q_OBJECT

public:
    explicit CompressSettingsView(SettingsContext context, QWidget *parent = nullptr);

private:
    void refresh();
    void refreshRules();
    void writeCustom(std::vector<std::string> custom);

    SettingsContext context_;
    QButtonGroup *format_;
    QComboBox *level_;
    QCheckBox *excludeHidden_;
    QCheckBox *forWindows_;
    QCheckBox *rulesMacOSHidden_;
    QCheckBox *developer_;
    QVBoxLayout *customRows_;
    // One field for each row of customRows_, in the same order; an entry's index is its pattern's
    // position in the stored list.
    std::vector<QLineEdit *> customFields_;
    QCheckBox *verify_;
    PostActionsSection *after_;
};

} // namespace kestro
