// Allocation wrappers, the growth policy of arrays and the printf-style strings.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <new>
#include "support/support.hpp"
#include "support_capture.hpp"

// Exercises the allocation wrappers first, then the arrays, strings and byte vectors. A failed
// allocation shows up either as a null result with error code 1 and ENOMEM, or as std::bad_alloc.
// The error code and errno outlive each call, so they are cleared before the checks that read
// them. Buffers are released by hand, with mem_free or array_free.
TEST(support_memory, wrappers_refuse_bad_sizes)
{
  set_error_code(0);
  errno = 0;
  EXPECT_EQ(try_malloc(0), nullptr);
  // A zero size gives null without counting as a failure, so the error code stays 0.
  EXPECT_EQ(get_error_code(), 0);
  EXPECT_EQ(try_calloc(0, 8), nullptr);
  EXPECT_EQ(try_calloc(8, 0), nullptr);
  EXPECT_EQ(get_error_code(), 0);
  struct {
    size_t size;
  } refused[] = {{0xDEADBEEFu}, {size_t(-1)}, {size_t(1) << 63}};
  for ( const auto &c : refused )
  {
    set_error_code(0);
    errno = 0;
    EXPECT_EQ(try_malloc(c.size), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(get_error_code(), 1);
    void *block = try_malloc(16);
    EXPECT_EQ(try_realloc(block, c.size), nullptr);
    // A refused try_realloc leaves the old block with the caller, who still has to free it.
    mem_free(block);
  }
  set_error_code(0);
  errno = 0;
  // The product is 2^66, which wraps to 0 in a 64-bit size_t. It must be reported as a failure,
  // not taken for the harmless zero-size request above.
  EXPECT_EQ(try_calloc(size_t(1) << 33, size_t(1) << 33), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(get_error_code(), 1);
  EXPECT_EQ(try_calloc(0xDEADBEEFu, 1), nullptr);
  EXPECT_EQ(try_strdup(nullptr), nullptr);
  char *copy = try_strdup("abc");
  EXPECT_STREQ(copy, "abc");
  mem_free(copy);
  mem_free(nullptr);
  EXPECT_THROW(alloc_or_throw(0), std::bad_alloc);
  EXPECT_THROW(alloc_or_throw(0xDEADBEEFu), std::bad_alloc);
  EXPECT_THROW(realloc_or_throw(nullptr, 0x7FFFFFFFFFFFFFFFull), std::bad_alloc);
  set_error_code(0);
}

TEST(support_memory, growth_policy)
{
  array_t<int> a;
  // Capacity doubles only when the array is full: the fifth push finds 4 of 4 used and gets 8, the
  // ninth finds 8 of 8 and gets 16.
  size_t expected_caps[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for ( size_t i = 0; i < sizeof(expected_caps) / sizeof(expected_caps[0]); i++ )
  {
    array_push(a, int(i));
    EXPECT_EQ(a.size, i + 1);
    EXPECT_EQ(a.capacity, expected_caps[i]) << i;
  }
  for ( size_t i = 0; i < a.size; i++ )
    EXPECT_EQ(a.data[i], int(i));
  array_free(a);

  array_t<int> b;
  for ( int i = 0; i < 5; i++ )
    array_push(b, i);
  EXPECT_EQ(b.capacity, 8u);
  // The buffer may move, so the result has to be stored back. Doubling 8 would give 16, too few
  // for 100, so exactly 100 are reserved; asking for 101 next doubles that to 200.
  b.data = static_cast<int *>(array_reserve(&b, b.data, 100, sizeof(int)));
  EXPECT_EQ(b.capacity, 100u);
  EXPECT_EQ(b.size, 5u);
  b.data = static_cast<int *>(array_reserve(&b, b.data, 101, sizeof(int)));
  EXPECT_EQ(b.capacity, 200u);
  EXPECT_EQ(b.data[4], 4);
  array_free(b);
}

TEST(support_memory, array_misuse_is_internal_error)
{
  array_t<int> a;
  array_push(a, 1);
  array_push(a, 2);
  capture_stdout_t cap;
  // The argument refers to an element of the array itself, whose buffer would have to grow here (2
  // of 2 used).
  EXPECT_THROW(array_push(a, a.data[0]), exit_request_t);
  EXPECT_THROW(array_resize(a, 10, a.data[1]), exit_request_t);
  EXPECT_THROW(array_reserve(nullptr, nullptr, 1, 1), exit_request_t);
  EXPECT_EQ(cap.text(), "Error: Oops! internal error 1907 occurred.\n"
                        "Error: Oops! internal error 1908 occurred.\n"
                        "Error: Oops! internal error 2676 occurred.\n");
  array_free(a);
  array_t<uint64_t> huge;
  // 2^62 elements of 8 bytes make 2^65, more than size_t can hold.
  EXPECT_THROW(array_reserve(&huge, nullptr, size_t(1) << 62, 8), std::bad_alloc);
}

TEST(support_memory, strings)
{
  str_t s;
  // An empty result allocates nothing, yet str_cstr still gives a readable empty string.
  str_sprintf(s, "%s", "");
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_STREQ(str_cstr(s), "");
  str_cat_sprintf(s, "%d", 42);
  // The size counts the closing NUL, while str_length does not.
  EXPECT_EQ(s.size, 3u);
  EXPECT_STREQ(str_cstr(s), "42");
  str_cat_sprintf(s, "");
  EXPECT_EQ(s.size, 3u);
  str_cat_sprintf(s, "-%a", 0xBEEFull);
  EXPECT_STREQ(str_cstr(s), "42-BEEF");
  EXPECT_EQ(str_length(s), 7u);
  str_sprintf(s, "ab");
  EXPECT_EQ(s.size, 3u);
  // The old NUL is overwritten and a new one added: 3 + 2 = 5, with the NUL at index 4.
  str_append(s, "cd", 2);
  EXPECT_EQ(s.size, 5u);
  EXPECT_EQ(s.data[4], '\0');
  EXPECT_STREQ(str_cstr(s), "abcd");
  array_free(s);

  str_t e;
  str_append(e, "xy", 2);
  EXPECT_EQ(e.size, 3u);
  EXPECT_STREQ(str_cstr(e), "xy");
  str_from_cstr(e, "hello");
  EXPECT_STREQ(str_cstr(e), "hello");
  str_from_cstr(e, "");
  EXPECT_EQ(str_length(e), 0u);
  array_free(e);

  array_t<str_t> v;
  for ( int i = 0; i < 3; i++ )
    str_sprintf(*array_push(v) = str_t(), "item %d", i);
  EXPECT_STREQ(str_cstr(v.data[2]), "item 2");
  strvec_free(v);
  EXPECT_EQ(v.size, 0u);
}

TEST(support_memory, byte_vectors)
{
  bytevec_t v;
  bytevec_resize(v, 3);
  // The nonzero fill tells kept bytes from the zeroed ones that growth adds.
  memset(v.data, 0xAA, 3);
  bytevec_resize(v, 6);
  ASSERT_EQ(v.size, 6u);
  EXPECT_EQ(v.data[2], 0xAA);
  for ( int i = 3; i < 6; i++ )
    EXPECT_EQ(v.data[i], 0);
  size_t cap = v.capacity;
  bytevec_resize(v, 2);
  EXPECT_EQ(v.size, 2u);
  EXPECT_EQ(v.capacity, cap);
  array_free(v);
}
