#include "support/LogCapture.h"
#include <tessaline/filters/PointRegionManager.h>
#include <tessaline/filters/ekLayer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace Marvane::Tessaline::SDK::Engine;
using tessaline::test::LogCapture;

ekLayer* layerWithIndex(int index, bool visible = true)
{
    auto* layer = new ekLayer();
    layer->setLayerIndex(index);
    layer->setLayerVisible(visible);
    return layer;
}

TEST(ekLayer, Defaults)
{
    const ekLayer layer;
    EXPECT_EQ(layer.getLayerIndex(), -1);
    EXPECT_TRUE(layer.getLayerVisible());
    EXPECT_FALSE(layer.isLayerRemoved());
    EXPECT_TRUE(UnassignedPointRegion().getLayerVisible());
}

TEST(ekLayer, ALayerWithoutSelectionsFollowsAnyCoordinateSystemChange)
{
    // Nothing of the layer is rebuilt or retired: it answers true and keeps its flags.
    ekLayer layer;
    layer.setLayerIndex(3);
    layer.setLayerVisible(false);
    layer.setLayerLocked(true);
    for (const std::wstring system : {L"EPSG:32610", L""}) {
        EXPECT_TRUE(layer.updateAfterChangeCS(nullptr, system));
        EXPECT_EQ(layer.getLayerIndex(), 3);
        EXPECT_FALSE(layer.getLayerVisible());
        EXPECT_TRUE(layer.isLayerLocked());
        EXPECT_FALSE(layer.isLayerRemoved());
    }
}

TEST(PointRegionManager, LayersByPositionWithRemovedOnesKeptInPlace)
{
    PointRegionManager regions;
    EXPECT_EQ(regions.getNumLayers(), 0);
    EXPECT_EQ(regions.getLayerAt(0), nullptr);
    EXPECT_TRUE(regions.getUnassignedRegionVisible());

    ekLayer* first = layerWithIndex(1);
    ekLayer* second = layerWithIndex(2, false);
    ekLayer* third = layerWithIndex(3);
    regions.addLayer(first);
    regions.addLayer(second);
    regions.addLayer(third);
    ASSERT_EQ(regions.getNumLayers(), 3);
    EXPECT_EQ(regions.getLayerAt(0), first);
    EXPECT_EQ(regions.getLayerAt(2), third);
    EXPECT_EQ(regions.getLayerAt(3), nullptr);
    EXPECT_EQ(regions.getLayerAt(-1), nullptr);

    const ekLayer probe = *second;
    EXPECT_TRUE(regions.removeLayer(&probe));
    EXPECT_TRUE(second->isLayerRemoved());
    EXPECT_EQ(regions.getNumLayers(), 3);
    EXPECT_EQ(regions.getActiveLayerCt(), 2u);
    ekLayer unknown;
    unknown.setLayerIndex(9);
    EXPECT_FALSE(regions.removeLayer(&unknown));
    EXPECT_FALSE(regions.removeLayer(nullptr));

    // A layer with a held index takes its place (the old one is deleted; ASan sees a leak or a
    // double delete otherwise); a new index is appended; null and a held layer are ignored.
    ekLayer* replacement = layerWithIndex(2);
    regions.addLayer(replacement);
    EXPECT_EQ(regions.getLayerAt(1), replacement);
    EXPECT_EQ(regions.getActiveLayerCt(), 3u);
    regions.addLayer(replacement);
    regions.addLayer(nullptr);
    EXPECT_EQ(regions.getNumLayers(), 3);
    regions.addLayer(layerWithIndex(4));
    EXPECT_EQ(regions.getNumLayers(), 4);

    regions.setUnassignedRegionVisible(false);
    regions.clear();
    EXPECT_EQ(regions.getNumLayers(), 0);
    EXPECT_FALSE(regions.getUnassignedRegionVisible());
}

TEST(PointRegionManager, DefaultRegionColours)
{
    struct Row {
        int index;
        std::array<float, 3> rgb;
    };
    const std::vector<Row> rows = {
        {0, {255, 255, 255}},   {1, {0, 255, 0}},       {2, {0, 0, 255}},       {3, {0, 255, 255}},
        {4, {255, 0, 255}},     {5, {255, 255, 0}},     {6, {0, 255, 192}},     {7, {192, 64, 255}},
        {8, {255, 65, 65}},     {9, {128, 255, 128}},   {10, {255, 0, 128}},    {11, {0, 170, 170}},
        {12, {189, 0, 0}},      {13, {189, 126, 126}},  {14, {129, 0, 0}},      {15, {129, 86, 86}},
        {16, {104, 0, 0}},      {17, {104, 69, 69}},    {18, {79, 0, 0}},       {19, {79, 53, 53}},
        {20, {255, 63, 0}},     {21, {255, 191, 170}},  {130, {0, 255, 255}},   {170, {0, 0, 255}},
        {210, {255, 0, 255}},   {250, {51, 51, 51}},    {251, {80, 80, 80}},    {252, {105, 105, 105}},
        {253, {130, 130, 130}}, {254, {190, 190, 190}}, {255, {255, 255, 255}},
    };
    for (const Row& row : rows) {
        const QBVector3T<float> c = PointRegionManager::getDefaultRegionColorForIndex(row.index);
        EXPECT_EQ(c.x, row.rgb[0]) << row.index;
        EXPECT_EQ(c.y, row.rgb[1]) << row.index;
        EXPECT_EQ(c.z, row.rgb[2]) << row.index;
    }
    // Each hue's series runs through the five shade levels: the strongest component of row
    // 10 + 10h + 2s is the level of shade s.
    const float levels[] = {255, 189, 129, 104, 79};
    for (int hue = 1; hue < 24; ++hue) {
        for (int shade = 0; shade < 5; ++shade) {
            const QBVector3T<float> c =
                PointRegionManager::getDefaultRegionColorForIndex(10 + 10 * hue + 2 * shade);
            EXPECT_EQ(std::max({c.x, c.y, c.z}), levels[shade]) << hue << " " << shade;
        }
    }
}

TEST(PointRegionManager, AColourIndexOutsideTheTableIsLogged)
{
    LogCapture log;
    const QBVector3T<float> c = PointRegionManager::getDefaultRegionColorForIndex(256);
    EXPECT_EQ(c, QBVector3T<float>(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(log.contains(L"Error --> PointRegionManager::getDefaultRegionColorForIndex(): expected an "
                             L"index from 0 to 255, got 256"));
}

} // namespace
