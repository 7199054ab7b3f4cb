/*
 * Form handlers for the assistant: the contact form, filled from and saved to a remembered
 * contact, and the screen-shot form, which lets an external editor change the exception's screen
 * shot through a temporary file. Each handler switches on the form action; the screen-shot form
 * keeps the file's saved flag and time between events.
 */
#include "reporter/program/assistant/FormHandlers.h"

#include "reporter/core/flow/Exception.h"

namespace ruvex {

namespace {

template <class T>
T* ItemNamed(TNVForm& form, std::u16string_view name) {
  // Null when the form has no item of that name, or the item is of another type, so each caller
  // checks.
  return dynamic_cast<T*>(form.ItemByName(name));
}

// FNValid is set when the text is not a valid address.
void CheckEmail(TNVEdit& email) { email.FNValid = !IsValidEmailAddress(email.FText); }

void ContactShown(TNVForm& form, const IRememberedContact& store) {
  auto* email = ItemNamed<TNVEdit>(form, u"EmailEdit");
  if (auto remembered = RememberedContact(store)) {
    if (auto* name = ItemNamed<TNVEdit>(form, u"NameEdit")) name->FText = remembered->name;
    if (email) email->FText = remembered->email;
    if (auto* memory = ItemNamed<TNVCheckBox>(form, u"MemCheck")) memory->FChecked = true;
    // Filled in already: the focus moves on from where it would start.
    if (TNVItem* next = form.NextFocus(form.FirstFocus())) form.FActiveControl = next->FName;
  }
  // The address is checked and the continue button updated whether or not a contact was
  // remembered.
  if (email) CheckEmail(*email);
  form.UpdateContinueButton();
}

void ContactClosed(TNVForm& form, IRememberedContact& store, IREException& exception) {
  // Only an OK close reports the values; an item missing from the form leaves its value at the
  // default.
  if (form.FModalResult != nvmOk) return;
  TContactFormValues values;
  if (auto* name = ItemNamed<TNVEdit>(form, u"NameEdit")) values.name = name->FText;
  if (auto* email = ItemNamed<TNVEdit>(form, u"EmailEdit")) values.email = email->FText;
  if (auto* memory = ItemNamed<TNVCheckBox>(form, u"MemCheck")) values.remember = memory->FChecked;
  ContactFormClosedOk(values, store, exception);
}

}  // namespace

TNVActionHandler MakeContactFormHandler(IRememberedContact& store) {
  // The store is captured by reference and must outlive the handler.
  return [&store](TNVAction action, TNVForm& form, TNVItem* item, IREException* exception) {
    switch (action) {
      case nvaFormShow: ContactShown(form, store); break;
      case nvaItemEvent:
        if (auto* email = dynamic_cast<TNVEdit*>(item); email && email == form.ItemByName(u"EmailEdit"))
          CheckEmail(*email);
        break;
      case nvaFormClose:
        if (exception) ContactClosed(form, store, *exception);
        break;
      case nvaFormCreate: break;
    }
  };
}

void TScreenShotForm::Handle(TNVAction action, TNVForm& form, TNVItem* item, IREException* exception) {
  if (!exception) return;
  switch (action) {
    case nvaFormShow: Shown(form, *exception); break;
    case nvaItemEvent:
      ReloadWhenEdited(form, *exception);
      if (item && item == form.ItemByName(u"ScrShotImg")) Edit(*exception);
      break;
    case nvaFormClose: Closed(form, *exception); break;
    case nvaFormCreate: break;
  }
}

void TScreenShotForm::Shown(TNVForm& form, IREException& exception) {
  if (auto* image = ItemNamed<TNVImage>(form, u"ScrShotImg")) image->FBitmap = exception.GetScreenShot();
  if (auto* attach = ItemNamed<TNVCheckBox>(form, u"AttachCheck")) attach->FChecked = exception.GetAppendScreenShot();
}

void TScreenShotForm::ReloadWhenEdited(TNVForm& form, IREException& exception) {
  if (!saved_) return;
  const auto modified = editing_.ModifiedTime(file_);
  // An unchanged time means the editor has not saved the file yet.
  if (!modified || modified == savedTime_) return;
  PNVBitmap edited = editing_.Load(file_);
  if (!edited) return;  // the editor may still be writing it: try again on the next event
  savedTime_ = modified;
  exception.SetScreenShot(edited);
  if (auto* image = ItemNamed<TNVImage>(form, u"ScrShotImg")) image->FBitmap = std::move(edited);
}

void TScreenShotForm::Edit(IREException& exception) {
  if (editing_.EditorRunning()) return;
  if (!saved_) {
    PNVBitmap shot = exception.GetScreenShot();
    // The shot is saved once per showing. Its time is the baseline, so only a later save by the
    // editor causes a reload.
    saved_ = shot && editing_.Save(*shot, file_);
    if (saved_) savedTime_ = editing_.ModifiedTime(file_);
  }
  // A beep tells the user when there is no shot, saving failed or the editor did not open.
  if (!saved_ || !editing_.OpenEditor(file_)) editing_.Beep();
}

void TScreenShotForm::Closed(TNVForm& form, IREException& exception) {
  editing_.ReleaseEditor();
  if (saved_) editing_.Delete(file_);
  // Reset so that the next showing saves a fresh file; the attach choice is copied back whether or
  // not the form ended with OK.
  saved_ = false;
  savedTime_.reset();
  if (auto* attach = ItemNamed<TNVCheckBox>(form, u"AttachCheck")) exception.SetAppendScreenShot(attach->FChecked);
}

}  // namespace ruvex
