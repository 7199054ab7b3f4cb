/*
 * Tests two things with hand-built forms. AddAssistantResults copies the output-named items of
 * forms closed with OK into header fields or report sections. AssistantFormStates and
 * RestoreFormStates save the item values of each form and put them back into a new assistant by
 * item name.
 */
#include "reporter/ui/assistant/AssistantResults.h"

#include <gtest/gtest.h>

using namespace ruvex;

namespace {

// Three items land in the header: the edit whose text replaces the preset field, the unchecked box
// as "no", and the one-line "summary". The empty edit, the edit with no output name and everything
// on the skipped form are left out. The existing "Contact Name" field matches "contact name"
// regardless of case and keeps index 0.
TEST(AssistantResults, OkFormsGiveHeaderFieldsAndSections) {
  TNVAssistant assistant;
  auto& contact = *assistant.FForms.emplace_back(std::make_unique<TNVForm>(u"Contact"));
  contact.FModalResult = nvmOk;
  auto& name = contact.Add<TNVEdit>(u"Name");
  name.FOutputName = u"contact name";
  name.FText = u"Ada";
  contact.Add<TNVEdit>(u"Empty").FOutputName = u"empty";
  contact.Add<TNVEdit>(u"Unnamed").FText = u"not reported";
  auto& remember = contact.Add<TNVCheckBox>(u"Remember");
  remember.FOutputName = u"remember";
  auto& memo = contact.Add<TNVEdit>(u"Memo");
  memo.FOutputName = u"what happened";
  memo.FOutputType = otOwnSection;
  memo.FLines = 5;
  memo.FText = u"one\r\ntwo";
  auto& oneLine = contact.Add<TNVEdit>(u"OneLine");
  oneLine.FOutputName = u"summary";
  // Only a multi-line edit (FLines 5 here) goes to its own section.
  oneLine.FOutputType = otOwnSection;  // one line: still a header field
  oneLine.FText = u"short";

  auto& skipped = *assistant.FForms.emplace_back(std::make_unique<TNVForm>(u"Skipped"));
  skipped.FModalResult = nvmSkip;
  auto& lost = skipped.Add<TNVCheckBox>(u"Lost");
  lost.FOutputName = u"lost";

  TIREFields header, sections;
  header.SetContent(u"Contact Name", u"old");  // replaced, keeps its place
  AddAssistantResults(assistant, header, sections);
  ASSERT_EQ(header.GetItemCount(), 3);
  EXPECT_EQ(header.GetContentAt(0), u"Ada");
  EXPECT_EQ(header.GetItem(1), u"remember");
  EXPECT_EQ(header.GetContentAt(1), u"no");
  EXPECT_EQ(header.GetContent(u"summary"), u"short");
  ASSERT_EQ(sections.GetItemCount(), 1);
  EXPECT_EQ(sections.GetContent(u"what happened"), u"one\r\ntwo");
  EXPECT_EQ(header.FindItem(u"lost"), -1);
}

// The restored form names its edit "name" rather than "Name", yet gets the text back, so items are
// matched by name regardless of case.
TEST(AssistantResults, FormStatesGoToTheCacheAndComeBackByItemName) {
  TNVAssistant assistant;
  auto& form = *assistant.FForms.emplace_back(std::make_unique<TNVForm>(u"Contact"));
  form.FModalResult = nvmOk;
  form.Add<TNVLabel>(u"Label");
  form.Add<TNVEdit>(u"Name").FText = u"Ada";
  form.Add<TNVCheckBox>(u"Remember").FChecked = true;
  const auto states = AssistantFormStates(assistant);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states[0].closedWithOk);
  ASSERT_EQ(states[0].items.size(), 2u) << "labels hold nothing";
  EXPECT_EQ(states[0].items[0].text, u"Ada");
  EXPECT_TRUE(states[0].items[1].isCheckBox && states[0].items[1].checked);

  TNVAssistant next;
  auto& again = *next.FForms.emplace_back(std::make_unique<TNVForm>(u"Contact"));
  auto& name = again.Add<TNVEdit>(u"name");
  auto& remember = again.Add<TNVCheckBox>(u"Remember");
  RestoreFormStates(next, states);
  EXPECT_EQ(name.FText, u"Ada");
  EXPECT_TRUE(remember.FChecked);
}

}  // namespace
