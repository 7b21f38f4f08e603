/*
 * Opens the split and the join sheet on a file named `hostileFileName` and checks that the sheet
 * displays that name character for character. Each test builds a model, hands it to a view
 * together with a folder chooser that answers at once with no folder, shows the view and then
 * inspects its widgets.
 */
#include <optional>

#include <QTableWidget>

#include <gtest/gtest.h>

#include "Features/Volumes/JoinSheetView.h"
#include "Features/Volumes/SplitSheetView.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::hostileFileName;

TEST(MarkupInNames, SplitSheetShowsTheNameAsWritten) {
    SplitSheetModel model(Url::fileUrl("/home/me/" + hostileFileName.toStdString()), 10LL << 30, std::nullopt);
    testing::Answers<std::optional<SplitPlan>> answers;
    SplitSheetView view(model, answers.finish(),
                        [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileFileName);
}

TEST(MarkupInNames, JoinSheetShowsTheNameAsWritten) {
    testing::ScratchFolder folder;
    const std::string name = hostileFileName.toStdString();
    // The parts must be on disk before `JoinOperation::scan` runs on the first of them.
    folder.write(name + ".001", "part");
    folder.write(name + ".002", "part");
    const Url first = Url::fileUrl((folder / (name + ".001")).string());
    JoinSheetModel model(first, JoinOperation::scan(first));
    testing::Answers<std::optional<JoinPlan>> answers;
    JoinSheetView view(model, answers.finish(),
                       [](QWidget *, std::function<void(std::optional<Url>)> done) { done(std::nullopt); });
    testing::showActive(view);
    testing::expectShownAsWritten(view, hostileFileName);
    auto *parts = view.findChild<QTableWidget *>();
    // A fatal check, since the next line dereferences the table.
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->item(0, 0)->text(), hostileFileName + ".001");
}

} // namespace
} // namespace kestro
