// Colouring, clipping and hiding of points, shared by the vertex stages of the terrestrial and
// lidar point programs (GLSL 1.30 and up; include PointNormal.glsl first). The caller decodes its
// record into a world point, a colour (red, green, blue, reflectance, each 0 to 1), a layer
// number and flag bits, and calls these in the order of its main.

const int kMaxLayers = 64;
// Points of this layer are deleted: never drawn, whatever the layer tables say.
const int kDeletionLayer = 61;
const int kLimitBoxPlanes = 6;
const float kByte = 1.0 / 255.0;

// -1: each point's own layer; otherwise the layer of every point drawn.
uniform int parentLayerIndex;
// 1: every point in the temporary selection; 0: none; other: each point's own bit.
uniform int parentIsInTempSelection;
// Row L - 1 describes layer L: its colour in xyz.
uniform vec4 layerInformation[kMaxLayers];
// 1: use the point's own layer number when parentLayerIndex is -1.
uniform int layerInfoATIFix;
// Per layer: x >= 0.5 removed, y >= 0.5 locked, z <= 0.5 hidden.
uniform vec4 layerProperties[kMaxLayers];
// Per layer: x > 0.5 hovered, y > 0.5 selected.
uniform vec4 layerHoverSelected[kMaxLayers];
// Normal xyz, offset w: the distance dot(xyz, p) + w is negative inside the box.
uniform vec4 limitBoxPlanes[kLimitBoxPlanes];
// Scan to world.
uniform mat4 objectTransform;
uniform int pointCloudColorType;
// 0: one colour mode; otherwise a transition code.
uniform int colorDisplayType4Trans;
// 1: points outside the clip range show their own colour; 2: they are dropped.
uniform int colorDisplayAddressingMode;
uniform sampler1D gradientTexture;
uniform float minHeightZ;
uniform float maxHeightZ;
uniform float minClipHeightZ;
uniform float maxClipHeightZ;
uniform float minClipIntensity;
uniform float maxClipIntensity;
uniform int useLimitBox;
uniform float limitBoxZHeight;
uniform int mouseHovered;
uniform vec3 nodeColor;
// The container's origin in scan coordinates (metres).
uniform vec3 lowerLeftOffset;
// 1: points close to a limit-box face turn red.
uniform int highLightLimitBox;

vec4 rampColour(float t)
{
    return texture(gradientTexture, t);
}

// Where a height lies on the ramp: 0 at minHeightZ, 1 at maxHeightZ.
float heightOnRamp(float z)
{
    return 1.0 - (maxHeightZ - z) / (maxHeightZ - minHeightZ);
}

float limitBoxHeightOnRamp(vec3 world)
{
    return (dot(limitBoxPlanes[0].xyz, world) + limitBoxPlanes[0].w) / limitBoxZHeight;
}

// The colour of the single colour mode. A point outside the clip range of the height or
// reflectance mode shows its own colour under addressing 1 and sets clipDropped under
// addressing 2. The modes that read the ramp share one look-up.
vec4 singleModeColour(vec4 pointColour, vec3 world, vec4 normalColour, inout bool clipDropped)
{
    int mode = pointCloudColorType;
    if (mode == 2) {
        return pointColour;
    }
    if (mode == 3) {
        return normalColour;
    }
    if (mode == 4) {
        return vec4(nodeColor, 1.0);
    }
    if (mode < 0 || mode > 5) {
        return vec4(0.5);
    }
    float t;
    if (mode == 5) {
        t = limitBoxHeightOnRamp(world);
    } else {
        float value = mode == 0 ? world.z : pointColour.a;
        float low = mode == 0 ? minClipHeightZ : minClipIntensity;
        float high = mode == 0 ? maxClipHeightZ : maxClipIntensity;
        bool outside = value < low || value > high;
        if (outside && colorDisplayAddressingMode == 1) {
            return pointColour;
        }
        if (outside && colorDisplayAddressingMode == 2) {
            clipDropped = true;
        }
        t = mode == 0 ? heightOnRamp(world.z) : pointColour.a;
    }
    return rampColour(t);
}

// Transitions number their modes differently and have no clip handling.
vec4 transitionModeColour(int mode, vec4 pointColour, vec3 world, vec4 normalColour)
{
    if (mode == 0) {
        return pointColour;
    }
    if (mode == 3) {
        return vec4(nodeColor, 1.0);
    }
    if (mode == 4) {
        return normalColour;
    }
    if (mode < 1 || mode > 5) {
        return vec4(0.5);
    }
    float t = mode == 1 ? heightOnRamp(world.z) : (mode == 2 ? pointColour.a : limitBoxHeightOnRamp(world));
    return rampColour(t);
}

