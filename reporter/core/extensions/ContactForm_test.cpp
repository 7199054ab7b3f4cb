/*
 * Tests the contact form's checks and its store round trip. Table-driven cases cover the e-mail
 * validator and the sender line built from a name and an address. A fixture with an in-memory
 * store and a real exception object then checks which remembered values are offered and what
 * closing the form with OK writes back and sets as the sender.
 */
#include "reporter/core/extensions/ContactForm.h"

#include <gtest/gtest.h>

#include "reporter/core/extensions/MemoryRememberedContact.h"
#include "reporter/core/flow/FakeFlowServices.h"
#include "reporter/core/settings/FakeSettingsHost.h"

using namespace ruvex;

namespace {

// Members are initialised in declaration order, and each later one uses earlier ones: env takes
// host and anchor, and the exception takes env and fake.services, so this order must be kept.
struct ContactFormTest : ::testing::Test {
  TFakeSettingsHost host;
  TLocalSettingsAnchor anchor;
  TSettingsEnvironment env{host, anchor};
  TFakeFlow fake;
  TIREException exception{env, nullptr, TExceptionData{}, fake.services};
  TMemoryRememberedContact store;
};

}  // namespace

// The rejected cases cover surrounding spaces, a missing local part or domain dot, leading or
// trailing dots next to either side, doubled or extra at-signs, inner spaces, CR LF and a
// non-ASCII letter.
TEST(ContactFormCheck, EmailAddresses) {
  struct TCase {
    std::u16string_view text;
    bool valid;
  } cases[] = {
      {u"jo.doe@example.com", true},     {u"o'neil+tag_x-y@mail.example.org", true},
      {u"", false},                      {u" jo@example.com", false},
      {u"jo@example.com ", false},       {u"@example.com", false},
      {u"jo@example", false},            {u".jo@example.com", false},
      {u"jo@example.com.", false},       {u"jo@.example.com", false},
      {u"jo@@example.com", false},       {u"jo@exa mple.com", false},
      {u"jo\r\n@example.com", false},    {u"j\u00f6@example.com", false},
      {u"jo@ex@ample.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << std::string(c.text.begin(), c.text.end());
}

// A blank or whitespace-only name gives the bare address. A comma or quote puts the name in
// quotes, with inner quotes backslash-escaped. CR LF is dropped from both name and address, so
// header text in the name stays inside the quotes.
TEST(ContactFormCheck, SenderAddress) {
  struct TCase {
    std::u16string_view name, email, sender;
  } cases[] = {
      {u"Jo Doe", u"jo@example.com", u"Jo Doe <jo@example.com>"},
      {u"", u"jo@example.com", u"jo@example.com"},
      {u"  ", u"jo@example.com", u"jo@example.com"},
      {u"Doe, Jo", u"jo@example.com", u"\"Doe, Jo\" <jo@example.com>"},
      {u"Jo \"JD\" Doe", u"jo@example.com", u"\"Jo \\\"JD\\\" Doe\" <jo@example.com>"},
      {u"Jo\r\nBcc: all@example.com", u"jo@example.com\r\n", u"\"JoBcc: all@example.com\" <jo@example.com>"},
  };
  for (const auto& c : cases) EXPECT_EQ(SenderAddress(c.name, c.email), c.sender);
}

// An empty store offers nothing. A stored address alone is offered with an empty name, its newline
// stripped and remember set.
TEST_F(ContactFormTest, RememberedValuesAreOfferedWithoutControlCharacters) {
  EXPECT_FALSE(RememberedContact(store).has_value());
  store.values[u"RememberEmail"] = u"jo@example.com\n";
  auto values = RememberedContact(store);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->name, u"");
  EXPECT_EQ(values->email, u"jo@example.com");
  EXPECT_TRUE(values->remember);
}

// Closing with remember on stores the tab-stripped name and the address. Closing with remember off
// deletes both keys, and an empty address leaves the earlier sender in place.
TEST_F(ContactFormTest, ClosingWithOkStoresOrForgetsAndSetsTheSender) {
  ContactFormClosedOk({u"Jo\tDoe", u"jo@example.com", true}, store, exception);
  EXPECT_EQ(store.values[u"RememberName"], u"JoDoe");
  EXPECT_EQ(store.values[u"RememberEmail"], u"jo@example.com");
  // The cast picks the IREException path to the settings accessors, since the object inherits them
  // along two paths.
  EXPECT_EQ(static_cast<IREException&>(exception).GetMailFrom(), u"JoDoe <jo@example.com>");

  ContactFormClosedOk({u"Someone", u"", false}, store, exception);
  EXPECT_TRUE(store.values.empty());
  EXPECT_EQ(static_cast<IREException&>(exception).GetMailFrom(), u"JoDoe <jo@example.com>")
      << "without an address the sender stays";
}
