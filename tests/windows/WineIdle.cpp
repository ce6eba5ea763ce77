// An idle Windows program that keeps Wine warm during a test run: while it runs, the Wine
// server and Wine's services stay up, so every test program starts in a fraction of a second.
// It ends with the run (wine-run --let-go), or by itself after a time no run reaches.
#include <windows.h>

int main() {
  constexpr DWORD kLongestRunMs = 30 * 60 * 1000;
  ::Sleep(kLongestRunMs);
  return 0;
}
