#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "cli/JsonObject.h"

namespace torva::cli {
namespace {

TEST(JsonObject, MembersKeepTheirOrderAndKinds) {
  JsonObject tail;
  tail.Bool("ok", false).Null("log");
  JsonObject object;
  object.Text("event", "start").Number("status", -3).Bool("identified", true).Append(tail);
  EXPECT_EQ(object.Line(),
            R"({"event":"start","status":-3,"identified":true,"ok":false,"log":null})");
  EXPECT_EQ(JsonObject().Append(JsonObject()).Line(), "{}");
  EXPECT_EQ(JsonObject().Append(tail).Line(), R"({"ok":false,"log":null})");
}

TEST(JsonObject, TextsAreEscapedAndStayUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"Device version is equal\nCan't be Updated!",
       R"("Device version is equal\nCan't be Updated!")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\r\x01\x1f\x7f", 5), "\"\\t\\r\\u0001\\u001f\x7f\""},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      // Well-formed UTF-8 passes as it is.
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C",
       "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C\""},
      // Bytes that are not UTF-8 each become U+FFFD: a lone continuation byte, a Latin-1
      // byte, an overlong slash, a surrogate, a sequence cut short at the end.
      {"\x80", R"("\ufffd")"},
      {"caf\xE9", R"("caf\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"ab\xE2\x82", R"("ab\ufffd\ufffd")"},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(JsonString(text), json) << text;
    const auto parsed = nlohmann::json::parse(JsonObject().Text("t", text).Line());
    EXPECT_TRUE(parsed.at("t").is_string());
  }
}

// Paths on Linux may hold any bytes but the null; whatever they hold, the line is JSON and
// its well-formed parts come back as they went in.
TEST(JsonObject, AnyBytesMakeAValidLine) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string text(static_cast<std::size_t>(round % 40), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    const std::string line = JsonObject().Text("path", text).Line();
    ASSERT_TRUE(nlohmann::json::accept(line)) << line;
  }
  const std::string ascii = "/home/user/.local/state/torva-updater/update.log";
  EXPECT_EQ(nlohmann::json::parse(JsonObject().Text("p", ascii).Line()).at("p"), ascii);
}

}  // namespace
}  // namespace torva::cli
