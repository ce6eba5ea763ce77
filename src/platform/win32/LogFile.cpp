// update.log on Windows: CreateFileA that opens a reparse point itself rather than its target,
// then the file's type and attributes.
#include "log/LogFile.h"

#include <windows.h>

namespace torva {
namespace {

constexpr DWORD kNotARegularFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes & kNotARegularFile) == 0;
}

}  // namespace

// Emptying needs FILE_WRITE_DATA beside FILE_APPEND_DATA, and the file is emptied only once it
// is known to be a regular one. Others may read and write the file meanwhile, as they may any
// text file the program writes.
// Windows has no folder rules of its own here, so a named file and update.log open alike.
LogFile::LogFile(const std::string& path, Start start, Folder /*folder*/) {
  const DWORD access =
      GENERIC_READ | FILE_APPEND_DATA | (start == Start::kEmpty ? FILE_WRITE_DATA : 0);
  const HANDLE file =
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  if (!IsRegularFile(file) || (start == Start::kEmpty && !::SetEndOfFile(file))) {
    ::CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

LogFile::~LogFile() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
}

// Text on Windows ends its lines with CR LF.
bool LogFile::Append(std::string_view text) {
  if (!IsOpen()) return false;
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return AppendBytes(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

// At the end, as the C library's append mode writes: FILE_APPEND_DATA alone puts a write there
// on Windows, but not once FILE_WRITE_DATA is held too (emptying), and Wine need not honour it.
bool LogFile::AppendBytes(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return false;
  DWORD written = 0;
  return ::SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{}, nullptr, FILE_END) &&
         ::WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

bool LogFile::Sync() {
  return IsOpen() && ::FlushFileBuffers(AsHandle(handle_));
}

std::optional<char> LogFile::LastByte() {
  LARGE_INTEGER size{};
  if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &size) || size.QuadPart == 0) {
    return std::nullopt;
  }
  LARGE_INTEGER last{};
  last.QuadPart = size.QuadPart - 1;
  char byte = 0;
  DWORD got = 0;
  if (!::SetFilePointerEx(AsHandle(handle_), last, nullptr, FILE_BEGIN) ||
      !::ReadFile(AsHandle(handle_), &byte, 1, &got, nullptr) || got != 1) {
    return std::nullopt;
  }
  return byte;
}

}  // namespace torva
