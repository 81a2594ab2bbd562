#pragma once

#include <filesystem>
#include <string>

namespace tessaline::test {

// A fresh private folder under the system temporary folder, removed with everything in it when
// the object goes. Each test makes its own, so parallel cases never share files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }
    // Writes bytes to a file in the folder and answers its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

} // namespace tessaline::test
