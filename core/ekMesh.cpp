/*
 * Keeps a mesh as a list of triangle and quad faces that it owns, builds boxes, draws the faces
 * and tests rays against them. Corners are stored already posed, so a new placement reaches them
 * through updateAll: buildTransform keeps the inverse of the old pose, and updateFaces carries the
 * corners from there to the new one. New faces go through adoptNewFace, which builds their planes
 * and marks the list unsorted. sortMesh later puts triangles first and counts both kinds, which
 * the edge and vertex totals depend on.
 */
#include <tessaline/core/ekCamera.h>
#include <tessaline/core/ekFace.h>
#include <tessaline/core/ekMesh.h>
#include <tessaline/projectfile/SceneLoadRecords.h>
#include <tessaline/render/ekHardwareRenderer.h>

#include <common/QBBox.h>
#include <common/QBPlane.h>
#include <common/QBTransform.h>
#include <utility/QBLog.h>

#include <algorithm>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

const QBVector4T<float> kSelectionOutlineColor(0.5f, 1.0f, 0.5f, 1.0f);

// The depth ranges of a selected mesh: its faces are pushed back a little and its outline
// forward, so the outline stays in front of the faces it lies on.
constexpr float kSelectedFacesNear = 0.0001f;
constexpr float kSelectedOutlineFar = 0.99999f;

// The caller passes the bare method name. With "getFaceAt", index 5 and size 3 the message reads
// "Error --> ekMesh::getFaceAt(): expected an index below 3, got 5".
void logIndexOutside(const wchar_t* method, int index, std::size_t size)
{
    QBLog::getLogFile()->addMessage(std::wstring(L"Error --> ekMesh::") + method +
                                        L"(): expected an index below " + std::to_wstring(size) + L", got " +
                                        std::to_wstring(index),
                                    true);
}

// A copy of a source face's corners for ekMesh::copyFrom: whole records, the selected bit
// cleared and the position carried by `toLocal`.
template <typename Face>
Face* copyFaceToLocal(ekFace& source, const QBTransform& toLocal)
{
    // The corner count comes from the new face, so the caller must pick a Face type with no more
    // corners than the source has. The planes are not built here; adoptNewFace does that when it
    // takes the result over.
    auto* face = new Face();
    for (int i = 0; i < face->getNumVerts(); ++i) {
        // A copy by value, so clearing the selected bit and moving the position leave the source
        // mesh untouched.
        ekRenderVert corner = *source.getVertexAt(i);
        corner.setSelected(false);
        corner.position = toLocal * corner.position;
        face->setVertexAt(i, corner);
    }
    return face;
}

} // namespace

ekMesh::ekMesh()
{
    setTransformType(7);
    setSelectionType(15);
    setNodeClassName(L"ekMesh");
    setNodeColor(QBVector4T<float>(0.5f, 0.5f, 0.5f, 1.0f));
}

ekMesh::~ekMesh()
{
    clear();
}

// Mode 2 fills the faces with a shaded colour and mode 0 draws their edges; in another mode no
// face is drawn, though a selected mesh still gets its outline. Corners are sent as stored,
// because updateFaces has already posed them. Returns 0 when the camera or renderer is null and 1
// otherwise.
int ekMesh::onDrawViewport(const ekCamera* camera, ekHardwareRenderer* renderer, int mode)
{
    if (renderer == nullptr || camera == nullptr) {
        QBLog::getLogFile()->addMessage(
            std::wstring(L"Error --> ekMesh::onDrawViewport(): expected a camera and a renderer, got ") +
                (camera == nullptr ? L"no camera" : L"no renderer"),
            true);
        return 0;
    }
    if (!m_sorted) {
        sortMesh();
    }
    if (isSelected()) {
        renderer->setDepthRange(kSelectedFacesNear, 1.0f);
    }
    const QBVector4T<float>& base = getNodeColor();
    // getView is the direction the camera looks in; its negation points towards the viewer.
    const QBVector3T<double> towardsViewer = -getView(camera->getCameraTransform());
    QBVector3T<float> corners[4];
    for (ekFace* face : m_faces) {
        const int n = face->getNumVerts();
        // Only triangles and quads are drawn; a face of another count would not fit `corners`.
        if (n != 3 && n != 4) {
            continue;
        }
        for (int k = 0; k < n; ++k) {
            corners[k] = face->getVertexAt(k)->position;
        }
        if (mode == 2) {
            // The product shrinks as the face turns away from the viewer and is negative once it
            // points the other way; from kMinShade downwards the floor is used instead.
            const double facing = towardsViewer.dot(face->getPlane()->getNormal());
            const float shade = static_cast<float>(facing > kMinShade ? facing : kMinShade);
            const QBVector4T<float> color = base * shade;
            if (n == 4) {
                renderer->drawFilledRect(corners, color);
            } else {
                renderer->drawFilledTriangle(corners, color);
            }
        } else if (mode == 0) {
            for (int k = 0; k < n; ++k) {
                const QBVector3T<float> line[2] = {corners[k], corners[(k + 1) % n]};
                renderer->drawLine(line, base, 1);
            }
        }
    }
    if (isSelected()) {
        renderer->setDepthRange(0.0f, kSelectedOutlineFar);
        drawOutline(renderer, kSelectionOutlineColor);
        // Back to the full range, or whatever is drawn next would keep the outline's range.
        renderer->setDepthRange(0.0f, 1.0f);
    }
    return 1;
}

