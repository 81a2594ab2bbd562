#pragma once

#include "solid/modeler/Body.h"
#include "solid/modeler/ErrorCode.h"
#include "solid/modeler/Tolerances.h"
#include "solid/modeler/Vectors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Polyvar {

class Edge;
class Face;
class Vertex;

// One point where the boundaries of the current face pair meet the other face's plane, on the
// line where the two planes cross. Points are kept in a circular list sorted by key (the
// position's coordinate on the line axis), headed by a sentinel point of key 1e30.
struct CrossingPoint {
    // What one face of the pair has at the point.
    struct FaceSide {
        bool touched = false;
        // Edges of the face that start at an existing vertex lying at the point (up to 100).
        std::vector<Edge*> fan;
        // Fan and crossing edges met; interference only counts them (no edges kept, no limits).
        std::size_t fanCount = 0;
        std::size_t crossingCount = 0;
        // Edges of the face that cross the other plane in their interior at the point.
        Edge* crossing[kMaxCrossingEdges] = {nullptr, nullptr};
        // Edges of the face lying in the other plane that run from the point towards larger keys.
        Edge* onward[kMaxOnwardEdges] = {nullptr, nullptr};
        std::size_t onwardCount = 0;
        // Change of the face's coverage of the line at the point (in half steps: 0 outside the
        // face, 1 along its boundary, 2 inside), and the coverage up to and including the point.
        int step = 0;
        int coverage = 0;
    };

    void reset(const Vector3& at, double keyOnAxis);

    Vector3 position;
    double key = 0.0;
    Vertex* vertex = nullptr; // the vertex built at the point, or none
    bool touchedByBoth = false;
    bool insideBothAfter = false; // the stretch to the next point lies inside both faces
    CrossingPoint* next = this;
    CrossingPoint* prev = this;
    FaceSide side[2];
};

// The work area of one boolean operation (and of the section and interference built on it). It
// holds the operands, the result under construction, the sorted candidate-face lists, the tables
// of the current face pair and the classification lists. One work area is kept per thread and
// reused (interference makes one test per voxel box); BooleanWorkLease hands it out.
//
// Ownership: from the preparation on, the work area records every face and edge it takes over
// from the operands or creates, so that a failed operation can delete each exactly once however
// far it got (the operands' face lists are taken apart during the operation). New vertices go to
// the front of operand A's vertex list, which stays intact throughout.
//
// Split by topic: BooleanWork.cpp (life cycle, records, pools), BooleanWorkSweep.cpp
// (preparation and pair sweep), BooleanWorkIntersect.cpp (the face-pair intersection),
// BooleanWorkInsert.cpp (placing new edges at vertices).
class BooleanWork {
public:
    BooleanWork();
    ~BooleanWork();
    BooleanWork(const BooleanWork&) = delete;
    BooleanWork& operator=(const BooleanWork&) = delete;

    // Starts an operation on the two operands: stage 0, empty result, lists and records.
    void begin(Body& a, Body& b);
    // Forgets the operands and every record (the entities belong to someone else by now).
    void end();
    // Deletes every face and edge taken over or made (each exactly once, whatever links they have
    // by now) and empties the operands' face lists; the operands keep their vertices, surfaces and
    // curves. The result is forgotten. Used when an operation fails during stage 1, and by tests
    // after inspecting what a hook left.
    void discardTakenEntities();

    // --- Preparation and sweep (BooleanWorkSweep.cpp) ---
    // Stage 1: the overlap box, the marks cleared, faces outside the overlap box processed at once
    // with a seed class, candidates sorted by their box's minimum x and chained to the sentinel
    // face. Throws eBadPlane (9) for a candidate whose key is not finite.
    void prepare();
    // The sweep and prune along x over the candidate lists; every pair whose boxes overlap
    // (strictly in y and z) goes through intersectFaces.
    void sweep();

