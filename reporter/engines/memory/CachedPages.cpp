#include "reporter/engines/memory/CachedPages.h"

#include <algorithm>

namespace ruvex {

// The page at `base`, read whole from the source the first time; none when
// the source cannot read all of it (protection is per page, so in a process
// a page is readable whole or not at all; a buffer may end within one).
const TCachedPages::TPage* TCachedPages::PageAt(Address base) const {
  for (const auto& page : pages_)
    if (page->base == base) return page.get();
  if (pages_.size() >= maxPages_) return nullptr;
  auto page = std::make_unique<TPage>();
  page->base = base;
  if (!source_.Read(base, page->bytes.data(), kPageSize)) return nullptr;
  pages_.push_back(std::move(page));
  return pages_.back().get();
}

bool TCachedPages::Read(Address address, void* out, std::size_t size) const {
  if (size == 0) return true;
  if (size - 1 > ~Address{0} - address) return false;
  auto* to = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const Address base = address & ~Address{kPageSize - 1};
    const std::size_t offset = static_cast<std::size_t>(address - base);
    const std::size_t piece = std::min(size, kPageSize - offset);
    if (const TPage* page = PageAt(base)) {
      std::memcpy(to, page->bytes.data() + offset, piece);
    } else if (!source_.Read(address, to, piece)) {  // the exact bytes, as the source answers them
      return false;
    }
    to += piece;
    address += piece;
    size -= piece;
  }
  return true;
}

}  // namespace ruvex
