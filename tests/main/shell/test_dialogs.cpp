// The small dialogs of the main window: the about boxes, the user name and
// ID-strings dialogs and the application languages dialog, driven through
// the main window's commands where it has them.
#include "fakes.h"
#include "modal.h"

#include "main/devicedesc/afd.h"
#include "main/settings/sidefiles.h"
#include "main/shell/aboutbox.h"
#include "main/shell/desktop.h"
#include "main/shell/adflang.h"
#include "main/shell/mainwindow.h"
#include "main/shell/programwindows.h"
#include "main/shell/userdialogs.h"
#include "platform/localizer.h"
#include "platform/msgservice.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"
#include "utils/shortstring.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the order here matters: log comes before the fakes
// that are built on it, msgs before the scope that points to it, and the window comes last so that
// it goes before the services it was given.
struct Dialogs : ::testing::Test {
    CallLog log;
    FakeEnv env;
    FakeSession session{log};
    FakeGraphs graphs{log};
    FakeSettings settings{log};
    FakeHooks hooks{log};
    TProgramWindows windows;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    std::unique_ptr<TfMain> w;

    // The services struct is a local of this method, but everything it points to is a member of
    // the fixture and so outlives the window.
    void SetUp() override
    {
        TMainServices s;
        s.Session = &session;
        s.Env = &env;
        s.Graphs = &graphs;
        s.Settings = &settings;
        s.Hooks = &hooks;
        s.Windows = &windows;
        w = std::make_unique<TfMain>(QStringList{}, s);
    }
    void TearDown() override
    {
        // State is reached through the window, so the flag has to be set before the reset destroys
        // it.
        w->State.NoDesktopSave = true;
        w.reset();
        // The department list is not a member of the fixture, so entries added by addAfd would
        // otherwise still be there in the next test. IdStringsListTheLoadedDepartmentsInOrder
        // begins by expecting an empty list.
        FreeAfdList();
    }
};

// Allocates a department and hands it to the list through AppendAfd. Nothing here deletes it;
// TearDown empties the list with FreeAfdList, so a test outside the Dialogs fixture would have to
// do that itself.
void addAfd(uint8_t nr, uint8_t sub, const char16_t *name)
{
    auto *a = new TAfd;
    a->DeptNr = nr;
    a->SubDeptNr = sub;
    a->FullName = WideToWSmall(QString::fromUtf16(name));
    AppendAfd(a);
}

} // namespace

// The first argument picks the word: 0 SERIAL, 1 MODEM, 2 LAN, 3 SERVER, and an unknown kind such
// as 7 falls back to SERIAL. The address is passed each time but is expected in the LAN text only.
TEST(AboutTexts, ConnectionTypeByKindAndFraming)
{
    const QString addr = QStringLiteral("10.0.0.5");
    EXPECT_EQ(ConnectionTypeText(2, cv::cv71, addr), QStringLiteral("LAN-7.1 (10.0.0.5)"));
    EXPECT_EQ(ConnectionTypeText(0, cv::cv70, addr), QStringLiteral("SERIAL-7.0"));
    EXPECT_EQ(ConnectionTypeText(1, cv::cv71, addr), QStringLiteral("MODEM-7.1"));
    EXPECT_EQ(ConnectionTypeText(3, cv::cv71, addr), QStringLiteral("SERVER-7.1"));
    EXPECT_EQ(ConnectionTypeText(7, cv::cv70, addr), QStringLiteral("SERIAL-7.0"));
}

