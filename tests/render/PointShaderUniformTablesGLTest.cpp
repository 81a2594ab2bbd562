// The uniform tables of the six point program classes: every location as glGetUniformLocation
// answers it, the log lines of missing uniforms exactly in look-up order, and copies carrying the
// table. The test programs are generated from each class's uniform list (every uniform read, so
// none is dropped), and what the linked program really keeps is read with glGetActiveUniform.

#include "render/RendererTestSupport.h"
#include "render/ShaderTestSupport.h"
#include "render/gl/GL.h"
#include "support/LogCapture.h"
#include <tessaline/render/gl/LIDARPreviewImageShaderOGL.h>
#include <tessaline/render/gl/TerrestrialPreviewImageShaderOGL.h>
#include <tessaline/render/gl/ekLidarVoxelShader20BytesOGL.h>
#include <tessaline/render/gl/ekPointCloudHardwareShaderOGL.h>
#include <tessaline/render/gl/ekPointCloudPhongHardwareShaderOGL.h>
#include <tessaline/render/gl/ekVoxelShader12BYTESoffsetHardwareShaderOGL.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

// A GLSL declaration: type, name and, for arrays, the element count.
struct Uniform {
    std::string type;
    std::string name;
    // 0 marks a plain uniform, which is declared without brackets.
    int arraySize = 0;
};

// The expression that reads `access` (one value of `type`) into a float, so the uniform stays.
std::string readAsFloat(const std::string& type, const std::string& access)
{
    // GLSL 1.30 would need no cast to add an int to a float, but the explicit one makes each
    // expression a float by itself.
    if (type == "int") {
        return "float(" + access + ")";
    }
    if (type == "vec2") {
        return access + ".x + " + access + ".y";
    }
    if (type == "vec3") {
        return "dot(" + access + ", vec3(1.0))";
    }
    if (type == "vec4") {
        return "dot(" + access + ", vec4(1.0))";
    }
    // gl_Vertex exists only in the vertex stage. That is enough, because stageSource puts only
    // samplers in the fragment stage.
    if (type == "mat4") {
        return "(" + access + " * gl_Vertex).x";
    }
    // A 1D sampler takes a single float as its coordinate and a 2D sampler a vec2, so the two
    // cannot share one expression.
    if (type == "sampler1D") {
        return "texture(" + access + ", 0.5).x";
    }
    if (type == "sampler2D") {
        return "texture(" + access + ", vec2(0.5)).x";
    }
    // A float needs no change. A type not handled above ends here too, so a new type in the tables
    // needs its own branch.
    return access;
}

bool isSampler(const Uniform& uniform)
{
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix and covers sampler1D and sampler2D alike.
    return uniform.type.rfind("sampler", 0) == 0;
}

// One stage declaring and reading the uniforms; arrays are indexed by a vertex value, so the
// whole array stays. Samplers go to the fragment stage, everything else to the vertex stage.
std::string stageSource(const std::vector<Uniform>& uniforms, bool fragment)
{
    // Both strings grow in the same loop, so every declared uniform also gets its read.
    std::string declarations;
    std::string reads;
    for (const Uniform& u : uniforms) {
        // Keeps a uniform in one stage only: a vec4 is skipped when the fragment source is built,
        // a sampler2D when the vertex source is.
        if (isSampler(u) != fragment) {
            continue;
        }
        declarations += "uniform " + u.type + " " + u.name;
        std::string access = u.name;
        // For limitBoxPlanes with 6 elements this declares "uniform vec4 limitBoxPlanes[6];" and
        // reads "limitBoxPlanes[clamp(k, 0, 5)]". The clamp keeps the index in range whatever the
        // vertex holds.
        if (u.arraySize > 0) {
            declarations += "[" + std::to_string(u.arraySize) + "]";
            access += "[clamp(k, 0, " + std::to_string(u.arraySize - 1) + ")]";
        }
        declarations += ";\n";
        reads += "    a += " + readAsFloat(u.type, access) + ";\n";
    }
    // The index has to come from a value known only at run time; with a constant one, the linker
    // could shorten the array. It is declared even where no array uses it.
    const std::string index =
        fragment ? "    int k = int(gl_FragCoord.x);\n" : "    int k = int(gl_Vertex.w);\n";
    // The sum must reach the stage's output, or the reads would have no effect and their uniforms
    // could be dropped.
    const std::string output =
        fragment ? "    gl_FragColor = vec4(a);\n"
                 : "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex + vec4(a);\n";
    // Version 1.30 has the texture() function and still knows gl_Vertex and gl_FragColor, and the
    // source uses them all. The version line has to stay first.
    return "#version 130\n" + declarations + "void main() {\n" + index + "    float a = 0.0;\n" + reads +
           output + "}\n";
}

