#pragma once

#include <functional>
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
// it, and the shown text is dropped when it is masked again, the window closes or the page goes away. The keyring is
// asked off the window's thread: a row waiting for its answer says so and takes no second request meanwhile.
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
    void showPassword(const Uuid &id);
    void toggleReveal(const Uuid &id);
    void copyPassword(const Uuid &id);
    // Reads the entry's password while its row waits, then hands it to `use` if the page still stands.
    void readPassword(const Uuid &id, std::function<void(std::optional<std::string>)> use);
    bool isWaiting(const Uuid &id) const;
    void beginWaiting(const Uuid &id);
    void endWaiting(const Uuid &id);
    void updateRemoveButton();
    void confirmRemoval();
    void removeEntry(const Uuid &id);

    SettingsContext context_;
    SecretClipboard &clipboard_;
    // The passwords shown in clear, by entry id; read once when revealed.
    std::map<std::string, QString> revealed_;
    // How many requests to the keyring each row waits for, by entry id.
    std::map<std::string, int> waiting_;
    // Counts the times every password was masked, so that a reveal asked for before stays masked.
    unsigned timesMasked_ = 0;
    std::optional<Uuid> selection_;
    std::vector<Uuid> rowIds_;
    QWidget *placeholder_;
    QTableWidget *table_;
    QPushButton *remove_;
    QCheckBox *autoTry_;
};

} // namespace kestro
