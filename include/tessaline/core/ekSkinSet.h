#pragma once

// The process-wide skin set: the font family of the text that the renderer and the panorama
// board draw ("Segoe UI" until a host changes it; the text library resolves it to an installed
// face). One instance, created by the first instance() call and deleted by destroy(); a later
// instance() makes a fresh one.
//
// Threads: instance, destroy, fontFamily and setFontFamily may be called from any thread; one
// process-wide mutex guards the instance pointer and the family. A reference from instance()
// stays valid until destroy(), which the host calls only when nothing uses the skin set.

#include <tessaline/Export.h>

#include <memory>
#include <string>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API ekSkinSet {
public:
    static ekSkinSet& instance();
    static void destroy();

    // A copy of the font family.
    std::wstring fontFamily() const;
    void setFontFamily(const std::wstring& family);

    ekSkinSet(const ekSkinSet&) = delete;
    ekSkinSet& operator=(const ekSkinSet&) = delete;

private:
    ekSkinSet();
    ~ekSkinSet();

    std::unique_ptr<std::wstring> m_fontFamily;
};

} // namespace Marvane::Tessaline::SDK::Engine
