#pragma once

// The colour ramp with which the point programs colour points by elevation or intensity: an
// ordered list of colour nodes, each a colour and a position between 0 and 1. The ranges that
// place the nodes on the height or intensity scale, the label stops and the display flags are not
// fields of a ramp: they live in the process-wide record ekColorRampSettings, which every ramp
// reads and writes, so two ramps always share them. Everything runs on the host's drawing thread.

#include <tessaline/Export.h>

#include <common/QBVector3T.h>

#include <cstdint>
#include <string>
#include <vector>

// The preset element type of the XML library the ramp reads and writes its presets with; a host
// that calls onSave or onLoad with one includes that library's header itself.
class TiXmlElement;

namespace Marvane::Tessaline::SDK::Engine {

class CqmpActiveColorRamp;

// How points outside the active range are drawn. Other codes may be stored; the point programs
// then draw them as code 0.
enum OUT_RANGE_POINT_DISPLAY_MODE : std::uint32_t {
    // Coloured from the ramp like the points inside the range.
    OUT_RANGE_POINT_DISPLAY_RAMP_COLOR = 0,
    // In their own colour.
    OUT_RANGE_POINT_DISPLAY_OWN_COLOR = 1,
    // Not drawn.
    OUT_RANGE_POINT_DISPLAY_HIDDEN = 2,
};

// One colour node.
class TESSALINE_ENGINE_API ekColorRampIndex {
public:
    ekColorRampIndex() = default;
    ekColorRampIndex(float red, float green, float blue, bool isSolid, float rampPosition)
        : r(red), g(green), b(blue), solid(isSolid), position(rampPosition)
    {
    }

    // On the scale 0 to 255.
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    // The band between this node and the next higher node is flat.
    bool solid = false;
    // Place on the ramp, 0 to 1.
    float position = 0.0f;
};

// The ranges, labels and display settings that all colour ramps of the process share, and which
// point drawing reads every frame. Beside the live record the process keeps one backup slot, empty
// at start, for a ramp's edit transaction (ekColorRamp::backup, cancel, save).
//
// Threads: neither the live record nor the backup slot has a lock. Only the host's drawing thread
// (the thread of its OpenGL context: the host's ramp calls and point drawing) touches them; the
// loader thread never does.
class TESSALINE_ENGINE_API ekColorRampSettings {
public:
    // The process-wide record, created with its defaults on the first call and never destroyed, so
    // it outlives every ramp. Callers obtain it at each use and keep no pointer to it. Restoring a
    // backup copies into this same object, so a reference taken earlier stays valid.
    static ekColorRampSettings& instance();

    // The defaults of the fields below.
    ekColorRampSettings();
    ekColorRampSettings(const ekColorRampSettings& other);
    ekColorRampSettings& operator=(const ekColorRampSettings& other);
    ~ekColorRampSettings();

    // Four default label stops and every other field at its default.
    void reset();

    // Label stops as fractions of the active range, ascending, at most 50. The inner defaults are
    // the single-precision 0.33 and 0.66 widened to double.
    std::vector<double> labels;
    // Chosen by the host; stored, saved and loaded only.
    int labelRounding = 1;
    // Texels of every ramp's baked texture.
    int rampWidth = 2048;
    // In percent of full intensity, 0 to 100.
    double intensityRangeStart = 0.0;
    double intensityRangeEnd = 100.0;
    // Heights (z) in geo-global coordinates.
    double elevationRangeStart = 0.0;
    double elevationRangeEnd = 300.0;
    OUT_RANGE_POINT_DISPLAY_MODE outRangePointDisplayMode = OUT_RANGE_POINT_DISPLAY_RAMP_COLOR;
    // The labels are evenly spaced.
    bool isFixedStyle = true;
    // The ramp maps elevation (true) or intensity (false).
    bool isElevationMode = true;
    // The height range that the baked texture spans.
    double rangeMax = 300.0;
    double rangeMin = 0.0;
};

class TESSALINE_ENGINE_API ekColorRamp {
public:
    // A ramp without colour nodes and a black texture of 2048 texels. Writes into the shared
    // record: label rounding 1, width 2048, fixed style and elevation mode on, intensity pair 0 and
    // 100, elevation pair 0 and 300, display mode 0; the labels and rangeMin/rangeMax stay as they
    // are.
    explicit ekColorRamp(const std::wstring& name);
    // Copies the nodes (at most 50), the name, the type, the range flag, the selection span and
    // the repeat height, and bakes a texture of its own from the shared record as it stands (a
    // shared width of 0 becomes 2048 first).
    ekColorRamp(const ekColorRamp& other);
    // Copies every field, the texture bytes into a buffer of this ramp's own. A failed allocation
    // leaves this ramp as it was and is logged.
    ekColorRamp& operator=(const ekColorRamp& other);
    // Virtual because getTextureData is: a host may derive a ramp and own it through this class.
    virtual ~ekColorRamp();

