// The normal of a point record, shared by the point programs' vertex stages (GLSL 1.30 and up).
// A record carries a 14-bit normal index; the normal look-up texture holds normal n at texel n
// of its 128 x 128 texels (row n / 128, column n mod 128). The coordinates below are the texels'
// lower-left corners, which address exactly texel n under the texture's nearest filtering.

uniform sampler2D normalLookUpTable;
// 1: the records carry normal indices.
uniform int hasNormals;
// The columns of the scan's 3 x 3 normal matrix.
uniform vec3 normalMatrixData[3];

const float kNormalTableSide = 128.0;

vec4 normalTexel(uint index)
{
    vec2 texel = vec2(float(index % 128u), float(index / 128u));
    return texture(normalLookUpTable, texel / kNormalTableSide);
}

// The normal in world axes (xyz) with the texel's w; (1, 1, 1, 1) for records without normals.
vec4 pointNormal(uint index)
{
    if (hasNormals != 1) {
        return vec4(1.0);
    }
    vec4 texel = normalTexel(index);
    mat3 normalMatrix = mat3(normalMatrixData[0], normalMatrixData[1], normalMatrixData[2]);
    return vec4(normalMatrix * texel.xyz, texel.w);
}

// The normal as a colour: each unit component mapped from [-1, 1] to [0, 1]. Without normals the
// (1, 1, 1, 1) stays as it is.
vec4 normalAsColour(vec4 normal)
{
    if (hasNormals != 1) {
        return normal;
    }
    return vec4((normal.xyz + 1.0) * 0.5, normal.w);
}
