/*
 * Checks which names Find resolves: exact names, names in other case, and any unit prefix on a
 * bare registered name. Each found handler is called to make sure it is the right one.
 */
#include "reporter/ui/assistant/AssistantHandlers.h"

#include <gtest/gtest.h>

using namespace ruvex;

namespace {

TNVActionHandler Counting(int& calls) {
  return [&calls](TNVAction, TNVForm&, TNVItem*, IREException*) { ++calls; };
}

TEST(AssistantHandlerTable, OnlyRegisteredNamesAreFound) {
  TAssistantHandlerTable table;
  int steps = 0, full = 0;
  table.Register(u"CountSteps", Counting(steps));
  table.Register(u"Forms.Check", Counting(full));
  TNVForm form;
  const struct {
    std::u16string_view name;
    int* calls;  // null: not found
  } cases[] = {{u"CountSteps", &steps},       {u"countsteps", &steps}, {u"AnyUnit.CountSteps", &steps},
               {u"forms.check", &full},       {u"Check", nullptr},     {u"Forms.", nullptr},
               {u"kernel32.ExitProcess", nullptr}, {u"", nullptr}};
  // "Check" fails because only "Forms.Check" is registered, and a bare name matches only itself.
  for (const auto& c : cases) {
    const int before = c.calls ? *c.calls : 0;
    auto found = table.Find(c.name);
    ASSERT_EQ(found.has_value(), c.calls != nullptr) << std::string(c.name.begin(), c.name.end());
    if (!found) continue;
    (*found)(nvaFormShow, form, nullptr, nullptr);
    // Only the expected counter rises, which shows the right handler was found.
    EXPECT_EQ(*c.calls, before + 1);
  }
  // Removal also ignores case.
  table.Unregister(u"COUNTSTEPS");
  EXPECT_FALSE(table.Find(u"CountSteps"));
}

}  // namespace
