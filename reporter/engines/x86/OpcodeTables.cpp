/*
 * Exposes the compile-time opcode tables and checks them with static_asserts: a valid opcode
 * without a template, a name choice on an opcode without a ModR/M operand, or a group row that
 * does not match its opcode stops the build. The lookups read only constant data: GroupRow maps an
 * opcode byte to its row, MnemonicTemplate and MnemonicIndex convert between 1-based indices and
 * template text, and Amd3dNowName names 0F 0F instructions by their suffix byte.
 */
#include "reporter/engines/x86/OpcodeTables.h"

#include "reporter/engines/x86/MnemonicTemplates.h"
#include "reporter/engines/x86/OpcodeTableBuilder.h"

namespace ruvex {
namespace {

struct TAmd3dNow {
  std::uint8_t suffix;
  std::string_view name;
};
// Searched linearly by Amd3dNowName, so the order does not matter; a suffix that is not listed
// gives an empty name.
constexpr TAmd3dNow k3dNow[] = {
  {0x0C, "pi2fw"},   {0x0D, "pi2fd"},   {0x1C, "pf2iw"},    {0x1D, "pf2id"},    {0x8A, "pfnacc"},
  {0x8E, "pfpnacc"}, {0x90, "pfcmpge"}, {0x94, "pfmin"},    {0x96, "pfrcp"},    {0x97, "pfrsqrt"},
  {0x9A, "pfsub"},   {0x9E, "pfadd"},   {0xA0, "pfcmpgt"},  {0xA4, "pfmax"},    {0xA6, "pfrcpit1"},
  {0xA7, "pfrsqit1"},{0xAA, "pfsubr"},  {0xAE, "pfacc"},    {0xB0, "pfcmpeq"},  {0xB4, "pfmul"},
  {0xB6, "pfrcpit2"},{0xB7, "pmulhrw"}, {0xBB, "pswapd"},   {0xBF, "pavgusb"},
};

constexpr const TOpcodeTables& kTables = kOpcodeTables;
using opcode_table_builder::X;

// The same bytes the prefix loop in BuildOneByte sets to 0 with no template; they are exempt from
// the template check below.
constexpr bool IsPrefixOrEscape(unsigned op) {
  for (unsigned prefix : {0x0Fu, 0x26u, 0x2Eu, 0x36u, 0x3Eu, 0x64u, 0x65u, 0x66u, 0x67u, 0xF0u, 0xF2u, 0xF3u})
    if (op == prefix) return true;
  return false;
}

// A template that chooses by the ModR/M fields needs an opcode that has them.
constexpr bool ChoiceNeedsModRm(std::uint16_t flags, std::uint8_t mnemonic) {
  // An entry passes if it has no template or has a ModR/M operand; otherwise any '|', '-' or ':'
  // in its template would choose by fields the instruction does not have.
  if (!mnemonic || ModKind(flags) != 0) return true;
  return kMnemonicTemplates[mnemonic - 1].find_first_of("|-:") == std::string_view::npos;
}

consteval bool EveryInstructionHasAReadableMnemonic() {
  for (unsigned op = 0; op < 256; ++op) {
    const std::uint16_t one = kTables.oneByte[op], two = kTables.twoByte[op];
    const std::uint8_t oneMnemonic = kTables.oneByteMnemonic[op], twoMnemonic = kTables.twoByteMnemonic[op];
    if (one != X && !oneMnemonic && !IsPrefixOrEscape(op)) return false;
    // 0F 0F is the one two-byte entry allowed without a template, since its suffix names it.
    if (two != X && !twoMnemonic && op != 0x0F) return false;
    if ((one != X && !ChoiceNeedsModRm(one, oneMnemonic)) || (two != X && !ChoiceNeedsModRm(two, twoMnemonic)))
      return false;
  }
  return true;
}

// The decoder looks a group row up by the opcode byte alone: only one-byte
// opcodes may refer to the group table, and each of them must have a row.
consteval bool GroupRowsMatchTheirOpcodes() {
  for (unsigned op = 0; op < 256; ++op) {
    const bool group = kTables.oneByte[op] != X && ModKind(kTables.oneByte[op]) == ModKind(kModGroup);
    // Both directions are checked: a group opcode without a row fails, and so does a row index for
    // an opcode that is not a group.
    if (group != (GroupRowIndex(op) >= 0)) return false;
    if (group && kTables.groups[GroupRowIndex(op)].opcode != op) return false;
    // Two-byte entries may not be groups, since GroupRow takes only one byte and would find the
    // one-byte opcode's row.
    if (kTables.twoByte[op] != X && ModKind(kTables.twoByte[op]) == ModKind(kModGroup)) return false;
  }
  return true;
}

static_assert(EveryInstructionHasAReadableMnemonic(), "an opcode entry lost its mnemonic");
static_assert(GroupRowsMatchTheirOpcodes(), "a group row is missing or out of order");
// Guards 0x90: it must stay flag-free and named nop, so the xchg loop that starts at 0x91 cannot
// have reached it.
static_assert(kTables.oneByte[0x90] == 0 && kMnemonicTemplates[kTables.oneByteMnemonic[0x90] - 1] == "nop");
static_assert(kTables.twoByte[0x0F] != X && kTables.twoByteMnemonic[0x0F] == 0, "3DNow! is named by its suffix");
static_assert(std::size(k3dNow) == 24);

}  // namespace

const TOpcodeTables& OpcodeTables() { return kTables; }

// Returns null for opcodes without a row; otherwise a pointer into the constant tables that stays
// valid for the whole program.
const TGroupRow* GroupRow(std::uint8_t opcode) {
  const int row = GroupRowIndex(opcode);
  return row < 0 ? nullptr : &kTables.groups[row];
}

std::size_t MnemonicTemplateCount() { return std::size(kMnemonicTemplates); }

// Index 0 means no template, so it and anything past the end give an empty view.
std::string_view MnemonicTemplate(unsigned index) {
  if (index == 0 || index > std::size(kMnemonicTemplates)) return {};
  return kMnemonicTemplates[index - 1];
}

// Returns the 1-based index of the first equal template, so duplicate texts resolve to the
// earliest, or 0 when the text is absent.
unsigned MnemonicIndex(std::string_view templateText) {
  for (unsigned i = 0; i < std::size(kMnemonicTemplates); ++i)
    if (kMnemonicTemplates[i] == templateText) return i + 1;
  return 0;
}

std::string_view Amd3dNowName(std::uint8_t suffix) {
  for (const TAmd3dNow& op : k3dNow)
    if (op.suffix == suffix) return op.name;
  return {};
}

}  // namespace ruvex
