// Relay frames byte for byte, the streaming relay parser, CV_PORT_X bodies and
// the cutting of the link's byte stream into frames.
#include "serverlink/localframe.h"
#include "serverlink/relayprotocol.h"

#include "tests/serverlink/printers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cv::slink;

namespace {

// Cuts the send buffer to the n bytes a builder reports. The buffer comes by reference, so the
// builder call in the first argument has filled it before the copy is made.
std::vector<uint8_t> built(size_t n, const SendBuffer &buf) { return {buf.begin(), buf.begin() + static_cast<long>(n)}; }

// Puts decoded values in the form they have on the link: 0x80 is added and the carry dropped, so 9
// becomes 0x89 and 198 (0xC6) becomes 0x46.
QByteArray coded(std::initializer_list<int> decoded)
{
    QByteArray b;
    for (int v : decoded)
        b.append(static_cast<char>((v + 0x80) & 0xFF));
    return b;
}

struct Got {
    uint8_t code;
    QByteArray body;
};

// The parser is taken by reference and keeps a half-received frame from one call to the next.
// Bodies are copied because the callback only gets a view.
std::vector<Got> parseAll(SrvFrameParser &p, const QByteArray &block)
{
    std::vector<Got> out;
    p.parse(block, [&](uint8_t code, QByteArrayView body) { out.push_back({code, body.toByteArray()}); });
    return out;
}

} // namespace

TEST(RelayCodec, GoldenFrames)
{
    SendBuffer buf{};
    EXPECT_EQ(built(BuildHello(buf), buf), (std::vector<uint8_t>{0xD0}));
    EXPECT_EQ(built(BuildDisconnect(buf), buf), (std::vector<uint8_t>{0xD3}));
    // Code 144 (0x90) wraps round to 0x10. The length bytes decode to 0 and 8: six id bytes and
    // the closing 0 and 1.
    EXPECT_EQ(built(BuildHelloNew(buf, {1, 2, 3, 0x0A, 0x0B, 0x0C}), buf),
              (std::vector<uint8_t>{0x10, 0x80, 0x88, 0x81, 0x82, 0x83, 0x8A, 0x8B, 0x8C, 0x80, 0x81}));
    // code 17, length 12, id, "ab", 0, "xyz"
    EXPECT_EQ(built(BuildConnect(buf, {1, 2, 3, 4, 5, 6}, QStringLiteral("ab"), QStringLiteral("xyz")), buf),
              (std::vector<uint8_t>{0x91, 0x80, 0x8C, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xE1, 0xE2, 0x80, 0xF8, 0xF9, 0xFA}));
    // The cv71 "TR" request wrapped whole, control bytes included.
    const uint8_t tr[] = {0x1B, 0x02, 0x54, 0x52, 0xD6, 0xAC, 0x1B, 0x03};
    EXPECT_EQ(built(BuildRequest(buf, tr, sizeof tr), buf),
              (std::vector<uint8_t>{0x92, 0x80, 0x88, 0x9B, 0x82, 0xD4, 0xD2, 0x56, 0x2C, 0x9B, 0x83}));
    // Windows-1252 bytes for the login texts; 0x80 travels as 0x00.
    EXPECT_EQ(built(BuildConnect(buf, {}, QStringLiteral("\u00E9"), QStringLiteral("\u20AC")), buf),
              (std::vector<uint8_t>{0x91, 0x80, 0x89, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x69, 0x80, 0x00}));
}

TEST(RelayCodec, LoginThatDoesNotFitIsRefused)
{
    SendBuffer buf{};
    const QString user(4000, QLatin1Char('u'));
    // The 7 bytes beside the two texts are the six id bytes and the zero between user and
    // password, so this login fills the body to the last byte.
    EXPECT_TRUE(ConnectFits(user, QString(kMaxBody - 7 - 4000, QLatin1Char('p'))));
    // A full body fills the send buffer exactly: one code byte, two length bytes and kMaxBody
    // bytes.
    EXPECT_EQ(BuildConnect(buf, {}, user, QString(kMaxBody - 7 - 4000, QLatin1Char('p'))), kSendBufferSize);
    EXPECT_FALSE(ConnectFits(user, QString(kMaxBody - 7 - 4000 + 1, QLatin1Char('p'))));
    // 4000 + 200 + 7 bytes are more than a body holds. The builder then returns 0 rather than a
    // login cut short.
    EXPECT_EQ(BuildConnect(buf, {}, user, QString(200, QLatin1Char('p'))), 0u);
    std::vector<uint8_t> big(kMaxBody + 1, 0x41);
    EXPECT_EQ(BuildRequest(buf, big.data(), big.size()), 0u);
    EXPECT_EQ(BuildRequest(buf, big.data(), kMaxBody), kSendBufferSize);
}

