#pragma once
// What a finished assistant hands on: its entries for the bug report (header
// fields and sections) and its items' contents for the settings' form cache.
#include <vector>

#include "reporter/core/extensions/AssistantResults.h"
#include "reporter/core/fields/Fields.h"
#include "reporter/core/settings/Settings.h"
#include "reporter/ui/assistant/NVAssistant.h"

namespace ruvex {

// Every form with its result and, in item order, the content items that
// carry an output name.
std::vector<TAssistantFormResult> AssistantFormResults(const TNVAssistant& assistant);

// For every form closed with OK, in form and item order: a check box with
// an output name gives a header field "yes" or "no"; an edit with an output
// name and text gives a header field, or a section of its own when its text
// has more than one line and its output type is otOwnSection.
void AddAssistantResults(const TNVAssistant& assistant, IREFields& header, IREFields& sections);

// The edits' texts and the check boxes' states, by item name, for the cache.
std::vector<TAssistantFormState> AssistantFormStates(const TNVAssistant& assistant);
// Puts what the cache gave back into the items of the same names.
void RestoreFormStates(TNVAssistant& assistant, const std::vector<TAssistantFormState>& states);

}  // namespace ruvex
