#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

// Stores, timers and widgets need one Qt application object for the whole run. Tests draw offscreen unless told
// otherwise, also when CTest only lists them.
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