// Ties a uniform's declaration to the shader field that receives its location, so one table drives
// the generated program, the expected log and the field checks.
template <typename Shader>
struct Row {
    Uniform uniform;
    // The field is unsigned while GL answers with a signed value; expectLookUp casts it back
    // before comparing.
    unsigned int Shader::*location;
};

// Builds a program of the rows' uniforms without `omitted` (plus `extra` declarations), expects
// the look-up to log exactly `expectedMissing` in that order, and every field to hold the
// program's location of its uniform.
template <typename Shader>
void expectLookUp(Shader& shader, const std::vector<Row<Shader>>& rows, const std::set<std::string>& omitted,
                  const std::vector<std::string>& expectedMissing, const std::vector<Uniform>& extra = {})
{
    // The shader must be fresh: a look-up done earlier would have filled the fields, and a value
    // left from it could hide one that is not set now.
    for (const Row<Shader>& row : rows) {
        EXPECT_EQ(shader.*row.location, ekHardwareShaderOGL::kNoLocation)
            << row.uniform.name << " before look-up";
    }
    // The extra uniforms are declared but belong to no row, so they are never expected in a field
    // or in the log.
    std::vector<Uniform> declared = extra;
    for (const Row<Shader>& row : rows) {
        if (omitted.count(row.uniform.name) == 0) {
            declared.push_back(row.uniform);
        }
    }
    // Kept in named strings, so the pointers given to setShaders stay valid while the program is
    // built, and the failure message can print both sources.
    const std::string vertex = stageSource(declared, false);
    const std::string fragment = stageSource(declared, true);
    shader.setShaders(vertex.c_str(), fragment.c_str(), nullptr);
    std::wstring errors;
    // On failure this returns from the helper only, not from the test that called it. The message
    // widens to plain characters one by one, which suits ASCII text.
    ASSERT_TRUE(shader.loadShader(errors)) << std::string(errors.begin(), errors.end()) << vertex << fragment;
    const GLuint program = programOf(shader);

    // What the driver kept decides what is missing: the expectation must match it.
    const std::set<std::string> active = activeUniformNames(program);
    // Collected in row order, so the comparison below also requires expectedMissing to be written
    // in the order of the table.
    std::vector<std::string> missing;
    for (const Row<Shader>& row : rows) {
        if (active.count(row.uniform.name) == 0) {
            missing.push_back(row.uniform.name);
        }
    }
    // Separates a test program that lost a uniform from a look-up that went wrong; without it the
    // log check would blame the shader class.
    ASSERT_EQ(missing, expectedMissing) << "the test program does not keep the uniforms it should";

    // Started only after the program is built, so just the lines of the look-up are counted.
    LogCapture log;
    // The look-up reports success only if it found every uniform of its table.
    EXPECT_EQ(shader.ekGetUniformHandles(), expectedMissing.empty());
    std::vector<std::wstring> expectedLines;
    for (const std::string& name : expectedMissing) {
        expectedLines.push_back(missingUniformLine(name));
    }
    // Compares the whole list, so an extra line, a missing one or a change of order fails.
    EXPECT_EQ(log.texts(), expectedLines);
    for (const Row<Shader>& row : rows) {
        // Asked independently of the class. For an array the bare name gives the location of its
        // first element.
        const GLint location = glGetUniformLocation(program, row.uniform.name.c_str());
        // GL's answer of -1 is compared after the cast, so the field of a missing uniform must
        // hold that same value. Fields after a missing uniform are checked too, so the look-up may
        // not stop at the first miss.
        EXPECT_EQ(static_cast<GLint>(shader.*row.location), location) << row.uniform.name;
        // A uniform has no location exactly when it was left out on purpose.
        EXPECT_EQ(location == -1, omitted.count(row.uniform.name) == 1) << row.uniform.name;
    }
    EXPECT_NO_GL_ERROR();
}

