#pragma once
// The screen-shot form's editor: the picture saved as a BMP file and opened
// with the system's "edit" verb; the editor's process is watched so that no
// second one starts while it runs.
#include "common/win/WinHandle_win.h"
#include "reporter/program/assistant/FormHandlers.h"

namespace ruvex {

class TWin32ScreenShotEditing final : public IScreenShotEditing {
 public:
  bool Save(INVBitmap& shot, const std::u16string& file) override;
  bool OpenEditor(const std::u16string& file) override;
  bool EditorRunning() override;
  void ReleaseEditor() override { editor_.Reset(); }
  std::optional<std::uint64_t> ModifiedTime(const std::u16string& file) override;
  PNVBitmap Load(const std::u16string& file) override;
  void Delete(const std::u16string& file) override;
  void Beep() override;

 private:
  kelvane::TWinHandle editor_;
};

}  // namespace ruvex
