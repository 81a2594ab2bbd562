#pragma once

// The uniform tables of the program classes that keep uniform locations: one row per uniform,
// naming the uniform and the class's field for its location, and the look-up that fills the
// fields in the rows' order.

#include <tessaline/render/gl/ekHardwareShaderOGL.h>

#include <common/TextCodec.h>

#include <array>
#include <cstddef>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

template <typename Shader>
struct UniformRow {
    // The GLSL name (ASCII, so its wide form for the log is the same characters).
    const char* name;
    unsigned int Shader::*location;
};

// True when no two rows name the same field (checked at compile time: a field named twice means
// another one is never looked up).
template <typename Shader, std::size_t N>
constexpr bool namesEachFieldOnce(const std::array<UniformRow<Shader>, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (rows[i].location == rows[j].location) {
                return false;
            }
        }
    }
    return true;
}

// Looks up every row in order, going on after a miss (ekGetUniformHandle logs it and leaves
// kNoLocation); true when every uniform was found.
template <typename Shader, std::size_t N>
bool lookUpUniforms(Shader& shader, const std::array<UniformRow<Shader>, N>& rows)
{
    bool allFound = true;
    for (const UniformRow<Shader>& row : rows) {
        const std::wstring wideName = TextCodec::wideFromLatin1(row.name);
        allFound = shader.ekGetUniformHandle(row.name, shader.*row.location, wideName) && allFound;
    }
    return allFound;
}

} // namespace Marvane::Tessaline::SDK::Engine
