// The directory of the running program as Windows tells it (GetModuleFileNameA): the log
// lies there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/ExecutableDirectory.h"
#include "log/UpdateLog.h"

namespace torva::wintest {
namespace {

TEST(ExecutableDirectoryTest, IsTheProgramsOwnFolderAndTheLogLandsThere) {
  const auto directory = ExecutableDirectory();
  ASSERT_TRUE(directory);
  // Wine names the build machine's folders through drive Z:.
  const std::string expected =
      std::filesystem::path(TORVA_TEST_BINARY_DIR).make_preferred().string();
  EXPECT_EQ(directory->substr(directory->find(':') + 1), expected);

  const std::string log = LogPath(kUpdateLogName);
  std::filesystem::remove(log);
  g_bLogEnabled.store(1);
  WriteLogLine(kUpdateLogName, "Start:", 1);
  g_bLogEnabled.store(0);
  std::ifstream in(*directory + "\\update.log", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Start:\r\n") << "a text file on Windows ends its lines with CR LF";
  in.close();
  std::filesystem::remove(log);
}

}  // namespace
}  // namespace torva::wintest
