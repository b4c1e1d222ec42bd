/* The graphic-resource library's C interface: five entry points that the
 * program binds by name at start-up (all of them or none), plain C types only.
 *
 * A graphic-resource archive is a ZIP archive named <base>.GRT (the extension
 * in any case) that holds, at its top, the graphic-resource file <base>.grp.
 * The library remembers one archive, extracts that member into a folder,
 * deletes the extracted file again and keeps the last error. It is not
 * reentrant: one archive, one error, for the whole process. */
#ifndef RESPAK_H
#define RESPAK_H

#include <stdint.h>

#if defined(RESPAK_BUILD)
#define RESPAK_API __attribute__((visibility("default")))
#else
#define RESPAK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Values of Respak_Error. */
enum {
    RESPAK_NO_ERROR = 0,
    RESPAK_BAD_PATH = 1,        /* no ".GRT" in the path, no "/" before it, or no path at all */
    RESPAK_EXTRACT_FAILED = 2   /* the archive could not be read, or has no such member */
};

/* Remembers the archive's path and splits it at the last ".GRT" (any case)
 * and the last "/" before it: the folder (before the "/") and the base name
 * (between the "/" and the dot). Sets the error to 0, or to 1 when there is no
 * ".GRT", no "/" before it, or path is NULL; folder and base name then keep
 * their earlier values. This is the only entry point that clears the error. */
RESPAK_API void Respak_SetGRTFileName(const char* path);

/* Any archive is accepted: always 1. */
RESPAK_API uint8_t Respak_isValid(void);

/* Extracts the member <base>.grp (matched without regard to case, at the
 * archive's top only) of the remembered archive into folder, or into the
 * archive's own folder when folder is NULL, as the file <base>.grp whatever
 * the member's case; an existing file of that name is replaced. A failure sets
 * the error to 2; success leaves the error as it was. */
RESPAK_API void Respak_ExtractGRP(const char* folder);

/* Deletes <folder>/<base>.grp beside the remembered archive. The error is
 * left as it was; a file that cannot be deleted (or is not there) is not
 * reported. */
RESPAK_API void Respak_DeleteGRP(void);

/* The error of the last operation (above). */
RESPAK_API int32_t Respak_Error(void);

typedef void (*Respak_SetGRTFileName_Fn)(const char* path);
typedef uint8_t (*Respak_isValid_Fn)(void);
typedef void (*Respak_ExtractGRP_Fn)(const char* folder);
typedef void (*Respak_DeleteGRP_Fn)(void);
typedef int32_t (*Respak_Error_Fn)(void);

#ifdef __cplusplus
}
#endif

/* The entry points in the order the program resolves them; the type of
 * each is <name>_Fn. */
#define RESPAK_ENTRY_POINTS(X) \
    X(Respak_SetGRTFileName)   \
    X(Respak_Error)            \
    X(Respak_isValid)          \
    X(Respak_ExtractGRP)       \
    X(Respak_DeleteGRP)

#endif
