#include "ui/win32/MainDialog.h"

#include <array>

#include "ui/win32/AboutDlg.h"
#include "ui/win32/AppIcon.h"
#include "ui/win32/resource.h"

namespace torva::winui {
namespace {

// Longer than any text of the string table.
constexpr int kMenuTextLength = 64;

struct OwnedBoxes {
  HWND owner;
  int ended;
};

// Ends a modal box of this thread that the dialog owns, as its OK button would.
BOOL CALLBACK EndOwnedBox(HWND window, LPARAM boxes) {
  auto& owned = *reinterpret_cast<OwnedBoxes*>(boxes);
  if (::GetWindow(window, GW_OWNER) == owned.owner) {
    ::PostMessageA(window, WM_COMMAND, IDOK, 0);
    ++owned.ended;
  }
  return TRUE;
}

}  // namespace

MainDialog::MainDialog(HINSTANCE instance, Win32WindowOps& window, CUpdateFirmwareDlg& engine)
    : Win32Dialog(instance, IDD_UPDATEFIRMWARE_DIALOG), m_window(window), m_engine(engine) {}

std::optional<INT_PTR> MainDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case kRunQueuedCallsMessage:
      m_window.RunQueuedCalls();
      return TRUE;
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam);
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(m_icon);
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_CLOSE:
      Shutdown(IDCANCEL);
      return TRUE;
    case WM_DEVICECHANGE:
      // The system's broadcasts (volumes, ports) come here; the removals of HID interfaces come
      // through the HID layer's own window as well. Whichever comes second finds the device
      // already gone, or its path still opening, and changes nothing.
      return Answer(m_engine.OnDeviceChange(static_cast<unsigned>(wParam),
                                            static_cast<std::uintptr_t>(lParam)));
    case WM_HELP:  // F1
      ShowAboutBox();
      return TRUE;
    case WM_SETCURSOR:
      return OnSetCursor();
    case WM_ENDSESSION:
      OnEndSession(wParam != FALSE);
      return Answer(0);
    default:
      return std::nullopt;
  }
}

BOOL MainDialog::OnInitDialog() {
  m_window.Attach(Window());
  AddAboutCommand();
  SetIcons();
  CenterOver(nullptr);
  m_engine.OnInitDialog();
  return TRUE;  // the focus goes to the first control
}

void MainDialog::AddAboutCommand() {
  const HMENU menu = ::GetSystemMenu(Window(), FALSE);
  if (menu == nullptr) return;
  std::array<char, kMenuTextLength> text{};
  if (::LoadStringA(Instance(), IDS_ABOUTBOX, text.data(), static_cast<int>(text.size())) <= 0) {
    return;
  }
  ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, text.data());
}

void MainDialog::SetIcons() {
  m_icon = LoadAppIcon(Instance(), SM_CXICON, SM_CYICON);
  m_smallIcon = LoadAppIcon(Instance(), SM_CXSMICON, SM_CYSMICON);
  ::SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  ::SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
}

std::optional<INT_PTR> MainDialog::OnSysCommand(WPARAM id) {
  if ((id & 0xFFF0) != IDM_ABOUTBOX) return std::nullopt;
  ShowAboutBox();
  return TRUE;
}

void MainDialog::ShowAboutBox() {
  CAboutDlg about(Instance());
  about.DoModal(Window());
}

std::optional<INT_PTR> MainDialog::OnCommand(WORD id, WORD code) {
  if (id == IDC_UPDATE && code == BN_CLICKED) {
    m_engine.OnBnClickedUpdate();
    return TRUE;
  }
  // Enter and Escape, through the dialog manager.
  if (id == IDOK || id == IDCANCEL) {
    Shutdown(id);
    return TRUE;
  }
  return std::nullopt;
}

// Minimised, the window shows its icon centred in the client area.
std::optional<INT_PTR> MainDialog::OnPaint() {
  if (!::IsIconic(Window())) return std::nullopt;
  PAINTSTRUCT paint{};
  const HDC context = ::BeginPaint(Window(), &paint);
  ::SendMessageA(Window(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  const int iconWidth = ::GetSystemMetrics(SM_CXICON);
  const int iconHeight = ::GetSystemMetrics(SM_CYICON);
  RECT client{};
  ::GetClientRect(Window(), &client);
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(context, x, y, m_icon);
  ::EndPaint(Window(), &paint);
  return TRUE;
}

std::optional<INT_PTR> MainDialog::OnSetCursor() {
  if (!m_window.WaitCursorShown()) return std::nullopt;
  ::SetCursor(m_window.WaitCursor());
  return Answer(TRUE);
}

// The process ends when this returns, boxes or not; the loops stop first, as at a close.
void MainDialog::OnEndSession(bool ending) {
  if (!ending) return;
  m_window.StopCarryingCalls();
  m_engine.OnClose();
}

// From here on no loop waits for this thread. A message box or the About box open over the
// dialog runs a modal loop that this handler is nested in; the shutdown's busy wait would
// hold that loop, so the boxes are ended first and the close comes back once they are gone.
void MainDialog::Shutdown(INT_PTR result) {
  m_window.StopCarryingCalls();
  if (CloseModalBoxes()) {
    ::PostMessageA(Window(), WM_CLOSE, 0, 0);
    return;
  }
  if (m_shutDown) return;
  m_shutDown = true;
  m_engine.OnClose();
  EndDialog(result);
}

// A modal box owned by the dialog disables it while it is open.
bool MainDialog::CloseModalBoxes() {
  if (::IsWindowEnabled(Window())) return false;
  OwnedBoxes boxes{Window(), 0};
  ::EnumThreadWindows(::GetCurrentThreadId(), &EndOwnedBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes.ended > 0;
}

}  // namespace torva::winui
