#pragma once
// Binds the data buffers to the set-up session: the data-buffer step of the
// set-up dialogue, the link's storage-data slot and its replies, the status
// bar and the automatic-closing dialog, and what the graph definitions ask
// of the session (SessionGraphHost).

#include "main/graphs/graphhost.h"
#include "main/session/databuffer.h"
#include "main/session/setupdialogue.h"
#include "main/session/setupsession.h"
#include "platform/winmsg.h"

#include <functional>

namespace cv {

// The set-up dialogue's data-buffer step, handed to TDataBuffers.
class DataBufferSettingsStep : public BufferSettingsStep {
public:
    explicit DataBufferSettingsStep(TDataBuffers &buffers) : b_(buffers) {}
    void FirstRequest(const TSetupState &, uint8_t, CVTxString &request) override { b_.FirstRequest(request); }
    void ClassicRequest(uint8_t, CVTxString &request) override { b_.ClassicRequest(request); }
    bool ReadXBufferReply(const CVRxString &reply, const TSetupState &, uint8_t, CVTxString &request) override
    {
        return b_.ReadXBufferReply(reply, request);
    }
    bool ReadBufferReply(const CVRxString &reply, CVTxString &request) override
    {
        return b_.ReadBufferReply(reply, request);
    }
    bool ReadBufferStateReply(const CVRxString &reply, CVTxString &request) override
    {
        return b_.ReadBufferStateReply(reply, request);
    }

private:
    TDataBuffers &b_;
};

class SessionDataBuffers : public DataBufferHost {
public:
    // ui: where the set-up's captions go (may be null). list: the graph
    // definitions (the program's one list by default).
    SessionDataBuffers(SetupSession &session, SetupSessionUi *ui = nullptr, TGraphList *list = nullptr,
                       bool threadedWriter = true);
    ~SessionDataBuffers() override;

    TDataBuffers &Buffers() { return buffers_; }
    // The main window's status bar: the panel text (green while a graph is
    // read, empty afterwards) and the light.
    std::function<void(const QString &)> OnBufferPanel;
    std::function<void(bool)> OnBufferLight;
    // The automatic-closing dialog while it is up (0: none); it gets
    // UM_BUFFERSREAD when nothing is left to read.
    HWND AutoCloseDialog = 0;

    // DataBufferHost
    const uint8_t *ControllerId() const override { return s_.State.ControllerId; }
    uint8_t ControllerModel() const override { return s_.State.ControllerModel; }
    TDateTime ControllerTime() const override { return s_.State.ControllerTime; }
    bool LocalRegSupported() const override { return s_.State.LocalRegSupported; }
    uint8_t PCNumber() const override { return s_.Settings().Main.PCNumber; }
    TDateTime DataFromDate() const override { return s_.Main().DataFromDate; }
    void SetCaption(const QString &text) override
    {
        if (ui_)
            ui_->SetCaption(text);
    }
    void Repaint() override
    {
        if (ui_)
            ui_->Repaint();
    }
    void SendOpslData(CVTxString &request, uint16_t runId) override
    {
        s_.Link().SetOpslData(request, {}, s_.Handle(), runId);
    }
    bool BufferInfoTxt() const override { return s_.Settings().Main.BufferInfoTxt; }
    void ShowBufferInfo(const QString &text) override
    {
        if (OnBufferPanel)
            OnBufferPanel(text);
    }
    void SetBufferLight(bool on) override
    {
        if (OnBufferLight)
            OnBufferLight(on);
    }
    void ClearBufferInfo() override
    {
        if (OnBufferPanel)
            OnBufferPanel(QString());
    }
    void BuffersRead() override
    {
        if (AutoCloseDialog)
            PostMessage(AutoCloseDialog, UM_BUFFERSREAD, 0, 0);
    }

private:
    SetupSession &s_;
    SetupSessionUi *ui_;
    TDataBuffers buffers_;
    DataBufferSettingsStep step_;
};

// What the graph definitions need of the session: the controller's model
// and clock, the loaded descriptions, and the read-out's SkipBufferNode.
class SessionGraphHost : public GraphHost {
public:
    SessionGraphHost(SetupSession &session, SessionDataBuffers *buffers) : s_(session), b_(buffers) {}
    // The user refused the conversion of an old "Graphics.def".
    std::function<void()> OnCloseWithoutSave;

    int ControllerModel() const override { return s_.State.ControllerModel; }
    bool AfdExists(uint8_t department, uint8_t subDepartment) const override;
    TDateTime ControllerNow() const override;
    void SkipBufferNode(TGraphNode *node) override
    {
        if (b_)
            b_->Buffers().SkipBufferNode(node);
    }
    void CloseWithoutSave() override
    {
        if (OnCloseWithoutSave)
            OnCloseWithoutSave();
    }

private:
    SetupSession &s_;
    SessionDataBuffers *b_;
};

} // namespace cv