TEST_F(Dialogs, AboutBoxShowsVersionsSessionValuesAndFooter)
{
    // Nothing learned yet: every value but the connection type is "-".
    w->State.Settings.Main.ComMode = 2;
    // The box handed out by windows is the same one the global AboutBox points to, and it is
    // reused below for a second show with other values.
    TAboutBox *box = windows.About(*w);
    ASSERT_EQ(box, AboutBox);
    // Set before the show, because the connection text is made from it: ComMode 2 gives "LAN",
    // cv71 gives "7.1", and the address follows in brackets.
    box->LinkInfo = [] { return TAboutLinkInfo{cv::cv71, QStringLiteral("10.0.0.5")}; };
    EXPECT_EQ(box->ProductName->text(), QStringLiteral("Corvalin 7.1.7"));
    EXPECT_EQ(box->Label1->text(), QStringLiteral("Build: 20180823.1"));
    EXPECT_TRUE(box->Copyright->text().endsWith(QStringLiteral("2004-2018")));
    // No "About100.bmp" in the system folder: an empty logo.
    EXPECT_TRUE(box->AboutLogo->pixmap().isNull());
    box->show();
    EXPECT_EQ(box->Verbinding->text(), QStringLiteral("LAN-7.1 (10.0.0.5)"));
    for (QLabel *l : {box->Versie, box->BufferID, box->DLLversie, box->Gebruiker})
        EXPECT_EQ(l->text(), QStringLiteral("-"));
    // ShowInfo unset: only the distributor line.
    EXPECT_TRUE(box->Copyright->isHidden());
    EXPECT_TRUE(box->MakerLogo->isHidden());
    EXPECT_TRUE(box->MakerContact->isHidden());
    EXPECT_EQ(box->MakerName->text(), QStringLiteral("For info: Contact your local distributor"));
    // Showing a widget that is already visible does nothing in Qt, so the box is hidden first; the
    // next show then picks up the changed state.
    box->hide();

    w->State.ShowInfo = true;
    w->State.About.Versie = QStringLiteral("DVX 4.2");
    w->State.About.BufferID = QStringLiteral("7");
    w->State.Settings.Main.ComMode = 0;
    // With ComMode 0 no address belongs in the text, so an empty one is enough here.
    box->LinkInfo = [] { return TAboutLinkInfo{cv::cv70, QString()}; };
    box->show();
    EXPECT_EQ(box->Verbinding->text(), QStringLiteral("SERIAL-7.0"));
    EXPECT_EQ(box->Versie->text(), QStringLiteral("DVX 4.2"));
    EXPECT_EQ(box->BufferID->text(), QStringLiteral("7"));
    EXPECT_FALSE(box->Copyright->isHidden());
    EXPECT_FALSE(box->MakerContact->isHidden());
    EXPECT_NE(box->MakerName->text(), QStringLiteral("For info: Contact your local distributor"));
    box->hide();

    // The menu command shows it modal; a double click on the empty logo
    // still opens the advanced box.
    QString factory, library;
    // Both handlers are set up before the call that opens their box, as a modal box keeps that
    // call from returning until it is answered. The labels are copied out while the advanced box
    // is open and checked once everything is closed.
    WhenModal<TAboutBox>([&](TAboutBox *b) {
        WhenModal<TfAdvAbout>([&](TfAdvAbout *adv) {
            factory = adv->LbFactory->text();
            library = adv->LbVersion->text();
            adv->OKBtn->click();
            // The outer box is closed from a zero timer, so its OK click waits for a later pass of
            // an event loop instead of running inside the handler of the inner box.
            QTimer::singleShot(0, b, [b] { b->OKButton->click(); });
        });
        b->AboutLogoDblClick();
    });
    // FactoryMode is a global, so it is switched on just for this command and off again directly
    // after it. While it is on, the advanced box must read "Show".
    FactoryMode = true;
    ASSERT_TRUE(w->action(QStringLiteral("About1"))->isEnabled());
    w->action(QStringLiteral("About1"))->trigger();
    FactoryMode = false;
    EXPECT_EQ(factory, QStringLiteral("Show"));
    EXPECT_FALSE(library.isEmpty());
    // Built after the flag is off again and never shown, so the "Hide" checked here is already in
    // place when the constructor returns.
    TfAdvAbout plain(QStringLiteral("x"));
    EXPECT_EQ(plain.LbFactory->text(), QStringLiteral("Hide"));
}

// Long values (a controller type with its implementation bits, a long
// profile name) are shown whole: the box grows beyond its designed size.
TEST_F(Dialogs, AboutBoxShowsLongValuesWhole)
{
    w->State.ShowInfo = true;
    w->State.About.Versie = QStringLiteral("GWZ-55 01.01 [0000000000000010]");
    w->State.About.Gebruiker = QStringLiteral("Heating-Installation-North-Building-B");
    TAboutBox *box = windows.About(*w);
    box->LinkInfo = [] { return TAboutLinkInfo{cv::cv71, QStringLiteral("192.168.100.200")}; };
    w->State.Settings.Main.ComMode = 2;
    box->show();
    // Comparing with an empty list, rather than asking for a count, makes a failure print the very
    // texts that were cut off.
    EXPECT_EQ(cvtest::TextsCutOff(box), QStringList());
    // The size has a lower bound only, since the width a text needs depends on the fonts of the
    // machine.
    EXPECT_GE(box->width(), 365);
    EXPECT_GE(box->height(), 373);
    // The picture is there to be looked at; no check rests on it, and a failed save does not fail
    // the test.
    box->grab().save(cvtest::binaryDir() + QStringLiteral("/aboutbox.png"));
    box->hide();
}

