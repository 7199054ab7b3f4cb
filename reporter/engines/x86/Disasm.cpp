#include "reporter/engines/x86/Disasm.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <type_traits>

#include "reporter/engines/x86/OpcodeTables.h"

namespace ruvex {
namespace {

// For the small steps of the decode path, which the compiler would
// otherwise keep as calls because both modes use them.
#if defined(__GNUC__)
#define RUVEX_HOT_INLINE [[gnu::always_inline]] inline
#else
#define RUVEX_HOT_INLINE inline
#endif

// Values are read with one 8-byte load and the bytes past them shifted
// out, so whatever holds the instruction bytes has this much slack after
// the longest instruction.
constexpr unsigned kLoadSlack = 8;

// Room for the instruction bytes when the reader offers no view of them.
using TInstrBytes = std::uint8_t[kMaxInstrLength + kLoadSlack];

// The instruction bytes: up to the longest valid encoding, fewer at the end
// of readable memory. Used in place when the reader offers a view of them,
// copied once into `copy` otherwise. The cursor holds only scalars, so it
// lives in registers while decoding.
class TCursor {
 public:
  RUVEX_HOT_INLINE TCursor(const IMemoryReader& memory, Address address, TInstrBytes& copy) {
    const std::span<const std::uint8_t> view = memory.View(address);
    if (view.size() >= sizeof(TInstrBytes)) {
      bytes_ = view.data();
      available_ = kMaxInstrLength;
    } else {
      bytes_ = copy;
      available_ = CopyReadable(memory, address, copy);
    }
  }
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  bool Byte(std::uint8_t& b) {
    if (pos_ >= available_) return false;
    b = bytes_[pos_++];
    return true;
  }
  // A little-endian value of `size` bytes (1, 2, 4 or 8), sign-extended;
  // branch-free, as the sizes vary unpredictably from one instruction to
  // the next.
  bool Signed(unsigned size, std::int64_t& value) {
    if (pos_ + size > available_) return false;
    std::uint64_t raw = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&raw, bytes_ + pos_, sizeof raw);
    } else {
      for (unsigned i = 0; i < 8; ++i) raw |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
    }
    const unsigned unused = 64 - 8 * size;
    value = static_cast<std::int64_t>(raw << unused) >> unused;
    pos_ += size;
    return true;
  }
  unsigned Position() const { return pos_; }

 private:
  // The longest readable run of bytes at `address`, up to a full
  // instruction; its length.
  [[gnu::noinline]] static unsigned CopyReadable(const IMemoryReader& memory, Address address, TInstrBytes& copy) {
    std::memset(copy, 0, sizeof copy);
    for (unsigned n = kMaxInstrLength; n > 0; --n)
      if (memory.Read(address, copy, n)) return n;
    return 0;
  }

  const std::uint8_t* bytes_ = nullptr;
  unsigned available_ = 0;
  unsigned pos_ = 0;
};

// What each byte means as a prefix; looked up once per byte so the common
// case, no prefix, costs one load and one branch.
enum TPrefixKind : std::uint8_t {
  kNotPrefix, kOperandSize, kAddressSize, kLock, kRepeat, kRex,
  kSegmentEs, kSegmentCs, kSegmentSs, kSegmentDs, kSegmentFs, kSegmentGs,
};

template <bool kLong>
constexpr std::array<TPrefixKind, 256> kPrefixKinds = [] {
  std::array<TPrefixKind, 256> kinds{};
  kinds[0x66] = kOperandSize;
  kinds[0x67] = kAddressSize;
  kinds[0xF0] = kLock;
  kinds[0xF2] = kinds[0xF3] = kRepeat;
  const std::uint8_t segments[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};  // es cs ss ds fs gs
  for (unsigned i = 0; i < 6; ++i) kinds[segments[i]] = static_cast<TPrefixKind>(kSegmentEs + i);
  if (kLong)
    for (unsigned rex = 0x40; rex <= 0x4F; ++rex) kinds[rex] = kRex;
  return kinds;
}();

// The prefixes, held in locals while decoding (reading them back from the
// record's byte fields would stall on store forwarding) and stored once.
struct TPrefixes {
  bool operand16 = false;
  bool address16 = false;
  bool address32 = false;
  bool lock = false;
  std::uint8_t rep = 0;
  std::int8_t segment = -1;
  std::uint8_t rex = 0;

