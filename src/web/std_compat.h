// What the C++ library of emscripten 3.1.6 lacks from C++20 and the core uses, for the WebAssembly build only
// (included before every source file by cmake/web.cmake).
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
