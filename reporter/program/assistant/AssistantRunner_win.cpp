/*
 * Runs one assistant for an exception. It needs form windows, reads the assistant from the
 * settings' module through process memory and resolves each form's handler by name. It restores
 * the cached form states, shows the forms modally with the parent made non-topmost, then stores
 * the states back and hands out the results. Missing windows or a missing assistant both count as
 * ok, so the calling action goes on.
 */
#include "reporter/program/assistant/AssistantRunner_win.h"

#include <windows.h>

#include <memory>

#include "common/text/Windows1252.h"
#include "common/win/NativeHandles_win.h"
#include "common/win/NotTopmost_win.h"
#include "common/win/WinText_win.h"
#include "reporter/engines/memory/ProcessMemory.h"
#include "reporter/program/assistant/FormHandlers.h"
#include "reporter/program/assistant/ScreenShotEditing_win.h"
#include "reporter/ui/assistant/AssistantHandlers.h"
#include "reporter/ui/assistant/AssistantResults.h"
#include "reporter/ui/assistant/FormWindow.h"

namespace ruvex {

namespace {

using kelvane::EqualsIgnoreCase;

// What one run needs besides the forms: the screen-shot form's editor.
struct TRunHandlers {
  TWin32ScreenShotEditing editing;
  TScreenShotForm screenShot;
  // editing is declared first, so it exists when screenShot is given a reference to it.
  explicit TRunHandlers(std::u16string tempFolder) : screenShot(editing, std::move(tempFolder)) {}
};

Address SettingsModule(const IREException& exceptIntf) {
  const ModuleHandle module = exceptIntf.Module();
  // Uses the exception's module when it has one, else the executable's.
  return module ? module.Value() : reinterpret_cast<Address>(GetModuleHandleW(nullptr));
}

// Null when the exception has no form cache; Run then skips reading and filling it.
IRESettingsEx* FormCacheOf(IREException& exceptIntf) { return dynamic_cast<IRESettingsEx*>(&exceptIntf); }

}  // namespace

TAssistantEnd TProgramAssistantRunner::Run(IREException& exceptIntf, const TAssistantSpec& described, TWindowHandle parent,
                                           std::vector<TAssistantFormResult>& results) {
  // Without a screen there is nobody to ask: the action goes on.
  const std::unique_ptr<IFormWindows> windows = CreateFormWindows();
  if (!windows) return TAssistantEnd::ok;

  // Shared so that the screen-shot handler, copied into the assistant, keeps the editor alive for
  // as long as any copy of it exists.
  auto handlers = std::make_shared<TRunHandlers>(tempFolder_);
  TAssistantBuild how;
  how.resolveHandler = [this, handlers](std::u16string_view name) -> TNVActionHandler {
    if (EqualsIgnoreCase(name, kContactFormHandlerName)) return MakeContactFormHandler(contact_);
    if (EqualsIgnoreCase(name, kScreenShotFormHandlerName))
      return [handlers](TNVAction action, TNVForm& form, TNVItem* item, IREException* exception) {
        handlers->screenShot.Handle(action, form, item, exception);
      };
    // The reporter's own two handlers come before those the process registered; an unknown name
    // gets an empty handler.
    return ProcessAssistantHandlers().Find(name).value_or(TNVActionHandler{});
  };
  const HWND owner = kelvane::ToHwnd(parent);
  how.showMessage = [owner](std::u16string_view text, std::u16string_view caption) {
    MessageBoxW(owner, kelvane::Wide(std::u16string(text)), kelvane::Wide(std::u16string(caption)),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
  };

  TProcessMemory memory;
  std::unique_ptr<TNVAssistant> assistant =
      ReadAssistant(memory, SettingsModule(exceptIntf), 0, described.title, described.forms, how);
  if (!assistant) return TAssistantEnd::ok;
  assistant->FException = &exceptIntf;

  IRESettingsEx* cache = FormCacheOf(exceptIntf);
  if (cache) {
    std::vector<TAssistantFormState> states = AssistantFormStates(*assistant);
    cache->ReadFormCache(states);
    RestoreFormStates(*assistant, states);
  }

  TNVModalResult end;
  {
    // A topmost parent would hide the forms.
    kelvane::TNotTopmostDuring notTopmost(owner);
    end = assistant->RunModal(parent, *windows);
  }
  // States are cached whether the run ended ok or cancelled, and results are handed out either
  // way.
  if (cache) cache->FillFormCache(AssistantFormStates(*assistant));
  results = AssistantFormResults(*assistant);
  return end == nvmOk ? TAssistantEnd::ok : TAssistantEnd::cancelled;
}

}  // namespace ruvex
