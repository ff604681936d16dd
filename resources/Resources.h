#pragma once
// The fonts the toolkit and the editor draw with, embedded in the binary at build time.
#include <cstddef>

namespace resources {

struct Resource {
  const unsigned char* data;
  std::size_t size;
};

/// Roboto Regular: the font named "sans".
Resource sansFont();
/// Roboto Bold: the font named "sans-bold".
Resource sansBoldFont();
/// Noto Mono: the font named "mono".
Resource monoFont();
/// Entypo pictograms: the font named "icons".
Resource iconsFont();

} // namespace resources
