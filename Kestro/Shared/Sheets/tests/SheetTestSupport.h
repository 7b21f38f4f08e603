#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Shared/Components/ElidingLabel.h"
#include "Shared/DesignSystem/Appearance.h"
#include "WindowRendering.h"

namespace kestro::testing {

// Shows a sheet as the active window, so that its keyboard shortcuts are live.
inline void showActive(QWidget &sheet) {
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
}

// Every answer a sheet gave, to check that it answered exactly once and with what.
template <typename Answer> struct Answers {
    std::vector<Answer> given;

    auto finish() {
        return [this](Answer answer) { given.push_back(std::move(answer)); };
    }
    // Fails the test (by an exception, which ends the test body) unless there was exactly one answer.
    const Answer &only() const {
        if (given.size() != 1U) {
            ADD_FAILURE() << "expected one answer, got " << given.size();
            throw std::runtime_error("not exactly one answer");
        }
        return given.front();
    }
};

template <typename Child = QAbstractButton> Child *childWithText(QWidget &root, const QString &text) {
    for (auto *child : root.findChildren<Child *>()) {
        if (child->text() == text) {
            return child;
        }
    }
    return nullptr;
}

// Return and Enter on each shown drop-down's open list pick the item under the cursor and close the list, and do
// nothing else: the sheet stays open and unanswered.
inline void expectListKeysOnlyPick(QWidget &sheet, const std::function<bool()> &answered) {
    bool anyList = false;
    for (auto *list : sheet.findChildren<QComboBox *>()) {
        if (!list->isVisible() || !list->isEnabled() || list->count() < 2) {
            continue;
        }
        anyList = true;
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(list->accessibleName().toStdString() + (key == Qt::Key_Return ? " Return" : " Enter"));
            const int before = list->currentIndex();
            list->setFocus();
            list->showPopup();
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000));
            QTest::keyClick(list->view(), before + 1 < list->count() ? Qt::Key_Down : Qt::Key_Up);
            QTest::keyClick(list->view(), key);
            EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 30000));
            EXPECT_NE(list->currentIndex(), before);
            EXPECT_FALSE(answered());
            EXPECT_TRUE(sheet.isVisible());
        }
    }
    EXPECT_TRUE(anyList);
}

// The chosen folder's label shows `path` shortened in the middle to the width the label really has, not to a width
// it had before it was laid out, and again after its width changes.
inline void expectChosenPathFitsItsLabel(QWidget &sheet, const QString &path) {
    auto *label = sheet.findChild<ElidingLabel *>(QStringLiteral("chosenPath"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fullText(), path);
    for (const int narrowing : {0, 60}) {
        if (narrowing > 0) {
            label->resize(label->width() - narrowing, label->height());
        }
        const int shown = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
        EXPECT_LE(shown, label->contentsRect().width());
        EXPECT_GE(shown, label->contentsRect().width() - 3 * label->fontMetrics().averageCharWidth());
    }
}

inline void expectRenderedOnce(QWidget &sheet, const QString &name);

// Grabs the sheet in the light and the dark palette into KESTRO_RENDER_DIR (when set) for a person to look at, and
// checks that each drew something.
inline void expectRendered(QWidget &sheet, const QString &name) {
    for (const auto &[mode, suffix] : {std::pair{AppearanceMode::light, "-light"}, {AppearanceMode::dark, "-dark"}}) {
        Appearance::shared().setMode(mode);
        QCoreApplication::sendPostedEvents();
        expectRenderedOnce(sheet, name + QLatin1String(suffix));
    }
    Appearance::shared().setMode(AppearanceMode::light);
    QCoreApplication::sendPostedEvents();
}

inline void expectRenderedOnce(QWidget &sheet, const QString &name) {
    sheet.adjustSize();
    const QImage image = sheet.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_FALSE(isFlat(image)) << "blank rendering of " << name.toStdString();
    keepRendering(image, name);
}

} // namespace kestro::testing