    // --- Face-pair intersection (BooleanWorkIntersect.cpp) ---
    // The plane test of the pair (f of A, g of B); fills the signed-distance table. False when the
    // pair is skipped (parallel planes, a face wholly on one side). Throws eBadPlane (9) for a null
    // normal and 1038 when the padded table would exceed its 20000 entries.
    bool straddles(Face* f, Face* g);
    // The line axis (largest |component| of n_f x n_g, ties to x, then y) and its sense.
    void chooseLineAxis(Face* f, Face* g);
    // Inserts or reuses the crossing point of `edge` at fraction t (t = 0: its start vertex) and
    // records the edge for face `faceIndex` (0 for f, 1 for g). `edgeBefore` is the edge before it
    // in the loop (the onward candidate when the side before is 0).
    CrossingPoint* addCrossingPoint(Edge* edge, Edge* edgeBefore, double t, int sideBefore, int sideAfter,
                                    int faceIndex);
    // The whole phase for one pair: splits the edges of each face where they pass through the
    // other face and builds a pair of opposite intersection edges in each face along every stretch
    // of the line inside both; the four edges of a stretch become one partner ring with the cut mark.
    void intersectFaces(Face* f, Face* g);

    // --- Placing new edges (BooleanWorkInsert.cpp) ---
    // Places `edge` (from the point's vertex) in the loop of the face at the point: its
    // predecessor is chosen from the intersection pairs already at the vertex or from the point's
    // fan edges; `opposite` is its partner running back, whose successor is chosen with it.
    void insertEdgeAtVertex(Edge* edge, Edge* opposite, CrossingPoint* point, int faceIndex, Face* face);

    // --- Cut faces and classification (BooleanWorkClassify.cpp, BooleanWorkLoops.cpp) ---
    // The whole phase: every face of the processed list is processed in order (cut faces cut into
    // loop pieces, pieces and uncut faces classified, classes spread across pre-existing edges to
    // the faces beyond); when the list runs out a seed is taken from the ring, cheapest test first
    // (a cut face, the section's vertex sides, the overlap box, then random rays).
    void classifyFaces();
    // Joins A's and B's candidate lists into the classification ring (through next and prev).
    void buildRing();
    // Gathers the loop pieces of a cut face whose intersection edges formed loops of their own and
    // bridges each hole to an enclosing boundary; returns the face's number of edges.
    std::size_t splitLoops(Face* face);
    // Gives the piece holding `edge` its class (found on it, or from its first cut edge) and
    // spreads it across the piece's pre-existing edges.
    void classifyPiece(Edge* edge);
    // The class of the piece at its cut edge from the nearest face of the other operand around it.
    std::uint32_t classifyAtCutEdge(Edge* edge);
    // The box shortcut: the first ring face with a vertex outside the overlap box, seeded there.
    Face* findFaceOutsideBox();
    // 0 outside, 1 on a vertex, 2 on an edge, 3 on a face, 4 inside the operand the face does not
    // belong to, -1 undecided: random rays over that operand's faces, cut faces with all loops.
    int classifyPointInWork(const Vector3& point, bool faceOfA);

    // --- Assembly and the boolean's core (BooleanWorkAssembly.cpp) ---
    // The union core on the operands: the shortcuts for operands without faces, then preparation,
    // sweep, classification, assembly and the coplanar marks. On any failure both operands are
    // emptied and the code thrown on (a foreign exception becomes 1999).
    void runUnionCore();
    // The result takes the kept pieces and faces, the used vertices, surfaces and curves.
    void assemble();
    // Cut edges of simple pairs: the partner loses the cut mark, coplanar pairs become removable.
    void markCoplanarEdges();

    // --- Section and interference (BooleanWorkSection.cpp) ---
    // Section mode's preparation, in place of the box pruning and the sorted candidate lists: the
    // body's vertices are marked by their side of the section face's plane; the body's faces with
    // vertices on both sides (or on it) are the candidates, each paired with the section face; every
    // other face is processed at once with the class of its first vertex's side.
    void prepareSection();
    // Interference's preparation and sweep in counting form on the begun operands (the bodies'
    // face lists untouched; candidates chained through Face::work): whether some pair of faces
    // crosses.
    bool runInterference();
    // The penetration test of interference: whether faces f and g cross along a stretch where
    // both cover the line, with ef / eg the boundary edge of each face that the stretch runs along
    // (none where the face covers it with its inside). Throws 1034 when no face lies round an edge.
    bool penetrates(Face* f, Face* g, Edge* ef, Edge* eg);

