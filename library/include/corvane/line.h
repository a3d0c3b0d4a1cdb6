/*
 * Corvane lines: any number of controller lines open at once, each a serial
 * port or a raw TCP stream to a serial server, driven from any thread, with
 * a status code that says why a call failed.
 *
 * A line is a handle to one open port. Every command names its module (1 to
 * 31) and channel (0 to 3) per call; nothing is clamped: a value outside its
 * range is refused with CORVANE_ERR_ARGUMENT before anything is sent.
 * Outputs are written only when a call returns CORVANE_OK.
 *
 * Threads: every function may be called from any thread at once. One lock
 * per line covers each command's whole exchange (request, reply, checks), so
 * a reply is never taken by another thread's command; commands of several
 * exchanges (init, version reads) hold it throughout; a scan takes it for
 * each ping, so other commands run between them; different lines run in
 * parallel. corvane_line_close waits for a running command.
 *
 * Late replies: the protocol has no sequence numbers. Before each request a
 * line discards what the port received since the last exchange, and every
 * reply must echo the module's ID, so a reply that comes after its command
 * gave up can only be taken by a command to the same module that starts
 * while it is still on its way; it then costs that one exchange (which sees
 * a reply of the wrong shape, or the right shape with an old value).
 *
 * The 37 KQ_MVD_ exports of Corvane.h are unchanged and run on a line of
 * their own; the two interfaces may be used in one process, on different
 * ports.
 */
#ifndef CORVANE_LINE_H
#define CORVANE_LINE_H

#if defined(_WIN32) && defined(CORVANE_BUILDING)
#define CORVANE_LINE_API __declspec(dllexport)
#elif defined(_WIN32)
#define CORVANE_LINE_API __declspec(dllimport)
#elif defined(CORVANE_BUILDING)
#define CORVANE_LINE_API __attribute__((visibility("default")))
#else
#define CORVANE_LINE_API
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct corvane_line corvane_line;

/* Status codes: every function below returns one. Fixed values. */
enum {
  CORVANE_OK = 0,
  CORVANE_ERR_ARGUMENT = -1,   /* refused before anything was sent */
  CORVANE_ERR_NO_PORT = -2,    /* no such device or host, or not a serial terminal */
  CORVANE_ERR_PERMISSION = -3, /* the port may not be opened by this user */
  CORVANE_ERR_BUSY = -4,       /* the port is held by another line or program */
  CORVANE_ERR_NO_ANSWER = -5,  /* the module did not answer in time */
  CORVANE_ERR_BAD_REPLY = -6,  /* an answer came but was refused: checksum, ID, code, length */
  CORVANE_ERR_LINE_LOST = -7,  /* the port went away while open (see corvane_line_open) */
  CORVANE_ERR_IO = -8,         /* any other system error */
  CORVANE_ERR_ID_TAKEN = -9,   /* the new module ID already answers on the line */
  CORVANE_ERR_FILE = -10       /* a parameter file could not be read or written, or holds no such setting */
};

/* ---- Facts of the line ---- */

enum {
  CORVANE_FIRST_MODULE_ID = 1,
  CORVANE_LAST_MODULE_ID = 31,
  CORVANE_CHANNELS = 4,         /* channels 0 .. CORVANE_CHANNELS - 1 */
  CORVANE_SPEED_CODES = 4,      /* line-speed codes 0 .. 3, see CORVANE_LINE_SPEEDS */
  CORVANE_MAX_INTENSITY = 255,
  CORVANE_MAX_SWITCH = 2,       /* 0 off, 1 on, 2 one strobe pulse */
  CORVANE_MAX_MODE = 4,         /* control modes 0 .. 4 */
  CORVANE_MAX_COMM_MODE = 1,
  CORVANE_MAX_WORD = 65535,     /* trigger delay, strobe duration, current */
  CORVANE_MAX_STATUS = 255      /* the channel-status byte */
};
/* Line speed in bit/s of each line-speed code, as an array initialiser. */
#define CORVANE_LINE_SPEEDS {2400, 9600, 38400, 115200}
/* The prefix of a serial server's address: "tcp://HOST:PORT". */
#define CORVANE_TCP_SCHEME "tcp://"
/* The environment variable naming the folder where port number n is the
 * link COM<n>. */
#define CORVANE_PORT_DIR_VARIABLE "CORVANE_PORT_DIR"

