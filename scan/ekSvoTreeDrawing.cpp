// ekSvoTree: drawing the visible render blocks with the host's "Preview Image" program. The one
// file of scan/ that calls OpenGL (through render/gl/GL.h): its draw records are the program's
// unsigned-integer vertex attribute, drawn straight from client memory.

#include "render/gl/GL.h"
#include <tessaline/render/ekHardwareRenderer.h>
#include <tessaline/render/ekHardwareShader.h>
#include <tessaline/render/gl/ekHardwareTextureOGL.h>
#include <tessaline/scan/ekSvoTree.h>

#include <common/QBProjection.h>
#include <common/QBRotationMatrix.h>
#include <utility/QBLog.h>
#include <utility/QBMutex.h>

#include <algorithm>
#include <string>
#include <unordered_set>

namespace Marvane::Tessaline::SDK::Engine {
namespace {

// The block's mutex, released once however often the block is listed: unlocking a mutex this
// thread does not hold is undefined.
void releaseOnce(ekSVORenderLeafNode& block, std::unordered_set<const ekSVORenderLeafNode*>& released)
{
    if (released.insert(&block).second) {
        block.getMutex().unlock();
    }
}

} // namespace

void ekSvoTree::onDrawViewportPreviewImage(const ekCamera* /*camera*/, ekHardwareRenderer* renderer)
{
    std::unordered_set<const ekSVORenderLeafNode*> released;
    ekHardwareShader* program = renderer != nullptr ? renderer->getShader(L"Preview Image") : nullptr;
    if (program != nullptr) {
        program->beginUse();
        const bool loaded = program->isLoaded();
        ekHardwareTexture* normals = renderer->getNormalTexture();
        if (loaded && dynamic_cast<ekHardwareTextureOGL*>(normals) != nullptr) {
            // Bound now and unbound by endUse.
            program->setSampler("normalLookUpTable", normals, true);
        }
        if ((m_flags & kNormalsComputedFlag) != 0) {
            program->setInt("hasNormals", 1);
        }
        const QBTransform& toWorld = getTransform();
        float rotation[9];
        QBRotationMatrix::convertToFloatPtr(toWorld.getRotation(), rotation);
        float transform[16];
        QBProjection::convertToFloatPtr(QBProjection(toWorld), transform);
        if (loaded) {
            const int normalMatrix = program->getLocation("normalMatrixData");
            if (normalMatrix >= 0) {
                glUniform3fv(normalMatrix, 3, rotation);
            }
            const int objectTransform = program->getLocation("objectTransform");
            if (objectTransform >= 0) {
                glUniformMatrix4fv(objectTransform, 1, GL_FALSE, transform);
            }
        }
        program->setFloat("pointSize", 2.0f);

        // Without the attribute (or a loaded program) nothing can be drawn; the blocks are still
        // handed back below.
        const int voxelIn = loaded ? program->getAttributeLocation("voxel_in") : -1;
        if (voxelIn >= 0) {
            const auto attribute = static_cast<GLuint>(voxelIn);
            glEnableVertexAttribArray(attribute);
            for (const ekVisibleLeafInfo& entry : m_visibleLeafs) {
                ekSVORenderLeafNode* block = getRenderLeafNodeAt(entry.renderBlockIndex);
                if (block == nullptr) {
                    QBLog::getLogFile()->addMessage(L"Error --> ekSvoTree::onDrawViewportPreviewImage(): "
                                                    L"expected a render block index below " +
                                                        std::to_wstring(m_renderBlocks.size()) + L", got " +
                                                        std::to_wstring(entry.renderBlockIndex),
                                                    true);
                    continue;
                }
                const int drawLevel = std::max(
                    std::min(block->getDrawLevel() - entry.levelReduction - 1, block->getLoadedLevel() - 1),
                    0);
                if (drawLevel < static_cast<int>(block->levelCounts.size())) {
                    // Never past the records the block holds (client memory GL reads in place).
                    const std::size_t count = std::min<std::size_t>(
                        block->levelCounts[static_cast<std::size_t>(drawLevel)], block->drawVoxels.size());
                    const QBVector3T<double>& corner = block->localBox.getMin();
                    program->setVector3("lowerLeftOffset", QBVector3T<float>(static_cast<float>(corner.x),
                                                                             static_cast<float>(corner.y),
                                                                             static_cast<float>(corner.z)));
                    if (count > 0) {
                        glVertexAttribIPointer(attribute, 3, GL_UNSIGNED_INT,
                                               static_cast<GLsizei>(sizeof(ekDrawVoxelV2)),
                                               block->drawVoxels.data());
                        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
                    }
                }
                block->flags =
                    static_cast<std::uint16_t>(block->flags & ~ekSVORenderLeafNode::kDrawPendingFlag);
                releaseOnce(*block, released);
            }
            glDisableVertexAttribArray(attribute);
        }
        program->endUse();
    }
    // Without the program (or its attribute) nothing was drawn, but every listed block still goes
    // back to the host, its drawing still pending: a block left locked would never be drawn or
    // refined again.
    for (const ekVisibleLeafInfo& entry : m_visibleLeafs) {
        if (ekSVORenderLeafNode* block = getRenderLeafNodeAt(entry.renderBlockIndex)) {
            releaseOnce(*block, released);
        }
    }
    m_visibleLeafs.clear();
}

} // namespace Marvane::Tessaline::SDK::Engine