    // Seeds found geometrically (by the overlap box or by rays) and point tests made by the last
    // classification; with cut faces and spreading, one seed per connected region of uncut faces.
    std::size_t geometricSeeds = 0;
    std::size_t pointTests = 0;

    // --- Test hooks (tests only) ---
    // Runs begin, the preparation and the sweep (or one chosen pair of faces, f of a and g of b)
    // on the two bodies, then chains each body's faces back into its own list in their first order,
    // so the bodies can be inspected. `pairObserver`, when set, is called after every pair.
    void runSweepForTesting(Body& a, Body& b);
    void runPairForTesting(Body& a, Body& b, Face* f, Face* g);
    // The preparation, the sweep and the classification, then the faces chained back as above.
    void runClassificationForTesting(Body& a, Body& b);
    std::function<void(Face*, Face*)> pairObserverForTesting;
    // The faces taken over from the operands (A's, then B's, each in list order) and every edge
    // taken over or made.
    const std::vector<Face*>& takenFaces() const { return faceRecord; }
    const std::vector<Edge*>& takenEdges() const { return edgeRecord; }
    // The sorted crossing points of the last pair (the sentinel excluded).
    std::vector<const CrossingPoint*> crossingPointsForTesting() const;
    // Pairs tested by the sweep, pairs past the straddle test and pairs past the key tests.
    std::size_t pairsTested = 0;
    std::size_t pairsStraddling = 0;
    std::size_t pairsIntersected = 0;

    // --- Fields, in the order of the work area ---
    Body* operandA = nullptr;
    Body* operandB = nullptr;
    Body result;
    // 0 operands untouched, 1 their faces are being taken apart, 2 their entities are the result's.
    std::uint32_t stage = 0;
    // Per operand, the head of its candidate list (through Face::next, ended by the sentinel face).
    Face* candidates[2] = {nullptr, nullptr};
    double overlapBox[6] = {0, 0, 0, 0, 0, 0};
    // The processed-face list (through Face::next, null-terminated) and the classification ring.
    Face* processedHead = nullptr;
    Face* processedTail = nullptr;
    Face* ringStart = nullptr;
    // The signed-distance table of the current pair: f's run, then g's, each padded by a copy of
    // its last entry before and of its first entry after. Sides: +1 above, -1 below, 0 on the plane.
    std::array<double, kDistanceTableCapacity> distances;
    std::array<std::int8_t, kDistanceTableCapacity> sides;
    int lineAxis = 0;
    bool lineSensePositive = true; // n_f x n_g has a positive component on the line axis
    // Per face of the pair, the lowest and highest key of its crossing points.
    double keyLow[2] = {0, 0};
    double keyHigh[2] = {0, 0};
    // The head of the sorted crossing-point list (key and position 1e30).
    CrossingPoint pointHead;
    bool sectionMode = false;
    Face* sectionFace = nullptr;
    // Interference: the faces outside the overlap box (through Face::work), whether a pair reported
    // crossing, and whether an operand has no candidate face.
    Face* outsideFaces = nullptr;
    bool crossing = false;
    bool operandWithoutCandidate = false;
    // Interference runs the pair steps in counting form: no edges stored, no limits.
    bool countingOnly = false;

private:
    friend class BooleanWorkLease;

    // Records and makers (BooleanWork.cpp).
    Edge* makeEdge(Vertex* start, Face* face);
    Vertex* makeVertex(const Vector3& at);
    CrossingPoint* acquirePoint(const Vector3& at, double key);
    void releasePoints();
    void restoreFaceListsForTesting();
    // Every edge whose start vertex is `from` starts at `to` instead.
    void redirectVertex(Vertex* from, Vertex* to);