  void Apply(TPrefixKind kind, std::uint8_t b) {
    switch (kind) {
      case kOperandSize: operand16 = true; break;
      case kAddressSize: address16 = true; break;
      case kLock: lock = true; break;
      case kRepeat: rep = b; break;
      default: segment = static_cast<std::int8_t>(kind - kSegmentEs); break;
    }
  }
  void StoreTo(TInstrInfo::TDetail& d) const {
    d.operand16 = operand16;
    d.address16 = address16;
    d.address32 = address32;
    d.lock = lock;
    d.rep = rep;
    d.segment = segment;
    d.rex = rex;
  }
};

// The ModR/M fields, likewise held in locals.
struct TModRm {
  bool present = false;
  unsigned mod = 0, reg = 0, rm = 0;
  constexpr bool Memory() const { return present && mod != 3; }
};

// 64-bit addressing: REX.B and REX.X extend base and index, and mod 0
// with r/m 5 counts from the next instruction. r/m 4 and SIB base 5 keep
// their special meaning whatever REX.B says.
RUVEX_HOT_INLINE bool ReadAddress64(TCursor& in, const TModRm& m, std::uint8_t rex, TInstrInfo::TDetail& d,
                                    unsigned& dispSize) {
  const unsigned b = rex & 1 ? 8 : 0, x = rex & 2 ? 8 : 0;
  d.base = static_cast<std::int8_t>(m.rm | b);
  if (m.rm == 4) {
    std::uint8_t sib;
    if (!in.Byte(sib)) return false;
    d.hasSib = true;
    d.base = static_cast<std::int8_t>((sib & 7) | b);
    const unsigned index = ((sib >> 3) & 7) | x;
    if (index != 4) {
      d.index = static_cast<std::int8_t>(index);
      d.scale = static_cast<std::uint8_t>(1u << (sib >> 6));
    }
    if (m.mod == 0 && (sib & 7) == 5) {
      d.base = -1;
      dispSize = 4;
    }
  } else if (m.mod == 0 && m.rm == 5) {
    d.base = -1;
    d.ripRelative = true;
    dispSize = 4;
  }
  if (m.mod == 1) dispSize = 1;
  if (m.mod == 2) dispSize = 4;
  return true;
}

// 16-bit addressing (0x67 in 32-bit mode): fixed register pairs, and
// mod 0 with r/m 6 is an absolute address.
void Address16(const TModRm& m, TInstrInfo::TDetail& d, unsigned& dispSize) {
  static constexpr std::int8_t kBase[8] = {3, 3, 5, 5, 6, 7, 5, 3};   // bx bx bp bp si di bp bx
  static constexpr std::int8_t kIndex[8] = {6, 7, 6, 7, -1, -1, -1, -1};
  d.base = kBase[m.rm];
  d.index = kIndex[m.rm];
  if (m.mod == 0 && m.rm == 6) {
    d.base = -1;
    dispSize = 2;
  } else {
    dispSize = m.mod == 1 ? 1 : m.mod == 2 ? 2 : 0;
  }
}

// 32-bit addressing: r/m 4 brings a SIB byte, and mod 0 with r/m 5 or
// with SIB base 5 is an absolute address.
RUVEX_HOT_INLINE bool ReadAddress32(TCursor& in, const TModRm& m, TInstrInfo::TDetail& d, unsigned& dispSize) {
  d.base = static_cast<std::int8_t>(m.rm);
  if (m.rm == 4) {
    std::uint8_t sib;
    if (!in.Byte(sib)) return false;
    d.hasSib = true;
    d.base = sib & 7;
    unsigned index = (sib >> 3) & 7;
    if (index != 4) {
      d.index = static_cast<std::int8_t>(index);
      d.scale = static_cast<std::uint8_t>(1u << (sib >> 6));
    }
    if (m.mod == 0 && (sib & 7) == 5) {
      d.base = -1;
      dispSize = 4;
    }
  } else if (m.mod == 0 && m.rm == 5) {
    d.base = -1;
    dispSize = 4;
  }
  if (m.mod == 1) dispSize = 1;
  if (m.mod == 2) dispSize = 4;
  return true;
}