int ekMesh::onDrawRender(const ekCamera* camera, ekHardwareRenderer* renderer, int mode)
{
    return onDrawViewport(camera, renderer, mode);
}

ekSceneNode* ekMesh::onCopy()
{
    // Sorting the source first hands its faces to the copy with triangles in front. The copy still
    // counts as unsorted, since adoptNewFace resets the flag, and sorts itself when it first needs
    // the counts.
    sortMesh();
    auto* copy = new ekMesh();
    copy->copyFrom(*this);
    return copy;
}

// The order matters: updateFaces reads both the new transform and the inverse of the old one, and
// buildTransform sets them.
void ekMesh::updateAll()
{
    buildTransform();
    updateFaces();
}

// The first face hit in list order wins, not the nearest one, so sorting the mesh can change which
// face answers. Use the hit point only when the result is true; a face whose plane is met outside
// its corners may already have written to it.
bool ekMesh::intersectsRay(const QBVector3T<double>& origin, const QBVector3T<double>& direction,
                           QBVector3T<double>& hit)
{
    for (ekFace* face : m_faces) {
        if (face->intersectsRay(origin, direction, hit)) {
            return true;
        }
    }
    return false;
}

int ekMesh::getNumFaces()
{
    return static_cast<int>(m_faces.size());
}

ekFace* ekMesh::getFaceAt(int index)
{
    // The sign is tested before the cast, since a negative int turns into a huge std::size_t.
    if (index < 0 || static_cast<std::size_t>(index) >= m_faces.size()) {
        logIndexOutside(L"getFaceAt", index, m_faces.size());
        return nullptr;
    }
    return m_faces[static_cast<std::size_t>(index)];
}

const ekFace* ekMesh::getFaceAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_faces.size()) {
        logIndexOutside(L"getFaceAt", index, m_faces.size());
        return nullptr;
    }
    return m_faces[static_cast<std::size_t>(index)];
}

// Deletes the faces, so pointers obtained from getFaceAt dangle afterwards. The transforms go back
// to identity as well, which means that corners added next are taken as local coordinates by the
// following updateAll.
void ekMesh::clear()
{
    resetTransforms();
    getBoundingBox().clear();
    m_sorted = false;
    for (ekFace* face : m_faces) {
        delete face;
    }
    m_faces.clear();
}

// The mesh takes ownership of an accepted face and deletes it in clear, so it must come from new
// and must not be deleted by the caller. A null or already held face is logged and leaves the mesh
// unchanged.
void ekMesh::addFace(ekFace* face)
{
    if (face == nullptr) {
        QBLog::getLogFile()->addMessage(L"Error --> ekMesh::addFace(): expected a face, got null", true);
        return;
    }
    // Holding a face twice would draw and count it twice and delete it twice.
    if (std::find(m_faces.begin(), m_faces.end(), face) != m_faces.end()) {
        QBLog::getLogFile()->addMessage(
            L"Error --> ekMesh::addFace(): expected a face the mesh does not hold, got one it holds", true);
        return;
    }
    adoptNewFace(face);
}

// For faces known to be new and non-null: it skips the duplicate search of addFace, which walks
// the whole list and would make building a large mesh quadratic. Calculating the plane also builds
// the face's edges, centre and bounds.
void ekMesh::adoptNewFace(ekFace* face)
{
    m_sorted = false;
    face->calculatePlane();
    m_faces.push_back(face);
}

