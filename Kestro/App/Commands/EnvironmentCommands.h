#pragma once

#include <QObject>

#include "App/Commands/AppCommands.h"

namespace kestro {

class AppEnvironment;

// The program's commands over one environment: its coordinator and stores, its hooks as they are set at any time,
// and the handler of its file-manager requests. Lives as long as the environment, whose child it is.
class EnvironmentCommands : public QObject {
    Q_OBJECT

public:
    explicit EnvironmentCommands(AppEnvironment &environment);

    AppCommands &commands() { return commands_; }

private:
    void takeSheetHooks();

    AppEnvironment &environment_;
    AppCommands commands_;
};

} // namespace kestro
