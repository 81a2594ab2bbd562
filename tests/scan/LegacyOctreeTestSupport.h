#pragma once

// What the legacy octree tests share: files from the independent writer in a private folder, and
// walks over a loaded tree through its own child addressing.

#include "support/LegacyOctreeFileWriter.h"
#include "support/TempDir.h"
#include <tessaline/scan/ekSvoTree.h>

#include <utility/Filesystem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace tessaline::test {

class LegacyFiles {
public:
    LegacyOctreeFile write(const LegacyOctreeDescription& description, const std::string& name = "tree.svo")
    {
        return writeLegacyOctreeFile(description, m_dir.file(name));
    }
    std::wstring widePath(const LegacyOctreeFile& file) const
    {
        return Filesystem::fromNativePath(file.path);
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
};

// The colours (red | green << 8 | blue << 16) of every leaf below the root, reached through the
// tree's child addressing; false in `ok` when a node on the way could not be read.
inline std::multiset<std::uint32_t> leafColours(Marvane::Tessaline::SDK::Engine::ekSvoTree& tree, bool& ok)
{
    using Marvane::Tessaline::SDK::Engine::ekSVOStorageNode;
    std::multiset<std::uint32_t> colours;
    ok = true;
    const ekSVOStorageNode* root = tree.getRootNode();
    if (root == nullptr) {
        ok = false;
        return colours;
    }
    std::vector<ekSVOStorageNode> stack{*root};
    while (!stack.empty()) {
        const ekSVOStorageNode node = stack.back();
        stack.pop_back();
        if (node.isLeaf()) {
            colours.insert(node.getColor(0) | node.getColor(1) << 8 | node.getColor(2) << 16);
            continue;
        }
        for (int octant = 0; octant < 8; ++octant) {
            if (!node.hasChild(octant)) {
                continue;
            }
            const ekSVOStorageNode* child = tree.getChildNode(node, octant);
            if (child == nullptr) {
                ok = false;
                return colours;
            }
            stack.push_back(*child);
        }
    }
    return colours;
}

} // namespace tessaline::test