// Each state of the file gets a box of its own. The logo is checked without showing the box, so it
// is the constructor that has to load it.
TEST_F(Dialogs, AboutBoxLogoComesFromTheSystemFolder)
{
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(w->State.Folders.SystemFolder + QStringLiteral("About100.bmp"), "BMP"));
    TAboutBox box(w->State);
    EXPECT_FALSE(box.AboutLogo->pixmap().isNull());
    // A file that is no picture leaves the logo empty.
    QFile f(w->State.Folders.SystemFolder + QStringLiteral("About100.bmp"));
    // Truncating drops the whole bitmap, so the file holds just the 13 bytes written next. It must
    // be closed before the second box is made, or those bytes could still sit in the buffer.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a picture");
    f.close();
    TAboutBox broken(w->State);
    EXPECT_TRUE(broken.AboutLogo->pixmap().isNull());
    // AboutBoxShowsVersionsSessionValuesAndFooter counts on there being no such file in the system
    // folder.
    QFile::remove(f.fileName());
}

TEST_F(Dialogs, UserNameOkCancelAndEmpty)
{
    w->State.Settings.Main.UserName = QStringLiteral("Ann");
    // The name was put straight into State, without the dialog, so the caption has to be refreshed
    // by hand before it can be compared.
    w->UpdateCaption();
    ASSERT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7  -  Ann"));
    ASSERT_TRUE(w->action(QStringLiteral("Gebruikersnaam1"))->isEnabled());

    // Cancel keeps the name even when the edit was changed.
    QString shown;
    // A handler is set up anew before each of the three calls, because Gebruikersnaam1Click
    // returns only after the dialog has been answered.
    WhenModal<TfGebruiker>([&](TfGebruiker *d) {
        shown = d->EbNaam->text();
        d->EbNaam->setText(QStringLiteral("Bob"));
        d->CancelBtn->click();
    });
    w->Gebruikersnaam1Click();
    EXPECT_EQ(shown, QStringLiteral("Ann"));
    EXPECT_EQ(w->State.Settings.Main.UserName, QStringLiteral("Ann"));

    WhenModal<TfGebruiker>([&](TfGebruiker *d) {
        EXPECT_EQ(d->HelpContext, 440);
        d->EbNaam->setText(QStringLiteral("Bob Site 2"));
        d->OkBtn->click();
    });
    w->Gebruikersnaam1Click();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7  -  Bob Site 2"));

    // An empty name on OK: the caption loses the separator and the name.
    WhenModal<TfGebruiker>([&](TfGebruiker *d) {
        d->EbNaam->clear();
        d->OkBtn->click();
    });
    w->Gebruikersnaam1Click();
    EXPECT_TRUE(w->State.Settings.Main.UserName.isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7"));
    EXPECT_TRUE(log.calls.filter(QStringLiteral("Settings.Save")).isEmpty()); // nothing written now
}

TEST_F(Dialogs, IdStringsListTheLoadedDepartmentsInOrder)
{
    QStringList shown;
    // Opens the dialog through its command, copies the lines and closes it. The copy is cleared
    // first because the lambda runs twice and the second list must not be added to the first.
    auto grab = [&] {
        WhenModal<TIdStringBox>([&](TIdStringBox *d) {
            shown.clear();
            for (int i = 0; i < d->IdBox->count(); ++i)
                shown << d->IdBox->item(i)->text();
            d->Button1->click();
        });
        w->action(QStringLiteral("IdStrings"))->trigger();
    };
    ASSERT_TRUE(w->action(QStringLiteral("IdStrings"))->isEnabled());
    grab();
    EXPECT_TRUE(shown.isEmpty());
    // Both numbers are padded to two digits: department 1 with sub-department 0 becomes "01.00",
    // and 12 with 3 becomes "12.03".
    addAfd(1, 0, u"ABC");
    addAfd(12, 3, u"XY");
    grab();
    EXPECT_EQ(shown, QStringList({QStringLiteral("01.00 - ABC"), QStringLiteral("12.03 - XY")}));
}

// Index 0 is the empty entry and also the answer for a code that is not found. Codes must match in
// full and in letter case, so "gb", "G" and "GBR" all give 0. Indexes outside the table, here -1
// and 17, give an empty code instead of failing.
TEST(AdfLanguages, TableLookups)
{
    EXPECT_EQ(AdfLanguageIndex(QStringLiteral("GB")), 3);
    EXPECT_EQ(AdfLanguageIndex(QStringLiteral("US")), 16);
    for (const char *code : {"", "gb", "XX", "G", "GBR"})
        EXPECT_EQ(AdfLanguageIndex(QString::fromLatin1(code)), 0) << code;
    EXPECT_EQ(AdfLanguageCode(2), QStringLiteral("DU"));
    EXPECT_EQ(AdfLanguageName(2), QStringLiteral("German"));
    EXPECT_TRUE(AdfLanguageCode(0).isEmpty());
    EXPECT_TRUE(AdfLanguageCode(-1).isEmpty());
    EXPECT_TRUE(AdfLanguageCode(17).isEmpty());
}

TEST_F(Dialogs, LanguagesDialogStoresEveryChoiceAtOnce)
{
    // A reference to the array in State, not a copy: the dialog opened by the command below works
    // on the same three codes, so its changes can be read here afterwards.
    QString (&codes)[3] = w->State.Settings.Main.LanguageCode;
    codes[0] = QStringLiteral("GB");
    codes[1] = QStringLiteral("NL");
    codes[2] = QString();
    {
        TfAdfLang d(codes, w.get());
        d.show();
        EXPECT_EQ(d.cbLang0->currentText(), QStringLiteral("English"));
        EXPECT_EQ(d.cbLang1->currentText(), QStringLiteral("Dutch"));
        EXPECT_EQ(d.cbLang2->currentIndex(), 0);
        EXPECT_EQ(d.cbLang0->count(), AdfLanguageCount);
        EXPECT_TRUE(d.lbRestart->isHidden());
    }
    // Codes the table does not hold show the empty entry and stay until the
    // user picks one in that list.
    codes[0] = QStringLiteral("gb");
    codes[1] = QStringLiteral("XX");
    bool noteBefore = true, noteAfter = false;
    WhenModal<TfAdfLang>([&](TfAdfLang *d) {
        EXPECT_EQ(d->cbLang0->currentIndex(), 0);
        EXPECT_EQ(d->cbLang1->currentIndex(), 0);
        // The note is read while the dialog is open, since isVisible is false for any child of a
        // closed window.
        noteBefore = d->lbRestart->isVisible();
        // Setting the index from code does not send activated in Qt, which stands for a choice by
        // the user, so the signal is sent by hand after each change.
        d->cbLang2->setCurrentIndex(AdfLanguageIndex(QStringLiteral("FR")));
        Q_EMIT d->cbLang2->activated(d->cbLang2->currentIndex());
        d->cbLang0->setCurrentIndex(0);
        Q_EMIT d->cbLang0->activated(0);
        noteAfter = d->lbRestart->isVisible();
        // The dialog is just closed, with no OK: each choice has been stored by then.
        d->close();
    });
    ASSERT_TRUE(w->action(QStringLiteral("PreLangDepFiles"))->isEnabled());
    w->action(QStringLiteral("PreLangDepFiles"))->trigger();
    EXPECT_FALSE(noteBefore);
    EXPECT_TRUE(noteAfter);
    // Picking the empty entry replaced "gb" with an empty code. The second list showed the same
    // empty entry but was never activated, so "XX" is still there.
    EXPECT_TRUE(codes[0].isEmpty());
    EXPECT_EQ(codes[1], QStringLiteral("XX"));
    EXPECT_EQ(codes[2], QStringLiteral("FR"));
}

TEST_F(Dialogs, LanguageSwitchTranslatesTheDialogsAndKeepsTheVersionTexts)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("nl.lng")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Language]\r\nLangID=19\r\nName=Nederlands\r\n"
            "[AboutBox]\r\nCaption=Over Corvalin\r\nProductName.Caption=Corvalin NL \r\nLabel1.Caption=Versie: \r\n"
            "[fAdfLang]\r\nCaption=Talen\r\nlbLang0.Caption=Voorkeurstaal:\r\n"
            "[fGebruiker]\r\nCaption=Gebruikersnaam\r\n");
    // Closing writes out the buffered text, which has to be on disk before setLanguage reads the
    // file.
    f.close();
    cv::Localizer &loc = cv::Localizer::instance();
    loc.setFolder(tmp.path());
    TAboutBox *box = windows.About(*w);

    // The box was made before the switch, so it must be translated in place, whereas the two
    // dialogs below are built with Dutch already on. The file holds only the words: "Corvalin NL "
    // must come out as "Corvalin NL 7.1.7", with the version put back behind it.
    ASSERT_TRUE(loc.setLanguage(cv::LangDutch));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Over Corvalin"));
    EXPECT_EQ(box->ProductName->text(), QStringLiteral("Corvalin NL 7.1.7"));
    EXPECT_EQ(box->Label1->text(), QStringLiteral("Versie: 20180823.1"));
    EXPECT_TRUE(box->Copyright->text().endsWith(QStringLiteral("2004-2018")));
    TfAdfLang lang(w->State.Settings.Main.LanguageCode);
    EXPECT_EQ(lang.windowTitle(), QStringLiteral("Talen"));
    EXPECT_EQ(lang.lbLang0->text(), QStringLiteral("Voorkeurstaal:"));
    TfGebruiker user;
    EXPECT_EQ(user.windowTitle(), QStringLiteral("Gebruikersnaam"));

    // The folder holds no English file, yet the original texts must return, also in the dialog
    // that was built in Dutch.
    ASSERT_TRUE(loc.setLanguage(cv::LangEnglish));
    EXPECT_EQ(box->ProductName->text(), QStringLiteral("Corvalin 7.1.7"));
    EXPECT_EQ(lang.lbLang0->text(), QStringLiteral("Preferred language:"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Corvalin 7.1.7"));
    // The localizer is one instance for the whole process and the temporary folder goes away with
    // this test, so later tests must not be left pointing at it.
    loc.setFolder({});
}

TEST(DesktopNames, UntitledPagesComeBackAsNewPagesOfThisRun)
{
    // The number in the old name is ignored and count supplies the new one: "Untitled3.upf"
    // becomes number 1 and "Untitled1.upf" number 2. Names that are kept do not use up a number,
    // so count ends at 2 after four calls.
    int count = 0;
    bool isNew = false;
    EXPECT_EQ(RestoredPageName(QStringLiteral("Untitled3.upf"), count, isNew), QStringLiteral("Untitled1.upf"));
    EXPECT_TRUE(isNew);
    EXPECT_EQ(RestoredPageName(QStringLiteral("Untitled1.upf"), count, isNew), QStringLiteral("Untitled2.upf"));
    EXPECT_EQ(RestoredPageName(QStringLiteral("/home/u/UserPage/Boiler.upf"), count, isNew),
              QStringLiteral("/home/u/UserPage/Boiler.upf"));
    EXPECT_FALSE(isNew);
    // The comparison keeps the letter case.
    EXPECT_EQ(RestoredPageName(QStringLiteral("untitled9.upf"), count, isNew), QStringLiteral("untitled9.upf"));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(count, 2);
}

TEST_F(Dialogs, DesktopFileThatCannotBeWrittenOrReadIsReported)
{
    // A folder stands where "Desktop.set" belongs.
    const QString path = DesktopFileName(w->State.Folders.UserFolder);
    ASSERT_TRUE(QDir().mkpath(path));
    w->show();
    // Not deleted here: addSubWindow wraps the widget in a subwindow that takes it over, and
    // WA_DeleteOnClose frees both on closing.
    auto *child = new QWidget;
    QMdiSubWindow *sub = w->MdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    // The program's own hooks instead of the fixture's FakeHooks, so that the desktop file is
    // really opened and the failure is a real one.
    TProgramHooks desktop;
    desktop.SaveDesktopWindows(false);
    // The windows are closed all the same.
    EXPECT_TRUE(w->MdiArea->subWindowList().isEmpty());
    // An assertion rather than an expectation, because the next lines index into the list.
    ASSERT_EQ(msgs.shown().size(), 1);
    // The box names the file that could not be written.
    EXPECT_TRUE(msgs.shown()[0].text.startsWith(QStringLiteral("Error in Desktop-File.\nThe file \"") + path + u'"'))
        << msgs.shown()[0].text.toStdString();
    EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error"));

    desktop.RestoreDesktop();
    ASSERT_EQ(msgs.shown().size(), 2);
    EXPECT_EQ(msgs.shown()[1].text, QStringLiteral("Error in Desktop-File."));
    EXPECT_TRUE(w->MdiArea->subWindowList().isEmpty());
    // Left in place, the folder would also block the desktop file of any later test that uses the
    // same user folder.
    QDir(path).removeRecursively();
}
