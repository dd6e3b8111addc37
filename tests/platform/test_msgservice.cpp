/*
 * Runs ShowMessage against a scripted service instead of real boxes. The call fills in caption and
 * default button and hands the request to the service in scope, which records it and picks an
 * answer: first from its queue, then its own default answer, and the box's default when the answer
 * is not one of the offered buttons. In unattended mode the service is not reached at all.
 */
#include "platform/msgservice.h"

#include <gtest/gtest.h>

TEST(MsgService, CaptionsAndDefaults)
{
    cv::ScriptedMessageService s;
    cv::ScopedMessageService use(&s);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Disk full")), cv::Btn::Ok);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Warning, QStringLiteral("w")), cv::Btn::Ok);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Exit?"), cv::Btn::Yes | cv::Btn::No),
              cv::Btn::Yes);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Exit?"), cv::Btn::Yes | cv::Btn::No,
                              cv::Btn::No),
              cv::Btn::No);
    // A button mask of 0 is answered with Ok, and a caption passed in replaces the one that
    // follows from the kind.
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("i"), 0, 0, QStringLiteral("CVServerLink")),
              cv::Btn::Ok);
    ASSERT_EQ(s.shown().size(), 5);
    const char16_t *captions[] = {u"Error", u"Warning", u"Confirmation", u"Confirmation", u"CVServerLink"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.shown()[i].caption, QString::fromUtf16(captions[i]));
    EXPECT_EQ(s.shown()[0].text, QStringLiteral("Disk full"));
    EXPECT_EQ(s.shown()[2].buttons, cv::Btn::Yes | cv::Btn::No);
    EXPECT_EQ(s.shown()[4].kind, cv::MsgKind::Information);
}

TEST(MsgService, ScriptedAnswersAndBadAnswers)
{
    cv::ScriptedMessageService s;
    cv::ScopedMessageService use(&s);
    s.queueAnswer(cv::Btn::No);
    s.queueAnswer(cv::Btn::Cancel); // not a button of the next box: its default counts
    // Counts once the queue is empty: the third box offers Cancel, so Cancel wins over that box's
    // own default, Ok.
    s.setDefaultAnswer(cv::Btn::Cancel);
    const int yn = cv::Btn::Yes | cv::Btn::No;
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("a"), yn), cv::Btn::No);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("b"), yn), cv::Btn::Yes);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("c"), cv::Btn::Ok | cv::Btn::Cancel),
              cv::Btn::Cancel);
    EXPECT_EQ(s.shown().size(), 3);
}

TEST(MsgService, UnattendedNeverAsks)
{
    cv::ScriptedMessageService s;
    cv::ScopedMessageService use(&s);
    // This switch is global, so it is turned off again below; otherwise later tests would get no
    // boxes.
    cv::SetUnattended(true);
    EXPECT_EQ(cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("q"), cv::Btn::Ok | cv::Btn::Cancel,
                              cv::Btn::Cancel),
              cv::Btn::Cancel);
    cv::SetUnattended(false);
    EXPECT_TRUE(s.shown().isEmpty());
}

TEST(MsgService, DefaultButtonResolution)
{
    using namespace cv::Btn;
    // A default of 0, one that is not offered, or two buttons at once gives way to an offered
    // button: Yes for Yes and No, No for No and Cancel. An empty mask gives Ok.
    const struct {
        int buttons, def, expected;
    } cases[] = {{Ok, 0, Ok},           {Yes | No, 0, Yes},       {Ok | Cancel, 0, Ok},
                 {Ok | Cancel, Cancel, Cancel}, {Yes | No, Ok, Yes}, {Yes | No, Yes | No, Yes},
                 {0, 0, Ok},            {No | Cancel, 0, No}};
    for (const auto &c : cases)
        EXPECT_EQ(cv::ResolveDefaultButton(c.buttons, c.def), c.expected) << c.buttons << "/" << c.def;
}
