#pragma once

#include "Features/Settings/SettingsContext.h"
#include "Features/Settings/SettingsForm.h"

class QButtonGroup;
class QLabel;

namespace kestro {

// The performance mode the job queue plans with, the explanation of every mode and the machine's cores.
class PerformanceSettingsView : public SettingsForm {
    Q_OBJECT

public:
    explicit PerformanceSettingsView(SettingsContext context, QWidget *parent = nullptr);

    // The cores line once the hardware is known; hidden until then.
    QLabel *hardwareLine() const { return hardware_; }

private:
    void refresh();
    void select(PerformanceMode mode);
    void readHardware();

    SettingsContext context_;
    QButtonGroup *modes_;
    QLabel *hardware_;
};

} // namespace kestro
