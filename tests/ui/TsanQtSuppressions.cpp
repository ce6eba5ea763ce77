// Qt's libraries are not built with the thread checker, so the locks inside them are
// invisible to it, and memory that Qt passes between its own threads (its thread pool) looks
// unguarded (GLib too, whose main loop Qt's threads run). Only the allocator and C library
// calls that these libraries make themselves are ignored; every access made by the
// program's and the tests' code is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
#endif