/* The device that port number `number` (1 or more) opens: on Windows
 * "\\.\COM<n>"; elsewhere "$CORVANE_PORT_DIR/COM<n>" when that variable is
 * set, else "/dev/ttyS<n-1>". Written with its NUL into `device` (room for
 * `size` bytes); CORVANE_ERR_ARGUMENT for a number below 1 or too little room. */
CORVANE_LINE_API int corvane_port_device(int number, char *device, size_t size);

/* A short English text for a status code; never NULL. */
CORVANE_LINE_API const char *corvane_status_text(int status);

/* Opens `port` exclusively: a device path ("/dev/ttyUSB0", a
 * "/dev/serial/by-id/..." link, a pseudo-terminal; on Windows "COM3",
 * "COM12" or "\\.\COM12") at `baud` bit/s (2400,
 * 9600, 38400 or 115200; raw 8N1, no flow control), or "tcp://HOST:PORT", a
 * raw byte stream to a serial server, whose line speed is the server's
 * setting (`baud` is then ignored, but must still be one of the four).
 * When the port goes away while open (adapter unplugged, server closed),
 * the command that saw it returns CORVANE_ERR_LINE_LOST, and so does every
 * later one, at once, until the port is back at the same path or address:
 * the next command then reopens it by itself. */
CORVANE_LINE_API int corvane_line_open(const char *port, int baud, corvane_line **line);
/* Closes the line after a running command; NULL is a no-op. */
CORVANE_LINE_API void corvane_line_close(corvane_line *line);

/* ---- Presence, discovery and addressing ---- */

/* CORVANE_OK when the module answers a ping. */
CORVANE_LINE_API int corvane_ping(corvane_line *line, int module);
/* The scan's ping: the same frame with the scan's short wait, so a silent ID
 * costs about 0.2 s instead of 1.2 s. For finding modules, not for telling
 * whether a known one is there. */
CORVANE_LINE_API int corvane_probe(corvane_line *line, int module);
/* Pings 1..31; writes the answering IDs in ascending order (room for 31) and
 * their count. CORVANE_OK also when none answers (count 0). */
CORVANE_LINE_API int corvane_scan(corvane_line *line, int ids[31], int *count);
/* Gives the module a new ID (1..31). The new ID is pinged first: one that
 * answers is refused with CORVANE_ERR_ID_TAKEN and nothing is sent. */
CORVANE_LINE_API int corvane_set_module_id(corvane_line *line, int module, int new_id);
/* Initialises the module, then sends it the default settings of every
 * channel (intensity 50, off, mode 0, trigger delay 10 us, strobe 10 us). */
CORVANE_LINE_API int corvane_init_module(corvane_line *line, int module);
/* Line-speed code 0..3 (2400, 9600, 38400, 115200 bit/s). The module
 * answers at the old speed and listens at the new one from then on; the
 * line keeps its speed: reopen it at the new one. */
CORVANE_LINE_API int corvane_set_line_speed(corvane_line *line, int module, int code);
CORVANE_LINE_API int corvane_get_line_speed(corvane_line *line, int module, int *code);
/* Communication mode 0 or 1. */
CORVANE_LINE_API int corvane_set_comm_mode(corvane_line *line, int module, int mode);
CORVANE_LINE_API int corvane_get_comm_mode(corvane_line *line, int module, int *mode);

/* ---- Intensity and switching ---- */

/* Intensity 0..255. */
CORVANE_LINE_API int corvane_set_intensity(corvane_line *line, int module, int channel, int value);
CORVANE_LINE_API int corvane_get_intensity(corvane_line *line, int module, int channel, int *value);
/* CH0..CH3 in one frame. */
CORVANE_LINE_API int corvane_set_all_intensity(corvane_line *line, int module, const int values[4]);
/* 0 off, 1 on, 2 one strobe pulse. */
CORVANE_LINE_API int corvane_set_switch(corvane_line *line, int module, int channel, int state);
/* Every channel 0 off or 1 on. */
CORVANE_LINE_API int corvane_set_all_switches(corvane_line *line, int module, int state);
/* Bit n set: channel n on. */
CORVANE_LINE_API int corvane_get_switches(corvane_line *line, int module, int *mask);
/* Four intensities and the channel-status byte (0..255) in one frame. */
CORVANE_LINE_API int corvane_set_all_intensity_status(corvane_line *line, int module,
                                                      const int values[4], int status);
