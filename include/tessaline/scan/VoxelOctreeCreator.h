#pragma once

// Builds one voxel container's part of a scan file from its points: a sparse octree over the
// container's cell box, thinned so that a cell no larger than the leaf size keeps one point, whose
// node words and 16-byte point records are written level by level into temporary files that the
// scan writer later copies into the new scan file.
//
// Kept as the format asks: every cell of the leaf size or less keeps exactly one point (the one
// nearest its centre, the first of equally near ones), so close points that were not deleted can
// be thinned away. The scan rewrite builds with a 2 mm leaf size.
//
// The points stand in random order in the result (they are shuffled before they are added, and
// again when thinning dropped some); leaf node words name them by index. Level of detail d is the
// first count(d) points, count(d) being the interior nodes of level d plus every leaf down to d,
// so each level is a prefix and a uniform sample of the container.
//
// Order of calls: construct, set the flags, shufflePoints, addPoints (or addPoint for every point,
// polling the cancellation function before each), splitNodes, mergeNodes, computeNormals (when
// asked for), buildLevels, writeTempFiles; or createOctree for everything up to the level build.
// Every pass asks the cancellation function first and stops when it answers true; once it has
// answered true the build is stopped for good (later passes stop at once, nothing is written).
// The points belong to the builder from addPoints to writeTempFiles: the passes read them as
// addPoints found them.
//
// addPoints on a fresh builder works the tree out in a flat form (sorted cell keys) and the
// passes after it carry that form on, polling as often as their rounds would; the nodes are made
// only when something asks for them (getRoot, getLevel, computeNormals, addPoint, a second
// shuffle or pass, or a stop in a pass, which then replays the rounds up to the poll that
// stopped it). Either way the tree, the words, the point order and the polls are the same.
// createOctree on a fresh builder draws its shuffle first but moves the points only in the level
// build, together with the gather of the kept points (they move once, not twice): while it runs,
// a cancellation function looking at the points sees them unshuffled.
//
// Limits: a container holds at most 524,288 kept points (a node word indexes them with 19 bits)
// and its tree at most 32 levels; the level build refuses a tree beyond either with a log line.
// Coordinates are written in 18-bit fields of 0.001 units from the cell's minimum corner, clamped
// to 0 .. 262,143.
//
// One builder is used by one thread; builders on different threads share nothing (the shuffles
// draw from the calling thread's generator of the common library). Removed nodes and the tree at
// destruction go to Memory::delayedDelete.
//
// The template is instantiated once, for BasicOctreeImportPoint, in the engine library.

#include <tessaline/Export.h>
#include <tessaline/scan/BasicOctreeImportPoint.h>
#include <tessaline/scan/OctreeIntermediateNode.h>

#include <common/QBBox.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

class HelperNodePool;
class VoxelHelperNode;

template <typename PointT>
class TESSALINE_ENGINE_API VoxelOctreeCreator {
public:
    static constexpr int kMaxLevels = 32;
    // Node words index points and next-level nodes with 19 bits.
    static constexpr std::uint32_t kMaxPoints = 1u << 19;
    // The depth down to which addPoint creates nodes; deeper cells come from the split pass.
    static constexpr int kDefaultInsertionDepth = 8;

    // One level of the built tree.
    struct LevelRecord {
        // The level's nodes: after the level build grouped by parent, in the parents' order.
        std::vector<VoxelHelperNode*> nodes;
        std::uint32_t interiorCount = 0;
        std::uint32_t leafCount = 0;
        // The leaves of this level and every level above it.
        std::uint32_t cumulativeLeafCount = 0;
    };

    // `points` stays the caller's; the builder reorders and replaces its contents. The three
    // temporary files are tempFolder + name + ".temp07", ".temp06" and ".temp013" (plain
    // concatenation: the folder ends with its separator). The leaf size is the larger of the two
    // sizes (metres), the minimum leaf size the second. The root's box is the cell box.
    VoxelOctreeCreator(std::vector<PointT>* points, const std::wstring& name, const std::wstring& tempFolder,
                       const QBBox& cellBox, std::function<bool()> cancel, double leafSize,
                       double minLeafSize);
    // Hands the tree to delayed deletion.
    virtual ~VoxelOctreeCreator();
    VoxelOctreeCreator(const VoxelOctreeCreator&) = delete;
    VoxelOctreeCreator& operator=(const VoxelOctreeCreator&) = delete;

    // Shuffles the points (and their time stamps), adds each (polling the cancellation function
    // before each add; true ends the build), runs the split and merge passes, computes normals
    // when asked to and no suppressing flag is set, and builds the levels. False when cancelled
    // or when the level build fails.
    virtual bool createOctree();

    // A uniform shuffle of the points, time stamps alongside.
    void shufflePoints();
    // Adds every point, in index order, polling the cancellation function before each add; false
    // when it answered true. For a builder that holds no point yet, the points enter the tree in
    // the depth-first order of their cells (far fewer cache misses), each cell's points in index
    // order, so the tree is the one that adding them one by one in index order makes.
    bool addPoints();
    // Inserts point `index` down to its leaf, creating the nodes of its path; a leaf is made at
    // the insertion depth or where the leaf size reaches the cell's x extent.
    void addPoint(int index);
    // Until every leaf holds one point: a leaf larger than the leaf size hands its points to its
    // children, a smaller one keeps the point nearest its centre (the first of equally near ones).
    void splitNodes();
    // Until no node has only leaves holding at most one point between them as children: such a
    // node takes over its children's points and becomes a leaf, so single-point chains collapse.
    void mergeNodes();
    // The normal of each leaf point from a least-squares plane through at least 9 leaf points
    // around it (fewer than 9 leaves, or a single level: nothing).
    void computeNormals();
    // Levels, counts, representatives and the final point order (see the file comment). False,
    // with a log line, for a tree 32 levels deep or deeper or more than kMaxPoints kept points.
    bool buildLevels();
    // Writes ".temp07" (node words, then point records) and ".temp06" (segment ids), and
    // ".temp013" (time stamps) when the builder has them, and fills the result's counts. False
    // when a file cannot be written or the failure flag is set.
    bool writeTempFiles(OctreeIntermediateNode<PointT>& result);

