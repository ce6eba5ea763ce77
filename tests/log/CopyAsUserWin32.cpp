// Windows has no root who is kept from the program's own folder: the test runs as it is.
#include "CopyAsUser.h"

namespace torva::testing {

std::optional<int> RunCopyAsUser(const std::string&) {
  return std::nullopt;
}

}  // namespace torva::testing