// Replaces the current faces with a box centred on the local origin, each side divided into a grid
// of quads. Segment counts below 1 are raised to 1. The bounding box is left cleared here;
// updateBounds or updateFaces fills it.
void ekMesh::createBox(int segX, int segY, int segZ, float width, float height, float depth)
{
    clear();
    setNodeName(L"Box");
    const int nx = std::max(segX, 1);
    const int ny = std::max(segY, 1);
    const int nz = std::max(segZ, 1);
    const float dx = width / static_cast<float>(nx);
    const float dy = height / static_cast<float>(ny);
    const float dz = depth / static_cast<float>(nz);
    const float halfW = width / 2.0f;
    const float halfH = height / 2.0f;
    const float halfD = depth / 2.0f;
    // Opposite sides have equal grids, hence the factor 2: segments 2, 3 and 4 give 2 * (6 + 12 +
    // 8) = 52 quads.
    m_faces.reserve(m_faces.size() + 2u * static_cast<std::size_t>(nx * ny + ny * nz + nx * nz));

    const auto quad = [this](const QBVector3T<float>& c0, const QBVector3T<float>& c1,
                             const QBVector3T<float>& c2, const QBVector3T<float>& c3) {
        auto* face = new ekRenderQuad();
        const QBVector3T<float> corners[4] = {c0, c1, c2, c3};
        for (int k = 0; k < 4; ++k) {
            face->getVertexAt(k)->position = corners[k];
        }
        adoptNewFace(face);
    };
    using V = QBVector3T<float>;
    // Each quad is listed counter-clockwise seen from outside the box, so the plane built from
    // corners 1, 0, 2 has its normal pointing out.
    for (int j = 0; j < ny; ++j) {
        const float y0 = static_cast<float>(j) * dy - halfH;
        const float y1 = static_cast<float>(j) * dy + dy - halfH;
        for (int i = 0; i < nx; ++i) {
            // With width 4 and two segments dx is 2 and halfW is 2, so the columns run from -2 to
            // 0 and from 0 to 2.
            const float x0 = static_cast<float>(i) * dx - halfW;
            const float x1 = static_cast<float>(i) * dx + dx - halfW;
            quad(V(x0, y1, -halfD), V(x1, y1, -halfD), V(x1, y0, -halfD), V(x0, y0, -halfD));
            quad(V(x0, y0, halfD), V(x1, y0, halfD), V(x1, y1, halfD), V(x0, y1, halfD));
        }
    }
    for (int j = 0; j < ny; ++j) {
        const float y0 = static_cast<float>(j) * dy - halfH;
        const float y1 = static_cast<float>(j) * dy + dy - halfH;
        for (int k = 0; k < nz; ++k) {
            const float z0 = static_cast<float>(k) * dz - halfD;
            const float z1 = static_cast<float>(k) * dz + dz - halfD;
            quad(V(-halfW, y0, z0), V(-halfW, y0, z1), V(-halfW, y1, z1), V(-halfW, y1, z0));
            quad(V(halfW, y1, z0), V(halfW, y1, z1), V(halfW, y0, z1), V(halfW, y0, z0));
        }
    }
    for (int i = 0; i < nx; ++i) {
        const float x0 = static_cast<float>(i) * dx - halfW;
        const float x1 = static_cast<float>(i) * dx + dx - halfW;
        for (int k = 0; k < nz; ++k) {
            const float z0 = static_cast<float>(k) * dz - halfD;
            const float z1 = static_cast<float>(k) * dz + dz - halfD;
            quad(V(x0, -halfH, z0), V(x1, -halfH, z0), V(x1, -halfH, z1), V(x0, -halfH, z1));
            quad(V(x0, halfH, z1), V(x1, halfH, z1), V(x1, halfH, z0), V(x0, halfH, z0));
        }
    }
}

// Counts edges per face, so an edge shared by two faces counts twice: a box of one segment per
// axis has 6 quads and yields 24. The counts are valid only after sorting, hence the check.
int ekMesh::getNumEdges()
{
    if (!m_sorted) {
        sortMesh();
    }
    return 3 * m_numTriangles + 4 * m_numQuads;
}

// A face has as many corners as edges and corners are not shared between faces, so both totals are
// the same.
int ekMesh::getNumVerts()
{
    return getNumEdges();
}

ekFace* ekMesh::getInvFaceAt(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_invFaces.size()) {
        logIndexOutside(L"getInvFaceAt", index, m_invFaces.size());
        return nullptr;
    }
    return m_invFaces[static_cast<std::size_t>(index)];
}

// Orders the faces by corner count and records where the triangles end. The sort is stable, so
// faces of one kind keep their relative order. Everything after the last triangle is counted as a
// quad.
void ekMesh::sortMesh()
{
    std::stable_sort(m_faces.begin(), m_faces.end(),
                     [](const ekFace* a, const ekFace* b) { return a->getNumVerts() < b->getNumVerts(); });
    const auto firstNonTriangle = std::find_if(m_faces.begin(), m_faces.end(),
                                               [](const ekFace* face) { return face->getNumVerts() != 3; });
    m_numTriangles = static_cast<std::int32_t>(firstNonTriangle - m_faces.begin());
    m_numQuads = static_cast<std::int32_t>(m_faces.size()) - m_numTriangles;
    m_sorted = true;
}

