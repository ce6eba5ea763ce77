/*
 * Finds element texts by plain string search, without building a tree. ElementTexts first has
 * RefuseUnreadXml walk each '<' in the input, since the search is sound only for bare tags;
 * SingleElementText adds the rule of exactly one match. The returned views point into the caller's
 * XML, which must outlive them.
 */
#include "XmlElements.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "Bytes.h"

namespace torva::tools {
namespace {

constexpr std::string_view kXmlWhitespace = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kXmlWhitespace);
  // Text that is empty or all whitespace gives an empty view; without this test npos would reach
  // substr and throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlWhitespace) - first + 1);
}

bool IsNameCharacter(char c) {
  // The cast matters because isalnum is undefined for negative values, which a signed char gives
  // for bytes above 0x7F.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

// The markup that starts at `xml[at]` ('<'), when it is something the scanner does not read.
std::optional<std::string> UnreadMarkup(std::string_view xml, std::size_t at) {
  const std::string_view rest = xml.substr(at);
  // The longer prefixes go first, since "<!" would match comments and CDATA too and give them the
  // wrong description.
  if (rest.starts_with("<!--")) return "a comment";
  if (rest.starts_with("<![CDATA[")) return "a CDATA section";
  if (rest.starts_with("<!")) return "a document type or markup declaration";
  if (rest.starts_with("<?")) {
    if (at == 0 && rest.starts_with("<?xml ")) return std::nullopt;  // the declaration
    return "a processing instruction";
  }
  std::size_t end = rest.starts_with("</") ? 2 : 1;
  while (end < rest.size() && IsNameCharacter(rest[end])) ++end;
  if (end < rest.size() && rest[end] == '>') return std::nullopt;
  // Quotes the tag up to the character that stopped the scan: `<br/>` is reported as '<br/'. The
  // min covers input that ends inside the tag.
  return "the tag '" + std::string(rest.substr(0, std::min(end + 1, rest.size()))) +
         "' (attributes and empty-element tags are not read)";
}

void RefuseUnreadXml(std::string_view xml) {
  if (xml.find('&') != std::string_view::npos) {
    throw PayloadError("ota.xml holds an entity or character reference (&), which the payload "
                       "tool does not read");
  }
  for (auto at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    if (const auto what = UnreadMarkup(xml, at)) {
      throw PayloadError("ota.xml holds " + *what + ", which the payload tool does not read");
    }
  }
}

}  // namespace

std::vector<std::string_view> ElementTexts(std::string_view xml, std::string_view name) {
  RefuseUnreadXml(xml);
  // The '>' is part of the search text, so looking for "a" does not match `<ab>`.
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  std::vector<std::string_view> texts;
  for (auto start = xml.find(open); start != std::string_view::npos;
       start = xml.find(open, start)) {
    start += open.size();
    const auto end = xml.find(close, start);
    if (end == std::string_view::npos) {
      throw PayloadError("ota.xml opens " + open + " but never closes it");
    }
    texts.push_back(Trimmed(xml.substr(start, end - start)));
    // Resumes after the closing tag. In `<a>1</a><a>2</a>` the first text is at 3 to 4, and the
    // search goes on from 8.
    start = end + close.size();
  }
  return texts;
}

std::string_view SingleElementText(std::string_view xml, std::string_view name,
                                   std::string_view where) {
  const auto texts = ElementTexts(xml, name);
  if (texts.size() != 1) {
    throw PayloadError(std::string(where) + " must hold exactly one <" + std::string(name) +
                       "> element");
  }
  return texts.front();
}

}  // namespace torva::tools