    // Colour nodes, in stored order; at most 50 (further nodes are dropped).
    void addColorNode(const ekColorRampIndex& node);
    void addColorNode(float r, float g, float b, bool solid, float position);
    // Removes node i (the others keep their order) and bakes; false, without a bake, when i is
    // outside 0 .. count - 1.
    bool removeColorNode(int i);
    int getNumColors() const;
    // For a valid i sets the colour and the solid flag, and the position only when it is >= 0;
    // bakes in every case.
    void updateColorNode(int i, float r, float g, float b, bool solid, float position);
    // These three change a valid node and do not bake; the position must lie in 0 to 1.
    void setColorNodePosition(int i, float position);
    void setColorNodeValue(int i, float r, float g, float b);
    void setColorNodeSolid(int i, bool solid);
    // Null when i is outside 0 .. count - 1.
    ekColorRampIndex* getColorRampIndexAt(int i);
    // Orders the nodes by ascending position (equal positions in no particular order; NaN
    // positions last); does not bake.
    void sort();
    // Removes every node and zeroes the texture; does not bake.
    void clear();
    // Adds the labels 0, 0.33, 0.66 and 1 (single precision) to those there are, and the nodes
    // blue at 0, green at 0.5 and red at 1 to those there are; sorts and bakes.
    void createDefaultHue();
    // Adds ten nodes of random colour and position, sorts and bakes.
    void test();

    void setName(const std::wstring& name);
    const std::wstring& getName() const;
    // Kept for the host; saved as the "Interpolation" value. Setting it bakes.
    void setRampType(int type);
    int getRampType() const;
    // The shared width. Setting 0 means 2048; a change replaces the texture by one of the new
    // width and bakes. A width outside 0 .. getMaxRampWidth() is refused and logged.
    void setRampWidth(int w);
    int getRampWidth() const;
    // The width is 2048.
    bool isSmoothRamp() const;
    static int getMaxRampWidth();

    // Bakes the nodes into the texture: one row of rampWidth RGB texels over the current mode's
    // range (see the .cpp). Nothing happens while the shared width is below 2. When the texture
    // cannot be allocated the old one stays and the failure is logged.
    void update();
    // The baked texture: texel i holds R, G, B at bytes 3i, 3i + 1, 3i + 2. Valid until the next
    // bake. Its texel count is the shared width at the last bake, which another ramp may have
    // changed since.
    virtual unsigned char* getTextureData();
    // Texel i of the baked texture and true; (0, 0, 0) and false when i is outside 0 .. shared
    // width - 1 or outside the texture as last baked.
    bool getColorAt(int i, unsigned char& r, unsigned char& g, unsigned char& b) const;
    // The colour at t: (0, 0, 0) without nodes; the lowest node's at or below its position (or
    // with one node), the highest node's at or above its position; otherwise the baked texel
    // (int)(width x t) counted from the start of the row, (0, 0, 0) when it is outside the texture.
    QBVector3T<float> getColorAt(float t) const;

    void setRepeatHeight(float height);
    float getRepeatHeight() const;
    // A span kept for the host; -1000000 means none.
    void setSelectionRange(int start, int end);
    int getSelectionStart() const;
    int getSelectionEnd() const;
    void setRangeRelative(bool relative);
    bool isRangeRelative() const;
    bool isRangeMinMaxDirty() const;

    // Ranges and modes of the shared record; none of these bakes unless it says so.
    // The pair of the current mode: elevation in elevation mode, else intensity.
    void setRangeStart(double value);
    void setRangeEnd(double value);
    double getRangeStart() const;
    double getRangeEnd() const;
    void setElevationRangeStart(double value);
    void setElevationRangeEnd(double value);
    double getElevationRangeStart() const;
    double getElevationRangeEnd() const;
    void setIntensityRangeStart(double value);
    void setIntensityRangeEnd(double value);
    double getIntensityRangeStart() const;
    double getIntensityRangeEnd() const;
    void setRangeMin(double value);
    void setRangeMax(double value);
    double getRangeMin() const;
    double getRangeMax() const;
    // The height range of the data. Refused (nothing changes) when min > max or either value lies
    // outside the open interval (-1000000, 1000000), NaN included; min = max becomes min to max + 1.
    // The first accepted call after construction or resetRangeValue replaces the range, later
    // ones widen it. Then the elevation pair becomes the range, the selection span is cleared and
    // the ramp bakes.
    void setRangeMinMax(double min, double max);
    // Every shared field back to its default (labels included); the next setRangeMinMax replaces
    // the range; the selection span is cleared; bakes.
    void resetRangeValue();
    bool isElevationMode() const;
    void setIsElevationMode(bool elevationMode);
    OUT_RANGE_POINT_DISPLAY_MODE getOutRangePointDisplayMode() const;
    void setOutRangePointDisplayMode(OUT_RANGE_POINT_DISPLAY_MODE mode);
    bool isFixedStyle() const;
    void setIsFixedStyle(bool fixedStyle);

