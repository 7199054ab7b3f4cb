/*
 * Builds one module's symbol tables (segments, publics and source lines) and answers address and
 * name lookups over them. Readers add records through AddSegment, AddPublic and AddLine, then call
 * SortSegments, SortPublics and SortLines, and optionally OptimiseSegments. Beside each table runs
 * a packed array of addresses that the searches use: FPKeys and FLKeys are appended together with
 * their records. FSKeys is cleared by every segment change and rebuilt by IndexSegments only while
 * the segments are in SegmentBefore order; until then SegmentIndex falls back on ProbeSearch over
 * the records. FLSample exists only after SortLines, and LineIndexAt uses it only while its size
 * still matches FLItems.
 */
#include "reporter/engines/symbols/mapfile/MapFile.h"
#include "common/text/Windows1252.h"

#include <algorithm>

#include "reporter/engines/pe/exports/Unmangle.h"

namespace ruvex {

using kelvane::EqualsIgnoreCase;
using kelvane::StartsWithIgnoreCase;

namespace {

// The count of the sorted entries at `first` not after `key` (the upper
// bound's position). Without branches on the comparisons: in arrays that
// stay in the cache, mispredicted jumps would cost more than the probes.
template <class T, class KeyOf>
std::size_t CountNotAfter(const T* first, std::size_t count, Address key, KeyOf keyOf) {
  if (count == 0) return 0;
  const T* base = first;
  while (count > 1) {
    const std::size_t half = count / 2;
    // Only the base moves; the loop never branches on the comparison. Example: keys {10,20,30} and
    // key 25. The first pass has half 1; 20 <= 25, so base moves to index 1 and count becomes 2.
    // The next pass leaves base there because 30 > 25, and count becomes 1.
    base = keyOf(base[half]) <= key ? base + half : base;
    count -= half;
  }
  // The last compare covers base staying at index 0 with the key before every entry. In the
  // example above it gives 1 + 1 = 2.
  return static_cast<std::size_t>(base - first) + (keyOf(*base) <= key ? 1 : 0);
}

// The identity key for arrays that already hold bare addresses.
Address KeyItself(Address key) { return key; }

// Tables grow to 16 entries first, then by half of their capacity.
template <class T>
void MakeRoom(std::vector<T>& v) {
  // Grows only when full. Capacities run 16, 24, 36, 54 and so on.
  if (v.size() < v.capacity()) return;
  v.reserve(v.capacity() < 16 ? 16 : v.capacity() + v.capacity() / 2);
}

// Drops one trailing ".dpr", ".pas" or ".inc" in any case, so "Main.pas" becomes "Main". A bare
// ".pas" and other extensions such as ".cpp" stay as they are.
std::u16string WithoutSourceExtension(std::u16string unit) {
  for (const char16_t* ext : {u".dpr", u".pas", u".inc"})
    if (unit.size() > 4 && EqualsIgnoreCase(std::u16string_view(unit).substr(unit.size() - 4), ext)) {
      unit.resize(unit.size() - 4);
      break;
    }
  return unit;
}

// Code segments first, then ascending start, the longer first.
bool SegmentBefore(const TMfSegment& a, const TMfSegment& b) {
  // Code is true, so code segments sort ahead of data.
  if (a.Code != b.Code) return a.Code;
  if (a.StartAddress != b.StartAddress) return a.StartAddress < b.StartAddress;
  return a.Length > b.Length;
}

// Succeeds only when `name` starts with `unit` in any case, followed by '.'. Example: "Main.Start"
// with unit "Main" becomes "Start". An empty unit never matches.
bool RemovePrefix(std::u16string& name, const std::u16string& unit) {
  if (unit.empty() || name.size() <= unit.size() || name[unit.size()] != u'.' || !StartsWithIgnoreCase(name, unit))
    return false;
  name.erase(0, unit.size() + 1);
  return true;
}

}  // namespace

// Empties the tables and their keys. The module name, code and data ranges, correct base and
// FCodeOnly are kept.
void TMapFile::Clear() {
  FSItems.clear();
  FPItems.clear();
  FLItems.clear();
  FPKeys.clear();
  FLKeys.clear();
  FLSample.clear();
  FSKeys.clear();
  FSLastAdded[0] = FSLastAdded[1] = -1;
  FEntryPoint = 0;
  FValid = false;
}

void TMapFile::AdoptTables(TMapFile&& from) {
  FSItems = std::move(from.FSItems);
  FPItems = std::move(from.FPItems);
  FLItems = std::move(from.FLItems);
  FPKeys = std::move(from.FPKeys);
  FLKeys = std::move(from.FLKeys);
  FLSample = std::move(from.FLSample);
  FSKeys.clear();
  // Segments that arrive out of order get no index, so lookups probe the records until
  // SortSegments runs.
  if (std::is_sorted(FSItems.begin(), FSItems.end(), SegmentBefore)) IndexSegments();
  if (from.FEntryPoint != 0) FEntryPoint = from.FEntryPoint;
  FSLastAdded[0] = FSLastAdded[1] = -1;
}

void TMapFile::AddSegment(bool code, Address start, std::uint32_t length, std::u16string unit, bool merge,
                          bool sortedInsert, bool lineNumbers) {
  if (FCodeOnly && !code) return;
  // Any new segment invalidates the start index.
  FSKeys.clear();
  unit = WithoutSourceExtension(std::move(unit));
  int& last = FSLastAdded[code ? 1 : 0];
  // The bounds check guards against an index left over from a table that has since shrunk.
  if (merge && last >= 0 && last < SegmentCount()) {
    TMfSegment& prev = FSItems[last];
    // Example: the previous segment covers 0x100 to 0x110 (length 0x10). A start of 0x112 is still
    // within 2 bytes, so the end becomes max(0x110, 0x112 + 0x10) = 0x122 and the length becomes
    // 0x22.
    if (prev.Code == code && EqualsIgnoreCase(prev.Unit_, unit) && start >= prev.StartAddress && start <= prev.End() + 2) {
      const Address end = std::max(prev.End(), start + length);
      prev.Length = static_cast<std::uint32_t>(end - prev.StartAddress);
      prev.LineNumbers = prev.LineNumbers || lineNumbers;
      return;
    }
  }
  TMfSegment s{true, code, start, length, std::move(unit), lineNumbers};
  MakeRoom(FSItems);
  std::size_t at = FSItems.size();
  if (sortedInsert) {
    // Behind the last segment that sorts before the new one.
    at = 0;
    for (std::size_t i = FSItems.size(); i-- > 0;)
      if (SegmentBefore(FSItems[i], s)) {
        at = i + 1;
        break;
      }
    // Indices at or behind the insertion point move up by one, so both kinds' last-added entries
    // still name their own records.
    for (int& l : FSLastAdded)
      if (l >= static_cast<int>(at)) ++l;
  }
  FSItems.insert(FSItems.begin() + static_cast<std::ptrdiff_t>(at), std::move(s));
  // The next merge for this kind extends this record.
  last = static_cast<int>(at);
}

void TMapFile::ExtendForPublic(bool code, Address address, const std::u16string& unit) {
  // The segment of this kind that precedes the address grows up to it
  // (never past the next segment's start); a public of another unit then
  // opens a one-byte segment of its own.
  const int p = ProbeSearch(SegmentCount(), [&](int i) {
    const TMfSegment& s = FSItems[i];
    if (s.Code != code) return !s.Code ? code : false;
    return address < s.StartAddress;
  });
  const bool found = p >= 0 && FSItems[p].Code == code;
  // A public without a unit counts as belonging to the found segment's unit.
  const bool sameUnit = found && (unit.empty() || EqualsIgnoreCase(FSItems[p].Unit_, unit));
  if (found) {
    TMfSegment& prev = FSItems[p];
    // A public of the same unit is taken inside the segment. One of another unit only stretches
    // the segment up to it, not over it.
    Address end = sameUnit ? address + 1 : address;
    if (p + 1 < SegmentCount() && FSItems[p + 1].Code == code) end = std::min(end, FSItems[p + 1].StartAddress);
    // The length never shrinks, and a capped end below the current end changes nothing.
    if (end > prev.End()) prev.Length = static_cast<std::uint32_t>(end - prev.StartAddress);
    if (sameUnit) return;
  }
  // Added with merge and sorted insert, so the one-byte segment lands in order and may join the
  // last segment added of its kind.
  AddSegment(code, address, 1, unit, true, true);
}

void TMapFile::AddPublic(bool code, std::u16string name, Address address, bool extendSegments) {
  if (FCodeOnly && !code) return;
  // Names of the form "@$x?$..." are skipped altogether.
  if (name.size() >= 5 && name.compare(0, 3, u"@$x") == 0 && name[4] == u'$') return;
  std::u16string readable, unit;
  UnmangleName(name, readable, unit);
  if (readable.compare(0, 2, u"@@") == 0) readable.erase(0, 2);
  // Stretching happens only when the address lies in no segment of its kind. The segment index is
  // then looked up again below, because the table may have changed.
  if (extendSegments && SegmentIndex(code, address) < 0) ExtendForPublic(code, address, unit);
  const int si = SegmentIndex(code, address);
  if (si >= 0) {
    const std::u16string& segUnit = FSItems[si].Unit_;
    // A name qualified by its own segment's unit loses that prefix and takes the unit.
    if (unit.empty() && RemovePrefix(readable, segUnit)) unit = segUnit;
    // A public named like its segment's unit, such as "Tools" in segment Tools, is shown as
    // "initialization".
    if (EqualsIgnoreCase(readable, segUnit)) readable = u"initialization";
    // A foreign unit is kept as a qualifier. Example: unit "Main.Sub" in segment "Main" first
    // gives "Main.Sub.X"; the prefix removal then leaves "Sub.X".
    if (!unit.empty() && !EqualsIgnoreCase(unit, segUnit)) {
      readable = unit + u"." + readable;
      RemovePrefix(readable, segUnit);
    }
  }
  MakeRoom(FPItems);
  FPItems.push_back(TMfPublic{true, code, std::move(readable), address});
  // FPKeys stays index for index with FPItems; it is sorted only by SortPublics.
  FPKeys.push_back(address);
}

void TMapFile::AddLine(std::int32_t line, Address address, bool keepIncreasing) {
  // With keepIncreasing, any line at or below the last address is dropped.
  if (keepIncreasing && !FLItems.empty() && address <= FLItems.back().Address) return;
  MakeRoom(FLItems);
  FLItems.push_back(TMfLine{line, address});
  // Lines appended after SortLines leave FLSample too short, which sends LineIndexAt to its plain
  // search.
  FLKeys.push_back(address);
}

void TMapFile::ExtendLastSegmentTo(Address end) {
  for (std::size_t i = FSItems.size(); i-- > 0;)
    if (FSItems[i].Code) {
      TMfSegment& s = FSItems[i];
      // Takes the last code segment in table order. Example: a start of 0x1000 and an end of
      // 0x1800 give a length of 0x800. An end that would need more than 32 bits of length is
      // ignored.
      if (end > s.End() && end - s.StartAddress <= 0xFFFFFFFFu) s.Length = static_cast<std::uint32_t>(end - s.StartAddress);
      return;
    }
}

void TMapFile::SortSegments() {
  // The sort is stable, so segments with equal keys keep their insertion order. The last-added
  // indices are reset because records have moved.
  std::stable_sort(FSItems.begin(), FSItems.end(), SegmentBefore);
  FSLastAdded[0] = FSLastAdded[1] = -1;
  IndexSegments();
}

void TMapFile::IndexSegments() {
  FSKeys.clear();
  FSKeys.reserve(FSItems.size());
  FSCodeCount = 0;
  for (const TMfSegment& s : FSItems) {
    FSKeys.push_back(s.StartAddress);
    // FSCodeCount marks where the code block ends, which holds only because code sorts first.
    FSCodeCount += s.Code ? 1 : 0;
  }
}

template <class T>
std::vector<Address> KeysOf(const std::vector<T>& items) {
  std::vector<Address> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(item.Address);
  return keys;
}

void TMapFile::SortPublics() {
  std::stable_sort(FPItems.begin(), FPItems.end(),
                   [](const TMfPublic& a, const TMfPublic& b) { return a.Address < b.Address; });
  FPKeys = KeysOf(FPItems);
}

void TMapFile::SortLines() {
  std::stable_sort(FLItems.begin(), FLItems.end(),
                   [](const TMfLine& a, const TMfLine& b) { return a.Address < b.Address; });
  FLKeys = KeysOf(FLItems);
  FLSample.clear();
  // One sample per stride. Example: 70 lines give samples at items 0, 32 and 64, which is (70 +
  // 31) / 32 = 3 entries.
  FLSample.reserve(FLItems.size() / kLineSampleStride + 1);
  for (std::size_t i = 0; i < FLItems.size(); i += kLineSampleStride) FLSample.push_back(FLItems[i].Address);
}


// Expects segments already in SegmentBefore order.
void TMapFile::OptimiseSegments(bool trimOverlap) {
  std::size_t i = 0;
  while (i + 1 < FSItems.size()) {
    TMfSegment& a = FSItems[i];
    TMfSegment& b = FSItems[i + 1];
    // Drops empty segments, and drops the earlier (longer) one of two segments that share a start.
    // The loop then re-examines the same position.
    if (a.Length == 0 || a.StartAddress == b.StartAddress) {
      FSItems.erase(FSItems.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (a.Code == b.Code) {
      // Without trimOverlap, a segment is always cut or stretched to end where its neighbour of
      // the same kind begins. With trimOverlap it is only cut when the two overlap. Example: B
      // spans 0x310 to 0x350 and C starts at 0x330, so B's length becomes 0x20.
      if (!trimOverlap || a.End() > b.StartAddress)
        a.Length = static_cast<std::uint32_t>(b.StartAddress - a.StartAddress);
      // Neighbours of the same unit merge into one record that covers both. The merged record is
      // then compared with its new successor.
      if (EqualsIgnoreCase(a.Unit_, b.Unit_)) {
        a.Length = static_cast<std::uint32_t>(std::max(a.End(), b.End()) - a.StartAddress);
        a.LineNumbers = a.LineNumbers || b.LineNumbers;
        FSItems.erase(FSItems.begin() + static_cast<std::ptrdiff_t>(i + 1));
        continue;
      }
    }
    ++i;
  }
  FSLastAdded[0] = FSLastAdded[1] = -1;
  FSKeys.clear();
  if (std::is_sorted(FSItems.begin(), FSItems.end(), SegmentBefore)) IndexSegments();
}

int TMapFile::SegmentIndex(bool code, Address address) const {
  if (!FSKeys.empty() && FSKeys.size() == FSItems.size()) {
    // Code segments first, then data, each block by start.
    const auto first = FSKeys.begin() + (code ? 0 : FSCodeCount);
    const auto last = code ? FSKeys.begin() + FSCodeCount : FSKeys.end();
    const std::size_t offset = static_cast<std::size_t>(first - FSKeys.begin());
    const std::size_t notAfter =
        CountNotAfter(FSKeys.data() + offset, static_cast<std::size_t>(last - first), address, KeyItself);
    if (notAfter == 0) return -1;
    const int p = static_cast<int>(offset + notAfter) - 1;
    const TMfSegment& s = FSItems[p];
    // notAfter > 0 guarantees address >= start, so the unsigned difference is the offset into the
    // segment.
    return address - s.StartAddress >= s.Length ? -1 : p;
  }
  // Data sorts behind all code; the key is (kind, address).
  const int p = ProbeSearch(SegmentCount(), [&](int i) {
    const TMfSegment& s = FSItems[i];
    if (s.Code != code) return !s.Code ? code : false;
    return address < s.StartAddress;
  });
  if (p < 0) return -1;
  const TMfSegment& s = FSItems[p];
  // The probe can end on a segment of the other kind, or on one that starts after the address.
  if (s.Code != code || address < s.StartAddress || address - s.StartAddress >= s.Length) return -1;
  return p;
}

TMfSegment TMapFile::FindSegment(bool code, Address address) const {
  const int i = SegmentIndex(code, address);
  return i < 0 ? TMfSegment{} : FSItems[i];
}

TMfSegment TMapFile::FindSegment(int index) const {
  return index >= 0 && index < SegmentCount() ? FSItems[index] : TMfSegment{};
}

const TMfPublic& TMapFile::FindPublic(int index) const {
  // The static record has IsValid false, so callers can always test what they get back.
  static const TMfPublic kNone;
  return index >= 0 && index < PublicCount() ? FPItems[index] : kNone;
}


int LastNotAfter(const std::vector<Address>& keys, Address key) {
  return static_cast<int>(CountNotAfter(keys.data(), keys.size(), key, KeyItself)) - 1;
}

int TMapFile::LineIndexAt(Address address) const {
  // A size mismatch means lines were added since SortLines, or the table was never sorted.
  if (FLSample.size() != (FLItems.size() + kLineSampleStride - 1) / kLineSampleStride)
    return LastNotAfter(FLKeys, address);  // lines added since the last sort
  const std::size_t block = CountNotAfter(FLSample.data(), FLSample.size(), address, KeyItself);
  if (block == 0) return -1;
  // Block b means sample b - 1 is the last one not after the address, so the search runs over
  // items (b-1)*32 up to min(size, b*32). Example: block 2 covers items 32 to 63.
  const std::size_t first = (block - 1) * kLineSampleStride;
  const std::size_t count = std::min(FLItems.size(), block * kLineSampleStride) - first;
  return static_cast<int>(first + CountNotAfter(FLItems.data() + first, count, address,
                                                [](const TMfLine& line) { return line.Address; })) - 1;
}

int TMapFile::PublicIndexAt(Address address) const {
  const int p = LastNotAfter(FPKeys, address);
  if (p < 0) return -1;
  // The last public does not extend over an address at or above the top of code.
  if (p == PublicCount() - 1 && FTopOfCode != 0 && address >= FTopOfCode) return -1;
  return p;
}

const TMfPublic& TMapFile::FindPublic(Address address) const { return FindPublic(PublicIndexAt(address)); }

// A linear scan. Here a segment holds an address up to and including End().
Address TMapFile::FindPublic(bool code, const std::u16string& unit_, const std::u16string& name,
                             bool caseSensitive) const {
  auto search = [&](const std::u16string& unit) -> Address {
    for (const TMfPublic& p : FPItems) {
      if (p.Code != code || !(caseSensitive ? p.Name == name : EqualsIgnoreCase(p.Name, name))) continue;
      for (const TMfSegment& s : FSItems)
        if (s.Code == code && p.Address >= s.StartAddress && p.Address <= s.End() && EqualsIgnoreCase(s.Unit_, unit))
          return p.Address;
    }
    return 0;
  };
  // The unit is tried as given first; only a unit without '.' is then retried with each extension,
  // so "NoLines" finds "NoLines.cpp".
  if (Address a = search(unit_)) return a;
  if (unit_.find(u'.') == std::u16string::npos)
    for (const char16_t* ext : {u".cpp", u".h", u".c"})
      if (Address a = search(unit_ + ext)) return a;
  return 0;
}

// Segments are taken in table order. A public counts only when it is of the segment's kind and
// lies in [start, End()).
Address TMapFile::FindAddress(const std::u16string& segment, const std::u16string& public_) const {
  for (const TMfSegment& s : FSItems) {
    if (!EqualsIgnoreCase(s.Unit_, segment)) continue;
    for (const TMfPublic& p : FPItems)
      if (p.Code == s.Code && p.Address >= s.StartAddress && p.Address < s.End() && EqualsIgnoreCase(p.Name, public_))
        return p.Address;
  }
  return 0;
}

std::int32_t TMapFile::FindLine(Address address) const {
  Address next = 0;
  return FindLine(address, next);
}

std::int32_t TMapFile::FindLine(Address address, Address& next) const {
  // The default for `next` when no following line entry is known.
  next = address + 1;
  const int si = SegmentIndex(true, address);
  // With no lines at all, the result is -1 only when the address lies in a code segment marked as
  // having lines.
  if (FLItems.empty()) return si >= 0 && FSItems[si].LineNumbers ? -1 : 0;
  const int p = LineIndexAt(address);
  if (p < 0 || si < 0) return 0;
  const TMfSegment& s = FSItems[si];
  const TMfLine& l = FLItems[p];
  // A line belongs to the address only within the same segment. Example: with a segment from 0x400
  // to 0x500 and one line at 0x420, 0x4FF gives that line and 0x500 gives 0.
  if (l.Address < s.StartAddress || l.Address >= s.End()) return 0;
  if (p + 1 < LineCount()) next = FLItems[p + 1].Address;
  return l.Line;
}

}  // namespace ruvex
