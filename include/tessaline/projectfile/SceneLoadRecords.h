#pragma once

// Load-description records of the scene and the scans. The host reads its project document into
// these plain records and hands them to the engine objects' onLoad. Every record copies deeply
// (texts and lists are copied, never shared), and every field starts at a defined value: zero,
// false or empty unless a default is stated, so a host that fills only some fields passes zeros
// for the others, never leftover memory.

#include <tessaline/Export.h>
#include <tessaline/core/ekFace.h>

#include <common/QBQuaternion.h>
#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// One scan (VoxelTreeRunTime::onLoad; also filled from a scan file's header).
class TESSALINE_ENGINE_API VoxelTreeNode {
public:
    bool visible = false;
    bool registered = false;
    // The scan's tint; the consumer takes the first three components.
    QBVector4T<float> color;
    bool selected = false;
    QBVector3T<double> position;
    QBVector3T<double> rotation;
    QBVector3T<double> scale;
    std::wstring nodeName;
    std::wstring groupName;
    // Tried first; relativePath (to the project directory) when path does not exist.
    std::wstring path;
    std::wstring relativePath;
    std::wstring id;
    std::uint64_t numPoints = 0;
    bool hasRGB = false;
    bool hasNormals = false;
    bool hasIntensity = false;
    // Set by the readers that fill the record from a file; nothing reads it.
    bool filledFromFile = false;
    bool normalizeIntensity = false;
    float maxIntensity = 0.0f;
    float minIntensity = 0.0f;
    int rangeImageWidth = 0;
    int rangeImageHeight = 0;
    bool isLidarData = false;
    // The lidar class numbers present in the scan, ascending.
    std::vector<std::uint16_t> lidarClassification;
};

// The orbit camera (ekKeppaCamera::onLoad).
class TESSALINE_ENGINE_API CameraNode {
public:
    QBQuaternion orientation;
    QBVector3T<double> center;
    double distance = 0.0;
    bool orthographic = false;
    bool visible = false;
    std::wstring nodeName;
    double nearPlane = 0.0;
    double farPlane = 0.0;
    double fieldOfView = 0.0;
    int upAxis = 0;
};

// The active viewport: its camera and nothing else. No engine operation takes it.
class TESSALINE_ENGINE_API ActiveViewportNode {
public:
    CameraNode camera;
};

// One face of the limit box: corner j of face i takes vertex j.
class TESSALINE_ENGINE_API FaceNode {
public:
    std::array<QBVector3T<float>, 4> vertices;
};

// The limit box (ekLimitBox::onLoad); face i gives the corners of the box's face i.
class TESSALINE_ENGINE_API LimitBoxNode {
public:
    std::array<FaceNode, 6> faces;
    bool visible = false;
    std::wstring nodeName;
    bool firstTime = false;
};

// A mesh (ekMesh::onLoad): the triangles are added in order, then the quads.
class TESSALINE_ENGINE_API MeshNode {
public:
    QBVector3T<double> position;
    QBVector3T<double> rotation;
    QBVector3T<double> scale;
    QBVector4T<float> color;
    bool selected = false;
    bool visible = false;
    bool smoothed = false;
    std::wstring nodeName;
    std::wstring groupName;
    std::vector<ekRenderTriangle> triangles;
    std::vector<ekRenderQuad> quads;
};

// The records below are kept for the host; no engine operation reads or fills them.

class TESSALINE_ENGINE_API VirtualScanNode {
public:
    std::wstring firstString;
    std::wstring secondString;
    std::array<double, 9> values{};
};

// A tree of named tag types.
class TESSALINE_ENGINE_API TagTypeNode {
public:
    TagTypeNode();
    TagTypeNode(const TagTypeNode& other);
    // Copies the source first, so a node may be assigned one of its own descendants.
    TagTypeNode& operator=(const TagTypeNode& other);
    ~TagTypeNode();

    std::wstring name;
    std::list<TagTypeNode> children;
};

class TESSALINE_ENGINE_API TagTypesNode {
public:
    std::wstring name;
    std::list<TagTypeNode> children;
    std::wstring value;
};

// One colour node of a colour ramp, laid out as ekColorRampIndex.
class TESSALINE_ENGINE_API ColorRampIndexNode {
public:
    // On the scale 0 to 255.
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    bool solid = false;
    float position = 0.0f;
};

// A colour ramp, its fields in the order of the saved "ActiveColorRamp" children.
class TESSALINE_ENGINE_API ColorRampNode {
public:
    int interpolation = 0;
    int width = 0;
    std::wstring name;
    std::vector<ColorRampIndexNode> colors;
    std::vector<double> labels;
    int labelRounding = 0;
    double intensityRangeStart = 0.0;
    double intensityRangeEnd = 0.0;
    double elevationRangeStart = 0.0;
    double elevationRangeEnd = 0.0;
    double rangeMax = 0.0;
    double rangeMin = 0.0;
    int displayMode = 0;
    int isFixedStyle = 0;
};

} // namespace Marvane::Tessaline::SDK::Engine
