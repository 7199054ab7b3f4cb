/*
 * Implements the exception object. It holds a private property layer that is checked before the
 * module settings, with all mutable state guarded by FSection. The rendered report is cached, and
 * a change counter spoils the cache whenever header or sections change. It also runs a single
 * completion thread and keyed bug-report callbacks. ReportChanged and MarkComplete both invalidate
 * the cache and tell the callbacks, and these are always called outside the lock on a copied list
 * so they may call back in.
 */
#include "reporter/core/flow/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/text/Windows1252.h"
#include "reporter/core/report/ReportText.h"

namespace ruvex {

std::u16string ShownExceptClass(TExceptType type, const std::vector<std::u16string>& classChain) {
  // A freeze shows EFrozen whatever the chain holds; an empty chain means there was no exception
  // object.
  if (type == etFrozen) return u"EFrozen";
  return classChain.empty() ? u"Unknown" : classChain.front();
}

std::u16string ShownExceptMessage(std::u16string_view message) {
  std::u16string shown(message);
  while (!shown.empty() && (shown.back() == u'.' || shown.back() == u'!')) shown.pop_back();
  shown.push_back(u'.');
  return shown;
}

bool IsAbortException(const std::vector<std::u16string>& classChain) {
  // The match is case-insensitive over the whole chain, so a class that only inherits from EAbort
  // counts.
  return std::any_of(classChain.begin(), classChain.end(),
                     [](const std::u16string& cls) { return kelvane::EqualsIgnoreCase(cls, u"EAbort"); });
}

// Without module settings the base gets an empty module handle. FCanContinue and FExceptMessage
// read data_, which is declared before them and so is already moved in.
TIREException::TIREException(TSettingsEnvironment& environment, std::shared_ptr<TIRESettings> moduleSettings,
                             TExceptionData data, TFlowServices& services)
    : TIRESettings(environment, moduleSettings ? moduleSettings->Module() : ModuleHandle{}),
      FModuleSettings(std::move(moduleSettings)),
      services_(services),
      data_(std::move(data)),
      FCanContinue(data_.canContinue),
      FExceptMessage(data_.message) {
  header_->SetOnChange([this] { ReportChanged(); });
  sections_->SetOnChange([this] { ReportChanged(); });
}

TIREException::~TIREException() {
  // This is set before joining, so a completion that checks AbortRequested can stop early and the
  // join does not wait for a full run.
  abort_ = true;
  // A handler on the completion thread may drop the last reference: that
  // thread cannot wait for itself, and ends on its own right after.
  if (completion_.joinable()) {
    if (completion_.get_id() == std::this_thread::get_id())
      completion_.detach();
    else
      completion_.join();
  }
  // The lists may be held longer by the box or a handler.
  header_->ClearExcParent();
  sections_->ClearExcParent();
}

// Lookup order is the private layer, then the module settings, then this object's own settings
// base.
std::optional<TREProperty> TIREException::LookupProp(const char* name) const {
  {
    std::lock_guard<std::mutex> hold(FSection);
    for (const auto& p : FSettingsBuf)
      if (p.name == name) return p;
  }
  if (FModuleSettings) return static_cast<const IRESettingsEx&>(*FModuleSettings).LookupProp(name);
  return TIRESettings::LookupProp(name);
}

// Without module settings the form cache falls back to this object's own settings base.
void TIREException::FillFormCache(const std::vector<TAssistantFormState>& forms) {
  if (FModuleSettings)
    static_cast<IRESettingsEx&>(*FModuleSettings).FillFormCache(forms);
  else
    TIRESettings::FillFormCache(forms);
}

void TIREException::ReadFormCache(std::vector<TAssistantFormState>& forms) const {
  if (FModuleSettings)
    static_cast<const IRESettingsEx&>(*FModuleSettings).ReadFormCache(forms);
  else
    TIRESettings::ReadFormCache(forms);
}

bool TIREException::WritePrivate(const char* name, TPropertyType type,
                                 const std::function<void(TREProperty&)>& fill) {
  // Finds by name or appends; a second write to the same name replaces its type and value rather
  // than adding a duplicate. The call always returns true.
  std::lock_guard<std::mutex> hold(FSection);
  auto it = std::find_if(FSettingsBuf.begin(), FSettingsBuf.end(), [&](const TREProperty& p) { return p.name == name; });
  if (it == FSettingsBuf.end()) {
    TREProperty added;
    added.name = name;
    FSettingsBuf.push_back(std::move(added));
    // The iterator is taken again after push_back, since appending may reallocate and invalidate
    // the old one.
    it = FSettingsBuf.end() - 1;
  }
  it->typ = type;
  fill(*it);
  return true;
}

bool TIREException::SetPropBool(const char* name, bool value) {
  return WritePrivate(name, ptBoolean, [value](TREProperty& p) { p.vBool = value; });
}

bool TIREException::SetPropInt(const char* name, std::int32_t value) {
  return WritePrivate(name, ptInteger, [value](TREProperty& p) { p.vInt = value; });
}

bool TIREException::SetPropDw(const char* name, std::uint32_t value) {
  // Stored as the same bit pattern in a signed int, so 0xFFFFFFFF is kept as -1.
  return SetPropInt(name, static_cast<std::int32_t>(value));
}

bool TIREException::SetPropStr(const char* name, const std::u16string& value) {
  // An empty string is stored as a null pointer.
  auto text = value.empty() ? nullptr : std::make_shared<const std::u16string>(value);
  return WritePrivate(name, ptString, [&text](TREProperty& p) { p.vStr = text; });
}

// Each generated accessor holds FSection just for one field read or write.
#define RE_GUARDED_GET(type, method, field) \
  type TIREException::method() const {      \
    std::lock_guard<std::mutex> hold(FSection); \
    return field;                           \
  }
#define RE_GUARDED_SET(type, method, field)  \
  void TIREException::method(type value) {   \
    std::lock_guard<std::mutex> hold(FSection); \
    field = value;                           \
  }
RE_GUARDED_GET(TExceptPhase, GetPhase, FPhase)
RE_GUARDED_SET(TExceptPhase, SetPhase, FPhase)
RE_GUARDED_GET(bool, GetCanContinue, FCanContinue)
RE_GUARDED_SET(bool, SetCanContinue, FCanContinue)
RE_GUARDED_GET(std::shared_ptr<INVBitmap>, GetScreenShot, FScreenShot)
RE_GUARDED_GET(bool, GetCreateBugReport, FCreateBugReport)
RE_GUARDED_SET(bool, SetCreateBugReport, FCreateBugReport)
RE_GUARDED_GET(bool, GetCreateScreenShot, FCreateScreenShot)
RE_GUARDED_SET(bool, SetCreateScreenShot, FCreateScreenShot)
RE_GUARDED_GET(bool, GetCallHandlers, FCallHandlers)
RE_GUARDED_SET(bool, SetCallHandlers, FCallHandlers)
RE_GUARDED_GET(bool, GetAppendScreenShot, FAppendScreenShot)
RE_GUARDED_SET(bool, SetAppendScreenShot, FAppendScreenShot)
RE_GUARDED_GET(TREShowSetting, GetShowSetting, FShowSetting)
RE_GUARDED_SET(TREShowSetting, SetShowSetting, FShowSetting)
RE_GUARDED_GET(std::u16string, GetShowAssistant, FShowAssis)
RE_GUARDED_GET(bool, GetMailWasSent, FMailWasSent)
RE_GUARDED_SET(bool, SetMailWasSent, FMailWasSent)
RE_GUARDED_GET(bool, GetMailWasSaved, FMailWasSaved)
RE_GUARDED_SET(bool, SetMailWasSaved, FMailWasSaved)
RE_GUARDED_GET(bool, IsComplete, FComplete)
#undef RE_GUARDED_GET
#undef RE_GUARDED_SET

void TIREException::SetScreenShot(std::shared_ptr<INVBitmap> value) {
  std::lock_guard<std::mutex> hold(FSection);
  FScreenShot = std::move(value);
}

void TIREException::SetShowAssistant(std::u16string_view value) {
  std::lock_guard<std::mutex> hold(FSection);
  FShowAssis = value;
}

std::u16string TIREException::GetExceptClass() const { return ShownExceptClass(data_.type, data_.classChain); }

std::u16string TIREException::GetExceptMessage() const {
  // A freeze's message comes from the FrozenMsg property and skips the trailing-punctuation rule.
  if (data_.type == etFrozen) return GetPropStr("FrozenMsg");
  std::lock_guard<std::mutex> hold(FSection);
  // The message is stored raw and normalised on each read, so after SetExceptMessage("Oops!") this
  // gives "Oops.".
  return ShownExceptMessage(FExceptMessage);
}

void TIREException::SetExceptMessage(std::u16string_view value) {
  std::lock_guard<std::mutex> hold(FSection);
  FExceptMessage = value;
}

bool TIREException::FirstCompleteCallback() {
  std::lock_guard<std::mutex> hold(FSection);
  // Counters start at -1, so only the first increment reaches 0 and returns true; later calls get
  // 1, 2 and so on.
  return ++FFirstCompleteCallback == 0;
}

bool TIREException::FirstAutoSave() {
  std::lock_guard<std::mutex> hold(FSection);
  return ++FFirstAutoSave == 0;
}

void TIREException::FireHandlers(TExceptPhase phase, bool& handled) {
  // The phase is set before firing so handlers see the phase they run for.
  SetPhase(phase);
  services_.firing.FireExceptionHandlers(*this, handled);
}

std::u16string TIREException::RenderReport() {
  // Header first, then sections: one order for every rendering.
  const TReportItems header = header_->Items();
  return RenderBugReport(header, sections_->Items());
}

// Rendering happens outside the lock and is cached only if no change was counted meanwhile. For
// example, if the count is 4 before rendering and a header edit makes it 5, the text is returned
// but not cached, and the next call renders again.
std::u16string TIREException::GetBugReport(bool mustBeComplete, int timeoutMs) {
  // A timed-out wait is not reported; the current, possibly incomplete, report is returned.
  if (mustBeComplete) WaitComplete(timeoutMs);
  std::uint64_t changesBefore;
  {
    std::lock_guard<std::mutex> hold(FSection);
    if (cacheValid_) return FBugReport;
    changesBefore = FChangeCount;
  }
  std::u16string text = RenderReport();
  std::lock_guard<std::mutex> hold(FSection);
  // A change during the rendering may be missing from this text.
  if (FChangeCount == changesBefore) {
    FBugReport = text;
    cacheValid_ = true;
  }
  return text;
}

std::uint64_t TIREException::ChangeCount() const {
  std::lock_guard<std::mutex> hold(FSection);
  return FChangeCount;
}

bool TIREException::StartCompletionThread(std::function<void()> work) {
  std::lock_guard<std::mutex> hold(FSection);
  // Only one completion thread per exception: a second call returns false and its work never runs.
  if (completion_.joinable()) return false;
  completion_ = std::thread(std::move(work));
  return true;
}

void TIREException::SetBugReport(std::u16string_view value) {
  std::lock_guard<std::mutex> hold(FSection);
  FBugReport = value;
  // Marking the cache valid makes the set text the report until the next header or section change.
  cacheValid_ = true;
}

bool TIREException::WaitComplete(int timeoutMs) const {
  std::unique_lock<std::mutex> hold(FSection);
  // A callback being told of the complete report, on the thread that tells
  // it, has the report it asks for: it must not wait for its own return.
  auto complete = [this] {
    // Completion alone is not enough for other threads: they wait until the callbacks have been
    // told. The delivering thread passes as soon as FComplete is set.
    return completeDelivered_ || (FComplete && deliveringThread_ == std::this_thread::get_id());
  };
  // Any negative timeout waits without limit; the bounded wait returns false on timeout.
  if (timeoutMs < 0) {
    completeChanged_.wait(hold, complete);
    return true;
  }
  return completeChanged_.wait_for(hold, std::chrono::milliseconds(timeoutMs), complete);
}

void TIREException::MarkComplete() {
  {
    std::lock_guard<std::mutex> hold(FSection);
    FComplete = true;
    // Recorded so a callback that asks for the complete report from inside NotifyCallbacks does
    // not wait for itself.
    deliveringThread_ = std::this_thread::get_id();
    cacheValid_ = false;
    ++FChangeCount;
  }
  NotifyCallbacks();
  // Waiters go on only after the callbacks saw the complete report, so the
  // automatic send has happened before the flow asks whether it did.
  {
    std::lock_guard<std::mutex> hold(FSection);
    completeDelivered_ = true;
  }
  completeChanged_.notify_all();
}

void TIREException::ReportChanged() {
  {
    std::lock_guard<std::mutex> hold(FSection);
    cacheValid_ = false;
    ++FChangeCount;
  }
  NotifyCallbacks();
}

void TIREException::NotifyCallbacks() {
  std::vector<TCallbackEntry> callbacks;
  bool complete;
  {
    std::lock_guard<std::mutex> hold(FSection);
    callbacks = FBugReportCallbacks;
    complete = FComplete;
  }
  // With no callbacks, no report is rendered.
  if (callbacks.empty()) return;
  // Rendered once and without waiting, so every callback gets the same text.
  const std::u16string report = GetBugReport(false, 0);
  // A callback may unregister itself or others; it works on the copy.
  for (const auto& entry : callbacks) entry.callback(complete, report, *this);
}

void TIREException::RegisterBugReportCallback(const void* key, TBugReportCallback callback, bool critical) {
  {
    std::lock_guard<std::mutex> hold(FSection);
    // A key already registered only has its critical flag updated; its callback is neither
    // replaced nor called again.
    for (auto& entry : FBugReportCallbacks)
      if (entry.key == key) {
        entry.critical = critical;
        return;
      }
    FBugReportCallbacks.push_back({key, callback, critical});
  }
  const bool complete = IsComplete();
  // A new callback is called at once, outside the lock, with the current report and completion
  // state.
  callback(complete, GetBugReport(false, 0), *this);
}

void TIREException::UnregisterBugReportCallback(const void* key) {
  std::lock_guard<std::mutex> hold(FSection);
  // Removes every entry with this key; an unknown key changes nothing.
  std::erase_if(FBugReportCallbacks, [key](const TCallbackEntry& entry) { return entry.key == key; });
}

bool TIREException::CriticalBugReportCallbackExists() const {
  std::lock_guard<std::mutex> hold(FSection);
  return std::any_of(FBugReportCallbacks.begin(), FBugReportCallbacks.end(),
                     [](const TCallbackEntry& entry) { return entry.critical; });
}

}  // namespace ruvex
