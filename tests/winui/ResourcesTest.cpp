// The resources of the shipped torva-updater.exe, read back as the system reads them: the two
// dialog templates control by control, the About command's text, the icon and the manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogResources.h"
// After windows.h (through DialogResources.h): the progress bar's style comes from here.
#include <commctrl.h>

namespace torva::wintest {
namespace {

constexpr char kButton[] = "#128";
constexpr char kEdit[] = "#129";
constexpr char kStatic[] = "#130";
constexpr char kProgress[] = "msctls_progress32";
// Frames and labels share this id, so a failed comparison is told apart by position and text, not
// by id.
constexpr int kStaticId = -1;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Styles are compared whole, so a bit too many in the template fails as surely as one missing.
constexpr DWORD kReadOnlyField =
    kChild | WS_BORDER | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL | ES_READONLY;
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
constexpr DWORD kLabel = kChild | WS_GROUP | SS_LEFT;

// One row of a table, in template order. The rect holds left, top, width and height, as ReadDialog
// gives them, not two corners.
struct Expected {
  const char* className;
  int id;
  const char* text;
  RECT rect;
  DWORD style;
};

class ResourcesTest : public ::testing::Test {
 protected:
  // Mapped as data, the program's resources can be read without running its code. One load serves
  // the whole suite, and the pointers LockResource gives hold until TearDownTestSuite frees the
  // module.
  static void SetUpTestSuite() {
    s_module = ::LoadLibraryExA(TORVA_UPDATER_EXE, nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() { ::FreeLibrary(s_module); }

  static void ExpectControls(const DialogResource& dialog, const std::vector<Expected>& table) {
    // The loop indexes both lists by the table's size, so unequal lengths must end the function
    // here. ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(dialog.controls.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      const ControlResource& got = dialog.controls[i];
      const Expected& want = table[i];
      SCOPED_TRACE("control " + std::to_string(i) + " \"" + want.text + "\"");
      // Class names are the same in any case; the resource compiler writes them in capitals.
      EXPECT_EQ(_stricmp(got.className.c_str(), want.className), 0) << got.className;
      // The template's id field has 32 bits, and -1 may be stored as 0xFFFF or 0xFFFFFFFF. The
      // cast keeps the low 16 bits, so both become -1, while ids such as 1014 stay as they are.
      EXPECT_EQ(static_cast<short>(got.id), want.id);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.rect.left, want.rect.left);
      EXPECT_EQ(got.rect.top, want.rect.top);
      EXPECT_EQ(got.rect.right, want.rect.right);
      EXPECT_EQ(got.rect.bottom, want.rect.bottom);
      EXPECT_EQ(got.style, want.style) << std::hex << got.style << " " << want.style;
    }
  }

