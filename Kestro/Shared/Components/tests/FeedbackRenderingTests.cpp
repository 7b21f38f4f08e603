/*
 * Renders a sample prompt sheet and an error alert in the light and the dark appearance, hands
 * each picture on to be kept and checks that it is not blank. The appearance is a shared setting,
 * so the fixture sets it before each test and returns it to light afterwards. The prompt runs as a
 * coroutine that passes its finish callback and content out through pointers, so the test can take
 * the picture while the sheet waits and then end it.
 */
#include <set>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Shared/Components/LocalizedText.h"

#include "KestroCore/L10n.h"
#include "Shared/Components/ErrorPresenter.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/DesignSystem/Appearance.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/StatusChip.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

// A prompt laid out as the program's sheets are: title, caption, a field, a folding section, the button box.
QWidget *sampleContent(PromptSheet::Finish<int> finish) {
    // Made without a parent; the caller passes it on to the sheet.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *title = new QLabel(QStringLiteral("Enter the password for “Holiday Photos.7z”"));
    title->setFont(KestroTypography::sheetTitle());
    column->addWidget(title);
    auto *caption = new QLabel(QStringLiteral("The archive is encrypted."));
    caption->setFont(KestroTypography::caption());
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, KestroColor::text2());
    caption->setPalette(captionPalette);
    column->addWidget(caption);
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setText(QStringLiteral("secret"));
    field->setMinimumWidth(360);
    column->addWidget(field);
    column->addSpacing(12);

    auto *group = new CollapsibleGroup(
        true, new QLabel(QStringLiteral("Options")),
        [] {
            auto *options = new QWidget;
            auto *rows = new QVBoxLayout(options);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(6);
            rows->addWidget(new QCheckBox(QStringLiteral("Remember in the password vault")));
            auto *chips = new QHBoxLayout;
            chips->setSpacing(6);
            // One chip in each state, so the picture shows both.
            chips->addWidget(new StatusChip(true, "common.ok", "common.cancel"));
            chips->addWidget(new StatusChip(false, "common.ok", "common.cancel"));
            chips->addStretch(1);
            rows->addLayout(chips);
            return options;
        },
        12);
    column->addWidget(group);
    column->addSpacing(12);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(localized("common.cancel"), QDialogButtonBox::RejectRole);
    QPushButton *ok = buttons->addButton(localized("common.ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    // The callback is captured by value, as the buttons outlive this function's parameter. With
    // `content` as the context, the connection ends when the content is destroyed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, content, [finish] { finish(1); });
    // Cancelling finishes with no value, where OK gives 1.
    QObject::connect(buttons, &QDialogButtonBox::rejected, content, [finish] { finish(std::nullopt); });
    column->addWidget(buttons);
    return content;
}

// The three pointers must stay valid until the coroutine ends, since `answer` is written only
// after the sheet has finished. Being parameters, they are copied into the coroutine's frame, so
// no closure has to be kept alive for them.
QCoro::Task<> showSample(std::optional<int> *answer, PromptSheet::Finish<int> *finishOut, QPointer<QWidget> *window) {
    *answer = co_await PromptSheet::present<int>(QStringLiteral("Password"), nullptr,
                                                 [finishOut, window](PromptSheet::Finish<int> finish) {
                                                     *finishOut = finish;
                                                     QWidget *content = sampleContent(finish);
                                                     *window = content;
                                                     return content;
                                                 });
}

// Saves the picture for a person to look at and checks that it shows something.
void saveAndCheck(QWidget *widget, const QString &name) {
    // A failed size check returns from this helper only, before the picture is kept; the calling
    // test goes on.
    const QImage image = widget->grab().toImage();
    ASSERT_GT(image.width(), 200);
    ASSERT_GT(image.height(), 80);
    std::set<QRgb> colours;
    // Every second pixel in both directions, a quarter of the picture, is enough to count colours.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    // A blank picture has one colour, while smoothed text alone brings many shades. This check
    // does not stop the function, so a picture that fails it is still kept.
    EXPECT_GT(colours.size(), 20u) << "not blank";
    testing::keepRendering(image, name);
}

// Runs each test once per appearance; the suffix gives the two pictures different names.
class FeedbackRendering : public ::testing::TestWithParam<AppearanceMode> {
protected:
    void SetUp() override { Appearance::shared().setMode(GetParam()); }
    void TearDown() override { Appearance::shared().setMode(AppearanceMode::light); }
    QString suffix() const {
        return GetParam() == AppearanceMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    }
};

TEST_P(FeedbackRendering, PromptSheet) {
    std::optional<int> answer;
    PromptSheet::Finish<int> finish;
    QPointer<QWidget> content;
    auto task = showSample(&answer, &finish, &content);
    // The content is built before showSample first suspends, so it must exist by now.
    ASSERT_TRUE(content);
    // Lets the event loop lay out and paint the window before the picture is taken.
    QTest::qWait(50);
    saveAndCheck(content->window(), QStringLiteral("prompt-sheet-") + suffix());
    // Ends the sheet while the locals that the coroutine points to still exist.
    finish(std::nullopt);
}

TEST_P(FeedbackRendering, ErrorAlert) {
    const auto alert = ErrorPresenter::alertFor(ArchiveError::wrongPassword(), std::nullopt, std::nullopt);
    // With no parent given, the unique_ptr is the box's owner.
    std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alert.description, nullptr));
    box->show();
    QTest::qWait(50);
    saveAndCheck(box.get(), QStringLiteral("error-alert-") + suffix());
}

// The name function labels the runs light and dark instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Appearances, FeedbackRendering, ::testing::Values(AppearanceMode::light, AppearanceMode::dark),
                         [](const ::testing::TestParamInfo<AppearanceMode> &info) {
                             return info.param == AppearanceMode::dark ? "dark" : "light";
                         });

} // namespace
} // namespace kestro
