#pragma once
// The lines of the VRML file the program writes, in the order it writes
// them. The converter writes them one statement each, the direct
// conversion's VRML writer and the floor writer in runs; all three take
// them from here.

#include <string_view>

namespace stl2wrl::vrml {

inline constexpr const char* kAuthorContact = "tavrinock@example.com";

inline constexpr const char* kHeaderLine = "#VRML V2.0 utf8 ";
inline constexpr const char* kContactLine =
    "# STL to vrml 2.0 by Tavrinock Software tavrinock@example.com";
static_assert(std::string_view(kContactLine).ends_with(kAuthorContact));
inline constexpr const char* kBlankLine = " ";
inline constexpr const char* kTransformOpen = "Transform {";
// The program's own scale and diffuse colour; with the output options the
// numbers vary, after the same indent and name.
inline constexpr const char* kFieldIndent = "            ";
inline constexpr const char* kScaleName = "scale";
inline constexpr const char* kScaleLine = "            scale 1 1 1 ";
inline constexpr const char* kChildrenOpen = "   children [";
inline constexpr const char* kShapeOpen = "      Shape {";
inline constexpr const char* kAppearanceField = "       appearance";
inline constexpr const char* kAppearanceOpen = "       Appearance {";
inline constexpr const char* kMaterialField = "          material";
inline constexpr const char* kMaterialOpen = "          Material {";
inline constexpr const char* kDiffuseName = "diffuseColor";
inline constexpr const char* kDiffuseLine = "            diffuseColor .9 .9 .9 ";
inline constexpr const char* kSpecularLine = "            specularColor .7 .7 .8 ";
inline constexpr const char* kMaterialClose = "          }";
inline constexpr const char* kAppearanceClose = "       }";
inline constexpr const char* kGeometryField = "       geometry";
inline constexpr const char* kFaceSetOpen = "       IndexedFaceSet {";
inline constexpr const char* kCoordField = "          coord";
inline constexpr const char* kCoordinateOpen = "          Coordinate {";
inline constexpr const char* kPointOpen = "             point [";
// After the points.
inline constexpr const char* kPointClose = "]";
inline constexpr const char* kCoordinateClose = "  }";
inline constexpr const char* kSolidLine = "  solid FALSE";
inline constexpr const char* kCreaseLine = "  creaseAngle 0.5";
// Another crease angle: its number after this.
inline constexpr const char* kCreaseName = "  creaseAngle";
inline constexpr const char* kCoordIndexOpen = "  coordIndex [";
// After the index entries.
inline constexpr const char* kCoordIndexClose = "]";
inline constexpr const char* kFaceSetClose = "  }";
inline constexpr const char* kShapeClose = " }";
inline constexpr const char* kChildrenClose = "]";
inline constexpr const char* kTransformClose = "}";
// Only with facet colours, between the index entries and the closing lines.
inline constexpr const char* kColourLines[] = {"  colorPerVertex FALSE", "  color", "  Color {",
                                               "     color ["};
inline constexpr const char* kColourClose[] = {"]", "  }"};

// The same, in runs for writers that loop: before the scale line, between
// it and the diffuse line, from there to the points, after the points, and
// after the index entries (or the colours).
inline constexpr const char* kOpening[] = {kHeaderLine, kContactLine, kBlankLine, kTransformOpen};
inline constexpr const char* kBeforeDiffuse[] = {kChildrenOpen,   kShapeOpen,    kAppearanceField,
                                                 kAppearanceOpen, kMaterialField, kMaterialOpen};
inline constexpr const char* kAfterDiffuse[] = {kSpecularLine,  kMaterialClose, kAppearanceClose,
                                                kGeometryField, kFaceSetOpen,   kCoordField,
                                                kCoordinateOpen, kPointOpen};
inline constexpr const char* kAfterPoints[] = {kPointClose, kCoordinateClose, kSolidLine,
                                               kCreaseLine, kCoordIndexOpen};
inline constexpr const char* kClosing[] = {kFaceSetClose, kShapeClose, kChildrenClose,
                                           kTransformClose};

// Every line ends as the program's print statements end theirs.
inline constexpr std::string_view kLineEnd = "\r\n";
// The index entries: eight to a line, each facet's ended by -1.
inline constexpr int kEntriesPerLine = 8;
inline constexpr int kFacetEnd = -1;

}  // namespace stl2wrl::vrml
