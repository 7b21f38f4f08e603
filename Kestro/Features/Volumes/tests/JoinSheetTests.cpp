/*
 * Checks the join sheet at two levels. The model tests scan real files in a scratch folder and
 * compare names, texts and plans; the view tests drive the widgets with keys and read labels, rows
 * and button states. A small fixture wires model, recorded answers and view together, and
 * SetFolder supplies the parts on disk.
 */
#include <optional>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "Features/Volumes/JoinSheetView.h"
#include "KestroCore/L10n.h"
#include "KestroTesting/ScratchFolder.h"
#include "Shared/Components/HostedContent.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

// Writes one small file per given name. The contents are all the same, as the tests look at names
// and presence.
struct SetFolder {
    testing::ScratchFolder folder;

    explicit SetFolder(std::initializer_list<const char *> names) {
        for (const char *name : names) {
            folder.write(name, "part");
        }
    }
    Url url(const std::string &name) const { return Url::fileUrl((folder / name).string()); }
};

// With nothing missing the plan is ready without further input: the name loses its .001 and the
// target is the folder of the parts.
TEST(JoinSheetModel, ACompleteSetJoinsBesideItsParts) {
    const SetFolder set{"backup.tar.001", "backup.tar.002", "backup.tar.003"};
    JoinSheetModel model(set.url("backup.tar.001"), JoinOperation::scan(set.url("backup.tar.001")));
    EXPECT_EQ(model.outputName(), "backup.tar");
    EXPECT_EQ(model.title(), L10n::format("split.join.title %@", {std::string("backup.tar")}));
    EXPECT_EQ(model.missingText(), std::nullopt);
    EXPECT_EQ(model.makePlan(), JoinPlan(set.url("backup.tar.001"), set.url("backup.tar"), OutputConflictPolicy::ask));
}

// Each block breaks one condition of canSubmit in turn: a gap, no set, an invalid name, and last
// an output that is one of the parts.
TEST(JoinSheetModel, RefusesMissingPartsAnUnknownSetAndUnusableNames) {
    const SetFolder incomplete{"backup.tar.001", "backup.tar.003"};
    JoinSheetModel missing(incomplete.url("backup.tar.001"), JoinOperation::scan(incomplete.url("backup.tar.001")));
    EXPECT_EQ(missing.missingText(), L10n::format("split.join.missing %@", {std::string("backup.tar.002")}));
    EXPECT_FALSE(missing.canSubmit());
    // Parts 002 to 006 are absent, five in all: three are named and 2 are counted.
    const SetFolder gaps{"backup.tar.001", "backup.tar.007"};
    JoinSheetModel manyMissing(gaps.url("backup.tar.001"), JoinOperation::scan(gaps.url("backup.tar.001")));
    EXPECT_EQ(manyMissing.missingText(),
              L10n::format("split.join.missing.more %@ %lld",
                           {std::string("backup.tar.002, backup.tar.003, backup.tar.004"), std::int64_t{2}}));

    const SetFolder single{"photo.jpg"};
    JoinSheetModel noSet(single.url("photo.jpg"), JoinOperation::scan(single.url("photo.jpg")));
    EXPECT_FALSE(noSet.hasSet());
    EXPECT_EQ(noSet.outputName(), "photo.jpg");
    EXPECT_FALSE(noSet.canSubmit());

    const SetFolder complete{"backup.tar.001", "backup.tar.002"};
    JoinSheetModel model(complete.url("backup.tar.001"), JoinOperation::scan(complete.url("backup.tar.001")));
    for (const char *name : {"", "   ", ".", "..", "a/b", "a:b"}) {
        model.setOutputName(name);
        EXPECT_FALSE(model.isOutputNameValid()) << name;
        EXPECT_FALSE(model.canSubmit()) << name;
    }
    // Joining onto one of the parts would overwrite the input while it is read.
    model.setOutputName("backup.tar.002");
    // The name is valid in itself, so the clash with a part is what blocks the join.
    EXPECT_TRUE(model.isOutputNameValid());
    EXPECT_TRUE(model.outputIsOwnPart());
    EXPECT_FALSE(model.canSubmit());
    // The clash is judged by full path, so the same name in another folder is allowed.
    model.setSaveTarget(JoinSheetModel::SaveTarget::custom);
    model.folderChosen(Url::fileUrl("/tmp/elsewhere", true));
    EXPECT_FALSE(model.outputIsOwnPart());
    EXPECT_EQ(model.makePlan(), JoinPlan(complete.url("backup.tar.001"), Url::fileUrl("/tmp/elsewhere/backup.tar.002"),
                                         OutputConflictPolicy::ask));
}