using Voxel = ekVoxelShader12BYTESoffsetHardwareShaderOGL;
using Lidar = ekLidarVoxelShader20BytesOGL;
using PointCloud = ekPointCloudHardwareShaderOGL;
using Phong = ekPointCloudPhongHardwareShaderOGL;

// Each table in look-up order.
const std::vector<Row<Voxel>> kVoxelRows = {
    {{"sampler2D", "normalLookUpTable"}, &Voxel::normalLookUpTableLocation},
    {{"int", "hasNormals"}, &Voxel::hasNormalsLocation},
    {{"int", "highLightLimitBox"}, &Voxel::highLightLimitBoxLocation},
    {{"sampler1D", "gradientTexture"}, &Voxel::gradientTextureLocation},
    {{"float", "limitBoxZHeight"}, &Voxel::limitBoxZHeightLocation},
    {{"int", "pointCloudColorType"}, &Voxel::pointCloudColorTypeLocation},
    {{"int", "colorDisplayType4Trans"}, &Voxel::colorDisplayType4TransLocation},
    {{"int", "colorDisplayAddressingMode"}, &Voxel::colorDisplayAddressingModeLocation},
    {{"float", "minHeightZ"}, &Voxel::minHeightZLocation},
    {{"float", "maxHeightZ"}, &Voxel::maxHeightZLocation},
    {{"float", "minClipHeightZ"}, &Voxel::minClipHeightZLocation},
    {{"float", "maxClipHeightZ"}, &Voxel::maxClipHeightZLocation},
    {{"float", "minClipIntensity"}, &Voxel::minClipIntensityLocation},
    {{"float", "maxClipIntensity"}, &Voxel::maxClipIntensityLocation},
    {{"vec4", "layerInformation", 64}, &Voxel::layerInformationLocation},
    {{"vec4", "limitBoxPlanes", 6}, &Voxel::limitBoxPlanesLocation},
    {{"int", "useLimitBox"}, &Voxel::useLimitBoxLocation},
    {{"vec3", "lowerLeftOffset"}, &Voxel::lowerLeftOffsetLocation},
    {{"float", "pointScaleOrtho"}, &Voxel::pointScaleOrthoLocation},
    {{"float", "pointScalePersp"}, &Voxel::pointScalePerspLocation},
    {{"vec3", "normalMatrixData", 3}, &Voxel::normalMatrixDataLocation},
    {{"mat4", "objectTransform"}, &Voxel::objectTransformLocation},
    {{"float", "pointSize"}, &Voxel::pointSizeLocation},
    {{"vec2", "viewportSize"}, &Voxel::viewportSizeLocation},
    {{"int", "layerInfoATIFix"}, &Voxel::layerInfoATIFixLocation},
    {{"vec3", "nodeColor"}, &Voxel::nodeColorLocation},
    {{"vec4", "layerProperties", 64}, &Voxel::layerPropertiesLocation},
    {{"vec4", "layerHoverSelected", 64}, &Voxel::layerHoverSelectedLocation},
    {{"int", "mouseHovered"}, &Voxel::mouseHoveredLocation},
    {{"int", "parentLayerIndex"}, &Voxel::parentLayerIndexLocation},
    {{"int", "parentIsInTempSelection"}, &Voxel::parentIsInTempSelectionLocation},
};

