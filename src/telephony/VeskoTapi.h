/* The telephony library's C interface: 21 entry points that the program binds
 * by name at start-up (all of them or none), plain C types only.
 *
 * Return conventions differ by entry point and are given with each one; the
 * program relies on exactly these. Events reach the program through the
 * callback registered with SetEventFunction; the text passed with an event is
 * valid only during the call, and the callback may be called from a thread of
 * the library's own. */
#ifndef VESKOTAPI_H
#define VESKOTAPI_H

#include <stdint.h>

#if defined(VESKOTAPI_BUILD)
#define VESKOTAPI_API __attribute__((visibility("default")))
#else
#define VESKOTAPI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes passed to the callback. */
enum {
    VESKOTAPI_EVENT_CONNECTED = 1,    /* the call is up; the comm handle is valid */
    VESKOTAPI_EVENT_DISCONNECTED = 2, /* a connected call has ended */
    VESKOTAPI_EVENT_RECEIVED = 3,     /* data received */
    VESKOTAPI_EVENT_TRANSMITTED = 4,  /* data transmitted */
    VESKOTAPI_EVENT_ERROR = 5,
    VESKOTAPI_EVENT_WARNING = 6,
    VESKOTAPI_EVENT_PROGRESS = 7      /* call progress: dial tone, dialling, modem reply */
};

/* Line kinds of Set/GetCurrentDevice. */
enum { VESKOTAPI_KIND_DIAL_MODEM = 0 };

/* Size of the name buffer of GetTAPILineID, NUL included. */
enum { VESKOTAPI_LINE_NAME_SIZE = 100 };

/* VerifyUsableLine results that mean "the line can be offered"; any other
 * value hides the line. */
enum { VESKOTAPI_LINE_USABLE = 0, VESKOTAPI_LINE_NOT_USABLE = 1 };

/* event, text (may be NULL), one further value (0); returns 0. */
typedef int32_t (*TapiEventCallback)(int16_t event, const char* text, int32_t value);

/* Ends the call and returns at once; 0. The call's own thread ends it: a
 * dial is abandoned; a connected call is hung up (event 7 "Hanging up ...",
 * DTR dropped; while the carrier stays up the escape and ATH0, seconds in
 * all) and reported with event 2 once its line is closed. A call whose
 * carrier was lost (already reported with event 2) gives its line back here.
 * From the return on GetCommHandle gives -1. Until the call has ended,
 * BringUpLine refuses a new one with an error event. Nothing is reported
 * when no call is up. */
VESKOTAPI_API int32_t HangupCall(void);
VESKOTAPI_API int32_t GetModemStat(void);
/* Number of lines: the keys of the settings file's [MODEM LINES], read anew. */
VESKOTAPI_API int32_t GetNumDevs(void);
/* Non-zero when line index exists; its name is written NUL-terminated into
 * name (VESKOTAPI_LINE_NAME_SIZE bytes). value receives 0. */
VESKOTAPI_API int32_t GetTAPILineID(int32_t index, char* name, uint32_t* value);
/* Stores the number that the next BringUpLine dials: 0 when accepted;
 * non-zero, an error event and no stored number when it holds anything but
 * digits, blanks and * # + , W w P p T t ! @ (so no number can carry
 * modem commands). */
VESKOTAPI_API int32_t SetDialNumber(const char* number);
VESKOTAPI_API int32_t SetMinRings(int32_t rings);
VESKOTAPI_API int32_t GetMinRings(void);
/* Starts the call on the current line and returns at once: 0 when started;
 * non-zero, with an error event, when it cannot start (no line, no number,
 * settings that cannot be used, a call already up or still being hung
 * up). The outcome of a started
 * call arrives as events: 7 "Dial Tone ...", "Dialing ...", then
 * "LINE_REPLY ..." and 1 on CONNECT. A call that does not connect (BUSY,
 * NO CARRIER, NO DIALTONE, ERROR, no answer in time, a line that cannot be
 * opened) gets 7 and 5 and its line closed, never 2. A connected call that
 * loses its carrier gets 2; its line stays open until HangupCall or the next
 * BringUpLine, since the program may be using the descriptor. */
VESKOTAPI_API int32_t BringUpLine(int32_t mode);
VESKOTAPI_API int32_t VerifyAndWarnUsableLine(void);
/* Registers the event callback (NULL: none); 0. */
VESKOTAPI_API int32_t SetEventFunction(TapiEventCallback callback);
VESKOTAPI_API int32_t StartDialingConfigDialog(void);
VESKOTAPI_API int32_t StartModemConfigDialog(void);
/* The settings file whose MODEM section holds the library's settings:
 * 0 when accepted, non-zero for a NULL or empty path. */
