#pragma once

// The box that limits what is shown of the point clouds: points outside it are left out of
// drawing, and selections can be confined to it. It is a mesh of exactly six quads built by
// createBox with one segment per axis and posed by a translation to its centre (or by fromVectors),
// its corners kept in world coordinates. The point drawing reads its six face planes and its
// height; the project refits it to the scans' bounds (fromBounds).
//
// The faces, in createBox order (the indices every operation here uses), with their outward
// normals: 0 z = min (0, 0, -1), 1 z = max (0, 0, 1), 2 x = min (-1, 0, 0), 3 x = max (1, 0, 0),
// 4 y = min (0, -1, 0), 5 y = max (0, 1, 0). Corner 3 of face 0 and corner 0 of face 1 both lie at
// (x min, y min), on the bottom and the top. Each plane's normal points out of the box, so a point
// is inside when its signed distance to all six planes is at most 0.
//
// A box starts hidden; the host shows it. Operations that walk faces 0 to 5 need the six quads
// every construction path builds: on a box whose faces were cleared or replaced through the mesh
// operations they do nothing (or answer false, or 0). Host thread only; readers of its planes run
// while it is not being changed.

#include <tessaline/Export.h>
#include <tessaline/core/ekMesh.h>

#include <common/QBBox.h>
#include <common/QBVector3T.h>

namespace Marvane::Tessaline::SDK::Engine {

class CqmpLimitBoxes;
class LimitBoxNode;

class TESSALINE_ENGINE_API ekLimitBox : public ekMesh {
public:
    // An axis whose extent is below this (min + kMinExtent >= max: flat, degenerate or inverted)
    // is widened by fromBounds to kDegenerateExtent about its centre.
    static constexpr double kMinExtent = 0.015;
    static constexpr double kDegenerateExtent = 5.0;
    // fromVectors leaves the box alone while every component is within this of the current pose.
    static constexpr double kPoseTolerance = 0.01;

    // The box from (-5, -5, 0) to (5, 5, 5): the engine's start-up box and what reset restores.
    static QBBox getDefaultBounds();

    // Transform type 7, selection type 2, class name "Default", node colour (0, 0.4, 0.8, 0.15),
    // hidden, first time set, back faces not shown, no original box, no backup; then
    // fromBounds(box).
    explicit ekLimitBox(const QBBox& box);
    // clear(), then the backup box is deleted.
    ~ekLimitBox() override;

    // The point drawing does the limit box's work: nothing is drawn here, 0 (onDrawRender, which
    // calls this, answers 0 too).
    int onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode) override;
    // Null: copies go through copyFrom or backupLimitBox.
    ekSceneNode* onCopy() override;

    // Rebuilds the six faces to span the box: the mesh cleared and the transforms reset, each
    // degenerate axis widened (see kMinExtent), the faces made about the origin, the position
    // set to the box's centre, the name "Default", then updateAll, which moves the corners out
    // to the box.
    void fromBounds(const QBBox& box);
    // Re-poses the box (position, scale, rotation, in that order, then updateAll), relative to
    // its current pose; nothing happens while the translation, rotation and scale each match
    // within kPoseTolerance.
    void fromVectors(const QBVector3T<double>& position, const QBVector3T<double>& rotation,
                     const QBVector3T<double>& scale);
    // Hidden, node colour (1, 1, 0, 0), fromBounds(getDefaultBounds()).
    void reset();
    // The distance from corner 3 of face 0 to corner 0 of face 1: the extent along the box's z.
    float getHeight() const;
    // True for a hidden box when ignoreIfHidden is set; otherwise whether p lies on the inner
    // side of all six face planes (points on a face count as inside).
    bool pointInBox(const QBVector3T<double>& p, bool ignoreIfHidden) const;

    // Flags and a box the host keeps with the limit box.
    void setFirstTime(bool firstTime) { m_firstTime = firstTime; }
    bool getFirstTime() const { return m_firstTime; }
    void setShowBackFacingPolygons(bool show) { m_showBackFacingPolygons = show; }
    bool getShowBackFacingPolygons() const { return m_showBackFacingPolygons; }
    void setOriginalBoundingBox(QBBox box) { m_originalBoundingBox = box; }
    QBBox getOriginalBoundingBox() const { return m_originalBoundingBox; }

    // The 24 corner positions (face i, corner j), then visibility, name and first-time flag from
    // the record, then updateAll; the pose is unchanged, so the corners stay where the record
    // put them.
    void onLoad(const LimitBoxNode& node);
    // Adds one LimitBox (Visible, NodeName, FirstTime) with six Face children of four Vertex
    // children each, in face and corner order. The box written is the backup when the
    // coordinate system has changed (getCoordinateSystemChanged), else this box; with the
    // coordinate system changed and no backup nothing is written. A null element, or a box
    // without its six quads, writes nothing and logs.
    void onSave(CqmpLimitBoxes* element) const;
    // The node fields, flags and original box, visibility, name and coordinate-system flag of
    // the source, and each corner of faces 0 to 5 as a whole record, each face's plane rebuilt.
    // No re-pose follows: the corners are the source's world corners and the transform is the
    // source's.
    void copyFrom(ekLimitBox* source);
    // Replaces the backup by a new box copied from this one.
    void backupLimitBox();
    // The backup, still owned by this box, or null.
    ekLimitBox* getBackupLimitBox() { return m_backupLimitBox; }
    const ekLimitBox* getBackupLimitBox() const { return m_backupLimitBox; }

private:
    // Whether the mesh holds the six quads of a limit box.
    bool hasBoxFaces() const;

    bool m_firstTime = true;
    bool m_showBackFacingPolygons = false;
    QBBox m_originalBoundingBox;
    ekLimitBox* m_backupLimitBox = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