// Follows the voxel table, but without pointScaleOrtho, pointScalePersp and viewportSize, and with
// lidarClassification and showLidarClassification after nodeColor.
const std::vector<Row<Lidar>> kLidarRows = {
    {{"sampler2D", "normalLookUpTable"}, &Lidar::normalLookUpTableLocation},
    {{"int", "hasNormals"}, &Lidar::hasNormalsLocation},
    {{"int", "highLightLimitBox"}, &Lidar::highLightLimitBoxLocation},
    {{"sampler1D", "gradientTexture"}, &Lidar::gradientTextureLocation},
    {{"float", "limitBoxZHeight"}, &Lidar::limitBoxZHeightLocation},
    {{"int", "pointCloudColorType"}, &Lidar::pointCloudColorTypeLocation},
    {{"int", "colorDisplayType4Trans"}, &Lidar::colorDisplayType4TransLocation},
    {{"int", "colorDisplayAddressingMode"}, &Lidar::colorDisplayAddressingModeLocation},
    {{"float", "minHeightZ"}, &Lidar::minHeightZLocation},
    {{"float", "maxHeightZ"}, &Lidar::maxHeightZLocation},
    {{"float", "minClipHeightZ"}, &Lidar::minClipHeightZLocation},
    {{"float", "maxClipHeightZ"}, &Lidar::maxClipHeightZLocation},
    {{"float", "minClipIntensity"}, &Lidar::minClipIntensityLocation},
    {{"float", "maxClipIntensity"}, &Lidar::maxClipIntensityLocation},
    {{"vec4", "layerInformation", 64}, &Lidar::layerInformationLocation},
    {{"vec4", "limitBoxPlanes", 6}, &Lidar::limitBoxPlanesLocation},
    {{"int", "useLimitBox"}, &Lidar::useLimitBoxLocation},
    {{"vec3", "lowerLeftOffset"}, &Lidar::lowerLeftOffsetLocation},
    {{"vec3", "normalMatrixData", 3}, &Lidar::normalMatrixDataLocation},
    {{"mat4", "objectTransform"}, &Lidar::objectTransformLocation},
    {{"float", "pointSize"}, &Lidar::pointSizeLocation},
    {{"int", "layerInfoATIFix"}, &Lidar::layerInfoATIFixLocation},
    {{"vec3", "nodeColor"}, &Lidar::nodeColorLocation},
    {{"vec4", "lidarClassification", 14}, &Lidar::lidarClassificationLocation},
    {{"int", "showLidarClassification"}, &Lidar::showLidarClassificationLocation},
    {{"vec4", "layerProperties", 64}, &Lidar::layerPropertiesLocation},
    {{"vec4", "layerHoverSelected", 64}, &Lidar::layerHoverSelectedLocation},
    {{"int", "mouseHovered"}, &Lidar::mouseHoveredLocation},
    {{"int", "parentLayerIndex"}, &Lidar::parentLayerIndexLocation},
    {{"int", "parentIsInTempSelection"}, &Lidar::parentIsInTempSelectionLocation},
};

// The preview classes share one table; the rows are made for either.
template <typename Preview>
std::vector<Row<Preview>> previewRows()
{
    // The member pointers depend on the class, so the rows are built per class. Both classes need
    // fields with these names, or this does not compile.
    return {
        {{"sampler2D", "normalLookUpTable"}, &Preview::normalLookUpTableLocation},
        {{"int", "hasNormals"}, &Preview::hasNormalsLocation},
        {{"vec3", "normalMatrixData", 3}, &Preview::normalMatrixDataLocation},
        {{"mat4", "objectTransform"}, &Preview::objectTransformLocation},
        {{"float", "pointSize"}, &Preview::pointSizeLocation},
        {{"vec3", "lowerLeftOffset"}, &Preview::lowerLeftOffsetLocation},
    };
}

