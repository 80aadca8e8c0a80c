#pragma once

// NUL-terminated byte strings, whatever the locale. Copying works as in the C library; comparisons
// give 0, or the difference of the first differing bytes taken as unsigned. This header is also
// valid C.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t kvl_crt_strlen(const char* text);
char* kvl_crt_strcpy(char* target, const char* source);
char* kvl_crt_strcat(char* target, const char* source);
char* kvl_crt_strncpy(char* target, const char* source, size_t limit);
char* kvl_crt_strncat(char* target, const char* source, size_t limit);

int kvl_crt_strcmp(const char* a, const char* b);
int kvl_crt_strncmp(const char* a, const char* b, size_t limit);

// Compare through kvl_casefold, which folds 0xC1-0xDA as well as A-Z.
int kvl_strcasecmp(const char* a, const char* b);
int kvl_strncasecmp(const char* a, const char* b, size_t limit);

// The first occurrence of `needle`, or null. An empty needle is found at the start.
const char* kvl_strstr(const char* hay, const char* needle);
// The same, ignoring the case of A-Z only.
const char* kvl_strcasestr(const char* hay, const char* needle);

#ifdef __cplusplus
}
#endif
