/*
 * Tests the contact-form and screen-shot-form handlers by driving a TNVForm through BeginShow,
 * ItemEvent and PressButton. It then checks what the handlers leave in an in-memory contact store,
 * in the form's items and in the exception. The base fixture builds one exception over a fake
 * settings host and fake flow services. The screen-shot fixture adds a fake IScreenShotEditing
 * that counts saves, editor starts, releases and beeps, and uses a map of names to times as its
 * disk. Each test sets FOnAction and FException before showing the form.
 */
#include "reporter/program/assistant/FormHandlers.h"

#include <gtest/gtest.h>

#include <map>

#include "reporter/core/extensions/MemoryRememberedContact.h"
#include "reporter/core/flow/FakeFlowServices.h"
#include "reporter/core/settings/FakeSettingsHost.h"

using namespace ruvex;

namespace {

struct FormHandlersTest : ::testing::Test {
  TFakeSettingsHost host;
  TLocalSettingsAnchor anchor;
  // The members are built in declaration order, and env and exception take the earlier members, so
  // this order must stay.
  TSettingsEnvironment env{host, anchor};
  TFakeFlow fake;
  TIREException exception{env, nullptr, TExceptionData{}, fake.services};
};

// The contact form as its stream builds it: focus starts in the e-mail edit.
void ContactItems(TNVForm& form) {
  // Focus starts in the e-mail edit so the tests can see whether the handler moves it on.
  form.FActiveControl = u"EmailEdit";
  form.Add<TNVEdit>(u"NameEdit").FOptional = true;
  form.Add<TNVEdit>(u"EmailEdit").FNValid = true;
  form.Add<TNVCheckBox>(u"MemCheck");
}

// Assumes the named item exists and is an edit, as ContactItems makes it.
TNVEdit& Edit(TNVForm& form, std::u16string_view name) { return *dynamic_cast<TNVEdit*>(form.ItemByName(name)); }

TEST_F(FormHandlersTest, ContactFormFillsTheRememberedSenderChecksTheAddressAndStoresOnOk) {
  TMemoryRememberedContact store;
  store.values[u"RememberName"] = u"Ada";
  store.values[u"RememberEmail"] = u"ada@example.org";
  TNVForm form;
  ContactItems(form);
  form.FOnAction = MakeContactFormHandler(store);
  form.FException = &exception;

  // The remembered values reach the items while the form is being shown.
  ASSERT_TRUE(form.BeginShow());
  EXPECT_EQ(Edit(form, u"NameEdit").FText, u"Ada");
  EXPECT_EQ(Edit(form, u"EmailEdit").FText, u"ada@example.org");
  EXPECT_TRUE(dynamic_cast<TNVCheckBox*>(form.ItemByName(u"MemCheck"))->FChecked);
  EXPECT_EQ(form.FActiveControl, u"MemCheck");  // moved on from the e-mail edit
  EXPECT_TRUE(form.ContinueButton().FEnabled);

  TNVEdit& email = Edit(form, u"EmailEdit");
  // Each ItemEvent re-runs the address check, and that check decides NextAllowed.
  email.FText = u"no address";
  form.ItemEvent(&email);
  EXPECT_FALSE(form.NextAllowed());
  email.FText = u"grace@example.org";
  form.ItemEvent(&email);
  EXPECT_TRUE(form.NextAllowed());

  dynamic_cast<TNVCheckBox*>(form.ItemByName(u"MemCheck"))->FChecked = false;
  // Because the check box was cleared, pressing OK removes the remembered values. The sender then
  // becomes the name and the edited address in the form "Name <address>".
  EXPECT_EQ(form.PressButton(kContinueButtonIndex), nvmOk);
  EXPECT_TRUE(store.values.empty());  // not to be remembered: forgotten
  EXPECT_EQ(static_cast<IREException&>(exception).GetMailFrom(), u"Ada <grace@example.org>");
}

TEST_F(FormHandlersTest, ContactFormWithNothingRememberedKeepsItsFocusAndACancelStoresNothing) {
  TMemoryRememberedContact store;
  TNVForm form;
  ContactItems(form);
  form.FOnAction = MakeContactFormHandler(store);
  form.FException = &exception;
  ASSERT_TRUE(form.BeginShow());
  // With nothing remembered, focus stays put and the empty address keeps Continue disabled.
  EXPECT_EQ(form.FActiveControl, u"EmailEdit");
  EXPECT_FALSE(form.NextAllowed());
  Edit(form, u"EmailEdit").FText = u"a@b.c";
  dynamic_cast<TNVCheckBox*>(form.ItemByName(u"MemCheck"))->FChecked = true;
  // Cancel stores nothing, even with the check box set, and leaves the sender empty.
  EXPECT_EQ(form.PressButton(kCancelButtonIndex), nvmCancel);
  EXPECT_TRUE(store.values.empty());
  EXPECT_EQ(static_cast<IREException&>(exception).GetMailFrom(), u"");
}

class TFakeEditing : public IScreenShotEditing {
 public:
  std::map<std::u16string, std::uint64_t> files;  // name -> modification time
  PNVBitmap onDisk;
  int opened = 0, beeps = 0, released = 0;
  bool running = false, saveFails = false;