    // Preparation and sweep helpers (BooleanWorkSweep.cpp).
    void takeOverFaces(Body& body, bool isA);
    void appendProcessed(Face* face);
    void pairFaces(Face* f, Face* g);

    // Classification helpers (BooleanWorkClassify.cpp).
    void processFace(Face* face);
    void takeFromRing(Face* face);
    Face* sectionSeed();
    Face* raySeed();
    std::size_t countPieces(Face* face);

    // Assembly helpers (BooleanWorkAssembly.cpp).
    void assembleCutFace(Face* face);
    void assembleUncutFace(Face* face);
    void checkAndResetRings();
    void moveUsedEntities(Body& operand);
    void emptyOperandsAfterFailure();
    void deleteDoomed();

    // Interference helpers (BooleanWorkSection.cpp).
    void prepareInterference();
    void countCrossings();

    // Pair steps (BooleanWorkIntersect.cpp).
    void crossingsOfFace(int faceIndex);
    void coverageWalk(int faceIndex);
    void splitCrossings(int faceIndex);
    void buildIntersectionEdges(int faceIndex, Face* face);
    void joinStretch(CrossingPoint* point);
    void splitAt(Edge* edge, CrossingPoint* point);
    void ensureVertex(CrossingPoint* point);

    // The pair's two faces and, per face, its loop in walk order and where its run of the table
    // starts (the padding entry before its first vertex).
    Face* pairFace[2] = {nullptr, nullptr};
    std::vector<Edge*> pairLoop[2];
    std::size_t runStart[2] = {0, 0};
    double boxLowOfG = 0.0;
    double boxHighOfG = 0.0;

    // Every face taken over (A's first), how many of them are A's, and every edge taken or made.
    std::vector<Face*> faceRecord;
    std::size_t faceRecordOfA = 0;
    std::vector<Edge*> edgeRecord;

    // Crossing points are reused from pair to pair; `pointsUsed` of them are in the list.
    std::vector<std::unique_ptr<CrossingPoint>> pointPool;
    std::size_t pointsUsed = 0;

    // Scratch of the candidate sort: keys with their faces.
    struct Candidate {
        double key;
        Face* face;
    };
    std::vector<Candidate> candidateScratch;
    // Faces and edges the assembly discards, deleted when the entities pass to the result.
    std::vector<Face*> doomedFaces;
    std::vector<Edge*> doomedEdges;
    bool inUse = false;
};

// Hands out the calling thread's work area, or a fresh one when the thread's is in use (an
// operation started from inside another), and begins the operation on it when given the operands.
class BooleanWorkLease {
public:
    BooleanWorkLease();
    BooleanWorkLease(Body& a, Body& b);
    ~BooleanWorkLease();
    BooleanWorkLease(const BooleanWorkLease&) = delete;
    BooleanWorkLease& operator=(const BooleanWorkLease&) = delete;

    BooleanWork& operator*() const { return *work; }
    BooleanWork* operator->() const { return work; }

private:
    std::unique_ptr<BooleanWork> own;
    BooleanWork* work;
};

// The boolean of Body::boolean on a given work area; with a section face, in section mode.
Body& runBoolean(BooleanWork& work, Body& a, Body& result, Body& b, BooleanOperation operation,
                 Face* sectionFace);

// Test hook: the calling thread's next boolean core throws `code` at its fault point of the given
// stage (0 before the preparation, 1 after the assembly has sorted out the processed faces, 2 after
// the used entities passed to the result), or a std::bad_alloc in its place with `foreign`.
void armBooleanFaultForTesting(ErrorCode code, std::uint32_t stage, bool foreign = false);

// Whether the direction c - o lies in the sector swept clockwise, seen from the side the normal
// points to, from a - o to b - o (for a corner a -> o -> b of a counter-clockwise loop, the face's
// interior at o). A direction within a squared distance of 1e-20 of either bound counts as
// inside. Throws 1001 when one of the three directions is null.
bool isInsideSector(const Vector3& a, const Vector3& o, const Vector3& b, const Vector3& c,
                    const Vector3& normal);

} // namespace Polyvar
