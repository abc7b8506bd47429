// Files, paths, temporary files and environment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "memory.hpp"

FILE *fopen_read(const char *path);                  // "rbe" after a shared-lock probe
FILE *fopen_write(const char *path);                 // exclusive create, never follows a link
FILE *fopen_cloexec(const char *path, const char *mode);
size_t file_read(FILE *fp, void *buf, size_t count);
size_t file_write(FILE *fp, const void *data, size_t count);
int file_close(FILE *fp);
int64_t file_size(FILE *fp);
FILE *open_temp_file();                              // anonymous, deleted on close
int remove_file(const char *path);
bool file_exists(const char *path);
// Writes data to name, or to the first free "%s_%d" name; never overwrites, never follows a link.
bool write_unique_file(const char *name, const void *data, size_t size);

const char *get_program_dir(const char *subpath = nullptr);
char *join_path(char *buf, size_t size, const char *first, ...);   // parts, then nullptr
bool get_dirname(char *dst, size_t size, const char *path);
const char *get_basename(const char *path);
const char *get_file_ext(const char *path);
bool is_absolute_path(const char *path);
char *make_absolute_path(char *dst, size_t size, const char *path);
bool make_temp_name(char *buf, size_t size, const char *ext = "tmp");
bool get_env_var(const char *name, str_t *out = nullptr);
