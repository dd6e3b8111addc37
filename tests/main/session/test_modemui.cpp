// The modem behind the communication settings' modem page: stored
// configuration applied once, the choose and configure steps, the settings
// that reach "Modem.set", and the dialogs' checks.
#include "main/session/ui/modemui.h"

#include "main/session/ui/portset.h"
#include "main/session/ui/setupform.h"
#include "main/settings/settings.h"
#include "platform/msgservice.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>

using namespace cv;

TEST(ModemPage, StoredConfigurationChooseAndConfigure)
{
    ManualTimerFactory time;
    ScopedTime scoped(&time);
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard(&msgs);
    QTemporaryFile device;
    ASSERT_TRUE(device.open());

    TMainWindowState main;
    TfSetup setup(main);
    SetupSession &s = setup.Session();
    TfPortSet page(s);
    TModemSession modem(setup, page);
    modem.Modem().SetDeviceLister([&] { return QStringList{device.fileName()}; });
    EXPECT_EQ(page.Telephony(), &modem.Telephony());
    EXPECT_TRUE(modem.DevicePresent());

    // Stored settings: redials and the configuration block; a block in
    // another form is not applied and changes nothing.
    TSetupSettings in;
    in.MaxAttempts = 3;
    in.RetryWait = 20;
    TModemSettings stored;
    stored.Baud = 9600;
    stored.InitCommand = QStringLiteral("AT&F");
    in.ModemConfig = EncodeModemSettings(stored);
    modem.LoadSettings(in);
    s.Settings().Setup.ModemDevice = device.fileName();
    s.Settings().Setup.HasModemConfig = true;
    page.ApplyModemDevice();
    EXPECT_TRUE(s.ModemRun.ModemSelected);
    EXPECT_TRUE(s.ModemRun.ModemConfigured);
    EXPECT_EQ(modem.Modem().SelectedDevice(), device.fileName());
    EXPECT_EQ(modem.Modem().Settings, stored);
    EXPECT_EQ(modem.Telephony().MaxAttempts(), 3);

    TSetupSettings foreign;
    foreign.ModemConfig.DataSize = 1024;
    foreign.ModemConfig.Data.fill(7);
    modem.LoadSettings(foreign);
    EXPECT_FALSE(modem.Telephony().ApplyStoredConfig());
    EXPECT_EQ(modem.Modem().Settings, stored);

    // Choose: a device that does not exist is refused with a message.
    modem.Telephony().Choose = [](const QStringList &, QString &d) {
        d = QStringLiteral("/nonexistent/modem");
        return true;
    };
    EXPECT_FALSE(modem.Telephony().ChooseDialog());
    EXPECT_EQ(msgs.shown().size(), 1);
    modem.Telephony().Choose = [&](const QStringList &devices, QString &d) {
        d = devices.value(0);
        return true;
    };
    EXPECT_TRUE(modem.Telephony().ChooseDialog());

    // Configure, then the values reach the settings.
    modem.Telephony().Configure = [](TModemSettings &set) {
        set.Baud = 115200;
        set.ToneDial = false;
        return true;
    };
    modem.Telephony().ConfigureDialog();
    modem.Telephony().ReadCurrentConfig();
    TSetupSettings out;
    modem.StoreSettings(out);
    TModemSettings back;
    ASSERT_TRUE(DecodeModemSettings(out.ModemConfig, back));
    EXPECT_EQ(back.Baud, 115200);
    EXPECT_FALSE(back.ToneDial);
    EXPECT_EQ(back.InitCommand, QStringLiteral("AT&F"));
}

TEST(ModemPage, ConfigureDialogRefusesAnInitCommandThatIsNoCommandLine)
{
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard(&msgs);
    TModemConfigDialog d(TModemSettings{});
    TModemSettings s;
    d.EdInit->setText(QStringLiteral("ATZ;ATH"));
    EXPECT_TRUE(d.Settings(s)); // one line of printable characters is one command line
    d.EdInit->setText(QStringLiteral("Z"));
    EXPECT_FALSE(d.Settings(s));
    d.accept();
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(msgs.shown().size(), 1);
    d.EdInit->setText(QStringLiteral("AT&F"));
    d.CbSpeed->setCurrentText(QStringLiteral("19200"));
    ASSERT_TRUE(d.Settings(s));
    EXPECT_EQ(s.Baud, 19200);
    EXPECT_EQ(s.InitCommand, QStringLiteral("AT&F"));
}
