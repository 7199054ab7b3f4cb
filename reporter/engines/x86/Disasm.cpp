#include "reporter/engines/x86/Disasm.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "reporter/engines/x86/OpcodeTableBuilder.h"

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

// After the prefixes (REX included) an instruction takes at most 12 bytes:
// 0F, opcode, ModR/M, SIB, disp32, imm32. With up to this many bytes of
// prefixes it thus stays within the longest encoding.
constexpr unsigned kUncountedPrefixBytes = kMaxInstrLength - 12;

// The instruction bytes: up to the longest valid encoding, fewer at the end
// of readable memory. Used in place when the reader offers a view of them,
// copied once into `copy` otherwise. The cursor holds only scalars, so it
// lives in registers while decoding.
//
// Unchecked (kChecked false), it reads a direct view without counting:
// that is for instructions with at most kUncountedPrefixBytes of prefixes,
// which never run out of the view nor past the longest encoding.
template <bool kChecked>
class TCursor {
 public:
  // Checked, over `view` (the reader's view at `address`) or a copy.
  RUVEX_HOT_INLINE TCursor(const IMemoryReader& memory, Address address, std::span<const std::uint8_t> view,
                           TInstrBytes& copy) requires kChecked {
    if (view.size() >= sizeof(TInstrBytes)) {
      bytes_ = view.data();
      available_ = kMaxInstrLength;
    } else {
      bytes_ = copy;
      available_ = CopyReadable(memory, address, copy);
    }
  }
  // Unchecked, over a view of at least sizeof(TInstrBytes) bytes, from `pos`.
  RUVEX_HOT_INLINE TCursor(const std::uint8_t* view, unsigned pos) requires(!kChecked) : bytes_(view), pos_(pos) {}
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  bool Byte(std::uint8_t& b) {
    if (!HasBytes(1)) return false;
    b = bytes_[pos_++];
    return true;
  }
  // A little-endian value of `size` bytes (1, 2, 4 or 8), sign-extended;
  // branch-free, as the sizes vary unpredictably from one instruction to
  // the next.
  bool Signed(unsigned size, std::int64_t& value) {
    if (!HasBytes(size)) return false;
    const std::uint64_t raw = Load64(pos_);
    const unsigned unused = 64 - 8 * size;
    value = static_cast<std::int64_t>(raw << unused) >> unused;
    pos_ += size;
    return true;
  }
  unsigned Position() const { return pos_; }

  void Skip(unsigned count) { pos_ += count; }
  const std::uint8_t* Data() const { return bytes_; }
  unsigned Available() const { return available_; }

 private:
  bool HasBytes(unsigned count) const { return !kChecked || pos_ + count <= available_; }

  // The 8 bytes at `pos`, little-endian; `pos` is at most a full
  // instruction in, so they lie within the slack.
  std::uint64_t Load64(unsigned pos) const {
    std::uint64_t raw = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&raw, bytes_ + pos, sizeof raw);
    } else {
      for (unsigned i = 0; i < 8; ++i) raw |= static_cast<std::uint64_t>(bytes_[pos + i]) << (8 * i);
    }
    return raw;
  }

  // The longest readable run of bytes at `address`, up to a full
  // instruction; its length.
  [[gnu::noinline]] static unsigned CopyReadable(const IMemoryReader& memory, Address address, TInstrBytes& copy) {
    std::memset(copy, 0, sizeof copy);
    for (unsigned n = kMaxInstrLength; n > 0; --n)
      if (memory.Read(address, copy, n)) return n;
    return 0;
  }

  const std::uint8_t* bytes_ = nullptr;
  unsigned available_ = kChecked ? 0 : kMaxInstrLength;
  unsigned pos_ = 0;
};
using TCheckedCursor = TCursor<true>;
using TViewCursor = TCursor<false>;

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

// The ModR/M byte, likewise held in a local (two bytes, passed by value
// so that it stays in a register); `present` is false when the opcode has
// none.
struct TModRm {
  bool present = false;
  std::uint8_t byte = 0;
  constexpr unsigned Mod() const { return byte >> 6; }
  constexpr unsigned Reg() const { return (byte >> 3) & 7u; }
  constexpr unsigned Rm() const { return byte & 7u; }
  constexpr bool Memory() const { return present && Mod() != 3; }
};

