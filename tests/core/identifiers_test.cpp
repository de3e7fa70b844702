#include "text/identifiers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace text = brintel::text;

namespace {

struct UuidCase {
  const char* type;
  std::optional<const char*> id;
  const char* key;
  const char* expected;
};

TEST(GenerateUuidV5, KnownIds) {
  const UuidCase cases[] = {
      {"graph", "abc", "root", "3a58408b-0939-574f-9ac6-f821c88821fa"},
      // An empty group id is present: "graph/" differs from "graph".
      {"graph", "", "root", "d65f1bae-e2c2-5c2c-95df-ff4e75d8786f"},
      {"graph", std::nullopt, "root", "05e2f04a-b3b9-54fd-a316-34969f48a097"},
      // "a/b" without an id names the same group as "a" with the id "b".
      {"a/b", std::nullopt, "k", "200744b2-b09f-5172-bc1d-5157d46c83e4"},
      {"a", "b", "k", "200744b2-b09f-5172-bc1d-5157d46c83e4"},
      {"", "", "", "17803e1b-2415-5e93-960c-9dbe389d80c1"},
      {"", std::nullopt, "", "97c2b84d-b3a7-58a7-be20-5b13f914a0aa"},
      {"resource", "7c0a4b1e-0000-4000-8000-000000000001", "tile/\xc3\xa9", "cf676b55-d0e9-552d-95ee-f9cb10ffd416"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> id;
    if (c.id) id = *c.id;
    SCOPED_TRACE(std::string(c.type) + " / " + (c.id ? *c.id : "<none>") + " / " + c.key);
    const std::string got = text::generate_uuid_v5({c.type, id}, c.key);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(text::generate_uuid_v5(c.type, id, c.key), got);
    ASSERT_EQ(got.size(), 36u);
    EXPECT_EQ(got[14], '5');
    EXPECT_NE(std::string("89ab").find(got[19]), std::string::npos);
  }
}

TEST(Slugify, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Heritage Site", "heritage_site"},
      {"  A  B ", "__a__b_"},
      {"\xc3\x89"
       "COLE-\xc3\x82G\xc3\x89"
       "E Nord",
       "\xc3\xa9"
       "cole-\xc3\xa2g\xc3\xa9"
       "e_nord"},  // ÉCOLE-ÂGÉE Nord
      {"A\tB\nC\xc2\xa0"
       "D",
       "a\tb\nc\xc2\xa0"
       "d"},  // tab, line break, no-break space stay
      {"Name (1), x.y", "name_(1),_x.y"},
      // ΣΟΦΟΣ ΣΑ: final sigma at word end only.
      {"\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3 \xce\xa3\xce\x91",
       "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82_\xcf\x83\xce\xb1"},
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},  // U+0130 becomes i + U+0307
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::slugify(in), out) << in;
}

}  // namespace
