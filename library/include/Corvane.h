/*
 * Corvane: host library for four-channel digital light-source controllers.
 *
 * One or more controller modules (IDs 1 to 31) share a serial line. Each call
 * that addresses a module sends one command frame, waits for the module's
 * reply, checks it and returns 1 for success or 0 for failure. Output
 * pointers are written only when the call returns 1 (the two exceptions are
 * noted at KQ_MVD_Light_Get_AllSlaveIP, which always writes its count, and
 * KQ_MVD_Light_Get_CurrentVer). A NULL output pointer makes the call return
 * 0 before anything is sent or written.
 *
 * Calls block. Every export is serialised: any thread may call any export at
 * any time, and one process-wide lock runs the calls one at a time, each
 * whole (a read always returns the reply to its own request).
 *
 * Port n is the device $CORVANE_PORT_DIR/COM<n> when that variable is set,
 * else /dev/ttyS<n-1>; on Windows it is COM<n>.
 */
#ifndef CORVANE_H
#define CORVANE_H

#if defined(_WIN32) && defined(CORVANE_BUILDING)
#define CORVANE_API __declspec(dllexport)
#elif defined(_WIN32)
#define CORVANE_API __declspec(dllimport)
#elif defined(CORVANE_BUILDING)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Port ---------------------------------------------------------------- */

/* Opens the configured port at the configured speed (closing an open one
 * first). 1 when open and configured, else 0 and no port is open. */
CORVANE_API int KQ_MVD_ComPort_Connect(void);
/* Closes the port if one is open. Always 1. */
CORVANE_API int KQ_MVD_Light_Disconnect(void);
/* Stores the port number (kept even if the open fails), closes and reopens.
 * Result of the reopening. */
CORVANE_API int KQ_MVD_Light_Set_PortNum_Config(int nPortNum);
/* Writes the configured port number (not whether it is open). Always 1. */
CORVANE_API int KQ_MVD_Light_Get_PortNum_Config(int *pPortNum);

/* ---- Presence, discovery and addressing ---------------------------------- */

/* Pings the current module; 1 if any module gave a valid ping reply. */
CORVANE_API int KQ_MVD_Slave_ConnectSts(void);
/* Pings IDs 1..31 in order (fast read); writes the first that answers. */
CORVANE_API int KQ_MVD_Light_Get_SlaveIP(int *pSlaveIP);
/* Pings all of 1..31; writes the answering IDs in ascending order into
 * pIDList (room for 31 ints) and their count (also 0). 1 if count > 0. */
CORVANE_API int KQ_MVD_Light_Get_AllSlaveIP(int *pIDList, int *pCount);
/* Makes the low 8 bits of nID the current module and returns them. Sends
 * nothing. */
CORVANE_API int KQ_MVD_Light_Slave_Connect(int nID);
/* Sends the initialise command to nID; once acknowledged, sends the default
 * settings of every channel to the current module. 1 if acknowledged. */
CORVANE_API int KQ_MVD_Light_Slave_Init(int nID);
/* Gives module nID the new ID nNewID (1..31); on success the new ID becomes
 * the current module. */
CORVANE_API int KQ_MVD_Light_Set_SlaveIP(int nID, int nNewID);
/* Writes the communication mode (above 1 sent as 1, else low 8 bits). */
CORVANE_API int KQ_MVD_Light_Set_CommMod(int nID, int nMode);
/* Writes the line-speed code (clamped 0..3: 2400, 9600, 38400, 115200
 * bit/s). The library's speed for the next port opening is changed before
 * sending and stays changed whatever the module answers. */
CORVANE_API int KQ_MVD_Light_Set_Baudrate(int nID, int nCode);

/* ---- Parameter file ------------------------------------------------------ */

/* Reads port number, line speed and current module from section
 * "SlaveIP=<nID>" of an INI file (defaults 1, 9600, nID). Sends nothing,
 * does not reopen the port. Always 1. */
CORVANE_API int KQ_MVD_LoadLightParam(int nID, const char *pFileName);
/* Makes nID the current module, reads the settings of every channel from
 * the module, then writes port, speed, ID and those settings into section
 * "SlaveIP=<nID>" in one replacement of the file: a save is all or nothing.
 * A setting the module did not answer for is left out (an existing file
 * keeps its last value). 0 when the file could not be written, else 1 (also
 * for a NULL file name); check KQ_MVD_Slave_ConnectSts first. */
CORVANE_API int KQ_MVD_SaveLightParam(int nID, const char *pFileName);

/* ---- Intensity and switching --------------------------------------------- */