void ekMesh::invertMesh()
{
    for (ekFace* face : m_faces) {
        face->invert();
    }
}

// Needed after corners were moved directly through getVertexAt, because planes, centres and face
// bounds are stored values that do not follow the corners.
void ekMesh::updatePlanes()
{
    for (ekFace* face : m_faces) {
        face->calculatePlane();
    }
}

// Reads the corners themselves, so it is right even when the faces' own stored bounds are out of
// date.
void ekMesh::updateBounds()
{
    QBBox& box = getBoundingBox();
    box.clear();
    for (ekFace* face : m_faces) {
        for (int k = 0; k < face->getNumVerts(); ++k) {
            box.updateBounds(face->getVertexAt(k)->position);
        }
    }
}

// Must run once for each buildTransform, since a second run would apply the same move again. If
// the old pose was a shift of 5 along x and the new one is 8, a corner at x = 6 goes back to 1
// locally and out to 9.
void ekMesh::updateFaces()
{
    QBBox& box = getBoundingBox();
    box.clear();
    // Corners posed by the old transform go back to local coordinates and out by the new one.
    const QBTransform repose = getTransform() * getInvTransform();
    for (ekFace* face : m_faces) {
        for (int k = 0; k < face->getNumVerts(); ++k) {
            ekRenderVert* corner = face->getVertexAt(k);
            corner->position = repose * corner->position;
        }
        // Has to come after the corners have moved and before getBounds, which returns what this
        // call stores.
        face->calculatePlane();
        box.updateBounds(*face->getBounds());
    }
}

// Faces are appended to those already held, so the target should start empty. The base copy brings
// over the placement and pose, the source's corners are taken back to local coordinates, and the
// end of the method poses them again with the rebuilt transform.
void ekMesh::copyFrom(const ekMesh& source)
{
    if (&source == this) {
        return;
    }
    ekSceneNode::copyFrom(source);
    const QBTransform toLocal = source.getTransform().getInverse();
    // Each face's own corner count decides its kind, so the source need not be sorted.
    for (ekFace* face : source.m_faces) {
        const int n = face->getNumVerts();
        if (n == 3) {
            adoptNewFace(copyFaceToLocal<ekRenderTriangle>(*face, toLocal));
        } else if (n == 4) {
            adoptNewFace(copyFaceToLocal<ekRenderQuad>(*face, toLocal));
        }
    }
    updateBounds();
    // The position, not the translation: the translation already carries the additional
    // transform, which setPosition would apply a second time.
    setRotation(getRotation());
    setScale(getScale());
    setPosition(getPosition());
    setNodeName(getNodeName() + L"_Copy");
    // As updateAll, with the previous pose taken as the identity: the corners are local now, and
    // the rebuilt transform poses them where the source's corners are.
    buildTransform();
    setInvTransform(QBTransform());
    updateFaces();
}

// Adds copies of the record's faces, leaving the record as it is. The placement is set before
// updateAll, which builds the transform from it and then moves the corners; on a mesh still at the
// identity pose the recorded corners thus count as local.
bool ekMesh::onLoad(const MeshNode& node)
{
    setPosition(node.position);
    setRotation(node.rotation);
    setScale(node.scale);
    setNodeColor(node.color);
    setVisible(node.visible);
    setSelected(node.selected);
    m_smoothed = node.smoothed;
    setNodeName(node.nodeName);
    setGroupName(node.groupName);
    m_faces.reserve(m_faces.size() + node.triangles.size() + node.quads.size());
    for (const ekRenderTriangle& triangle : node.triangles) {
        adoptNewFace(new ekRenderTriangle(triangle));
    }
    for (const ekRenderQuad& quad : node.quads) {
        adoptNewFace(new ekRenderQuad(quad));
    }
    updateAll();
    return true;
}

// Works for any corner count, unlike the face drawing above, because it needs no fixed corner
// array.
void ekMesh::drawOutline(ekHardwareRenderer* renderer, const QBVector4T<float>& color) const
{
    for (ekFace* face : m_faces) {
        const int n = face->getNumVerts();
        for (int k = 0; k < n; ++k) {
            const QBVector3T<float> line[2] = {face->getVertexAt(k)->position,
                                               face->getVertexAt((k + 1) % n)->position};
            renderer->drawLine(line, color, 1);
        }
    }
}

} // namespace Marvane::Tessaline::SDK::Engine
