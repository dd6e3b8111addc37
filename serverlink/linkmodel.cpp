/*
 * Holds the login values and decides which fields the user may edit. init() fills them at the
 * start and collects a message for unusable values; applyHandOver() later replaces them from a
 * second start; loginData() gives the relay login a copy. A value that was supplied locks its
 * field, except in debug mode.
 */
#include "serverlink/linkmodel.h"

#include "serverlink/deviceid.h"

#include <limits>

namespace cv::slink {

HoldTime ParseHoldTime(const ParamList &params)
{
    HoldTime h;
    if (!params.ParamPresent(u"T:"))
        return h;
    bool ok = false;
    // The whole text must be a number: "5" is taken, "5.5" or an empty value is not.
    const qlonglong secs = params.ParamValue(u"T:").toLongLong(&ok, 10);
    // Milliseconds are kept in 32 bits; a negative or larger value would make
    // the hold endless.
    if (!ok || secs < 0 || secs > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max() / 1000)) {
        h.valid = false;
        return h;
    }
    // The largest value let through is 4294967 seconds, or 4294967000 ms, which still fits in 32
    // bits.
    h.ms = static_cast<uint32_t>(secs * 1000);
    return h;
}

void LinkModel::setId(const QString &text, bool given)
{
    DeviceId id{};
    // All zero when it fails; the edits then stay open, since the user is
    // asked to type the ID there.
    const bool valid = ParseDeviceIdText(text, id);
    // The edits are rebuilt from the bytes, so they hold two upper-case digits each however the ID
    // was written.
    idEdits = DeviceIdEditTexts(id);
    idEnabled = !given || !valid || debug;
}

void LinkModel::init(const ParamList &params, const QString &stdinPassword, bool dbg)
{
    // Set before setId() and the enabled flags below, which read it.
    debug = dbg;
    startMessages.clear();
    const QString idArg = params.ParamValue(u"ID:");
    setId(idArg, params.ParamPresent(u"ID:") && !idArg.isEmpty());
    // setId() does not say whether the ID was valid, so it is parsed once more just for the
    // message.
    DeviceId probe{};
    if (!idArg.isEmpty() && !ParseDeviceIdText(idArg, probe))
        startMessages << QStringLiteral("The device ID \"%1\" is not valid.\rEnter the six bytes of the ID under 'Device Settings'.")
                             .arg(idArg);
    user = params.ParamValue(u"U:");
    userEnabled = user.isEmpty() || debug;
    // A "P:" that is present wins even when it is empty.
    password = params.ParamPresent(u"P:") ? params.ParamValue(u"P:") : stdinPassword;
    passwordEnabled = password.isEmpty() || debug;
    closeAfterBye = params.ParamIsExact(u"-C");
    const HoldTime h = ParseHoldTime(params);
    holdTimeMs = h.ms;
    if (!h.valid)
        startMessages << QStringLiteral("The hold time \"%1\" is not a whole number of seconds (0 or more).\r5 seconds are used.")
                             .arg(params.ParamValue(u"T:"));
}

bool LinkModel::applyHandOver(const ParamList &params)
{
    const QString id = params.ParamValue(u"ID:");
    const QString u = params.ParamValue(u"U:");
    const QString p = params.ParamValue(u"P:");
    const bool c = params.ParamIsExact(u"-C");
    // The ID is compared as text in its dotted upper-case form, so the same ID in another spelling
    // counts as a change.
    if (deviceIdText() == id && user == u && password == p && closeAfterBye == c)
        return false;
    setId(id, !id.isEmpty());
    user = u;
    userEnabled = u.isEmpty() || debug;
    password = p;
    passwordEnabled = p.isEmpty() || debug;
    closeAfterBye = c;
    return true;
}

LoginData LinkModel::loginData() const
{
    LoginData d;
    // An edit that is not valid gives a zero byte here, while idText carries the edits as they
    // stand.
    ReadDeviceId(idEdits, d.id);
    d.idText = deviceIdText();
    d.user = user;
    d.password = password;
    return d;
}

} // namespace cv::slink
