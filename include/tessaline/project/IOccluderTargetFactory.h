#pragma once

// A maker of occluder targets for a host that chooses its graphics back end at run time. Nothing
// in the engine implements or calls it; the OpenGL target is constructed directly.

#include <tessaline/Export.h>

namespace Marvane::Tessaline::SDK::Engine {

class IOccluderTarget;
class QBEngineState;

class TESSALINE_ENGINE_API IOccluderTargetFactory {
public:
    IOccluderTargetFactory() = default;
    IOccluderTargetFactory(const IOccluderTargetFactory&) = default;
    IOccluderTargetFactory& operator=(const IOccluderTargetFactory&) = default;

    // A new target drawing through the engine state's renderer; destroyed through its Delete.
    virtual IOccluderTarget* createOccluderTarget(QBEngineState* engineState) = 0;
    // Whether this factory's back end can draw occluders with the current context.
    virtual bool isOccluderTargetSupported() const = 0;
    // A short name of the back end, for the host's log.
    virtual const wchar_t* getOccluderTargetBackEndName() const = 0;

protected:
    ~IOccluderTargetFactory() = default;
};

} // namespace Marvane::Tessaline::SDK::Engine
