// The simulator's page commands seen through the program's conversion: the
// request converted and framed as the link would, the simulator's reply in
// its model's layout and the variant's form, converted back and read with
// the reply checks. Both framings, the oldest and a newer model.
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/replychecks.h"
#include "tools/ctrlsim/ctrlsim.h"

#include <gtest/gtest.h>

using namespace cv;

namespace {

struct Variant {
    TProtocol proto;
    uint8_t model;
};

class SimPages : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        sim.model = GetParam().model;
        sim::Controller::Line l1;
        l1.value = 1234;
        l1.decimals = 1;
        l1.text = 2;
        l1.format = 3;
        l1.formatText = 4;
        l1.extra = 0x2B;
        sim.setLine(3, 1, 2, 1, l1);
        sim::Controller::Line l2;
        l2.value = -5;
        l2.flags = 0x0001; // shown, not writable
        sim.setLine(3, 1, 2, 2, l2);
        sim::Controller::Line status;
        status.value = 25;
        status.decimals = 1;
        sim.setLine(3, 1, 9, 1, status);
    }

    // One exchange as the link and the set-up form's handlers run it.
    CVRxString exchange(const QByteArray &request, TTranslateOptions opts = {})
    {
        const Variant v = GetParam();
        const ConvertContext ctx{v.model, false};
        CVTxString tx;
        RequestWriter(tx).bytes(request);
        EXPECT_TRUE(ConvertRequest(tx, v.proto, ctx));
        const QByteArray wire = TxBytes(tx);
        const QByteArray reply = sim.answer(v.proto == cv70 ? sim::CharFormRequest(wire) : wire);
        CVRxString rx;
        SetRx(rx, v.proto == cv70 ? sim::CharFormReply(reply) : reply);
        ConvertReply(rx, v.proto, opts, ctx);
        return rx;
    }
    bool old() const { return IsOldModel(GetParam().model); }

    sim::Controller sim;
};

QByteArray req(const char *letters, std::initializer_list<uint8_t> bytes)
{
    QByteArray r(letters);
    for (uint8_t b : bytes)
        r.append(char(b));
    return r;
}

} // namespace

TEST_P(SimPages, LineRepliesInTheModelsLayout)
{
    LineReply v;
    CVRxString r = exchange(req("RE", {3, 1, 2, 1}));
    ASSERT_TRUE(ReplyMatchesLine(r, QStringLiteral("re"), 3, 1, 2, 1));
    ASSERT_TRUE(DecodeLineReply(r, v));
    EXPECT_EQ(v.Value, 1234u);
    EXPECT_EQ(v.B10, 1);
    EXPECT_EQ(v.B11, old() ? 0 : 2);
    EXPECT_EQ(v.B12, old() ? 0 : 3);
    EXPECT_EQ(v.B13, old() ? 0 : 4);
    EXPECT_EQ(v.Flags, 0x0003);

    // The oldest model's extra byte and flags come from the option set.
    r = exchange(req("RE", {3, 1, 2, 1}), {toByteValue, toReadOnly});
    ASSERT_TRUE(DecodeLineReply(r, v));
    EXPECT_EQ(v.B13, old() ? 0xD2 : 4);
    EXPECT_EQ(v.Flags, old() ? 0x0005 : 0x0001);

    uint8_t code = 0;
    r = exchange(req("RE", {3, 1, 2, 7}));
    ASSERT_TRUE(IsErrorReply(r, QStringLiteral("RE"), code));
    EXPECT_EQ(code, 2);
}

TEST_P(SimPages, PageStatusDepartmentStatusAndWholePage)
{
    CVRxString r = exchange(req("GR", {3, 1, 2}));
    ASSERT_TRUE(ReplyMatchesPage(r, QStringLiteral("gr"), 3, 1, 2));
    ASSERT_EQ(r.Length, 9);
    EXPECT_EQ(ReplyReader(r).word(5), 0x0001);

    uint8_t code = 0;
    EXPECT_TRUE(IsErrorReply(exchange(req("GR", {3, 1, 5})), QStringLiteral("GR"), code));

    // The status value arrives as a single in the 10-byte reply, whatever the model sends.
    r = exchange(req("RS", {3, 1, 9, 1}));
    ASSERT_TRUE(ReplyMatchesLine(r, QStringLiteral("rs"), 3, 1, 9, 1));
    ASSERT_EQ(r.Length, 10);
    EXPECT_FLOAT_EQ(ReplyReader(r).single(6), 2.5f);

    r = exchange(req("RP", {3, 1, 2}));
    if (old()) {
        ASSERT_TRUE(IsErrorReply(r, QStringLiteral("RP"), code));
        EXPECT_EQ(code, 2); // read line by line instead
    } else {
        ASSERT_TRUE(ReplyMatchesPage(r, QStringLiteral("rp"), 3, 1, 2));
        ASSERT_EQ(r.Length, 5 + 2 * 11);
        ReplyReader rr(r);
        EXPECT_EQ(rr.byte(5), 1);
        EXPECT_EQ(rr.u32(6), 1234u);
        EXPECT_EQ(rr.byte(16), 2);
        EXPECT_EQ(rr.i32(17), -5);
        EXPECT_EQ(rr.word(25), 0x0001);
        EXPECT_TRUE(rr.ok());
    }
}

TEST_P(SimPages, WritesStoreTheConvertedValue)
{
    QByteArray we = req("WE", {3, 1, 2, 1});
    uint8_t v[4];
    PackLong(1234567, v);
    we.append(reinterpret_cast<const char *>(v), 4).append(char(3));
    CVRxString r = exchange(we);
    ASSERT_TRUE(ReplyMatchesLine(r, QStringLiteral("we"), 3, 1, 2, 1));
    LineReply lr;
    ASSERT_TRUE(DecodeLineReply(r, lr));
    // The oldest model takes at most five digits: 1234.567 arrives as 1234.5.
    EXPECT_EQ(lr.Value, old() ? 12345u : 1234567u);
    EXPECT_EQ(lr.B10, old() ? 1 : 3);
    const sim::Controller::Line stored = sim.lines.value(sim::Controller::lineKey(3, 1, 2, 1));
    EXPECT_EQ(uint32_t(stored.value), lr.Value);

    QByteArray ro = req("WE", {3, 1, 2, 2});
    ro.append(reinterpret_cast<const char *>(v), 4).append(char(0));
    uint8_t code = 0;
    ASSERT_TRUE(IsErrorReply(exchange(ro), QStringLiteral("WE"), code));
    EXPECT_EQ(code, 4);
}

INSTANTIATE_TEST_SUITE_P(Variants, SimPages,
                         ::testing::Values(Variant{cv70, 0}, Variant{cv71, 0}, Variant{cv70, 4}, Variant{cv71, 4}),
                         [](const auto &info) {
                             return std::string(info.param.proto == cv70 ? "cv70" : "cv71") + "_model" +
                                    std::to_string(info.param.model);
                         });
