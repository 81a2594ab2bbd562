/*
 * Builds a GLSL program from source strings held by the object, puts it in use, and uploads
 * uniform values and textures to it. loadShader compiles and links the stages and hands the
 * finished GL names to a shared ProgramObjects, which deletes them when its last holder lets go;
 * until then releaseFailedLoad cleans up. Uploads go to whichever program GL has in use, so
 * beginUse comes before the setters and endUse after the draw. Setters taking a name look the
 * location up and report success, while those ending in h take a known location and go straight to
 * GL.
 */
#include "render/gl/GL.h"
#include "render/gl/GLError.h"
#include <tessaline/render/gl/ekHardwareShaderOGL.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>

#include <common/QBRotationMatrix.h>
#include <common/QBString.h>
#include <utility/QBLog.h>

#include <string>
#include <utility>
#include <vector>

namespace Marvane::Tessaline::SDK::Engine {

// The vector arrays go to glUniform*fv as plain float arrays.
static_assert(sizeof(QBVector2T<float>) == 2 * sizeof(float), "a 2-vector is two packed floats");
// The array setters pass the address of the first x and let GL read count times 3 floats onward,
// so any padding would shift every vector after the first.
static_assert(sizeof(QBVector3T<float>) == 3 * sizeof(float), "a 3-vector is three packed floats");
static_assert(sizeof(QBVector4T<float>) == 4 * sizeof(float), "a 4-vector is four packed floats");
// ekGetUniformHandle stores GL's -1 by casting it to unsigned, so a missing uniform and a null
// name give the same handle value.
static_assert(ekHardwareShaderOGL::kNoLocation == static_cast<unsigned int>(-1), "all bits set is -1");

namespace {

// The compile log of a failed stage is read into a buffer of this many characters.
constexpr GLsizei kCompileLogCapacity = 4096;

void logMessage(const QBString& text)
{
    QBLog::getLogFile()->addMessage(text, true);
}

// Builds the one message form used for refused arguments: setIntArray with a count of -2 logs
// "Error --> ekHardwareShaderOGL::setIntArray(): expected a count of at least 0, got -2".
void logExpected(const wchar_t* method, const std::wstring& expected, const std::wstring& got)
{
    logMessage(std::wstring(L"Error --> ekHardwareShaderOGL::") + method + L"(): expected " + expected +
               L", got " + got);
}

// The caller's array: a count below 0, or values missing for a positive count, is refused.
bool checkArray(const wchar_t* method, const void* values, int count)
{
    if (count < 0) {
        logExpected(method, L"a count of at least 0", std::to_wstring(count));
        return false;
    }
    // A null pointer with a count of 0 passes, so an empty array may be given without storage;
    // floatsOf has to cope with that null.
    if (values == nullptr && count > 0) {
        logExpected(method, std::to_wstring(count) + L" values", L"null");
        return false;
    }
    return true;
}

bool checkName(const wchar_t* method, const char* name)
{
    if (name == nullptr) {
        logExpected(method, L"a uniform name", L"null");
        return false;
    }
    return true;
}

// The named setters: nothing when not loaded, the location asked by name, and -1 answering false
// with no message.
template <typename Upload>
bool setByName(bool loaded, GLuint program, const wchar_t* method, const char* name, Upload&& upload)
{
    // The loaded test comes first, so a setter called on an unloaded shader answers false without
    // logging, even when the name is null too.
    if (!loaded || !checkName(method, name)) {
        return false;
    }
    // GL answers -1 for a name the linked program does not use, which includes a uniform that is
    // declared but was removed because nothing reads it. That is a normal case here, hence the
    // silent false.
    const GLint location = glGetUniformLocation(program, name);
    if (location == -1) {
        return false;
    }
    // The location belongs to this program, but glUniform* writes to the program in use. The
    // caller must have called beginUse on this shader first.
    upload(location);
    return true;
}

// As above for an array, which is checked first.
template <typename Upload>
bool setByName(bool loaded, GLuint program, const wchar_t* method, const char* name, const void* values,
               int count, Upload&& upload)
{
    // The array is checked only when loaded, which keeps an unloaded shader silent here as well;
    // the call below then answers false for it.
    if (loaded && !checkArray(method, values, count)) {
        return false;
    }
    return setByName(loaded, program, method, name, std::forward<Upload>(upload));
}

template <typename Vector>
const float* floatsOf(const Vector* values)
{
    // Forming the address of a member through a null pointer is undefined, so the null that
    // checkArray lets through for a count of 0 is passed on as null.
    return values != nullptr ? &values->x : nullptr;
}

const wchar_t* stageName(GLenum stage)
{
    switch (stage) {
    case GL_VERTEX_SHADER:
        return L"Vertex";
    case GL_FRAGMENT_SHADER:
        return L"Fragment";
    case GL_GEOMETRY_SHADER:
        return L"Geometry";
    default:
        return L"Unknown";
    }
}

// The geometry-stage parameters exist only with one of the two geometry-shader extensions; the
// core glProgramParameteri refuses them. Without either, a geometry stage declares its primitive
// types and vertex count with layout qualifiers, and there is nothing to set.
PFNGLPROGRAMPARAMETERIEXTPROC geometryParameterFunction()
{
    // The ARB entry point is preferred when both extensions are present. Both functions fit the
    // one EXT pointer type, and loadShader uses the EXT enum names with either.
    if (GLEW_ARB_geometry_shader4) {
        return glProgramParameteriARB;
    }
    if (GLEW_EXT_geometry_shader4) {
        return glProgramParameteriEXT;
    }
    return nullptr;
}

} // namespace

// Deletes the names in the order clear gives: each shader object detached and deleted, then the
// program.
struct ekHardwareShaderOGL::ProgramObjects {
    // A stage name of 0 means the stage was not built, as for a program without geometry source;
    // the destructor skips it.
    GLuint program = 0;
    GLuint vertex = 0;
    GLuint fragment = 0;
    GLuint geometry = 0;

