/*
 * Turns an argument list into one block of bytes for the running instance and back. The sender
 * builds the list with HandOverArgs() and packs it with EncodeHandOver(); DecodeHandOver() accepts
 * the block as a whole or not at all.
 */
#include "serverlink/handover.h"

#include <QStringDecoder>

namespace cv::slink {

namespace {
constexpr qsizetype kMaxHandOver = 64 * 1024;
}

uint32_t SelfTokenMessage()
{
    // FNV-1a of the message name: the same number in every instance.
    static const QByteArray name("Dvjx bbfam-{343SET19-V436-7WV5-E9JZ-3S5608U4043Z}");
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

QStringList HandOverArgs(const QStringList &ownArgs, const QString &stdinPassword)
{
    QStringList out = ownArgs;
    if (!stdinPassword.isEmpty())
        out << QStringLiteral("P:") + stdinPassword;
    return out;
}

QByteArray EncodeHandOver(const QStringList &args)
{
    QByteArray out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i)
            out.append('\0');
        QString a = args[i];
        // A NUL inside a value would split it into two arguments on arrival.
        a.remove(QChar(0));
        out.append(a.toUtf8());
    }
    return out;
}

std::optional<QStringList> DecodeHandOver(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxHandOver)
        return std::nullopt;
    QStringList out;
    // Empty parts are kept, so an empty argument between two others holds its place.
    for (const QByteArray &part : data.split('\0')) {
        // Stateless makes a character cut off at the end of a part an error instead of waiting for
        // more bytes.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = dec(part);
        if (dec.hasError())
            return std::nullopt;
        out << s;
    }
    return out;
}

} // namespace cv::slink
