#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace kestro {

class SecretClipboard;

// The password vault's editor. A password is read from the credential store only when the user reveals or copies
// it, and the shown text is dropped when it is masked again, the window closes or the page goes away.
class VaultSettingsView : public SettingsForm {
    Q_OBJECT

public:
    static constexpr int passwordColumn = 0;
    static constexpr int noteColumn = 1;
    static constexpr int lastUsedColumn = 2;

    VaultSettingsView(SettingsContext context, SecretClipboard &clipboard, QWidget *parent = nullptr);

    QTableWidget *table() const { return table_; }
    // The table row showing the entry, or -1.
    int rowOf(const Uuid &id) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshEntries();
    void buildRows(const std::vector<VaultEntry> &entries);
    void updateRows(const std::vector<VaultEntry> &entries);
    void showPassword(int row);
    void toggleReveal(const Uuid &id);
    void copyPassword(const Uuid &id);
    void select(std::optional<Uuid> id);
    void confirmRemoval();

    SettingsContext context_;
    SecretClipboard &clipboard_;
    // The passwords shown in clear, by entry id; read once when revealed.
    std::map<std::string, QString> revealed_;
    std::optional<Uuid> selection_;
    std::vector<Uuid> rowIds_;
    QWidget *placeholder_;
    QTableWidget *table_;
    QPushButton *remove_;
    QCheckBox *autoTry_;
};

} // namespace kestro