// In this table screenDims, topColor and botColor come before transitionMode and interpFactor4VS;
// the Phong table has them the other way round, so the two cannot be merged without changing the
// expected log order.
const std::vector<Row<PointCloud>> kPointCloudRows = {
    {{"sampler2D", "tex0"}, &PointCloud::tex0Location},
    {{"sampler2D", "tex1"}, &PointCloud::tex1Location},
    {{"sampler2D", "tex2"}, &PointCloud::tex2Location},
    {{"sampler2D", "tex3"}, &PointCloud::tex3Location},
    {{"int", "useLighting"}, &PointCloud::useLightingLocation},
    {{"int", "doubleSided"}, &PointCloud::doubleSidedLocation},
    {{"int", "edgeLighting"}, &PointCloud::edgeLightingLocation},
    {{"int", "edgeLightingMode"}, &PointCloud::edgeLightingModeLocation},
    {{"int", "useLighting2"}, &PointCloud::useLighting2Location},
    {{"int", "doubleSided2"}, &PointCloud::doubleSided2Location},
    {{"int", "edgeLighting2"}, &PointCloud::edgeLighting2Location},
    {{"int", "edgeLightingMode2"}, &PointCloud::edgeLightingMode2Location},
    {{"vec3", "lightDirection"}, &PointCloud::lightDirectionLocation},
    {{"vec3", "camPos"}, &PointCloud::camPosLocation},
    {{"mat4", "invMat"}, &PointCloud::invMatLocation},
    {{"vec4", "lightColor"}, &PointCloud::lightColorLocation},
    {{"vec4", "screenDims"}, &PointCloud::screenDimsLocation},
    {{"vec4", "topColor"}, &PointCloud::topColorLocation},
    {{"vec4", "botColor"}, &PointCloud::botColorLocation},
    {{"int", "transitionMode"}, &PointCloud::transitionModeLocation},
    {{"float", "interpFactor4VS"}, &PointCloud::interpFactor4VSLocation},
};

// Holds the point cloud table's uniforms and adds specularShiness after useLighting.
const std::vector<Row<Phong>> kPhongRows = {
    {{"sampler2D", "tex0"}, &Phong::tex0Location},
    {{"sampler2D", "tex1"}, &Phong::tex1Location},
    {{"sampler2D", "tex2"}, &Phong::tex2Location},
    {{"sampler2D", "tex3"}, &Phong::tex3Location},
    {{"int", "useLighting"}, &Phong::useLightingLocation},
    {{"float", "specularShiness"}, &Phong::specularShinessLocation},
    {{"int", "doubleSided"}, &Phong::doubleSidedLocation},
    {{"int", "edgeLighting"}, &Phong::edgeLightingLocation},
    {{"int", "edgeLightingMode"}, &Phong::edgeLightingModeLocation},
    {{"int", "useLighting2"}, &Phong::useLighting2Location},
    {{"int", "doubleSided2"}, &Phong::doubleSided2Location},
    {{"int", "edgeLighting2"}, &Phong::edgeLighting2Location},
    {{"int", "edgeLightingMode2"}, &Phong::edgeLightingMode2Location},
    {{"vec3", "lightDirection"}, &Phong::lightDirectionLocation},
    {{"vec3", "camPos"}, &Phong::camPosLocation},
    {{"mat4", "invMat"}, &Phong::invMatLocation},
    {{"vec4", "lightColor"}, &Phong::lightColorLocation},
    {{"int", "transitionMode"}, &Phong::transitionModeLocation},
    {{"float", "interpFactor4VS"}, &Phong::interpFactor4VSLocation},
    {{"vec4", "screenDims"}, &Phong::screenDimsLocation},
    {{"vec4", "topColor"}, &Phong::topColorLocation},
    {{"vec4", "botColor"}, &Phong::botColorLocation},
};

