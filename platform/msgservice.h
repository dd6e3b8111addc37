#pragma once
// Message boxes. Every box the programs show goes through one service, so
// tests script the answers and unattended runs never wait on a box.

#include <QList>
#include <QString>

namespace cv {

enum class MsgKind { Error, Warning, Confirmation, Information };

// Buttons, combined as flags; a box returns the one that was pressed.
namespace Btn {
constexpr int Ok = 1, Cancel = 2, Yes = 4, No = 8;
}

struct MessageRequest {
    MsgKind kind = MsgKind::Information;
    QString caption;
    QString text;
    int buttons = Btn::Ok;
    int defaultButton = 0; // already resolved to one of buttons when handed to a service
};

class MessageService {
public:
    virtual ~MessageService() = default;
    // Returns the pressed button (one of request.buttons).
    virtual int show(const MessageRequest &request) = 0;
};

// "Error", "Warning", "Confirmation" or "Information".
QString DefaultCaption(MsgKind kind);
// The given default when it is one of buttons, else the first of buttons in
// the order Yes, No, Ok, Cancel (Ok when buttons is empty).
int ResolveDefaultButton(int buttons, int defaultButton);

// Shows a box through the installed service. Without a service (a program
// without widgets, a test) or in unattended mode the message is logged and the
// default button is returned at once. An empty buttons set means Ok.
int ShowMessage(MsgKind kind, const QString &text, int buttons = Btn::Ok, int defaultButton = 0,
                const QString &caption = {});

// The service stays owned by the caller; nullptr removes it.
void SetMessageService(MessageService *service);
MessageService *CurrentMessageService();

// Unattended runs (automatic output) log every message and take its default.
void SetUnattended(bool on);
bool IsUnattended();

// For tests: records what is shown and answers from a queue, else with
// defaultAnswer (0 = the box's default button). Never blocks.
class ScriptedMessageService : public MessageService {
public:
    struct Shown {
        MsgKind kind;
        QString caption;
        QString text;
        int buttons;
    };
    int show(const MessageRequest &request) override;

    void queueAnswer(int button) { answers_.append(button); }
    void setDefaultAnswer(int button) { defaultAnswer_ = button; }
    const QList<Shown> &shown() const { return shown_; }
    void clear() { shown_.clear(); answers_.clear(); }

private:
    QList<Shown> shown_;
    QList<int> answers_;
    int defaultAnswer_ = 0;
};

// Installs a service for the lifetime of the guard and restores the previous one.
class ScopedMessageService {
public:
    explicit ScopedMessageService(MessageService *service) : prev_(CurrentMessageService())
    {
        SetMessageService(service);
    }
    ~ScopedMessageService() { SetMessageService(prev_); }
    ScopedMessageService(const ScopedMessageService &) = delete;
    ScopedMessageService &operator=(const ScopedMessageService &) = delete;

private:
    MessageService *prev_;
};

} // namespace cv
