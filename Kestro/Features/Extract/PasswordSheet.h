#pragma once

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "Services/Jobs/PasswordAnswer.h"
#include "Services/Jobs/PasswordPromptAction.h"
#include "Services/Jobs/PasswordPromptReason.h"

class QWidget;

namespace kestro {

// Asks for an archive's password in a prompt sheet on `window` (a window of its own when that is not on screen),
// offering to save it in the vault. Answers none when cancelled or closed without an answer.
class PasswordSheet {
public:
    PasswordSheet() = delete;

    static QCoro::Task<std::optional<PasswordAnswer>> present(std::string archiveName, PasswordPromptReason reason,
                                                              PasswordPromptAction action, QWidget *window);
};

} // namespace kestro
