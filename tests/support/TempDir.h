/*
 * Makes a uniquely named folder under the system temp directory for one test and deletes it with
 * all its contents on destruction. Paths inside it come from file() or operator/, and ReadFile and
 * WriteFile move whole files as raw bytes.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::test {

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern must be a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The folder's own permissions are restored first so remove_all can enter it. Errors land
        // in ec so the destructor never throws.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(std::string_view name) const { return file(std::string(name)); }

    // Names of the files in the folder that start with `prefix`.
    std::vector<std::string> files(const std::string& prefix = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::string name = entry.path().filename().string();
            // rfind at position 0 tests for a starting prefix; the empty default matches every
            // name. Order is the directory iterator's.
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        return names;
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream truncates any existing file and is closed by the end of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace vantor::test
