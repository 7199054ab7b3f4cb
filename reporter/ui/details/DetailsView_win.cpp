/*
 * Keeps a tab control in step with the report parts and shows the selected tab as either a
 * report-style list view or a read-only multiline edit, placed over the tab control's display
 * area. Update stores the header and sections, then CheckTabs rebuilds the tab items only when
 * their names change, and CheckCurrentTab recreates the content window only when the selected tab
 * or its text changes. The parent must pass its WM_NOTIFY to OnNotify, which handles tab switches,
 * custom drawing of list rows, and double clicks that go to jumpRequest. The two bold fonts are
 * created and deleted here; the two fonts passed in are never deleted.
 */
#include "reporter/ui/details/DetailsView_win.h"

#include <commctrl.h>

#include <algorithm>

namespace ruvex {

namespace {

// Reinterprets char16_t as wchar_t, which are both 16-bit on Windows; the pointer is only valid
// while `s` lives unchanged.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Splits at every TAB and keeps empty cells: "a\t\tb" gives "a", "", "b", a trailing TAB gives a
// trailing empty cell, and an empty string gives one empty cell.
std::vector<std::u16string> Cells(const std::u16string& captions) {
  std::vector<std::u16string> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = captions.find(u'\t', start);
    cells.push_back(captions.substr(start, tab == std::u16string::npos ? std::u16string::npos : tab - start));
    if (tab == std::u16string::npos) return cells;
    start = tab + 1;
  }
}

// Shown as typed: "&" doubled so that it is no mnemonic, "^" columns upper-cased.
std::u16string Shown(std::u16string cell, bool upperCase) {
  // Searching again from i + 2 skips both the found "&" and the one inserted before it, so "a&b"
  // becomes "a&&b" and the loop cannot revisit the same character.
  for (std::size_t i = cell.find(u'&'); i != std::u16string::npos; i = cell.find(u'&', i + 2)) cell.insert(i, 1, u'&');
  if (upperCase)
    for (auto& c : cell)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return cell;
}

// A single column and every odd column stay white; even columns alternate, so 0, 4 and 8 are blue
// and 2 and 6 are red.
COLORREF ColumnTint(int column, std::size_t columns) {
  if (columns == 1 || column % 2 == 1) return RGB(255, 255, 255);
  return column % 4 == 0 ? kTintBlue : kTintRed;
}

// Returns null for a null font or a failed GetObjectW; CustomDraw then skips selecting a font for
// title rows.
HFONT BoldCopy(HFONT font) {
  LOGFONTW description{};
  if (!font || !GetObjectW(font, sizeof description, &description)) return nullptr;
  description.lfWeight = FW_BOLD;
  return CreateFontIndirectW(&description);
}

}  // namespace

TDetailsView::TDetailsView(HWND parent, RECT rect, HFONT dialogFont, HFONT fixedFont)
    : parent_(parent),
      dialogFont_(dialogFont),
      fixedFont_(fixedFont),
      boldDialogFont_(BoldCopy(dialogFont)),
      boldFixedFont_(BoldCopy(fixedFont)) {
  // The tab control starts empty; tabs and content appear on the first Update.
  tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont_), FALSE);
}

TDetailsView::~TDetailsView() {
  FCurrentTab = -1;
  if (IsWindow(content_)) DestroyWindow(content_);
  if (IsWindow(tabs_)) DestroyWindow(tabs_);
  if (boldDialogFont_) DeleteObject(boldDialogFont_);
  if (boldFixedFont_) DeleteObject(boldFixedFont_);
}

void TDetailsView::Update(const std::vector<TReportPart>& header, const std::vector<TReportPart>& sections) {
  header_ = header;
  sections_ = sections;
  CheckTabs();
  CheckCurrentTab();
}