// The ModR/M byte, SIB byte and displacement.
template <bool kLong>
RUVEX_HOT_INLINE bool ReadModRm(TCursor& in, const TPrefixes& p, TInstrInfo& info, TModRm& m) {
  TInstrInfo::TDetail& d = info.detail;
  std::uint8_t byte;
  if (!in.Byte(byte)) return false;
  m = {true, static_cast<unsigned>(byte) >> 6, (byte >> 3u) & 7u, byte & 7u};
  info.modRmByte = byte;
  d.hasModRm = true;
  d.mod = static_cast<std::uint8_t>(m.mod);
  d.reg = static_cast<std::uint8_t>(m.reg);
  d.rm = static_cast<std::uint8_t>(m.rm);
  d.regNumber = static_cast<std::uint8_t>(m.reg | (p.rex & 4 ? 8 : 0));
  d.rmNumber = static_cast<std::uint8_t>(m.rm | (p.rex & 1 ? 8 : 0));
  if (m.mod == 3) return true;
  unsigned dispSize = 0;
  if (kLong) {
    if (!ReadAddress64(in, m, p.rex, d, dispSize)) return false;
  } else if (p.address16) {
    Address16(m, d, dispSize);
  } else if (!ReadAddress32(in, m, d, dispSize)) {
    return false;
  }
  if (dispSize) {
    d.dispOffset = static_cast<std::uint8_t>(in.Position());
    std::int64_t v;
    if (!in.Signed(dispSize, v)) return false;
    d.displacement = static_cast<std::int32_t>(v);
    d.dispSize = static_cast<std::uint8_t>(dispSize);
  }
  return true;
}

std::uint8_t MandatoryPrefix(const TInstrInfo::TDetail& d) {
  if (d.rep == 0xF2) return kSseF2;
  if (d.rep == 0xF3) return kSseF3;
  return d.operand16 ? kSse66 : kSseNone;
}

// Operand-form rules that the flag words alone cannot express: one-byte
// opcodes.
constexpr bool OneByteFormValid(std::uint16_t op, const TModRm& m) {
  const bool memory = m.Memory();
  const unsigned reg = m.reg, rm = m.rm;
  switch (op) {
    case 0x62: case 0x8D: case 0xC4: case 0xC5: return memory;
    case 0x8C: return reg < 6;
    case 0x8E: return reg < 6 && reg != 1;  // loading cs this way faults
    case 0x8F: case 0xC6: case 0xC7: return reg == 0;
    case 0xFE: return reg <= 1;
    case 0xFF: return reg != 7 && (memory || (reg != 3 && reg != 5));
    case 0xD9: return memory || !((reg == 2 && rm != 0) || (reg == 4 && (rm == 2 || rm == 3 || rm >= 6)) ||
                                  (reg == 5 && rm == 7));
    case 0xDA: return memory || reg != 5 || rm == 1;
    case 0xDB: return memory || reg != 4 || rm <= 4;
    case 0xDE: return memory || reg != 3 || rm == 1;
    case 0xDF: return memory || reg != 4 || rm == 0;
    default: return true;
  }
}

// The same for two-byte opcodes, which also check their mandatory prefix.
bool TwoByteFormValid(const TInstrInfo& info) {
  const TInstrInfo::TDetail& d = info.detail;
  const bool memory = d.hasModRm && d.mod != 3;
  const unsigned reg = d.reg, rm = d.rm;
  const std::uint8_t mandatory = MandatoryPrefix(d);
  const unsigned op = info.opcodeWord & 0xFF;
  const std::uint8_t allowed = kOpcodeTables.twoByteSsePrefixes[op];
  if (allowed && !(allowed & mandatory)) return false;
  switch (op) {
    case 0x00: return reg < 6;
    // Register forms of field 7 are the later system operations: swapgs
    // (F8, 64-bit mode only), rdtscp, clzero and rdpru take any prefix;
    // with one, monitorx, mwaitx, invlpgb and tlbsync are other operations.
    case 0x01:
      if (reg == 7 && !memory) return (rm != 0 || d.mode64) && (rm == 0 || rm == 1 || rm == 4 || rm == 5 || mandatory == kSseNone);
      return reg != 5 && (memory || reg >= 4);
    case 0x0D: return memory && reg <= 1;
    case 0x18: return memory && reg <= 3;
    case 0x20: case 0x22:  // cr0, cr2 to cr4 exist, and cr8 in 64-bit mode
      return !memory && (d.regNumber == 8 || (reg != 1 && reg <= 4 && d.regNumber < 8));
    case 0x21: case 0x23: return !memory && d.regNumber < 8;
    case 0x71: case 0x72: return !memory && (reg == 2 || reg == 4 || reg == 6);
    case 0x73: return !memory && (reg == 2 || reg == 6 || ((reg == 3 || reg == 7) && mandatory == kSse66));
    case 0xAE: return reg == 7 || (reg <= 3 && memory) || ((reg == 5 || reg == 6) && !memory);
    case 0xB2: case 0xB4: case 0xB5: case 0xC3: case 0xC7: return memory && (op != 0xC7 || reg == 1);
    case 0xBA: return reg > 3;
    // Stores to memory and loads from it that have no register form.
    case 0x13: case 0x17: case 0x2B: case 0xE7: case 0xF0: return memory;
    // Register-only forms.
    case 0x50: case 0xC5: case 0xD7: case 0xF7: return !memory;
    case 0xD6: return mandatory == kSse66 || !memory;
    case 0x12: case 0x16: return mandatory != kSse66 || memory;
    default: return true;
  }
}

