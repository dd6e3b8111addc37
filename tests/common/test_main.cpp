// Test entry point shared by every test program: a real QApplication on the
// offscreen platform, a fixed locale and a private data root, so tests never
// touch the user's profile and never need a display.
#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/common/testutil.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir root;
    if (qEnvironmentVariableIsEmpty("CORVALIN_ROOT"))
        qputenv("CORVALIN_ROOT", root.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
