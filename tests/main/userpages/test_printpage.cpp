// The editor window offscreen: save, load into a second window, the
// "already opened" guard, the export command and the load messages.
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"

#include <QDir>
#include <QLineEdit>
#include <QTextEdit>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PrintPageForm, SaveLoadExportAndGuards)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("UserPage"));
    TfPrintPage::SetUserFolder(root);
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService guard(&msgs);

    auto *a = new TfPrintPage;
    a->PageFile = QStringLiteral("Untitled2.upf");
    a->EbKopRegel->setText(QStringLiteral("Boiler"));
    a->Page.ensureStatus(1, 1)->Kind = ckText;
    a->Page.setText(1, 1, QStringLiteral("7.5"));
    a->Page.ensureStatus(2, 1)->Kind = ckText;
    a->Page.setText(2, 1, QStringLiteral("2"));
    a->Page.ensureStatus(3, 1);
    a->Page.status(3, 1)->Kind = ckWaiting;
    a->Page.status(3, 1)->Source = csFormula;
    TFormulaRec f;
    f.Operator = '*';
    f.Count = 2;
    f.Refs[0] = {1, 1};
    f.Refs[1] = {2, 1};
    a->Page.status(3, 1)->Formula = f;
    a->Timer1Timer();
    EXPECT_EQ(a->Page.status(3, 1)->Kind, ckFormula);
    EXPECT_TRUE(a->Modified);
    // Notes of the untitled page move to the page's own name.
    QFile(root + QStringLiteral("Memo/Default2.upf")).remove();
    a->Memo->setPlainText(QStringLiteral("note"));
    EXPECT_TRUE(a->NotesChanged);

    const QString file = root + QStringLiteral("UserPage/Oven.upf");
    a->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    ASSERT_TRUE(a->SavePage(false));
    EXPECT_FALSE(a->Modified);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("UserPage: ../Oven.upf"));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("Memo/Oven.rtf")));

    auto *b = new TfPrintPage;
    b->PageFile = file;
    ASSERT_TRUE(b->LoadPage(false, false, false));
    EXPECT_EQ(b->EbKopRegel->text(), QStringLiteral("Boiler"));
    EXPECT_EQ(b->Page.text(1, 1), QStringLiteral("7.5"));
    EXPECT_EQ(ValueTextNumber(b->Page.text(3, 1), u'.'), QStringLiteral("15"));
    EXPECT_FALSE(b->Modified);

    // Save As onto the other window's file is refused, nothing changes.
    b->PageFile = root + QStringLiteral("UserPage/Other.upf");
    b->AskFileName = [&](const QString &, const QString &, const QString &) { return file; };
    msgs.clear();
    EXPECT_FALSE(b->SavePage(true));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("UserPage-File already opened"));
    EXPECT_EQ(b->PageFile, root + QStringLiteral("UserPage/Other.upf"));

    // The user's export without a workbook names the file it wrote.
    msgs.clear();
    ASSERT_TRUE(a->acDataExportExecute(true));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Data Export File saved!\n\n") + root + QStringLiteral("UserPage/Oven.csv"));

    // A stray byte is reported once; a missing file leaves the page as it was.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::Append));
    raw.write("\x09\x09\x09", 3);
    raw.close();
    msgs.clear();
    b->PageFile = file;
    EXPECT_TRUE(b->LoadPage(false, false, false));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Corrupt Information in UserPage-File"));
    msgs.clear();
    b->PageFile = root + QStringLiteral("UserPage/none.upf");
    EXPECT_FALSE(b->LoadPage(false, false, false));
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("No UserPage-File found."));
    EXPECT_EQ(b->EbKopRegel->text(), QStringLiteral("Boiler"));
    delete a;
    delete b;
}
