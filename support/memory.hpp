// Memory wrappers and the growable array/string types shared by every handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <memory>

// The try_ wrappers answer nullptr on failure (errno ENOMEM, error code 1); size 0 answers
// nullptr without an error. The _or_throw ones throw std::bad_alloc.
void *try_malloc(size_t size);
void *try_calloc(size_t count, size_t elsize);
void *try_realloc(void *block, size_t size);
char *try_strdup(const char *s);
void *alloc_or_throw(size_t size);
void *realloc_or_throw(void *block, size_t size);
void mem_free(void *block);

// Owners of blocks from the wrappers above: mem_owner_t<T> frees with mem_free when the scope ends,
// also when a loader failure unwinds through it.
struct mem_free_deleter_t {
  void operator()(void *p) const { mem_free(p); }
};
template <class T>
using mem_owner_t = std::unique_ptr<T, mem_free_deleter_t>;
using mem_block_t = mem_owner_t<uint8_t[]>;
// A zeroed block of size bytes plus one NUL guard byte (so text inside it always ends).
mem_block_t alloc_block(size_t size);

// A growable array {data, size, capacity}; plain data, freed with array_free.
template <class T>
struct array_t {
  T *data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};
// str_t: size counts the terminating NUL (size 0 is the empty string).
using str_t = array_t<char>;
using bytevec_t = array_t<uint8_t>;

[[noreturn]] void interr(int code);

// Grows the capacity to max(2 * capacity, wanted); answers the new data block, which the
// caller stores into the array. Throws std::bad_alloc when memory is exhausted.
void *array_reserve(void *array, void *data, size_t wanted, size_t elsize);
template <class T>
void array_free(array_t<T> &a)
{
  mem_free(a.data);
  a.data = nullptr;
}
template <class T>
void array_reserve_to(array_t<T> &a, size_t wanted)
{
  if ( wanted > a.capacity )
    a.data = static_cast<T *>(array_reserve(&a, a.data, wanted, sizeof(T)));
}
// Appends a new, uninitialised element and answers its address.
template <class T>
T *array_push(array_t<T> &a)
{
  if ( a.size + 1 > a.capacity )
    a.data = static_cast<T *>(array_reserve(&a, a.data, a.size + 1, sizeof(T)));
  return &a.data[a.size++];
}
// Appends a copy of v; v must not lie inside the array's own storage (it may move).
template <class T>
void array_push(array_t<T> &a, const T &v)
{
  if ( a.data != nullptr && &v >= a.data && &v < a.data + a.capacity )
    interr(1907);
  *array_push(a) = v;
}
// Resizes to n elements; new elements are copies of fill.
template <class T>
void array_resize(array_t<T> &a, size_t n, const T &fill = T())
{
  if ( a.data != nullptr && &fill >= a.data && &fill < a.data + a.capacity )
    interr(1908);
  array_reserve_to(a, n);
  for ( size_t i = a.size; i < n; i++ )
    a.data[i] = fill;
  a.size = n;
}

// Frees an array when the scope ends, also when a loader failure unwinds through it.
template <class T>
struct array_scope_t {
  array_t<T> &a;
  explicit array_scope_t(array_t<T> &arr) : a(arr) {}
  ~array_scope_t() { array_free(a); }
  array_scope_t(const array_scope_t &) = delete;
  array_scope_t &operator=(const array_scope_t &) = delete;
};

// Counts one more level of nesting for as long as the scope lasts; the caller checks its limit
// before it enters.
template <class T>
struct nesting_scope_t {
  T &depth;
  explicit nesting_scope_t(T &d) : depth(d) { ++depth; }
  ~nesting_scope_t() { --depth; }
  nesting_scope_t(const nesting_scope_t &) = delete;
  nesting_scope_t &operator=(const nesting_scope_t &) = delete;
};

void bytevec_resize(bytevec_t &v, size_t size);
const char *str_cstr(const str_t &s); // "" for the empty string
size_t str_length(const str_t &s);    // without the NUL
str_t &str_sprintf(str_t &s, const char *fmt, ...);
str_t &str_cat_sprintf(str_t &s, const char *fmt, ...);
str_t &str_vsprintf(str_t &s, const char *fmt, va_list va);
str_t &str_vcat_sprintf(str_t &s, const char *fmt, va_list va);
str_t &str_append(str_t &s, const void *bytes, size_t count);
void str_from_cstr(str_t &s, const char *text);
void strvec_free(array_t<str_t> &v);