  static HMODULE s_module;
};

HMODULE ResourcesTest::s_module = nullptr;

// Template order is tab order: the three fields, each after its label, Update, then the
// frames.
TEST_F(ResourcesTest, TheMainDialogIsTemplate102) {
  ASSERT_NE(s_module, nullptr) << TORVA_UPDATER_EXE;
  const auto dialog = ReadDialog(s_module, 102);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->style, DWORD{DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                 WS_MINIMIZEBOX});
  EXPECT_EQ(dialog->exStyle, DWORD{WS_EX_APPWINDOW});
  EXPECT_EQ(dialog->rect.right, 215);
  EXPECT_EQ(dialog->rect.bottom, 180);
  EXPECT_EQ(dialog->caption, "TORVA-LX Updater");
  EXPECT_EQ(dialog->fontPoints, 8);
  EXPECT_EQ(dialog->fontFace, "MS Sans Serif");
  ExpectControls(*dialog,
                 {
                     {kStatic, kStaticId, "Device Version:", {18, 45, 64, 8}, kLabel},
                     {kEdit, 1014, "", {93, 43, 104, 14}, kReadOnlyField},
                     {kStatic, kStaticId, "File Version:", {18, 85, 64, 8}, kLabel},
                     {kEdit, 1008, "", {93, 83, 104, 14}, kReadOnlyField},
                     {kStatic, kStaticId, "Device:", {18, 23, 37, 8}, kLabel},
                     {kEdit, 1010, "", {58, 21, 139, 14}, kReadOnlyField},
                     {kButton,
                      1000,
                      "Update",
                      {77, 149, 60, 16},
                      kChild | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON},
                     {kButton, kStaticId, "Device Information:", {4, 7, 207, 61}, kGroupBox},
                     {kButton, kStaticId, "File Information:", {4, 70, 207, 36}, kGroupBox},
                     {kProgress, 1017, "", {8, 125, 197, 15}, kChild | WS_BORDER | PBS_SMOOTH},
                     {kButton, kStaticId, "Update progress:", {4, 108, 207, 67}, kGroupBox},
                 });
}

TEST_F(ResourcesTest, TheAboutBoxIsTemplate100) {
  const auto dialog = ReadDialog(s_module, 100);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->style, DWORD{DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU});
  EXPECT_EQ(dialog->rect.right, 205);
  EXPECT_EQ(dialog->rect.bottom, 60);
  EXPECT_EQ(dialog->caption, "About");
  EXPECT_EQ(dialog->fontPoints, 8);
  EXPECT_EQ(dialog->fontFace, "MS Sans Serif");
  // The first row's "#128" is the icon's resource id, not the Button class: the reader writes
  // every ordinal the same way. It names the icon group that the next test opens.
  ExpectControls(
      *dialog, {
                   {kStatic, kStaticId, "#128", {11, 17, 20, 20}, kChild | SS_ICON},
                   {kStatic, kStaticId, "ZORVIK  Updater", {37, 16, 159, 26}, kLabel},
                   {kButton, IDOK, "OK", {141, 37, 50, 14}, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
               });
}

bool IsClass(const ControlResource& control, const char* className) {
  return _stricmp(control.className.c_str(), className) == 0;
}

// The label a screen reader gives a control that has no text of its own, found as Microsoft
// Active Accessibility finds it: back through the controls before it, the first static text
// (not an icon), stopping at a control that starts a group and takes a tab stop.
std::string AccessibleLabel(const DialogResource& dialog, std::size_t index) {
  constexpr DWORD kGroupStop = WS_GROUP | WS_TABSTOP;
  while (index-- > 0) {
    const ControlResource& control = dialog.controls[index];
    if ((IsClass(control, kStatic) || IsClass(control, "Static")) &&
        (control.style & SS_TYPEMASK) != SS_ICON) {
      return control.text;
    }
    if ((control.style & kGroupStop) == kGroupStop) {
      break;
    }
  }
  return "";
}

// Every field of both templates is named by its label; the table names each field's label.
TEST_F(ResourcesTest, EveryFieldIsNamedByTheLabelBeforeIt) {
  const std::vector<std::pair<int, std::string>> labels = {
      {1014, "Device Version:"}, {1008, "File Version:"}, {1010, "Device:"}};
  std::size_t fields = 0;
  for (const int id : {100, 102}) {
    const auto dialog = ReadDialog(s_module, id);
    ASSERT_TRUE(dialog) << id;
    for (std::size_t i = 0; i < dialog->controls.size(); ++i) {
      const ControlResource& control = dialog->controls[i];
      if (!IsClass(control, kEdit) && !IsClass(control, "Edit")) {
        continue;
      }
      ++fields;
      std::string want;
      for (const auto& [field, label] : labels) {
        if (field == static_cast<short>(control.id)) {
          want = label;
        }
      }
      EXPECT_FALSE(want.empty()) << "a field " << control.id << " without a label to expect";
      EXPECT_EQ(AccessibleLabel(*dialog, i), want) << "field " << control.id;
    }
  }
  EXPECT_EQ(fields, labels.size());
}

TEST_F(ResourcesTest, StringAndIconAndManifestAreThere) {
  char text[32] = {};
  // LoadString returns the number of characters copied, without the terminator, and 0 when the
  // string is missing.
  ASSERT_GT(::LoadStringA(s_module, 101, text, sizeof text), 0);
  EXPECT_STREQ(text, "&About.");

  // The icon group's first image: 48 x 48, 256 colours (a colour count of 0 means 256 or
  // more; 8 bits a pixel).
  const HRSRC group = ::FindResourceA(s_module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));
  ASSERT_NE(group, nullptr);
  const auto* icons = static_cast<const BYTE*>(::LockResource(::LoadResource(s_module, group)));
  // Three 16-bit words come before the first entry, hence 6 bytes. In the entry, bytes 0 and 1 are
  // width and height, and bytes 6 and 7 the bit count, low byte first.
  const BYTE* first = icons + 6;  // GRPICONDIR: reserved, type, count
  EXPECT_EQ(first[0], 48);
  EXPECT_EQ(first[1], 48);
  EXPECT_EQ(first[6] | (first[7] << 8), 8) << "bits a pixel";

  // Type 24 is a manifest, and id 1 is the one Windows applies when it starts a program.
  const HRSRC manifest = ::FindResourceA(s_module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(manifest, nullptr);
  // The resource carries its size but no promised terminator, so the string is built from pointer
  // and length.
  const std::string xml(
      static_cast<const char*>(::LockResource(::LoadResource(s_module, manifest))),
      ::SizeofResource(s_module, manifest));
  // This dependency is what gives the program the themed common controls.
  EXPECT_THAT(
      xml, ::testing::HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  // Windows takes the first value it knows, so System is the fallback; versions that do not know
  // dpiAwareness read dpiAware instead. The leading ">" pins the value to the start of the
  // element's text, whatever attributes its tag has.
  EXPECT_THAT(xml, ::testing::HasSubstr(">PerMonitorV2, System</dpiAwareness>"));
  EXPECT_THAT(xml, ::testing::HasSubstr(">true</dpiAware>"));
  // The updater runs with the rights of whoever starts it, without an elevation prompt.
  EXPECT_THAT(xml, ::testing::HasSubstr("level=\"asInvoker\""));
}

}  // namespace
}  // namespace torva::wintest
