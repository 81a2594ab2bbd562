// The boolean work area's life cycle, its records of entities and its pool of crossing points.

#include "solid/modeler/BooleanWork.h"

#include "solid/modeler/Edge.h"
#include "solid/modeler/EntityFlags.h"
#include "solid/modeler/Face.h"
#include "solid/modeler/Vertex.h"

namespace Polyvar {

void CrossingPoint::reset(const Vector3& at, double keyOnAxis)
{
    position = at;
    key = keyOnAxis;
    vertex = nullptr;
    touchedByBoth = false;
    insideBothAfter = false;
    next = this;
    prev = this;
    for (FaceSide& s : side) {
        s.touched = false;
        s.fan.clear(); // keeps its capacity: a pair allocates nothing once the pool is warm
        s.fanCount = 0;
        s.crossingCount = 0;
        s.crossing[0] = s.crossing[1] = nullptr;
        s.onward[0] = s.onward[1] = nullptr;
        s.onwardCount = 0;
        s.step = 0;
        s.coverage = 0;
    }
}

BooleanWork::BooleanWork()
{
    pointHead.reset({kSentinelKey, kSentinelKey, kSentinelKey}, kSentinelKey);
}

BooleanWork::~BooleanWork()
{
    // The result has been moved out by now; whatever it still names belongs to someone else.
    result.clear(false);
}

void BooleanWork::begin(Body& a, Body& b)
{
    end();
    operandA = &a;
    operandB = &b;
    stage = 0;
    candidates[0] = candidates[1] = nullptr;
    for (int axis = 0; axis < 3; ++axis) {
        overlapBox[axis] = kEmptyBoxExtent;
        overlapBox[axis + 3] = -kEmptyBoxExtent;
    }
    processedHead = processedTail = nullptr;
    ringStart = nullptr;
    lineAxis = 0;
    lineSensePositive = true;
    keyLow[0] = keyLow[1] = kEmptyBoxExtent;
    keyHigh[0] = keyHigh[1] = -kEmptyBoxExtent;
    sectionMode = false;
    sectionFace = nullptr;
    outsideFaces = nullptr;
    crossing = false;
    operandWithoutCandidate = false;
    countingOnly = false;
    pairsTested = pairsStraddling = pairsIntersected = 0;
    geometricSeeds = pointTests = 0;
}

void BooleanWork::end()
{
    releasePoints();
    result.clear(false);
    operandA = operandB = nullptr;
    pairFace[0] = pairFace[1] = nullptr;
    faceRecord.clear();
    faceRecordOfA = 0;
    edgeRecord.clear();
    candidateScratch.clear();
    doomedFaces.clear();
    doomedEdges.clear();
    for (std::vector<Edge*>& loop : pairLoop) {
        loop.clear();
    }
}

void BooleanWork::discardTakenEntities()
{
    result.clear(false);
    for (Edge* e : edgeRecord) {
        delete e;
    }
    for (Face* f : faceRecord) {
        delete f;
    }
    edgeRecord.clear();
    faceRecord.clear();
    faceRecordOfA = 0;
    // Before the preparation nothing was taken over: the operands' lists are still their own.
    if (stage >= 1) {
        operandA->faces = nullptr;
        operandB->faces = nullptr;
    }
}

Edge* BooleanWork::makeEdge(Vertex* start, Face* face)
{
    // Recorded before it is linked anywhere, so a failure deletes it whatever links it got.
    edgeRecord.reserve(edgeRecord.size() + 1);
    Edge* edge = new Edge(start, nullptr, nullptr, nullptr, nullptr);
    edgeRecord.push_back(edge);
    edge->face = face;
    return edge;
}

Vertex* BooleanWork::makeVertex(const Vector3& at)
{
    // Into A's vertex list at once: the list owns it from here on.
    return new Vertex(at, operandA);
}

CrossingPoint* BooleanWork::acquirePoint(const Vector3& at, double key)
{
    if (pointsUsed == pointPool.size()) {
        pointPool.push_back(std::make_unique<CrossingPoint>());
    }
    CrossingPoint* point = pointPool[pointsUsed].get();
    ++pointsUsed;
    point->reset(at, key);
    return point;
}

void BooleanWork::releasePoints()
{
    pointsUsed = 0;
    pointHead.next = &pointHead;
    pointHead.prev = &pointHead;
}

std::vector<const CrossingPoint*> BooleanWork::crossingPointsForTesting() const
{
    std::vector<const CrossingPoint*> points;
    for (const CrossingPoint* p = pointHead.next; p != &pointHead; p = p->next) {
        points.push_back(p);
    }
    return points;
}

void BooleanWork::redirectVertex(Vertex* from, Vertex* to)
{
    // Coincident vertices of the two operands become one. Every edge that starts at the duplicate
    // is redirected, so no loop or ring mixes the two (the duplicate is left for the assembly or
    // the purge to delete). Rare: only vertices that meet at a crossing point come here.
    for (Edge* e : edgeRecord) {
        if (e->vertex == from) {
            e->vertex = to;
        }
    }
}

void BooleanWork::restoreFaceListsForTesting()
{
    const auto chain = [this](Body& body, std::size_t from, std::size_t to) {
        Face** tail = &body.faces;
        for (std::size_t i = from; i < to; ++i) {
            *tail = faceRecord[i];
            tail = &faceRecord[i]->next;
        }
        *tail = nullptr;
    };
    chain(*operandA, 0, faceRecordOfA);
    chain(*operandB, faceRecordOfA, faceRecord.size());
}

void BooleanWork::runSweepForTesting(Body& a, Body& b)
{
    begin(a, b);
    try {
        prepare();
        sweep();
    } catch (...) {
        restoreFaceListsForTesting();
        throw;
    }
    restoreFaceListsForTesting();
}

void BooleanWork::runPairForTesting(Body& a, Body& b, Face* f, Face* g)
{
    begin(a, b);
    try {
        prepare();
        pairFaces(f, g);
    } catch (...) {
        restoreFaceListsForTesting();
        throw;
    }
    restoreFaceListsForTesting();
}

void BooleanWork::runClassificationForTesting(Body& a, Body& b)
{
    begin(a, b);
    try {
        prepare();
        sweep();
        classifyFaces();
    } catch (...) {
        restoreFaceListsForTesting();
        throw;
    }
    restoreFaceListsForTesting();
}

BooleanWorkLease::BooleanWorkLease(Body& a, Body& b) : BooleanWorkLease()
{
    work->begin(a, b);
}

BooleanWorkLease::BooleanWorkLease()
{
    // Made on the thread's first operation, on the heap: the work area is large (its distance
    // table alone is 180 kB) and most threads of a host never run one.
    thread_local std::unique_ptr<BooleanWork> threadWork;
    if (!threadWork) {
        threadWork = std::make_unique<BooleanWork>();
    }
    if (threadWork->inUse) {
        own = std::make_unique<BooleanWork>();
        work = own.get();
    } else {
        work = threadWork.get();
    }
    work->inUse = true;
}

BooleanWorkLease::~BooleanWorkLease()
{
    work->end();
    work->inUse = false;
}

} // namespace Polyvar
