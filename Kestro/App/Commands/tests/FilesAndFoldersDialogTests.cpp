/*
 * Checks the dialog that picks files and folders together against a real scratch folder holding
 * one folder and one file. One test selects everything, accepts, and compares the URLs the dialog
 * emits with the two paths; the other draws the dialog once per appearance. Both find the inner
 * list by its object name and wait until its model has two rows before going on.
 */
#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <set>

#include <gtest/gtest.h>

#include "App/Commands/FilesAndFoldersDialog.h"
#include "KestroTesting/ScratchFolder.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

// Selecting a folder and a file and pressing the accept button chooses both.
TEST(FilesAndFoldersDialog, ChoosesAFolderAndAFileTogether) {
    testing::ScratchFolder scratch;
    scratch.write("folder/inside.txt", "x");
    scratch.write("loose.txt", "y");
    FilesAndFoldersDialog dialog;
    dialog.setDirectory(QString::fromStdString(scratch.path().string()));
    dialog.open();
    auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // The file system model fills in while events are processed, so selecting before both rows are
    // there would leave an item out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 60000));
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    view->selectAll();
    // A spy records only what is emitted after it is connected, so it has to exist before
    // accept().
    QSignalSpy chosen(&dialog, &FilesAndFoldersDialog::itemsChosen);

    dialog.accept();

    ASSERT_EQ(chosen.count(), 1);
    std::set<std::string> paths;
    // The first at(0) is the emission, the second its first argument. The set makes the order of
    // the selection irrelevant.
    for (const auto &url : chosen.at(0).at(0).value<QList<QUrl>>()) {
        paths.insert(url.toLocalFile().toStdString());
    }
    EXPECT_EQ(paths, (std::set<std::string>{(scratch / "folder").string(), (scratch / "loose.txt").string()}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(FilesAndFoldersDialog, RendersInLightAndDark) {
    testing::ScratchFolder scratch;
    scratch.write("Photos/one.jpg", "x");
    scratch.write("notes.txt", "y");
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        // Declared before the dialog and so destroyed after it: the mode holds for the dialog's
        // whole life.
        testing::AppearanceScope appearance(mode);
        FilesAndFoldersDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Choose Files and Folders for the New Archive"));
        dialog.setDirectory(QString::fromStdString(scratch.path().string()));
        dialog.resize(720, 460);
        dialog.show();
        auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }, 60000));
        const auto image = dialog.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, mode == AppearanceMode::light ? QStringLiteral("new-archive-chooser-light")
                                                                    : QStringLiteral("new-archive-chooser-dark"));
    }
}

} // namespace
} // namespace kestro
