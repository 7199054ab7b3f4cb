#pragma once
// Another reader's memory read a page at a time, the pages kept: for a
// parse that reads many small pieces of the same few pages (a module's
// headers and resource directory), where each read of the source is a
// system call (under wine a round trip to its server). Only for memory that
// does not change while the cache lives.
#include <array>
#include <memory>
#include <vector>

#include "reporter/engines/memory/MemoryReader.h"

namespace ruvex {

class TCachedPages : public IMemoryReader {
 public:
  static constexpr std::size_t kPageSize = 4096;

  explicit TCachedPages(const IMemoryReader& source, std::size_t maxPages = 16)
      : source_(source), maxPages_(maxPages) {}

  bool Read(Address address, void* out, std::size_t size) const override;
  std::optional<MemoryRegion> RegionAt(Address address) const override { return source_.RegionAt(address); }

 private:
  struct TPage {
    Address base;
    std::array<std::uint8_t, kPageSize> bytes;
  };
  const TPage* PageAt(Address base) const;

  const IMemoryReader& source_;
  std::size_t maxPages_;
  mutable std::vector<std::unique_ptr<TPage>> pages_;
};

}  // namespace ruvex