void TDetailsView::CheckTabs() {
  auto names = TabNames(header_, sections_);
  // Equal names leave the items and the selection untouched, which avoids rebuilding the control
  // on every report change.
  if (names == tabNames_) return;
  int selected = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
  SendMessageW(tabs_, TCM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(W(names[i]));
    SendMessageW(tabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  tabNames_ = names;
  // The previous selection carries over, clamped into the new range: selection 3 with two names
  // becomes 1, and no selection (-1) becomes 0.
  selected = std::clamp(selected, 0, static_cast<int>(names.size()) - 1);
  SendMessageW(tabs_, TCM_SETCURSEL, selected, 0);
  // Forces the next CheckCurrentTab to rebuild the content even when the selected index is the
  // same.
  FCurrentTab = -1;
}

// Maps the tab control's screen rectangle into the parent's client coordinates, then shrinks it to
// the display area below the tab strip.
RECT TDetailsView::ContentRect() const {
  RECT r;
  GetWindowRect(tabs_, &r);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
  SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

void TDetailsView::CheckCurrentTab() {
  int tab = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
  // With no selection or a stale index, the current content window is left as it is.
  if (tab < 0 || tab >= static_cast<int>(tabNames_.size())) return;
  std::u16string content = TabContent(header_, sections_, tab);
  if (tab == FCurrentTab && content == FCurrentTabContent) return;
  FCurrentTab = tab;
  FCurrentTabContent = content;
  // The content window is always replaced rather than refilled, so scroll position and row
  // selection are lost on each change.
  if (IsWindow(content_)) DestroyWindow(content_);
  content_ = nullptr;
  model_ = TabModel(tabNames_[tab], content);
  if (model_.useList)
    ShowList();
  else
    ShowText(content);
}

void TDetailsView::ShowList() {
  RECT r = ContentRect();
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL |
                (model_.headerVisible ? 0 : LVS_NOCOLUMNHEADER);
  content_ = CreateWindowExW(0, WC_LISTVIEWW, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent_,
                             nullptr, nullptr, nullptr);
  // Raises the content above the tab control, a sibling with WS_CLIPSIBLINGS, so that it shows
  // over the display area.
  SetWindowPos(content_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SendMessageW(content_, WM_SETFONT, reinterpret_cast<WPARAM>(model_.fixedFont ? fixedFont_ : dialogFont_), FALSE);
  SendMessageW(content_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (std::size_t c = 0; c < model_.columns.size(); ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.fmt = model_.columns[c].format == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    // A placeholder width; every column is autosized once all rows are filled.
    column.cx = 50;
    column.pszText = const_cast<wchar_t*>(W(model_.columns[c].caption));
    SendMessageW(content_, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  for (std::size_t row = 0; row < model_.items.size(); ++row) {
    const auto& captions = model_.items[row].captions;
    bool marker = captions.rfind(u">>", 0) == 0;
    // Rows starting with ">>" stay a single cell with their TABs kept, while other rows are split
    // into columns.
    auto cells = marker ? std::vector<std::u16string>{u">>" + captions.substr(2)} : Cells(captions);
    // Cells beyond the column count are dropped; with no columns, the first cell is still written.
    for (std::size_t c = 0; c < cells.size() && c < std::max<std::size_t>(1, model_.columns.size()); ++c) {
      bool upper = c < model_.columns.size() && model_.columns[c].upperCase;
      std::u16string text = Shown(cells[c], upper);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(row);
      item.iSubItem = static_cast<int>(c);
      item.pszText = const_cast<wchar_t*>(W(text));
      // The first cell inserts the row and later cells set its subitem texts.
      SendMessageW(content_, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    }
  }
  for (std::size_t c = 0; c < model_.columns.size(); ++c)
    SendMessageW(content_, LVM_SETCOLUMNWIDTH, c, model_.headerVisible ? LVSCW_AUTOSIZE_USEHEADER : LVSCW_AUTOSIZE);
}

// Text content always uses the fixed font, whatever the model says.
void TDetailsView::ShowText(const std::u16string& text) {
  RECT r = ContentRect();
  content_ = CreateWindowExW(0, L"EDIT", W(text),
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, parent_, nullptr, nullptr, nullptr);
  SetWindowPos(content_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SendMessageW(content_, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);
}

void TDetailsView::Resize(RECT rect) {
  SetWindowPos(tabs_, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
  RECT r = ContentRect();
  // Moves the content after the tabs, because the display area is derived from the tab control's
  // new size.
  if (content_) SetWindowPos(content_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, 0);
}

// Asks for per-item and then per-subitem notifications, plus a post-paint only for title rows so
// that their underline can be drawn.
LRESULT TDetailsView::CustomDraw(NMLVCUSTOMDRAW& draw) const {
  const std::size_t row = draw.nmcd.dwItemSpec;
  const TItem* item = row < model_.items.size() ? &model_.items[row] : nullptr;
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW | (item && item->title ? CDRF_NOTIFYPOSTPAINT : 0);
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      if (!item) return CDRF_DODEFAULT;
      bool marker = item->captions.rfind(u">>", 0) == 0;
      // A nonzero forceColor wins, then ">>" rows get white, otherwise the column tint; non-title
      // marker rows get grey text.
      draw.clrTextBk = item->forceColor ? item->forceColor
                       : marker         ? RGB(255, 255, 255)
                                        : ColumnTint(draw.iSubItem, model_.columns.size());
      draw.clrText = marker && !item->title ? RGB(0x60, 0x60, 0x60) : RGB(0, 0, 0);
      HFONT font = model_.fixedFont ? fixedFont_ : dialogFont_;
      if (item->title) font = model_.fixedFont ? boldFixedFont_ : boldDialogFont_;
      if (font) SelectObject(draw.nmcd.hdc, font);
      // CDRF_NEWFONT tells the list view that a font was selected into the DC.
      return CDRF_NEWFONT;
    }
    case CDDS_ITEMPOSTPAINT:
      if (item && item->title) DrawTitleLine(draw);
      return CDRF_DODEFAULT;
  }
  return CDRF_DODEFAULT;
}

// A title row ends in a 2-pixel line, darker while the row is selected.
void TDetailsView::DrawTitleLine(const NMLVCUSTOMDRAW& draw) const {
  RECT row{};
  // LVM_GETITEMRECT reads the wanted portion from `left`; LVIR_BOUNDS asks for the whole row.
  row.left = LVIR_BOUNDS;
  if (!SendMessageW(content_, LVM_GETITEMRECT, draw.nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&row))) return;
  const bool selected =
      SendMessageW(content_, LVM_GETITEMSTATE, draw.nmcd.dwItemSpec, LVIS_SELECTED) & LVIS_SELECTED;
  // The brush is created and deleted on each title row paint.
  HBRUSH brush = CreateSolidBrush(selected ? RGB(0xA0, 0xA0, 0xA0) : RGB(0xC0, 0xC0, 0xC0));
  RECT line{row.left, row.bottom - 2, row.right, row.bottom};
  FillRect(draw.nmcd.hdc, &line, brush);
  DeleteObject(brush);
}

bool TDetailsView::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
    CheckCurrentTab();
    result = 0;
    return true;
  }
  // Beyond tab switches, only notifications from the content window while it is a list are
  // handled.
  if (header.hwndFrom != content_ || !model_.useList) return false;
  if (header.code == NM_CUSTOMDRAW) {
    result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    return true;
  }
  // The call-stack tab is index 1 when the first tab is "general" or there are no tabs, otherwise
  // index 0.
  bool callStackTab = FCurrentTab == (tabNames_.empty() || tabNames_[0] == u"general" ? 1 : 0);
  if (header.code == NM_DBLCLK && callStackTab && jumpRequest) {
    int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
    // Row 0 and clicks outside any row (iItem -1) are not passed on; the message is still marked
    // handled.
    if (row > 0 && row < static_cast<int>(model_.items.size())) {
      std::u16string line = model_.items[row].captions;
      std::replace(line.begin(), line.end(), u'\t', u' ');
      jumpRequest(line);
    }
    result = 0;
    return true;
  }
  return false;
}

}  // namespace ruvex