// The one-byte opcodes OneByteFormValid can refuse, found by trying every
// ModR/M form, so that the common opcodes skip its switch.
constexpr std::array<bool, 256> kOneByteFormRules = [] {
  std::array<bool, 256> hasRule{};
  for (unsigned op = 0; op < 256; ++op)
    for (unsigned form = 0; form < 512; ++form) {
      const TModRm m{(form & 256) != 0, (form >> 6) & 3, (form >> 3) & 7, form & 7};
      if (!OneByteFormValid(static_cast<std::uint16_t>(op), m)) hasRule[op] = true;
    }
  return hasRule;
}();

RUVEX_HOT_INLINE bool OperandFormValid(const TInstrInfo& info, const TModRm& m) {
  const std::uint16_t op = info.opcodeWord;
  if (op >= 0x100) return TwoByteFormValid(info);
  return !kOneByteFormRules[op] || OneByteFormValid(op, m);
}

void SetTargets(const IMemoryReader& memory, TInstrInfo& info, const TRegisters* registers) {
  const TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = info.opcodeWord;
  if (d.flags & kRelative) {
    info.relativeTarget = true;
    info.targetSlot = info.instrAddr + d.immOffset;
    Address target = CodeAddress(info.nextAddr, d.immediate);
    if (d.operand16) target &= 0xFFFF;  // the processor truncates ip to 16 bits
    info.targetAddr = target;
    info.targetWidth = d.immSize;
    info.isCall = op == 0xE8;
    info.isJump = !info.isCall;
    info.extendable = !(op >= 0xE0 && op <= 0xE3);
    return;
  }
  if (op == 0x9A || op == 0xEA) {
    info.isCall = op == 0x9A;
    info.isJump = !info.isCall;
    return;
  }
  if (op != 0xFF || d.reg < 2 || d.reg > 5) return;
  info.isCall = d.reg <= 3;
  info.isJump = !info.isCall;
  if (d.reg == 3 || d.reg == 5 || d.address16 || d.operand16) return;  // far or 16-bit: unknown
  const bool absolute = d.mod != 3 && d.base < 0 && d.index < 0;
  if (absolute) {
    info.targetSlotPtr = info.instrAddr + d.dispOffset;
    info.targetWidth = 4;
    info.extendable = true;
    std::uint32_t target;
    if (memory.ReadValue(static_cast<std::uint32_t>(d.displacement), target)) info.targetAddr = target;
    return;
  }
  if (!registers) return;
  if (d.mod == 3) {
    std::uint32_t value = (*registers)[d.rm];
    if (value) info.targetSlot = info.targetAddr = value;
    return;
  }
  if (d.mod == 0 && !d.hasSib && d.base >= 0) {
    std::uint32_t slot = (*registers)[d.base];
    if (!slot) return;
    info.targetSlotPtr = slot;
    info.targetWidth = 4;
    std::uint32_t target;
    if (memory.ReadValue(slot, target)) info.targetAddr = target;
  }
}

