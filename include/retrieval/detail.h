/*
 * detail.h - the reason behind a failed call, beyond its result code.
 *
 * A result code says what failed; for some failures the caller also needs to
 * know which thing and why. Today that is a conversion plug-in that could not
 * be loaded (RT_LibNotLoaded, RT_FctNotInLib): the text names the plug-in as
 * the database INI file gives it and the reason, e.g.
 *   "libnone.so: not found in the plug-in folders /opt/rt/bin, /opt/rt/lib/retrieval"
 * It is meant for logs and messages; the line that GetVerboseError makes is
 * left as it is, since programs parse it.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_DETAIL_H
#define RETRIEVAL_DETAIL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The detail of the last plug-in load that failed in this process, or the
 * empty text when none has failed. The text stays valid until the next
 * failed load. */
const char *RTGetErrorDetail(void);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_DETAIL_H */
