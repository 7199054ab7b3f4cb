/*
 * Turns an assistant's forms into per-form lists. One list holds result records for the report,
 * taken from edits and check boxes that have an output name. The other holds state records for the
 * cache, taken from every edit and check box by name. PerForm walks the forms in order and their
 * items from kFirstContentIndex, and it keeps a record for every form, including forms not closed
 * with OK. RestoreFormStates writes the records back by item name.
 */
#include "reporter/ui/assistant/AssistantResults.h"

#include <optional>

namespace ruvex {

namespace {

bool CarriesContent(const TNVItem& item) {
  return item.Kind() == TNVItemKind::edit || item.Kind() == TNVItemKind::checkBox;
}

// One record per form, whatever its result, with an entry for each content
// item that `entryOf` gives one for.
template <class TForm, class EntryOf>
std::vector<TForm> PerForm(const TNVAssistant& assistant, EntryOf entryOf) {
  std::vector<TForm> forms;
  for (const auto& form : assistant.FForms) {
    TForm& record = forms.emplace_back();
    record.closedWithOk = form->FModalResult == nvmOk;
    // Items before kFirstContentIndex are never read.
    for (int i = kFirstContentIndex; i < form->ItemCount(); ++i)
      if (const TNVItem& item = *form->Item(i); CarriesContent(item))
        if (auto entry = entryOf(item)) record.items.push_back(std::move(*entry));
  }
  return forms;
}

// Items without an output name give the report nothing.
std::optional<TAssistantResultItem> ResultOf(const TNVItem& item) {
  if (item.FOutputName.empty()) return std::nullopt;
  TAssistantResultItem result;
  result.outputName = item.FOutputName;
  if (auto* box = dynamic_cast<const TNVCheckBox*>(&item)) {
    result.isCheckBox = true;
    result.checked = box->FChecked;
  } else {
    // Anything that is not a check box here is an edit, since CarriesContent admits only those two
    // kinds.
    const auto& edit = static_cast<const TNVEdit&>(item);
    result.text = edit.FText;
    // Only otOwnSection marks an edit for a section of its own.
    result.ownSection = edit.FOutputType == otOwnSection;
  }
  return result;
}

std::optional<TAssistantFormItem> StateOf(const TNVItem& item) {
  TAssistantFormItem entry;
  entry.name = item.FName;
  if (auto* box = dynamic_cast<const TNVCheckBox*>(&item)) {
    entry.isCheckBox = true;
    entry.checked = box->FChecked;
  } else {
    // Edits are cached even when their text is empty.
    entry.text = static_cast<const TNVEdit&>(item).FText;
  }
  return entry;
}

}  // namespace

std::vector<TAssistantFormResult> AssistantFormResults(const TNVAssistant& assistant) {
  return PerForm<TAssistantFormResult>(assistant, ResultOf);
}

void AddAssistantResults(const TNVAssistant& assistant, IREFields& header, IREFields& sections) {
  ApplyAssistantResults(AssistantFormResults(assistant), header, sections);
}

std::vector<TAssistantFormState> AssistantFormStates(const TNVAssistant& assistant) {
  return PerForm<TAssistantFormState>(assistant, StateOf);
}

void RestoreFormStates(TNVAssistant& assistant, const std::vector<TAssistantFormState>& states) {
  for (const TAssistantFormState& state : states)
    for (const TAssistantFormItem& entry : state.items)
      for (const auto& form : assistant.FForms) {
        // A name missing from this form gives null, and both casts below then skip it.
        TNVItem* item = form->ItemByName(entry.name);
        // The kind must match: a cached check-box entry leaves an edit of the same name unchanged.
        // The entry is written into every form that has an item of that name.
        if (auto* box = dynamic_cast<TNVCheckBox*>(item); box && entry.isCheckBox) box->FChecked = entry.checked;
        if (auto* edit = dynamic_cast<TNVEdit*>(item); edit && !entry.isCheckBox) edit->FText = entry.text;
      }
}

}  // namespace ruvex