TEST(RelayCodec, CommandTextsAndParity)
{
    EXPECT_EQ(SrvCommandText(198), QStringLiteral("C6:CV_CONNECTED"));
    EXPECT_EQ(SrvCommandText(31), QStringLiteral("1F:??"));
    EXPECT_EQ(SrvCommandText(231), QStringLiteral("E7:CV_REQ_TIMEOUT"));
    EXPECT_EQ(SrvCommandText(5), QStringLiteral("05:??"));
    EXPECT_EQ(SrvCommandText(0), QStringLiteral("00:CV_PORT_X"));
    // Bit 0x40 tells the two kinds of command apart: with it the code is a whole frame (80 is
    // 0x50), without it two length bytes and a body follow (9 is 0x09).
    const int single[] = {80, 83, 99, 101, 198, 202, 225, 226, 228, 231, 232, 235};
    const int length[] = {0, 9, 17, 18, 144};
    for (int c : single) {
        EXPECT_TRUE(IsCommandByte(static_cast<uint8_t>(c))) << c;
        EXPECT_TRUE(c & 0x40) << c;
    }
    for (int c : length) {
        EXPECT_TRUE(IsCommandByte(static_cast<uint8_t>(c))) << c;
        EXPECT_FALSE(c & 0x40) << c;
    }
    // 1 and 7 have an odd number of set bits; every code in the two lists has an even number.
    EXPECT_FALSE(IsCommandByte(0x01));
    EXPECT_FALSE(IsCommandByte(0x07));
    EXPECT_EQ(HexBytesText(QByteArrayView("\x0a\xff\x00", 3)), QStringLiteral("0A,FF,00"));
    EXPECT_EQ(HexBytesText(QByteArrayView()), QString());
    const uint8_t ip[] = {192, 168, 0, 10};
    EXPECT_EQ(DottedIPv4Text(ip), QStringLiteral("192.168.0.10"));
}

TEST(RelayParser, FramesAndSkippedBytes)
{
    SrvFrameParser p;
    // 0xD0 is CV_HELLO alone.
    auto g = parseAll(p, QByteArray("\xD0", 1));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].code, 80);
    // An odd-parity byte while a command is awaited is skipped.
    g = parseAll(p, QByteArray("\x81\x46", 2));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].code, CV_CONNECTED);
    // Length 0 completes after the length bytes.
    g = parseAll(p, coded({9, 0, 0}));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].code, CV_ANSWER);
    EXPECT_TRUE(g[0].body.isEmpty());
}

TEST(RelayParser, StreamsAcrossAndWithinBlocks)
{
    SrvFrameParser p;
    // A body in two blocks completes only with the second.
    EXPECT_TRUE(parseAll(p, coded({9, 0, 4, 0x1B, 0x01})).empty());
    auto g = parseAll(p, coded({0x41, 0x04}));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].body, QByteArray("\x1B\x01\x41\x04", 4));
    // Several frames in one block are all delivered, each with its own body.
    g = parseAll(p, coded({9, 0, 1, 0, 198, 9, 0, 2, 0xAA, 0xBB, 202}));
    // An answer of one byte, 198 alone, an answer of two bytes, 202 alone. The zero in the first
    // body is data, not the command with code 0.
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].code, CV_ANSWER);
    EXPECT_EQ(g[0].body, QByteArray(1, '\0'));
    EXPECT_EQ(g[1].code, CV_CONNECTED);
    EXPECT_EQ(g[2].body, QByteArray("\xAA\xBB", 2));
    EXPECT_EQ(g[3].code, CV_BYE);
}