    ProgramObjects(GLuint programName, GLuint vertexName, GLuint fragmentName, GLuint geometryName)
        : program(programName), vertex(vertexName), fragment(fragmentName), geometry(geometryName)
    {
    }
    // Two holders of the same names would each delete them, so sharing goes through the shared_ptr
    // and never through a copy of this struct.
    ProgramObjects(const ProgramObjects&) = delete;
    ProgramObjects& operator=(const ProgramObjects&) = delete;

    ~ProgramObjects()
    {
        for (const GLuint shader : {vertex, fragment, geometry}) {
            if (shader > 0) {
                // Detaching needs the program name to be valid still, so the program goes last. A
                // shader deleted while attached would only be marked and would live on until its
                // program let go of it.
                glDetachShader(program, shader);
                glDeleteShader(shader);
            }
        }
        glDeleteProgram(program);
    }
};

// No GL call is made here; the program and its stages are created in loadShader.
ekHardwareShaderOGL::ekHardwareShaderOGL(const std::wstring& name) : ekHardwareShader(name)
{
}

// A copy of a loaded shader takes the same GL names and a share in m_objects, so it is usable
// without a load of its own. Uniform values live in the GL program, so a value set through one
// copy is seen through the other.
ekHardwareShaderOGL::ekHardwareShaderOGL(const ekHardwareShaderOGL& other) = default;

ekHardwareShaderOGL& ekHardwareShaderOGL::operator=(const ekHardwareShaderOGL& other) = default;

ekHardwareShaderOGL::~ekHardwareShaderOGL()
{
    // An object that is not loaded has no names to give back: a load that fails releases its own
    // before returning.
    if (m_loaded) {
        clear();
    }
}

bool ekHardwareShaderOGL::loadShader(std::wstring& errors)
{
    // An error left over from earlier GL calls ends the load before anything is created, so it is
    // not mistaken for a failure of this program. The load is not marked as failed and can be
    // tried again.
    if (reportPendingGLError()) {
        return false;
    }
    if (m_loaded) {
        return true;
    }
    // Set when a stage does not compile, the geometry types are missing or the link fails. The
    // same sources would fail again, so later calls answer false at once. Failures reported as GL
    // errors leave it unset and allow another try.
    if (m_loadFailed) {
        return false;
    }
    // Vertex and fragment sources are both required, while an empty geometry source just means no
    // such stage. This is no lasting failure: a load after the sources are given goes ahead.
    if (m_vertexSource.empty() || m_fragmentSource.empty()) {
        return false;
    }

    m_program = glCreateProgram();
    if (reportPendingGLError()) {
        releaseFailedLoad();
        return false;
    }

    // Every stage is attempted, so one load reports all the stages that do not compile.
    struct Stage {
        GLenum stage;
        const std::string& source;
        // A reference to the member itself, so a name is recorded as soon as compileStage creates
        // it and releaseFailedLoad finds it even when a later step fails.
        std::uint32_t& object;
    };
    const Stage stages[] = {
        {GL_VERTEX_SHADER, m_vertexSource, m_vertexShaderObject},
        {GL_FRAGMENT_SHADER, m_fragmentSource, m_fragmentShaderObject},
        {GL_GEOMETRY_SHADER, m_geometrySource, m_geometryShaderObject},
    };
    bool allCompiled = true;
    for (const Stage& stage : stages) {
        // A compile failure only clears the flag and lets the loop go on, while a GL error stops
        // the load at once.
        switch (compileStage(stage.stage, stage.source, stage.object, errors)) {
        case StageResult::compiled:
            break;
        case StageResult::failed:
            allCompiled = false;
            break;
        case StageResult::glError:
            releaseFailedLoad();
            return false;
        }
    }
    if (!allCompiled) {
        m_loadFailed = true;
        releaseFailedLoad();
        return false;
    }

    if (m_geometryShaderObject != 0) {
        // -1 stands for a type that was not set. Both types are demanded whenever there is a
        // geometry stage, even if neither extension is there to receive them.
        if (m_inputGeometryType == -1 || m_outputGeometryType == -1) {
            errors += L"ekHardShaderOpenGL::loadShader() Invalid input or output geometry type specified.\n";
            m_loadFailed = true;
            releaseFailedLoad();
            return false;
        }
        // These parameters take effect at the next link, so they must be set before glLinkProgram.
        if (const PFNGLPROGRAMPARAMETERIEXTPROC setParameter = geometryParameterFunction()) {
            setParameter(m_program, GL_GEOMETRY_INPUT_TYPE_EXT, m_inputGeometryType);
            setParameter(m_program, GL_GEOMETRY_OUTPUT_TYPE_EXT, m_outputGeometryType);
            if (reportPendingGLError()) {
                releaseFailedLoad();
                return false;
            }
            setParameter(m_program, GL_GEOMETRY_VERTICES_OUT_EXT, m_maxVerticesOut);
            if (reportPendingGLError()) {
                releaseFailedLoad();
                return false;
            }
        }
    }

    glLinkProgram(m_program);
    if (reportPendingGLError()) {
        releaseFailedLoad();
        return false;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (reportPendingGLError()) {
        releaseFailedLoad();
        return false;
    }
    if (linked != GL_TRUE) {
        errors += L"ekHardShaderOpenGL::loadShader() Cannot link shader program.\n";
        // The log belongs to the program object, so it has to be read before releaseFailedLoad
        // deletes it. The linker's text goes to the log file; the caller's errors string gets only
        // the line above.
        outputProgramInfoLogToAppLog(static_cast<int>(m_program));
        m_loadFailed = true;
        releaseFailedLoad();
        return false;
    }

    m_loaded = true;
    // From here the names belong to ProgramObjects and releaseFailedLoad must not be used on them,
    // or they would be deleted twice. It is created only after a successful link for the same
    // reason.
    m_objects = std::make_shared<ProgramObjects>(m_program, m_vertexShaderObject, m_fragmentShaderObject,
                                                 m_geometryShaderObject);
    glUseProgram(0);
    // The program is loaded even when this finds an error, so the next load answers true.
    return !reportPendingGLError();
}

ekHardwareShaderOGL::StageResult ekHardwareShaderOGL::compileStage(unsigned int stage,
                                                                   const std::string& source,
                                                                   std::uint32_t& object,
                                                                   std::wstring& errors)
{
    // A stage without source counts as compiled and leaves the name 0. In loadShader only the
    // geometry stage can get here empty, since the other two sources were checked before.
    if (source.empty()) {
        object = 0;
        return StageResult::compiled;
    }
    object = glCreateShader(stage);
    if (reportPendingGLError()) {
        return StageResult::glError;
    }
    const GLchar* text = source.c_str();
    // The null length array tells GL that the text ends at its terminating null character.
    glShaderSource(object, 1, &text, nullptr);
    if (reportPendingGLError()) {
        return StageResult::glError;
    }
    glCompileShader(object);
    if (reportPendingGLError()) {
        return StageResult::glError;
    }
    // Starting from GL_FALSE means a query that writes nothing is treated as a failed compile.
    GLint compiled = GL_FALSE;
    glGetShaderiv(object, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        // Only a compiled stage is attached. A failed one keeps its name in object, and
        // releaseFailedLoad deletes it.
        glAttachShader(m_program, object);
        return StageResult::compiled;
    }

    errors +=
        std::wstring(L"ekHardShaderOpenGL::loadShader() Cannot compile ") + stageName(stage) + L" shader.\n";
    std::vector<GLchar> log(kCompileLogCapacity, '\0');
    GLsizei length = 0;
    // GL counts its terminating null within the capacity but not in length, so at most 4095
    // characters arrive and a longer log is cut off there.
    glGetShaderInfoLog(object, kCompileLogCapacity, &length, log.data());
    logMessage(QBString(std::string(log.data(), static_cast<std::size_t>(length > 0 ? length : 0))));
    // The answer is not needed, because the stage has failed either way.
    reportPendingGLError();
    return StageResult::failed;
}

void ekHardwareShaderOGL::releaseFailedLoad()
{
    // Deleting the program detaches the stages it holds, so attached and unattached shader
    // objects alike go with these calls.
    for (std::uint32_t* shader : {&m_vertexShaderObject, &m_fragmentShaderObject, &m_geometryShaderObject}) {
        // Each name is set to 0 once deleted, so a second call finds nothing to do and a later
        // load starts from a clean state.
        if (*shader != 0) {
            glDeleteShader(*shader);
            *shader = 0;
        }
    }
    if (m_program != 0) {
        glDeleteProgram(m_program);
        m_program = 0;
    }
}

bool ekHardwareShaderOGL::clear()
{
    // The last holder of the names deletes them; a copy that still holds them keeps working.
    m_objects.reset();
    m_vertexShaderObject = 0;
    m_fragmentShaderObject = 0;
    m_geometryShaderObject = 0;
    m_program = 0;
    // With this false, beginUse, endUse, setSampler and the setters by name all refuse, so the
    // zeroed program name is not used by them.
    m_loaded = false;
    return true;
}

bool ekHardwareShaderOGL::beginUse()
{
    // On false no program was put in use, and whatever GL had in use before stays so; the caller
    // should not draw.
    if (!m_loaded) {
        return false;
    }
    glUseProgram(m_program);
    return true;
}

bool ekHardwareShaderOGL::endUse()
{
    if (!m_loaded) {
        return false;
    }
    // Use does not nest: afterwards no program is in use, whichever one was before beginUse.
    glUseProgram(0);
    for (int i = 0; i < m_rememberedCount; ++i) {
        // The slots hold plain pointers, so a texture set with unbindOnEndUse must outlive this
        // call. A texture set twice fills two slots and is unbound twice, matching its two binds.
        m_rememberedTextures[i]->unbindTexture();
        m_rememberedTextures[i] = nullptr;
    }
    m_rememberedCount = 0;
    return true;
}

bool ekHardwareShaderOGL::ekGetUniformHandle()
{
    return true;
}

bool ekHardwareShaderOGL::ekGetUniformHandle(const char* name, unsigned int& handle,
                                             const std::wstring& wideName)
{
    // handle is written on every path, so the caller never keeps an old value after a false.
    if (!checkName(L"ekGetUniformHandle", name)) {
        handle = kNoLocation;
        return false;
    }
    // GL is asked with name; wideName serves only as the text of the log message.
    const GLint location = glGetUniformLocation(m_program, name);
    handle = static_cast<unsigned int>(location);
    if (location == -1) {
        logMessage(L"\t*Unable to get the location of uniform " + wideName + L" \t\t  [ FAIL ]");
        return false;
    }
    return true;
}

bool ekHardwareShaderOGL::setInt(const char* name, int value)
{
    return setByName(m_loaded, m_program, L"setInt", name,
                     [&](GLint location) { glUniform1i(location, value); });
}

bool ekHardwareShaderOGL::setIntArray(const char* name, const int* values, int count)
{
    return setByName(m_loaded, m_program, L"setIntArray", name, values, count,
                     [&](GLint location) { glUniform1iv(location, count, values); });
}

bool ekHardwareShaderOGL::setFloat(const char* name, float value)
{
    return setByName(m_loaded, m_program, L"setFloat", name,
                     [&](GLint location) { glUniform1f(location, value); });
}

bool ekHardwareShaderOGL::setFloatArray(const char* name, const float* values, int count)
{
    return setByName(m_loaded, m_program, L"setFloatArray", name, values, count,
                     [&](GLint location) { glUniform1fv(location, count, values); });
}

bool ekHardwareShaderOGL::setVector3(const char* name, const QBVector3T<float>& value)
{
    return setByName(m_loaded, m_program, L"setVector3", name,
                     [&](GLint location) { glUniform3f(location, value.x, value.y, value.z); });
}

bool ekHardwareShaderOGL::setVector3Array(const char* name, const QBVector3T<float>* values, int count)
{
    return setByName(m_loaded, m_program, L"setVector3Array", name, values, count,
                     [&](GLint location) { glUniform3fv(location, count, floatsOf(values)); });
}

bool ekHardwareShaderOGL::setVector4(const char* name, const QBVector4T<float>& value)
{
    return setByName(m_loaded, m_program, L"setVector4", name,
                     [&](GLint location) { glUniform4f(location, value.x, value.y, value.z, value.w); });
}

bool ekHardwareShaderOGL::setVector4Array(const char* name, const QBVector4T<float>* values, int count)
{
    return setByName(m_loaded, m_program, L"setVector4Array", name, values, count,
                     [&](GLint location) { glUniform4fv(location, count, floatsOf(values)); });
}

bool ekHardwareShaderOGL::setMatrix4(const char* name, const QBProjection& matrix)
{
    return setByName(m_loaded, m_program, L"setMatrix4", name,
                     [&](GLint location) { setMatrix4h(location, matrix); });
}

bool ekHardwareShaderOGL::setMatrix4Tranpose(const char* name, const QBProjection& matrix)
{
    return setByName(m_loaded, m_program, L"setMatrix4Tranpose", name,
                     [&](GLint location) { setMatrix4Tranposeh(location, matrix); });
}

int ekHardwareShaderOGL::getLocation(const char* name)
{
    if (!checkName(L"getLocation", name)) {
        // The same answer GL gives for an unknown uniform, so one test for -1 covers both cases.
        return -1;
    }
    return glGetUniformLocation(m_program, name);
}

int ekHardwareShaderOGL::getAttributeLocation(const char* name)
{
    if (name == nullptr) {
        logExpected(L"getAttributeLocation", L"an attribute name", L"null");
        return -1;
    }
    return glGetAttribLocation(m_program, name);
}

bool ekHardwareShaderOGL::setSampler(const char* name, ekHardwareTexture* texture, bool unbindOnEndUse)
{
    if (!m_loaded) {
        return false;
    }
    // The cast yields null both for a null texture and for one of another class, and either is
    // refused without a message.
    auto* textureGL = dynamic_cast<ekHardwareTextureOGL*>(texture);
    if (textureGL == nullptr || !checkName(L"setSampler", name)) {
        return false;
    }
    const GLint location = glGetUniformLocation(m_program, name);
    if (location == -1) {
        return false;
    }
    return bindSampler(location, *textureGL, unbindOnEndUse);
}

bool ekHardwareShaderOGL::setSampler(int location, ekHardwareTexture* texture, bool unbindOnEndUse)
{
    if (!m_loaded) {
        return false;
    }
    auto* textureGL = dynamic_cast<ekHardwareTextureOGL*>(texture);
    // A negative location, such as the -1 from getLocation, is refused before the texture is
    // bound, so no unit is taken for a sampler that does not exist.
    if (textureGL == nullptr || location < 0) {
        return false;
    }
    return bindSampler(location, *textureGL, unbindOnEndUse);
}

bool ekHardwareShaderOGL::bindSampler(int location, ekHardwareTextureOGL& texture, bool unbindOnEndUse)
{
    // Tested before the bind, so a refusal leaves the texture untouched. With unbindOnEndUse false
    // no slot is needed, and unbinding is left to the caller.
    if (unbindOnEndUse && m_rememberedCount >= kMaxRememberedTextures) {
        logExpected(L"setSampler",
                    L"a free slot among the " + std::to_wstring(kMaxRememberedTextures) +
                        L" remembered textures",
                    L"none");
        return false;
    }
    texture.bindTexture();
    if (texture.isBindRefused()) {
        // No unit was free (the renderer logged it): the unit the texture names is no valid sampler
        // value, so nothing is set, and the texture is put back as it was.
        texture.unbindTexture();
        return false;
    }
    if (unbindOnEndUse) {
        m_rememberedTextures[m_rememberedCount++] = &texture;
    }
    // A sampler uniform holds the number of a texture unit, not a texture name, so the unit can be
    // read only after the bind has succeeded.
    glUniform1i(location, texture.getTextureUnit());
    return true;
}

void ekHardwareShaderOGL::setInth(int location, int value)
{
    // The setters by location check neither m_loaded nor the location. GL ignores a location of -1
    // without an error, so an absent uniform needs no test by the caller.
    glUniform1i(location, value);
}

void ekHardwareShaderOGL::setIntArrayh(int location, const int* values, int count)
{
    // A refused array is logged and the uniform keeps its former value; with no return value, the
    // log is the only sign.
    if (checkArray(L"setIntArrayh", values, count)) {
        glUniform1iv(location, count, values);
    }
}

void ekHardwareShaderOGL::setFloath(int location, float value)
{
    glUniform1f(location, value);
}

void ekHardwareShaderOGL::setFloatArrayh(int location, const float* values, int count)
{
    if (checkArray(L"setFloatArrayh", values, count)) {
        glUniform1fv(location, count, values);
    }
}

void ekHardwareShaderOGL::setVector2h(int location, const QBVector2T<float>& value)
{
    glUniform2f(location, value.x, value.y);
}

void ekHardwareShaderOGL::setVector3h(int location, const QBVector3T<float>& value)
{
    glUniform3f(location, value.x, value.y, value.z);
}

void ekHardwareShaderOGL::setVector3Arrayh(int location, const QBVector3T<float>* values, int count)
{
    if (checkArray(L"setVector3Arrayh", values, count)) {
        glUniform3fv(location, count, floatsOf(values));
    }
}

void ekHardwareShaderOGL::setVector4h(int location, const QBVector4T<float>& value)
{
    glUniform4f(location, value.x, value.y, value.z, value.w);
}

void ekHardwareShaderOGL::setVector4Arrayh(int location, const QBVector4T<float>* values, int count)
{
    if (checkArray(L"setVector4Arrayh", values, count)) {
        glUniform4fv(location, count, floatsOf(values));
    }
}

void ekHardwareShaderOGL::setMatrix3h(int location, const QBRotationMatrix& matrix)
{
    // Three vec3 of the common library's float order, for a GLSL vec3[3].
    float values[9] = {};
    QBRotationMatrix::convertToFloatPtr(matrix, values);
    // The count of 3 is in vectors, not floats: the 9 values fill elements 0 to 2 of the array. A
    // uniform declared as mat3 would need glUniformMatrix3fv instead.
    glUniform3fv(location, 3, values);
}

void ekHardwareShaderOGL::setMatrix4h(int location, const QBProjection& matrix)
{
    float values[16] = {};
    QBProjection::convertToFloatPtr(matrix, values);
    // GL_FALSE makes GL read the floats column by column, so values[1] lands in column 0, row 1.
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

void ekHardwareShaderOGL::setMatrix4Tranposeh(int location, const QBProjection& matrix)
{
    float values[16] = {};
    QBProjection::convertToFloatPtr(matrix, values);
    // The same 16 floats as in setMatrix4h, read row by row: values[1] lands in column 1, row 0,
    // so the shader sees the transpose of what setMatrix4h would give.
    glUniformMatrix4fv(location, 1, GL_TRUE, values);
}

void ekHardwareShaderOGL::outputShaderInfoLogToAppLog(int shader)
{
    GLint length = 0;
    glGetShaderiv(static_cast<GLuint>(shader), GL_INFO_LOG_LENGTH, &length);
    // GL reports 0 when there is no log, and then no empty message is written.
    if (length <= 0) {
        return;
    }
    std::vector<GLchar> log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    // length counts the terminating null and written does not: a log of "abc" gives 4 and 3.
    // Cutting the string at written keeps the null out of the message.
    glGetShaderInfoLog(static_cast<GLuint>(shader), length, &written, log.data());
    logMessage(QBString(std::string(log.data(), static_cast<std::size_t>(written > 0 ? written : 0))));
}

void ekHardwareShaderOGL::outputProgramInfoLogToAppLog(int program)
{
    GLint length = 0;
    glGetProgramiv(static_cast<GLuint>(program), GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return;
    }
    // Sized from GL's own figure, so unlike the fixed buffer in compileStage the program log is
    // read whole.
    std::vector<GLchar> log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(static_cast<GLuint>(program), length, &written, log.data());
    logMessage(QBString(std::string(log.data(), static_cast<std::size_t>(written > 0 ? written : 0))));
}

} // namespace Marvane::Tessaline::SDK::Engine
