#include "XmlElements.h"

#include <string>

#include "Bytes.h"

namespace torva::tools {
namespace {

constexpr std::string_view kXmlWhitespace = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kXmlWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kXmlWhitespace) - first + 1);
}

}  // namespace

std::vector<std::string_view> ElementTexts(std::string_view xml, std::string_view name) {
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
