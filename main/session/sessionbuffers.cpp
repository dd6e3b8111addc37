/*
 * Hooks the data buffers into a set-up session for as long as the binding object lives, and
 * answers two questions of the graph definitions.
 */
#include "main/session/sessionbuffers.h"

#include "main/devicedesc/afd.h"

namespace cv {

SessionDataBuffers::SessionDataBuffers(SetupSession &session, SetupSessionUi *ui, TGraphList *list,
                                       bool threadedWriter)
    : s_(session), ui_(ui), buffers_(*this, list, threadedWriter), step_(buffers_)
{
    s_.SetBufferSettingsStep(&step_);
    s_.OnOpslData = [this](const CVRxString &reply, HWND, uint16_t runId) {
        buffers_.LinkOpslDataReady(reply, runId);
    };
}

SessionDataBuffers::~SessionDataBuffers()
{
    // Both hooks point into this object, so the session must drop them before buffers_ and step_
    // go.
    s_.SetBufferSettingsStep(nullptr);
    s_.OnOpslData = nullptr;
}

bool SessionGraphHost::AfdExists(uint8_t department, uint8_t subDepartment) const
{
    return ::AfdExists(department, subDepartment);
}

TDateTime SessionGraphHost::ControllerNow() const
{
    // cv::now() stands in until ControllerTime is set.
    return s_.State.ControllerTime > 0 ? s_.State.ControllerTime : cv::now();
}

} // namespace cv