// A transition code ABCCC blends mode A into mode B by the factor CCC / 999 (at most 1).
vec4 baseColour(vec4 pointColour, vec3 world, vec4 normalColour, inout bool clipDropped)
{
    int code = colorDisplayType4Trans;
    if (code == 0) {
        return singleModeColour(pointColour, world, normalColour, clipDropped);
    }
    int first = code / 10000;
    int second = (code % 10000) / 1000;
    float factor = min(float(code % 1000) / 999.0, 1.0);
    return transitionModeColour(first, pointColour, world, normalColour) * (1.0 - factor) +
           transitionModeColour(second, pointColour, world, normalColour) * factor;
}

// True when the limit box drops the point: a distance above -0.001, or within 1e-6 of it, for
// any of the six planes (tested in order; the first drop ends the test). Distances between
// -0.05 and -0.001 mark the point as near a face.
bool limitBoxDrops(vec3 world, out bool nearFace)
{
    nearFace = false;
    for (int i = 0; i < kLimitBoxPlanes; ++i) {
        float planeDistance = dot(limitBoxPlanes[i].xyz, world) + limitBoxPlanes[i].w;
        if (planeDistance > -0.05 && planeDistance < -0.001) {
            nearFace = true;
        }
        if (planeDistance > -0.001 || (planeDistance < 0.0 && abs(planeDistance + 0.001) < 0.000001)) {
            return true;
        }
    }
    return false;
}

// The layer that decides how the point is shown. The tables have rows for layers 1 to 64 only.
int shownLayer(int ownLayer)
{
    int layer = int(layerInformation[2].x);
    if (parentLayerIndex != -1) {
        layer = parentLayerIndex;
    } else if (layerInfoATIFix == 1) {
        layer = ownLayer;
    }
    return layer;
}

bool layerHasRow(int layer)
{
    return layer > 0 && layer <= kMaxLayers;
}

bool inTemporarySelection(bool ownBit)
{
    if (parentIsInTempSelection == 1) {
        return true;
    }
    if (parentIsInTempSelection == 0) {
        return false;
    }
    return ownBit;
}

// Everything after the base colour, in order: limit box, layer, temporary selection, and the
// clipped and deleted bits. Answers whether the point is dropped; colour is updated.
//
// The layer's rows are read once each (indexing by a per-point value is a gather). A layer beyond
// the tables' rows has nothing to say: it neither hides nor tints the point, and in the
// temporary selection the point counts as having no layer.
bool shadePoint(vec3 world, int ownLayer, bool ownInTemporarySelection, bool clippedBit, bool deletedBit,
                bool clipDropped, inout vec4 colour)
{
    bool dropped = false;
    if (useLimitBox == 1) {
        bool nearFace;
        dropped = limitBoxDrops(world, nearFace);
        if (!dropped && nearFace && highLightLimitBox == 1) {
            colour = vec4(1.0, 0.0, 0.0, 0.0);
        }
    }
    int layer = shownLayer(ownLayer);
    if (layer == kDeletionLayer) {
        dropped = true;
    }
    bool hasRow = layerHasRow(layer);
    int row = hasRow ? layer - 1 : 0;
    vec4 properties = layerProperties[row];
    vec4 hoverSelected = layerHoverSelected[row];
    vec4 rowColour = vec4(layerInformation[row].xyz, 1.0);
    if (!dropped && hasRow) {
        // Hidden: visibility at most 0.5. Hovered, then selected, tint towards the layer's colour.
        if (properties.z <= 0.5) {
            dropped = true;
        } else {
            if (hoverSelected.x > 0.5) {
                colour = colour * 0.3 + rowColour * 0.7;
            }
            if (hoverSelected.y > 0.5) {
                colour = colour * 0.5 + rowColour * 0.5;
            }
        }
    }
    if (!dropped && inTemporarySelection(ownInTemporarySelection)) {
        // Half the layer's colour in a usable layer (not removed, locked or hidden); three quarters
        // white without a layer.
        if (!hasRow) {
            colour = colour * 0.25 + vec4(1.0) * 0.75;
        } else if (properties.x < 0.5 && properties.y < 0.5 && properties.z > 0.5) {
            colour = colour * 0.5 + rowColour * 0.5;
        }
    }
    if (!dropped) {
        dropped = clippedBit || deletedBit;
    }
    return dropped || clipDropped;
}
