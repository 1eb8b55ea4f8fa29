/*
 * english.h - result codes in plain English, for messages to people.
 *
 * RTFctStrLCpy and GetVerboseError give a code's name and its German text,
 * as logs and gateways expect them. RTEnglishText gives one sentence in
 * English for a function result code (us[0]) that a program can show a
 * user as it stands, such as "The query lacks a closing parenthesis." The
 * text is static and never changes; an unknown code gives
 * "Unknown error."
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_ENGLISH_H
#define RETRIEVAL_ENGLISH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char *RTEnglishText(uint16_t code);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_ENGLISH_H */
