#pragma once
// The reporter's own form handlers, selected by the built-in "OnAction"
// names: the contact form (the remembered sender, the e-mail check, the
// sender address it gives the exception) and the screen-shot form (the
// picture shown, edited in the system's editor, attached or not).
#include <cstdint>
#include <optional>
#include <string>

#include "reporter/core/extensions/ContactForm.h"
#include "reporter/ui/assistant/NVForm.h"

namespace ruvex {

// Items "NameEdit", "EmailEdit" and "MemCheck".
TNVActionHandler MakeContactFormHandler(IRememberedContact& store);

// What the screen-shot form asks of the system.
class IScreenShotEditing {
 public:
  virtual ~IScreenShotEditing() = default;
  virtual bool Save(INVBitmap& shot, const std::u16string& file) = 0;
  // Opens the file with the system's "edit" verb, maximised.
  virtual bool OpenEditor(const std::u16string& file) = 0;
  virtual bool EditorRunning() = 0;
  virtual void ReleaseEditor() = 0;
  virtual std::optional<std::uint64_t> ModifiedTime(const std::u16string& file) = 0;
  virtual PNVBitmap Load(const std::u16string& file) = 0;
  virtual void Delete(const std::u16string& file) = 0;
  virtual void Beep() = 0;
};

inline constexpr char16_t kScreenShotEditFile[] = u"screenShot.bmp";

// Items "ScrShotImg" and "AttachCheck". One object serves one run of an
// assistant: it remembers the file it saved for the editor.
class TScreenShotForm {
 public:
  // `tempFolder` ends in a backslash.
  TScreenShotForm(IScreenShotEditing& editing, std::u16string tempFolder)
      : editing_(editing), file_(std::move(tempFolder) + kScreenShotEditFile) {}

  void Handle(TNVAction action, TNVForm& form, TNVItem* item, IREException* exception);

 private:
  void Shown(TNVForm& form, IREException& exception);
  void ReloadWhenEdited(TNVForm& form, IREException& exception);
  void Edit(IREException& exception);
  void Closed(TNVForm& form, IREException& exception);

  IScreenShotEditing& editing_;
  std::u16string file_;
  bool saved_ = false;
  std::optional<std::uint64_t> savedTime_;
};

}  // namespace ruvex
