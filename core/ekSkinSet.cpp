#include <tessaline/core/ekSkinSet.h>

#include <mutex>

namespace Marvane::Tessaline::SDK::Engine {

namespace {

// Guards g_instance and the family of the instance. A leaf lock: nothing else is taken while it
// is held.
std::mutex g_skinSetMutex;
ekSkinSet* g_instance = nullptr;

} // namespace

ekSkinSet::ekSkinSet() : m_fontFamily(std::make_unique<std::wstring>(L"Segoe UI"))
{
}

ekSkinSet::~ekSkinSet() = default;

ekSkinSet& ekSkinSet::instance()
{
    std::lock_guard<std::mutex> lock(g_skinSetMutex);
    if (g_instance == nullptr) {
        g_instance = new ekSkinSet();
    }
    return *g_instance;
}

void ekSkinSet::destroy()
{
    std::lock_guard<std::mutex> lock(g_skinSetMutex);
    delete g_instance;
    g_instance = nullptr;
}

std::wstring ekSkinSet::fontFamily() const
{
    std::lock_guard<std::mutex> lock(g_skinSetMutex);
    return *m_fontFamily;
}

void ekSkinSet::setFontFamily(const std::wstring& family)
{
    std::lock_guard<std::mutex> lock(g_skinSetMutex);
    *m_fontFamily = family;
}

} // namespace Marvane::Tessaline::SDK::Engine
