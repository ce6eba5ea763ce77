// torva-winprobe.exe: what the dialog tests under Wine ask of the updater's windows, which no
// X tool can see: the client area in dialog units, where a control is on the screen, the
// progress bar's position and the text of a message box. Runs in a process of its own and
// finds the windows by their titles, as a user would.
#include <windows.h>
// windows.h first: the common controls take their types from it.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kUsage[] =
    "Usage: torva-winprobe dialog-size TITLE WIDTH_DU HEIGHT_DU FONT POINTS\n"
    "       torva-winprobe control-point TITLE ID\n"
    "       torva-winprobe progress TITLE ID\n"
    "       torva-winprobe box-text CAPTION\n"
    "       torva-winprobe field-text TITLE ID\n"
    "       torva-winprobe close TITLE\n"
    "       torva-winprobe focus TITLE\n";
constexpr char kDialogClass[] = "#32770";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

HWND FindDialog(const char* title) {
  const HWND window = ::FindWindowA(kDialogClass, title);
  if (window == nullptr) std::fprintf(stderr, "no dialog titled \"%s\"\n", title);
  return window;
}

HWND FindControl(const char* title, int id) {
  const HWND dialog = FindDialog(title);
  return dialog != nullptr ? ::GetDlgItem(dialog, id) : nullptr;
}

std::string TextOf(HWND window) {
  char text[1024] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// A dialog's base units are the average width of the alphabet and the height of its font,
// as the dialog manager measures them when it lays out a template.
SIZE BaseUnits(const char* face, int points, std::string& faceShown) {
  const HDC screen = ::GetDC(nullptr);
  const int pixels = ::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72);
  const HFONT font = ::CreateFontA(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, 0, 0, PROOF_QUALITY, FF_DONTCARE, face);
  const HGDIOBJ before = ::SelectObject(screen, font);
  TEXTMETRICA metrics{};
  ::GetTextMetricsA(screen, &metrics);
  SIZE extent{};
  ::GetTextExtentPoint32A(screen, kAlphabet, kAlphabetLength, &extent);
  char shown[LF_FACESIZE] = {};
  ::GetTextFaceA(screen, sizeof shown, shown);
  faceShown = shown;
  ::SelectObject(screen, before);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, screen);
  return SIZE{(extent.cx / (kAlphabetLength / 2) + 1) / 2, metrics.tmHeight};
}

int DialogSize(const char* title, int widthUnits, int heightUnits, const char* face, int points) {
  const HWND dialog = FindDialog(title);
  if (dialog == nullptr) return EXIT_FAILURE;
  std::string faceShown;
  const SIZE base = BaseUnits(face, points, faceShown);
  const int width = ::MulDiv(widthUnits, base.cx, 4);
  const int height = ::MulDiv(heightUnits, base.cy, 8);
  RECT client{};
  ::GetClientRect(dialog, &client);
  std::printf(
      "client %ldx%ld; %dx%d dialog units of \"%s\" %d pt (shown as \"%s\", base %ldx%ld)"
      " = %dx%d\n",
      client.right, client.bottom, widthUnits, heightUnits, face, points, faceShown.c_str(),
      base.cx, base.cy, width, height);
  return client.right == width && client.bottom == height ? EXIT_SUCCESS : EXIT_FAILURE;
}

int ControlPoint(const char* title, int id) {
  const HWND control = FindControl(title, id);
  RECT rect{};
  if (control == nullptr || !::GetWindowRect(control, &rect)) return EXIT_FAILURE;
  std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  return EXIT_SUCCESS;
}

int FieldText(const char* title, int id) {
  const HWND control = FindControl(title, id);
  if (control == nullptr) return EXIT_FAILURE;
  std::printf("%s\n", TextOf(control).c_str());
  return EXIT_SUCCESS;
}

int Progress(const char* title, int id) {
  const HWND dialog = FindDialog(title);
  if (dialog == nullptr) return EXIT_FAILURE;
  std::printf("%ld\n", static_cast<long>(::SendDlgItemMessageA(dialog, id, PBM_GETPOS, 0, 0)));
  return EXIT_SUCCESS;
}

BOOL CALLBACK FindBoxText(HWND child, LPARAM found) {
  char className[32] = {};
  ::GetClassNameA(child, className, sizeof className);
  auto& text = *reinterpret_cast<std::string*>(found);
  // An icon is a static control too; its text names its resource.
  const LONG type = ::GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK;
  if (_stricmp(className, "Static") == 0 && type != SS_ICON && text.empty()) text = TextOf(child);
  return TRUE;
}

// A message box is a dialog of its caption whose one static text with words is its message.
int BoxText(const char* caption) {
  const HWND box = FindDialog(caption);
  if (box == nullptr) return EXIT_FAILURE;
  std::string text;
  ::EnumChildWindows(box, &FindBoxText, reinterpret_cast<LPARAM>(&text));
  std::printf("%s\n", text.c_str());
  return EXIT_SUCCESS;
}

// The id of the control with the keyboard focus in the dialog's thread, 0 for none.
int Focus(const char* title) {
  const HWND dialog = FindDialog(title);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (dialog == nullptr ||
      !::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info)) {
    return EXIT_FAILURE;
  }
  std::printf("%d\n", info.hwndFocus != nullptr ? ::GetDlgCtrlID(info.hwndFocus) : 0);
  return EXIT_SUCCESS;
}

// The close command to that window alone, as the task bar sends it; boxes open over the
// window are left to the program.
int Close(const char* title) {
  const HWND dialog = FindDialog(title);
  return dialog != nullptr && ::PostMessageA(dialog, WM_CLOSE, 0, 0) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "dialog-size" && argc == 7) {
    return DialogSize(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], std::atoi(argv[6]));
  }
  if (command == "control-point" && argc == 4) return ControlPoint(argv[2], std::atoi(argv[3]));
  if (command == "field-text" && argc == 4) return FieldText(argv[2], std::atoi(argv[3]));
  if (command == "progress" && argc == 4) return Progress(argv[2], std::atoi(argv[3]));
  if (command == "box-text" && argc == 3) return BoxText(argv[2]);
  if (command == "close" && argc == 3) return Close(argv[2]);
  if (command == "focus" && argc == 3) return Focus(argv[2]);
  std::fputs(kUsage, stderr);
  return 2;
}