    // Optional time stamps, one per point, reordered with the points and written to ".temp013" in
    // the final point order. Null (the default): no ".temp013". A list of another length than the
    // points is refused with a log line and sets the failure flag.
    void setTimeStamps(std::vector<std::uint64_t>* timeStamps);

    void setComputeNormals(bool compute) { m_computeNormals = compute; }
    bool getComputeNormals() const { return m_computeNormals; }
    void setSuppressNormals(bool suppress) { m_suppressNormals = suppress; }
    bool getSuppressNormals() const { return m_suppressNormals; }
    // The rewrite's flag: its points keep their stored normals.
    void setKeepStoredNormals(bool keep) { m_keepStoredNormals = keep; }
    bool getKeepStoredNormals() const { return m_keepStoredNormals; }
    // Makes writeTempFiles report false; set by a failed level build, a cancellation or memory
    // running out.
    void setFailed(bool failed) { m_failed = failed; }
    bool getFailed() const { return m_failed; }

    int getInsertionDepth() const { return m_insertionDepth; }
    double getLeafSize() const { return m_leafSize; }
    double getMinLeafSize() const { return m_minLeafSize; }
    const std::wstring& getNodeFilePath() const { return m_nodeFilePath; }
    const std::wstring& getSegmentIdFilePath() const { return m_segmentIdFilePath; }
    const std::wstring& getTimeStampFilePath() const { return m_timeStampFilePath; }
    // The tree and the level lists, made from the flat form first when they are not made yet.
    const VoxelHelperNode* getRoot() const;
    int getDeepestLevel() const { return m_deepestLevel; }
    const LevelRecord& getLevel(int level) const;

private:
    struct FlatState;

    // Asks the cancellation function; once it answered true every later pass stops at once.
    bool cancelled();
    // The cancellation function alone, for the flat passes' polls.
    bool askCancel();
    std::uint32_t addedCount() const;
    // createOctree's passes, between making the pending shuffle.
    bool buildOctree();
    // Makes a pending shuffle (the points and their time stamps move); nothing when none is.
    void makeShuffle();
    // No point and no child yet.
    bool isFreshRoot() const;
    // The passes node by node.
    void insertAll(std::uint32_t count);
    void splitTree();
    void mergeTree();
    // Makes the nodes of the flat form's stage; nothing when the tree is made.
    void makeTree();
    void makeLevelledTree();
    // A flat pass stopped at its poll-th poll: the tree of the stage before it, then the pass node
    // by node with the same answers to its polls.
    void replayStoppedPass(int poll, void (VoxelOctreeCreator::*pass)());
    bool flatLevels();
    void insert(std::uint32_t index);
    void splitLeaf(VoxelHelperNode* leaf, std::vector<VoxelHelperNode*>& crowded);
    // One subtree as the merge rounds see it.
    struct Collapse {
        std::size_t points = 0;
        // The round in which the subtree's root merges (0: never).
        int round = 0;
        bool collapses = false;
    };
    // With `rounds`: only counts the rounds of the pass into it. Without: makes the merges of the
    // rounds before stopBefore.
    Collapse collapseOf(VoxelHelperNode* node, int* rounds, int stopBefore);
    void mergeNode(VoxelHelperNode* node);
    bool levelTree();
    bool writeNodeFile() const;
    bool writeSegmentIdFile() const;
    bool writeTimeStampFile() const;

    int m_insertionDepth = kDefaultInsertionDepth;
    double m_leafSize = 0.0;
    double m_minLeafSize = 0.0;
    std::function<bool()> m_cancel;
    std::wstring m_nodeFilePath;
    std::wstring m_segmentIdFilePath;
    std::wstring m_timeStampFilePath;
    std::vector<PointT>* m_points = nullptr;
    int m_pointCount = 0;
    VoxelHelperNode* m_root = nullptr;
    int m_deepestLevel = 0;
    LevelRecord m_levels[kMaxLevels];
    bool m_computeNormals = false;
    bool m_suppressNormals = false;
    bool m_keepStoredNormals = false;
    bool m_failed = false;
    // Not owned, like the points.
    std::vector<std::uint64_t>* m_timeStamps = nullptr;
    bool m_cancelled = false;
    // Leaves that came to hold more than one point (by adds or by a stopped split): the split
    // pass starts from them instead of walking the tree. Points leave a node only when a split
    // empties or thins it, and such a node is never merged away while it holds two, so the list
    // never names a deleted node.
    std::vector<VoxelHelperNode*> m_crowdedLeaves;
    // The node words of the level build, in level order.
    std::vector<std::uint32_t> m_nodeWords;
    // Where the nodes come from; the builder holds one reference, each node another.
    HelperNodePool* m_pool = nullptr;
    // The tree in flat form while its nodes are not made.
    std::unique_ptr<FlatState> m_flat;
};

extern template class VoxelOctreeCreator<BasicOctreeImportPoint>;

} // namespace Marvane::Tessaline::SDK::Engine
