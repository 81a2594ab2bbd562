#pragma once

// Reading element trees that savers wrote: children by position and type, and their tags.

#include <tessaline/projectfile/CxmlElement.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline::test {

inline std::vector<std::wstring> childTags(const Marvane::Tessaline::SDK::Engine::CxmlElement& element)
{
    std::vector<std::wstring> tags;
    for (const auto& child : element.getChildren()) {
        tags.push_back(child->getTag());
    }
    return tags;
}

// Child i as T; null (and a test failure) when it is missing or of another kind.
template <typename T>
const T* childAs(const Marvane::Tessaline::SDK::Engine::CxmlElement& element, std::size_t i)
{
    if (i >= element.getChildren().size()) {
        ADD_FAILURE() << "no child " << i;
        return nullptr;
    }
    const auto* child = dynamic_cast<const T*>(element.getChildren()[i].get());
    if (child == nullptr) {
        ADD_FAILURE() << "child " << i << " is of another kind";
    }
    return child;
}

} // namespace tessaline::test
