/*
 * Checks that open forms change their texts when the language does, and get their first texts back
 * in English. makeMain() builds a form with a nested one and hands both to LocalizeForm(); a
 * language file in a temporary folder supplies the Dutch texts. The switch is made through the
 * menu, which passes it to the shared Localizer, and the widgets, the notifier and the menu's
 * check mark are then examined.
 */
#include "platform/localizer.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The caller owns the form returned; the widgets within it are its children and go with it.
QWidget *makeMain()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("fMain"));
    form->setWindowTitle(QStringLiteral("Corvalin"));
    auto *exit = new QPushButton(QStringLiteral("Exit"), form);
    exit->setObjectName(QStringLiteral("SbExit"));
    exit->setToolTip(QStringLiteral("Close the program"));
    auto *mode = new QComboBox(form);
    mode->setObjectName(QStringLiteral("cbMode"));
    mode->addItems({QStringLiteral("Serial"), QStringLiteral("Modem"), QStringLiteral("TCP/IP")});
    auto *child = new QWidget(form); // a form inside the main window, with its own section
    child->setObjectName(QStringLiteral("fTerminal"));
    auto *lb = new QLabel(QStringLiteral("Value"), child);
    lb->setObjectName(QStringLiteral("SbExit")); // same control name, other form
    // Each form is registered by itself, because its object name picks the section of the language
    // file. This keeps the two controls named SbExit apart.
    cv::LocalizeForm(child);
    cv::LocalizeForm(form);
    return form;
}

} // namespace

TEST(LocalizerUi, SwitchRetranslatesOpenFormsAndBack)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("nl.lng")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Language]\r\nLangID=19\r\nName=Nederlands\r\n"
            "[fMain]\r\nCaption=Hoofdvenster\r\nSbExit.Caption=&Stoppen\r\nSbExit.Hint=Programma sluiten\r\n"
            "cbMode.Items=Serieel|Modem\r\n[fTerminal]\r\nSbExit.Caption=Waarde\\|x\r\n");
    f.close();
    cv::Localizer &loc = cv::Localizer::instance();
    loc.setFolder(tmp.path());

    std::unique_ptr<QWidget> form(makeMain());
    auto *exit = form->findChild<QPushButton *>(QStringLiteral("SbExit"));
    auto *mode = form->findChild<QComboBox *>(QStringLiteral("cbMode"));
    // The widget type tells the two SbExit controls apart: the button belongs to fMain, the label
    // to fTerminal.
    auto *label = form->findChild<QLabel *>(QStringLiteral("SbExit"));
    int notified = 0;
    // The form is the context object, so the connection ends with it.
    QObject::connect(&cv::LocalizerNotifier::instance(), &cv::LocalizerNotifier::languageChanged, form.get(),
                     [&](int id) { notified = id; });

    QMenu menu;
    cv::FillLanguageMenu(&menu);
    // The folder holds one language file; the other entry is English, which needs none.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    menu.actions()[1]->trigger(); // Nederlands

    EXPECT_EQ(loc.currentLanguage(), cv::LangDutch);
    EXPECT_EQ(notified, cv::LangDutch);
    EXPECT_TRUE(menu.actions()[1]->isChecked());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Hoofdvenster"));
    EXPECT_EQ(exit->text(), QStringLiteral("&Stoppen"));
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Programma sluiten"));
    EXPECT_EQ(mode->itemText(0), QStringLiteral("Serieel"));
    EXPECT_EQ(mode->itemText(2), QStringLiteral("TCP/IP")); // fewer items given: the rest stay
    // The backslash stays: a caption is taken as it stands, while the bar separates entries in
    // Items.
    EXPECT_EQ(label->text(), QStringLiteral("Waarde\\|x"));

    // A form opened later gets the current language at once; a closed one is skipped.
    std::unique_ptr<QWidget> second(makeMain());
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Hoofdvenster"));
    second.reset();

    // No English file exists here, so the texts must come from what the forms held when they were
    // registered.
    ASSERT_TRUE(loc.setLanguage(cv::LangEnglish));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvalin"));
    EXPECT_EQ(exit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Close the program"));
    EXPECT_EQ(mode->itemText(0), QStringLiteral("Serial"));
    EXPECT_EQ(label->text(), QStringLiteral("Value"));
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    // The Localizer is shared by the whole process and must not keep pointing at a folder that is
    // about to be deleted.
    loc.setFolder({});
}