/* Channel clamped 0..3, intensity clamped 0..255. */
CORVANE_API int KQ_MVD_Light_Set_Intensity(int nID, int nChannel, int nIntensity);
/* Channel 0..3 (else 0, nothing sent); writes 0..255. */
CORVANE_API int KQ_MVD_Light_Get_Intensity(int nID, int nChannel, int *pIntensity);
/* Four intensities, each clamped 0..255. */
CORVANE_API int KQ_MVD_Light_Set_AllIntensity(int nID, int nCH0, int nCH1, int nCH2, int nCH3);
/* Channel clamped 0..3; state above 2 sent as 2, else its low 8 bits
 * (0 off, 1 on, 2 strobe pulse). The reply's module ID is not compared. */
CORVANE_API int KQ_MVD_Light_SetChStsOnOff(int nID, int nChannel, int nState);
/* All channels: state clamped 0..1. */
CORVANE_API int KQ_MVD_Light_Set_AllChStsOnOff(int nID, int nState);
/* Writes the channel status byte (bit n: channel n on). */
CORVANE_API int KQ_MVD_Light_Get_AllChStsOnOff(int nID, int *pStatus);
/* Channel 0..3, else 0 and nothing sent. */
CORVANE_API int KQ_MVD_Light_SelChn(int nID, int nChannel);
/* Four intensities and a status byte in one frame; low 8 bits of each. */
CORVANE_API int KQ_MVD_Light_Set_Intensity_ChanelSts(int nID, int nStatus, int nCH0, int nCH1,
                                                     int nCH2, int nCH3);

/* ---- Timing, mode and current (16-bit values travel low byte first) ------ */

/* The four per-channel 16-bit settings (trigger delay, strobe duration,
 * output current) share these rules. Set: channel 0..3 (else 0, nothing
 * sent); the value is 0..65535 and is not clamped: its low 16 bits travel,
 * so -1 is sent as FF 00 and 65536 as 00 00. Get: channel 0..3 (else 0,
 * nothing sent); writes 0..65535, which the module sends high byte first. */

/* Delay from the trigger input to the light, in microseconds. */
CORVANE_API int KQ_MVD_Light_Set_TriggerDelay(int nID, int nChannel, int nDelay);
CORVANE_API int KQ_MVD_Light_Get_TriggerDelay(int nID, int nChannel, int *pDelay);
/* Length of a strobe pulse, in microseconds. */
CORVANE_API int KQ_MVD_Light_Set_StrobeDuration(int nID, int nChannel, int nDuration);
CORVANE_API int KQ_MVD_Light_Get_StrobeDuration(int nID, int nChannel, int *pDuration);
/* Channel clamped 0..4; mode above 4 refused, a negative mode sent as its low
 * 8 bits. */
CORVANE_API int KQ_MVD_Light_SetCHMode(int nID, int nChannel, int nMode);
/* Channel clamped 0..4; writes the mode byte as received. */
CORVANE_API int KQ_MVD_Light_GetCHMode(int nID, int nChannel, int *pMode);
/* Output current of a channel, in milliamperes (16-bit rules above). */
CORVANE_API int KQ_MVD_Light_Set_CurrentOut(int nID, int nChannel, int nCurrent);
CORVANE_API int KQ_MVD_Light_Get_CurrentOut(int nID, int nChannel, int *pCurrent);
/* Four currents in one frame, each as its low 16 bits. */
CORVANE_API int KQ_MVD_Light_Set_AllCurrentOut(int nID, int nCH0, int nCH1, int nCH2, int nCH3);
/* Four currents and a status byte (sent last) in one frame. */
CORVANE_API int KQ_MVD_Light_Set_CurrentOut_ChanelSts(int nID, int nStatus, int nCH0, int nCH1,
                                                      int nCH2, int nCH3);

/* ---- Device information and flash ---------------------------------------- */

/* Makes the module store its current settings in flash. */
CORVANE_API int KQ_MVD_Light_SaveParamToFlash(int nID);
/* Manufacturing record: board number, hardware version and revision,
 * date (year 2000..2255), batch number. */
CORVANE_API int KQ_MVD_Light_Get_ManuInfo(int nID, int *BoardNumb, unsigned char *BoardVersion,
                                          unsigned char *BoardReversion, int *ManuYear,
                                          unsigned char *ManuMonth, unsigned char *ManuDay,
                                          int *BatchNumb);
/* Two exchanges: logic (PLD) version, then software version and revision.
 * PLDVersion is written as soon as the first exchange succeeds, so it may be
 * written although the call returns 0. */
CORVANE_API int KQ_MVD_Light_Get_CurrentVer(int nID, unsigned char *BoardVersion,
                                            unsigned char *BoardReversion,
                                            unsigned char *PLDVersion);

#ifdef __cplusplus
} /* extern "C" */

/* These two carry C++ linkage: their symbols are the mangled names of
 * int (int, int *). */

/* Reads the line-speed code (0..3 as the module sends it). */
CORVANE_API int KQ_MVD_Light_Get_Baudrate(int nID, int *pCode);
/* Reads the communication mode byte. */
CORVANE_API int KQ_MVD_Light_Get_CommMod(int nID, int *pMode);
#endif

#endif /* CORVANE_H */
