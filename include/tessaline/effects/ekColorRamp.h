#pragma once

// The colour ramp with which the point programs colour points by elevation or intensity: an
// ordered list of colour nodes, each a colour and a position between 0 and 1. The ranges that
// place the nodes on the height or intensity scale, the label stops and the display flags are not
// fields of a ramp: they live in the process-wide record ekColorRampSettings, which every ramp
// reads and writes, so two ramps always share them. Everything runs on the host's drawing thread.

#include <tessaline/Export.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // Virtual because getTextureData is: a host may derive a ramp and own it through this class.
    virtual ~ekColorRamp();

    // Colour nodes, in stored order; at most 50 (further nodes are dropped).
    void addColorNode(const ekColorRampIndex& node);
    void addColorNode(float r, float g, float b, bool solid, float position);
    int getNumColors() const;
    // Null when i is outside 0 .. count - 1.
    ekColorRampIndex* getColorRampIndexAt(int i);

    void setName(const std::wstring& name);
    const std::wstring& getName() const;
    // Kept for the host; saved as the "Interpolation" value.
    int getRampType() const;
    // The shared width.
    int getRampWidth() const;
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
    void clearLabels();
    int getNumLabels() const;
    // 0.0 when i is outside 0 .. count - 1.
    double getLabelPos(int i) const;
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

private:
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