// TDetail's fields from hasModRm to base, as a ModR/M byte sets them before
// any SIB byte: stored with one copy of eight bytes, the REX extensions of
// regNumber, rmNumber and base or-ed in.
struct TModRmFields {
  std::uint8_t present = 0, mod = 0, reg = 0, rm = 0, regNumber = 0, rmNumber = 0;
  bool hasSib = false;
  std::int8_t base = 0;
};
using TDetail = TInstrInfo::TDetail;
static_assert(sizeof(TModRmFields) == 8 && offsetof(TDetail, mod) == offsetof(TDetail, hasModRm) + 1 &&
              offsetof(TDetail, reg) == offsetof(TDetail, hasModRm) + 2 &&
              offsetof(TDetail, rm) == offsetof(TDetail, hasModRm) + 3 &&
              offsetof(TDetail, regNumber) == offsetof(TDetail, hasModRm) + 4 &&
              offsetof(TDetail, rmNumber) == offsetof(TDetail, hasModRm) + 5 &&
              offsetof(TDetail, hasSib) == offsetof(TDetail, hasModRm) + 6 &&
              offsetof(TDetail, base) == offsetof(TDetail, hasModRm) + 7 && sizeof(bool) == 1);

// Indexed by the ModR/M byte. The base is r/m in memory forms (a SIB byte,
// r/m 4, replaces it), and none (-1) in register forms and with mod 0 and
// r/m 5, an address without base; or-ing REX.B in leaves -1 as it is.
constexpr std::array<std::uint64_t, 256> kModRmFields = [] {
  std::array<std::uint64_t, 256> fields{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const TModRm m{true, static_cast<std::uint8_t>(byte)};
    const auto mod = static_cast<std::uint8_t>(m.Mod()), reg = static_cast<std::uint8_t>(m.Reg()),
               rm = static_cast<std::uint8_t>(m.Rm());
    const bool noBase = mod == 3 || (mod == 0 && rm == 5);
    const auto base = static_cast<std::int8_t>(noBase ? -1 : rm);
    fields[byte] = std::bit_cast<std::uint64_t>(TModRmFields{1, mod, reg, rm, reg, rm, false, base});
  }
  return fields;
}();

// Indexed by the low half of REX: REX.R (bit 2) and REX.B (bit 0) as they
// extend regNumber, rmNumber and base.
constexpr std::array<std::uint64_t, 16> kRexModRmFields = [] {
  std::array<std::uint64_t, 16> fields{};
  for (unsigned rex = 0; rex < 16; ++rex) {
    TModRmFields extension;
    extension.regNumber = static_cast<std::uint8_t>((rex & 4u) << 1);
    extension.rmNumber = static_cast<std::uint8_t>((rex & 1u) << 3);
    extension.base = static_cast<std::int8_t>((rex & 1u) << 3);
    fields[rex] = std::bit_cast<std::uint64_t>(extension);
  }
  return fields;
}();

// 16-bit addressing (0x67 in 32-bit mode): fixed register pairs, and
// mod 0 with r/m 6 is an absolute address. The displacement's size.
unsigned Address16(TModRm m, TInstrInfo::TDetail& d) {
  static constexpr std::int8_t kBase[8] = {3, 3, 5, 5, 6, 7, 5, 3};   // bx bx bp bp si di bp bx
  static constexpr std::int8_t kIndex[8] = {6, 7, 6, 7, -1, -1, -1, -1};
  d.base = kBase[m.Rm()];
  d.index = kIndex[m.Rm()];
  if (m.Mod() == 0 && m.Rm() == 6) {
    d.base = -1;
    return 2;
  }
  return m.Mod() == 1 ? 1 : m.Mod() == 2 ? 2 : 0;
}

// What a memory-form ModR/M byte says before any SIB byte, in 32-bit and
// 64-bit addressing: r/m 4 brings a SIB byte, and mod 0 with r/m 5 has no
// base (an absolute address, or in 64-bit mode one relative to the next
// instruction). Looked up, as branches on these fields guess badly. The
// base itself comes with the other ModR/M fields (kModRmFields).
struct TMemoryForm {
  std::uint8_t dispSize = 0;
  bool sib = false;
  bool noBase = false;
};

constexpr std::array<TMemoryForm, 256> kMemoryForms = [] {
  std::array<TMemoryForm, 256> forms{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned mod = byte >> 6, rm = byte & 7;
    const bool noBase = mod == 0 && rm == 5;
    forms[byte].dispSize = static_cast<std::uint8_t>(mod == 1 ? 1 : mod == 2 || noBase ? 4 : 0);
    forms[byte].sib = rm == 4;
    forms[byte].noBase = noBase;
  }
  return forms;
}();

