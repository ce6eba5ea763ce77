#include "DialogResources.h"

#include <cstring>

namespace torva::wintest {
namespace {

constexpr WORD kExtendedSignature = 0xFFFF;

// Walks the template's words, each field where the layout puts it.
class TemplateReader {
 public:
  TemplateReader(const BYTE* start, DWORD size) : m_at(start), m_end(start + size) {}

  bool Ok() const { return m_at <= m_end; }

  template <typename T>
  T Read() {
    T value{};
    if (m_at + sizeof value <= m_end) std::memcpy(&value, m_at, sizeof value);
    m_at += sizeof value;
    return value;
  }

  // A name or an ordinal: no name, 0xFFFF and a number, or a terminated UTF-16 string.
  std::string ReadNameOrOrdinal() {
    const WORD first = Read<WORD>();
    if (first == 0) return {};
    if (first == 0xFFFF) return "#" + std::to_string(Read<WORD>());
    std::string text(1, static_cast<char>(first));
    return text + ReadString();
  }

  // UTF-16 text; the templates hold ASCII.
  std::string ReadString() {
    std::string text;
    for (WORD c = Read<WORD>(); c != 0 && Ok(); c = Read<WORD>()) text += static_cast<char>(c);
    return text;
  }

  RECT ReadRect() {
    RECT rect{};
    rect.left = Read<short>();
    rect.top = Read<short>();
    rect.right = Read<short>();
    rect.bottom = Read<short>();
    return rect;
  }

  void AlignToDword(const BYTE* start) {
    while ((m_at - start) % 4 != 0) ++m_at;
  }
  void Skip(std::size_t bytes) { m_at += bytes; }

 private:
  const BYTE* m_at;
  const BYTE* m_end;
};

// The system's own control classes by the ordinals that stand for them: the dialog manager
// takes a template's "Static" and its #130 alike.
std::string PredefinedClassOrdinal(const std::string& name) {
  static const char* const kClasses[] = {"Button",  "Edit",      "Static",
                                         "ListBox", "ScrollBar", "ComboBox"};
  for (int index = 0; index < 6; ++index) {
    if (_stricmp(name.c_str(), kClasses[index]) == 0) return "#" + std::to_string(0x80 + index);
  }
  return name;
}

ControlResource ReadControl(TemplateReader& reader) {
  ControlResource control;
  reader.Read<DWORD>();  // help id
  control.exStyle = reader.Read<DWORD>();
  control.style = reader.Read<DWORD>();
  control.rect = reader.ReadRect();
  control.id = static_cast<int>(reader.Read<DWORD>());
  control.className = PredefinedClassOrdinal(reader.ReadNameOrOrdinal());
  control.text = reader.ReadNameOrOrdinal();
  reader.Skip(reader.Read<WORD>());  // creation data
  return control;
}

}  // namespace

std::optional<DialogResource> ReadDialog(HMODULE module, int id) {
  const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  if (found == nullptr) return std::nullopt;
  const auto* start = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
  TemplateReader reader(start, ::SizeofResource(module, found));
  if (reader.Read<WORD>() != 1 || reader.Read<WORD>() != kExtendedSignature) return std::nullopt;
  DialogResource dialog;
  reader.Read<DWORD>();  // help id
  dialog.exStyle = reader.Read<DWORD>();
  dialog.style = reader.Read<DWORD>();
  const WORD count = reader.Read<WORD>();
  dialog.rect = reader.ReadRect();
  reader.ReadNameOrOrdinal();  // menu
  reader.ReadNameOrOrdinal();  // window class
  dialog.caption = reader.ReadString();
  if (dialog.style & DS_SETFONT) {
    dialog.fontPoints = reader.Read<WORD>();
    reader.Read<WORD>();  // weight
    reader.Read<WORD>();  // italic, character set
    dialog.fontFace = reader.ReadString();
  }
  for (WORD index = 0; index < count && reader.Ok(); ++index) {
    reader.AlignToDword(start);
    dialog.controls.push_back(ReadControl(reader));
  }
  if (!reader.Ok()) return std::nullopt;
  return dialog;
}

}  // namespace torva::wintest
