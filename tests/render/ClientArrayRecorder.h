#pragma once

// Records every client-array batch the renderer's immediate drawing hands to OpenGL, as GL
// holds it at the moment of the draw: the mode and count, the vertex, colour and texture
// coordinate arrays read back through their GL pointers (so a wrongly bound array shows), the
// matrices, line width, point size, current colour, blending and the program in use. Installed
// for the recorder's lifetime; the batches are drawn as usual.

#include "render/gl/ClientArrayDraw.h"
#include "render/gl/GL.h"

#include <common/QBVector3T.h>
#include <common/QBVector4T.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace tessaline::test {

struct DrawBatch {
    GLenum mode = 0;
    GLint first = 0;
    GLsizei count = 0;
    // Empty when the array was not enabled.
    std::vector<QBVector3T<float>> positions;
    std::vector<QBVector4T<float>> colors;
    // Texture coordinates of unit 0, `texCoordSize` floats per vertex.
    std::vector<float> texCoords;
    int texCoordSize = 0;
    float lineWidth = 0.0f;
    float pointSize = 0.0f;
    std::array<double, 16> modelView{};
    std::array<double, 16> projection{};
    QBVector4T<float> currentColor;
    GLint program = 0;
    bool blend = false;
    bool depthTest = false;
    bool lineStipple = false;
    GLint blendSource = 0;
    GLint blendDestination = 0;

    // The model-view matrix applied to a point of the batch (column vectors, w = 1).
    QBVector3T<double> toEye(const QBVector3T<float>& p) const
    {
        const std::array<double, 16>& m = modelView;
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // The linear part of the model-view matrix applied to a direction.
    QBVector3T<double> turned(const QBVector3T<double>& d) const
    {
        const std::array<double, 16>& m = modelView;
        return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
                m[2] * d.x + m[6] * d.y + m[10] * d.z};
    }
};

class ClientArrayRecorder : public Marvane::Tessaline::SDK::Engine::ClientArrayDrawObserver {
public:
    ClientArrayRecorder() { m_previous = Marvane::Tessaline::SDK::Engine::setClientArrayDrawObserver(this); }
    ~ClientArrayRecorder() override
    {
        Marvane::Tessaline::SDK::Engine::setClientArrayDrawObserver(m_previous);
    }
    ClientArrayRecorder(const ClientArrayRecorder&) = delete;
    ClientArrayRecorder& operator=(const ClientArrayRecorder&) = delete;

    const std::vector<DrawBatch>& batches() const { return m_batches; }
    void clear() { m_batches.clear(); }

    void onDrawArrays(GLenum mode, GLint first, GLsizei count) override
    {
        DrawBatch batch;
        batch.mode = mode;
        batch.first = first;
        batch.count = count;
        if (glIsEnabled(GL_VERTEX_ARRAY) == GL_TRUE) {
            batch.positions =
                readArray<QBVector3T<float>>(GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE,
                                             GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, 3, first, count);
        }
        if (glIsEnabled(GL_COLOR_ARRAY) == GL_TRUE) {
            batch.colors =
                readArray<QBVector4T<float>>(GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE,
                                             GL_COLOR_ARRAY_STRIDE, 4, first, count);
        }
        GLint clientUnit = GL_TEXTURE0;
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientUnit);
        glClientActiveTexture(GL_TEXTURE0);
        if (glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_TRUE) {
            glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &batch.texCoordSize);
            batch.texCoords = readFloats(GL_TEXTURE_COORD_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_TYPE,
                                         GL_TEXTURE_COORD_ARRAY_STRIDE, batch.texCoordSize, first, count);
        }
        glClientActiveTexture(static_cast<GLenum>(clientUnit));
        glGetFloatv(GL_LINE_WIDTH, &batch.lineWidth);
        glGetFloatv(GL_POINT_SIZE, &batch.pointSize);
        glGetDoublev(GL_MODELVIEW_MATRIX, batch.modelView.data());
        glGetDoublev(GL_PROJECTION_MATRIX, batch.projection.data());
        GLfloat color[4] = {};
        glGetFloatv(GL_CURRENT_COLOR, color);
        batch.currentColor = QBVector4T<float>(color[0], color[1], color[2], color[3]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &batch.program);
        batch.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
        batch.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        batch.lineStipple = glIsEnabled(GL_LINE_STIPPLE) == GL_TRUE;
        glGetIntegerv(GL_BLEND_SRC_RGB, &batch.blendSource);
        glGetIntegerv(GL_BLEND_DST_RGB, &batch.blendDestination);
        m_batches.push_back(std::move(batch));
    }

private:
    // `components` floats per vertex from a float array; empty when the array holds another
    // layout (the test then fails on the empty result).
    static std::vector<float> readFloats(GLenum pointerName, GLenum typeName, GLenum strideName,
                                         int components, GLint first, GLsizei count)
    {
        GLint type = 0;
        GLint stride = 0;
        void* pointer = nullptr;
        glGetIntegerv(typeName, &type);
        glGetIntegerv(strideName, &stride);
        glGetPointerv(pointerName, &pointer);
        std::vector<float> values;
        if (type != GL_FLOAT || pointer == nullptr || components < 1) {
            return values;
        }
        const std::size_t step = stride != 0 ? static_cast<std::size_t>(stride)
                                             : static_cast<std::size_t>(components) * sizeof(float);
        const auto* bytes = static_cast<const unsigned char*>(pointer);
        for (GLsizei i = 0; i < count; ++i) {
            const unsigned char* vertex = bytes + static_cast<std::size_t>(first + i) * step;
            for (int c = 0; c < components; ++c) {
                float value = 0.0f;
                std::memcpy(&value, vertex + static_cast<std::size_t>(c) * sizeof(float), sizeof(float));
                values.push_back(value);
            }
        }
        return values;
    }

    template <typename Vector>
    static std::vector<Vector> readArray(GLenum pointerName, GLenum sizeName, GLenum typeName,
                                         GLenum strideName, int components, GLint first, GLsizei count)
    {
        GLint size = 0;
        glGetIntegerv(sizeName, &size);
        std::vector<Vector> vectors;
        if (size != components) {
            return vectors;
        }
        const std::vector<float> values =
            readFloats(pointerName, typeName, strideName, components, first, count);
        for (std::size_t i = 0; i + static_cast<std::size_t>(components) <= values.size();
             i += static_cast<std::size_t>(components)) {
            Vector v;
            for (int c = 0; c < components; ++c) {
                v[static_cast<std::size_t>(c)] = values[i + static_cast<std::size_t>(c)];
            }
            vectors.push_back(v);
        }
        return vectors;
    }

    Marvane::Tessaline::SDK::Engine::ClientArrayDrawObserver* m_previous = nullptr;
    std::vector<DrawBatch> m_batches;
};

} // namespace tessaline::test