TEST(RelayParser, OverlongBodyIsDroppedAtTheLimit)
{
    SrvFrameParser p;
    QByteArray block = coded({9, 0x10, 0x05});   // 4101 announced
    block.append(QByteArray(4100, static_cast<char>(0x80 + 0x41)));
    // The 4100th byte reaches the limit with one announced byte still to come, so the body is
    // dropped without a callback and the parser awaits a command again.
    EXPECT_TRUE(parseAll(p, block).empty());
    EXPECT_FALSE(p.inFrame());
    // The 4101st byte is looked at as a command byte.
    auto g = parseAll(p, QByteArray("\xD0", 1));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].code, CV_HELLO);
    // Exactly 4100 bytes is a whole body.
    block = coded({9, 0x10, 0x04});
    block.append(QByteArray(4100, static_cast<char>(0x80 + 0x33)));
    g = parseAll(p, block);
    ASSERT_EQ(g.size(), 1u);
    // Here the limit and the announced length are reached on the same byte, and that counts as
    // complete.
    EXPECT_EQ(g[0].body.size(), 4100);
}

// A body starts with the port and the flags, two bytes each, high byte first: 0x1F90 is 8080. Flag
// 1 means an IPv4 address of four bytes follows, flag 2 sixteen bytes to skip, flag 4 a name ended
// by a zero.
TEST(RelayParser, PortXBodies)
{
    const QString first = QStringLiteral("relay.invalid");
    // Six bytes after the flags are too few for a name, while seven zero bytes are an empty name
    // that falls back to the first host.
    struct Case {
        const char *what;
        QByteArray body;
        uint16_t port;
        bool hostSet;
        QString host;
    } cases[] = {
        {"flags 1: IPv4", QByteArray("\x1F\x90\x00\x01\x0A\x00\x00\x07", 8), 8080, true, QStringLiteral("10.0.0.7")},
        {"flags 4, empty name: first host", QByteArray("\x1F\x90\x00\x04\x00\x00\x00\x00\x00\x00\x00", 11), 8080, true, first},
        {"flags 4, 10 bytes: unchanged", QByteArray("\x1F\x90\x00\x04\x00\x00\x00\x00\x00\x00", 10), 8080, false, {}},
        {"flags 8: port only", QByteArray("\x00\x10\x00\x08\x0A\x00\x00\x07", 8), 16, false, {}},
        {"two bytes: port only", QByteArray("\x23\x28", 2), 9000, false, {}},
        {"flags 1 short: unchanged", QByteArray("\x23\x28\x00\x01\x0A\x00", 6), 9000, false, {}},
        {"flags 4: name", QByteArray("\x23\x28\x00\x04" "relay2.test\0", 16), 9000, true, QStringLiteral("relay2.test")},
        {"flags 6: name after the 16 skipped bytes", QByteArray("\x23\x28\x00\x06" "xxxxxxxxxxxxxxxx" "r3\0\0\0\0\0", 27), 9000, true,
         QStringLiteral("r3")},
        {"flags 5: IPv4 wins", QByteArray("\x23\x28\x00\x05\x7F\x00\x00\x01" "name\0\0\0", 15), 9000, true, QStringLiteral("127.0.0.1")},
        {"name without end: at most 49 bytes", QByteArray("\x23\x28\x00\x04", 4) + QByteArray(60, 'a'), 9000, true, QString(49, QLatin1Char('a'))},
    };
    for (const auto &c : cases) {
        const PortXInfo r = DecodePortX(c.body, first);
        EXPECT_EQ(r.port, c.port) << c.what;
        EXPECT_EQ(r.hostSet, c.hostSet) << c.what;
        if (c.hostSet) {
            EXPECT_EQ(r.host, c.host) << c.what;
        }
    }
}

namespace {
std::vector<QByteArray> cut(LocalFrameParser &p, const std::vector<QByteArray> &blocks)
{
    std::vector<QByteArray> out;
    for (const auto &b : blocks)
        p.parse(b, [&](QByteArrayView f) { out.push_back(f.toByteArray()); });
    return out;
}
// The length is given because the data may hold zero bytes. Where a letter A to F follows a hex
// escape the literals are split, or the letter would become part of the escape.
QByteArray B(const char *s, int n) { return QByteArray(s, n); }
} // namespace