  bool Save(INVBitmap&, const std::u16string& file) override {
    if (saveFails) return false;
    // A saved file gets time 1, so a later time of 2 stands for a save made by the editor.
    files[file] = 1;
    return true;
  }
  bool OpenEditor(const std::u16string&) override {
    ++opened;
    // The fake editor never ends, so a second click finds it still running.
    running = true;
    return true;
  }
  bool EditorRunning() override { return running; }
  void ReleaseEditor() override { ++released; }
  std::optional<std::uint64_t> ModifiedTime(const std::u16string& file) override {
    auto it = files.find(file);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  PNVBitmap Load(const std::u16string&) override { return onDisk; }
  void Delete(const std::u16string& file) override { files.erase(file); }
  void Beep() override { ++beeps; }
};

struct ScreenShotFormTest : FormHandlersTest {
  TFakeEditing editing;
  // The folder ends in a backslash, so the handler's file is exactly `file` below.
  TScreenShotForm handler{editing, u"C:\\Temp\\Ruvex\\"};
  TNVForm form;
  TNVImage* image = nullptr;
  TNVCheckBox* attach = nullptr;
  PNVBitmap shot = CreateNVBitmap(4, 3);
  const std::u16string file = u"C:\\Temp\\Ruvex\\screenShot.bmp";

  void SetUp() override {
    image = &form.Add<TNVImage>(u"ScrShotImg");
    image->FClickable = true;
    attach = &form.Add<TNVCheckBox>(u"AttachCheck");
    form.FOnAction = [this](TNVAction a, TNVForm& f, TNVItem* i, IREException* e) { handler.Handle(a, f, i, e); };
    form.FException = &exception;
    // The exception starts with a picture and with its attach flag set, and the form is expected
    // to show both.
    exception.SetScreenShot(shot);
    exception.SetAppendScreenShot(true);
  }
};

TEST_F(ScreenShotFormTest, ShowsThePictureEditsItOnceTakesTheEditedOneAndCleansUp) {
  ASSERT_TRUE(form.BeginShow());
  EXPECT_EQ(image->FBitmap, shot);
  EXPECT_TRUE(attach->FChecked);

  form.ItemEvent(image);
  EXPECT_EQ(editing.opened, 1);
  EXPECT_EQ(editing.files.count(file), 1u);
  // Only one editor is started while EditorRunning reports true.
  form.ItemEvent(image);  // the editor still runs: no second one
  EXPECT_EQ(editing.opened, 1);

  editing.onDisk = CreateNVBitmap(8, 6);
  // The changed time makes the next item event load the edited picture into both the exception and
  // the image.
  editing.files[file] = 2;  // saved by the editor
  form.ItemEvent(attach);
  EXPECT_EQ(exception.GetScreenShot(), editing.onDisk);
  EXPECT_EQ(image->FBitmap, editing.onDisk);

  attach->FChecked = false;
  // OK with the box cleared turns attaching off, releases the editor once and deletes the saved
  // file.
  EXPECT_EQ(form.PressButton(kContinueButtonIndex), nvmOk);
  EXPECT_FALSE(exception.GetAppendScreenShot());
  EXPECT_EQ(editing.released, 1);
  EXPECT_TRUE(editing.files.empty());
  EXPECT_EQ(editing.beeps, 0);
}

TEST_F(ScreenShotFormTest, APictureThatCannotBeSavedBeeps) {
  editing.saveFails = true;
  ASSERT_TRUE(form.BeginShow());
  form.ItemEvent(image);
  // A failed save beeps instead of starting an editor.
  EXPECT_EQ(editing.beeps, 1);
  EXPECT_EQ(editing.opened, 0);
}

}  // namespace
