#pragma once

#include <string_view>
#include <vector>

namespace torva::tools {

// Reads element texts from the plain XML that the SoC vendor's tools write into a package's
// ota.xml: elements without attributes, one value each. Nothing more of XML is needed to
// hold the descriptor against its package, and the generator stays free of libraries; what
// the scanner would misread (comments, CDATA, entities, attributes, a document type,
// processing instructions past the declaration) is refused rather than read wrongly.

// The text of every <name>...</name> element in `xml`, in document order, without the XML
// whitespace around it. Throws PayloadError for an element that is opened but never closed,
// and for XML the scanner does not read.
std::vector<std::string_view> ElementTexts(std::string_view xml, std::string_view name);

// The text of the single <name> element in `xml`. Throws PayloadError, naming the element
// and `where` it was looked for, when it is missing or repeated.
std::string_view SingleElementText(std::string_view xml, std::string_view name,
                                   std::string_view where);

}  // namespace torva::tools
