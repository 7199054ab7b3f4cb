/*
 * Shows one assistant form as a modal Win32 popup with its own message loop. Run asks the form
 * whether to show at all, lays it out, and creates the window plus one child control per item with
 * a non-empty rectangle. It then pumps messages until End records a result and destroys the
 * window. The window procedure finds its TFormWindow through GWLP_USERDATA. Control notifications
 * become form calls (ItemEvent, PressButton) after any edit text has been copied back into the
 * item, and each call is followed by re-enabling "Next >" and a redraw. TWin32FormWindows is the
 * IFormWindows entry point that registers the class and supplies the text measure.
 */
#include "reporter/ui/assistant/FormWindow.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/win/NativeHandles_win.h"
#include "reporter/ui/assistant/FormFonts_win.h"
#include "reporter/ui/assistant/FormLayout.h"

namespace ruvex {

namespace {

// The char16_t text is reinterpreted as wchar_t, which matches because wchar_t is 16 bits on
// Windows.
const wchar_t* WideClass() { return reinterpret_cast<const wchar_t*>(kFormWindowClass); }
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Adds delta to each channel and clamps it to 0..255; for example (250,240,10) shifted by +8 gives
// (255,248,18), and by -16 gives (234,224,0).
COLORREF Shifted(COLORREF colour, int delta) {
  const auto channel = [delta](int value) { return std::clamp(value + delta, 0, 255); };
  return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

// Owns the brushes of one shown form.
struct TFormBrushes {
  // Colours are read when the object is constructed, so one TFormBrushes lives exactly as long as
  // its window and the destructor frees its three brushes.
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  COLORREF background = Shifted(face, 8);
  HBRUSH backgroundBrush = CreateSolidBrush(background);
  HBRUSH panelBrush = CreateSolidBrush(face);
  HBRUSH editBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  ~TFormBrushes() {
    DeleteObject(backgroundBrush);
    DeleteObject(panelBrush);
    DeleteObject(editBrush);
  }
};

class TFormWindow {
 public:
  // Both the form and the measure are held by reference and must outlive the window; ShowModal
  // keeps them on its stack around Run.
  TFormWindow(TNVForm& form, const TGdiTextMeasure& measure) : form_(form), measure_(measure) {}
  ~TFormWindow() {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  TFormWindow(const TFormWindow&) = delete;
  TFormWindow& operator=(const TFormWindow&) = delete;

  // Returns nvmSkip when BeginShow refuses, without creating anything, and nvmCancel when the
  // window cannot be created. If the loop ends without End having recorded a result, nvmInvalid is
  // turned into nvmCancel.
  TNVModalResult Run(HWND parent) {
    if (!form_.BeginShow()) return nvmSkip;
    layout_ = LayoutForm(form_, measure_);
    if (!Create(parent)) return nvmCancel;
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // FTimer is a period in milliseconds; each tick reaches the form as ItemEvent(nullptr).
    if (form_.FTimer > 0) SetTimer(window_, kFormTimerId, static_cast<UINT>(form_.FTimer), nullptr);
    Loop();
    return result_ == nvmInvalid ? nvmCancel : result_;
  }

  // The this pointer passed to CreateWindowExW arrives in WM_NCCREATE and is stored in
  // GWLP_USERDATA. Messages that come before it find no object and go to DefWindowProcW.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* self = reinterpret_cast<TFormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, w, l);
    return self->Handle(window, message, w, l);
  }

 private:
  // The layout gives the client size; AdjustWindowRectEx grows it by caption and frame, and the
  // window is centred on the primary screen. For example, a screen 1920 wide and a window 400 wide
  // give x = 760.
  bool Create(HWND parent) {
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME;
    RECT frame{0, 0, layout_.width, layout_.height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    window_ = CreateWindowExW(exStyle, WideClass(), Wide(form_.FTitle), style, x, y, width, height, parent, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return false;
    // One slot per item, indexed like the form's items; slots stay null for items that get no
    // control, so lookups by index never go out of range.
    controls_.assign(std::size_t(form_.ItemCount()), nullptr);
    for (int i = 0; i < form_.ItemCount(); ++i) CreateControl(i);
    // Run only after every control exists, because the continue button's enabled state comes from
    // the form.
    SyncContinueButton();
    if (TNVItem* first = form_.FirstFocus()) Focus(first);
    return true;
  }

  void CreateControl(int index) {
    TNVItem& item = *form_.Item(index);
    const TNVRect& r = layout_.items[std::size_t(index)];
    // A zero-sized rectangle means no control is created, so the slot in controls_ stays null.
    if (r.width == 0 && r.height == 0) return;  // an invisible button
    const wchar_t* className = L"BUTTON";
    std::u16string text;
    DWORD style = WS_CHILD | WS_VISIBLE | (item.Focusable() ? WS_TABSTOP : 0);
    switch (item.Kind()) {
      case TNVItemKind::button: {
        const auto& button = static_cast<TNVButton&>(item);
        text = button.FCaption;
        // Buttons are owner-drawn unless FNoOwnerDraw is set. Check boxes and images are always
        // owner-drawn, and DrawItem paints all three.
        style |= button.FNoOwnerDraw ? BS_PUSHBUTTON : BS_OWNERDRAW;
        break;
      }
      case TNVItemKind::label:
        className = L"STATIC";
        text = static_cast<TNVLabel&>(item).ShownText();
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case TNVItemKind::edit: {
        const auto& edit = static_cast<TNVEdit&>(item);
        className = L"EDIT";
        text = edit.FText;
        style |= WS_BORDER | (edit.MultiLine() ? ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL
                                               : ES_AUTOHSCROLL);
        break;
      }
      case TNVItemKind::checkBox:
        text = static_cast<TNVCheckBox&>(item).FCaption;
        style |= BS_OWNERDRAW;
        break;
      case TNVItemKind::image: {
        auto& image = static_cast<TNVImage&>(item);
        // A file is loaded only when no picture is set yet, so a bitmap a handler already gave the
        // image is kept.
        if (!image.FBitmap && !image.FFile.empty()) image.FBitmap = LoadBitmapFile(image.FFile);
        className = L"STATIC";
        // SS_NOTIFY makes the static send STN_CLICKED, which OnCommand turns into an event for
        // clickable images.
        style |= SS_OWNERDRAW | SS_NOTIFY;
        break;
      }
    }
    // The control id is kFormControlIdBase plus the item index; ItemOf finds the item by handle
    // rather than by this id.
    HWND control = CreateWindowExW(0, className, Wide(text), style, r.left, r.top, r.width, r.height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFormControlIdBase + index)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(measure_.DialogFont()), FALSE);
    // Either flag disables the control: FEnabled false or FForceDisabled true.
    EnableWindow(control, item.FEnabled && !item.FForceDisabled);
    controls_[std::size_t(index)] = control;
  }

  // Linear search over the slots; null slots are skipped, so a null handle such as a failed
  // GetFocus never matches an item.
  TNVItem* ItemOf(HWND control) const {
    for (std::size_t i = 0; i < controls_.size(); ++i)
      if (controls_[i] && controls_[i] == control) return form_.Item(int(i));
    return nullptr;
  }
  // Yields nullptr for a null item or an index past the slots, and so does Focus, which then does
  // nothing.
  HWND ControlOf(const TNVItem* item) const {
    return item && std::size_t(item->FIndex) < controls_.size() ? controls_[std::size_t(item->FIndex)] : nullptr;
  }
  void Focus(TNVItem* item) {
    if (HWND control = ControlOf(item)) SetFocus(control);
  }

  // A handler may give an image a new picture on any event.
  void InvalidateImages() {
    for (int i = kFirstContentIndex; i < form_.ItemCount(); ++i)
      if (form_.Item(i)->Kind() == TNVItemKind::image) InvalidateRect(controls_[std::size_t(i)], nullptr, FALSE);
  }

  // The continue button may have no control (zero rectangle), in which case nothing is synced.
  void SyncContinueButton() {
    if (HWND next = controls_[kContinueButtonIndex]) EnableWindow(next, form_.ContinueButton().FEnabled);
  }

  // nvmInvalid means the form refused to end, so the window stays open. Otherwise the result is
  // stored, and destroying the window leads to WM_NCDESTROY, which clears window_ and lets Loop
  // stop.
  void End(TNVModalResult result) {
    if (result == nvmInvalid) return;
    result_ = result;
    KillTimer(window_, kFormTimerId);
    DestroyWindow(window_);
  }

  // The buffer has room for the terminating zero that GetWindowTextW writes and is then cut back
  // to the text length.
  void TakeEditText(TNVItem& item) {
    HWND control = ControlOf(&item);
    const int length = GetWindowTextLengthW(control);
    std::u16string text(std::size_t(length) + 1, u'\0');
    GetWindowTextW(control, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(std::size_t(length));
    static_cast<TNVEdit&>(item).FText = std::move(text);
  }

  void TakeAllEditTexts() {
    for (int i = kFirstContentIndex; i < form_.ItemCount(); ++i)
      if (form_.Item(i)->Kind() == TNVItemKind::edit && controls_[std::size_t(i)]) TakeEditText(*form_.Item(i));
  }

  // Items below kFirstContentIndex are the form's own buttons: only a click counts, and the form's
  // answer to PressButton may end the dialog. Content items pass only for an edit change, a button
  // or check-box click, or a click on a clickable image.
  void OnCommand(HWND control, int code) {
    TNVItem* item = ItemOf(control);
    if (!item) return;
    if (item->FIndex < kFirstContentIndex) {
      if (code != BN_CLICKED) return;
      // Not every change of an edit is announced (a multi-line edit given new
      // text by WM_SETTEXT is not): on "Next >" each edit's text is read again.
      if (item->FIndex == kContinueButtonIndex) TakeAllEditTexts();
      End(form_.PressButton(item->FIndex));
      return;
    }
    const bool edited = item->Kind() == TNVItemKind::edit && code == EN_CHANGE;
    const bool clicked = (item->Kind() == TNVItemKind::button || item->Kind() == TNVItemKind::checkBox) &&
                         code == BN_CLICKED;
    const bool imageClicked = item->Kind() == TNVItemKind::image && code == STN_CLICKED &&
                              static_cast<TNVImage&>(*item).FClickable;
    if (!edited && !clicked && !imageClicked) return;
    // Every change is read at once: the "Next >" rule looks at the text.
    if (edited) TakeEditText(*item);
    // The handler runs after the text is stored, so it sees the edit's new content.
    form_.ItemEvent(item);
    SyncContinueButton();
    // The handler may have changed any item (an image, a check box).
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  }

  // FNColored gives plain black. Otherwise the text is dark red when FNValid is set or a required
  // edit is empty, and dark green in every other case.
  COLORREF EditColour(const TNVEdit& edit) const {
    if (edit.FNColored) return RGB(0, 0, 0);
    const bool invalid = edit.FNValid || (!edit.FOptional && edit.FText.empty());
    return invalid ? RGB(0x80, 0, 0) : RGB(0, 0x64, 0);
  }

  // Only check boxes, images and owner-drawn buttons reach here; any item that is neither a check
  // box nor an image is drawn as a push button.
  void DrawItem(const DRAWITEMSTRUCT& draw) {
    TNVItem* item = ItemOf(draw.hwndItem);
    if (!item) return;
    RECT r = draw.rcItem;
    const bool disabled = draw.itemState & ODS_DISABLED;
    SetBkMode(draw.hDC, TRANSPARENT);
    SelectObject(draw.hDC, measure_.DialogFont());
    SetTextColor(draw.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    if (item->Kind() == TNVItemKind::checkBox) {
      FillRect(draw.hDC, &r, brushes_.panelBrush);
      // The 13-pixel mark is centred vertically; in a 21-pixel-high rectangle its top is 4 pixels
      // down, and the caption starts 4 pixels right of the mark.
      const int box = 13, top = r.top + (r.bottom - r.top - box) / 2;
      RECT mark{r.left, top, r.left + box, top + box};
      DrawFrameControl(draw.hDC, &mark, DFC_BUTTON,
                       DFCS_BUTTONCHECK | (static_cast<TNVCheckBox&>(*item).FChecked ? DFCS_CHECKED : 0) |
                           (disabled ? DFCS_INACTIVE : 0));
      RECT caption{r.left + box + 4, r.top, r.right, r.bottom};
      const std::u16string& text = static_cast<TNVCheckBox&>(*item).FCaption;
      DrawTextW(draw.hDC, Wide(text), int(text.size()), &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      if (draw.itemState & ODS_FOCUS) DrawFocusRect(draw.hDC, &caption);
      return;
    }
    if (item->Kind() == TNVItemKind::image) {
      FillRect(draw.hDC, &r, brushes_.panelBrush);
      DrawImage(draw.hDC, static_cast<TNVImage&>(*item), r);
      return;
    }
    const bool pushed = draw.itemState & ODS_SELECTED;
    DrawFrameControl(draw.hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    const std::u16string& text = static_cast<TNVButton&>(*item).FCaption;
    DrawTextW(draw.hDC, Wide(text), int(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (draw.itemState & ODS_FOCUS) {
      InflateRect(&r, -4, -4);
      DrawFocusRect(draw.hDC, &r);
    }
  }

  // The picture fitted into the rectangle (inside the frame) and centred.
  static void DrawImage(HDC dc, TNVImage& image, RECT r) {
    if (image.FBorder) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
      InflateRect(&r, -1, -1);
    }
    if (!image.FBitmap) return;
    PNVBitmap fitted = image.FBitmap->Zoom(r.right - r.left, r.bottom - r.top);
    if (!fitted) return;
    fitted->Draw(kelvane::FromHdc(dc), r.left + (r.right - r.left - fitted->GetWidth()) / 2,
                 r.top + (r.bottom - r.top - fitted->GetHeight()) / 2);
  }

  // WM_ERASEBKGND is swallowed, so this fills the whole client area itself. It draws the
  // background, then the panel with a 2-pixel dotted frame 16 steps darker than the face, then the
  // message and the step numbers. The old pen and brush are put back before the pen is deleted.
  void Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT client;
    GetClientRect(window_, &client);
    FillRect(dc, &client, brushes_.backgroundBrush);
    const TNVRect& p = layout_.panel;
    RECT panel{p.left, p.top, p.left + p.width, p.top + p.height};
    FillRect(dc, &panel, brushes_.panelBrush);
    LOGBRUSH frameColour{BS_SOLID, Shifted(brushes_.face, -16), 0};
    HPEN dotted = ExtCreatePen(PS_GEOMETRIC | PS_DOT, 2, &frameColour, 0, nullptr);
    const HGDIOBJ oldPen = SelectObject(dc, dotted);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, panel.left, panel.top, panel.right, panel.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(dotted);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, measure_.HeaderFont());
    SetTextColor(dc, GetSysColor(COLOR_3DDKSHADOW));
    TextOutW(dc, 11, 6, Wide(form_.FMessage), int(form_.FMessage.size()));
    PaintSteps(dc);
    EndPaint(window_, &paint);
  }

  // With more than one step, the numbers 1 ... n at the top right, the
  // current one bold in a small box.
  void PaintSteps(HDC dc) {
    if (form_.FSteps <= 1) return;
    SelectObject(dc, measure_.DialogFont());
    for (int step = 1; step <= form_.FSteps; ++step) {
      // The last step's cell ends 8 pixels from the right edge, and each earlier step sits one
      // kStepPitch further left.
      const int right = layout_.width - 8 - (form_.FSteps - step) * kStepPitch;
      RECT cell{right - kStepPitch + 2, 6, right, 6 + kStepPitch - 2};
      const bool current = step == form_.FStep;
      if (current) {
        // A vertical gradient from white at the top to a light grey at the bottom marks the
        // current step.
        TRIVERTEX corners[2] = {{cell.left, cell.top, 0xff00, 0xff00, 0xff00, 0},
                                {cell.right, cell.bottom, 0xc000, 0xc000, 0xc000, 0}};
        GRADIENT_RECT span{0, 1};
        GradientFill(dc, corners, 2, &span, 1, GRADIENT_FILL_RECT_V);
      }
      SetTextColor(dc, GetSysColor(current ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW));
      const std::wstring number = std::to_wstring(step);
      DrawTextW(dc, number.c_str(), int(number.size()), &cell, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    }
  }

  LRESULT Handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_COMMAND:
        OnCommand(reinterpret_cast<HWND>(l), HIWORD(w));
        return 0;
      case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
        return TRUE;
      case WM_CTLCOLOREDIT:
        // Edits get EditColour on a window-coloured background; any other control that sends this
        // falls through to the default.
        if (TNVItem* item = ItemOf(reinterpret_cast<HWND>(l)); item && item->Kind() == TNVItemKind::edit) {
          SetTextColor(reinterpret_cast<HDC>(w), EditColour(static_cast<TNVEdit&>(*item)));
          SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(brushes_.editBrush);
        }
        break;
      // Labels and images share the panel colour so they blend with the panel painted in Paint.
      case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(w), brushes_.face);
        return reinterpret_cast<LRESULT>(brushes_.panelBrush);
      case WM_ERASEBKGND:
        return TRUE;
      case WM_PAINT:
        Paint();
        return 0;
      case WM_TIMER:
        // A timer tick reaches the form as an event with no item, after which the continue button
        // and any image pictures may have changed.
        if (w == kFormTimerId) {
          form_.ItemEvent(nullptr);
          SyncContinueButton();
          InvalidateImages();
        }
        return 0;
      // The close box goes through the form's SystemClose, whose nvmInvalid answer keeps the
      // window open.
      case WM_CLOSE:
        End(form_.SystemClose());
        return 0;
      // Clearing the user data stops later messages from reaching this object, and the null
      // window_ ends Loop.
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        break;
    }
    return DefWindowProcW(window, message, w, l);
  }

  // The keys of the Part's message loop; true when the key was taken.
  bool OnKey(const MSG& message) {
    // Only key-down messages for the form window or its direct children are looked at; taken keys
    // never reach TranslateMessage or the control.
    if (message.message != WM_KEYDOWN) return false;
    if (message.hwnd != window_ && GetParent(message.hwnd) != window_) return false;
    TNVItem* focused = ItemOf(GetFocus());
    switch (message.wParam) {
      case VK_ESCAPE:
        End(form_.Escape());
        return true;
      case VK_TAB:
        // Tab walks the form's focus order itself, backwards while Shift is held.
        Focus(form_.NextFocus(focused, GetKeyState(VK_SHIFT) < 0));
        return true;
      case VK_RETURN:
        if (!focused) return false;
        // A multi-line edit keeps Return for new lines, a focused button is clicked through
        // BM_CLICK, and any other focused item passes the focus on like Tab.
        if (focused->Kind() == TNVItemKind::edit && static_cast<TNVEdit*>(focused)->MultiLine()) return false;
        if (focused->Kind() == TNVItemKind::button) {
          SendMessageW(ControlOf(focused), BM_CLICK, 0, 0);
          return true;
        }
        Focus(form_.NextFocus(focused));
        return true;
      default:
        return false;
    }
  }

  // GetMessageW returns 0 for WM_QUIT and -1 on error; in both cases a window still open is
  // offered to SystemClose before the loop returns, and the destructor destroys it if it remains.
  void Loop() {
    MSG message;
    while (window_ && IsWindow(window_)) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) {
        // A quit request belongs to the program's own loop: give it back.
        if (got == 0) PostQuitMessage(int(message.wParam));
        if (window_) End(form_.SystemClose());
        return;
      }
      if (OnKey(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  TNVForm& form_;
  const TGdiTextMeasure& measure_;
  TFormBrushes brushes_;
  TFormLayout layout_;
  HWND window_ = nullptr;
  // Indexed by item index; a null slot means the item has no control.
  std::vector<HWND> controls_;
  // Stays nvmInvalid until End accepts a result.
  TNVModalResult result_ = nvmInvalid;
};

// An existing registration in this module counts as success, so every ShowModal may call this.
bool RegisterFormClass() {
  WNDCLASSEXW info{sizeof info};
  if (GetClassInfoExW(GetModuleHandleW(nullptr), WideClass(), &info)) return true;
  info = WNDCLASSEXW{sizeof info};
  info.lpfnWndProc = TFormWindow::Procedure;
  info.hInstance = GetModuleHandleW(nullptr);
  info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  info.lpszClassName = WideClass();
  return RegisterClassExW(&info) != 0;
}

class TWin32FormWindows final : public IFormWindows {
 public:
  // Disables the parent while a form is modal and re-enables and activates it afterwards; a null
  // handle does nothing.
  void EnableParent(kelvane::TWindowHandle parent, bool enable) override {
    HWND window = kelvane::ToHwnd(parent);
    if (!window) return;
    EnableWindow(window, enable);
    if (enable) SetActiveWindow(window);
  }

  // The measure lives on this stack frame for the whole modal run. Missing fonts or a failed class
  // registration give nvmCancel without any window.
  TNVModalResult ShowModal(TNVForm& form, kelvane::TWindowHandle parent) override {
    TGdiTextMeasure measure;
    if (!measure.Ready() || !RegisterFormClass()) return nvmCancel;
    TFormWindow window(form, measure);
    return window.Run(kelvane::ToHwnd(parent));
  }
};

}  // namespace

std::unique_ptr<IFormWindows> CreateFormWindows() { return std::make_unique<TWin32FormWindows>(); }

}  // namespace ruvex
