#include <QCoreApplication>

#include <gtest/gtest.h>

// The stores and their timers need one Qt application object for the whole run.
int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