// 64-bit mode: branch displacements and RIP-relative pointers count in the
// whole address space; indirect targets come from 8-byte pointers. There
// is no register state in this mode.
void SetTargets64(const IMemoryReader& memory, TInstrInfo& info) {
  const TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = info.opcodeWord;
  if (d.flags & kRelative) {
    info.relativeTarget = true;
    info.targetSlot = info.instrAddr + d.immOffset;
    info.targetAddr = info.nextAddr + static_cast<std::uint64_t>(d.immediate);
    info.targetWidth = d.immSize;
    info.isCall = op == 0xE8;
    info.isJump = !info.isCall;
    info.extendable = !(op >= 0xE0 && op <= 0xE3);
    return;
  }
  if (op != 0xFF || d.reg < 2 || d.reg > 5) return;
  info.isCall = d.reg <= 3;
  info.isJump = !info.isCall;
  // Far forms, and the 16-bit forms some processors make of 0x66: unknown.
  if (d.reg == 3 || d.reg == 5 || d.operand16 || d.mod == 3 || d.index >= 0 || d.base >= 0) return;
  Address slot = d.ripRelative ? info.nextAddr + static_cast<std::uint64_t>(static_cast<std::int64_t>(d.displacement))
                               : static_cast<std::uint64_t>(static_cast<std::int64_t>(d.displacement));
  if (d.address32) slot &= 0xFFFFFFFF;
  info.targetSlotPtr = slot;
  info.targetWidth = 8;
  info.extendable = true;
  std::uint64_t target;
  if (memory.ReadValue(slot, target)) info.targetAddr = target;
}

void ForgetRegister(TRegisters& r, unsigned index, bool byteRegister) { r[byteRegister ? index & 3 : index] = 0; }

void TrackRegisters(const TInstrInfo& info, TRegisters& r) {
  const TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = info.opcodeWord;
  const unsigned low = op & 7;
  const bool regIsByte = RegKind(d.flags) == kRegByte && d.hasModRm;
  const bool modIsByte = ModKind(d.flags) == ModKind(kModByte);
  const bool lowIsByte = op >= 0xB0 && op <= 0xB7;
  const bool modRegister = d.hasModRm && d.mod == 3;
  const bool readOnlyGroup = ((op >= 0x80 && op <= 0x83) && d.reg == 7) || (op == 0xFF && d.reg >= 2);
  if (!readOnlyGroup) {
    switch (WriteKind(d.flags)) {
      case 1: ForgetRegister(r, d.reg, regIsByte); break;
      case 2: if (modRegister) ForgetRegister(r, d.rm, modIsByte); break;
      case 3: ForgetRegister(r, low, lowIsByte); break;
      case 4: r[kEax] = 0; break;
      case 5: ForgetRegister(r, d.reg, regIsByte); if (modRegister) ForgetRegister(r, d.rm, modIsByte); break;
      case 6: r[kEax] = 0; if (modRegister) ForgetRegister(r, d.rm, modIsByte); break;
      case 7: r[kEax] = 0; ForgetRegister(r, low, false); break;
      default: break;
    }
  }
  if (d.rep && op < 0x100) r[kEcx] = 0;
  const bool dword = !d.operand16;
  if (op >= 0xB8 && op <= 0xBF && dword) r[low] = static_cast<std::uint32_t>(d.immediate);
  else if (op == 0xC7 && modRegister && dword) r[d.rm] = static_cast<std::uint32_t>(d.immediate);
  else if (op == 0x8B && modRegister && dword) r[d.reg] = r[d.rm];
  else if (op == 0x61) r.fill(0);
  else if (op == 0x99) r[kEdx] = 0;
  else if ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || (op >= 0x6C && op <= 0x6F)) {
    r[kEsi] = 0;
    r[kEdi] = 0;
  } else if (op == 0xC8 || op == 0xC9) r[kEbp] = 0;
  else if (op >= 0xE0 && op <= 0xE2) r[kEcx] = 0;
  else if ((op == 0xF6 || op == 0xF7) && d.reg >= 4) { r[kEax] = 0; r[kEdx] = 0; }
  else if (op == 0x0FA2) { r[kEax] = r[kEcx] = r[kEdx] = r[kEbx] = 0; }
  else if (op == 0x0F31 || op == 0x0F32 || op == 0x0F33 || op == 0x0FC7) { r[kEax] = r[kEdx] = 0; }
  else if (op == 0x0F05 || op == 0x0F34) { r[kEcx] = r[kEdx] = 0; }  // the fast system calls
  else if (op == 0x0F01 && modRegister && d.reg == 7) { r[kEax] = r[kEcx] = r[kEdx] = 0; }  // rdtscp, rdpru
}