TEST(LocalFrames, CutsPlainAndEscapedFrames)
{
    // A plain frame runs from STX to ETX, an escaped one from ESC STX to ESC ETX. In the escaped
    // one ESC ESC is a pair, so the 03 after it is data and does not close the frame.
    struct Case {
        const char *what;
        // Each block is a parse call of its own, so the cuts between blocks test what the parser
        // remembers, even between ESC and its partner.
        std::vector<QByteArray> blocks;
        std::vector<QByteArray> frames;
        bool escaped;
    } cases[] = {
        {"plain", {B("\x02TR=6:<\x03", 8)}, {B("\x02TR=6:<\x03", 8)}, false},
        {"escaped, data 03 and ESC ESC ETX stay inside",
         {B("\x1B\x02" "A\x03" "B\x1B\x1B\x03" "C\x1B\x03", 11)},
         {B("\x1B\x02" "A\x03" "B\x1B\x1B\x03" "C\x1B\x03", 11)}, true},
        {"NAK alone", {B("\x15", 1)}, {B("\x15", 1)}, false},
        {"ESC NAK alone", {B("\x1B\x15", 2)}, {B("\x1B\x15", 2)}, true},
        {"keep-alives and noise before a frame are skipped", {B("\x00\x1B\x00" "xy\x1B\x02" "T\x1B\x03", 10)},
         {B("\x1B\x02" "T\x1B\x03", 5)}, true},
        {"split between ESC and STX", {B("\x1B", 1), B("\x02" "TR\xD6\xAC\x1B\x03", 7)},
         {B("\x1B\x02" "TR\xD6\xAC\x1B\x03", 8)}, true},
        {"split inside, ESC ETX across blocks", {B("\x1B\x02" "TR", 4), B("\x1B", 1), B("\x03", 1)},
         {B("\x1B\x02" "TR\x1B\x03", 6)}, true},
        {"two frames in one block", {B("\x1B\x02" "A\x1B\x03\x1B\x02" "B\x1B\x03", 10)},
         {B("\x1B\x02" "A\x1B\x03", 5), B("\x1B\x02" "B\x1B\x03", 5)}, true},
        {"ESC STX inside an escaped frame starts it again", {B("\x1B\x02" "AB\x1B\x02" "C\x1B\x03", 9)},
         {B("\x1B\x02" "C\x1B\x03", 5)}, true},
        {"STX inside a plain frame starts it again", {B("\x02" "AB\x02" "C\x03", 6)}, {B("\x02" "C\x03", 3)}, false},
    };
    for (const auto &c : cases) {
        LocalFrameParser p;
        EXPECT_EQ(cut(p, c.blocks), c.frames) << c.what;
        EXPECT_EQ(p.escaped(), c.escaped) << c.what;
        EXPECT_FALSE(p.inFrame()) << c.what;
    }
}

TEST(LocalFrames, OverlongFrameIsDroppedAndParsingGoesOn)
{
    LocalFrameParser p;
    QByteArray big("\x1B\x02", 2);
    big.append(QByteArray(5000, 'x'));
    big.append("\x1B\x03\x1B\x02" "ok\x1B\x03");
    // After the drop the remaining x bytes and the stray ESC ETX are skipped as noise until the
    // next ESC STX.
    EXPECT_EQ(cut(p, {big}), (std::vector<QByteArray>{B("\x1B\x02" "ok\x1B\x03", 6)}));
    // A frame of exactly the limit still closes.
    QByteArray edge("\x02", 1);
    edge.append(QByteArray(4098, 'y'));
    edge.append('\x03');
    EXPECT_EQ(cut(p, {edge}).size(), 1u);
}

TEST(LocalFrames, PasswordPayloadIsMaskedForTraces)
{
    // The eight stars cover the six letters and the two bytes after them; the frame keeps its
    // length and its framing bytes.
    EXPECT_EQ(MaskedLinkFrame(B("\x1B\x02PWsecret\x12\x34\x1B\x03", 14)), B("\x1B\x02PW********\x1B\x03", 14));
    // The two zeros after the word are masked with it, so the stars do not show where the word
    // ends.
    EXPECT_EQ(MaskedLinkFrame(B("\x01prpass\x00\x00\x04", 10)), B("\x01pr******\x04", 10));
    EXPECT_EQ(MaskedLinkFrame(B("\x1B\x02TR\xD6\xAC\x1B\x03", 8)), B("\x1B\x02TR\xD6\xAC\x1B\x03", 8));
    EXPECT_EQ(MaskedLinkFrame(B("\x15", 1)), B("\x15", 1));
}
