// Register states of LC_THREAD and LC_UNIXTHREAD, by CPU family and flavor.
#include <span>
#include "macho_dump.hpp"

namespace {

// Walks a run of saved register states, each a flavor word, a count word and the state's bytes,
// and prints them as text. print_thread_state picks a table of flavor_t rows by CPU type for
// print_states, which copies a known state into a zeroed local buffer, brings it to host order
// with the row's swapper and then calls its printer. The printers therefore read host-order values
// at fixed offsets and do no bounds checks. An unknown flavor or CPU type goes to
// dump_raw_state_words and skip_state instead. thread_state_swapped decides throughout whether
// file words are reversed.
bool read_state_word(const uint8_t *&cursor, const uint8_t *end, uint32_t &value)
{
  // A tail of one to three bytes counts as the end: it is dropped, not read as part of a word.
  if ( end - cursor < 4 )
  {
    // The callers ignore the result and rely on these two assignments: the value is defined even
    // on failure, and cursor == end stops their loops. A header cut after its flavor thus reads as
    // count 0.
    value = 0;
    cursor = end;
    return false;
  }
  memcpy(&value, cursor, 4);
  cursor += 4;
  if ( thread_state_swapped )
    value = swap32(value);
  return true;
}


// off is in bytes while n counts words, so the bytes touched run from off to off + 4 * n. Nothing
// is checked here: the constants in the swappers must stay within the count * 4 bytes of their
// flavor row.
void swap_words(uint8_t *s, size_t off, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    reverse_bytes(s + off + 4 * i, 4);
}
// An 8-byte register has to be reversed as a whole; reversing it as two words would leave its
// halves exchanged.
void swap_quads(uint8_t *s, size_t off, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    reverse_bytes(s + off + 8 * i, 8);
}

// Swappers: the state in file order becomes host order.
void swap_arm32(uint8_t *s) { swap_words(s, 0, 17); }
// The 33 quads are x0 to pc and end at 33 * 8 = 264. Two words bring the state to 272 bytes, the
// 68 words of its flavor row; arm64_regs shows the first of them, cpsr, and leaves out the second.
void swap_arm64(uint8_t *s)
{
  swap_quads(s, 0, 33);
  swap_words(s, 264, 2);
}
void swap_i386_thread(uint8_t *s)
{
  // The shared swapper is given a uint32_t array, so the bytes are copied out and back; the byte
  // buffer itself is not accessed through a word pointer.
  uint32_t w[16];
  memcpy(w, s, 64);
  swap_i386_thread_state(w);
  memcpy(s, w, 64);
}
void swap_x86_64(uint8_t *s) { swap_quads(s, 0, 21); }
void swap_ppc_thread(uint8_t *s) { swap_words(s, 0, 40); }
void swap_ppc_float(uint8_t *s)
{
  swap_quads(s, 0, 32);
  swap_words(s, 256, 2);
}
void swap_ppc_exception(uint8_t *s) { swap_words(s, 0, 8); }
// cr is a lone word at 272 and the 8-byte run resumes at 280, so bytes 276 to 279 stay as they
// are, as do 308 to 311 after vrsave. The offsets have to agree with those in ppc64_regs.
void swap_ppc_thread64(uint8_t *s)
{
  swap_quads(s, 0, 34);
  swap_words(s, 272, 1);
  swap_quads(s, 280, 3);
  swap_words(s, 304, 1);
}
// dar is the one quad; the six words after it are dsisr, exception and the four of pad1, which end
// at byte 32.
void swap_ppc_exception64(uint8_t *s)
{
  swap_quads(s, 0, 1);
  swap_words(s, 8, 6);
}

// A register of a saved state: the text before its value, where it sits, 4 or 8 bytes.
struct reg_t {
  const char *label;
  // Byte offset into the host-order state. It must fall on a unit that the flavor's swapper
  // reversed with the same size, or the value comes out scrambled.
  uint16_t at;
  uint8_t size;
};

// The registers in rows of per_line, each row opened by prefix and its values apart by sep.
void print_registers(const uint8_t *s, std::span<const reg_t> regs, size_t per_line, const char *prefix,
                     const char *sep)
{
  for ( size_t i = 0; i < regs.size(); i++ )
  {
    const reg_t &r = regs[i];
    // A size other than 8 is loaded as 4 bytes and widened, so one format serves both.
    unsigned long long v = r.size == 8 ? load_host64(s + r.at) : load_host32(s + r.at);
    // The width is two hex digits per byte: 8 for a 4-byte register, 16 for an 8-byte one.
    print_stdout("%s%s%0*llx", i % per_line == 0 ? prefix : sep, r.label, int(r.size) * 2, v);
    // The second test closes a short last row. With 17 registers in rows of 4, index 16 opens a
    // fifth row and also ends it; with 16, index 15 meets both tests but still gives one newline.
    if ( i % per_line == per_line - 1 || i + 1 == regs.size() )
      print_stdout("\n");
  }
}

// Prefix and separator are empty for the ARM tables, so the labels carry all the spacing and are
// padded to equal width.
constexpr reg_t arm32_regs[] = {
    {"  r0: ", 0, 4},  {"  r1: ", 4, 4},  {"  r2: ", 8, 4},  {"  r3: ", 12, 4}, {"  r4: ", 16, 4}, {"  r5: ", 20, 4},
    {"  r6: ", 24, 4}, {"  r7: ", 28, 4}, {"  r8: ", 32, 4}, {"  r9: ", 36, 4}, {" r10: ", 40, 4}, {" r11: ", 44, 4},
    {" r12: ", 48, 4}, {"  sp: ", 52, 4}, {"  lr: ", 56, 4}, {"  pc: ", 60, 4}, {"cpsr: ", 64, 4},
};
constexpr reg_t arm64_regs[] = {
    {"  x0: ", 0, 8},   {"  x1: ", 8, 8},   {"  x2: ", 16, 8},  {"  x3: ", 24, 8},  {"  x4: ", 32, 8},
    {"  x5: ", 40, 8},  {"  x6: ", 48, 8},  {"  x7: ", 56, 8},  {"  x8: ", 64, 8},  {"  x9: ", 72, 8},
    {" x10: ", 80, 8},  {" x11: ", 88, 8},  {" x12: ", 96, 8},  {" x13: ", 104, 8}, {" x14: ", 112, 8},
    {" x15: ", 120, 8}, {" x16: ", 128, 8}, {" x17: ", 136, 8}, {" x18: ", 144, 8}, {" x19: ", 152, 8},
    {" x20: ", 160, 8}, {" x21: ", 168, 8}, {" x22: ", 176, 8}, {" x23: ", 184, 8}, {" x24: ", 192, 8},
    {" x25: ", 200, 8}, {" x26: ", 208, 8}, {" x27: ", 216, 8}, {" x28: ", 224, 8}, {"  fp: ", 232, 8},
    {"  lr: ", 240, 8}, {"  sp: ", 248, 8}, {"  pc: ", 256, 8}, {"cpsr: ", 264, 4},
};
// The extra blanks suit rows of four: indexes 1, 5, 9 and 13 share the second column and are
// padded to the width of eflags. Reordering the entries or changing per_line breaks the alignment.
constexpr reg_t i386_regs[] = {
    {"eax 0x", 0, 4},  {"ebx    0x", 4, 4},  {"ecx 0x", 8, 4},  {"edx 0x", 12, 4},
    {"edi 0x", 16, 4}, {"esi    0x", 20, 4}, {"ebp 0x", 24, 4}, {"esp 0x", 28, 4},
    {"ss  0x", 32, 4}, {"eflags 0x", 36, 4}, {"eip 0x", 40, 4}, {"cs  0x", 44, 4},
    {"ds  0x", 48, 4}, {"es     0x", 52, 4}, {"fs  0x", 56, 4}, {"gs  0x", 60, 4},
};
constexpr reg_t x86_64_regs[] = {
    {"rax 0x", 0, 8},     {"rbx    0x", 8, 8}, {"rcx 0x", 16, 8},     {"rdx 0x", 24, 8},     {"rdi 0x", 32, 8},
    {"rsi    0x", 40, 8}, {"rbp 0x", 48, 8},   {"rsp 0x", 56, 8},     {"r8  0x", 64, 8},     {"r9     0x", 72, 8},
    {"r10 0x", 80, 8},    {"r11 0x", 88, 8},   {"r12 0x", 96, 8},     {"r13    0x", 104, 8}, {"r14 0x", 112, 8},
    {"r15 0x", 120, 8},   {"rip 0x", 128, 8},  {"rflags 0x", 136, 8}, {"cs  0x", 144, 8},    {"fs  0x", 152, 8},
    {"gs  0x", 160, 8},
};
// The PowerPC states keep srr0 and srr1 first.
constexpr reg_t ppc_regs[] = {
    {"r0  0x", 8, 4},   {"r1  0x", 12, 4},  {"r2  0x", 16, 4},     {"r3   0x", 20, 4},  {"r4   0x", 24, 4},
    {"r5  0x", 28, 4},  {"r6  0x", 32, 4},  {"r7  0x", 36, 4},     {"r8   0x", 40, 4},  {"r9   0x", 44, 4},
    {"r10 0x", 48, 4},  {"r11 0x", 52, 4},  {"r12 0x", 56, 4},     {"r13  0x", 60, 4},  {"r14  0x", 64, 4},
    {"r15 0x", 68, 4},  {"r16 0x", 72, 4},  {"r17 0x", 76, 4},     {"r18  0x", 80, 4},  {"r19  0x", 84, 4},
    {"r20 0x", 88, 4},  {"r21 0x", 92, 4},  {"r22 0x", 96, 4},     {"r23  0x", 100, 4}, {"r24  0x", 104, 4},
    {"r25 0x", 108, 4}, {"r26 0x", 112, 4}, {"r27 0x", 116, 4},    {"r28  0x", 120, 4}, {"r29  0x", 124, 4},
    {"r30 0x", 128, 4}, {"r31 0x", 132, 4}, {"cr  0x", 136, 4},    {"xer  0x", 140, 4}, {"lr   0x", 144, 4},
    {"ctr 0x", 148, 4}, {"mq  0x", 152, 4}, {"vrsave 0x", 156, 4}, {"srr0 0x", 0, 4},   {"srr1 0x", 4, 4},
};
// The row prefix is empty here, so each label that opens a row of three holds its own indentation.
// Table order is print order: srr0 and srr1 come last although they sit at offsets 0 and 8.
constexpr reg_t ppc64_regs[] = {
    {"    r0  0x", 16, 8},  {"r1  0x", 24, 8},        {"r2   0x", 32, 8},     {"    r3  0x", 40, 8},
    {"r4  0x", 48, 8},      {"r5   0x", 56, 8},       {"    r6  0x", 64, 8},  {"r7  0x", 72, 8},
    {"r8   0x", 80, 8},     {"    r9  0x", 88, 8},    {"r10 0x", 96, 8},      {"r11  0x", 104, 8},
    {"   r12  0x", 112, 8}, {"r13 0x", 120, 8},       {"r14  0x", 128, 8},    {"   r15  0x", 136, 8},
    {"r16 0x", 144, 8},     {"r17  0x", 152, 8},      {"   r18  0x", 160, 8}, {"r19 0x", 168, 8},
    {"r20  0x", 176, 8},    {"   r21  0x", 184, 8},   {"r22 0x", 192, 8},     {"r23  0x", 200, 8},
    {"   r24  0x", 208, 8}, {"r25 0x", 216, 8},       {"r26  0x", 224, 8},    {"   r27  0x", 232, 8},
    {"r28 0x", 240, 8},     {"r29  0x", 248, 8},      {"   r30  0x", 256, 8}, {"r31 0x", 264, 8},
    {"cr   0x", 272, 4},    {"   xer  0x", 280, 8},   {"lr  0x", 288, 8},     {"ctr  0x", 296, 8},
    {"vrsave  0x", 304, 4}, {"       srr0 0x", 0, 8}, {"srr1 0x", 8, 8},
};

void print_arm32(const uint8_t *s)
{
  print_stdout(" regs\n");
  print_registers(s, arm32_regs, 4, "", "");
}

void print_arm64(const uint8_t *s)
{
  print_stdout(" regs\n");
  print_registers(s, arm64_regs, 3, "", "");
}

void print_i386_thread(const uint8_t *s) { print_registers(s, i386_regs, 4, "\t    ", " "); }

void print_x86_64(const uint8_t *s) { print_registers(s, x86_64_regs, 4, "\t    ", " "); }

// trapno is a 16-bit load shown in eight digits. Bytes 2 and 3 are not printed, and err starts at
// the next word.
void print_i386_exception(const uint8_t *s)
{
  print_stdout("\t    trapno 0x%08x err 0x%08x faultvaddr 0x%08x\n", load_host16(s), load_host32(s + 4),
               load_host32(s + 8));
}

void print_bytes(const uint8_t *p, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    print_stdout("%02x ", p[i]);
}

// An x87 register takes 10 bytes of its 16-byte slot, and the remaining 6 are reserved. The bytes
// are shown in buffer order, not as a number.
void print_mmst_register(const uint8_t *r)
{
  print_stdout("\t      mmst_reg  ");
  print_bytes(r, 10);
  print_stdout("\n\t      mmst_rsrv ");
  print_bytes(r + 10, 6);
  print_stdout("\n");
}

void print_xmm_register(const uint8_t *r)
{
  print_stdout("\t      xmm_reg ");
  print_bytes(r, 16);
  print_stdout("\n");
}

// The fixed offsets cover the whole state: 40 bytes of control fields, 8 * 16 of stmm to 168, 8 *
// 16 of xmm to 296, 14 * 16 reserved to 520 and a last word to 524, which is the 131 words of the
// flavor row.
void print_i386_float(const uint8_t *s)
{
  print_stdout("\t    fpu_reserved[0] %d fpu_reserved[1] %d\n", int32_t(load_host32(s)), int32_t(load_host32(s + 4)));
  // For example, fcw 0x037F has all six exception masks set, precision bits 3 (FP_PREC_64B) and
  // rounding bits 0 (FP_RND_NEAR).
  uint16_t fcw = load_host16(s + 8), fsw = load_host16(s + 10);
  print_stdout("\t    control: invalid %d denorm %d zdiv %d ovrfl %d undfl %d precis %d\n", fcw & 1, (fcw >> 1) & 1,
               (fcw >> 2) & 1, (fcw >> 3) & 1, (fcw >> 4) & 1, (fcw >> 5) & 1);
  print_stdout("\t\t     pc ");
  switch ( (fcw >> 8) & 3 )
  {
    case 0:
      print_stdout("FP_PREC_24B ");
      break;
    case 1:
      // Precision value 1 is a reserved encoding without a name, so the number itself is printed.
      print_stdout("%d ", 1);
      break;
    case 2:
      print_stdout("FP_PREC_53B ");
      break;
    default:
      print_stdout("FP_PREC_64B ");
      break;
  }
  print_stdout("rc ");
  static const char *const rounding[4] = {"FP_RND_NEAR ", "FP_RND_DOWN ", "FP_RND_UP ", "FP_CHOP "};
  print_stdout("%s", rounding[(fcw >> 10) & 3]);
  print_stdout("\n");
  print_stdout("\t    status: invalid %d denorm %d zdiv %d ovrfl %d undfl %d precis %d stkflt %d\n", fsw & 1,
               (fsw >> 1) & 1, (fsw >> 2) & 1, (fsw >> 3) & 1, (fsw >> 4) & 1, (fsw >> 5) & 1, (fsw >> 6) & 1);
  // tos is a three-bit field, bits 11 to 13, and splits the condition codes: c0 to c2 lie below it
  // and c3 above. A status of 0x3800 gives tos 7.
  print_stdout("\t            errsumm %d c0 %d c1 %d c2 %d tos %d c3 %d busy %d\n", (fsw >> 7) & 1, (fsw >> 8) & 1,
               (fsw >> 9) & 1, (fsw >> 10) & 1, (fsw >> 11) & 7, (fsw >> 14) & 1, (fsw >> 15) & 1);
  print_stdout("\t    fpu_ftw 0x%02x fpu_rsrv1 0x%02x fpu_fop 0x%04x fpu_ip 0x%08x\n", s[12], s[13],
               load_host16(s + 14), load_host32(s + 16));
  print_stdout("\t    fpu_cs 0x%04x fpu_rsrv2 0x%04x fpu_dp 0x%08x fpu_ds 0x%04x\n", load_host16(s + 20),
               load_host16(s + 22), load_host32(s + 24), load_host16(s + 28));
  print_stdout("\t    fpu_rsrv3 0x%04x fpu_mxcsr 0x%08x fpu_mxcsrmask 0x%08x\n", load_host16(s + 30),
               load_host32(s + 32), load_host32(s + 36));
  for ( int i = 0; i < 8; i++ )
  {
    print_stdout("\t    fpu_stmm%d:\n", i);
    print_mmst_register(s + 40 + 16 * i);
  }
  for ( int i = 0; i < 8; i++ )
  {
    print_stdout("\t    fpu_xmm%d:\n", i);
    print_xmm_register(s + 168 + 16 * i);
  }
  print_stdout("\t    fpu_rsrv4:\n");
  for ( int r = 0; r < 14; r++ )
  {
    print_stdout("\t            ");
    print_bytes(s + 296 + 16 * r, 16);
    print_stdout("\n");
  }
  print_stdout("\t    fpu_reserved1 0x%08x\n", load_host32(s + 520));
}

void print_ppc_thread(const uint8_t *s) { print_registers(s, ppc_regs, 5, "    ", " "); }

void print_ppc_float(const uint8_t *s)
{
  for ( int i = 0; i < 32; i += 2 )
  {
    double a, b;
    // The swapper has already reversed each double as 8 bytes; memcpy then reads it from the byte
    // buffer without needing alignment.
    memcpy(&a, s + 8 * i, 8);
    memcpy(&b, s + 8 * (i + 1), 8);
    // One-digit register names get an extra blank to keep the columns. i is even, so the pair f8
    // and f9 is the last of these and no pair mixes the two widths.
    if ( i < 10 )
      print_stdout("       f%d  %f    f%d  %f\n", i, a, i + 1, b);
    else
      print_stdout("       f%d %f    f%d %f\n", i, a, i + 1, b);
  }
  print_stdout("       fpscr_pad 0x%x fpscr 0x%x\n", load_host32(s + 256), load_host32(s + 260));
}

// Shared by both exception printers: dar, dsisr and their neighbours fill 16 bytes in either
// layout, so pad1 starts at the same offset.
void print_ppc_pad1(const uint8_t *s)
{
  print_stdout("      pad1[0] 0x%x pad1[1] 0x%x pad1[2] 0x%x pad1[3] 0x%x\n", load_host32(s), load_host32(s + 4),
               load_host32(s + 8), load_host32(s + 12));
}

void print_ppc_exception(const uint8_t *s)
{
  print_stdout("      dar 0x%x dsisr 0x%x exception 0x%x pad0 0x%x\n", load_host32(s), load_host32(s + 4),
               load_host32(s + 8), load_host32(s + 12));
  print_ppc_pad1(s + 16);
}

void print_ppc_thread64(const uint8_t *s) { print_registers(s, ppc64_regs, 3, "", " "); }

void print_ppc_exception64(const uint8_t *s)
{
  print_stdout("      dar 0x%016llx dsisr 0x%x exception 0x%x\n", (unsigned long long)load_host64(s),
               load_host32(s + 8), load_host32(s + 12));
  print_ppc_pad1(s + 16);
}

// A new flavor needs just a row, provided that its swap and print stay within count * 4 bytes and
// that the buffer in print_states can hold them.
struct flavor_t {
  uint32_t flavor;
  const char *flavor_line;
  const char *count_line;     // the count is the expected one
  // This is used as a format string with the file's count as its argument, so it needs exactly one
  // %u.
  const char *bad_count_line; // "%u" and the expected name
  uint32_t count;             // in words: the state is count * 4 bytes
  void (*swap)(uint8_t *);
  void (*print)(const uint8_t *);
};

const flavor_t arm_flavors[] = {
    {1, "      flavor ARM_THREAD_STATE\n", "      count ARM_THREAD_STATE_COUNT\n",
     "      count %u (not ARM_THREAD_STATE_COUNT)\n", 17, swap_arm32, print_arm32},
    {6, "      flavor ARM_THREAD_STATE64\n", "      count ARM_THREAD_STATE64_COUNT\n",
     "      count %u (not ARM_THREAD_STATE64_COUNT)\n", 68, swap_arm64, print_arm64},
};
const flavor_t i386_flavors[] = {
    {1, "     flavor i386_THREAD_STATE\n", "      count i386_THREAD_STATE_COUNT\n",
     "      count %u (not i386_THREAD_STATE_COUNT)\n", 16, swap_i386_thread, print_i386_thread},
    {2, "     flavor i386_FLOAT_STATE\n", "      count i386_FLOAT_STATE_COUNT\n",
     "      count %u (not i386_FLOAT_STATE_COUNT)\n", 131, swap_i386_float_state, print_i386_float},
    {3, "     flavor i386_EXCEPTION_STATE\n", "      count I386_EXCEPTION_STATE_COUNT\n",
     "      count %u (not I386_EXCEPTION_STATE_COUNT)\n", 3, swap_i386_exception_state, print_i386_exception},
};
const flavor_t x86_64_flavors[] = {
    {1, "     flavor x86_THREAD_STATE32\n", "      count x86_THREAD_STATE32_COUNT\n",
     "      count %u (not x86_THREAD_STATE32_COUNT\n", 16, swap_i386_thread, print_i386_thread},
    {4, "     flavor x86_THREAD_STATE64\n", "      count x86_THREAD_STATE64_COUNT\n",
     "      count %u (not x86_THREAD_STATE64_COUNT\n", 42, swap_x86_64, print_x86_64},
};
// Flavor 4 has no row, so print_states reports it as unknown and dumps its words.
const flavor_t ppc_flavors[] = {
    {1, "      flavor PPC_THREAD_STATE\n", "      count PPC_THREAD_STATE_COUNT\n",
     "      count %u (not PPC_THREAD_STATE_COUNT)\n", 40, swap_ppc_thread, print_ppc_thread},
    {2, "      flavor PPC_FLOAT_STATE\n", "      count PPC_FLOAT_STATE_COUNT\n",
     "      count %u (not PPC_FLOAT_STATE_COUNT)\n", 66, swap_ppc_float, print_ppc_float},
    {3, "      flavor PPC_EXCEPTION_STATE\n", "      count PPC_EXCEPTION_STATE_COUNT\n",
     "      count %u (not PPC_EXCEPTION_STATE_COUNT)\n", 8, swap_ppc_exception, print_ppc_exception},
    {5, "     flavor PPC_THREAD_STATE64\n", "      count PPC_THREAD_STATE64_COUNT\n",
     "      count %u (not PPC_THREAD_STATE64_COUNT)\n", 78, swap_ppc_thread64, print_ppc_thread64},
    {6, "      flavor PPC_EXCEPTION_STATE64\n", "      count PPC_EXCEPTION_STATE64_COUNT\n",
     "      count %u (not PPC_EXCEPTION_STATE64_COUNT)\n", 8, swap_ppc_exception64, print_ppc_exception64},
};

void skip_state(const uint8_t *&cursor, const uint8_t *end, uint32_t count)
{
  // The product is taken in 64 bits. In 32 bits a count of 0x40000000 would wrap to 0 and leave
  // the cursor in front of the state it should pass.
  if ( uint64_t(count) * 4 <= uint64_t(end - cursor) )
    cursor += uint64_t(count) * 4;
  else
    cursor = end;
}

// partial: a short state keeps the bytes that are there (else it is all zeros).
void print_states(const uint8_t *cursor, const uint8_t *end, const flavor_t *flavors, size_t nflavors, bool partial)
{
  // Each pass consumes a header or moves to the end, so the loop finishes even when every count is
  // 0.
  while ( cursor < end )
  {
    uint32_t flavor, count;
    read_state_word(cursor, end, flavor);
    read_state_word(cursor, end, count);
    const flavor_t *f = nullptr;
    for ( size_t i = 0; i < nflavors; i++ )
      if ( flavors[i].flavor == flavor )
        f = &flavors[i];
    if ( f == nullptr )
    {
      print_stdout("     flavor %u (unknown)\n", flavor);
      print_stdout("      count %u\n", count);
      print_stdout("      state:\n");
      // The dump gets the cursor by value and does not move it, so skip_state must follow before
      // the next header is read.
      dump_raw_state_words(cursor, end, count, thread_state_swapped);
      skip_state(cursor, end, count);
      continue;
    }
    print_stdout("%s", f->flavor_line);
    if ( count == f->count )
      print_stdout("%s", f->count_line);
    else
      print_stdout(f->bad_count_line, count);
    // The largest row, i386_FLOAT_STATE, needs 524 bytes. A row of more than 132 words would
    // overrun this buffer. The zeros stand in for whatever the file does not supply.
    uint8_t state[528] = {};
    // For a known flavor the table's count sets how much is copied and passed over; the count from
    // the file affects just the printed line.
    size_t size = size_t(f->count) * 4, left = size_t(end - cursor);
    if ( left >= size )
    {
      memcpy(state, cursor, size);
      cursor += size;
    }
    else
    {
      // With 40 of the 64 bytes of an i386 thread state left, partial shows the first ten
      // registers and zeros for the other six; without it all sixteen are zero.
      if ( partial )
        memcpy(state, cursor, left);
      cursor = end;
    }
    // Swapping works on the copy, so the file's bytes stay unchanged, and it must come before
    // print, which expects host order.
    if ( thread_state_swapped )
      f->swap(state);
    f->print(state);
  }
}

} // namespace