// Legacy prefixes, and in 64-bit mode REX, which counts only when the
// opcode follows it directly. Leaves the first opcode byte in `b`.
template <bool kLong>
RUVEX_HOT_INLINE bool ReadPrefixes(TCursor& in, TPrefixes& p, std::uint8_t& b) {
  for (;;) {
    if (!in.Byte(b)) return false;
    const TPrefixKind kind = kPrefixKinds<kLong>[b];
    if (kind == kNotPrefix) break;
    if (kLong && kind == kRex) {
      p.rex = b;
      continue;
    }
    p.Apply(kind, b);
    if (kLong) p.rex = 0;
  }
  if (kLong) {
    p.address32 = p.address16;
    p.address16 = false;
  }
  return true;
}

// Operations whose operand size is 64 bits in 64-bit mode without REX.W:
// near branches, push and pop, and the other stack operations.
constexpr bool DefaultsTo64(std::uint16_t op, std::uint8_t reg) {
  if ((op >= 0x50 && op <= 0x5F) || op == 0x68 || op == 0x6A || op == 0x8F || op == 0x9C || op == 0x9D ||
      op == 0xC2 || op == 0xC3 || op == 0xC8 || op == 0xC9 || (op >= 0xE0 && op <= 0xE3) || op == 0xE8 ||
      op == 0xE9 || op == 0xEB || (op >= 0x70 && op <= 0x7F))
    return true;
  if (op == 0xFF) return reg == 2 || reg == 4 || reg == 6;
  return (op >= 0x0F80 && op <= 0x0F8F) || op == 0x0FA0 || op == 0x0FA1 || op == 0x0FA8 || op == 0x0FA9;
}

// DefaultsTo64 as one lookup, indexed by opcodeWord & 0x1FF: the one-byte
// map, then the two-byte map. 0xFF depends on the register field and is
// answered by DefaultsTo64 itself.
constexpr std::array<bool, 512> kDefaultsTo64 = [] {
  std::array<bool, 512> table{};
  for (unsigned op = 0; op < 256; ++op) {
    table[op] = DefaultsTo64(static_cast<std::uint16_t>(op), 0);
    table[0x100 | op] = DefaultsTo64(static_cast<std::uint16_t>(0x0F00 | op), 0);
  }
  return table;
}();

RUVEX_HOT_INLINE bool Defaults64(std::uint16_t op, std::uint8_t reg) {
  return op == 0xFF ? DefaultsTo64(op, reg) : kDefaultsTo64[op & 0x1FF];
}

// The first immediate's size in bytes.
template <bool kLong>
RUVEX_HOT_INLINE unsigned ImmediateSize(std::uint16_t op, std::uint16_t flags, const TPrefixes& p) {
  if (op >= 0xA0 && op <= 0xA3) {  // memory offsets: the address size
    if (kLong) return p.address32 ? 4 : 8;
    return p.address16 ? 2 : 4;
  }
  unsigned operandSized = p.operand16 ? 2 : 4;
  if (kLong) {
    if (p.rex & 8) operandSized = op >= 0xB8 && op <= 0xBF ? 8 : 4;  // only mov r64, imm64 takes 8
    else if (flags & kRelative) operandSized = 4;  // branch displacements stay 32 bits
  }
  // The sizes of ImmKind 0 to 3 packed into one word, picked without a
  // branch: none, kImm8, kImm16, kImmOpSize.
  const std::uint32_t sizes = 0u | 1u << 8 | 2u << 16 | operandSized << 24;
  return (sizes >> (8 * ImmKind(flags))) & 0xFF;
}

// A fresh record is copied in with memcpy rather than value-initialised:
// for a record this size compilers emit a string store (rep stos) for the
// latter, which alone cost a third of a typical decode; a fixed-size copy
// becomes a few vector moves.
constexpr TInstrInfo kBlankInstr{};
static_assert(std::is_trivially_copyable_v<TInstrInfo>);

// Whether SetTargets or SetTargets64 can find a branch in the instruction;
// the rest leave the target fields as they are.
template <bool kLong>
RUVEX_HOT_INLINE bool MayBranch(std::uint16_t op, std::uint16_t flags) {
  return (flags & kRelative) || op == 0xFF || (!kLong && (op == 0x9A || op == 0xEA));
}

