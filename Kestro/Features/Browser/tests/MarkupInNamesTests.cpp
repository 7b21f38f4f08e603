/*
 * Feeds names that could be read as markup to the browser's widgets and compares what they show
 * with the name as written. The first tests fill one widget each; the last opens a whole archive
 * window over a faked listing, enters a folder and reads its crumb, cell and tool tip. Labels,
 * buttons and window titles each give different characters a meaning, so the checks differ by
 * place.
 */
#include <QFile>
#include <QIcon>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/BreadcrumbBar.h"
#include "Features/Browser/BrowserPlaceholder.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Browser/QuickLookController.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using testing::hostileFileName;
using testing::hostileName;

// The node is built without an archive entry, so the view has only the name and path to work from.
TEST(MarkupInNames, EntryPropertiesShowTheNameAsWritten) {
    // A node's name is the last component of its path, so it holds no slash.
    EntryPropertiesView view(testing::nodeNamed(hostileFileName.toStdString()));
    testing::expectShownAsWritten(view, hostileFileName);
}

TEST(MarkupInNames, BrowserPlaceholderShowsTitleAndDescriptionAsWritten) {
    BrowserPlaceholder placeholder;
    placeholder.show(QIcon(), hostileName, hostileName);
    testing::expectShownAsWritten(placeholder, hostileName);
}

TEST(MarkupInNames, PreviewOfAnotherTypeShowsTheFileNameAsWritten) {
    QTemporaryDir folder;
    // The name has to exist on disk here, so it is the variant that is valid as a file name.
    const QString path = folder.filePath(hostileFileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sixty-four control bytes are no picture or PDF, which leads the preview to its page for
    // other types.
    file.write(QByteArray(64, '\x01'));
    file.close();
    PreviewWindow preview;
    preview.showFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.shown() == PreviewWindow::Shown::other; }, 60000));
    testing::expectShownAsWritten(preview, hostileFileName);
    // A widget has no window handle until its native window is created, so this is checked before
    // the title is read.
    ASSERT_NE(preview.windowHandle(), nullptr);
    // Qt resolves the [*] placeholder on the way from the widget's title to the window's, so the
    // window's title is the one to compare.
    EXPECT_EQ(preview.windowHandle()->title(), hostileFileName) << "a [*] in a name is no modified mark";
}

// The archive window: an entry's name in its cell, its path in the cell's tool tip (Qt reads tool tips as markup,
// and would load an image that one names), and a folder's name on its crumb (a button, which reads "&" as a
// mnemonic).
TEST(MarkupInNames, ArchiveWindowShowsEntryNamesAsWritten) {
    const std::string folder = testing::ampersandFileName.toStdString();
    const std::string path = folder + "/" + hostileFileName.toStdString();
    testing::FakeListingFlow lister;
    lister.answer(testing::listingOfSamples({{.path = folder, .isDirectory = true}, {.path = path, .size = 5}}));
    ArchiveBrowserModel model(Url::fileUrl("/data/a.zip"), testing::jobsListingWith(lister.flow()));
    QuickLookController quickLook(model);
    QTemporaryDir settingsFolder;
    QSettings settings(settingsFolder.filePath("kestro.conf"), QSettings::IniFormat);
    ArchiveBrowserView view(model, quickLook, {}, settings);
    view.resize(820, 460);
    view.show();
    // The test never calls load() itself: the listing runs once the view is there, and the rows
    // arrive later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.visibleNodes().empty(); }, 30000));
    // The folder is the only row at the top level, as the other sample lies inside it.
    model.enter(*model.visibleNodes().front());
    // Two crumbs are the archive and the entered folder, so the last one carries the name under
    // test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.breadcrumb()->items().size() == 2; }, 30000));

    EXPECT_EQ(testing::shownOnButton(view.breadcrumb()->items().back()->text()), testing::ampersandFileName);
    const QModelIndex cell = view.table()->model()->index(0, 0);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), hostileFileName);
    // The cell shows the name alone, while the tool tip must give the whole path, folder included.
    EXPECT_EQ(testing::visibleText(cell.data(Qt::ToolTipRole).toString()), QString::fromStdString(path));
    testing::keepRendering(view.grab().toImage(), "markup-archive-window");
}

} // namespace
} // namespace kestro
