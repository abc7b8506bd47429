// Allocation wrappers, array growth and printf-style strings.
#include "memory.hpp"
#include "format.hpp"
#include "messages.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// 0xDEADBEEF is refused like a negative size: it is what an uninitialised size tends to hold.
bool refused_size(size_t size) { return int64_t(size) < 0 || size == 0xDEADBEEFu; }

void set_no_memory()
{
  // Both are set together because get_error_text answers the system's text for code 1 and takes it
  // from errno.
  errno = ENOMEM;
  set_error_code(1);
}

// The layout every array_t<T> shares.
struct raw_array_t {
  // array_reserve casts the address of any array_t<T> to this type, so the fields must keep the
  // order and sizes of array_t.
  void *data;
  size_t size;
  size_t capacity;
};

} // namespace

void *try_malloc(size_t size)
{
  if ( size == 0 )
    return nullptr;
  if ( refused_size(size) )
  {
    set_no_memory();
    return nullptr;
  }
  void *p = malloc(size);
  if ( p == nullptr )
    set_no_memory();
  return p;
}

void *try_calloc(size_t count, size_t elsize)
{
  size_t total;
  // Without this check a wrapped product could pass refused_size as a small number.
  if ( __builtin_mul_overflow(count, elsize, &total) )
  {
    set_no_memory();
    return nullptr;
  }
  if ( total == 0 )
    return nullptr;
  if ( refused_size(total) )
  {
    set_no_memory();
    return nullptr;
  }
  void *p = calloc(count, elsize);
  if ( p == nullptr )
    set_no_memory();
  return p;
}

void *try_realloc(void *block, size_t size)
{
  // Size 0 frees the block and is no error. When a size is refused or realloc fails, the old block
  // stays allocated and still belongs to the caller.
  if ( size == 0 )
  {
    free(block);
    return nullptr;
  }
  if ( refused_size(size) )
  {
    set_no_memory();
    return nullptr;
  }
  void *p = realloc(block, size);
  if ( p == nullptr )
    set_no_memory();
  return p;
}

char *try_strdup(const char *s)
{
  if ( s == nullptr )
    return nullptr;
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(try_malloc(n));
  if ( p != nullptr )
    memcpy(p, s, n);
  return p;
}

void *alloc_or_throw(size_t size)
{
  void *p = try_malloc(size);
  // Size 0 throws as well, since try_malloc answers nullptr for it.
  if ( p == nullptr )
    throw std::bad_alloc();
  return p;
}

void *realloc_or_throw(void *block, size_t size)
{
  if ( size > 0x7FFFFFFFFFFFFFFEull )
    throw std::bad_alloc();
  void *p = try_realloc(block, size);
  if ( p == nullptr )
    throw std::bad_alloc();
  return p;
}

void mem_free(void *block) { free(block); }

void *array_reserve(void *array, void *data, size_t wanted, size_t elsize)
{
  if ( array == nullptr )
    interr(2676);
  raw_array_t *a = static_cast<raw_array_t *>(array);
  size_t cap = a->capacity;
  size_t doubled;
  size_t bytes;
  size_t newcap;
  // Doubling keeps repeated pushes cheap: capacity 8 with wanted 9 gives 16, with wanted 40 gives
  // 40. If doubling overflows, exactly wanted is tried, and only when that overflows too does the
  // call throw.
  if ( !__builtin_mul_overflow(cap, size_t(2), &doubled) &&
       !__builtin_mul_overflow(doubled > wanted ? doubled : wanted, elsize, &bytes) )
  {
    newcap = doubled > wanted ? doubled : wanted;
  }
  else
  {
    if ( __builtin_mul_overflow(wanted, elsize, &bytes) )
      throw std::bad_alloc();
    newcap = wanted;
  }
  // A request for 0 bytes would make try_realloc free the block and realloc_or_throw then throw.
  if ( bytes == 0 )
    bytes = 1;
  void *p = realloc_or_throw(data, bytes);
  // Set only after the reallocation succeeded, so a throw leaves the array as it was.
  a->capacity = newcap;
  return p;
}

void bytevec_resize(bytevec_t &v, size_t size)
{
  // Shrinking only lowers size; the capacity stays for later growth.
  if ( size > v.size )
  {
    array_reserve_to(v, size);
    memset(v.data + v.size, 0, size - v.size);
  }
  v.size = size;
}

const char *str_cstr(const str_t &s) { return s.size == 0 || s.data == nullptr ? "" : s.data; }

size_t str_length(const str_t &s) { return s.size == 0 ? 0 : s.size - 1; }

str_t &str_vsprintf(str_t &s, const char *fmt, va_list va)
{
  // The old text is freed before formatting, so no argument may point into s.
  mem_free(s.data);
  s.data = nullptr;
  s.size = 0;
  s.capacity = 0;
  return str_vcat_sprintf(s, fmt, va);
}

str_t &str_vcat_sprintf(str_t &s, const char *fmt, va_list va)
{
  va_list copy;
  va_copy(copy, va);
  // The first pass only measures. Each pass consumes its own copy of va, because a va_list cannot
  // be walked twice.
  size_t len = vformat_bounded(nullptr, 0, fmt, copy);
  va_end(copy);
  if ( len == 0 )
    return s;
  // The new text overwrites the old NUL: "abc" has size 4, so "de" goes to index 3 and size
  // becomes 6.
  size_t at = s.size == 0 ? 0 : s.size - 1;
  array_reserve_to(s, at + len + 1);
  va_copy(copy, va);
  vformat_bounded(s.data + at, len + 1, fmt, copy);
  va_end(copy);
  s.size = at + len + 1;
  return s;
}

str_t &str_sprintf(str_t &s, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  str_vsprintf(s, fmt, va);
  va_end(va);
  return s;
}

str_t &str_cat_sprintf(str_t &s, const char *fmt, ...)
{
  va_list va;
  va_start(va, fmt);
  str_vcat_sprintf(s, fmt, va);
  va_end(va);
  return s;
}

str_t &str_append(str_t &s, const void *bytes, size_t count)
{
  size_t at = s.size == 0 ? 0 : s.size - 1;
  array_reserve_to(s, at + count + 1);
  if ( count != 0 )
    memmove(s.data + at, bytes, count);
  s.data[at + count] = '\0';
  s.size = at + count + 1;
  return s;
}

void str_from_cstr(str_t &s, const char *text)
{
  // The buffer is kept for reuse; null or empty text leaves size 0.
  s.size = 0;
  if ( text != nullptr && *text != '\0' )
    str_append(s, text, strlen(text));
}

void strvec_free(array_t<str_t> &v)
{
  for ( size_t i = 0; i < v.size; i++ )
    array_free(v.data[i]);
  array_free(v);
  v.size = 0;
  v.capacity = 0;
}

mem_block_t alloc_block(size_t size)
{
  // size + 1 would wrap to 0.
  if ( size == SIZE_MAX )
    throw std::bad_alloc();
  auto *p = static_cast<uint8_t *>(alloc_or_throw(size + 1));
  memset(p, 0, size + 1);
  return mem_block_t(p);
}
