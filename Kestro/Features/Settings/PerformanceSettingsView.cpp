/*
 * Offers the performance modes as radio buttons and describes the machine's cores. A click goes
 * through select, which stores the mode and then has the services apply it; a change in the store
 * comes back through refresh, which checks the matching button. The core counts take a separate
 * path: readHardware asks for them once on a worker thread, and the label stays hidden until the
 * answer arrives on the main thread.
 */
#include "Features/Settings/PerformanceSettingsView.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {

PerformanceSettingsView::PerformanceSettingsView(SettingsContext context, QWidget *parent)
    : SettingsForm("settings.sidebar.performance", parent), context_(context) {
    const auto mode = addSection("settings.performance.section.mode");
    auto *choices = new QWidget;
    choices->setObjectName(QStringLiteral("settings.performance.mode"));
    choices->setAccessibleName(localized("settings.performance.mode"));
    auto *choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    choiceColumn->setSpacing(6);
    modes_ = new QButtonGroup(this);
    const auto allModes = allCases<PerformanceMode>();
    for (std::size_t index = 0; index < allModes.size(); ++index) {
        // Shown as the shared table has it, the key itself when it has none.
        auto *option = new QRadioButton(QString::fromStdString(L10n::string(titleKey(allModes[index]))));
        option->setObjectName(QString::fromUtf8(rawValue(allModes[index]).data()));
        // The id is the mode's index in allCases; the click handler and refresh both rely on it to
        // get from a button to a mode and back.
        modes_->addButton(option, static_cast<int>(index));
        choiceColumn->addWidget(option);
    }
    mode.form->addRow(localized("settings.performance.mode"), choices);
    // idClicked comes from clicks only, so the setChecked in refresh does not store the mode
    // again.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { select(allCases<PerformanceMode>().at(static_cast<std::size_t>(id))); });

    // Every mode's explanation, whatever is chosen.
    auto *explanations = new QWidget;
    explanations->setObjectName(QStringLiteral("settings.performance.footers"));
    auto *explanationColumn = new QVBoxLayout(explanations);
    explanationColumn->setContentsMargins(0, 0, 0, 0);
    explanationColumn->setSpacing(4);
    for (PerformanceMode each : allModes) {
        auto *line = new SecondaryLabel(QString::fromStdString(L10n::string(footerKey(each))));
        line->setWordWrap(true);
        explanationColumn->addWidget(line);
    }
    // The box's own layout is the column that holds the form, so the explanations land below the
    // form rather than in a row of it.
    mode.box->layout()->addWidget(explanations);

    const auto about = addSection("settings.performance.section.about");
    auto *aboutText = new SecondaryLabel(localized("settings.performance.about"));
    aboutText->setWordWrap(true);
    about.form->addRow(aboutText);
    hardware_ = new SecondaryLabel;
    hardware_->setObjectName(QStringLiteral("settings.performance.hardware"));
    hardware_->hide();
    about.form->addRow(hardware_);

    connect(&context_.settings, &SettingsStore::settingsChanged, this, &PerformanceSettingsView::refresh);
    refresh();
    readHardware();
}

void PerformanceSettingsView::refresh() {
    const auto allModes = allCases<PerformanceMode>();
    // A mode not in the list gives an index equal to the list's size; no button has that id, so
    // the checked one is left alone.
    const auto index = std::ranges::find(allModes, context_.settings.settings().performanceMode) - allModes.begin();
    if (QAbstractButton *option = modes_->button(static_cast<int>(index))) {
        option->setChecked(true);
    }
}

void PerformanceSettingsView::select(PerformanceMode mode) {
    editSettings(context_.settings, [mode](AppSettings &s) { s.performanceMode = mode; });
    // Comes after the edit, when the new mode has already been handed to the store.
    context_.services.applyPerformancePlan();
}

void PerformanceSettingsView::readHardware() {
    // The watcher belongs to the page: leaving the page drops the answer. Sampling may touch the file system, so
    // it runs off the main thread.
    auto *watcher = new QFutureWatcher<HardwareProfile>(this);
    // Connected before setFuture, so that a quick result is not missed.
    connect(watcher, &QFutureWatcher<HardwareProfile>::finished, this, [this, watcher] {
        const HardwareProfile profile = watcher->result();
        // A processor whose cores are all of one kind is not described by kinds.
        hardware_->setText(QString::fromStdString(
            profile.efficiencyCores() == 0
                ? L10n::format("settings.performance.hardware.alike %lld", {profile.logicalCores()})
                : L10n::format("settings.performance.hardware %lld %lld %lld",
                               {profile.logicalCores(), profile.performanceCores(), profile.efficiencyCores()})));
        hardware_->show();
        // Deleted later because the watcher is still emitting the signal that runs this handler.
        watcher->deleteLater();
    });
    // The task captures the services and not the page, since it may still be running after the
    // page is gone; the services outlive the window.
    SettingsServices *services = &context_.services;
    watcher->setFuture(QtConcurrent::run([services] { return services->hardware(); }));
}

} // namespace kestro
