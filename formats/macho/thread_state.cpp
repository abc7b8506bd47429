// Register states of LC_THREAD and LC_UNIXTHREAD, by CPU family and flavor.
#include "macho_dump.hpp"

namespace {

bool read_state_word(const uint8_t *&cursor, const uint8_t *end, uint32_t &value)
{
  if ( end - cursor < 4 )
  {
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


void swap_words(uint8_t *s, size_t off, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    reverse_bytes(s + off + 4 * i, 4);
}
void swap_quads(uint8_t *s, size_t off, size_t n)
{
  for ( size_t i = 0; i < n; i++ )
    reverse_bytes(s + off + 8 * i, 8);
}

// Swappers: the state in file order becomes host order.
void swap_arm32(uint8_t *s) { swap_words(s, 0, 17); }
void swap_arm64(uint8_t *s)
{
  swap_quads(s, 0, 33);
  swap_words(s, 264, 2);
}
void swap_i386_thread(uint8_t *s)
{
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
void swap_ppc_thread64(uint8_t *s)
{
  swap_quads(s, 0, 34);
  swap_words(s, 272, 1);
  swap_quads(s, 280, 3);
  swap_words(s, 304, 1);
}
void swap_ppc_exception64(uint8_t *s)
{
  swap_quads(s, 0, 1);
  swap_words(s, 8, 6);
}

void print_arm32(const uint8_t *s)
{
  uint32_t r[17];
  memcpy(r, s, 68);
  print_stdout(" regs\n");
  print_stdout("  r0: %08x  r1: %08x  r2: %08x  r3: %08x\n  r4: %08x  r5: %08x  r6: %08x  r7: %08x\n"
               "  r8: %08x  r9: %08x r10: %08x r11: %08x\n r12: %08x  sp: %08x  lr: %08x  pc: %08x\ncpsr: %08x\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
               r[16]);
}

void print_arm64(const uint8_t *s)
{
  print_stdout(" regs\n");
  static const char *const names[33] = {
      "  x0", "  x1", "  x2", "  x3", "  x4", "  x5", "  x6", "  x7", "  x8", "  x9", " x10",
      " x11", " x12", " x13", " x14", " x15", " x16", " x17", " x18", " x19", " x20", " x21",
      " x22", " x23", " x24", " x25", " x26", " x27", " x28", "  fp", "  lr", "  sp", "  pc",
  };
  for ( int i = 0; i < 33; i++ )
  {
    print_stdout("%s: %016llx", names[i], (unsigned long long)load_host64(s + 8 * i));
    if ( i % 3 == 2 )
      print_stdout("\n");
  }
  print_stdout("cpsr: %08x\n", load_host32(s + 264));
}

void print_i386_thread(const uint8_t *s)
{
  uint32_t r[16];
  memcpy(r, s, 64);
  print_stdout("\t    eax 0x%08x ebx    0x%08x ecx 0x%08x edx 0x%08x\n"
               "\t    edi 0x%08x esi    0x%08x ebp 0x%08x esp 0x%08x\n"
               "\t    ss  0x%08x eflags 0x%08x eip 0x%08x cs  0x%08x\n"
               "\t    ds  0x%08x es     0x%08x fs  0x%08x gs  0x%08x\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15]);
}

void print_x86_64(const uint8_t *s)
{
  unsigned long long r[21];
  for ( int i = 0; i < 21; i++ )
    r[i] = load_host64(s + 8 * i);
  print_stdout("\t    rax 0x%016llx rbx    0x%016llx rcx 0x%016llx rdx 0x%016llx\n"
               "\t    rdi 0x%016llx rsi    0x%016llx rbp 0x%016llx rsp 0x%016llx\n"
               "\t    r8  0x%016llx r9     0x%016llx r10 0x%016llx r11 0x%016llx\n"
               "\t    r12 0x%016llx r13    0x%016llx r14 0x%016llx r15 0x%016llx\n"
               "\t    rip 0x%016llx rflags 0x%016llx cs  0x%016llx fs  0x%016llx\n"
               "\t    gs  0x%016llx\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
               r[16], r[17], r[18], r[19], r[20]);
}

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

void print_i386_float(const uint8_t *s)
{
  print_stdout("\t    fpu_reserved[0] %d fpu_reserved[1] %d\n", int32_t(load_host32(s)), int32_t(load_host32(s + 4)));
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

void print_ppc_thread(const uint8_t *s)
{
  uint32_t w[40];
  memcpy(w, s, 160);
  const uint32_t *r = w + 2;
  print_stdout("    r0  0x%08x r1  0x%08x r2  0x%08x r3   0x%08x r4   0x%08x\n"
               "    r5  0x%08x r6  0x%08x r7  0x%08x r8   0x%08x r9   0x%08x\n"
               "    r10 0x%08x r11 0x%08x r12 0x%08x r13  0x%08x r14  0x%08x\n"
               "    r15 0x%08x r16 0x%08x r17 0x%08x r18  0x%08x r19  0x%08x\n"
               "    r20 0x%08x r21 0x%08x r22 0x%08x r23  0x%08x r24  0x%08x\n"
               "    r25 0x%08x r26 0x%08x r27 0x%08x r28  0x%08x r29  0x%08x\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
               r[16], r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29]);
  print_stdout("    r30 0x%08x r31 0x%08x cr  0x%08x xer  0x%08x lr   0x%08x\n"
               "    ctr 0x%08x mq  0x%08x vrsave 0x%08x srr0 0x%08x srr1 0x%08x\n",
               r[30], r[31], w[34], w[35], w[36], w[37], w[38], w[39], w[0], w[1]);
}

void print_ppc_float(const uint8_t *s)
{
  for ( int i = 0; i < 32; i += 2 )
  {
    double a, b;
    memcpy(&a, s + 8 * i, 8);
    memcpy(&b, s + 8 * (i + 1), 8);
    if ( i < 10 )
      print_stdout("       f%d  %f    f%d  %f\n", i, a, i + 1, b);
    else
      print_stdout("       f%d %f    f%d %f\n", i, a, i + 1, b);
  }
  print_stdout("       fpscr_pad 0x%x fpscr 0x%x\n", load_host32(s + 256), load_host32(s + 260));
}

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

void print_ppc_thread64(const uint8_t *s)
{
  unsigned long long r[32];
  for ( int i = 0; i < 32; i++ )
    r[i] = load_host64(s + 16 + 8 * i);
  print_stdout("    r0  0x%016llx r1  0x%016llx r2   0x%016llx\n    r3  0x%016llx r4  0x%016llx r5   0x%016llx\n"
               "    r6  0x%016llx r7  0x%016llx r8   0x%016llx\n    r9  0x%016llx r10 0x%016llx r11  0x%016llx\n"
               "   r12  0x%016llx r13 0x%016llx r14  0x%016llx\n   r15  0x%016llx r16 0x%016llx r17  0x%016llx\n"
               "   r18  0x%016llx r19 0x%016llx r20  0x%016llx\n   r21  0x%016llx r22 0x%016llx r23  0x%016llx\n"
               "   r24  0x%016llx r25 0x%016llx r26  0x%016llx\n   r27  0x%016llx r28 0x%016llx r29  0x%016llx\n",
               r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15],
               r[16], r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29]);
  print_stdout("   r30  0x%016llx r31 0x%016llx cr   0x%08x\n   xer  0x%016llx lr  0x%016llx ctr  0x%016llx\n"
               "vrsave  0x%08x        srr0 0x%016llx srr1 0x%016llx\n",
               r[30], r[31], load_host32(s + 272), (unsigned long long)load_host64(s + 280),
               (unsigned long long)load_host64(s + 288), (unsigned long long)load_host64(s + 296), load_host32(s + 304),
               (unsigned long long)load_host64(s), (unsigned long long)load_host64(s + 8));
}

void print_ppc_exception64(const uint8_t *s)
{
  print_stdout("      dar 0x%016llx dsisr 0x%x exception 0x%x\n", (unsigned long long)load_host64(s),
               load_host32(s + 8), load_host32(s + 12));
  print_ppc_pad1(s + 16);
}

struct flavor_t {
  uint32_t flavor;
  const char *flavor_line;
  const char *count_line;     // the count is the expected one
  const char *bad_count_line; // "%u" and the expected name
  uint32_t count;
  uint32_t size;
  void (*swap)(uint8_t *);
  void (*print)(const uint8_t *);
};

const flavor_t arm_flavors[] = {
    {1, "      flavor ARM_THREAD_STATE\n", "      count ARM_THREAD_STATE_COUNT\n",
     "      count %u (not ARM_THREAD_STATE_COUNT)\n", 17, 68, swap_arm32, print_arm32},
    {6, "      flavor ARM_THREAD_STATE64\n", "      count ARM_THREAD_STATE64_COUNT\n",
     "      count %u (not ARM_THREAD_STATE64_COUNT)\n", 68, 272, swap_arm64, print_arm64},
};
const flavor_t i386_flavors[] = {
    {1, "     flavor i386_THREAD_STATE\n", "      count i386_THREAD_STATE_COUNT\n",
     "      count %u (not i386_THREAD_STATE_COUNT)\n", 16, 64, swap_i386_thread, print_i386_thread},
    {2, "     flavor i386_FLOAT_STATE\n", "      count i386_FLOAT_STATE_COUNT\n",
     "      count %u (not i386_FLOAT_STATE_COUNT)\n", 131, 524, swap_i386_float_state, print_i386_float},
    {3, "     flavor i386_EXCEPTION_STATE\n", "      count I386_EXCEPTION_STATE_COUNT\n",
     "      count %u (not I386_EXCEPTION_STATE_COUNT)\n", 3, 12, swap_i386_exception_state, print_i386_exception},
};
const flavor_t x86_64_flavors[] = {
    {1, "     flavor x86_THREAD_STATE32\n", "      count x86_THREAD_STATE32_COUNT\n",
     "      count %u (not x86_THREAD_STATE32_COUNT\n", 16, 64, swap_i386_thread, print_i386_thread},
    {4, "     flavor x86_THREAD_STATE64\n", "      count x86_THREAD_STATE64_COUNT\n",
     "      count %u (not x86_THREAD_STATE64_COUNT\n", 42, 168, swap_x86_64, print_x86_64},
};
const flavor_t ppc_flavors[] = {
    {1, "      flavor PPC_THREAD_STATE\n", "      count PPC_THREAD_STATE_COUNT\n",
     "      count %u (not PPC_THREAD_STATE_COUNT)\n", 40, 160, swap_ppc_thread, print_ppc_thread},
    {2, "      flavor PPC_FLOAT_STATE\n", "      count PPC_FLOAT_STATE_COUNT\n",
     "      count %u (not PPC_FLOAT_STATE_COUNT)\n", 66, 264, swap_ppc_float, print_ppc_float},
    {3, "      flavor PPC_EXCEPTION_STATE\n", "      count PPC_EXCEPTION_STATE_COUNT\n",
     "      count %u (not PPC_EXCEPTION_STATE_COUNT)\n", 8, 32, swap_ppc_exception, print_ppc_exception},
    {5, "     flavor PPC_THREAD_STATE64\n", "      count PPC_THREAD_STATE64_COUNT\n",
     "      count %u (not PPC_THREAD_STATE64_COUNT)\n", 78, 312, swap_ppc_thread64, print_ppc_thread64},
    {6, "      flavor PPC_EXCEPTION_STATE64\n", "      count PPC_EXCEPTION_STATE64_COUNT\n",
     "      count %u (not PPC_EXCEPTION_STATE64_COUNT)\n", 8, 32, swap_ppc_exception64, print_ppc_exception64},
};

void skip_state(const uint8_t *&cursor, const uint8_t *end, uint32_t count)
{
  if ( uint64_t(count) * 4 <= uint64_t(end - cursor) )
    cursor += uint64_t(count) * 4;
  else
    cursor = end;
}

// partial: a short state keeps the bytes that are there (else it is all zeros).
void print_states(const uint8_t *cursor, const uint8_t *end, const flavor_t *flavors, size_t nflavors, bool partial)
{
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
      dump_raw_state_words(cursor, end, count, thread_state_swapped);
      skip_state(cursor, end, count);
      continue;
    }
    print_stdout("%s", f->flavor_line);
    if ( count == f->count )
      print_stdout("%s", f->count_line);
    else
      print_stdout(f->bad_count_line, count);
    uint8_t state[528] = {};
    size_t left = size_t(end - cursor);
    if ( left >= f->size )
    {
      memcpy(state, cursor, f->size);
      cursor += f->size;
    }
    else
    {
      if ( partial )
        memcpy(state, cursor, left);
      cursor = end;
    }
    if ( thread_state_swapped )
      f->swap(state);
    f->print(state);
  }
}

} // namespace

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
    if ( i % 8 == 7 || i + 1 == n )
      print_stdout("\n");
  }
}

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
