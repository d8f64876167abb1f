#pragma once
// Facet colours carried in the 16-bit attribute of binary STL. Two habits
// exist: a "COLOR=" header names the default colour and a facet with bit 15
// clear has its own (red in the low bits); otherwise a facet with bit 15 set
// has its own (blue in the low bits).

#include <cstdint>
#include <optional>
#include <string_view>

#include "pipeline/model_writer.h"

namespace stl2wrl::pipeline {

class FacetColors {
 public:
  // The habit the header chooses; `fallback` is the default without a header colour.
  FacetColors(std::string_view header, Rgb fallback);

  // The header's colour, when it names one.
  const std::optional<Rgb>& header_colour() const { return header_colour_; }
  bool has_own_colour(uint16_t attribute) const;
  // The facet's own colour, or the default.
  Rgb colour_of(uint16_t attribute) const;

 private:
  std::optional<Rgb> header_colour_;
  Rgb default_colour_;
};

}  // namespace stl2wrl::pipeline
