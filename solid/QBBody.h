#pragma once

#include "solid/modeler/Body.h"

#include <utility>

namespace Marvane::Orvalis::SolidModeling {

// A modeler body as a solid body holds it: the element type of QBSolidBody::Impl's list. It adds
// nothing to Polyvar::Body; bodies enter a list by deep copy (copyInto) or by move.
class QBBody : public Polyvar::Body {
public:
    QBBody() = default;
    // Takes over the body's entities; the body is left empty.
    explicit QBBody(Polyvar::Body&& body) noexcept : Polyvar::Body(std::move(body)) {}
    QBBody(QBBody&& other) noexcept = default;
    QBBody& operator=(QBBody&& other) noexcept = default;
    ~QBBody() override;
};

} // namespace Marvane::Orvalis::SolidModeling
