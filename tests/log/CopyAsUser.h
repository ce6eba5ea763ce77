#pragma once

#include <optional>
#include <string>

namespace torva::testing {

// The variable that tells a test program run by RunCopyAsUser where its copy lies.
inline constexpr char kCopyDirectoryVariable[] = "TORVA_TEST_COPY_DIRECTORY";

// For a test about the program's own directory, which root never counts as its own: when
// this process runs as root, runs a copy of this test program, in a folder of an unprivileged
// user (uid 65534, nobody) and as that user, with only the test `testName` ("Suite.Name")
// and kCopyDirectoryVariable set to the copy's folder; its output goes to this process's.
// The copy's exit status (0 when the test passed), or nullopt when this process is not
// root, or the system has no such users (Windows), and the test is to run here itself.
std::optional<int> RunCopyAsUser(const std::string& testName);

}  // namespace torva::testing