VESKOTAPI_API int32_t SetINIFileName(const char* path);
/* Writes the settings to the file: non-zero on success, 0 on failure. */
VESKOTAPI_API int32_t SaveINIFileName(void);
/* Reads key from the MODEM section into buffer (at most size-1 characters
 * and a NUL), def when the file, section or key is missing; returns the
 * number of characters written before the NUL. */
VESKOTAPI_API int32_t GetPrivateProfileString_MODEM(const char* key, const char* def, char* buffer, int32_t size);
VESKOTAPI_API int32_t DisplayPhoneNumber(void);
VESKOTAPI_API int32_t GetPhoneNumbers(void);
/* VESKOTAPI_LINE_USABLE when the line's device exists and may be read and
 * written (looked at, not opened); another value when not. */
VESKOTAPI_API int32_t VerifyUsableLine(int32_t index);
/* Chooses the line used from now on: 0 when accepted, non-zero (and the
 * current line unchanged) for an unknown kind or line. */
VESKOTAPI_API int32_t SetCurrentDevice(int32_t kind, int32_t index);
/* Kind and index of the current line (index -1: none); 0, non-zero for NULL
 * arguments. */
VESKOTAPI_API int32_t GetCurrentDevice(int32_t* kind, int32_t* index);
/* File descriptor of the connected line, -1 when no call is connected. It
 * stays the library's: the program reads and writes it, but never closes,
 * locks or reconfigures it, and never uses it after HangupCall (the number
 * may then belong to another file). */
VESKOTAPI_API intptr_t GetCommHandle(void);

/* Pointer types of the entry points, named TapiFn_<entry point>. */
typedef int32_t (*TapiFn_HangupCall)(void);
typedef int32_t (*TapiFn_GetModemStat)(void);
typedef int32_t (*TapiFn_GetNumDevs)(void);
typedef int32_t (*TapiFn_GetTAPILineID)(int32_t, char*, uint32_t*);
typedef int32_t (*TapiFn_SetDialNumber)(const char*);
typedef int32_t (*TapiFn_SetMinRings)(int32_t);
typedef int32_t (*TapiFn_GetMinRings)(void);
typedef int32_t (*TapiFn_BringUpLine)(int32_t);
typedef int32_t (*TapiFn_VerifyAndWarnUsableLine)(void);
typedef int32_t (*TapiFn_SetEventFunction)(TapiEventCallback);
typedef int32_t (*TapiFn_StartDialingConfigDialog)(void);
typedef int32_t (*TapiFn_StartModemConfigDialog)(void);
typedef int32_t (*TapiFn_SetINIFileName)(const char*);
typedef int32_t (*TapiFn_SaveINIFileName)(void);
typedef int32_t (*TapiFn_GetPrivateProfileString_MODEM)(const char*, const char*, char*, int32_t);
typedef int32_t (*TapiFn_DisplayPhoneNumber)(void);
typedef int32_t (*TapiFn_GetPhoneNumbers)(void);
typedef int32_t (*TapiFn_VerifyUsableLine)(int32_t);
typedef int32_t (*TapiFn_SetCurrentDevice)(int32_t, int32_t);
typedef int32_t (*TapiFn_GetCurrentDevice)(int32_t*, int32_t*);
typedef intptr_t (*TapiFn_GetCommHandle)(void);

/* The entry points in the order the program resolves them: X(name) each. */
#define VESKOTAPI_ENTRY_POINTS(X)                                                                    \
    X(HangupCall) X(GetModemStat) X(GetNumDevs) X(GetTAPILineID) X(SetDialNumber) X(SetMinRings)     \
    X(GetMinRings) X(BringUpLine) X(VerifyAndWarnUsableLine) X(SetEventFunction)                     \
    X(StartDialingConfigDialog) X(StartModemConfigDialog) X(SetINIFileName) X(SaveINIFileName)       \
    X(GetPrivateProfileString_MODEM) X(DisplayPhoneNumber) X(GetPhoneNumbers) X(VerifyUsableLine)   \
    X(SetCurrentDevice) X(GetCurrentDevice) X(GetCommHandle)

#ifdef __cplusplus
}
#endif

#endif
