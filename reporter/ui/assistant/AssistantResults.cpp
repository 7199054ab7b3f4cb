#include "reporter/ui/assistant/AssistantResults.h"

namespace ruvex {

namespace {

TAssistantResultItem ResultOf(const TNVItem& item) {
  TAssistantResultItem result;
  result.outputName = item.FOutputName;
  if (auto* box = dynamic_cast<const TNVCheckBox*>(&item)) {
    result.isCheckBox = true;
    result.checked = box->FChecked;
  } else if (auto* edit = dynamic_cast<const TNVEdit*>(&item)) {
    result.text = edit->FText;
    result.ownSection = edit->FOutputType == otOwnSection;
  }
  return result;
}

bool CarriesContent(const TNVItem& item) {
  return item.Kind() == TNVItemKind::edit || item.Kind() == TNVItemKind::checkBox;
}

}  // namespace

std::vector<TAssistantFormResult> AssistantFormResults(const TNVAssistant& assistant) {
  std::vector<TAssistantFormResult> forms;
  for (const auto& form : assistant.FForms) {
    TAssistantFormResult& result = forms.emplace_back();
    result.closedWithOk = form->FModalResult == nvmOk;
    for (int i = kFirstContentIndex; i < form->ItemCount(); ++i) {
      const TNVItem& item = *form->Item(i);
      if (CarriesContent(item) && !item.FOutputName.empty()) result.items.push_back(ResultOf(item));
    }
  }
  return forms;
}

void AddAssistantResults(const TNVAssistant& assistant, IREFields& header, IREFields& sections) {
  ApplyAssistantResults(AssistantFormResults(assistant), header, sections);
}

std::vector<TAssistantFormState> AssistantFormStates(const TNVAssistant& assistant) {
  std::vector<TAssistantFormState> states;
  for (const auto& form : assistant.FForms) {
    TAssistantFormState& state = states.emplace_back();
    state.closedWithOk = form->FModalResult == nvmOk;
    for (int i = kFirstContentIndex; i < form->ItemCount(); ++i) {
      const TNVItem& item = *form->Item(i);
      if (!CarriesContent(item)) continue;
      TAssistantFormItem& entry = state.items.emplace_back();
      entry.name = item.FName;
      if (auto* box = dynamic_cast<const TNVCheckBox*>(&item)) {
        entry.isCheckBox = true;
        entry.checked = box->FChecked;
      } else {
        entry.text = static_cast<const TNVEdit&>(item).FText;
      }
    }
  }
  return states;
}

void RestoreFormStates(TNVAssistant& assistant, const std::vector<TAssistantFormState>& states) {
  for (const TAssistantFormState& state : states)
    for (const TAssistantFormItem& entry : state.items)
      for (const auto& form : assistant.FForms) {
        TNVItem* item = form->ItemByName(entry.name);
        if (auto* box = dynamic_cast<TNVCheckBox*>(item); box && entry.isCheckBox) box->FChecked = entry.checked;
        if (auto* edit = dynamic_cast<TNVEdit*>(item); edit && !entry.isCheckBox) edit->FText = entry.text;
      }
}

}  // namespace ruvex
