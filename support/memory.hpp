// Memory wrappers and the growable array/string types shared by every handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdarg>

void *try_malloc(size_t size);
void *try_calloc(size_t count, size_t elsize);
char *try_strdup(const char *s);
void *alloc_or_throw(size_t size);
void mem_free(void *block);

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

void *array_reserve(void *array, void *data, size_t wanted, size_t elsize);
template <class T>
void array_free(array_t<T> &a) { mem_free(a.data); a.data = nullptr; }
template <class T>
void array_push(array_t<T> &a, const T &v)
{
  if (a.size + 1 > a.capacity)
    a.data = static_cast<T *>(array_reserve(&a, a.data, a.size + 1, sizeof(T)));
  a.data[a.size++] = v;
}

void bytevec_resize(bytevec_t &v, size_t size);
const char *str_cstr(const str_t &s);          // "" for the empty string
size_t str_length(const str_t &s);             // without the NUL
str_t &str_sprintf(str_t &s, const char *fmt, ...);
str_t &str_cat_sprintf(str_t &s, const char *fmt, ...);
str_t &str_append(str_t &s, const void *bytes, size_t count);
void str_from_cstr(str_t &s, const char *text);
void strvec_free(array_t<str_t> &v);
