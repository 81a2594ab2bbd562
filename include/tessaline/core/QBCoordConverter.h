#pragma once

// The conversions of the world-coordinate information (QBWorldCoordInfo.h, which defines the
// frames) for callers that hold only a pointer to the engine state: each operation applies the
// conversion of the same name to QBEngineState::getWorldCoordInfo of the state it is given. The
// class has no state.
//
// A null engine state is refused with a log line ("QBCoordConverter::<name>(): expected an
// engine state, got null"); the conversion then uses the default frames (g = (0, 0, 0), T the
// identity), so points and boxes come back as they went in and directions normalised.

#include <tessaline/Export.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class QBEngineState;

class TESSALINE_ENGINE_API QBCoordConverter {
public:
    QBCoordConverter() = delete;

    static QBVector3T<double> worldToGeoGlobal(const QBEngineState* state, const QBVector3T<double>& p);
    static QBVector3T<float> worldToGeoGlobal(const QBEngineState* state, const QBVector3T<float>& p);
    static QBBox worldToGeoGlobal(const QBEngineState* state, const QBBox& b);

    static QBVector3T<double> geoGlobalToWorld(const QBEngineState* state, const QBVector3T<double>& p);
    static QBVector3T<float> geoGlobalToWorld(const QBEngineState* state, const QBVector3T<float>& p);
    static QBBox geoGlobalToWorld(const QBEngineState* state, const QBBox& b);

    static QBVector3T<double> worldToGlobal(const QBEngineState* state, const QBVector3T<double>& p);
    static QBVector3T<float> worldToGlobal(const QBEngineState* state, const QBVector3T<float>& p);
    static QBBox worldToGlobal(const QBEngineState* state, const QBBox& b);

    static QBVector3T<double> globalToWorld(const QBEngineState* state, const QBVector3T<double>& p);
    static QBVector3T<float> globalToWorld(const QBEngineState* state, const QBVector3T<float>& p);
    static QBBox globalToWorld(const QBEngineState* state, const QBBox& b);

    static QBVector3T<double> globalToGeoGlobal(const QBEngineState* state, const QBVector3T<double>& p);
    static QBBox globalToGeoGlobal(const QBEngineState* state, const QBBox& b);

    static QBVector3T<double> geoGlobalToGlobal(const QBEngineState* state, const QBVector3T<double>& p);
    static QBBox geoGlobalToGlobal(const QBEngineState* state, const QBBox& b);

    // A direction is the same in the global and the geo-global frame (the geo reference is a
    // translation), so each pair below is one conversion under two names.
    static QBVector3T<double> worldDirection2GlobalDirection(const QBEngineState* state,
                                                             const QBVector3T<double>& d);
    static QBVector3T<double> worldDirection2GeoGlobalDirection(const QBEngineState* state,
                                                                const QBVector3T<double>& d);
    static QBVector3T<double> globalDirection2worldDirection(const QBEngineState* state,
                                                             const QBVector3T<double>& d);
    static QBVector3T<double> geoGlobalDirection2worldDirection(const QBEngineState* state,
                                                                const QBVector3T<double>& d);
};

} // namespace Marvane::Tessaline::SDK::Engine
