/*
 * Settles a file's colour habit once, in the constructor, and decodes attribute words by it
 * afterwards. Whether header_colour_ holds a value selects both the meaning of bit 15 and the
 * channel order, so has_own_colour and colour_of must test the same member.
 */
#include "pipeline/facet_colors.h"

namespace stl2wrl::pipeline {
namespace {

constexpr std::string_view kHeaderColourTag = "COLOR=";
constexpr std::size_t kHeaderColourBytes = 4;  // red, green, blue, alpha
constexpr float kByteMax = 255.0f;
constexpr uint16_t kFlagBit = 0x8000;
constexpr int kFieldBits = 5;
constexpr uint16_t kFieldMask = (1u << kFieldBits) - 1;
constexpr float kFieldMax = float(kFieldMask);  // 31

// `index` 0 is the lowest five bits: 0x03E0 at index 1 gives 31 / 31 = 1.
float field(uint16_t attribute, int index) {
  return float((attribute >> (index * kFieldBits)) & kFieldMask) / kFieldMax;
}

std::optional<Rgb> find_header_colour(std::string_view header) {
  const std::size_t at = header.find(kHeaderColourTag);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t bytes = at + kHeaderColourTag.size();
  if (header.size() - bytes < kHeaderColourBytes) return std::nullopt;
  const auto byte = [&](std::size_t i) {
    // Through unsigned char, as a plain char may be signed and turn 0xFF into -1.
    return float(static_cast<unsigned char>(header[bytes + i])) / kByteMax;
  };
  return Rgb{byte(0), byte(1), byte(2)};
}

}  // namespace

FacetColors::FacetColors(std::string_view header, Rgb fallback)
    : header_colour_(find_header_colour(header)),
      default_colour_(header_colour_.value_or(fallback)) {}

bool FacetColors::has_own_colour(uint16_t attribute) const {
  const bool flag = (attribute & kFlagBit) != 0;
  return header_colour_ ? !flag : flag;
}

Rgb FacetColors::colour_of(uint16_t attribute) const {
  if (!has_own_colour(attribute)) return default_colour_;
  // 0x001F is red here; without a header colour, 0x801F is blue.
  if (header_colour_) return {field(attribute, 0), field(attribute, 1), field(attribute, 2)};
  return {field(attribute, 2), field(attribute, 1), field(attribute, 0)};
}

}  // namespace stl2wrl::pipeline
