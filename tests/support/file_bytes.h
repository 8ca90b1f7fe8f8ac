// A file's bytes written and read whole, for tests that prepare and inspect files.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace kiv::test {

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kiv::test
