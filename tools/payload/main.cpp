// Writes the payloads the updater links in: the application image, its page checksum table,
// the OTA package and a header with their versions. Without release files it makes the
// stand-ins; with them it checks them and passes them on unchanged.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "Bytes.h"
#include "McuFiles.h"
#include "Package.h"
#include "StandInPackage.h"

namespace fs = std::filesystem;
using namespace torva::tools;

namespace {

constexpr const char* kUsage =
    "usage: torva_payload_gen OUT_DIR [MCU_VERSION]\n"
    "       torva_payload_gen OUT_DIR MCU_VERSION IMAGE CHECKSUMS PACKAGE\n"
    "  MCU_VERSION  the image's M version, 0x0000..0xFFFF; required with release files,\n"
    "               0x0115 for the stand-ins unless given\n"
    "  IMAGE CHECKSUMS PACKAGE  release files to check and carry instead of stand-ins\n";
// Shown when the three files follow OUT_DIR directly, which makes five arguments with the
// program's name.
constexpr const char* kNoMcuVersion =
    "release files come with the M version of their image, before the three files: it sets "
    "the update threshold and the file version text, and no default can know it";

// Argument counts, the program's name included.
constexpr int kStandInArgs = 2;
constexpr int kStandInWithVersionArgs = 3;
constexpr int kReleaseWithoutVersionArgs = 5;
constexpr int kReleaseArgs = 6;

// Both sources, generated and read from disk, end up in this one form, so Run checks and writes
// them in the same way.
struct Payloads {
  Bytes image;
  Bytes checksums;
  Bytes package;
};

Bytes ReadFile(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  // The size is tested before it is used: on error file_size returns the largest uintmax_t, which
  // must not reach the allocation below.
  if (error || !in) throw PayloadError("cannot read " + path.string());
  Bytes bytes(size);
  // A read that delivers fewer than `size` bytes sets the fail state, so a file that shrank after
  // it was measured is an error, not a buffer with a zero tail. An empty file passes here and is
  // left to the checks in Run.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    throw PayloadError("cannot read " + path.string());
  }
  return bytes;
}

void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One test covers opening, writing and flushing, because a stream that failed earlier stays
  // failed. The explicit flush brings out errors on buffered bytes, which the destructor would
  // swallow.
  if (!out.flush()) throw PayloadError("cannot write " + path.string());
}

// The version word and length come from the package that was checked, so the constants agree with
// the file written beside them. Only the MCU version comes from the command line or its default.
std::string ConstantsHeader(std::uint16_t mcuVersion, std::uint32_t versionWord,
                            std::size_t packageLength) {
  std::string text =
      "#pragma once\n// Written by torva_payload_gen with the payload files beside it.\n";
  text += "#include <cstddef>\n#include <cstdint>\n\nnamespace torva::carried {\n";
  text += "inline constexpr std::uint16_t kMcuVersion = " + HexText(mcuVersion) + ";\n";
  text += "inline constexpr std::uint32_t kOtaVersionWord = " + HexText(versionWord) + ";\n";
  text += "inline constexpr std::size_t kOtaPackageLength = " + std::to_string(packageLength);
  return text + ";\n}  // namespace torva::carried\n";
}

std::uint16_t ParseMcuVersion(const std::string& text) {
  const auto value = ParseHex(text);
  // The range test must precede the cast, which would turn 0x10115 into 0x0115 without a word.
  if (!value || *value > 0xFFFF) {
    throw PayloadError("M version '" + text + "' is not a hexadecimal number 0x0000..0xFFFF");
  }
  return static_cast<std::uint16_t>(*value);
}

Payloads Load(int argc, char** argv) {
  if (argc != kReleaseArgs) {
    Bytes image = StandInMcuImage();
    // Computed from the image before the image is moved into the result; the other order would
    // read a moved-from buffer.
    Bytes checksums = PageChecksumTable(image);
    return {std::move(image), std::move(checksums), StandInPackage()};
  }
  return {ReadFile(argv[3]), ReadFile(argv[4]), ReadFile(argv[5])};
}

void Run(int argc, char** argv) {
  const fs::path outDir = argv[1];
  const std::uint16_t mcuVersion =
      argc == kStandInArgs ? kStandInMcuVersion : ParseMcuVersion(argv[2]);
  const Payloads payloads = Load(argc, argv);
  CheckMcuFiles(payloads.image, payloads.checksums);
  // Both checks finish before the output directory is touched, so rejected input leaves earlier
  // output as it was. Generated payloads pass through the same checks as release files.
  const PackageSummary summary = CheckPackage(payloads.package);

  fs::create_directories(outDir);
  WriteFile(outDir / "mcu_image.bin", payloads.image);
  WriteFile(outDir / "mcu_page_checksums.bin", payloads.checksums);
  WriteFile(outDir / "ota_package.bin", payloads.package);
  const std::string header =
      ConstantsHeader(mcuVersion, summary.versionWord, payloads.package.size());
  // Written last, so a failure on one of the payload files leaves no new constants header behind.
  WriteFile(outDir / "PayloadConstants.h",
            std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the general count check, which would otherwise answer with the usage text alone.
  // A wrong argument count exits with 2, a failure during the run with 1.
  if (argc == kReleaseWithoutVersionArgs) {
    std::fprintf(stderr, "torva_payload_gen: %s\n", kNoMcuVersion);
    return 2;
  }
  if (argc != kStandInArgs && argc != kStandInWithVersionArgs && argc != kReleaseArgs) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    // Errors from the standard library, such as a directory that cannot be created, are reported
    // in the same way as PayloadError.
    Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "torva_payload_gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
