// A fresh folder for one test, under the system's temporary folder, removed with all it holds
// when the test ends, even when the test left it read-only. Fixtures inherit it to get
// path/write/read on files inside.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/file_bytes.h"

namespace kiv::test {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
        dir_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) const { WriteBytes(path(name), bytes); }
    std::string read(const std::string& name) const { return ReadBytes(path(name)); }
    // Everything in the folder, sorted: a temporary file left behind shows here.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace kiv::test
