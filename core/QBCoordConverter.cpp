/*
 * Offers the coordinate conversions as calls that take the engine state as an argument and
 * tolerate a null one. Each call goes through coordInfoOf, which picks the state's
 * QBWorldCoordInfo or a shared default one, and then forwards to a conversion there. The
 * arithmetic lives in QBWorldCoordInfo; this layer adds the null handling and the log line. No
 * call changes the state.
 */
#include <tessaline/core/QBCoordConverter.h>
#include <tessaline/core/QBEngineState.h>
#include <tessaline/core/QBWorldCoordInfo.h>

#include <utility/QBLog.h>

#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

using V3 = QBVector3T<double>;
using V3f = QBVector3T<float>;

// The state's world-coordinate information; for a null state, after a log line naming the
// operation, the default frames.
const QBWorldCoordInfo& coordInfoOf(const QBEngineState* state, const wchar_t* method)
{
    // Static because the function returns a reference: a local object would be gone before the
    // caller could use it. It is built once, on first use, and shared by every later call with a
    // null state.
    static const QBWorldCoordInfo defaultFrames;
    if (state == nullptr) {
        // The method name is passed in by each caller, so the log names the conversion that was
        // asked for and not this helper. The line is written again on each call with a null state.
        QBLog::getLogFile()->addMessage(std::wstring(L"Error --> QBCoordConverter::") + method +
                                            L"(): expected an engine state, got null",
                                        true);
        return defaultFrames;
    }
    // The pointer is dereferenced unchecked, so a non-null state must hold its coordinate
    // information. The reference stays valid only as long as that object does.
    return *state->getWorldCoordInfo();
}

} // namespace

V3 QBCoordConverter::worldToGeoGlobal(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"worldToGeoGlobal").worldToGeoGlobal(p);
}

V3f QBCoordConverter::worldToGeoGlobal(const QBEngineState* state, const V3f& p)
{
    return coordInfoOf(state, L"worldToGeoGlobal").worldToGeoGlobal(p);
}

QBBox QBCoordConverter::worldToGeoGlobal(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"worldToGeoGlobal").worldToGeoGlobal(b);
}

V3 QBCoordConverter::geoGlobalToWorld(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"geoGlobalToWorld").geoGlobalToWorld(p);
}

V3f QBCoordConverter::geoGlobalToWorld(const QBEngineState* state, const V3f& p)
{
    return coordInfoOf(state, L"geoGlobalToWorld").geoGlobalToWorld(p);
}

QBBox QBCoordConverter::geoGlobalToWorld(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"geoGlobalToWorld").geoGlobalToWorld(b);
}

V3 QBCoordConverter::worldToGlobal(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"worldToGlobal").worldToGlobal(p);
}

V3f QBCoordConverter::worldToGlobal(const QBEngineState* state, const V3f& p)
{
    return coordInfoOf(state, L"worldToGlobal").worldToGlobal(p);
}

QBBox QBCoordConverter::worldToGlobal(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"worldToGlobal").worldToGlobal(b);
}

V3 QBCoordConverter::globalToWorld(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"globalToWorld").globalToWorld(p);
}

V3f QBCoordConverter::globalToWorld(const QBEngineState* state, const V3f& p)
{
    return coordInfoOf(state, L"globalToWorld").globalToWorld(p);
}

QBBox QBCoordConverter::globalToWorld(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"globalToWorld").globalToWorld(b);
}

V3 QBCoordConverter::globalToGeoGlobal(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"globalToGeoGlobal").globalToGeoGlobal(p);
}

QBBox QBCoordConverter::globalToGeoGlobal(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"globalToGeoGlobal").globalToGeoGlobal(b);
}

V3 QBCoordConverter::geoGlobalToGlobal(const QBEngineState* state, const V3& p)
{
    return coordInfoOf(state, L"geoGlobalToGlobal").geoGlobalToGlobal(p);
}

QBBox QBCoordConverter::geoGlobalToGlobal(const QBEngineState* state, const QBBox& b)
{
    return coordInfoOf(state, L"geoGlobalToGlobal").geoGlobalToGlobal(b);
}

V3 QBCoordConverter::worldDirection2GlobalDirection(const QBEngineState* state, const V3& d)
{
    return coordInfoOf(state, L"worldDirection2GlobalDirection").worldDirection2GlobalDirection(d);
}

// Forwards to the global direction conversion on purpose: global and geo-global coordinates differ
// by a constant offset, which cancels for a direction, so both frames give the same vector.
V3 QBCoordConverter::worldDirection2GeoGlobalDirection(const QBEngineState* state, const V3& d)
{
    return coordInfoOf(state, L"worldDirection2GeoGlobalDirection").worldDirection2GlobalDirection(d);
}

V3 QBCoordConverter::globalDirection2worldDirection(const QBEngineState* state, const V3& d)
{
    return coordInfoOf(state, L"globalDirection2worldDirection").globalDirection2worldDirection(d);
}

// As in the opposite conversion, the offset between the two frames has no effect on a direction,
// so the global version serves here as well.
V3 QBCoordConverter::geoGlobalDirection2worldDirection(const QBEngineState* state, const V3& d)
{
    return coordInfoOf(state, L"geoGlobalDirection2worldDirection").globalDirection2worldDirection(d);
}

} // namespace Marvane::Tessaline::SDK::Engine