// 32-bit and 64-bit addressing, up to the displacement; its size, or -1
// when the SIB byte is missing. In 64-bit mode REX.B and REX.X extend base
// and index, and mod 0 with r/m 5 counts from the next instruction; r/m 4
// and SIB base 5 keep their special meaning whatever REX.B says.
template <bool kLong, class TAnyCursor>
RUVEX_HOT_INLINE int ReadAddress(TAnyCursor& in, unsigned modRmByte, std::uint8_t rex, TInstrInfo::TDetail& d) {
  const TMemoryForm form = kMemoryForms[modRmByte];
  const unsigned b = kLong ? (rex & 1u) << 3 : 0, x = kLong ? (rex & 2u) << 2 : 0;
  if (kLong) d.ripRelative = form.noBase;
  if (!form.sib) return form.dispSize;
  std::uint8_t sib;
  if (!in.Byte(sib)) return -1;
  d.hasSib = true;
  const unsigned sibBase = sib & 7u, index = ((sib >> 3) & 7u) | x;
  const bool noBase = modRmByte < 0x40 && sibBase == 5;  // mod 0
  d.base = static_cast<std::int8_t>(noBase ? -1 : static_cast<int>(sibBase | b));
  const bool indexed = index != 4;
  d.index = static_cast<std::int8_t>(indexed ? static_cast<int>(index) : -1);
  d.scale = static_cast<std::uint8_t>(indexed ? 1u << (sib >> 6) : 1u);
  return noBase ? 4 : form.dispSize;
}

// The ModR/M byte, SIB byte and displacement.
template <bool kLong, class TAnyCursor>
RUVEX_HOT_INLINE bool ReadModRm(TAnyCursor& in, const TPrefixes& p, TInstrInfo& info, TModRm& m) {
  TInstrInfo::TDetail& d = info.detail;
  std::uint8_t byte;
  if (!in.Byte(byte)) return false;
  m = {true, byte};
  info.modRmByte = byte;
  const std::uint64_t fields = kModRmFields[byte] | (kLong ? kRexModRmFields[p.rex & 15u] : 0);
  std::memcpy(&d.hasModRm, &fields, sizeof fields);
  if (byte >= 0xC0) return true;  // mod 3: a register
  const int dispSize = !kLong && p.address16 ? static_cast<int>(Address16(m, d)) : ReadAddress<kLong>(in, byte, p.rex, d);
  if (dispSize < 0) return false;
  if (dispSize) {
    d.dispOffset = static_cast<std::uint8_t>(in.Position());
    std::int64_t v;
    if (!in.Signed(static_cast<unsigned>(dispSize), v)) return false;
    d.displacement = static_cast<std::int32_t>(v);
    d.dispSize = static_cast<std::uint8_t>(dispSize);
  }
  return true;
}

