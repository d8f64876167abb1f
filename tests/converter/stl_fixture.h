#pragma once
// Small binary STL files made in the test, and the VRML text they must give.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace stl2wrl::testing {

struct Facet {
  std::array<float, 3> normal{0, 0, 1};
  std::array<std::array<float, 3>, 3> vertices{};
  uint16_t attribute = 0;
};

inline void put_bytes(std::string& out, const void* bytes, std::size_t n) {
  out.append(static_cast<const char*>(bytes), n);
}

// An STL image: 80-byte header, the count as stored, then the facets given
// (which may be fewer than the count says).
inline std::string stl_bytes(int32_t count, const std::vector<Facet>& facets,
                             const std::string& header = "binary test mesh") {
  std::string out = header;
  out.resize(80, ' ');
  put_bytes(out, &count, 4);
  for (const Facet& f : facets) {
    put_bytes(out, f.normal.data(), 12);
    for (const auto& v : f.vertices) put_bytes(out, v.data(), 12);
    put_bytes(out, &f.attribute, 2);
  }
  return out;
}

inline std::vector<Facet> facets_from(const std::vector<std::array<float, 9>>& rows) {
  std::vector<Facet> facets;
  for (const auto& r : rows) {
    Facet f;
    f.vertices = {{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]}}};
    facets.push_back(f);
  }
  return facets;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole output file for the given point and index lines.
inline std::string vrml_text(const std::vector<std::string>& points,
                             const std::vector<std::string>& index_lines) {
  std::vector<std::string> lines = {
      "#VRML V2.0 utf8 ",
      "# STL to vrml 2.0 by Tavrinock Software tavrinock@example.com",
      " ",
      "Transform {",
      "            scale 1 1 1 ",
      "   children [",
      "      Shape {",
      "       appearance",
      "       Appearance {",
      "          material",
      "          Material {",
      "            diffuseColor .9 .9 .9 ",
      "            specularColor .7 .7 .8 ",
      "          }",
      "       }",
      "       geometry",
      "       IndexedFaceSet {",
      "          coord",
      "          Coordinate {",
      "             point [",
  };
  lines.insert(lines.end(), points.begin(), points.end());
  for (const char* l : {"]", "  }", "  solid FALSE", "  creaseAngle 0.5", "  coordIndex ["})
    lines.push_back(l);
  lines.insert(lines.end(), index_lines.begin(), index_lines.end());
  for (const char* l : {"  }", " }", "]", "}"}) lines.push_back(l);
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The one-facet example: normal (0,0,1), vertices (0,0,0), (1,0,0), (0,1,0).
// Many distinct facets, so that a line cut anywhere in the output could not
// pass for another line.
inline std::string distinct_facets_mesh(int count) {
  std::vector<Facet> facets(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float x = float(i % 997) * 0.25f, y = float(i / 997) * 0.5f;
    facets[std::size_t(i)].vertices = {{{x, y, 0}, {x + 1, y, 0.5f}, {x, y + 1, 1}}};
  }
  return stl_bytes(count, facets);
}

inline std::vector<Facet> one_facet() {
  return facets_from({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
}

}  // namespace stl2wrl::testing
