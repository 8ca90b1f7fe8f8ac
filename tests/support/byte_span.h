// Text held in a std::string, seen as the bytes that readers and the detector take.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::test {

inline std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace kiv::test
