/*
 * Restores the spelling and namespaces that SVG and MathML names need after the HTML tokenizer has
 * lower-cased them. Two constant arrays of mixed-case names feed search tables, each built once on
 * first use and then only read. Tag names take a single look-up. Attributes are rewritten in place
 * in two steps: first the case of the name, then a match against the prefixed names, which splits
 * off the prefix and sets the namespace. A name found in no table passes through unchanged.
 */
#include "html/tree_builder_foreign.h"
#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace html::tree {
namespace {

// Only names with a capital letter belong here, since the lower-case key is derived from the
// entry. Order is free, as CaseTable sorts.
constexpr std::string_view svgTagNames[] = {"altGlyph",
                                            "altGlyphDef",
                                            "altGlyphItem",
                                            "animateColor",
                                            "animateMotion",
                                            "animateTransform",
                                            "clipPath",
                                            "feBlend",
                                            "feColorMatrix",
                                            "feComponentTransfer",
                                            "feComposite",
                                            "feConvolveMatrix",
                                            "feDiffuseLighting",
                                            "feDisplacementMap",
                                            "feDistantLight",
                                            "feDropShadow",
                                            "feFlood",
                                            "feFuncA",
                                            "feFuncB",
                                            "feFuncG",
                                            "feFuncR",
                                            "feGaussianBlur",
                                            "feImage",
                                            "feMerge",
                                            "feMergeNode",
                                            "feMorphology",
                                            "feOffset",
                                            "fePointLight",
                                            "feSpecularLighting",
                                            "feSpotLight",
                                            "feTile",
                                            "feTurbulence",
                                            "foreignObject",
                                            "glyphRef",
                                            "linearGradient",
                                            "radialGradient",
                                            "textPath"};

// Kept apart from the tag names because the two sets apply to different things, though glyphRef is
// in both. An attribute spelled like a listed tag, such as clippath, must stay as it is.
constexpr std::string_view svgAttributeNames[] = {"attributeName",
                                                  "attributeType",
                                                  "baseFrequency",
                                                  "baseProfile",
                                                  "calcMode",
                                                  "clipPathUnits",
                                                  "diffuseConstant",
                                                  "edgeMode",
                                                  "filterUnits",
                                                  "glyphRef",
                                                  "gradientTransform",
                                                  "gradientUnits",
                                                  "kernelMatrix",
                                                  "kernelUnitLength",
                                                  "keyPoints",
                                                  "keySplines",
                                                  "keyTimes",
                                                  "lengthAdjust",
                                                  "limitingConeAngle",
                                                  "markerHeight",
                                                  "markerUnits",
                                                  "markerWidth",
                                                  "maskContentUnits",
                                                  "maskUnits",
                                                  "numOctaves",
                                                  "pathLength",
                                                  "patternContentUnits",
                                                  "patternTransform",
                                                  "patternUnits",
                                                  "pointsAtX",
                                                  "pointsAtY",
                                                  "pointsAtZ",
                                                  "preserveAlpha",
                                                  "preserveAspectRatio",
                                                  "primitiveUnits",
                                                  "refX",
                                                  "refY",
                                                  "repeatCount",
                                                  "repeatDur",
                                                  "requiredExtensions",
                                                  "requiredFeatures",
                                                  "specularConstant",
                                                  "specularExponent",
                                                  "spreadMethod",
                                                  "startOffset",
                                                  "stdDeviation",
                                                  "stitchTiles",
                                                  "surfaceScale",
                                                  "systemLanguage",
                                                  "tableValues",
                                                  "targetX",
                                                  "targetY",
                                                  "textLength",
                                                  "viewBox",
                                                  "viewTarget",
                                                  "xChannelSelector",
                                                  "yChannelSelector",
                                                  "zoomAndPan"};

// One rule of the namespace step: an attribute whose whole name equals the first field gets the
// namespace and the shorter name.
struct ForeignAttribute {
  std::string_view qualified;
  Namespace ns;
  std::string_view local;
};

// Matching is by whole name and not by prefix, so an xlink name that is not listed keeps its colon
// and its namespace. The plain xmlns entry changes the namespace only.
constexpr ForeignAttribute foreignAttributes[] = {
    {"xlink:actuate", Namespace::XLink, "actuate"}, {"xlink:arcrole", Namespace::XLink, "arcrole"},
    {"xlink:href", Namespace::XLink, "href"},       {"xlink:role", Namespace::XLink, "role"},
    {"xlink:show", Namespace::XLink, "show"},       {"xlink:title", Namespace::XLink, "title"},
    {"xlink:type", Namespace::XLink, "type"},       {"xml:lang", Namespace::Xml, "lang"},
    {"xml:space", Namespace::Xml, "space"},         {"xmlns", Namespace::Xmlns, "xmlns"},
    {"xmlns:xlink", Namespace::Xmlns, "xlink"}};

// Lower-case name to mixed-case name, sorted for binary search.
class CaseTable {
 public:
  // Taking the array by reference lets the compiler supply its length.
  template <size_t N>
  explicit CaseTable(const std::string_view (&names)[N]) {
    for (std::string_view name : names) {
      // The key is an owned string because lower-casing makes new text. The value is only a view,
      // so the names passed in must outlive the table, which the string literals above do.
      entries_.emplace_back(ascii::lowerCase(name), name);
    }
    // The binary search in adjust depends on this order. Pairs compare by key first, and keys are
    // unique as long as no name is listed twice.
    std::sort(entries_.begin(), entries_.end());
  }