/* Selects channel 0..3 on the module. */
CORVANE_LINE_API int corvane_select_channel(corvane_line *line, int module, int channel);

/* ---- Timing, mode and current (16-bit values: 0..65535) ---- */

/* Delay from the trigger input to the light, microseconds. */
CORVANE_LINE_API int corvane_set_trigger_delay(corvane_line *line, int module, int channel, int us);
CORVANE_LINE_API int corvane_get_trigger_delay(corvane_line *line, int module, int channel, int *us);
/* Length of a strobe pulse, microseconds. */
CORVANE_LINE_API int corvane_set_strobe_duration(corvane_line *line, int module, int channel, int us);
CORVANE_LINE_API int corvane_get_strobe_duration(corvane_line *line, int module, int channel,
                                                 int *us);
/* Control mode 0..4: PWM, soft strobe, rising edge, falling edge, level. */
CORVANE_LINE_API int corvane_set_mode(corvane_line *line, int module, int channel, int mode);
CORVANE_LINE_API int corvane_get_mode(corvane_line *line, int module, int channel, int *mode);
/* Output current, milliamperes. */
CORVANE_LINE_API int corvane_set_current(corvane_line *line, int module, int channel, int ma);
CORVANE_LINE_API int corvane_get_current(corvane_line *line, int module, int channel, int *ma);
/* CH0..CH3 in one frame. */
CORVANE_LINE_API int corvane_set_all_current(corvane_line *line, int module, const int ma[4]);
/* Four currents and the channel-status byte (0..255) in one frame. */
CORVANE_LINE_API int corvane_set_all_current_status(corvane_line *line, int module, const int ma[4],
                                                    int status);

/* ---- The module as a whole ---- */

/* Makes the module store its current settings in flash. */
CORVANE_LINE_API int corvane_save_to_flash(corvane_line *line, int module);

struct corvane_manufacturing {
  int board_number;
  int board_version;
  int board_revision;
  int year; /* 2000..2255 */
  int month;
  int day;
  int batch_number;
};
CORVANE_LINE_API int corvane_get_manufacturing(corvane_line *line, int module,
                                               struct corvane_manufacturing *info);

struct corvane_versions {
  int software_version;
  int software_revision;
  int pld_version;
};
/* Two exchanges under one hold of the line. */
CORVANE_LINE_API int corvane_get_versions(corvane_line *line, int module,
                                          struct corvane_versions *versions);

/* ---- Parameter files ----
 *
 * An INI file with one section per module, [SlaveIP=<module>], holding the
 * port number (COM), the line speed (Baudrate), the module addressed
 * (DesID) and, per channel n, CH<n>Intesity, CH<n>TriggerDelay,
 * CH<n>StrobeDuration and CH<n>CHMode (so spelled in every file). Keys and
 * sections not written are kept byte for byte; the file is replaced at
 * once, so a save cut short leaves it as it was.
 *
 * On a failure, `why` (when not NULL, room for `why_size` bytes) gets a
 * sentence on what was wrong: the system's reason ("No such file or
 * directory", "Is a directory"), or the key and value refused. */

/* Reads every channel's intensity, trigger delay, strobe duration and mode
 * of `module`, then saves them with `port_number` and `baud` to the module's
 * section of `file`. The file is written only when every value was read;
 * the status of the first read that failed otherwise. */
CORVANE_LINE_API int corvane_save_params(corvane_line *line, int module, int port_number, int baud,
                                         const char *file, char *why, size_t why_size);

struct corvane_params {
  int port_number;
  int baud;
  int module;
};
/* Reads port number, line speed and module from section [SlaveIP=<module>]
 * of `file`, as the exports' KQ_MVD_LoadLightParam takes them: a value is
 * the decimal number at the start of its text; a missing key is port 1,
 * 9600 bit/s and `module`; DesID counts modulo 256. CORVANE_ERR_FILE when
 * the file cannot be read, has none of the three keys there, or a value is
 * no number, no line speed or no module ID; CORVANE_ERR_NO_PORT for a port
 * number below 1. */
CORVANE_LINE_API int corvane_load_params(const char *file, int module, struct corvane_params *params,
                                         char *why, size_t why_size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CORVANE_LINE_H */
