/*
 * Builds the decoder's opcode tables during compilation: each one-byte and two-byte opcode gets a
 * flag word and a 1-based mnemonic template index, kept in matching slots. It also builds
 * per-reg-field group rows for the kModGroup opcodes, a mask of valid mandatory SSE prefixes per
 * two-byte opcode, and a 64-bit copy of the one-byte table. TOpcodeTableBuilder does all of this
 * from its consteval constructor, so an unknown template or a bad index fails the build instead of
 * the running program. The finished tables are copied once into kOpcodeTables.
 */
#pragma once
// The opcode tables as compile-time data, built by TOpcodeTableBuilder while
// compiling. A header so that the decoder can derive its own per-opcode
// tables from them at compile time; other code goes through OpcodeTables().
#include "reporter/engines/x86/MnemonicTemplates.h"
#include "reporter/engines/x86/OpcodeTables.h"

namespace ruvex {
namespace opcode_table_builder {

// Operand shorthands after the Intel opcode map notation.
constexpr std::uint16_t Eb = kModByte, Ew = kModWord, Ev = kModDword | kMod66;
constexpr std::uint16_t Gb = kRegByte, Gv = kRegOpSize;
constexpr std::uint16_t Ib = kImm8, Iw = kImm16, Iz = kImmOpSize;
constexpr std::uint16_t Sz = kShowSize, MF = kModFirst;
constexpr std::uint16_t Xmm = kRegXmm | kModOword;               // xmm, xmm/m128
constexpr std::uint16_t Mmx = kRegMmx | kModQword | kReg66 | kMod66; // mm or, with 0x66, xmm
constexpr std::uint16_t St = kRegSt, STi = kModTbyte;
// X marks an invalid opcode; the tables are pre-filled with it and OpcodeTables.cpp compares
// entries against it, so any slot that no Build step writes decodes as invalid.
constexpr std::uint16_t X = kFlagsInvalid;

// Fills the tables during compilation: every mnemonic is looked up by
// MnemonicOf, so a template that is not in the list stops the build.
class TOpcodeTableBuilder {
 public:
  // The tables under construction; every consteval step writes into this member in place, and
  // kOpcodeTables copies it out when the constructor returns.
  TOpcodeTables t;

  consteval TOpcodeTableBuilder() {
    // Filling first means later steps only overwrite the slots they define, so unlisted opcodes
    // and any nullptr gaps in the name lists stay invalid.
    t.oneByte.fill(X);
    t.twoByte.fill(X);
    // Order matters: BuildSsePrefixes reads twoByte to skip invalid slots, and BuildLongMode
    // copies oneByte as it stands, so each runs after the table it reads.
    BuildOneByte();
    BuildTwoByte();
    BuildGroups();
    BuildSsePrefixes();
    BuildLongMode();
  }

 private:
  // Writes the flags and template index at the same opcode in both arrays, keeping them aligned; a
  // later call for the same byte replaces both.
  consteval void One(unsigned op, std::uint16_t flags, std::string_view mnemonic) {
    t.oneByte[op] = flags;
    t.oneByteMnemonic[op] = MnemonicOf(mnemonic);
  }
  consteval void Two(unsigned op, std::uint16_t flags, std::string_view mnemonic) {
    t.twoByte[op] = flags;
    t.twoByteMnemonic[op] = MnemonicOf(mnemonic);
  }
  // The suffix byte names the operation (Amd3dNowName): no template.
  consteval void Two3dNow(unsigned op, std::uint16_t flags) { t.twoByte[op] = flags; }