  // Expects a lower-case name, as keys are compared exactly. A hit returns a view of the table's
  // literal, a miss returns the caller's own view, so the result may live no longer than the
  // argument.
  std::string_view adjust(std::string_view name) const {
    // Finds the first key not less than the name, which need not be equal to it. For "viewbox" it
    // is that very key and the result is "viewBox". For "width" it is "xchannelselector", so the
    // equality test below fails and "width" comes back.
    auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                  [](const auto& entry, std::string_view key) {
                                    return std::string_view(entry.first) < key;
                                  });
    // The end test must come first, since a name greater than every key leaves nothing to
    // dereference.
    return found != entries_.end() && found->first == name ? found->second : name;
  }

 private:
  std::vector<std::pair<std::string, std::string_view>> entries_;
};

}  // namespace

std::string_view adjustSvgTagName(std::string_view name) {
  // Built on the first call and shared by later ones. C++ guarantees that the initialisation of a
  // local static runs once, even with several threads.
  static const CaseTable table(svgTagNames);
  return table.adjust(name);
}

// Call it once the element's namespace is known, because the case fixes depend on it. A count of
// zero touches nothing, and duplicates are neither looked for nor merged.
void adjustForeignAttributes(Attribute* attributes, uint32_t count, Namespace ns) {
  static const CaseTable svgTable(svgAttributeNames);
  for (uint32_t i = 0; i < count; ++i) {
    Attribute& attribute = attributes[i];
    // SVG names go through the table, so "viewbox" becomes "viewBox". In other namespaces the one
    // name to fix is definitionurl, which an SVG element keeps in lower case.
    if (ns == Namespace::Svg) {
      attribute.name = svgTable.adjust(attribute.name);
    } else if (attribute.name == "definitionurl") {
      attribute.name = "definitionURL";
    }
    // Runs for both branches above. "xlink:href" ends up as "href" in the XLink namespace, and an
    // attribute that matches no entry keeps the namespace it came with.
    for (const ForeignAttribute& foreign : foreignAttributes) {
      if (attribute.name == foreign.qualified) {
        attribute.ns = foreign.ns;
        attribute.name = foreign.local;
        // Each qualified name is listed once, so nothing further could match. Stopping also keeps
        // the shortened name from being compared again.
        break;
      }
    }
  }
}

}  // namespace html::tree
