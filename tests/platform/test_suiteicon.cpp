// The suite's own icons: every program's is its own picture, and every
// window of a program takes the program's icon.
#include "platform/ui/suiteicon.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <gtest/gtest.h>

TEST(SuiteIcon, EachProgramHasItsOwnIconAndEveryWindowShowsIt)
{
    const cv::SuiteProgram programs[] = {cv::SuiteProgram::Corvalin, cv::SuiteProgram::Graph,
                                         cv::SuiteProgram::Config, cv::SuiteProgram::ServerLink,
                                         cv::SuiteProgram::Start};
    QList<QImage> seen;
    for (cv::SuiteProgram p : programs) {
        const QIcon icon = cv::ProgramIcon(p);
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 32, 48, 256})
            EXPECT_EQ(icon.pixmap(size, size).size(), QSize(size, size));
        const QImage img = icon.pixmap(64, 64).toImage();
        // Transparent corners, an opaque tile.
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        // Column 32 is the middle of the 64-pixel picture and row 8 lies a little below its top
        // edge.
        EXPECT_EQ(qAlpha(img.pixel(32, 8)), 255);
        // Comparing with all earlier pictures covers each of the ten pairs among the five
        // programs.
        for (const QImage &other : seen)
            EXPECT_NE(img, other);
        seen << img;
    }
    EXPECT_EQ(cv::SuiteLogo(100).size(), QSize(100, 100));
    EXPECT_EQ(cv::SuiteLogo(64).toImage(), cv::ProgramIcon(cv::SuiteProgram::Corvalin).pixmap(64, 64).toImage());

    cv::SetProgramIcon(cv::SuiteProgram::Graph);
    // The dialog sets no icon of its own, so windowIcon() falls back to the application's, which
    // SetProgramIcon() has to have set.
    QDialog window;
    EXPECT_EQ(window.windowIcon().pixmap(32, 32).toImage(),
              cv::ProgramIcon(cv::SuiteProgram::Graph).pixmap(32, 32).toImage());
    // The application icon outlives this test, so it is cleared for the tests that follow.
    QApplication::setWindowIcon(QIcon());
}