  consteval void BuildOneByte() {
    const char* alu[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    // The eight ALU operations fill 0x00-0x3F in rows of eight, using the first six bytes of each
    // row; the last two hold segment push/pop, prefixes or BCD opcodes. Example: i = 5 gives b =
    // 0x28, so 0x2B is sub Gv, Ev writing the register.
    for (unsigned i = 0; i < 8; ++i) {
      unsigned b = i * 8;
      bool writes = i != 7;  // cmp only reads
      // Forms 0 and 1 put the r/m operand first and write it; forms 2 and 3 write the register,
      // and forms 4 and 5 work on the accumulator with an immediate.
      One(b + 0, Gb | Eb | MF | (writes ? kWriteMod : 0), alu[i]);
      One(b + 1, Gv | Ev | MF | (writes ? kWriteMod : 0), alu[i]);
      One(b + 2, Gb | Eb | (writes ? kWriteReg : 0), alu[i]);
      One(b + 3, Gv | Ev | (writes ? kWriteReg : 0), alu[i]);
      One(b + 4, kRegAl | Ib | (writes ? kWriteEax : 0), alu[i]);
      One(b + 5, kRegEax | Iz | (writes ? kWriteEax : 0), alu[i]);
    }
    // Only three segment pops exist because 0x0F, where a fourth would sit, is the two-byte
    // escape.
    for (unsigned op : {0x06u, 0x0Eu, 0x16u, 0x1Eu}) One(op, 0, "push    %seg");
    for (unsigned op : {0x07u, 0x17u, 0x1Fu}) One(op, 0, "pop     %seg");
    One(0x27, kWriteEax, "daa");
    One(0x2F, kWriteEax, "das");
    One(0x37, kWriteEax, "aaa");
    One(0x3F, kWriteEax, "aas");
    // These opcodes encode the register in their low three bits, hence kRegLowOpSize and
    // kWriteLow: 0x43 is inc of register 3, ebx in TRegisters order. BuildLongMode later turns
    // 0x40-0x4F into REX prefixes.
    for (unsigned r = 0; r < 8; ++r) {
      One(0x40 + r, kRegLowOpSize | kWriteLow, "inc");
      One(0x48 + r, kRegLowOpSize | kWriteLow, "dec");
      One(0x50 + r, kRegLowOpSize, "push");
      One(0x58 + r, kRegLowOpSize | kWriteLow, "pop");
    }
    One(0x60, 0, "pushad/pusha");
    One(0x61, 0, "popad/popa");
    One(0x62, Gv | Ev, "bound");
    One(0x63, kRegWord | Ew | MF | kWriteMod, "arpl");
    One(0x68, Iz, "push");
    One(0x69, Gv | Ev | Iz | kWriteReg, "imul");
    One(0x6A, Ib, "push");
    One(0x6B, Gv | Ev | Ib | kWriteReg, "imul");
    One(0x6C, 0, "insb");
    One(0x6D, 0, "insd/insw");
    One(0x6E, 0, "outsb");
    One(0x6F, 0, "outsd/outsw");
    // All sixteen short conditional jumps share one template, and kRelative marks their 8-bit
    // immediate as a displacement from the next instruction.
    for (unsigned c = 0; c < 16; ++c) One(0x70 + c, Ib | kRelative, "j%cc");
    // In a template, '|' separates one name per ModR/M reg value, so 0x80 /5 takes the sixth name,
    // sub; 0x80 to 0x83 share this text.
    const char* group1 = "add|or|adc|sbb|and|sub|xor|cmp";
    One(0x80, Eb | Ib | Sz | kWriteMod, group1);
    One(0x81, Ev | Iz | Sz | kWriteMod, group1);
    One(0x82, Eb | Ib | Sz | kWriteMod, group1);
    One(0x83, Ev | Ib | Sz | kWriteMod, group1);
    One(0x84, Gb | Eb | MF, "test");
    One(0x85, Gv | Ev | MF, "test");
    One(0x86, Gb | Eb | MF | kWriteRegMod, "xchg");
    One(0x87, Gv | Ev | MF | kWriteRegMod, "xchg");
    One(0x88, Gb | Eb | MF | kWriteMod, "mov");
    One(0x89, Gv | Ev | MF | kWriteMod, "mov");
    One(0x8A, Gb | Eb | kWriteReg, "mov");
    One(0x8B, Gv | Ev | kWriteReg, "mov");
    One(0x8C, kRegSpecial | Ew | MF | kWriteMod, "mov");
    One(0x8D, Gv | Ev | kWriteReg, "lea");
    One(0x8E, kRegSpecial | Ew, "mov");
    One(0x8F, Ev | Sz | kWriteMod, "pop");
    One(0x90, 0, "nop");
    // The loop starts at 1 so that 0x90 stays a plain nop with no operands (a static_assert in
    // OpcodeTables.cpp depends on this); 0x91-0x97 exchange eax with the register in the low bits.
    for (unsigned r = 1; r < 8; ++r) One(0x90 + r, kRegEaxAndLow | kWriteEaxLow, "xchg");
    One(0x98, kWriteEax, "cwde/cbw");
    One(0x99, 0, "cdq/cwd");
    One(0x9A, Iz, "call");
    One(0x9B, 0, "wait");
    One(0x9C, 0, "pushfd/pushf");
    One(0x9D, 0, "popfd/popf");
    One(0x9E, 0, "sahf");
    One(0x9F, kWriteEax, "lahf");
    // 0xA0-0xA3 move between the accumulator and a memory offset held in the immediate field; only
    // the loads, 0xA0 and 0xA1, write eax.
    One(0xA0, kRegAl | Iz | kWriteEax, "mov");
    One(0xA1, kRegEax | Iz | kWriteEax, "mov");
    One(0xA2, kRegAl | Iz, "mov");
    One(0xA3, kRegEax | Iz, "mov");
    One(0xA4, 0, "movsb");
    One(0xA5, 0, "movsd/movsw");
    One(0xA6, 0, "cmpsb");
    One(0xA7, 0, "cmpsd/cmpsw");
    One(0xA8, kRegAl | Ib, "test");
    One(0xA9, kRegEax | Iz, "test");
    One(0xAA, 0, "stosb");
    One(0xAB, 0, "stosd/stosw");
    One(0xAC, kWriteEax, "lodsb");
    One(0xAD, kWriteEax, "lodsd/lodsw");
    One(0xAE, 0, "scasb");
    One(0xAF, 0, "scasd/scasw");
    for (unsigned r = 0; r < 8; ++r) {
      One(0xB0 + r, kRegLowByte | Ib | kWriteLow, "mov");
      One(0xB8 + r, kRegLowOpSize | Iz | kWriteLow, "mov");
    }
    const char* group2 = "rol|ror|rcl|rcr|shl|shr|sal|sar";
    One(0xC0, Eb | Ib | Sz | kWriteMod, group2);
    One(0xC1, Ev | Ib | Sz | kWriteMod, group2);
    One(0xC2, Iw, "ret");
    One(0xC3, 0, "ret");
    One(0xC4, Gv | Ev | kWriteReg, "les");
    One(0xC5, Gv | Ev | kWriteReg, "lds");
    One(0xC6, Eb | Ib | Sz | kWriteMod, "mov");
    One(0xC7, Ev | Iz | Sz | kWriteMod, "mov");
    One(0xC8, Iw, "enter");
    One(0xC9, 0, "leave");
    One(0xCA, Iw, "ret");
    One(0xCB, 0, "ret");
    One(0xCC, 0, "int     3");
    One(0xCD, Ib, "int");
    One(0xCE, 0, "into");
    One(0xCF, 0, "iret");
    One(0xD0, Eb | Sz | kWriteMod, group2);
    One(0xD1, Ev | Sz | kWriteMod, group2);
    One(0xD2, Eb | Sz | kWriteMod, group2);
    One(0xD3, Ev | Sz | kWriteMod, group2);
    One(0xD4, Ib | kWriteEax, "aam");
    One(0xD5, Ib | kWriteEax, "aad");
    One(0xD6, kWriteEax, "salc");
    One(0xD7, kWriteEax, "xlat");
    // The x87 escapes take their per-reg flags from the BuildGroups rows; the first eight names go
    // with memory forms and the next eight with register forms, and inside one register-form name
    // '-' separates choices by the r/m field.
    One(0xD8, kModGroup, "add|mul|com|comp|sub|subr|div|divr|add|mul|com|comp|subr|sub|divr|div");
    One(0xD9, kModGroup,
        "ld||st|stp|ldenv|ldcw|nstenv|nstcw|ld|xch|nop|stp1|chs-abs---tst-xam|"
        "ld1-ldl2t-ldl2e-ldpi-ldlg2-ldln2-ldz|2xm1-yl2x-ptan-patan-xtract-prem1-decstp-incstp|"
        "prem-yl2xp1-sqrt-sincos-rndint-scale-sin-cos");
    One(0xDA, kModGroup, "iadd|imul|icom|icomp|isub|isubr|idiv|idivr|cmovb|cmove|cmovbe|cmovu||ucompp");
    One(0xDB, kModGroup,
        "ild|isttp|ist|istp||ld||stp|cmovnb|cmovne|cmovnbe|cmovnu|neni-ndisi-nclex-ninit-nsetpm|ucomi|comi");
    One(0xDC, kModGroup, "add|mul|com|comp|sub|subr|div|divr|add|mul|com|comp|subr|sub|divr|div");
    One(0xDD, kModGroup, "ld|isttp|st|stp|rstor||nsave|nstsw|free|xch4|st|stp|ucom|ucomp");
    One(0xDE, kModGroup, "iadd|imul|icom|icomp|isub|isubr|idiv|idivr|addp|mulp|comp5|compp|subrp|subp|divrp|divp");
    One(0xDF, kModGroup, "ild|isttp|ist|istp|bld|ild|bstp|istp|freep|xch7|stp8|stp9|nstsw  ax|ucomip|comip");
    One(0xE0, Ib | kRelative, "loopne");
    One(0xE1, Ib | kRelative, "loope");
    One(0xE2, Ib | kRelative, "loop");
    One(0xE3, Ib | kRelative, "jecxz");
    One(0xE4, kRegAl | Ib | kWriteEax, "in");
    One(0xE5, kRegEax | Ib | kWriteEax, "in");
    One(0xE6, kRegAl | Ib, "out");
    One(0xE7, kRegEax | Ib, "out");
    One(0xE8, Iz | kRelative, "call");
    One(0xE9, Iz | kRelative, "jmp");
    One(0xEA, Iz, "jmp");
    One(0xEB, Ib | kRelative, "jmp");
    One(0xEC, kRegAccDx | kWriteEax, "in");
    One(0xED, kRegAccDx | kWriteEax, "in");
    One(0xEE, kRegAccDx, "out");
    One(0xEF, kRegAccDx, "out");
    One(0xF1, 0, "int01");
    One(0xF4, 0, "hlt");
    One(0xF5, 0, "cmc");
    // Slot /1 has an empty name and an X in the group row, so that form decodes as invalid; only
    // /0, test, takes an immediate.
    One(0xF6, kModGroup, "test||not|neg|mul|imul|div|idiv");
    One(0xF7, kModGroup, "test||not|neg|mul|imul|div|idiv");
    One(0xF8, 0, "clc");
    One(0xF9, 0, "stc");
    One(0xFA, 0, "cli");
    One(0xFB, 0, "sti");
    One(0xFC, 0, "cld");
    One(0xFD, 0, "std");
    One(0xFE, Eb | Sz | kWriteMod, "inc|dec|call|call|jmp|jmp|push");
    One(0xFF, Ev | Sz | kWriteMod, "inc|dec|call|call|jmp|jmp|push");
    // Prefixes never reach the table; the escape byte selects the second one.
    for (unsigned op : {0x0Fu, 0x26u, 0x2Eu, 0x36u, 0x3Eu, 0x64u, 0x65u, 0x66u, 0x67u, 0xF0u, 0xF2u, 0xF3u})
      t.oneByte[op] = 0;
  }

  consteval void BuildTwoByte() {
    Two(0x00, Ew | kWriteMod, "sldt|str|lldt|ltr|verr|verw");
    // Sixteen slots, eight memory and eight register forms; the last register slot, /7, uses '-'
    // to pick an instruction by its r/m field.
    Two(0x01, kModDword | kWriteMod,
        "sgdt|sidt|lgdt|lidt|smsw||lmsw|invlpg|||||smsw||lmsw|swapgs-rdtscp-monitorx-mwaitx-clzero-rdpru-invlpgb-tlbsync");
    Two(0x02, Gv | Ew | kWriteReg, "lar");
    Two(0x03, Gv | Ew | kWriteReg, "lsl");
    Two(0x05, 0, "syscall");
    Two(0x06, 0, "clts");
    Two(0x07, 0, "sysret");
    Two(0x08, 0, "invd");
    Two(0x09, 0, "wbinvd");
    Two(0x0B, 0, "ud2");
    Two(0x0D, kModByte, "prefetch|prefetchw");
    Two(0x0E, 0, "femms");
    Two3dNow(0x0F, kRegMmx | kModQword | Ib);
    // In SSE templates '/' separates the forms chosen by mandatory prefix in the order none, 0x66,
    // 0xF2, 0xF3, and ':' separates a register form from a memory form; BuildSsePrefixes decides
    // which of those forms are valid.
    Two(0x10, Xmm, "movuPS//movPS/movPS");
    Two(0x11, Xmm | MF, "movuPS//movPS/movPS");
    Two(0x12, Xmm, "movhlPS:movlPS/movlPS/movddup/movsldup");
    Two(0x13, Xmm | MF, "movlPS");
    Two(0x14, Xmm, "unpcklPS");
    Two(0x15, Xmm, "unpckhPS");
    Two(0x16, Xmm, "movlhPS:movhPS/movhPS/movlhPS:movhPS/movshdup");
    Two(0x17, Xmm | MF, "movhPS");
    Two(0x18, kModByte, "prefetchnta|prefetcht0|prefetcht1|prefetcht2|prefetcht3");
    // 0F 19-1F are nops that still carry an r/m operand, so their ModR/M byte and any displacement
    // are part of the length.
    for (unsigned op = 0x19; op <= 0x1F; ++op) Two(op, Ev | Sz, "nop");
    Two(0x20, kRegSpecial | kModDword | MF | kWriteMod, "mov");
    Two(0x21, kRegSpecial | kModDword | MF | kWriteMod, "mov");
    Two(0x22, kRegSpecial | kModDword, "mov");
    Two(0x23, kRegSpecial | kModDword, "mov");
    Two(0x28, Xmm, "movaPS");
    Two(0x29, Xmm | MF, "movaPS");
    Two(0x2A, kRegXmm | kModQword, "cvtPi2PS");
    Two(0x2B, Xmm | MF, "movntPS");
    Two(0x2C, kRegMmx | kModOword, "cvttPS2Pi");
    Two(0x2D, kRegMmx | kModOword, "cvtPS2Pi");
    Two(0x2E, Xmm, "ucomisS");
    Two(0x2F, Xmm, "comisS");
    Two(0x30, 0, "wrmsr");
    Two(0x31, 0, "rdtsc");
    Two(0x32, 0, "rdmsr");
    Two(0x33, 0, "rdpmc");
    Two(0x34, 0, "sysenter");
    Two(0x35, 0, "sysexit");
    // Each condition-code family shares one template: 0F 40-4F cmov, 0F 80-8F near jumps with a
    // full-size displacement, 0F 90-9F set on a byte operand.
    for (unsigned c = 0; c < 16; ++c) {
      Two(0x40 + c, Gv | Ev | kWriteReg, "cmov%cc");
      Two(0x80 + c, Iz | kRelative, "j%cc");
      Two(0x90 + c, Eb | kWriteMod, "set%cc");
    }
    Two(0x50, kRegOpSize | kModOword | kWriteReg, "movmskPS");
    // The nullptr at index 0 and the loop start skip 0x50, set just above with its own flags; 0x5A
    // and 0x5B are also nullptr because they get their own templates just below.
    const char* sse5x[] = {nullptr,  "sqrtPS", "rsqrtPS", "rcpPS", "andPS", "andnPS", "orPS",   "xorPS",
                           "addPS",  "mulPS",  nullptr,   nullptr, "subPS", "minPS",  "divPS",  "maxPS"};
    for (unsigned i = 1; i < 16; ++i)
      if (sse5x[i]) Two(0x50 + i, Xmm, sse5x[i]);
    Two(0x5A, Xmm, "cvtPs2Pd/cvtPd2Ps/cvtPd2Ps");
    Two(0x5B, Xmm, "cvtdq2ps/cvtps2dq//cvttps2dq");
    const char* mmx6x[] = {"punpcklbw", "punpcklwd", "punpckldq", "packsswb", "pcmpgtb",    "pcmpgtw",
                           "pcmpgtd",   "packuswb",  "punpckhbw", "punpckhwd", "punpckhdq", "packssdw",
                           "punpcklqdq", "punpckhqdq"};
    // Fourteen names cover 0F 60-6D; the last two, the qdq unpacks, are then limited to the 0x66
    // form by BuildSsePrefixes.
    for (unsigned i = 0; i < 14; ++i) Two(0x60 + i, Mmx, mmx6x[i]);
    Two(0x6E, kRegMmx | kReg66 | kModDword, "movd");
    Two(0x6F, Mmx, "movq/movdqa//movdqu");
    Two(0x70, Mmx | Ib, "pshufw/pshufd/pshuflw/pshufhw");
    // These shift-by-immediate opcodes have no register operand: the reg field picks the
    // operation, so 0F 72 /4 is psrad, and empty slots have no name.
    Two(0x71, kModQword | kMod66 | Ib, "||psrlw||psraw||psllw");
    Two(0x72, kModQword | kMod66 | Ib, "||psrld||psrad||pslld");
    Two(0x73, kModQword | kMod66 | Ib, "||psrlq|psrldq|||psllq|pslldq");
    Two(0x74, Mmx, "pcmpeqb");
    Two(0x75, Mmx, "pcmpeqw");
    Two(0x76, Mmx, "pcmpeqd");
    Two(0x77, 0, "emms");
    Two(0x7C, Xmm, "haddpd");
    Two(0x7D, Xmm, "hsubpd");
    Two(0x7E, kRegMmx | kReg66 | kModDword | MF | kWriteMod, "movd///movq");
    Two(0x7F, Mmx | MF, "movq/movdqa//movdqu");
    Two(0xA0, 0, "push    %seg");
    Two(0xA1, 0, "pop     %seg");
    Two(0xA2, 0, "cpuid");
    Two(0xA3, Gv | Ev | MF, "bt");
    Two(0xA4, Gv | Ev | MF | Ib | kWriteMod, "shld");
    Two(0xA5, Gv | Ev | MF | kWriteMod, "shld");
    Two(0xA8, 0, "push    %seg");
    Two(0xA9, 0, "pop     %seg");
    Two(0xAA, 0, "rsm");
    Two(0xAB, Gv | Ev | MF | kWriteMod, "bts");
    Two(0xAC, Gv | Ev | MF | Ib | kWriteMod, "shrd");
    Two(0xAD, Gv | Ev | MF | kWriteMod, "shrd");
    Two(0xAE, kModDword, "fxsave|fxrstor|ldmxcsr|stmxcsr||lfence|mfence|sfence:clflush");
    Two(0xAF, Gv | Ev | kWriteReg, "imul");
    Two(0xB0, Gb | Eb | MF | kWriteEaxMod, "cmpxchg");
    Two(0xB1, Gv | Ev | MF | kWriteEaxMod, "cmpxchg");
    Two(0xB2, Gv | Ev | kWriteReg, "lss");
    Two(0xB3, Gv | Ev | MF | kWriteMod, "btr");
    Two(0xB4, Gv | Ev | kWriteReg, "lfs");
    Two(0xB5, Gv | Ev | kWriteReg, "lgs");
    Two(0xB6, Gv | Eb | Sz | kWriteReg, "movzx");
    Two(0xB7, Gv | Ew | Sz | kWriteReg, "movzx");
    Two(0xBA, Ev | Ib | Sz | kWriteMod, "||||bt|bts|btr|btc");
    Two(0xBB, Gv | Ev | MF | kWriteMod, "btc");
    Two(0xBC, Gv | Ev | kWriteReg, "bsf");
    Two(0xBD, Gv | Ev | kWriteReg, "bsr");
    Two(0xBE, Gv | Eb | Sz | kWriteReg, "movsx");
    Two(0xBF, Gv | Ew | Sz | kWriteReg, "movsx");
    Two(0xC0, Gb | Eb | MF | kWriteRegMod, "xadd");
    Two(0xC1, Gv | Ev | MF | kWriteRegMod, "xadd");
    Two(0xC2, Xmm | Ib, "cmpPS");
    Two(0xC3, kRegOpSize | kModDword | MF, "movnti");
    Two(0xC4, kRegMmx | kReg66 | kModDword | Ib, "pinsrw");
    Two(0xC5, kRegOpSize | kModQword | kMod66 | Ib | kWriteReg, "pextrw");
    Two(0xC6, Xmm | Ib, "shufPS");
    Two(0xC7, kModQword | Sz, "cmpxchg8b");
    for (unsigned r = 0; r < 8; ++r) Two(0xC8 + r, kRegLowOpSize | kWriteLow, "bswap");
    Two(0xD0, Xmm, "addsubpd");
    // A nullptr slot either gets its own Two call (D0 above; D6, D7, E6, E7, F0 and F7 below) or
    // stays invalid, like 0F FF.
    const char* mmxDx[] = {nullptr, "psrlw", "psrld", "psrlq", "paddq",   "pmullw",  nullptr, nullptr,
                           "psubusb", "psubusw", "pminub", "pand", "paddusb", "paddusw", "pmaxub", "pandn"};
    const char* mmxEx[] = {"pavgb",  "psraw",  "psrad",  "pavgw", "pmulhuw", "pmulhw", nullptr, nullptr,
                           "psubsb", "psubsw", "pminsw", "por",   "paddsb",  "paddsw", "pmaxsw", "pxor"};
    const char* mmxFx[] = {nullptr,  "psllw", "pslld", "psllq", "pmuludq", "pmaddwd", "psadbw", nullptr,
                           "psubb",  "psubw", "psubd", "psubq", "paddb",   "paddw",   "paddd",  nullptr};
    for (unsigned i = 0; i < 16; ++i) {
      if (mmxDx[i]) Two(0xD0 + i, Mmx, mmxDx[i]);
      if (mmxEx[i]) Two(0xE0 + i, Mmx, mmxEx[i]);
      if (mmxFx[i]) Two(0xF0 + i, Mmx, mmxFx[i]);
    }
    Two(0xD6, kRegXmm | kModQword | MF, "movq//movdq2q/movq2dq");
    Two(0xD7, kRegOpSize | kModQword | kMod66 | kWriteReg, "pmovmskb");
    Two(0xE6, Xmm, "cvttpd2dq//cvtpd2dq/cvtdq2pd");
    Two(0xE7, Mmx | MF, "movntq/movntdq");
    Two(0xF0, Xmm, "lddqu");
    Two(0xF7, Mmx, "maskmovq/maskmovdqu");
  }

  // Starts from a copy of the finished one-byte tables and patches only the bytes whose meaning
  // differs in 64-bit mode.
  consteval void BuildLongMode() {
    t.oneByte64 = t.oneByte;
    t.oneByteMnemonic64 = t.oneByteMnemonic;
    // Segment pushes and pops, BCD adjustments, pusha/popa, bound, the
    // 0x82 alias of 0x80, far pointers, les/lds (VEX there, not decoded),
    // into, aam, aad and salc.
    for (unsigned op : {0x06u, 0x07u, 0x0Eu, 0x16u, 0x17u, 0x1Eu, 0x1Fu, 0x27u, 0x2Fu, 0x37u, 0x3Fu, 0x60u,
                        0x61u, 0x62u, 0x82u, 0x9Au, 0xC4u, 0xC5u, 0xCEu, 0xD4u, 0xD5u, 0xD6u, 0xEAu}) {
      t.oneByte64[op] = X;
      t.oneByteMnemonic64[op] = 0;
    }
    // In 64-bit mode 0x40-0x4F are REX prefixes, so, like the legacy prefixes, they get flags 0
    // and no template in place of inc and dec.
    for (unsigned op = 0x40; op <= 0x4F; ++op) {
      t.oneByte64[op] = 0;
      t.oneByteMnemonic64[op] = 0;
    }
    // 0x63 changes from arpl to movsxd, which writes a register from a 32-bit r/m operand.
    t.oneByte64[0x63] = Gv | kModDword | kWriteReg;
    t.oneByteMnemonic64[0x63] = MnemonicOf("movsxd");
  }

  // The caller picks the row index; GroupRowsMatchTheirOpcodes in OpcodeTables.cpp checks that
  // each row's opcode matches what GroupRowIndex maps to it.
  consteval void Group(unsigned row, std::uint8_t opcode, std::array<std::uint16_t, 8> memory,
             std::array<std::uint16_t, 8> registers) {
    t.groups[row] = TGroupRow{opcode, memory, registers};
  }

  // One row for each kModGroup opcode, with flags per reg value kept apart for memory forms (mod
  // != 3) and register forms. An X makes just that form invalid: D9 /1 with memory is X, while D9
  // /1 with a register is STi.
  consteval void BuildGroups() {
    constexpr std::uint16_t W = kWriteMod;
    Group(0, 0xF6, {Eb | Ib | Sz, X, Eb | Sz | W, Eb | Sz | W, Eb | Sz, Eb | Sz, Eb | Sz, Eb | Sz},
          {Eb | Ib, X, Eb | W, Eb | W, Eb, Eb, Eb, Eb});
    Group(1, 0xF7, {Ev | Iz | Sz, X, Ev | Sz | W, Ev | Sz | W, Ev | Sz, Ev | Sz, Ev | Sz, Ev | Sz},
          {Ev | Iz, X, Ev | W, Ev | W, Ev, Ev, Ev, Ev});
    // D, Q, Wd and T are memory operand sizes shown in the text; SS pairs st with st(i), and SR
    // does the same with the r/m operand first.
    constexpr std::uint16_t D = kModDword | Sz, Q = kModQword | Sz, Wd = kModWord | Sz, T = kModTbyte | Sz;
    constexpr std::uint16_t M = kModDword;  // environment and state images: no size
    constexpr std::uint16_t SS = St | STi, SR = St | STi | MF;
    Group(2, 0xD8, {D, D, D, D, D, D, D, D}, {SS, SS, STi, STi, SS, SS, SS, SS});
    Group(3, 0xD9, {D, X, D, D, M, Wd, M, Wd}, {STi, STi, 0, STi, 0, 0, 0, 0});
    Group(4, 0xDA, {D, D, D, D, D, D, D, D}, {SS, SS, SS, SS, X, 0, X, X});
    Group(5, 0xDB, {D, D, D, D, X, T, X, T}, {SS, SS, SS, SS, 0, SS, SS, X});
    Group(6, 0xDC, {Q, Q, Q, Q, Q, Q, Q, Q}, {SR, SR, STi, STi, SR, SR, SR, SR});
    Group(7, 0xDD, {Q, Q, Q, Q, M, X, M, Wd}, {STi, STi, STi, STi, STi, STi, X, X});
    Group(8, 0xDE, {Wd, Wd, Wd, Wd, Wd, Wd, Wd, Wd}, {SR, SR, STi, 0, SR, SR, SR, SR});
    // DF /4 in register form matches the "nstsw  ax" template slot, so its flags only mark eax as
    // written and name no operands.
    Group(9, 0xDF, {Wd, Wd, Wd, Wd, T, Q, T, Q}, {STi, STi, STi, STi, kWriteEax, SS, SS, X});
  }

  // Records, per two-byte opcode, which mandatory prefixes (none, 0x66, 0xF2, 0xF3) give a valid
  // form; the closing loop treats an entry still at 0 as unset.
  consteval void BuildSsePrefixes() {
    auto set = [&](std::uint8_t mask, std::initializer_list<unsigned> ops) {
      for (unsigned op : ops) t.twoByteSsePrefixes[op] = mask;
    };
    constexpr std::uint8_t All = kSseNone | kSse66 | kSseF2 | kSseF3, Packed = kSseNone | kSse66;
    set(All, {0x10, 0x11, 0x12, 0x2A, 0x2C, 0x2D, 0x51, 0x58, 0x59, 0x5A, 0x5C, 0x5D, 0x5E, 0x5F, 0x70, 0xC2});
    set(Packed, {0x13, 0x14, 0x15, 0x17, 0x28, 0x29, 0x2B, 0x2E, 0x2F, 0x50, 0x54, 0x55, 0x56, 0x57, 0xC6,
                 0xC4, 0xC5, 0xE7, 0xF7});
    set(kSseNone | kSse66 | kSseF3, {0x16, 0x5B, 0x6F, 0x7E, 0x7F});
    set(kSseNone | kSseF3, {0x52, 0x53});
    set(kSse66, {0x6C, 0x6D});
    set(kSse66 | kSseF2, {0x7C, 0x7D, 0xD0});
    set(kSse66 | kSseF2 | kSseF3, {0xD6, 0xE6});
    set(kSseF2, {0xF0});
    set(kSseNone, {0x77, 0xAE, 0xC3});
    // Every other MMX operation takes an XMM form with 0x66 and nothing else.
    for (unsigned op = 0x60; op <= 0xFE; ++op) {
      bool mmx = (op >= 0x60 && op <= 0x76) || (op >= 0xD1 && op <= 0xFE);
      if (mmx && t.twoByteSsePrefixes[op] == 0 && t.twoByte[op] != X) t.twoByteSsePrefixes[op] = Packed;
    }
  }
};

}  // namespace opcode_table_builder

// Constant-initialised: the crash path finds the tables ready, with no
// initialisation guard and nothing built at run time.
inline constexpr TOpcodeTables kOpcodeTables = opcode_table_builder::TOpcodeTableBuilder().t;

}  // namespace ruvex