template <bool kLong>
void SetBranchTargets(const IMemoryReader& memory, TInstrInfo& info, const TRegisters* registers) {
  if (kLong) SetTargets64(memory, info);
  else SetTargets(memory, info, registers);
  if ((info.isCall || info.isJump) && info.targetAddr == info.nextAddr) {
    info.isCall = info.isJump = info.relativeTarget = info.extendable = false;
    info.targetAddr = info.targetSlot = info.targetSlotPtr = 0;
    info.targetWidth = 0;
  }
}

// Decoding state lives in locals (TPrefixes, TModRm, op, flags) and is
// written to the record as it is found: the record keeps what was read
// up to the point where an invalid instruction stopped the decode.
template <bool kLong>
TInstrInfo Decode(const IMemoryReader& memory, Address address, TRegisters* registers) {
  TInstrInfo info;
  std::memcpy(&info, &kBlankInstr, sizeof info);
  info.instrAddr = address;
  TInstrInfo::TDetail& d = info.detail;
  d.mode64 = kLong;
  const TOpcodeTables& tables = kOpcodeTables;
  TInstrBytes copy;
  TCursor in(memory, address, copy);

  TPrefixes prefixes;
  std::uint8_t b;
  const bool opcodeFound = ReadPrefixes<kLong>(in, prefixes, b);
  prefixes.StoreTo(d);
  if (!opcodeFound) return info;

  std::uint16_t op, flags;
  if (b == 0x0F) {
    if (!in.Byte(b)) return info;
    op = 0x0F00 | b;
    flags = tables.twoByte[b];
    d.mnemonic = tables.twoByteMnemonic[b];
  } else {
    op = b;
    flags = kLong ? tables.oneByte64[b] : tables.oneByte[b];
    d.mnemonic = kLong ? tables.oneByteMnemonic64[b] : tables.oneByteMnemonic[b];
  }
  info.opcodeWord = op;
  if (flags == kFlagsInvalid) return info;

  TModRm modRm;
  if (ModKind(flags) != 0) {
    if (!ReadModRm<kLong>(in, prefixes, info, modRm)) return info;
    if (ModKind(flags) == ModKind(kModGroup)) {
      const TGroupRow* row = GroupRow(static_cast<std::uint8_t>(op));
      if (!row) return info;
      flags = modRm.mod == 3 ? row->registerForm[modRm.reg] : row->memory[modRm.reg];
      if (flags == kFlagsInvalid) return info;
    }
  }
  d.flags = flags;
  if (kLong)
    d.operand64 = (prefixes.rex & 8) ||
                  (!prefixes.operand16 && Defaults64(op, static_cast<std::uint8_t>(modRm.reg)));

  const unsigned immSize = ImmediateSize<kLong>(op, flags, prefixes);
  if (immSize) {
    d.immOffset = static_cast<std::uint8_t>(in.Position());
    d.immSize = static_cast<std::uint8_t>(immSize);
    if (!in.Signed(immSize, d.immediate)) return info;
  }
  if (op == 0x9A || op == 0xEA) {  // far pointer: offset, then segment (32-bit mode only)
    std::int64_t segment;
    if (!in.Signed(2, segment)) return info;
    d.immediate2 = static_cast<std::uint16_t>(segment);
    if (prefixes.operand16) d.immediate &= 0xFFFF; else d.immediate &= 0xFFFFFFFF;
  } else if (op == 0xC8) {  // enter: frame size, nesting level
    std::int64_t level;
    if (!in.Signed(1, level)) return info;
    d.immediate &= 0xFFFF;
    d.immediate2 = static_cast<std::uint8_t>(level);
  } else if (op == 0x0F0F && Amd3dNowName(static_cast<std::uint8_t>(d.immediate)).empty()) {
    return info;
  }
  if (!OperandFormValid(info, modRm)) return info;

  d.length = static_cast<std::uint8_t>(in.Position());
  info.nextAddr = address + d.length;
  info.valid = true;
  if (MayBranch<kLong>(op, flags)) SetBranchTargets<kLong>(memory, info, registers);
  if (!kLong && registers) TrackRegisters(info, *registers);
  return info;
}

}  // namespace

TInstrInfo DecodeInstr(const IMemoryReader& memory, Address address, TRegisters* registers) {
  return Decode<false>(memory, address, registers);
}

TInstrInfo DecodeInstr64(const IMemoryReader& memory, Address address) {
  return Decode<true>(memory, address, nullptr);
}

}  // namespace ruvex
