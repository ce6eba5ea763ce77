// The package's ota.xml read by a real XML parser: well-formed, declared as XML 1.0 in UTF-8,
// and holding the elements and values that describe the firmware entries.
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Le32.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

using testing::Le32;

// The descriptor is the package's first entry and follows the 512-byte header directly.
constexpr std::size_t kDescriptorOffset = 512;
constexpr std::size_t kDescriptorSize = 880;

// One XML element with its text and its child elements in document order. Attributes are not kept.
struct Node {
  std::string name;
  std::string text;
  std::vector<Node> children;

  // Returns the first child of that name. When there is none, the test is marked as failed and an
  // empty node comes back, so a chained lookup can go on without a null check. That node is static
  // because the caller receives a reference that has to outlive the call.
  const Node& Child(const std::string& childName) const {
    for (const Node& child : children) {
      if (child.name == childName) return child;
    }
    ADD_FAILURE() << name << " has no " << childName;
    static const Node kMissing;
    return kMissing;
  }
  std::vector<std::string> ChildNames() const {
    std::vector<std::string> names;
    for (const Node& child : children) names.push_back(child.name);
    return names;
  }
};

// Expects the reader to stand on a start element and leaves it on the matching end element. Each
// nested call consumes its own child's end, so the end element that stops this loop is the node's
// own. Broken XML stops it through atEnd(), and SetUp then reports the error.
Node ReadElement(QXmlStreamReader& xml) {
  Node node{xml.name().toString().toStdString(), {}, {}};
  while (xml.readNext() != QXmlStreamReader::EndElement && !xml.atEnd()) {
    if (xml.isStartElement()) node.children.push_back(ReadElement(xml));
    // Runs of only whitespace are the indentation between tags and are dropped. Text is appended
    // because the reader may deliver it in several pieces.
    if (xml.isCharacters() && !xml.isWhitespace()) node.text += xml.text().toString().toStdString();
  }
  return node;
}

std::string DescriptorText() {
  const auto bytes = CarriedOtaPackage().bytes.subspan(kDescriptorOffset, kDescriptorSize);
  return std::string(bytes.begin(), bytes.end());
}

class PayloadDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = DescriptorText();
    QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    while (!xml.atEnd()) {
      xml.readNext();
      // The version and encoding can be asked for only while the reader stands on the start of the
      // document, so they are saved here.
      if (xml.isStartDocument()) {
        version_ = xml.documentVersion().toString().toStdString();
        encoding_ = xml.documentEncoding().toString().toStdString();
      }
      // Reads the whole tree in one call, up to the root's end tag, so the loop around it meets no
      // inner elements.
      if (xml.isStartElement()) root_ = ReadElement(xml);
    }
    // A fatal failure in SetUp keeps the test body from running on a half-read tree.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                                 << xml.lineNumber();
  }

  std::string version_;
  std::string encoding_;
  Node root_;
};

TEST_F(PayloadDescriptor, IsWellFormedXmlDeclaredUtf8AndTabIndented) {
  EXPECT_EQ(version_, "1.0");
  EXPECT_EQ(encoding_, "UTF-8");
  std::istringstream lines(DescriptorText());
  std::string line;
  while (std::getline(lines, line)) {
    // Without a '<' the search gives npos and the indent is the whole line, which the size check
    // below then skips. For a line with a tag, only what stands before the tag must be free of
    // spaces.
    const std::string indent = line.substr(0, line.find('<'));
    if (indent.size() < line.size()) {
      EXPECT_EQ(indent.find(' '), std::string::npos) << line;
    }
  }
}

TEST_F(PayloadDescriptor, DescribesTheFirmwareVersion) {
  EXPECT_EQ(root_.name, "ota_firmware");
  EXPECT_EQ(root_.ChildNames(), (std::vector<std::string>{"firmware_version", "partitions"}));
  const Node& version = root_.Child("firmware_version");
  EXPECT_EQ(version.Child("board_name").text, "ats2831_evb");
  EXPECT_EQ(version.Child("version_name").text, "1.23.0");
  EXPECT_EQ(version.Child("version_code").text, "0x12300");
  // Base 16 accepts the 0x prefix, so "0x12300" reads as 74496.
  EXPECT_EQ(std::stoul(version.Child("version_code").text, nullptr, 16),
            CarriedOtaPackage().version);
}

// Each partition as listed, with the size and CRC-32 its entry in the package header gives.
TEST_F(PayloadDescriptor, ListsThePartitionsAsTheEntryTableDoes) {
  const std::vector<std::map<std::string, std::string>> expected = {
      {{"type", "BOOT"},
       {"name", "fw0_boot"},
       {"file_id", "1"},
       {"file_name", "mbrec.bin"},
       {"file_size", "0x1000"},
       {"checksum", "0xcf8f3ad2"}},
      {{"type", "SYSTEM"},
       {"name", "fw0_sys"},
       {"file_id", "3"},
       {"file_name", "zephyr.bin"},
       {"file_size", "0x12827c"},
       {"checksum", "0x94023e2e"}},
      {{"type", "DATA"},
       {"name", "fw0_sdfs"},
       {"file_id", "4"},
       {"file_name", "sdfs.bin"},
       {"file_size", "0x9ae48"},
       {"checksum", "0x539f4e8c"}},
  };
  const Node& partitions = root_.Child("partitions");
  EXPECT_EQ(partitions.Child("partitionsNum").text, "3");
  std::vector<Node> listed;
  // The children also include partitionsNum, so the partition elements are picked out by name.
  for (const Node& child : partitions.children) {
    if (child.name == "partition") listed.push_back(child);
  }
  ASSERT_EQ(listed.size(), expected.size());
  const auto header = CarriedOtaPackage().bytes;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::map<std::string, std::string> fields;
    for (const Node& field : listed[i].children) fields[field.name] = field.text;
    // Whole maps are compared, so an extra or a missing field fails as well as a wrong value.
    EXPECT_EQ(fields, expected[i]);
    // Entries 1..3 of the header's table are the firmware files (entry 0 is ota.xml).
    for (std::size_t row = 64; row < 160; row += 32) {
      // Rows are matched by name because the orders differ: mbrec.bin comes first in the
      // descriptor but last in the header, at row 128. Its size is then the word at 148 and its
      // CRC-32 the word at 156.
      if (std::string(reinterpret_cast<const char*>(&header[row])) != fields["file_name"]) continue;
      EXPECT_EQ(std::stoul(fields["file_size"], nullptr, 16), Le32(header, row + 20));
      EXPECT_EQ(std::stoul(fields["checksum"], nullptr, 16), Le32(header, row + 28));
    }
  }
}

}  // namespace
}  // namespace torva
