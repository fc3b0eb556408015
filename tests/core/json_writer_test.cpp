// The JSON writer under the report tool's --json output.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/json_writer.h"

namespace velmora::testing {
namespace {

std::string OneField(std::string_view value) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject();
  json.Field("name", value);
  json.EndObject();
  return out;
}

// Every byte a name may hold comes out as valid JSON text: the escapes JSON
// requires, valid UTF-8 as it stands, and each byte that starts no valid
// UTF-8 sequence as U+FFFD, with all the bytes again in "name_hex".
TEST(JsonWriter, WritesAnyBytesAsValidJsonAndKeepsThemInHex) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"", R"({"name":""})"},
      {"_CreateFileW@28", R"({"name":"_CreateFileW@28"})"},
      {"?f@@YAXPBD@Z", R"({"name":"?f@@YAXPBD@Z"})"},
      {"a\"b\\c/d", R"({"name":"a\"b\\c/d"})"},
      {"\b\f\n\r\t\x01\x1f\x7f"s, R"({"name":"\b\f\n\r\t\u0001\u001f)"s + "\x7f" + R"("})"},
      {"nul\0in"s, R"({"name":"nul\u0000in"})"},
      // Valid UTF-8 of every length stands as it is.
      {"\xc3\xa9\xe5\x87\xbd\xf0\x9f\x98\x80", "{\"name\":\"\xc3\xa9\xe5\x87\xbd\xf0\x9f\x98\x80\"}"},
      // Code page 936 bytes of 函数: not UTF-8.
      {"\xba\xaf\xca\xfd", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"baafcafd\"}"},
      // A lead byte cut short by the end, then by an ASCII byte.
      {"x\xe5\x87", "{\"name\":\"x\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"78e587\"}"},
      {"\xe5\x87y", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbdy\",\"name_hex\":\"e58779\"}"},
      // Overlong forms, a surrogate, past U+10FFFF, bytes never in UTF-8.
      {"\xc0\xaf", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"c0af\"}"},
      {"\xe0\x80\xaf", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"e080af\"}"},
      {"\xed\xa0\x80", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"eda080\"}"},
      {"\xf4\x90\x80\x80", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"name_hex\":\"f4908080\"}"},
      {"\xff\xfe\"", "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\\\"\",\"name_hex\":\"fffe22\"}"},
      // The last code points that are valid.
      {"\xed\x9f\xbf\xf4\x8f\xbf\xbf", "{\"name\":\"\xed\x9f\xbf\xf4\x8f\xbf\xbf\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OneField(c.bytes), c.json + "\n") << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.json.find("_hex") == std::string::npos) << ::testing::PrintToString(c.bytes);
  }
}

// Values nest, commas fall between members and elements only, and each
// top-level value ends its line.
TEST(JsonWriter, NestsValuesAndEndsEachTopLevelValueWithALine) {
  std::string out;
  JsonWriter json(out);
  json.BeginObject();
  json.Field("kind", "hit");
  json.Field("offset", std::uint32_t{0x8c});
  json.Field("delta", std::int64_t{-3});
  json.Field("indexed", true);
  json.Key("max");
  json.Number(std::numeric_limits<std::uint64_t>::max());
  json.Key("min");
  json.Number(std::numeric_limits<std::int64_t>::min());
  json.Key("members");
  json.BeginArray();
  json.BeginObject();
  json.EndObject();
  json.Null();
  json.Bool(false);
  json.BeginArray();
  json.EndArray();
  json.EndArray();
  json.EndObject();
  EXPECT_FALSE(out.empty());
  json.String("second");
  json.Number(7);
  EXPECT_TRUE(json.Closed());
  EXPECT_EQ(out,
            R"({"kind":"hit","offset":140,"delta":-3,"indexed":true,"max":18446744073709551615,)"
            R"("min":-9223372036854775808,"members":[{},null,false,[]]})"
            "\n\"second\"\n7\n");
  json.BeginObject();
  EXPECT_FALSE(json.Closed());
}

}  // namespace
}  // namespace velmora::testing
