#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "Services/Jobs/PasswordAnswer.h"
#include "Services/Jobs/PasswordPromptAction.h"
#include "Services/Jobs/PasswordPromptReason.h"
#include "Shared/Sheets/SheetWidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace kestro {

class SheetButtons;

// Asks for the password of an encrypted archive. One prompt serves one question: the coordinator builds a fresh one
// for every attempt, so nothing typed survives a wrong password. The typed text never leaves the field but through
// the answer, and the field is emptied once the prompt has answered or is hidden.
class PasswordPromptView : public SheetWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<PasswordAnswer>)>;

    PasswordPromptView(std::string archiveName, PasswordPromptReason reason, PasswordPromptAction action,
                       bool canRemember, Finish finish, QWidget *parent = nullptr);
    ~PasswordPromptView() override;

    QString reasonText() const;
    // Answers with the typed password; does nothing while the field is empty.
    void submit();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void answer(std::optional<PasswordAnswer> answer);
    void shakeField();

    PasswordPromptReason reason_;
    Finish finish_;
    bool answered_ = false;
    bool shown_ = false;
    QLineEdit *field_;
    QCheckBox *showPassword_;
    QCheckBox *remember_;
    std::unique_ptr<SheetButtons> buttons_;
    QPointer<QVariantAnimation> shake_;
};

} // namespace kestro