using PointShaderUniformTables = RendererGLTest;

// Loads the same class with different sets of uniforms. A variant that lacks some must still fill
// all its other fields and name the absent ones in the log.
TEST_F(PointShaderUniformTables, TerrestrialProgramFindsItsVariantsUniformsAndLogsTheOthersInOrder)
{
    struct Variant {
        const char* label;
        // A set, because the order of leaving out does not matter; the missing names are a vector,
        // because their order is what is tested.
        std::set<std::string> omitted;
        std::vector<std::string> missing;
    };
    // The plain variant's log starts with pointScaleOrtho and ends with viewportSize, as in
    // kVoxelRows, although its omitted names are written in reverse.
    const Variant variants[] = {
        {"all uniforms", {}, {}},
        {"plain variant",
         {"viewportSize", "pointScalePersp", "pointScaleOrtho"},
         {"pointScaleOrtho", "pointScalePersp", "viewportSize"}},
        {"splat variant", {"pointSize"}, {"pointSize"}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.label);
        // A new shader for each variant, since expectLookUp requires fields that have not been set
        // yet.
        Voxel shader(L"Voxel Shader 12BYTES offset");
        expectLookUp(shader, kVoxelRows, v.omitted, v.missing);
    }
}

TEST_F(PointShaderUniformTables, LidarProgramLooksUpItsTableInOrder)
{
    // With every uniform present the look-up succeeds and logs nothing.
    Lidar complete(L"LIDAR Shader 20 Bytes");
    expectLookUp(complete, kLidarRows, {}, {});
    // Field order differs from look-up order here: the lines follow the look-up.
    Lidar partial(L"LIDAR Shader 20 Bytes");
    // The omitted names are spread over the table: the first row, one in the middle and one near
    // the end. The look-up has to carry on past each of them.
    expectLookUp(partial, kLidarRows, {"layerHoverSelected", "nodeColor", "normalLookUpTable"},
                 {"normalLookUpTable", "nodeColor", "layerHoverSelected"});
}

TEST_F(PointShaderUniformTables, BothPreviewClassesLookUpTheSameSixUniforms)
{
    TerrestrialPreviewImageShaderOGL terrestrial(L"Terrestrial Preview Image");
    LIDARPreviewImageShaderOGL lidar(L"LIDAR Preview Image");
    // Each class is first checked against its own program; only then are the locations of the two
    // compared with each other.
    expectLookUp(terrestrial, previewRows<TerrestrialPreviewImageShaderOGL>(), {}, {});
    expectLookUp(lidar, previewRows<LIDARPreviewImageShaderOGL>(), {}, {});
    // The same sources give the same table in both classes.
    const auto terrestrialRows = previewRows<TerrestrialPreviewImageShaderOGL>();
    // Both lists come from the same template, so an index stands for the same uniform in each.
    const auto lidarRows = previewRows<LIDARPreviewImageShaderOGL>();
    for (std::size_t i = 0; i < terrestrialRows.size(); ++i) {
        EXPECT_EQ(terrestrial.*terrestrialRows[i].location, lidar.*lidarRows[i].location)
            << terrestrialRows[i].uniform.name;
    }

    // New objects, because those above already hold their locations.
    TerrestrialPreviewImageShaderOGL partialTerrestrial(L"Terrestrial Preview Image");
    LIDARPreviewImageShaderOGL partialLidar(L"LIDAR Preview Image");
    expectLookUp(partialTerrestrial, previewRows<TerrestrialPreviewImageShaderOGL>(),
                 {"lowerLeftOffset", "hasNormals"}, {"hasNormals", "lowerLeftOffset"});
    // Here a single miss in the middle of the table, so the rows on both sides of it must still be
    // filled.
    expectLookUp(partialLidar, previewRows<LIDARPreviewImageShaderOGL>(), {"objectTransform"},
                 {"objectTransform"});
}

