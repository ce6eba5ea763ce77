/*
 * Builds real MainDialog objects, checks their controls against the expected texts, states and
 * layout, and then drives them with synthetic keys, clicks and commands. Controls are reached
 * through the dialog's accessors or by object name. A test that opens a menu or the About box
 * creates a NextModal first, because the call that opens the window returns only after it has
 * closed; the watcher inspects and dismisses it from inside that nested event loop.
 * CheckAboutBoxAndClose is the handler shared by the context menu, F1 and system command tests.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/TemplateBuilder.h"

namespace torva::ui {
namespace {

using testing::NextModal;
using testing::ProcessUntil;

std::string Text(const QString& text) {
  return text.toStdString();
}

template <typename Widget>
Widget* Named(const QWidget& parent, const char* name) {
  // The search covers all descendants and gives null when none has both the requested type and the
  // object name.
  return parent.findChild<Widget*>(QString::fromLatin1(name));
}

TEST(MainDialog, OpensWithTheTemplatesControlsTextsAndStates) {
  MainDialog dialog;
  EXPECT_EQ(Text(dialog.windowTitle()), "TORVA-LX Updater");
  EXPECT_TRUE(dialog.minimumSize() == dialog.maximumSize()) << "the dialog has a fixed size";
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Qt::Dialog contains the Qt::Window bit, so testing that flag alone would also pass for an
  // ordinary dialog window. Comparing the whole masked type tells the two apart.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << "a normal window has a task bar entry";
  EXPECT_FALSE(dialog.windowIcon().isNull());

  for (int id : {IDC_DEVICE_VERSION, IDC_FILE_VERSION, IDC_DEVICE}) {
    QLineEdit* field = dialog.Field(id);
    ASSERT_NE(field, nullptr) << id;
    EXPECT_TRUE(field->isReadOnly()) << id;
    EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << id;
    EXPECT_TRUE(field->text().isEmpty()) << id;
  }
  EXPECT_EQ(dialog.Field(IDC_UPDATE), nullptr) << "only the three edits are fields";

  QPushButton* update = dialog.UpdateButton();
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(Text(update->text()), "Update");
  EXPECT_FALSE(update->isEnabled());
  // QDialog lets Enter press a default or auto-default button. With both off, Enter on a field
  // ends the dialog instead of starting an update, which EveryWayOfEndingRunsTheShutdownFirst
  // relies on.
  EXPECT_FALSE(update->isDefault());
  EXPECT_FALSE(update->autoDefault());

  QProgressBar* bar = dialog.ProgressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(bar->isTextVisible());
}

TEST(MainDialog, GroupBoxesAndLabelsCarryTheirTexts) {
  MainDialog dialog;
  const std::pair<const char*, const char*> groups[] = {
      {"groupDeviceInformation", "Device Information:"},
      {"groupFileInformation", "File Information:"},
      {"groupUpdateProgress", "Update progress:"},
  };
  for (const auto& [name, text] : groups) {
    auto* group = Named<QGroupBox>(dialog, name);
    ASSERT_NE(group, nullptr) << name;
    EXPECT_EQ(Text(group->title()), text);
  }
  const std::pair<const char*, const char*> labels[] = {
      {"labelFileVersion", "File Version:"},
      {"labelDevice", "Device:"},
      {"labelDeviceVersion", "Device Version:"},
  };
  for (const auto& [name, text] : labels) {
    auto* label = Named<QLabel>(dialog, name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(Text(label->text()), text);
    EXPECT_TRUE(label->alignment().testFlag(Qt::AlignLeft)) << name;
  }
}

// Tab goes through the fields in template order and then to Update; frames, labels and
// the bar are not stops.
TEST(MainDialog, TabOrderFollowsTheTemplate) {
  MainDialog dialog;
  // Update starts out disabled, and the walk below counts enabled widgets only.
  dialog.UpdateButton()->setEnabled(true);
  std::vector<std::string> stops;
  // The focus chain is a ring through the dialog itself, so coming back to the dialog ends the
  // walk. The chain also holds widgets that Tab skips, which the focus policy filters out.
  for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain()) {
    if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) stops.push_back(Text(w->objectName()));
  }
  EXPECT_EQ(stops, (std::vector<std::string>{"IDC_DEVICE_VERSION", "IDC_FILE_VERSION", "IDC_DEVICE",
                                             "IDC_UPDATE"}));
}

// Every control lies within the window, and each field, label and the bar within the group
// box that frames it; a mix-up of coordinates or units breaks this.
TEST(MainDialog, ControlsSitInsideTheirGroupBoxes) {
  MainDialog dialog;
  const QRect client(QPoint(0, 0), dialog.size());
  const std::pair<const char*, std::vector<const char*>> framed[] = {
      {"groupDeviceInformation",
       {"IDC_DEVICE", "IDC_DEVICE_VERSION", "labelDevice", "labelDeviceVersion"}},
      {"groupFileInformation", {"IDC_FILE_VERSION", "labelFileVersion"}},
      {"groupUpdateProgress", {"IDC_PROGRESS", "IDC_UPDATE"}},
  };
  for (const auto& [groupName, members] : framed) {
    // geometry() is relative to the parent widget, so comparing these rectangles presumes that the
    // controls and the group boxes are siblings, all direct children of the dialog.
    const QRect group = Named<QWidget>(dialog, groupName)->geometry();
    EXPECT_TRUE(client.contains(group)) << groupName;
    for (const char* member : members) {
      const QRect rect = Named<QWidget>(dialog, member)->geometry();
      EXPECT_TRUE(group.contains(rect)) << member << " in " << groupName;
      EXPECT_GT(rect.width(), 0) << member;
      EXPECT_GT(rect.height(), 0) << member;
    }
  }
}

// A click on a field inside a group box must reach the field, not the frame drawn over it.
TEST(MainDialog, ClicksReachTheFieldsInsideGroupBoxes) {
  MainDialog dialog;
  dialog.show();
  for (int id : {IDC_DEVICE_VERSION, IDC_FILE_VERSION, IDC_DEVICE}) {
    QLineEdit* field = dialog.Field(id);
    const QPoint centre = field->geometry().center();
    // childAt gives the topmost child at that point, so a group box that takes mouse input and is
    // stacked above the field would be returned in its place.
    EXPECT_EQ(dialog.childAt(centre), field) << id;
  }
}

// One way to end a running dialog: act is called while exec() is in progress, and result is what
// exec() must then return.
struct EndCase {
  const char* how;
  std::function<void(MainDialog&)> act;
  int result;
};

// However the dialog ends, the shutdown handler runs first, once.
TEST(MainDialog, EveryWayOfEndingRunsTheShutdownFirst) {
  const EndCase cases[] = {
      {"Escape", [](MainDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Escape); },
       QDialog::Rejected},
      {"Enter on a field", [](MainDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); },
       QDialog::Accepted},
      {"close box", [](MainDialog& d) { d.close(); }, QDialog::Rejected},
  };
  for (const EndCase& c : cases) {
    MainDialog dialog;
    int shutdowns = 0;
    // Recorded inside the handler, because by the time exec() returns the dialog is hidden in any
    // case.
    bool visibleAtShutdown = false;
    dialog.SetShutdownHandler([&] {
      ++shutdowns;
      visibleAtShutdown = dialog.isVisible();
    });
    // exec() blocks until the dialog ends, so the action is queued beforehand and runs once the
    // dialog's event loop is turning. The focus is set first because the key cases type into
    // whichever widget has it.
    QTimer::singleShot(0, &dialog, [&] {
      dialog.Field(IDC_DEVICE)->setFocus();
      c.act(dialog);
    });
    const int result = dialog.exec();
    EXPECT_EQ(result, c.result) << c.how;
    EXPECT_EQ(shutdowns, 1) << c.how;
    EXPECT_TRUE(visibleAtShutdown) << c.how << ": the shutdown runs before the window goes";
  }
}

TEST(MainDialog, EnterOnTheFocusedUpdateButtonPressesItAndKeepsTheDialog) {
  MainDialog dialog;
  int presses = 0;
  int shutdowns = 0;
  dialog.SetUpdateHandler([&] { ++presses; });
  dialog.SetShutdownHandler([&] { ++shutdowns; });
  dialog.show();
  dialog.UpdateButton()->setEnabled(true);
  // The order matters: a disabled widget does not take the focus, so the button is enabled first.
  dialog.UpdateButton()->setFocus();
  QTest::keyClick(dialog.UpdateButton(), Qt::Key_Return);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(shutdowns, 0);
  EXPECT_TRUE(dialog.isVisible());
}

// Returns void because the ASSERT macros need that in a helper. The click on OK at the end closes
// the box, which lets the call that opened it return.
void CheckAboutBoxAndClose(QWidget* window) {
  auto* about = qobject_cast<CAboutDlg*>(window);
  ASSERT_NE(about, nullptr) << "the About box opens";
  EXPECT_EQ(Text(about->windowTitle()), "About");
  auto* product = Named<QLabel>(*about, "labelProduct");
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(Text(product->text()), "ZORVIK  Updater");
  auto* icon = Named<QLabel>(*about, "iconApplication");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  auto* ok = Named<QPushButton>(*about, "IDOK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(Text(ok->text()), "OK");
  EXPECT_TRUE(ok->isDefault());
  QTest::mouseClick(ok, Qt::LeftButton);
}

TEST(MainDialog, ContextMenuOpensTheAboutBox) {
  MainDialog dialog;
  dialog.show();
  // Declared outside the menu handler so that the watcher outlives it and can still be asked after
  // the menu has closed.
  std::optional<NextModal> about;
  NextModal menu([&](QWidget* popup) {
    auto* contextMenu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(contextMenu, nullptr);
    ASSERT_EQ(contextMenu->actions().size(), 1);
    const QAction* item = contextMenu->actions().front();
    EXPECT_EQ(Text(item->text()), "&About.");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1)) << "the menu shows the help key";
    EXPECT_TRUE(item->isShortcutVisibleInContextMenu());
    // Created while the menu is open, so the menu is what this watcher remembers as already there
    // and it waits for a different window. It must exist before the key press, which may not
    // return until the About box has closed.
    about.emplace(CheckAboutBoxAndClose);
    QTest::keyClick(contextMenu, Qt::Key_A);  // the item's mnemonic
  });
  const QPoint inside(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, inside, dialog.mapToGlobal(inside));
  QApplication::sendEvent(&dialog, &event);
  EXPECT_TRUE(menu.Seen());
  EXPECT_TRUE(about && about->Seen());
  EXPECT_TRUE(dialog.isVisible()) << "the About box leaves the dialog open";
}

// F1, the help key, opens the About box wherever the focus is in the dialog.
TEST(MainDialog, F1OpensTheAboutBox) {
  MainDialog dialog;
  dialog.show();
  dialog.UpdateButton()->setEnabled(true);
  for (QWidget* focus : {static_cast<QWidget*>(dialog.Field(IDC_DEVICE_VERSION)),
                         static_cast<QWidget*>(dialog.UpdateButton())}) {
    // Keys reach the window that has the keyboard: the dialog again once About is gone.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    focus->setFocus();
    // A NextModal reports a single window, so each round needs its own.
    NextModal about(CheckAboutBoxAndClose);
    QTest::keyClick(focus, Qt::Key_F1);
    EXPECT_TRUE(about.Seen()) << Text(focus->objectName());
    EXPECT_TRUE(dialog.isVisible());
  }
}

// What a style fills the middle of an empty edit control with.
QColor FieldFill(QWidget& field) {
  // The middle pixel lies clear of the frame, and it shows the fill only as long as the field
  // holds no text.
  const QImage image = field.grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

QPalette DarkPalette() {
  // The constructor takes the button colour and then the window colour. Base is set apart from the
  // window colour, 0x19 against 0x2a, so that a field drawn on the wrong one of the two can be
  // told from a correct one.
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
  dark.setColor(QPalette::Base, QColor(0x19, 0x19, 0x19));
  dark.setColor(QPalette::Text, Qt::white);
  return dark;
}

// The read-only fields are drawn on the dialog's face, as Windows draws read-only edit
// controls, not on the base of a field to type in; a change of the desktop's colours is
// followed.
TEST(MainDialog, ReadOnlyFieldsAreDrawnOnTheDialogFace) {
  // The application palette is shared by the whole test program, so it is kept here and put back
  // at the end for the tests that follow.
  const QPalette original = QApplication::palette();
  const std::pair<const char*, QPalette> palettes[] = {{"default", original},
                                                       {"dark", DarkPalette()}};
  MainDialog dialog;
  // An ordinary edit serves as the control sample. If the style painted it in the face colour too,
  // a match on the read-only fields would prove nothing, so each palette is first checked for that
  // difference.
  auto* writable = new QLineEdit(&dialog);
  dialog.show();
  for (const auto& [name, palette] : palettes) {
    QApplication::setPalette(palette);
    const QColor face = dialog.palette().color(QPalette::Window);
    ASSERT_NE(FieldFill(*writable).rgb(), face.rgb())
        << name << ": a field to type in looks different from the face";
    for (int id : {IDC_DEVICE_VERSION, IDC_FILE_VERSION, IDC_DEVICE}) {
      EXPECT_EQ(FieldFill(*dialog.Field(id)).rgb(), face.rgb()) << name << ", field " << id;
      EXPECT_EQ(dialog.Field(id)->palette().color(QPalette::Text),
                writable->palette().color(QPalette::Text))
          << name << ": the text keeps its colour";
    }
  }
  QApplication::setPalette(original);
}

// The About command is 16; the system keeps the low four bits of a command for itself.
TEST(MainDialog, SystemCommands16To31OpenTheAboutBoxAndNoOthers) {
  MainDialog dialog;
  dialog.show();
  // With the low four bits dropped, 17 and 31 both become 16, while 15 becomes 0 and 32 stays 32,
  // so the cases sit on both edges of the accepted range.
  const std::pair<unsigned, bool> cases[] = {{16, true},  {17, true},  {31, true},
                                             {15, false}, {32, false}, {0xF060, false}};
  for (const auto& [id, opens] : cases) {
    // The watcher is set up for the commands that should open nothing as well: an unexpected About
    // box is then closed and reported as a failure instead of holding up the test.
    NextModal about([](QWidget* window) { CheckAboutBoxAndClose(window); });
    dialog.OnSysCommand(id);
    EXPECT_EQ(about.Seen(), opens) << "command " << id;
  }
}

}  // namespace
}  // namespace torva::ui
