/*
 * Passes message boxes to the installed service or, without one or in unattended mode, logs them
 * and answers with the default button. ShowMessage() first completes caption, buttons and default,
 * so a service gets a finished request, and then checks the answer. The service pointer and the
 * unattended flag are plain globals; the service is not owned and must live until it is replaced
 * or removed.
 */
#include "platform/msgservice.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcMsg, "cv.message")

cv::MessageService *g_service = nullptr;
bool g_unattended = false;

const char *kindName(cv::MsgKind kind)
{
    switch (kind) {
    case cv::MsgKind::Error: return "error";
    case cv::MsgKind::Warning: return "warning";
    case cv::MsgKind::Confirmation: return "confirmation";
    case cv::MsgKind::Information: return "information";
    }
    return "message";
}

} // namespace

QString cv::DefaultCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error: return QStringLiteral("Error");
    case MsgKind::Warning: return QStringLiteral("Warning");
    case MsgKind::Confirmation: return QStringLiteral("Confirmation");
    case MsgKind::Information: return QStringLiteral("Information");
    }
    return {};
}

int cv::ResolveDefaultButton(int buttons, int defaultButton)
{
    if (buttons == 0)
        buttons = Btn::Ok;
    // The default must be a single button of the set. Yes and No together are 12, and 12 & 11 is
    // 8, not 0, so such a default falls through to the fixed order below.
    if (defaultButton != 0 && (buttons & defaultButton) == defaultButton
        && (defaultButton & (defaultButton - 1)) == 0)
        return defaultButton;
    for (int b : {Btn::Yes, Btn::No, Btn::Ok, Btn::Cancel})
        if (buttons & b)
            return b;
    return Btn::Ok;
}

int cv::ShowMessage(MsgKind kind, const QString &text, int buttons, int defaultButton, const QString &caption)
{
    MessageRequest req;
    req.kind = kind;
    req.caption = caption.isEmpty() ? DefaultCaption(kind) : caption;
    req.text = text;
    req.buttons = buttons == 0 ? Btn::Ok : buttons;
    req.defaultButton = ResolveDefaultButton(req.buttons, defaultButton);
    if (g_unattended || !g_service) {
        qCInfo(lcMsg).noquote() << kindName(kind) << req.caption << ":" << text << "-> default"
                                << req.defaultButton;
        return req.defaultButton;
    }
    // With Yes and No offered (12), Cancel (2) shares no bit with the set and 12 itself is no
    // single button, so both end as the default.
    const int answer = g_service->show(req);
    // A service that answers with a button the box did not have counts as the default.
    return (answer & req.buttons) && (answer & (answer - 1)) == 0 ? answer : req.defaultButton;
}

void cv::SetMessageService(MessageService *service) { g_service = service; }
cv::MessageService *cv::CurrentMessageService() { return g_service; }
void cv::SetUnattended(bool on) { g_unattended = on; }
bool cv::IsUnattended() { return g_unattended; }

int cv::ScriptedMessageService::show(const MessageRequest &request)
{
    // The request is recorded before an answer is picked. Queued answers are returned unchecked;
    // ShowMessage() replaces those that do not fit the box.
    shown_.append({request.kind, request.caption, request.text, request.buttons});
    if (!answers_.isEmpty())
        return answers_.takeFirst();
    return defaultAnswer_ != 0 ? defaultAnswer_ : request.defaultButton;
}