// Takes the byte order as an argument and clamps count to the whole words that remain: with 10
// bytes left and a count of 3 it prints two words, and the odd two bytes are not shown.
void dump_raw_state_words(const uint8_t *data, const uint8_t *end, uint32_t count, bool swapped)
{
  uint64_t n = count;
  uint64_t left = uint64_t(end - data) / 4;
  if ( n > left )
    n = left;
  for ( uint64_t i = 0; i < n; i++ )
  {
    uint32_t w;
    memcpy(&w, data + 4 * i, 4);
    if ( swapped )
      w = swap32(w);
    print_stdout("%08x ", w);
    // A row holds eight words; the second test ends a shorter last one. With n at 0 nothing is
    // printed, not even a newline.
    if ( i % 8 == 7 || i + 1 == n )
      print_stdout("\n");
  }
}

// The CPU type also settles how a truncated state is shown: ARM and i386 keep the bytes present,
// PowerPC and x86_64 print zeros.
void print_thread_state(const uint8_t *cursor, const uint8_t *end, uint32_t cputype)
{
  switch ( cputype )
  {
    case CPU_TYPE_POWERPC:
    case CPU_TYPE_POWERPC64:
    case CPU_TYPE_VEO:
      print_states(cursor, end, ppc_flavors, std::size(ppc_flavors), false);
      return;
    case CPU_TYPE_ARM:
    case CPU_TYPE_ARM64:
    case CPU_TYPE_ARM64_32:
      print_states(cursor, end, arm_flavors, std::size(arm_flavors), true);
      return;
    case CPU_TYPE_I386:
      print_states(cursor, end, i386_flavors, std::size(i386_flavors), true);
      return;
    case CPU_TYPE_X86_64:
      print_states(cursor, end, x86_64_flavors, std::size(x86_64_flavors), false);
      return;
    default:
      break;
  }
  // Without a flavor table the count from the file is all there is to size a state, so it drives
  // both the dump and the step to the next header.
  while ( cursor < end )
  {
    uint32_t flavor, count;
    read_state_word(cursor, end, flavor);
    read_state_word(cursor, end, count);
    print_stdout("     flavor %u\n", flavor);
    print_stdout("      count %u\n", count);
    print_stdout("      state (Unknown cputype/cpusubtype):\n");
    dump_raw_state_words(cursor, end, count, thread_state_swapped);
    skip_state(cursor, end, count);
  }
}
