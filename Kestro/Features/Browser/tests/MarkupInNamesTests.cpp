#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Features/Browser/BrowserPlaceholder.h"
#include "Features/Browser/EntryPropertiesView.h"
#include "Features/Browser/PreviewWindow.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

using testing::hostileFileName;
using testing::hostileName;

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
    const QString path = folder.filePath(hostileFileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, '\x01'));
    file.close();
    PreviewWindow preview;
    preview.showFile(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.shown() == PreviewWindow::Shown::other; }));
    testing::expectShownAsWritten(preview, hostileFileName);
    ASSERT_NE(preview.windowHandle(), nullptr);
    EXPECT_EQ(preview.windowHandle()->title(), hostileFileName) << "a [*] in a name is no modified mark";
}

} // namespace
} // namespace kestro
