#pragma once
// What the graph definitions need of the session and of the main window.
// The session set-up and the main window implement it and install it with
// SetGraphHost; without one (tools, tests) the defaults below apply.

#include "platform/datetime.h"

#include <cstdint>

struct TGraphNode;

class GraphHost {
public:
    virtual ~GraphHost() = default;

    // Model code of the connected controller (0 the oldest model, 101 a
    // site system).
    virtual int ControllerModel() const { return 0; }
    // True when a device description of this department is loaded.
    virtual bool AfdExists(uint8_t department, uint8_t subDepartment) const
    {
        (void)department;
        (void)subDepartment;
        return false;
    }
    // The controller clock of the last clock reply.
    virtual TDateTime ControllerNow() const { return cv::now(); }
    // Called before a node is unlinked and freed, so a running data-buffer
    // read-out moves past it.
    virtual void SkipBufferNode(TGraphNode *node) { (void)node; }
    // The user cancelled the conversion of an old "Graphics.def": the
    // program ends without writing settings, desktop or definitions.
    virtual void CloseWithoutSave() {}
};