// Operand-form rules that the flag words alone cannot express: one-byte
// opcodes.
constexpr bool OneByteFormValid(std::uint16_t op, bool memory, unsigned reg, unsigned rm) {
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

// The ModR/M forms OneByteFormValid refuses, per opcode: bit reg * 8 + rm
// of the register-form mask or the memory-form mask, that is bit
// (ModR/M & 63). A lookup in place of a call and a switch.
struct TRefusedForms {
  std::uint64_t registerForms = 0, memoryForms = 0;
};

constexpr std::array<TRefusedForms, 256> kOneByteRefusedForms = [] {
  std::array<TRefusedForms, 256> table{};
  for (unsigned op = 0; op < 256; ++op)
    for (unsigned form = 0; form < 64; ++form) {
      const std::uint16_t op16 = static_cast<std::uint16_t>(op);
      if (!OneByteFormValid(op16, false, form >> 3, form & 7)) table[op].registerForms |= std::uint64_t{1} << form;
      if (!OneByteFormValid(op16, true, form >> 3, form & 7)) table[op].memoryForms |= std::uint64_t{1} << form;
    }
  return table;
}();

RUVEX_HOT_INLINE bool OneByteFormRefused(std::uint16_t op, TModRm m) {
  const TRefusedForms& refused = kOneByteRefusedForms[op & 0xFF];
  return ((m.Memory() ? refused.memoryForms : refused.registerForms) >> (m.byte & 63u)) & 1u;
}

// What the rules of two-byte opcodes look at.
struct TTwoByteForm {
  bool memory = false;
  unsigned reg = 0, rm = 0;
  unsigned regNumber = 0;   // reg with REX.R
  std::uint8_t mandatory = kSseNone;
  bool mode64 = false;
};

// The same for two-byte opcodes, beyond their mandatory prefix: whether
// the form is valid, or nothing for opcodes without such a rule.
constexpr std::optional<bool> TwoByteFormRule(unsigned op, const TTwoByteForm& f) {
  const bool memory = f.memory;
  const unsigned reg = f.reg, rm = f.rm;
  const std::uint8_t mandatory = f.mandatory;
  switch (op) {
    case 0x00: return reg < 6;
    // Register forms of field 7 are the later system operations: swapgs
    // (F8, 64-bit mode only), rdtscp, clzero and rdpru take any prefix;
    // with one, monitorx, mwaitx, invlpgb and tlbsync are other operations.
    case 0x01:
      if (reg == 7 && !memory) return (rm != 0 || f.mode64) && (rm == 0 || rm == 1 || rm == 4 || rm == 5 || mandatory == kSseNone);
      return reg != 5 && (memory || reg >= 4);
    case 0x0D: return memory && reg <= 1;
    case 0x18: return memory && reg <= 3;
    case 0x20: case 0x22:  // cr0, cr2 to cr4 exist, and cr8 in 64-bit mode
      return !memory && (f.regNumber == 8 || (reg != 1 && reg <= 4 && f.regNumber < 8));
    case 0x21: case 0x23: return !memory && f.regNumber < 8;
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
    default: return std::nullopt;
  }
}

// Whether the mandatory prefix (MandatoryPrefix) and the ModR/M form of a
// two-byte opcode are valid.
[[gnu::noinline]] bool TwoByteFormValid(const TInstrInfo& info, std::uint8_t mandatory) {
  const std::uint8_t allowed = kOpcodeTables.twoByteSsePrefixes[info.opcodeWord & 0xFF];
  if (allowed && !(allowed & mandatory)) return false;
  const TInstrInfo::TDetail& d = info.detail;
  const TTwoByteForm form{d.hasModRm && d.mod != 3, d.reg, d.rm, d.regNumber, mandatory, d.mode64};
  return TwoByteFormRule(info.opcodeWord & 0xFF, form).value_or(true);
}

// The mask of kOpcodeTables.twoByteSsePrefixes that the prefixes select.
RUVEX_HOT_INLINE std::uint8_t MandatoryPrefix(const TPrefixes& p) {
  if (p.rep == 0xF2) return kSseF2;
  if (p.rep == 0xF3) return kSseF3;
  return p.operand16 ? kSse66 : kSseNone;
}

// Branches through memory or a register, and far pointers (32-bit mode).
void SetIndirectTargets(const IMemoryReader& memory, TInstrInfo& info, const TRegisters* registers) {
  const TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = info.opcodeWord;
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

// 64-bit mode: RIP-relative pointers count in the whole address space, and
// indirect targets come from 8-byte pointers. There is no register state in
// this mode.
void SetIndirectTargets64(const IMemoryReader& memory, TInstrInfo& info) {
  const TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = info.opcodeWord;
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

// What the prefix scan found: the prefixes, the first opcode byte and how
// many bytes that took, or none when the bytes ran out first. Returned by
// value, in registers, so that neither the cursor nor the prefixes of the
// caller have to live in memory.
struct TPrefixScan {
  TPrefixes prefixes;
  std::uint8_t opcode = 0;
  std::uint8_t length = 0;
  bool found = false;
};

// Legacy prefixes, and in 64-bit mode REX, which counts only when the
// opcode follows it directly.
template <bool kLong>
RUVEX_HOT_INLINE TPrefixScan ScanPrefixes(const std::uint8_t* bytes, unsigned available) {
  TPrefixScan scan;
  TPrefixes& p = scan.prefixes;
  for (unsigned pos = 0;; ++pos) {
    if (pos >= available) return scan;
    const std::uint8_t b = bytes[pos];
    const TPrefixKind kind = kPrefixKinds<kLong>[b];
    if (kind == kNotPrefix) {
      scan.opcode = b;
      scan.length = static_cast<std::uint8_t>(pos + 1);
      break;
    }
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
  scan.found = true;
  return scan;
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

// What sets an opcode apart from the common run, one bit each, so that the
// decode path tests a bit of one looked-up byte instead of comparing the
// opcode against lists.
enum TOpcodeTrait : std::uint8_t {
  kTraitTail = 1,          // far pointer, enter or 3DNow!: more to read or check after the immediate
  // The operand form needs a check even with only the prefixes the entry
  // was made for (TOpcodeEntries): the ModR/M form has rules of its own
  // (OneByteFormValid, TwoByteFormRule), or the two-byte opcode needs
  // another mandatory prefix.
  kTraitFormCheck = 2,
  kTraitMemoryOffset = 4,  // the immediate is an address (0xA0..0xA3)
  kTraitImm64 = 8,         // REX.W widens the immediate to 8 bytes (mov r64, imm64)
  kTraitIndirectBranch = 16,  // not relative: 0xFF, and far pointers in 32-bit mode
};

// The first immediate's size in bytes.
template <bool kLong>
RUVEX_HOT_INLINE constexpr unsigned ImmediateSize(std::uint8_t traits, std::uint16_t flags, const TPrefixes& p) {
  if (traits & kTraitMemoryOffset) {  // memory offsets: the address size
    if (kLong) return p.address32 ? 4 : 8;
    return p.address16 ? 2 : 4;
  }
  unsigned operandSized = p.operand16 ? 2 : 4;
  if (kLong) {
    if (p.rex & 8) operandSized = traits & kTraitImm64 ? 8 : 4;  // only mov r64, imm64 takes 8
    else if (flags & kRelative) operandSized = 4;  // branch displacements stay 32 bits
  }
  // ImmKind 0 to 2 is the size itself (none, kImm8, kImm16); 3 is kImmOpSize.
  const unsigned kind = ImmKind(flags);
  return kind == ImmKind(kImmOpSize) ? operandSized : kind;
}

// Everything the decode path reads about an opcode, in one entry of one
// table, so that a single index serves all of it. A table is made for one
// set of legacy prefixes: none, or 0x66 (kOpcodeEntries). Eight bytes, so
// that an index is a shift.
struct alignas(8) TOpcodeEntry {
  std::uint16_t flags = kFlagsInvalid;
  std::uint8_t mnemonic = 0;
  std::uint8_t traits = 0;
  // The first immediate's size with the table's prefixes, indexed by
  // REX.W; a group row's flags decide it instead.
  std::uint8_t immSize[2] = {};
  // Bit r: with ModR/M register field r, or r 0 when there is no ModR/M
  // byte, the operation is 64 bits wide in 64-bit mode without REX.W.
  std::uint8_t defaults64Fields = 0;
};
static_assert(sizeof(TOpcodeEntry) == 8);

constexpr std::uint8_t Defaults64Fields(std::uint16_t op) {
  std::uint8_t fields = 0;
  for (unsigned reg = 0; reg < 8; ++reg)
    if (DefaultsTo64(op, static_cast<std::uint8_t>(reg))) fields |= static_cast<std::uint8_t>(1u << reg);
  return fields;
}

constexpr std::uint8_t OneByteTraits(unsigned op, bool isLong) {
  std::uint8_t t = 0;
  if (kOneByteRefusedForms[op].registerForms | kOneByteRefusedForms[op].memoryForms) t |= kTraitFormCheck;
  if (op >= 0xA0 && op <= 0xA3) t |= kTraitMemoryOffset;
  if (op >= 0xB8 && op <= 0xBF) t |= kTraitImm64;
  if (op == 0xC8) t |= kTraitTail;
  if (op == 0xFF) t |= kTraitIndirectBranch;
  if (!isLong && (op == 0x9A || op == 0xEA)) t |= kTraitTail | kTraitIndirectBranch;
  return t;
}

constexpr std::uint8_t TwoByteTraits(unsigned op, std::uint8_t mandatory) {
  std::uint8_t t = 0;
  const std::uint8_t allowed = kOpcodeTables.twoByteSsePrefixes[op];
  if (TwoByteFormRule(op, {}).has_value() || (allowed && !(allowed & mandatory))) t |= kTraitFormCheck;
  if (op == 0x0F) t |= kTraitTail;
  return t;
}

// Indexed by opcodeWord & 0x1FF: the one-byte map of the mode, then the
// two-byte map.
using TOpcodeEntries = std::array<TOpcodeEntry, 512>;

// The entries for instructions without legacy prefixes, or (kOperand16)
// with 0x66. Segment overrides and lock change nothing they answer.
template <bool kLong, bool kOperand16>
constexpr TOpcodeEntries kOpcodeEntries = [] {
  TOpcodeEntries entries{};
  const TOpcodeTables& tables = kOpcodeTables;
  for (unsigned op = 0; op < 256; ++op) {
    TOpcodeEntry& one = entries[op];
    one.flags = kLong ? tables.oneByte64[op] : tables.oneByte[op];
    one.mnemonic = kLong ? tables.oneByteMnemonic64[op] : tables.oneByteMnemonic[op];
    one.traits = OneByteTraits(op, kLong);
    TOpcodeEntry& two = entries[0x100 | op];
    two.flags = tables.twoByte[op];
    two.mnemonic = tables.twoByteMnemonic[op];
    two.traits = TwoByteTraits(op, kOperand16 ? kSse66 : kSseNone);
  }
  for (unsigned index = 0; index < 512; ++index) {
    TOpcodeEntry& e = entries[index];
    const std::uint16_t op = static_cast<std::uint16_t>(index < 0x100 ? index : 0x0F00 | (index & 0xFF));
    if (kLong) e.defaults64Fields = Defaults64Fields(op);
    if (e.flags == kFlagsInvalid) continue;
    TPrefixes prefixes;
    prefixes.operand16 = kOperand16;
    e.immSize[0] = static_cast<std::uint8_t>(ImmediateSize<kLong>(e.traits, e.flags, prefixes));
    prefixes.rex = kLong ? 0x48 : 0;
    e.immSize[1] = static_cast<std::uint8_t>(ImmediateSize<kLong>(e.traits, e.flags, prefixes));
  }
  return entries;
}();

// Whether the ModR/M form and, for two-byte opcodes, the mandatory prefix
// are valid. With the prefixes of the entry table (kTabled) one trait bit
// tells whether there is anything to check.
template <bool kTabled>
RUVEX_HOT_INLINE bool OperandFormValid(const TInstrInfo& info, std::uint16_t op, std::uint8_t traits,
                                       const TPrefixes& p, TModRm m) {
  if (kTabled && !(traits & kTraitFormCheck)) return true;
  if (op < 0x100) return !(traits & kTraitFormCheck) || !OneByteFormRefused(op, m);
  return TwoByteFormValid(info, MandatoryPrefix(p));
}

// Whether an operation is 64 bits wide: with REX.W, or by default unless
// 0x66 narrows it. Branch-free: REX.W comes and goes irregularly.
RUVEX_HOT_INLINE bool Operand64(const TOpcodeEntry& entry, unsigned rexW, const TPrefixes& p, unsigned reg) {
  const unsigned byDefault = p.operand16 ? 0u : entry.defaults64Fields >> reg;
  return (rexW | byDefault) & 1u;
}

// What follows the first immediate of a far pointer (its segment) or of
// enter (the nesting level), and the check of a 3DNow! suffix.
template <class TAnyCursor>
RUVEX_HOT_INLINE bool ReadTail(TAnyCursor& in, std::uint16_t op, const TPrefixes& p, TInstrInfo::TDetail& d) {
  if (op == 0x9A || op == 0xEA) {  // far pointer: offset, then segment (32-bit mode only)
    std::int64_t segment;
    if (!in.Signed(2, segment)) return false;
    d.immediate2 = static_cast<std::uint16_t>(segment);
    if (p.operand16) d.immediate &= 0xFFFF; else d.immediate &= 0xFFFFFFFF;
  } else if (op == 0xC8) {  // enter: frame size, nesting level
    std::int64_t level;
    if (!in.Signed(1, level)) return false;
    d.immediate &= 0xFFFF;
    d.immediate2 = static_cast<std::uint8_t>(level);
  } else if (op == 0x0F0F) {
    return !Amd3dNowName(static_cast<std::uint8_t>(d.immediate)).empty();
  }
  return true;
}

// A fresh record is copied in with memcpy rather than value-initialised:
// for a record this size compilers emit a string store (rep stos) for the
// latter, which alone cost a third of a typical decode; a fixed-size copy
// becomes a few vector moves.
constexpr TInstrInfo kBlankInstr{};
static_assert(std::is_trivially_copyable_v<TInstrInfo>);

// The target fields of a relative branch, from the displacement just read;
// a branch to the next instruction counts as none.
template <bool kLong>
RUVEX_HOT_INLINE void SetRelativeTarget(TInstrInfo& info, std::uint16_t op, const TPrefixes& p,
                                        std::int64_t displacement, unsigned offset, unsigned size) {
  const Address next = info.nextAddr;
  Address target = next + static_cast<std::uint64_t>(displacement);
  if (!kLong) target = CodeAddress(next, displacement) & (p.operand16 ? 0xFFFF : ~Address{0});  // ip wraps at 16 bits
  if (target == next) return;
  info.relativeTarget = true;
  info.targetSlot = info.instrAddr + offset;
  info.targetAddr = target;
  info.targetWidth = size;
  info.isCall = op == 0xE8;
  info.isJump = !info.isCall;
  info.extendable = !(op >= 0xE0 && op <= 0xE3);
}

template <bool kLong>
void SetIndirectBranchTargets(const IMemoryReader& memory, TInstrInfo& info, const TRegisters* registers) {
  if (kLong) SetIndirectTargets64(memory, info);
  else SetIndirectTargets(memory, info, registers);
  if ((info.isCall || info.isJump) && info.targetAddr == info.nextAddr) {
    info.isCall = info.isJump = info.relativeTarget = info.extendable = false;
    info.targetAddr = info.targetSlot = info.targetSlotPtr = 0;
    info.targetWidth = 0;
  }
}

// Everything after the opcode byte (`b`, the second one of a two-byte
// opcode). Decoding state lives in locals (TModRm, op, flags) and is
// written to the record as it is found: the record keeps what was read up
// to the point where an invalid instruction stopped the decode.
// kTabled: `entries` were made for the prefixes present, so that they
// answer the immediate size and the form check; otherwise only the flags,
// mnemonic and traits are taken from them.
template <bool kLong, bool kTabled, bool kTwoByte, class TAnyCursor>
RUVEX_HOT_INLINE void DecodeOpcode(const IMemoryReader& memory, TAnyCursor& in, const TPrefixes& prefixes,
                                   std::uint8_t b, TInstrInfo& info, TRegisters* registers,
                                   const TOpcodeEntries& entries) {
  TInstrInfo::TDetail& d = info.detail;
  const std::uint16_t op = static_cast<std::uint16_t>(b | (kTwoByte ? 0x0F00 : 0));
  const TOpcodeEntry& entry = entries[op & 0x1FF];
  std::uint16_t flags = entry.flags;
  d.mnemonic = entry.mnemonic;
  info.opcodeWord = op;
  if (flags == kFlagsInvalid) return;
  const std::uint8_t traits = entry.traits;
  const unsigned rexW = kLong ? (prefixes.rex >> 3) & 1u : 0;
  unsigned immSize = kTabled ? entry.immSize[rexW] : 0;

  TModRm modRm;
  if (flags & kModMask) {
    if (!ReadModRm<kLong>(in, prefixes, info, modRm)) return;
    if ((flags & kModMask) == kModGroup) {
      const TGroupRow& row = kOpcodeTables.groups[GroupRowIndex(op)];
      flags = modRm.Mod() == 3 ? row.registerForm[modRm.Reg()] : row.memory[modRm.Reg()];
      if (flags == kFlagsInvalid) return;
      immSize = ImmediateSize<kLong>(traits, flags, prefixes);
    }
  }
  d.flags = flags;
  if (kLong) d.operand64 = Operand64(entry, rexW, prefixes, modRm.Reg());
  if (!kTabled) immSize = ImmediateSize<kLong>(traits, flags, prefixes);

  std::int64_t immediate = 0;
  unsigned immOffset = 0;
  if (immSize) {
    immOffset = in.Position();
    d.immOffset = static_cast<std::uint8_t>(immOffset);
    d.immSize = static_cast<std::uint8_t>(immSize);
    if (!in.Signed(immSize, immediate)) return;
    d.immediate = immediate;
  }
  if ((traits & kTraitTail) && !ReadTail(in, op, prefixes, d)) return;
  if (!OperandFormValid<kTabled>(info, op, traits, prefixes, modRm)) return;

  d.length = static_cast<std::uint8_t>(in.Position());
  info.nextAddr = info.instrAddr + d.length;
  info.valid = true;
  if (flags & kRelative) SetRelativeTarget<kLong>(info, op, prefixes, immediate, immOffset, immSize);
  else if (traits & kTraitIndirectBranch) SetIndirectBranchTargets<kLong>(memory, info, registers);
  if (!kLong && registers) TrackRegisters(info, *registers);
}

// The one-byte and the two-byte map have a copy each of the rest, in which
// the form of the opcode word is known: fewer values to keep.
template <bool kLong, bool kTabled, class TAnyCursor>
RUVEX_HOT_INLINE void DecodeAfterPrefixes(const IMemoryReader& memory, TAnyCursor& in, const TPrefixes& prefixes,
                                          std::uint8_t b, TInstrInfo& info, TRegisters* registers,
                                          const TOpcodeEntries& entries) {
  if (b != 0x0F) {
    DecodeOpcode<kLong, kTabled, false>(memory, in, prefixes, b, info, registers, entries);
  } else if (in.Byte(b)) {  // a lone escape byte at the end leaves the record blank
    DecodeOpcode<kLong, kTabled, true>(memory, in, prefixes, b, info, registers, entries);
  }
}

// Any instruction, prefixes scanned in general. The bytes are counted
// unless they come from a direct view and the prefixes are few enough for
// the rest to fit in the longest encoding (TViewCursor).
template <bool kLong>
[[gnu::noinline]] void DecodeWithPrefixes(const IMemoryReader& memory, std::span<const std::uint8_t> view,
                                          TInstrInfo& info, TRegisters* registers) {
  TInstrBytes copy;
  TCheckedCursor in(memory, info.instrAddr, view, copy);
  const TPrefixScan scan = ScanPrefixes<kLong>(in.Data(), in.Available());
  scan.prefixes.StoreTo(info.detail);
  if (!scan.found) return;
  const TPrefixes& p = scan.prefixes;
  constexpr const TOpcodeEntries& kEntries = kOpcodeEntries<kLong, false>;
  if (view.size() >= sizeof(TInstrBytes) && scan.length <= kUncountedPrefixBytes + 1) {
    TViewCursor direct(view.data(), scan.length);
    // Mostly 0x66, segment overrides and their combinations: those the
    // tables were made for.
    if (!p.address16 && !p.address32 && !p.rep) {
      const TOpcodeEntries& entries = p.operand16 ? kOpcodeEntries<kLong, true> : kEntries;
      DecodeAfterPrefixes<kLong, true>(memory, direct, p, scan.opcode, info, registers, entries);
    } else {
      DecodeAfterPrefixes<kLong, false>(memory, direct, p, scan.opcode, info, registers, kEntries);
    }
    return;
  }
  in.Skip(scan.length);
  DecodeAfterPrefixes<kLong, false>(memory, in, p, scan.opcode, info, registers, kEntries);
}

// Most instructions have no prefix, or in 64-bit mode a lone REX (half of
// them there), or else a lone 0x66. Each of these has its own copy of the
// rest of the decode, in which the prefixes are known, the tables answer
// for them and the bytes of the direct view need no counting: fewer values
// to keep and fewer tests. False for any other instruction.
template <bool kLong>
RUVEX_HOT_INLINE bool DecodeCommonPrefixes(const IMemoryReader& memory, const std::uint8_t* bytes, TInstrInfo& info,
                                           TRegisters* registers) {
  constexpr const TOpcodeEntries& kEntries = kOpcodeEntries<kLong, false>;
  const std::uint8_t first = bytes[0];
  if (kLong && (first & 0xF0) == 0x40) {
    const std::uint8_t b = bytes[1];
    if (kPrefixKinds<kLong>[b] != kNotPrefix) return false;
    info.detail.rex = first;
    TPrefixes rexOnly;
    rexOnly.rex = first;
    TViewCursor in(bytes, 2);
    DecodeAfterPrefixes<kLong, true>(memory, in, rexOnly, b, info, registers, kEntries);
    return true;
  }
  if (kPrefixKinds<kLong>[first] == kNotPrefix) {  // a copy without REX, which folds away what it extends
    TViewCursor in(bytes, 1);
    DecodeAfterPrefixes<kLong, true>(memory, in, TPrefixes{}, first, info, registers, kEntries);
    return true;
  }
  if (first == 0x66 && kPrefixKinds<kLong>[bytes[1]] == kNotPrefix) {  // padding among others
    info.detail.operand16 = true;
    TPrefixes operandSize;
    operandSize.operand16 = true;
    TViewCursor in(bytes, 2);
    DecodeAfterPrefixes<kLong, true>(memory, in, operandSize, bytes[1], info, registers, kOpcodeEntries<kLong, true>);
    return true;
  }
  return false;
}

// Instructions read from a direct view with common prefixes go the fast
// way (DecodeCommonPrefixes); anything else, and any instruction near the
// end of readable memory, through the general scan.
template <bool kLong>
TInstrInfo Decode(const IMemoryReader& memory, Address address, TRegisters* registers) {
  TInstrInfo info;
  std::memcpy(&info, &kBlankInstr, sizeof info);
  info.instrAddr = address;
  info.detail.mode64 = kLong;

  const std::span<const std::uint8_t> view = memory.FastView(address);
  if (view.size() >= sizeof(TInstrBytes) && DecodeCommonPrefixes<kLong>(memory, view.data(), info, registers))
    return info;
  DecodeWithPrefixes<kLong>(memory, view, info, registers);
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