TEST_F(PointShaderUniformTables, LightingProgramsLookUpTheirTablesInOrder)
{
    PointCloud pointCloud(L"point cloud shader");
    // The complete program must log nothing; the partial one below lacks three neighbouring rows,
    // written in reverse in the set.
    expectLookUp(pointCloud, kPointCloudRows, {}, {});
    PointCloud partialPointCloud(L"point cloud shader");
    expectLookUp(partialPointCloud, kPointCloudRows, {"botColor", "topColor", "screenDims"},
                 {"screenDims", "topColor", "botColor"});

    // The Phong program also declares "objectTransform", which is not looked up (so not logged).
    const std::vector<Uniform> objectTransform = {{"mat4", "objectTransform"}};
    Phong phong(L"point cloud Phong shader");
    // The program really has this extra uniform, and the log must stay empty with it.
    expectLookUp(phong, kPhongRows, {}, {}, objectTransform);
    Phong partialPhong(L"point cloud Phong shader");
    // Leaves out rows from the start, the middle and the end. The expected lines put
    // transitionMode and interpFactor4VS before botColor, which is the Phong order.
    expectLookUp(partialPhong, kPhongRows, {"botColor", "transitionMode", "interpFactor4VS", "tex2"},
                 {"tex2", "transitionMode", "interpFactor4VS", "botColor"}, objectTransform);
}

// Covers the copy constructor and assignment, and then uses the copy after its source is gone.
TEST_F(PointShaderUniformTables, ACopyCarriesTheLocationsAndOutlivesItsSource)
{
    // Held by pointer so that the source can be destroyed in the middle of the test.
    auto source = std::make_unique<Voxel>(L"Voxel Shader 12BYTES offset");
    // pointSize is left out so that the table to be copied also contains a location of -1.
    expectLookUp(*source, kVoxelRows, {"pointSize"}, {"pointSize"});
    // Read now, because the source can no longer be asked after it is destroyed.
    const GLuint program = programOf(*source);

    Voxel copy(*source);
    // Begins as a different shader without locations, so every matching field below must have come
    // from the assignment.
    Voxel assigned(L"other");
    assigned = *source;
    for (const Row<Voxel>& row : kVoxelRows) {
        EXPECT_EQ(copy.*row.location, (*source).*row.location) << row.uniform.name;
        EXPECT_EQ(assigned.*row.location, (*source).*row.location) << row.uniform.name;
    }
    // If destroying the source deleted the GL program, the copy could not be used below; the
    // program has to live on for its copies.
    source.reset();

    // The copy runs the same program and sets uniforms through the copied locations.
    ASSERT_TRUE(copy.beginUse());
    // Asks GL itself which program is current, so the copy must have made the source's program
    // active and not one of its own.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, static_cast<GLint>(program));
    copy.setFloath(static_cast<int>(copy.pointScaleOrthoLocation), 2.5f);
    // The location is that of the array's first element, so this one vector goes to
    // limitBoxPlanes[0] and the other five planes are untouched.
    copy.setVector4h(static_cast<int>(copy.limitBoxPlanesLocation), QBVector4T<float>(1, 2, 3, 4));
    copy.setInth(static_cast<int>(copy.pointSizeLocation), 1); // -1: ignored
    // Read back by name from the program, not through the copied table. Uniforms are 0 after
    // linking, so 2.5 can only come from the setter.
    GLfloat scale = 0.0f;
    glGetUniformfv(program, glGetUniformLocation(program, "pointScaleOrtho"), &scale);
    EXPECT_EQ(scale, 2.5f);
    GLfloat plane[4] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "limitBoxPlanes[0]"), plane);
    // The last component, so all four values of the vector must have been passed on.
    EXPECT_EQ(plane[3], 4.0f);
    EXPECT_TRUE(copy.endUse());
    // Also shows that setting the missing pointSize raised no GL error.
    EXPECT_NO_GL_ERROR();
}

} // namespace
} // namespace tessaline::test