    // Labels of the shared record.
    // Inserts in ascending order, after labels of equal value; nothing when 50 labels exist.
    void addLabelNode(double fraction);
    // Removes label i; in the fixed style, with three or more left, the inner labels are spaced
    // evenly again (j / (m - 1) in single precision). False when i is outside 0 .. count - 1. Does
    // not bake.
    bool removeLabelNode(int i);
    void clearLabels();
    int getNumLabels() const;
    // 0.0 when i is outside 0 .. count - 1.
    double getLabelPos(int i) const;
    // The value label i stands for: on the intensity pair when relative, else on the elevation
    // pair; 0.0 when i is outside 0 .. count - 1. The one-argument form asks isRangeRelative().
    double getLabelValue(int i, bool relative) const;
    double getLabelValue(int i) const;
    // Moves label i to the absolute value on the current mode's pair (S, E). The first label
    // makes the value the new start (within the lower bound, below E) and the last label the new
    // end (above S, within the upper bound); the other labels are re-expressed over the new pair,
    // those the move passes are dropped, and the ramp bakes. An inner label moves strictly inside
    // (S, E) without a bake. The bounds are rangeMin and rangeMax in elevation mode, 0 and 100
    // otherwise. A refused move changes nothing.
    void setLabelNodeValue(int i, double value);
    void setLabelRounding(int rounding);
    int getLabelRounding() const;

    // The edit transaction on the shared record (the ramp's nodes and name take no part):
    // backup keeps a copy of the record in the backup slot, replacing an earlier one; cancel,
    // when the slot holds a copy, copies it back into the live record and empties the slot, and
    // then bakes in every case; save empties the slot, keeping the edits.
    void backup();
    void cancel();
    void save();

    // Fills the host-made "ActiveColorRamp" element: sixteen children in a fixed order, with the
    // full node and label counts but at most 50 colour and 50 label slots. Saving twice into one
    // element appends a second set of children.
    void onSave(CqmpActiveColorRamp* element) const;

    // The preset: sixteen children appended to `parent` ("Interpolation", "Width", "Name",
    // "NumColors", "Colors" with "color_0<i>" children, "NumLabels", "Labels" with "label_0<i>"
    // children, "LabelRounding", the six ranges, "DisplayMode", "IsFixedStyle"), numbers written
    // in the classic "C" conventions whatever the locale. True; false, with a log line, for a
    // null parent or when memory runs out (then nothing is appended).
    bool onSave(TiXmlElement* parent) const;
    // Reads a preset from the children of `element` into this ramp and the shared record, then
    // sets the width, the type and sorts, baking after each. Absent elements keep the current
    // values (the type becomes 0 without "Interpolation", the width 256 without "Width"); a
    // width outside 0 .. getMaxRampWidth() keeps the current width; unreadable or non-finite
    // numbers count as absent. Elevation mode, the range flag, the selection span and the
    // repeat height are not part of a preset. True; false, with a log line and nothing
    // changed, for a null element or when memory runs out.
    bool onLoad(TiXmlElement* element);

private:
    // Node i, without a bounds test.
    ekColorRampIndex& getRampIndex(int i);
    // Writes texel i (components truncated) when it lies inside the shared width and the texture.
    void setColorAt(int i, QBVector3T<float>& colour);
    // Frees the texture; none is left until the next bake.
    void clearData();
    // isFixedStyle becomes whether the inner labels are evenly spaced (within 0.01).
    void detectFixedStyle();

    std::wstring m_name;
    std::vector<ekColorRampIndex> m_colorNodes;
    // rampWidth x 3 bytes as of the last bake.
    std::vector<unsigned char> m_textureData;
    // The next accepted range update replaces the shared height range instead of widening it.
    bool m_rangeMinMaxDirty = true;
    bool m_rangeRelative = false;
    int m_selectionStart = -1000000;
    int m_selectionEnd = -1000000;
    int m_rampType = 1;
    float m_repeatHeight = 0.0f;
};

} // namespace Marvane::Tessaline::SDK::Engine
