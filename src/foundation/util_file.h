// Files, search paths, tilde expansion and temporary files. Every string
// returned is new and belongs to the caller (release it with FREE).
#pragma once

#include <cstdio>

// 1 when the path names a regular file usable in the mode's first letter:
// 'w' write, 'x' execute, anything else read.
int util_file_accessible(const char *path, const char *mode);
// The first usable file for the name along a '+'-separated directory list
// (NULL or empty: "."), or NULL.
char *util_find_file(const char *name, const char *list, const char *mode);
// The first executable file for the name along the directories of PATH.
char *util_find_executable(const char *name);
// A leading ~ or ~user expanded to a home directory; ~lumkit to $LUMKIT.
char *util_expand_tilde(const char *name);
// 1 when the path names a directory the process may write to and search.
int util_tmpdir_ok(const char *path);
// A fresh temporary file name: directory, prefix, a three-letter counter, 'a'
// and the process id.
char *util_temp_name(const char *directory, const char *prefix);
// A new temporary file open for update; its name is already removed, so the
// file disappears when it is closed. NULL when it cannot be created.
FILE *util_temp_file();
// The same, under a name that stays until the caller removes it: the file is
// created exclusively with mode 0600 in $TMPDIR, else directory, else /tmp,
// its name begins with the prefix and goes through name. NULL when it cannot
// be created.
FILE *util_temp_file_named(const char *directory, char **name, const char *prefix = "ZEB");
void util_print_usage_stats(FILE *stream);
int util_save_image(const char *old_name, const char *new_name);
