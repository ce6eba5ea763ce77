// On X11, Qt reaches the session bus through libdbus, which keeps a buffer for the life of
// the process and never frees it. That block is the D-Bus library's own; the leak checker is
// told to pass over blocks whose allocation stack lies in libdbus, and nothing else.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so.3\n";
}
#endif