// Member order matters: the view refers to the model and reports to the answers, so it is declared
// last, built last and destroyed first. The folder chooser answers with a cancel at once, so no
// dialog opens.
struct JoinFixture {
    JoinSheetModel model;
    testing::Answers<std::optional<JoinPlan>> answers;
    JoinSheetView view;

    explicit JoinFixture(const SetFolder &set, const std::string &chosen)
        : model(set.url(chosen), JoinOperation::scan(set.url(chosen))),
          view(model, answers.finish(), [](QWidget *, auto done) { done(std::nullopt); }) {
        testing::showActive(view);
    }
    QPushButton *join() { return testing::childWithText<QPushButton>(view, localized("split.join.action")); }
};

TEST(JoinSheetView, ListsThePartsAndMarksTheMissingOne) {
    const SetFolder set{"backup.tar.001", "backup.tar.003"};
    JoinFixture sheet(set, "backup.tar.001");
    auto *table = sheet.view.findChild<QTableWidget *>();
    ASSERT_NE(table, nullptr);
    // Two files on disk give three rows, as the gap at 002 gets a row of its own.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("backup.tar.002"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("\u2014"));
    EXPECT_NE(sheet.view.findChild<QLabel *>(QStringLiteral("missing")), nullptr);
    EXPECT_FALSE(sheet.join()->isEnabled());
    testing::expectRendered(sheet.view, QStringLiteral("join-sheet-missing"));
}

// Parts 002 to 9998 are missing, 9,997 in all, and neither the table nor the missing line may grow
// with that number.
TEST(JoinSheetView, AStrayPartFarBeyondTheOthersStillFitsASmallScreen) {
    const SetFolder set{"x.7z.001", "x.7z.9999"};
    // Hosted in a window as the program hosts it, on 1366 x 768 under a 32 px top panel.
    QDialog host;
    // The host is declared before the fixture, so it outlives the view, which as a member must not
    // be deleted by a parent widget.
    JoinFixture sheet(set, "x.7z.001");
    HostedContent::install(&sheet.view, &host);
    testing::showActive(host);
    // 768 less the 32 px panel leaves 736.
    sheet.view.setAvailableHeight(736);
    // Layout requests are posted events; they are delivered before and after the resize so that
    // the measured geometry is settled.
    QCoreApplication::sendPostedEvents();
    sheet.view.adjustSize();
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(sheet.view.height() + SheetWidget::windowFrameAllowance, 736);
    auto *missing = sheet.view.findChild<QLabel *>(QStringLiteral("missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_LT(missing->text().size(), 100) << missing->text().size();
    auto *cancel = testing::childWithText<QPushButton>(sheet.view, localized("common.cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    // A button cut off by the sheet's edge can still count as visible, so its rectangle is mapped
    // into the view and checked as well.
    EXPECT_TRUE(sheet.view.rect().contains(QRect(cancel->mapTo(&sheet.view, QPoint(0, 0)), cancel->size())));
    testing::expectRendered(sheet.view, QStringLiteral("join-sheet-stray-part"));
}

TEST(JoinSheetView, TheHeadingFollowsTheNameAndReturnJoins) {
    const SetFolder set{"backup.tar.001", "backup.tar.002"};
    JoinFixture sheet(set, "backup.tar.001");
    auto *name = sheet.view.findChild<QLineEdit *>();
    // Typed keys raise textEdited, which setText would not; selecting first makes the typing
    // replace the old name.
    name->selectAll();
    QTest::keyClicks(name, "a/b");
    EXPECT_FALSE(sheet.join()->isEnabled());
    EXPECT_TRUE(testing::childWithText<QLabel>(sheet.view, localized("compress.fileName.invalid"))->isVisible());
    name->selectAll();
    QTest::keyClicks(name, "whole.tar");
    EXPECT_NE(testing::childWithText<QLabel>(sheet.view, localized("split.join.title %@", {std::string("whole.tar")})),
              nullptr);
    testing::expectRendered(sheet.view, QStringLiteral("join-sheet"));
    QTest::keyClick(&sheet.view, Qt::Key_Return);
    EXPECT_EQ(sheet.answers.only(),
              JoinPlan(set.url("backup.tar.001"), set.url("whole.tar"), OutputConflictPolicy::ask));
}

// A lone file that belongs to no set still opens a sheet, with a notice in place of the table, and
// Escape answers with nothing.
TEST(JoinSheetView, WithoutASetOnlyCancelRemains) {
    const SetFolder set{"photo.jpg"};
    JoinFixture sheet(set, "photo.jpg");
    EXPECT_NE(sheet.view.findChild<QLabel *>(QStringLiteral("noSet")), nullptr);
    EXPECT_FALSE(sheet.join()->isEnabled());
    QTest::keyClick(&sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers.only(), std::nullopt);
}

} // namespace
} // namespace kestro
